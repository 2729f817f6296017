// Which fields of the M3UA records are big-endian on the board, and the M3UA transaction.
#include "m3ua_tables.h"

#include "m3uaadm.h"

#include <cstddef>

namespace m3ua {

using adm::be16;
using adm::be32;
using adm::counted;
using adm::FieldRow;
using adm::group;
using adm::timers;

// The rows further down name fields by bare byte offset, so these checks tie the key offsets to
// the structures as compiled: a field that moves stops the build instead of having the wrong bytes
// swapped. Here tmrRestart at 48 and timeRes at 96 leave 48 bytes, which is twelve timers of 4
// bytes each.
static_assert(sizeof(M3uaGenConfig) == 124 && offsetof(M3uaGenConfig, maxNmbSls) == 24 &&
                  offsetof(M3uaGenConfig, nmbAspUp1) == 44 && offsetof(M3uaGenConfig, tmrRestart) == 48 &&
                  offsetof(M3uaGenConfig, timeRes) == 96 && offsetof(M3uaGenConfig, half122) == 122,
              "M3uaGenConfig");
static_assert(sizeof(M3uaNSapConfig) == 12 && offsetof(M3uaNSapConfig, selector) == 8, "M3uaNSapConfig");
static_assert(sizeof(M3uaNwkConfig) == 520 && offsetof(M3uaNwkConfig, nwkApp) == 8, "M3uaNwkConfig");
// Both address lists step by this size. Eight entries from offset 8 end at 168, where tmrPrim
// starts in the SCTP SAP record, and eight from offset 40 end at 200, where destPort starts in the
// PSP record.
static_assert(sizeof(M3uaNetAddr) == 20, "M3uaNetAddr");
static_assert(sizeof(M3uaSctSapConfig) == 192 && offsetof(M3uaSctSapConfig, srcAddrLst) == 8 &&
                  offsetof(M3uaSctSapConfig, tmrPrim) == 168 && offsetof(M3uaSctSapConfig, selector) == 180 &&
                  offsetof(M3uaSctSapConfig, procId) == 182 && offsetof(M3uaSctSapConfig, spId) == 188,
              "M3uaSctSapConfig");
static_assert(sizeof(M3uaPspConfig) == 212 && offsetof(M3uaPspConfig, priDestAddr) == 20 &&
                  offsetof(M3uaPspConfig, nmbDstAddr) == 36 && offsetof(M3uaPspConfig, dstAddrLst) == 40 &&
                  offsetof(M3uaPspConfig, destPort) == 200 && offsetof(M3uaPspConfig, tos) == 206 &&
                  offsetof(M3uaPspConfig, word208) == 208,
              "M3uaPspConfig");
static_assert(sizeof(M3uaPsConfig) == 276 && offsetof(M3uaPsConfig, pspIds) == 16 &&
                  offsetof(M3uaPsConfig, psLocal) == 272,
              "M3uaPsConfig");
static_assert(sizeof(M3uaRteConfig) == 48 && offsetof(M3uaRteConfig, dpc) == 8 && offsetof(M3uaRteConfig, half46) == 46,
              "M3uaRteConfig");
static_assert(sizeof(M3uaGenState) == 12 && sizeof(M3uaNSapState) == 8 && sizeof(M3uaAddrTransState) == 4 &&
                  sizeof(M3uaDpcState) == 8 && sizeof(M3uaRteState) == 48 && sizeof(M3uaSysIdState) == 12,
              "small status records");
static_assert(sizeof(M3uaPspState) == 1040 && offsetof(M3uaPspState, actPs) == 16 &&
                  offsetof(M3uaPspState, regPs) == 528,
              "M3uaPspState");
static_assert(sizeof(M3uaSctSapState) == 12 && offsetof(M3uaSctSapState, nmbActAssoc) == 8, "M3uaSctSapState");
// The largest record of all: 1420 bytes at payload 8, after a 56-byte header, end at 1484, which
// is exactly kRecordSize. It has no room to grow within the present message.
static_assert(sizeof(M3uaPsState) == 1420 && offsetof(M3uaPsState, nmbRegPsp) == 136 &&
                  offsetof(M3uaPsState, actPsp) == 140 && offsetof(M3uaPsState, rtCtx) == 396,
              "M3uaPsState");
static_assert(sizeof(M3uaRkState) == 4 && sizeof(M3uaPspRkIdState) == 24, "routing-key status");
static_assert(sizeof(M3uaGenCounters) == 360 && offsetof(M3uaGenCounters, msgTx) == 72 &&
                  offsetof(M3uaGenCounters, lowerTxPdu) == 256 && offsetof(M3uaGenCounters, dropUp) == 324,
              "M3uaGenCounters");
static_assert(sizeof(M3uaNSapCounters) == 128 && offsetof(M3uaNSapCounters, txPdu) == 76 &&
                  offsetof(M3uaNSapCounters, drop) == 92,
              "M3uaNSapCounters");
static_assert(sizeof(M3uaSctSapCounters) == 28 && sizeof(M3uaPspCounters) == 248 &&
                  offsetof(M3uaPspCounters, txPdu) == 196 && offsetof(M3uaPspCounters, drop) == 212,
              "SCTP SAP and PSP counters");

namespace {

// Single bytes and byte arrays have no row and pass through in place, as offsets 44 to 47 and
// bytes112 do here. be16(4, 10) covers offsets 4 to 23 and be32(24, 5) carries on to 43.
constexpr FieldRow kGenRows[] = {be16(4, 10), be32(24, 5), timers(48, 12), be16(96),
                                 be32(100, 2), be16(108, 2), be16(122)};
constexpr FieldRow kNSapRows[] = {be16(0)};
constexpr FieldRow kNwkRows[] = {be16(4, 2), be32(8, M3UA_MAX_IDS)};
// An address entry: its type and the address.
constexpr FieldRow kAddrRows[] = {be32(0, 2)};
// Describes one list entry and is nested in the two address groups. Its row converts the first 8
// of the 20 bytes; the other 12 keep their order.
constexpr adm::FieldTable kAddr = adm::table(kAddrRows, sizeof(M3uaNetAddr));
// The list is tied to the 32-bit count at offset 4, so nmbSrcAddr has to agree with the entries
// filled in. The count also needs its own be32 row, since it travels to the board like any other
// field.
constexpr FieldRow kSctSapRows[] = {
    be16(0, 2), be32(4), counted(group(8, M3UA_MAX_ADDRS, sizeof(M3uaNetAddr), &kAddr), 4, 4), timers(168, 2),
    be16(188)};
// Same scheme with the count at offset 36. The bytes from 24 to 35, after the primary address
// word, have no row, just like the tail of a list entry.
constexpr FieldRow kPspRows[] = {
    be16(0), be32(8), be32(16, 2), be32(36), counted(group(40, M3UA_MAX_ADDRS, sizeof(M3uaNetAddr), &kAddr), 36, 4),
    be16(200, 2), be32(208)};
// Unlike the address lists, pspIds is converted whole, 128 halfwords from 16 up to 272, whatever
// number of them is in use.
constexpr FieldRow kPsRows[] = {be32(4, 2), be16(12, 2), be16(16, M3UA_MAX_IDS)};
constexpr FieldRow kRteRows[] = {be32(4, 4), be16(24, 2), be32(32, 3), be16(46)};

constexpr FieldRow kNoRows[] = {be16(0)}; // never walked: a record passed through
constexpr FieldRow kGenStateRows[] = {be32(0, 2)};
constexpr FieldRow kNSapStateRows[] = {be16(0, 2)};
constexpr FieldRow kAddrTransRows[] = {be16(0, 2)};
constexpr FieldRow kDpcStateRows[] = {be32(0)};
constexpr FieldRow kSysIdRows[] = {be16(0, 4)};
constexpr FieldRow kPspStateRows[] = {be16(0), be32(4), be16(12, 2), be32(16, M3UA_MAX_IDS),
                                      be32(528, M3UA_MAX_IDS)};
constexpr FieldRow kSctSapStateRows[] = {be16(0), be32(4), be16(8)};
// The third argument is the stride: each rtCtx entry takes 8 bytes and only its first word is
// converted, at 396, 404 and so on up to 1412. Offsets 4 to 135 have no row and stay as they come.
constexpr FieldRow kPsStateRows[] = {be32(0), be16(136, 2), be16(140, M3UA_MAX_IDS), be32(396, M3UA_MAX_IDS, 8)};
constexpr FieldRow kRkStateRows[] = {be16(0)};
constexpr FieldRow kPspRkRows[] = {be16(0, 2), be32(4, 5)};

// One run of words covers all the counter groups: 88 words from offset 8 end at 360, the record
// size. A counter added to the structure needs this number raised too.
constexpr FieldRow kGenCounterRows[] = {be32(8, 88)};
// This and the next two tables share a shape: a 16-bit key, a gap left alone, then words from
// offset 12 to the end of the record, as in 12 + 29 * 4 = 128.
constexpr FieldRow kNSapCounterRows[] = {be16(0), be32(12, 29)};
constexpr FieldRow kSctSapCounterRows[] = {be16(0), be32(12, 4)};
constexpr FieldRow kPspCounterRows[] = {be16(0), be32(12, 59)};

} // namespace

// The extern declarations in the header give these tables external linkage; a const object at
// namespace scope would otherwise be private to this file.
const adm::FieldTable kGenCfg = adm::table(kGenRows, sizeof(M3uaGenConfig));
const adm::FieldTable kNSapCfg = adm::table(kNSapRows, sizeof(M3uaNSapConfig));
const adm::FieldTable kNwkCfg = adm::table(kNwkRows, sizeof(M3uaNwkConfig));
const adm::FieldTable kSctSapCfg = adm::table(kSctSapRows, sizeof(M3uaSctSapConfig));
const adm::FieldTable kPspCfg = adm::table(kPspRows, sizeof(M3uaPspConfig));
const adm::FieldTable kPsCfg = adm::table(kPsRows, sizeof(M3uaPsConfig));
const adm::FieldTable kRteCfg = adm::table(kRteRows, sizeof(M3uaRteConfig));

const adm::FieldTable kGenState = adm::table(kGenStateRows, sizeof(M3uaGenState));
const adm::FieldTable kNSapState = adm::table(kNSapStateRows, sizeof(M3uaNSapState));
const adm::FieldTable kAddrTransState = adm::table(kAddrTransRows, sizeof(M3uaAddrTransState));
const adm::FieldTable kDpcState = adm::table(kDpcStateRows, sizeof(M3uaDpcState));
// Written out by hand because the row count must be 0, so that all 48 bytes pass unchanged.
// adm::table would count the placeholder row and swap the first halfword.
const adm::FieldTable kRteState = {kNoRows, 0, sizeof(M3uaRteState)};
const adm::FieldTable kSysIdState = adm::table(kSysIdRows, sizeof(M3uaSysIdState));
const adm::FieldTable kPspState = adm::table(kPspStateRows, sizeof(M3uaPspState));
const adm::FieldTable kSctSapState = adm::table(kSctSapStateRows, sizeof(M3uaSctSapState));
const adm::FieldTable kPsState = adm::table(kPsStateRows, sizeof(M3uaPsState));
const adm::FieldTable kRkState = adm::table(kRkStateRows, sizeof(M3uaRkState));
const adm::FieldTable kPspRkIdState = adm::table(kPspRkRows, sizeof(M3uaPspRkIdState));

const adm::FieldTable kGenCounters = adm::table(kGenCounterRows, sizeof(M3uaGenCounters));
const adm::FieldTable kNSapCounters = adm::table(kNSapCounterRows, sizeof(M3uaNSapCounters));
const adm::FieldTable kSctSapCounters = adm::table(kSctSapCounterRows, sizeof(M3uaSctSapCounters));
const adm::FieldTable kPspCounters = adm::table(kPspCounterRows, sizeof(M3uaPspCounters));

// Built once, on the first call, so other static objects can take a reference to it without
// depending on the order in which files are initialised.
const adm::MgmtPolicy &policy() {
    static const adm::MgmtPolicy p = [] {
        adm::MgmtPolicy q{};
        q.dest_entity = kEntity;
        q.record_size = kRecordSize;
        q.body_length = kRecordSize - 12;
        q.min_confirm = kRecordSize; // a shorter confirm (the driver's status message too) is no answer
        q.rx_size = kRecordSize;
        q.board_min = 1;
        q.board_max = 32;
        q.board_from = adm::BoardFrom::LayerHeader;
        q.code_check = adm::CodeCheck::None;
        q.status_from = adm::StatusFrom::StatusReason48;
        q.bad_board = M3UA_BAD_BOARD;
        q.not_open = M3UA_NOT_OPEN;
        q.send_failed = M3UA_DRIVER_ERROR;
        q.timeout = M3UA_NO_RESPONSE;
        q.wait_error = adm::kChnLastError;
        q.cut = 1;
        // Same code as for a timeout, so a caller can't tell an empty answer from none at all.
        q.empty = M3UA_NO_RESPONSE;
        q.bad_code = M3UA_BAD_RESPONSE;
        q.invalid_response = M3UA_BAD_RESPONSE;
        q.init_open = adm::InitOpenSlot::ReturnZero;
        q.minus_one_handle_fails = false;
        q.store_instance = false;
        q.clear_ids_on_term = false;
        q.open_failed = M3UA_DRIVER_ERROR;
        // Shares its code with open_failed and send_failed; the return value alone doesn't say
        // which of the three happened.
        q.too_many = M3UA_DRIVER_ERROR;
        q.term_not_open = M3UA_NOT_OPEN;
        return q;
    }();
    return p;
}

} // namespace m3ua
