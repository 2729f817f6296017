// Which fields of the ISUP records are big-endian on boards 1..32, and the ISUP transaction.
#include "isup_tables.h"

#include "isupadm.h"

#include <cstddef>

namespace isupadm {

using adm::be16;
using adm::be32;
using adm::counted;
using adm::FieldRow;
using adm::group;
using adm::timers;

// Describes the ISUP records to the shared conversion and transaction code. The assertions pin the
// struct layouts, because the row tables below them use bare byte offsets that the compiler cannot
// tie to the fields. Each exported table joins its rows with the size of its record, and policy()
// gives mgmt_request the sizes, board range, checks and result codes. A change to a struct must be
// carried into both its assertion and its rows. Bytes that no row names are copied as they are.
static_assert(sizeof(IsupTimer) == 4, "IsupTimer");
// The offsets mark where runs begin and end: twelve 16-bit words from 28 put the last at 28 + 11 *
// 2 = 50, mCongAbate3, and nine timers from 76 put the last at 76 + 8 * 4 = 108, tgres.
static_assert(sizeof(IsupGenConfig) == 148 && offsetof(IsupGenConfig, opc) == 16 &&
                  offsetof(IsupGenConfig, ituUcics) == 21 && offsetof(IsupGenConfig, qCongOnset1) == 28 &&
                  offsetof(IsupGenConfig, mCongAbate3) == 50 && offsetof(IsupGenConfig, clliNameLen) == 52 &&
                  offsetof(IsupGenConfig, clliName) == 56 && offsetof(IsupGenConfig, t18) == 76 &&
                  offsetof(IsupGenConfig, tgres) == 108 && offsetof(IsupGenConfig, byte116) == 116 &&
                  offsetof(IsupGenConfig, traceFlags) == 128 && offsetof(IsupGenConfig, slsFromCics) == 142 &&
                  offsetof(IsupGenConfig, dsblRmtUsrUnavl) == 144 && offsetof(IsupGenConfig, disableAcl) == 146,
              "IsupGenConfig");
static_assert(sizeof(IsupUSapConfig) == 176 && offsetof(IsupUSapConfig, database) == 4 &&
                  offsetof(IsupUSapConfig, mask) == 40 && offsetof(IsupUSapConfig, maskInUse) == 64 &&
                  offsetof(IsupUSapConfig, maxUser2User) == 95 && offsetof(IsupUSapConfig, byte99) == 99 &&
                  offsetof(IsupUSapConfig, t1) == 100 && offsetof(IsupUSapConfig, tcra) == 164,
              "IsupUSapConfig");
static_assert(sizeof(IsupNSapConfig) == 56 && offsetof(IsupNSapConfig, ssf) == 40 &&
                  offsetof(IsupNSapConfig, mtpInstance) == 42 && offsetof(IsupNSapConfig, half44) == 44 &&
                  offsetof(IsupNSapConfig, numResInd) == 49,
              "IsupNSapConfig");
static_assert(sizeof(IsupCircConfig) == 108 && offsetof(IsupCircConfig, switchType) == 8 &&
                  offsetof(IsupCircConfig, altOpc) == 12 && offsetof(IsupCircConfig, dpc) == 16 &&
                  offsetof(IsupCircConfig, ssf) == 26 && offsetof(IsupCircConfig, trunkNameLen) == 28 &&
                  offsetof(IsupCircConfig, trunkName) == 32 && offsetof(IsupCircConfig, t4) == 76 &&
                  offsetof(IsupCircConfig, tval) == 104,
              "IsupCircConfig");
// The size is also the stride of the list in IsupRouteConfig: ten entries from 28 end at 28 + 10 *
// 8 = 108, the size of that record.
static_assert(sizeof(IsupRouteDpc) == 8 && offsetof(IsupRouteDpc, qualifier) == 5, "IsupRouteDpc");
static_assert(sizeof(IsupRouteConfig) == 108 && offsetof(IsupRouteConfig, name) == 4 &&
                  offsetof(IsupRouteConfig, loadShare) == 24 && offsetof(IsupRouteConfig, dpcCount) == 26 &&
                  offsetof(IsupRouteConfig, dpc) == 28,
              "IsupRouteConfig");
// Each block holds 33 words of 32 bits: 16 + 33 * 4 = 148, where gap begins, and 164 + 33 * 4 =
// 296, the end of the record.
static_assert(sizeof(IsupNSapCounters) == 296 && offsetof(IsupNSapCounters, counters1) == 16 &&
                  offsetof(IsupNSapCounters, gap) == 148 && offsetof(IsupNSapCounters, counters2) == 164,
              "IsupNSapCounters");
static_assert(sizeof(IsupCircCounters) == 152 && offsetof(IsupCircCounters, counters) == 16, "IsupCircCounters");
static_assert(sizeof(IsupCircState) == 12, "IsupCircState");

namespace {

// timers() skips the two bytes before each value, so timers(76, 9) swaps the words at 78, 82 and
// so on up to 110. No row covers 52 to 75, where the clliName fields lie.
constexpr FieldRow kGenRows[] = {be16(0, 4), be32(8, 3), be16(22, 3), be16(28, 12), timers(76, 9),
                                 be16(112, 2), be32(128, 2)};
// Seventeen timers from 100 put the last at 100 + 16 * 4 = 164, tcra.
constexpr FieldRow kUSapRows[] = {be16(0), timers(100, 17)};
constexpr FieldRow kNSapRows[] = {be16(0, 2), be16(44, 2)};
// The two 32-bit words at 12 are altOpc and dpc; the eight timers run from t4 at 76 to tval at
// 104.
constexpr FieldRow kCircRows[] = {be32(0, 2), be16(8), be32(12, 2), timers(76, 8)};
// The offset counts from the start of one entry, so for the third entry of a route the field lies
// at 28 + 2 * 8 = 44 of the record.
constexpr FieldRow kDpcRows[] = {be32(0)};
constexpr adm::FieldTable kDpc = adm::table(kDpcRows, sizeof(IsupRouteDpc));
// The DPC count is signed: a negative one converts no entry, and at most ten are converted.
constexpr FieldRow kRouteRows[] = {
    be16(26), counted(group(28, ISUP_MAX_ROUTE_DPCS, sizeof(IsupRouteDpc), &kDpc), 26, 2, adm::kSigned)};
constexpr FieldRow kNSapCounterRows[] = {be32(16, 33), be32(164, 33)};
// The 34 words run from 16 to 16 + 34 * 4 = 152, the end of the record.
constexpr FieldRow kCircCounterRows[] = {be32(16, 34)};
constexpr FieldRow kNoRows[] = {be16(0)}; // never walked: a record passed through

} // namespace

const adm::FieldTable kGenCfg = adm::table(kGenRows, sizeof(IsupGenConfig));
const adm::FieldTable kUSapCfg = adm::table(kUSapRows, sizeof(IsupUSapConfig));
const adm::FieldTable kNSapCfg = adm::table(kNSapRows, sizeof(IsupNSapConfig));
const adm::FieldTable kCircCfg = adm::table(kCircRows, sizeof(IsupCircConfig));
const adm::FieldTable kRouteCfg = adm::table(kRouteRows, sizeof(IsupRouteConfig));
const adm::FieldTable kNSapCounters = adm::table(kNSapCounterRows, sizeof(IsupNSapCounters));
const adm::FieldTable kCircCounters = adm::table(kCircCounterRows, sizeof(IsupCircCounters));
// Written out by hand because table() would set the row count to 1. With 0 rows nothing is
// swapped, while the size still tells read_back how many bytes to copy.
const adm::FieldTable kCircState = {kNoRows, 0, sizeof(IsupCircState)};

const adm::MgmtPolicy &policy() {
    // Built once, on the first call. The value-initialised q leaves both trace pointers null, so
    // mgmt_request skips the traces.
    static const adm::MgmtPolicy p = [] {
        adm::MgmtPolicy q{};
        q.dest_entity = kEntity;
        q.record_size = kRecordSize;
        q.body_length = kBodyLength;
        q.min_confirm = 12 + kBodyLength; // 328: the envelope and the body that its length word gives
        // A confirm longer than the request record but within this size is accepted, and only its
        // first record_size bytes reach the record; a longer one ends in the cut result.
        q.rx_size = 1996;
        q.board_min = 0;
        // Board 32 is the last of the 33 slots in MgmtTable.
        q.board_max = 32;
        q.board_from = adm::BoardFrom::LayerHeader;
        // Only the code 0xFF fails, so the confirm code that a caller passes is not compared.
        q.code_check = adm::CodeCheck::RejectFF;
        // The status word at 32 is not looked at: a confirm that passes the length and code checks
        // counts as success.
        q.status_from = adm::StatusFrom::None;
        q.bad_board = ISUP_MGMT_BAD_BOARD;
        q.not_open = ISUP_MGMT_NOT_OPEN;
        q.send_failed = ISUP_MGMT_DRIVER;
        q.timeout = ISUP_MGMT_DRIVER;
        // Resolved when the failure happens, by asking __chn_geterr() for the error of that
        // moment.
        q.wait_error = adm::kChnGetErr;
        q.cut = adm::kChnGetErr;
        q.empty = ISUP_MGMT_DRIVER;
        q.bad_code = ISUP_MGMT_BAD_RESPONSE;
        q.invalid_response = ISUP_MGMT_BAD_RESPONSE;
        q.init_open = adm::InitOpenSlot::CloseReopen;
        // A slot with handle -1 counts as closed, so an open that yields -1 could not be used or
        // ended later.
        q.minus_one_handle_fails = true;
        // Byte 1 of each request is therefore 0, whatever instance Init was given.
        q.store_instance = false;
        q.clear_ids_on_term = true;
        q.open_failed = ISUP_MGMT_DRIVER;
        q.too_many = ISUP_MGMT_DRIVER;
        q.term_not_open = ISUP_MGMT_NOT_OPEN;
        return q;
    }();
    return p;
}

} // namespace isupadm
