// libtupuser's calls: the requests as one table (primitive, event types, payload, the fields sent
// big-endian, the mandatory bytes) and one engine; the retrieve call over the table of indications;
// statistics and the address conversions.
#include "tupapi.h"

#include "api_fields.h"
#include "api_frame.h"

#include <cstring>

namespace {

using api::BeField;

// Requests and indications are both driven by tables. A request call packs its arguments with
// args() and hands them to request(), which validates them against the row, builds a zeroed TupSdu
// and sends it. The retrieve call goes the other way: it gets one record, finds the row of its
// primitive, copies the payload into the event and converts the fields. Both directions share the
// field lists, each a run of {offset, width} pairs ended by {0, 0}. The address conversions stand
// apart and touch neither the dispatcher nor a context.
constexpr BeField kConnectFields[] = {{12, 2}, {164, 4}, {0, 0}};
constexpr BeField kCnStFields[] = {{264, 2}, {0, 0}};
constexpr BeField kStatusFields[] = {{12, 4}, {0, 0}};
constexpr BeField kNoFields[] = {{0, 0}};

// The values index kRequests, so the enumerators and the table's rows must stay in the same order.
enum Req : uint8_t { kConReq, kConRsp, kCnStReq, kRelReq, kRelRsp, kStaReq };

// What distinguishes one request from another; adding a request means a row here, an enumerator in
// Req and the pair of calls.
struct RequestRow {
    uint8_t primitive;
    // When set, it also decides that the caller's event type is sent as the sub-code.
    bool (*type_ok)(uint8_t); // nullptr: sub-code 0
    uint16_t payload;
    const BeField *fields;
    // Offsets into the record as the caller passes it, checked before the copy is made.
    int8_t mandatory[3]; // payload bytes that must be non-zero (-1: none)
};

const RequestRow kRequests[] = {
    {12, nullptr, sizeof(TupConnect), kConnectFields, {0, 8, 16}},
    {15, nullptr, sizeof(TupCause), kNoFields, {0, -1, -1}},
    {88, [](uint8_t t) { return t <= 15; }, sizeof(TupConnectStatus), kCnStFields, {-1, -1, -1}},
    {92, nullptr, sizeof(TupCause), kNoFields, {-1, -1, -1}},
    {95, nullptr, sizeof(TupCause), kNoFields, {-1, -1, -1}},
    {120, [](uint8_t t) { return t <= 19 || (t >= 129 && t <= 146); }, sizeof(TupStatus), kStatusFields, {-1, -1, -1}},
};

// The arguments common to the requests, gathered so that request() has one signature. In the
// record a goes to byte 28, b to 36, c to 32 and d to 40.
struct Request {
    uint8_t board;
    uint16_t a;
    uint32_t b, c, d;
    uint8_t evntType;
    const void *rec;
};

// Checks in a fixed order, board, event type, record, mandatory bytes, and the first failure
// decides the result. With board 0 and a null record the caller gets TUP_ERR_BOARD. Nothing is
// sent unless all checks pass; after that the result is that of the send.
int request(uint32_t context, Req which, const Request &r, uint16_t caller) {
    const RequestRow &row = kRequests[which];
    if (r.board < 1 || r.board > 16)
        return TUP_ERR_BOARD;
    if (row.type_ok && !row.type_ok(r.evntType))
        return TUP_ERR_EVENT_TYPE;
    if (!r.rec)
        return TUP_ERR_MISSING;
    const auto *rec = static_cast<const uint8_t *>(r.rec);
    // Runs after the null check because it reads the record. Slots of -1 are skipped, so a row may
    // name from none to three bytes.
    for (int8_t at : row.mandatory)
        if (at >= 0 && rec[at] == 0)
            return TUP_ERR_MISSING;
    TupSdu sdu;
    // The record is sent whole, so the bytes that no field or payload covers must be zero and not
    // leftovers of the stack.
    std::memset(&sdu, 0, sizeof sdu);
    qb::store_u32(sdu.tag, TUP_SDU_TAG);
    qb::store_be16(&sdu.w28, r.a);
    qb::store_be32(&sdu.l36, r.b);
    qb::store_be32(&sdu.l32, r.c);
    qb::store_be32(&sdu.l40, r.d);
    sdu.primitive = row.primitive;
    // A request without event types sends 0 whatever evntType holds.
    sdu.subCode = row.type_ok ? r.evntType : 0;
    std::memcpy(sdu.payload, rec, row.payload);
    api::fields_to_big(sdu.payload, row.fields); // the copy only: the caller's record stays as it is
    return api::send_message(api::kTup, context, &sdu, caller);
}

// Leaves evntType at 0; the two calls that have an event type set it afterwards.
Request args(uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d, const void *rec) {
    return Request{board, a, b, c, d, 0, rec};
}

// --- retrieve ---

enum class Kind : uint8_t { Bind, Copy, Status };

// bytes is the length copied into the event and must not exceed the 288 bytes of TupEvent::bytes;
// the longest row, TupStatus, has 284.
struct IndicationRow {
    uint8_t primitive;
    Kind kind;
    uint16_t bytes;
    const BeField *fields;
};

// Each primitive appears once. One without a row is answered with TUP_ERR_PRIMITIVE, after it has
// been fetched.
const IndicationRow kIndications[] = {
    {5, Kind::Bind, 0, kNoFields},
    {13, Kind::Copy, sizeof(TupCause), kNoFields},
    {93, Kind::Copy, sizeof(TupCause), kNoFields},
    {94, Kind::Copy, sizeof(TupCause), kNoFields},
    {14, Kind::Copy, sizeof(TupConnect), kConnectFields},
    {90, Kind::Copy, sizeof(TupConnectStatus), kCnStFields},
    {122, Kind::Status, sizeof(TupStatus), kStatusFields},
    {123, Kind::Copy, sizeof(TupStatus), kNoFields},
};

constexpr uint8_t kCongestionSubCode = 25;
// Counted from the start of the payload, so it is byte 329 (48 + 281) of the record.
constexpr size_t kCongestionLevelAt = 281;

} // namespace

extern "C" {

int TUPSpiConnectReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint8_t flag, uint32_t d,
                     const TupConnect *rec, uint16_t caller) {
    // A zero flag replaces d by 0 here, so request() needs no rule of its own for the connect
    // request.
    return request(context, kConReq, args(board, a, b, c, flag ? d : 0, rec), caller);
}

int TUPSpiConnectResp(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                      const TupCause *rec, uint16_t caller) {
    return request(context, kConRsp, args(board, a, b, c, d, rec), caller);
}

int TUPSpiConnectStatusReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                           const TupConnectStatus *rec, uint8_t evntType, uint16_t caller) {
    Request r = args(board, a, b, c, d, rec);
    r.evntType = evntType;
    return request(context, kCnStReq, r, caller);
}

int TUPSpiReleaseReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                     const TupCause *rec, uint16_t caller) {
    return request(context, kRelReq, args(board, a, b, c, d, rec), caller);
}

int TUPSpiReleaseResp(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                      const TupCause *rec, uint16_t caller) {
    return request(context, kRelRsp, args(board, a, b, c, d, rec), caller);
}

int TUPSpiStatusReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t evntType,
                    const TupStatus *rec, uint16_t caller) {
    Request r = args(board, a, b, c, d, rec);
    r.evntType = evntType;
    return request(context, kStaReq, r, caller);
}

int TUPSpiGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller) {
    return api::get_statistics(api::kTup, context, stats, reset, caller);
}

// Gets one record and sorts the outcome: nothing received, unknown primitive, congestion report,
// or an event for the caller. Once the get has succeeded the record is gone from the queue, also
// when the result is TUP_ERR_PRIMITIVE or an error of the congestion command.
int TUPSpiRetrieveMessage(uint32_t context, TupEvent *ev, TupEventInfo *info, uint16_t caller) {
    if (!ev || !info)
        return TUP_ERR_MISSING; // before the get, so that the waiting record stays
    TupSdu sdu;
    // Clearing the event and the info keeps values of an earlier call from showing through where a
    // shorter payload is copied.
    std::memset(&sdu, 0, sizeof sdu);
    std::memset(info, 0, sizeof *info);
    std::memset(ev, 0, sizeof *ev);
    DispatchCommand out{};
    const int rc = api::get_message(api::kTup, context, &sdu, caller, &out);
    // Taken from the dispatcher's answer, not from the record, and before the result is looked at.
    info->primitive = static_cast<uint8_t>(out.word4);
    // A failed get and an empty answer look the same to the caller; the dispatcher's own code is
    // not passed on.
    if (rc != 0 || out.size == 0)
        return TUP_ERR_NO_MSG;
    info->subCode = sdu.subCode;
    info->w30 = qb::load_be16(&sdu.w30);
    info->l36 = qb::load_be32(&sdu.l36);
    info->l32 = qb::load_be32(&sdu.l32);
    info->l40 = qb::load_be32(&sdu.l40);
    const IndicationRow *row = nullptr;
    for (const IndicationRow &r : kIndications)
        if (r.primitive == info->primitive)
            row = &r;
    // Stored ahead of the row check, so the caller has this value for an unknown primitive too.
    ev->l288 = qb::load_be32(&sdu.l336);
    if (!row)
        return TUP_ERR_PRIMITIVE;
    // The row's length is used and not the received size; where less arrived, the zeroed sdu
    // supplies the rest.
    std::memcpy(ev->bytes, sdu.payload, row->bytes);
    // Only primitive 122 has this kind, so a sub-code of 25 on any other primitive is delivered as
    // usual.
    if (row->kind == Kind::Status && info->subCode == kCongestionSubCode) {
        // The board's congestion report: its level goes to the manager as the application's.
        if (int crc = api::send_congestion(api::kTup, context, ev->bytes[kCongestionLevelAt], caller))
            return crc;
        return TUP_NOMSG;
    }
    // Converts in place in the event, so it has to follow the copy.
    api::fields_to_host(ev->bytes, row->fields);
    return 0;
}

// --- public calls ---

int TUPConnectReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint8_t flag, uint32_t d,
                  const TupConnect *rec) {
    // The string is the name under which a failure is reported, so it must match the public call.
    // The arguments follow in the order of the Spi twin, which takes the caller id last.
    return api::public_call("TUPConnectReq", context, TUPSpiConnectReq, board, a, b, c, flag, d, rec);
}

int TUPConnectResp(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                   const TupCause *rec) {
    return api::public_call("TUPConnectResp", context, TUPSpiConnectResp, board, a, b, c, d, rec);
}

int TUPConnectStatusReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                        const TupConnectStatus *rec, uint8_t evntType) {
    // Here the record comes before the event type; TUPStatusReq has the two the other way round.
    return api::public_call("TUPConnectStatusReq", context, TUPSpiConnectStatusReq, board, a, b, c, d, rec, evntType);
}

int TUPReleaseReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                  const TupCause *rec) {
    return api::public_call("TUPReleaseReq", context, TUPSpiReleaseReq, board, a, b, c, d, rec);
}

int TUPReleaseResp(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                   const TupCause *rec) {
    return api::public_call("TUPReleaseResp", context, TUPSpiReleaseResp, board, a, b, c, d, rec);
}

int TUPStatusReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t evntType,
                 const TupStatus *rec) {
    return api::public_call("TUPStatusReq", context, TUPSpiStatusReq, board, a, b, c, d, evntType, rec);
}

int TUPGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset) {
    return api::public_call("TUPGetApiStats", context, TUPSpiGetApiStats, stats, reset);
}

int TUPRetrieveMessage(uint32_t context, TupEvent *ev, TupEventInfo *info) {
    return api::public_call("TUPRetrieveMessage", context, TUPSpiRetrieveMessage, ev, info);
}

// --- address conversions ---

int TUPASCIItoADDR(const char *digits, TupAddr *addr, int16_t count) {
    // A count of 255 needs 128 digit bytes, exactly what TupAddr holds.
    if (!digits || !addr || count < 0 || count > 255)
        return 0; // byte 1 could not hold the count
    addr->count = static_cast<uint8_t>(count);
    // Takes two characters a step, the first for the low nibble. It goes by count alone and looks
    // for no NUL, so digits must hold count characters from '0' to '9'.
    for (int i = 0; i < count; i += 2) {
        uint8_t v = static_cast<uint8_t>(digits[i] - '0');
        // With an odd count the last byte has no second digit and its high nibble stays 0: "123"
        // gives 0x21, 0x03.
        if (i + 1 < count)
            v = static_cast<uint8_t>(v + ((digits[i + 1] - '0') << 4));
        addr->digits[i / 2] = v;
    }
    return count;
}

int TUPADDRtoASCII(const TupAddr *addr, char *out) {
    if (!addr || !out)
        return 0;
    const int n = addr->count;
    for (int i = 0; i < n; ++i) {
        const uint8_t b = addr->digits[i / 2];
        // Even positions read the low nibble, odd ones the high nibble; 0x21 gives '1' and then
        // '2'. Nibbles above 9 come out as the characters from ':' to '?'.
        out[i] = static_cast<char>((i % 2 ? b >> 4 : b & 0x0f) | 0x30);
    }
    // For 255 digits this is out[255], hence the 256 bytes the caller must provide.
    out[n] = 0;
    return (n + 1) / 2;
}

} // extern "C"
