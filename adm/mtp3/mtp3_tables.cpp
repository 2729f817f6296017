// Which fields of the MTP3 records are big-endian on the board.
#include "mtp3_tables.h"

#include "mtp3adm.h"

namespace mtp3 {

using adm::be16;
using adm::be32;
using adm::counted;
using adm::FieldRow;
using adm::timers;

namespace {

// Lists, per record, the byte offsets of the multi-byte fields, so that one shared converter can
// turn host order into the board's big-endian order and back. Each row array is paired with the
// size of its struct in an exported table, which a call hands over together with the record.
// Offsets are those of the structs in mtp3adm.h, so a field that moves there needs its row moved
// here. Byte-wide fields have no row. The policy at the end gives those calls their sizes, board
// range and result codes.
constexpr FieldRow kGenRows[] = {
    be32(0), be32(4),            // point codes
    be16(12, 5),                 // MAX_LINKS .. MAX_ROUTE_ENTRIES
    counted(be32(24, 8), 22, 1), // route masks, as many as the count at 22
    be16(56, 4),                 // words without a keyword
    timers(64, 10),              // T15 .. TRTEINST
    be16(108), be16(110),
};
constexpr FieldRow kNSapRows[] = {be16(0, 4), be32(20)};
// The 24 timers of 4 bytes fill 48 to 143, so word144 follows directly.
constexpr FieldRow kLinkRows[] = {
    be16(0), be16(2), be32(4), be32(8), be16(14), be16(20, 4), timers(48, 24), be16(144), be16(158),
};
// The third argument of be16 is the distance between entries: route numbers lie at 16, 20, 24 and
// so on, and the qualifier between them is left alone.
constexpr FieldRow kLinkSetRows[] = {
    be16(0), be32(4), be32(8), be16(12), be16(14),
    counted(be16(16, MTP3_MAX_LINKSET_ROUTES, 4), 14, 2), // route numbers, as many as the count
};
constexpr FieldRow kRouteRows[] = {be32(0), be32(4), be16(10), timers(16, 8)};

// C++ allows no empty array, so one row stands here and the tables that use it give a row count of
// 0.
constexpr FieldRow kNoRows[] = {be16(0)}; // never walked: status records passed through
constexpr FieldRow kLinkSetStateRows[] = {be16(10), be16(12)};
constexpr FieldRow kRouteStateRows[] = {be32(8), be32(12), be16(16), be16(18)};

constexpr FieldRow kGenCounterRows[] = {be32(20, 7)};
// 50 counters of 4 bytes from 20 end at 220, where the four 16-bit words begin. The reset echo at
// 16 has no row and stays as received.
constexpr FieldRow kLinkCounterRows[] = {be32(20, 50), be16(220, 4), be32(228), be32(232)};
constexpr FieldRow kLinkSetCounterRows[] = {be32(20, 3)};
constexpr FieldRow kRouteCounterRows[] = {be32(20, 15)};

} // namespace

const adm::FieldTable kGenCfg = adm::table(kGenRows, sizeof(Mtp3GenConfig));
const adm::FieldTable kNSapCfg = adm::table(kNSapRows, sizeof(Mtp3NSapConfig));
const adm::FieldTable kLinkCfg = adm::table(kLinkRows, sizeof(Mtp3LinkConfig));
const adm::FieldTable kLinkSetCfg = adm::table(kLinkSetRows, sizeof(Mtp3LinkSetConfig));
const adm::FieldTable kRouteCfg = adm::table(kRouteRows, sizeof(Mtp3RouteConfig));

const adm::FieldTable kGenState = {kNoRows, 0, sizeof(Mtp3GenState)};
const adm::FieldTable kNSapState = {kNoRows, 0, sizeof(Mtp3NSapState)};
const adm::FieldTable kLinkState = {kNoRows, 0, sizeof(Mtp3LinkState)};
const adm::FieldTable kLinkSetState = adm::table(kLinkSetStateRows, sizeof(Mtp3LinkSetState));
const adm::FieldTable kRouteState = adm::table(kRouteStateRows, sizeof(Mtp3RouteState));

const adm::FieldTable kGenCounters = adm::table(kGenCounterRows, sizeof(Mtp3GenCounters));
const adm::FieldTable kLinkCounters = adm::table(kLinkCounterRows, sizeof(Mtp3LinkCounters));
const adm::FieldTable kLinkSetCounters = adm::table(kLinkSetCounterRows, sizeof(Mtp3LinkSetCounters));
const adm::FieldTable kRouteCounters = adm::table(kRouteCounterRows, sizeof(Mtp3RouteCounters));

// Built once, on the first call. Several failures share a code: open_failed, send_failed and
// too_many all give MTP3_DRIVER_ERROR, so a caller can't tell them apart by the result.
const adm::MgmtPolicy &policy() {
    static const adm::MgmtPolicy p = [] {
        adm::MgmtPolicy q{};
        q.dest_entity = kEntity;
        q.record_size = kRecordSize;
        q.body_length = kRecordSize - 12;
        // The link set record is the largest at 1040 bytes; behind 36 bytes of headers it ends
        // exactly at 1076.
        q.min_confirm = kRecordSize; // status at 32 and the largest record read back, to 1076
        q.rx_size = kRecordSize;
        q.board_min = 1;
        q.board_max = 32;
        q.board_from = adm::BoardFrom::LayerHeader;
        q.code_check = adm::CodeCheck::Expected;
        q.status_from = adm::StatusFrom::Word32;
        q.bad_board = MTP3_BAD_BOARD;
        q.not_open = MTP3_NOT_OPEN;
        q.send_failed = MTP3_DRIVER_ERROR;
        q.timeout = MTP3_NO_RESPONSE;
        q.wait_error = adm::kChnLastError;
        q.cut = 1;
        q.empty = MTP3_NO_RESPONSE;
        q.bad_code = MTP3_BAD_RESPONSE;
        q.invalid_response = MTP3_BAD_RESPONSE;
        q.init_open = adm::InitOpenSlot::ReturnZero;
        q.minus_one_handle_fails = false;
        q.store_instance = false;
        q.clear_ids_on_term = false;
        q.open_failed = MTP3_DRIVER_ERROR;
        q.too_many = MTP3_DRIVER_ERROR;
        q.term_not_open = MTP3_NOT_OPEN;
        return q;
    }();
    return p;
}

} // namespace mtp3
