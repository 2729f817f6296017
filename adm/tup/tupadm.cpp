// libtupadm: every TUP call is a row of one table (operation, element, which keys it carries and
// which record map it sends or reads) run by one request routine on the shared transaction. The
// records travel through field maps: only their listed fields, at their payload offsets.
#include "tupadm.h"

#include "mgmt.h"
#include "qb_bytes.h"
#include "recconv.h"

#include <array>
#include <cstddef>
#include <cstring>

// Nonzero makes the calls dump their records. It is read at each dump, so an application can
// switch it while running, and it applies to all boards.
uint16_t dataTrace = 0;

namespace {

using adm::map_row;
using adm::MapKind;
using adm::MapRow;
using adm::MapTable;

// One size serves the request buffer, the receive buffer and the shortest confirm accepted.
constexpr uint16_t kRecordSize = 340;
constexpr uint8_t kEntity = 0x1d;
constexpr uint8_t kCode = 0x7b;
constexpr size_t kPayload = offsetof(TupMgmtUnit, payload);
// The payload begins at 40, which leaves at most 300 of the 340 bytes. The largest record here,
// the circuit statistics at 224, fits, so a scratch buffer of this size can hold whichever record
// a call uses.
constexpr size_t kPayloadSize = sizeof(TupMgmtUnit::payload);

// request() writes these fields into a byte array by their offsets, so the struct's layout is the
// wire format. A change that shifts a field stops the build here instead of sending a wrong
// record.
static_assert(sizeof(TupMgmtUnit) == 340 && offsetof(TupMgmtUnit, magic) == 16 && offsetof(TupMgmtUnit, status) == 20 &&
                  offsetof(TupMgmtUnit, value) == 24 && offsetof(TupMgmtUnit, sap) == 28 &&
                  offsetof(TupMgmtUnit, group) == 30 && offsetof(TupMgmtUnit, circuit) == 32 &&
                  offsetof(TupMgmtUnit, extra) == 36 && offsetof(TupMgmtUnit, operation) == 38 &&
                  offsetof(TupMgmtUnit, element) == 39 && offsetof(TupMgmtUnit, payload) == 40,
              "TupMgmtUnit");
static_assert(sizeof(TupTimer) == 4, "TupTimer");
// 24 bytes of head and 21 timers of 4 bytes make 108.
static_assert(sizeof(TupGrpConfig) == 108 && offsetof(TupGrpConfig, b18) == 18 && offsetof(TupGrpConfig, group) == 20 &&
                  offsetof(TupGrpConfig, timers) == 24,
              "TupGrpConfig");
// grp covers 28 to 135, so its timers start at 28 + 24 = 52, the offset the general maps use.
static_assert(sizeof(TupGenConfig) == 164 && offsetof(TupGenConfig, grp) == 28 && offsetof(TupGenConfig, d152) == 152 &&
                  offsetof(TupGenConfig, b156) == 156 && offsetof(TupGenConfig, b160) == 160 &&
                  offsetof(TupGenConfig, h162) == 162,
              "TupGenConfig");
static_assert(sizeof(TupUSapConfig) == 52 && sizeof(TupNSapConfig) == 16 && offsetof(TupNSapConfig, value32) == 8,
              "TUP SAP records");
// 24 bytes of head and 20 timers of 4 bytes make 104.
static_assert(sizeof(TupCircConfig) == 104 && offsetof(TupCircConfig, value1) == 8 && offsetof(TupCircConfig, h22) == 22 &&
                  offsetof(TupCircConfig, timers) == 24,
              "TupCircConfig");
// Each of the sixteen entries takes 8 bytes in the host record, 28 + 16 * 8 = 156, while the wire
// has 4 for each. That is why routes need their own mapping.
static_assert(sizeof(TupRouteConfig) == 156 && offsetof(TupRouteConfig, count) == 24 && offsetof(TupRouteConfig, pcs) == 28,
              "TupRouteConfig");
// The statistics are a 16-byte head and 32-bit counters: 16 + 2 * 4 = 24, 16 + 52 * 4 = 224 and 16
// + 28 * 4 = 128.
static_assert(sizeof(TupNSapStats) == 24 && sizeof(TupCircStats) == 224 && sizeof(TupGrpStats) == 128 &&
                  sizeof(TupCircStatus) == 12 && sizeof(TupGrpStatus) == 24 && offsetof(TupGrpStatus, h20) == 20,
              "TUP statistics and status");

// ---- field maps: record offset, payload offset, kind, count, strides ----

constexpr MapRow B(uint16_t at, uint16_t n = 1) { return map_row(MapKind::Byte, at, at, n, 1, 1); }
// The same offset is used for record and payload, with the n values lying side by side. D below
// does this for 32-bit values.
constexpr MapRow W(uint16_t at, uint16_t n = 1) { return map_row(MapKind::Be16, at, at, n, 2, 2); }
constexpr MapRow D(uint16_t at, uint16_t n = 1) { return map_row(MapKind::Be32, at, at, n, 4, 4); }
// n timers from at: enable bytes and big-endian values.
constexpr MapRow TE(uint16_t at, uint16_t n) { return map_row(MapKind::Byte, at, at, n, 4, 4); }
// A timer's value comes two bytes after its enable byte, so TV(52, 21) covers the values at 54, 58
// and so on up to 134. The byte between them has no row and stays zero.
constexpr MapRow TV(uint16_t at, uint16_t n) { return map_row(MapKind::Be16, at + 2, at + 2, n, 4, 4); }

// Bytes 28 to 51 and 157 to 159 have no row, so whatever the caller holds there goes out as zero.
constexpr MapRow kGenSet[] = {W(0, 2), D(4, 2), W(12, 8), TE(52, 21), TV(52, 21), D(152), B(156), B(160), W(162)};
// Differs from the set in one row: bytes 157 and 158 are read where the set sends 156.
constexpr MapRow kGenGet[] = {W(0, 2), D(4, 2), W(12, 8), TE(52, 21), TV(52, 21), D(152), B(157, 2), B(160), W(162)};
constexpr MapRow kUSapSet[] = {W(0, 7)};
// The answer's first word is read and nothing more. The other fields of the caller's record become
// zero.
constexpr MapRow kUSapGet[] = {W(0)};
constexpr MapRow kNSap[] = {W(0, 3), B(6, 2), D(8)};
constexpr MapRow kCirc[] = {D(0), D(8, 2), W(4), W(16, 4), TV(24, 20), TE(24, 20)};
// Bytes 10, 11, 19, 22 and 23 are left out, so they read as zero.
constexpr MapRow kGrpGet[] = {D(0, 2), W(8), D(12), W(16), W(20), B(18), TE(24, 21), TV(24, 21)};
constexpr MapRow kNSapStatsRows[] = {B(0, 16), D(16, 2)};
constexpr MapRow kCircStatsRows[] = {B(0, 16), D(16, 52)};
constexpr MapRow kGrpStatsRows[] = {B(0, 16), D(16, 28)};
constexpr MapRow kCircStatusRows[] = {B(0, 8), W(8, 2)};
constexpr MapRow kGrpStatusRows[] = {B(0, 8), D(8, 2), W(16), W(20), B(18, 2), B(22, 2)};

// Binds the rows to the size of their record. request() later copies record_size bytes from the
// caller, so a map must be paired with the type its call takes.
#define MAP(rows, rec) adm::map_table(rows, sizeof(rec), kPayloadSize)
const MapTable kGenSetMap = MAP(kGenSet, TupGenConfig), kGenGetMap = MAP(kGenGet, TupGenConfig);
const MapTable kUSapSetMap = MAP(kUSapSet, TupUSapConfig), kUSapGetMap = MAP(kUSapGet, TupUSapConfig);
const MapTable kNSapMap = MAP(kNSap, TupNSapConfig), kCircMap = MAP(kCirc, TupCircConfig);
const MapTable kGrpGetMap = MAP(kGrpGet, TupGrpConfig);
const MapTable kNSapStatsMap = MAP(kNSapStatsRows, TupNSapStats), kCircStatsMap = MAP(kCircStatsRows, TupCircStats);
const MapTable kGrpStatsMap = MAP(kGrpStatsRows, TupGrpStats), kCircStatusMap = MAP(kCircStatusRows, TupCircStatus);
const MapTable kGrpStatusMap = MAP(kGrpStatusRows, TupGrpStatus);
#undef MAP
// It has no rows and is recognised by its address in map(), so the calls must point at this very
// object. Its record size is still needed for copying the caller's record.
const MapTable kRouteMap = {nullptr, 0, sizeof(TupRouteConfig), kPayloadSize}; // by code: the packed points

// ---- the transaction ----

void trace(const uint8_t *record, size_t length) {
    // A record of 340 bytes fits the 16-bit length that dumpMsg is given.
    if (dataTrace)
        dumpMsg(record, static_cast<int16_t>(length));
}

// Built once on first use and then shared by init, term and each request, so they agree on sizes,
// board range and result codes.
const adm::MgmtPolicy &policy() {
    static const adm::MgmtPolicy p = [] {
        adm::MgmtPolicy q{};
        q.dest_entity = kEntity;
        q.record_size = kRecordSize;
        // The length without the 12-byte envelope, 328.
        q.body_length = kRecordSize - 12;
        q.min_confirm = kRecordSize; // a shorter confirm (the driver's status message too) is no answer
        q.rx_size = kRecordSize;
        q.board_min = 1;
        q.board_max = 32;
        q.board_from = adm::BoardFrom::Argument;
        // A confirm with code 0xff and status 0 still counts as success; the status decides.
        q.code_check = adm::CodeCheck::None;
        // The result is the confirm's status at offset 20, so 0x0102 there is returned as 0x0102.
        q.status_from = adm::StatusFrom::Word20Back;
        q.bad_board = TUP_MGMT_BAD_BOARD;
        q.not_open = TUP_MGMT_NOT_OPEN;
        // Failures to send or wait and a cut message share one code, while a timeout, an empty or
        // invalid answer and a failed open share TUP_MGMT_NO_RESPONSE. The caller can't tell the
        // members of a group apart.
        q.send_failed = adm::kChnGetErr;
        q.timeout = TUP_MGMT_NO_RESPONSE;
        q.wait_error = adm::kChnGetErr;
        q.cut = adm::kChnGetErr;
        q.empty = TUP_MGMT_NO_RESPONSE;
        q.bad_code = TUP_MGMT_NO_RESPONSE;
        q.invalid_response = TUP_MGMT_NO_RESPONSE;
        // A second init on an open board closes the old channel and opens a new one, and does not
        // fail.
        q.init_open = adm::InitOpenSlot::CloseReopen;
        q.minus_one_handle_fails = true;
        q.store_instance = false;
        q.clear_ids_on_term = true;
        q.open_failed = TUP_MGMT_NO_RESPONSE;
        q.too_many = TUP_MGMT_NO_RESPONSE;
        q.term_not_open = TUP_MGMT_NOT_OPEN;
        q.trace_request = trace;
        q.trace_confirm = trace;
        return q;
    }();
    return p;
}

// The open channels by board, the state the calls share. Init fills a slot, term clears it, and a
// request on a board without one returns TUP_MGMT_NOT_OPEN.
adm::MgmtTable g_boards;

// ---- the calls ----

enum Key : uint8_t { kNone = 0, kSap = 1, kGroup = 2, kCircuit = 4, kExtra = 8, kValue = 16 };
// Trace marks the one call whose payload is built in code and not from a record map.
enum class Body : uint8_t { None, Trace };

// keys is a sum of Key bits that says which Args fields reach the header. Either map pointer may
// be null, and no row has both: a call sends a record, reads one or does neither.
struct CallRow {
    uint8_t op; // 0: the caller's
    uint8_t element;
    uint8_t keys;
    const MapTable *send, *read; // the record sent, the record read back
    Body body;
};

// The values index kCalls, so the two lists must keep the same order and length. kTraceCtl, for
// one, is 3 and selects the fourth row. A new call needs an entry at the same place in both.
enum Call : uint8_t {
    kSetGen, kGetGen, kStatusCtl, kTraceCtl, kAlarmCtl, kSetUSap, kGetUSap, kSetNSap, kGetNSap, kNSapStats,
    kSetCirc, kGetCirc, kResetCirc, kBlockCirc, kUnblockCirc, kDeleteCirc, kCircStats, kCircStatus, kGrpStatus,
    kGetGrp, kResetGrp, kDeleteGrp, kBlockGrp, kUnblockGrp, kGrpStats, kQuietReset, kSetRoute, kGetRoute,
};

// A circuit set carries two keys, the SAP at 28 and the circuit at 32. The two group rows with
// operation 0 are block and unblock, where the caller supplies the operation.
const CallRow kCalls[] = {
    {TUP_OP_SET, TUP_ELEM_GEN, kNone, &kGenSetMap, nullptr, Body::None},
    {TUP_OP_GET, TUP_ELEM_GEN, kNone, nullptr, &kGenGetMap, Body::None},
    {TUP_OP_STATUS, TUP_ELEM_GEN, kNone, nullptr, nullptr, Body::None},
    {TUP_OP_TRACE, TUP_ELEM_GEN, kValue, nullptr, nullptr, Body::Trace},
    {TUP_OP_ALARM, TUP_ELEM_GEN, kValue, nullptr, nullptr, Body::None},
    {TUP_OP_SET, TUP_ELEM_USAP, kSap, &kUSapSetMap, nullptr, Body::None},
    {TUP_OP_GET, TUP_ELEM_USAP, kSap, nullptr, &kUSapGetMap, Body::None},
    {TUP_OP_SET, TUP_ELEM_NSAP, kSap, &kNSapMap, nullptr, Body::None},
    {TUP_OP_GET, TUP_ELEM_NSAP, kSap, nullptr, &kNSapMap, Body::None},
    {TUP_OP_STATS, TUP_ELEM_NSAP, kSap, nullptr, &kNSapStatsMap, Body::None},
    {TUP_OP_SET, TUP_ELEM_CIRCUIT, kSap | kCircuit, &kCircMap, nullptr, Body::None},
    {TUP_OP_GET, TUP_ELEM_CIRCUIT, kCircuit, nullptr, &kCircMap, Body::None},
    {TUP_OP_RESET, TUP_ELEM_CIRCUIT, kCircuit, nullptr, nullptr, Body::None},
    {TUP_OP_BLOCK, TUP_ELEM_CIRCUIT, kCircuit, nullptr, nullptr, Body::None},
    {TUP_OP_UNBLOCK, TUP_ELEM_CIRCUIT, kCircuit, nullptr, nullptr, Body::None},
    {TUP_OP_DELETE, TUP_ELEM_CIRCUIT, kCircuit | kExtra, nullptr, nullptr, Body::None},
    {TUP_OP_STATS, TUP_ELEM_CIRCUIT, kCircuit, nullptr, &kCircStatsMap, Body::None},
    {TUP_OP_STATUS, TUP_ELEM_CIRCUIT, kCircuit, nullptr, &kCircStatusMap, Body::None},
    {TUP_OP_STATUS, TUP_ELEM_GROUP, kGroup, nullptr, &kGrpStatusMap, Body::None},
    {TUP_OP_GET, TUP_ELEM_GROUP, kGroup, nullptr, &kGrpGetMap, Body::None},
    {TUP_OP_RESET, TUP_ELEM_GROUP, kGroup, nullptr, nullptr, Body::None},
    {TUP_OP_DELETE, TUP_ELEM_GROUP, kGroup, nullptr, nullptr, Body::None},
    {0, TUP_ELEM_GROUP, kGroup, nullptr, nullptr, Body::None},
    {0, TUP_ELEM_GROUP, kGroup, nullptr, nullptr, Body::None},
    {TUP_OP_STATS, TUP_ELEM_GROUP, kGroup, nullptr, &kGrpStatsMap, Body::None},
    {TUP_OP_QUIET_RESET, TUP_ELEM_GEN, kNone, nullptr, nullptr, Body::None},
    {TUP_OP_SET, TUP_ELEM_ROUTE, kSap, &kRouteMap, nullptr, Body::None},
    {TUP_OP_GET, TUP_ELEM_ROUTE, kSap, nullptr, &kRouteMap, Body::None},
};

// Fields start at zero, and a field whose key bit is missing from the row is not written to the
// header. A call therefore sets just what it needs.
struct Args {
    uint16_t sap = 0, group = 0, extra = 0;
    uint32_t circuit = 0, value = 0;
    uint8_t op = 0;    // the caller's operation byte
    uint8_t on = 0;    // trace on or off
    bool reset = false; // statistics: reset after reading
};

// A route's point codes: the count as given, and at most 16 point codes (none for a negative count)
// packed from payload 28.
constexpr size_t kRouteCount = offsetof(TupRouteConfig, count), kRoutePcs = offsetof(TupRouteConfig, pcs);
// 3 stays 3, 17 becomes 16 and -2 becomes 0. This bound keeps the mapping inside the record's
// sixteen entries, also when the count comes from the board.
size_t route_points(int16_t count) { return count <= 0 ? 0 : count > TUP_MAX_ROUTE_PCS ? TUP_MAX_ROUTE_PCS : size_t(count); }
// Runs in two passes because the number of codes depends on the count. The first pass carries the
// count, after which the record holds it in host order in both directions: the caller put it there
// for a set, the pass itself for a get.
void map_route(uint8_t *record, uint8_t *payload, adm::Dir dir) {
    const MapRow count[] = {map_row(MapKind::Be16, kRouteCount, kRouteCount)};
    adm::map_fields(adm::map_table(count, sizeof(TupRouteConfig), kPayloadSize), record, payload, kPayloadSize, dir);
    // The record is a plain byte buffer here, so the count is copied out instead of being read
    // through a cast pointer.
    int16_t n;
    std::memcpy(&n, record + kRouteCount, 2);
    // Entries are 8 bytes apart in the record and 4 in the payload. Code 2 is thus at 28 + 16 = 44
    // in the record and at 28 + 8 = 36 in the payload.
    const MapRow pcs[] = {map_row(MapKind::Be32, kRoutePcs, kRoutePcs, static_cast<uint16_t>(route_points(n)), 8, 4)};
    adm::map_fields(adm::map_table(pcs, sizeof(TupRouteConfig), kPayloadSize), record, payload, kPayloadSize, dir);
}

void map(const MapTable &t, uint8_t *record, uint8_t *payload, adm::Dir dir) {
    // Compares addresses, not contents, so a copy of kRouteMap would be taken for an ordinary map
    // without rows.
    if (&t == &kRouteMap)
        map_route(record, payload, dir);
    else
        adm::map_fields(t, record, payload, kPayloadSize, dir);
}

// Runs one call from its table row: header and keys, then the payload, the exchange with the
// board, and last the record for the caller. The envelope is left to mgmt_request, which gets the
// entity and lengths from the policy.
MgmtResult request(Call which, uint8_t board, const Args &a, const void *in, void *out, size_t out_size) {
    const CallRow &c = kCalls[which];
    // Starts zeroed, so keys the call does not carry and payload bytes without a map row go out as
    // zero.
    std::array<uint8_t, kRecordSize> r{};
    std::memcpy(&r[offsetof(TupMgmtUnit, magic)], "!MDU", 4);
    uint8_t op = c.op ? c.op : a.op;
    // A reset turns the statistics operation into the one that reads and clears. For other
    // operations the flag has no effect.
    if (op == TUP_OP_STATS && a.reset)
        op = TUP_OP_STATS_RESET;
    r[offsetof(TupMgmtUnit, operation)] = op;
    r[offsetof(TupMgmtUnit, element)] = c.element;
    // Keys are stored big-endian. This field also carries the network SAP and route numbers, as
    // those rows use kSap too.
    if (c.keys & kSap)
        qb::store_be16(&r[offsetof(TupMgmtUnit, sap)], a.sap);
    if (c.keys & kGroup)
        qb::store_be16(&r[offsetof(TupMgmtUnit, group)], a.group);
    if (c.keys & kCircuit)
        qb::store_be32(&r[offsetof(TupMgmtUnit, circuit)], a.circuit);
    if (c.keys & kExtra)
        qb::store_be16(&r[offsetof(TupMgmtUnit, extra)], a.extra);
    if (c.keys & kValue)
        qb::store_be32(&r[offsetof(TupMgmtUnit, value)], a.value);
    uint8_t *payload = &r[kPayload];
    // Byte 8 is 1 for on and 2 for off, and the mask follows at 12. On the wire that is 48 and 52,
    // so on with mask 0x01020304 gives 0104 0000 01020304 from 48. The mask is also in the
    // header's value field.
    if (c.body == Body::Trace) {
        payload[8] = a.on ? 1 : 2;
        payload[9] = 4;
        qb::store_be32(payload + 12, a.value);
    }
    // The caller's record is const and map() takes a writable pointer, so a copy is mapped. With a
    // null record the payload stays zero and the request is still sent.
    if (c.send && in) {
        std::array<uint8_t, kPayloadSize> rec{};
        std::memcpy(rec.data(), in, c.send->record_size);
        map(*c.send, rec.data(), payload, adm::Dir::ToBoard);
    }
    // The confirm comes back in the same buffer, so payload points at the request's bytes before
    // this call and at the answer's after it.
    const MgmtResult rc = adm::mgmt_request(policy(), g_boards, r.data(), kCode, 0, board);
    // On a nonzero result out is left untouched. A null out still returns the board's result,
    // without the record.
    if (rc != 0 || !c.read || !out)
        return rc;
    // Only after a zero result: the record read into a cleared one.
    std::array<uint8_t, kPayloadSize> rec{};
    map(*c.read, rec.data(), payload, adm::Dir::ToHost);
    // Fields without a map row reach the caller as zero, since the scratch record was cleared.
    // out_size must be the size of the struct that the row's read map describes.
    std::memcpy(out, rec.data(), out_size);
    return 0;
}

// Takes the size from the type of out, so the wrapper's parameter must match the row's read map.
template <typename R> MgmtResult get(Call which, uint8_t board, const Args &a, R *out) {
    return request(which, board, a, nullptr, out, sizeof(R));
}
// Needs no size, because request() takes it from the row's send map.
template <typename R> MgmtResult set(Call which, uint8_t board, const Args &a, const R *in) {
    return request(which, board, a, in, nullptr, 0);
}
MgmtResult act(Call which, uint8_t board, const Args &a = {}) { return request(which, board, a, nullptr, nullptr, 0); }

// Also used for routes, whose number travels in the same field.
Args sap(uint16_t v) {
    Args a;
    a.sap = v;
    return a;
}
Args group(uint16_t v, bool reset = false) {
    Args a;
    a.group = v;
    a.reset = reset;
    return a;
}
Args circuit(uint32_t v, bool reset = false) {
    Args a;
    a.circuit = v;
    a.reset = reset;
    return a;
}

// Each timer is written as enabled: a value of 15 becomes enable 1, padding 0 and value 15.
void timers(TupTimer *t, const uint16_t *values, size_t n) {
    for (size_t i = 0; i < n; ++i)
        t[i] = {1, 0, values[i]};
}

// Shared by the group record and the group part of the general record. It clears the whole struct
// first and writes through r at once, so callers check for null beforehand.
void grp_defaults(TupGrpConfig *r, uint16_t g) {
    std::memset(r, 0, sizeof *r);
    static const uint16_t v[21] = {5, 15, 60, 5, 5, 15, 60, 15, 60, 5, 5, 15, 60, 15, 60, 5, 5, 15, 60, 15, 60};
    r->group = g;
    r->b18 = 0;
    timers(r->timers, v, 21);
}

} // namespace

extern "C" {

MgmtResult TUPInitMgmtAPI(uint8_t board, uint8_t srcEntity) { return adm::mgmt_init(policy(), g_boards, board, srcEntity, 0); }
MgmtResult TUPTermMgmtAPI(uint8_t board) { return adm::mgmt_term(policy(), g_boards, board); }

// Gives the caller a complete default record to adjust before TUPSetGenCfg. A null pointer is
// ignored. Clearing first matters because the set sends whatever the listed fields hold.
void TUPInitGenCfg(TupGenConfig *r) {
    if (!r)
        return;
    std::memset(r, 0, sizeof *r);
    r->h0 = 1;
    r->h2 = 1;
    r->d4 = 96;
    r->d8 = 3000;
    r->h12 = 32;
    r->h14 = r->h16 = r->h18 = 16;
    r->h20 = 1;
    r->h26 = 10;
    // This clears and fills bytes 28 to 135 alone, so the fields set before and after it are not
    // disturbed.
    grp_defaults(&r->grp, 0);
    r->d152 = 16;
    r->b160 = 1;
    r->h162 = 2;
}

void TUPInitUSapCfg(TupUSapConfig *r) {
    if (!r)
        return;
    std::memset(r, 0, sizeof *r);
    const uint16_t v[7] = {1, 32, 16, 64, 48, 96, 80};
    // Fills the seven words that the set sends. The remaining 38 bytes of the 52 stay zero and are
    // not sent.
    std::memcpy(r->h, v, sizeof v);
}

void TUPInitNSapCfg(TupNSapConfig *r, uint16_t nsap, uint16_t value, uint32_t value32) {
    if (!r)
        return;
    std::memset(r, 0, sizeof *r);
    r->nsap = nsap;
    r->value = value;
    r->h4 = 1;
    r->b6 = 2;
    r->value32 = value32;
}

// The circuit number put here also becomes the key in the header when TUPSetCircCfg sends the
// record.
void TUPInitCircCfg(TupCircConfig *r, uint32_t c, uint32_t value1, uint32_t value2) {
    if (!r)
        return;
    std::memset(r, 0, sizeof *r);
    r->circuit = c;
    r->value1 = value1;
    r->value2 = value2;
    r->h18 = r->h20 = 1;
    static const uint16_t v[20] = {15, 30, 15, 15, 60, 15, 60, 2, 10, 180, 300, 15, 60, 60, 15, 60, 60, 15, 60, 300};
    timers(r->timers, v, 20);
}

void TUPInitGrpCfg(TupGrpConfig *r, uint16_t g) {
    if (r)
        grp_defaults(r, g);
}

// Leaves count at 0, so point codes filled in later are not sent until the caller sets count as
// well.
void TUPInitRouteCfg(TupRouteConfig *r) {
    if (r)
        std::memset(r, 0, sizeof *r);
}

MgmtResult TUPSetGenCfg(uint8_t board, const TupGenConfig *r) { return set(kSetGen, board, {}, r); }
MgmtResult TUPGetGenCfg(uint8_t board, TupGenConfig *out) { return get(kGetGen, board, {}, out); }
MgmtResult TUPStatusControl(uint8_t board) { return act(kStatusCtl, board); }
// A nonzero on switches tracing on, so 3 is sent as 1. The mask goes out for off too.
MgmtResult TUPTraceControl(uint8_t board, uint8_t on, uint32_t mask) {
    Args a;
    a.on = on;
    a.value = mask;
    return act(kTraceCtl, board, a);
}
MgmtResult TUPAlarmControl(uint8_t board, uint32_t level) {
    Args a;
    a.value = level;
    return act(kAlarmCtl, board, a);
}
MgmtResult TUPSetUSapCfg(uint8_t board, const TupUSapConfig *r, uint16_t s) { return set(kSetUSap, board, sap(s), r); }
MgmtResult TUPGetUSapCfg(uint8_t board, TupUSapConfig *out, uint16_t s) { return get(kGetUSap, board, sap(s), out); }
// The key comes from the record itself, unlike the user SAP set, where the caller passes it. A
// null record gives key 0.
MgmtResult TUPSetNSapCfg(uint8_t board, const TupNSapConfig *r) { return set(kSetNSap, board, sap(r ? r->nsap : 0), r); }
MgmtResult TUPGetNSapCfg(uint8_t board, TupNSapConfig *out, uint16_t n) { return get(kGetNSap, board, sap(n), out); }
MgmtResult TUPGetNSapStats(uint8_t board, uint16_t n, TupNSapStats *out, uint8_t reset) {
    Args a = sap(n);
    // sap() has no reset argument, so the flag is set here. A nonzero value such as 2 counts as a
    // reset.
    a.reset = reset != 0;
    return get(kNSapStats, board, a, out);
}
MgmtResult TUPSetCircCfg(uint8_t board, const TupCircConfig *r, uint16_t s) {
    Args a = sap(s);
    // The circuit number goes out twice, as the header key and as the payload's first word, both
    // from this field.
    a.circuit = r ? r->circuit : 0;
    return set(kSetCirc, board, a, r);
}
MgmtResult TUPGetCircCfg(uint8_t board, TupCircConfig *out, uint32_t c) { return get(kGetCirc, board, circuit(c), out); }
MgmtResult TUPResetCircuit(uint8_t board, uint32_t c) { return act(kResetCirc, board, circuit(c)); }
MgmtResult TUPBlockCircuit(uint8_t board, uint32_t c) { return act(kBlockCirc, board, circuit(c)); }
MgmtResult TUPUnblockCircuit(uint8_t board, uint32_t c) { return act(kUnblockCirc, board, circuit(c)); }
MgmtResult TUPDeleteCircuit(uint8_t board, uint32_t c, uint16_t value) {
    Args a = circuit(c);
    // The value goes to the header's extra field at 36, right behind the circuit number, and the
    // payload stays zero.
    a.extra = value;
    return act(kDeleteCirc, board, a);
}
MgmtResult TUPGetCircStats(uint8_t board, uint32_t c, TupCircStats *out, uint8_t reset) {
    return get(kCircStats, board, circuit(c, reset != 0), out);
}
MgmtResult TUPGetCircStatus(uint8_t board, uint32_t c, TupCircStatus *out) { return get(kCircStatus, board, circuit(c), out); }
MgmtResult TUPGetGrpStatus(uint8_t board, uint16_t g, TupGrpStatus *out) { return get(kGrpStatus, board, group(g), out); }
MgmtResult TUPGetGrpCfg(uint8_t board, uint16_t g, TupGrpConfig *out) { return get(kGetGrp, board, group(g), out); }
MgmtResult TUPResetGroup(uint8_t board, uint16_t g) { return act(kResetGrp, board, group(g)); }
MgmtResult TUPDeleteGroup(uint8_t board, uint16_t g) { return act(kDeleteGrp, board, group(g)); }
// The row has operation 0, so the caller's byte is sent as it is: 9 goes out as 9. Unblocking
// works the same way through its own row.
MgmtResult TUPBlockGroup(uint8_t board, uint16_t g, uint8_t operation) {
    Args a = group(g);
    a.op = operation;
    return act(kBlockGrp, board, a);
}
MgmtResult TUPUnblockGroup(uint8_t board, uint16_t g, uint8_t operation) {
    Args a = group(g);
    a.op = operation;
    return act(kUnblockGrp, board, a);
}
MgmtResult TUPGetGrpStats(uint8_t board, uint16_t g, TupGrpStats *out, uint8_t reset) {
    return get(kGrpStats, board, group(g, reset != 0), out);
}
MgmtResult TUPQuietReset(uint8_t board) { return act(kQuietReset, board); }
// The route number is a header key and not part of the record. The record's count decides how many
// point codes go with it.
MgmtResult TUPSetRouteCfg(uint8_t board, const TupRouteConfig *r, uint16_t route) { return set(kSetRoute, board, sap(route), r); }
MgmtResult TUPGetRouteCfg(uint8_t board, TupRouteConfig *out, uint16_t route) { return get(kGetRoute, board, sap(route), out); }

} // extern "C"
