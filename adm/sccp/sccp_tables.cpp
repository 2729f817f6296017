// Which fields of the SCCP records are big-endian on the board, and the SCCP transaction.
#include "sccp_tables.h"

#include "sccpadm.h"

#include <cstddef>
#include <cstdio>

namespace sccp {

using adm::be16;
using adm::be32;
using adm::counted;
using adm::FieldRow;
using adm::group;
using adm::timers;

// The rows below give offsets as plain numbers, which the compiler cannot relate to the members.
// These checks stop the build when a changed struct would make a row swap the wrong bytes.
static_assert(sizeof(SccpTimer) == 4 && sizeof(SccpStrg) == 36, "sub-record sizes");
static_assert(sizeof(SccpGenCfg) == 160, "SccpGenCfg");
static_assert(offsetof(SccpGenCfg, scliTimer) == 36 && offsetof(SccpGenCfg, maxConn) == 84 &&
                  offsetof(SccpGenCfg, freezeTimer) == 96 && offsetof(SccpGenCfg, conRespTimer) == 140 &&
                  offsetof(SccpGenCfg, memThresh1) == 148,
              "SccpGenCfg offsets");
// Eight alternate OPC entries of 40 bytes from offset 12 end at 332, exactly where bkupPc begins.
static_assert(sizeof(SccpAltOpc) == 40 && sizeof(SccpUSapCfg) == 496, "SccpUSapCfg");
static_assert(offsetof(SccpUSapCfg, altOpc) == 12 && offsetof(SccpUSapCfg, bkupPc) == 332 &&
                  offsetof(SccpUSapCfg, addrMsk) == 336 && offsetof(SccpUSapCfg, useMsk) == 480 &&
                  offsetof(SccpUSapCfg, hopCnt) == 483 && offsetof(SccpUSapCfg, qThresh1) == 484,
              "SccpUSapCfg offsets");
static_assert(sizeof(SccpNSapCfg) == 176, "SccpNSapCfg");
static_assert(offsetof(SccpNSapCfg, addrMsk) == 12 && offsetof(SccpNSapCfg, mem) == 160 &&
                  offsetof(SccpNSapCfg, spId) == 162 && offsetof(SccpNSapCfg, dstEnt) == 167 &&
                  offsetof(SccpNSapCfg, niInd) == 171,
              "SccpNSapCfg offsets");
static_assert(sizeof(SccpAddrMapCfg) == 100, "SccpAddrMapCfg");
static_assert(offsetof(SccpAddrMapCfg, replGt) == 36 && offsetof(SccpAddrMapCfg, addr.swType) == 42 &&
                  offsetof(SccpAddrMapCfg, addr.ssn) == 48 && offsetof(SccpAddrMapCfg, addr.pc) == 52 &&
                  offsetof(SccpAddrMapCfg, addr.gt.format) == 56 && offsetof(SccpAddrMapCfg, addr.gt.gt) == 60 &&
                  offsetof(SccpAddrMapCfg, addr.gt.addr) == 64,
              "SccpAddrMapCfg offsets");
// Both lists of the route record close without a gap: 12 + 8 * 8 = 76 is bkupPc, and 84 + 8 * 44 =
// 436 is the end of the record.
static_assert(sizeof(SccpRteAltOpc) == 8 && sizeof(SccpSsnEntry) == 44 && sizeof(SccpRouteCfg) == 436,
              "SccpRouteCfg");
static_assert(offsetof(SccpRouteCfg, altOpc) == 12 && offsetof(SccpRouteCfg, bkupPc) == 76 &&
                  offsetof(SccpRouteCfg, numSsns) == 80 && offsetof(SccpRouteCfg, ssnList) == 84 &&
                  offsetof(SccpSsnEntry, numConPc) == 6 && offsetof(SccpSsnEntry, conPcList) == 12,
              "SccpRouteCfg offsets");
static_assert(sizeof(SccpGenCounters) == 124 && offsetof(SccpGenCounters, redState) == 116 &&
                  offsetof(SccpGenCounters, InCongDisc) == 120,
              "SccpGenCounters");
static_assert(sizeof(SccpUSapCounters) == 44 && sizeof(SccpNSapCounters) == 60, "SAP counters");
static_assert(sizeof(SccpUSapState) == 80 && offsetof(SccpUSapState, entry) == 12 &&
                  offsetof(SccpUSapState, qCongLevel) == 76,
              "SccpUSapState");

namespace {

// The first number is an offset and the second a repeat count, so be16(2, 3) covers 2, 4 and 6.
// Offsets without a row, such as 8, are left as they are. The last row covers 148 to 159 and so
// ends with the record.
constexpr FieldRow kGenRows[] = {
    be16(2, 3),      // maxScli, maxAddrs, maxRtes
    be16(10, 4),     // maxAdjDpc .. maxXUDTref
    be16(20, 7),     // sogThresh and the six time resolutions
    timers(36, 8),   // scliTimer .. defAsmbTmr
    be16(68, 2),     // reserved words
    be16(84, 5),     // maxConn .. frzTimeRes
    timers(96, 12),  // freezeTimer .. conRespTimer
    be32(148, 3),    // memory thresholds
};

// One alternate OPC of a user SAP: its concerned point codes as many as its count.
constexpr FieldRow kAltOpcRows[] = {be16(0), be32(4), counted(be32(8, 8), 0, 2)};
// The list inside an entry holds up to eight words from offset 8, which fills its 40 bytes. The
// halfword at offset 0 is both a field to swap and the count of that list.
constexpr adm::FieldTable kAltOpc = adm::table(kAltOpcRows, sizeof(SccpAltOpc));
// Two counts are nested here: the one at offset 10 limits the entries, and each entry's own count
// limits its point codes. The address mask bytes from 336 need no row.
constexpr FieldRow kUSapRows[] = {
    be16(0),
    be16(10),
    // Entry 0 carries the SAP's own concerned point codes even without alternate OPCs.
    counted(group(12, 8, sizeof(SccpAltOpc), &kAltOpc), 10, 2, adm::kAtLeastOne),
    be32(332),
    be32(484, 3),
};

// The pairs cover 8 and 10, then mem at 160 and spId at 162; the address masks between them stay
// untouched.
constexpr FieldRow kNSapRows[] = {be16(0), be32(4), be16(8, 2), be16(160, 2)};

// Only swType at 42 and pc at 52 are swapped. The global title and the other parts of the address
// travel byte for byte.
constexpr FieldRow kAddrRows[] = {be16(42), be32(52)};

constexpr FieldRow kRteAltRows[] = {be32(0)};
constexpr adm::FieldTable kRteAlt = adm::table(kRteAltRows, sizeof(SccpRteAltOpc));
// The count at offset 6 governs the eight words from 12, which end at 44, the size of the entry.
constexpr FieldRow kSsnRows[] = {be16(0), be16(6), be32(8), counted(be32(12, 8), 6, 2)};
constexpr adm::FieldTable kSsn = adm::table(kSsnRows, sizeof(SccpSsnEntry));
// The count of the SSN list is a single byte at offset 80, so it has no row of its own, unlike the
// two-byte count at offset 8.
constexpr FieldRow kRouteRows[] = {
    be16(0),
    be32(4),
    be16(8),
    counted(group(12, 8, sizeof(SccpRteAltOpc), &kRteAlt), 8, 2), // none at count 0
    be32(76),
    counted(group(84, 8, sizeof(SccpSsnEntry), &kSsn), 80, 1),
};

// Twenty-five words from offset 16 end at 116. The next four bytes, where redState lies, are
// skipped, and the counter at 120 gets its own row.
constexpr FieldRow kGenCounterRows[] = {be32(16, 25), be32(120)};
constexpr FieldRow kUSapCounterRows[] = {be32(16, 7)};
constexpr FieldRow kNSapCounterRows[] = {be32(16, 11)};

// Each entry is 8 bytes, with its last two left unswapped. Eight of them from offset 12 reach 76,
// where qCongLevel begins.
constexpr FieldRow kOpcStateRows[] = {be32(0), be16(4)};
constexpr adm::FieldTable kOpcState = adm::table(kOpcStateRows, sizeof(SccpOpcState));
constexpr FieldRow kUSapStateRows[] = {be16(8), be16(10), counted(group(12, 8, sizeof(SccpOpcState), &kOpcState), 10, 2)};

// The request trace: lines of 16 bytes, offset, hex and the bytes as text.
void SccpMgmtDumpMsg(const uint8_t *record, size_t length) {
    if (!bSccpMgmtDebug)
        return;
    // At most 30 bytes are shown, however long the message: one full line of 16 and a second of
    // 14. A length of 0 prints nothing.
    const size_t n = length < 30 ? length : 30;
    for (size_t at = 0; at < n; at += 16) {
        // A line needs 6 characters for the offset and 16 * 3 for the hex, 54 in all, so the
        // buffer is never filled.
        char line[128];
        int k = std::snprintf(line, sizeof line, "%04X| ", static_cast<unsigned>(at));
        char text[17] = {};
        for (size_t i = 0; i < 16; ++i) {
            if (at + i < n) {
                const uint8_t c = record[at + i];
                k += std::snprintf(line + k, sizeof line - static_cast<size_t>(k), "%02X ", c);
                // Bytes outside printable ASCII become a dot, so that control characters do not
                // reach the terminal.
                text[i] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
            } else {
                // Three blanks stand in for each missing byte and keep the text column aligned on
                // a short last line.
                k += std::snprintf(line + k, sizeof line - static_cast<size_t>(k), "   ");
            }
        }
        std::fputs(line, stdout);
        std::fputs("    ", stdout);
        std::fputs(text, stdout);
        std::fputs("\n", stdout);
    }
}

} // namespace

const adm::FieldTable kGenCfg = adm::table(kGenRows, sizeof(SccpGenCfg));
const adm::FieldTable kUSapCfg = adm::table(kUSapRows, sizeof(SccpUSapCfg));
const adm::FieldTable kNSapCfg = adm::table(kNSapRows, sizeof(SccpNSapCfg));
const adm::FieldTable kAddrCfg = adm::table(kAddrRows, sizeof(SccpAddrMapCfg));
const adm::FieldTable kRouteCfg = adm::table(kRouteRows, sizeof(SccpRouteCfg));
const adm::FieldTable kGenCounters = adm::table(kGenCounterRows, sizeof(SccpGenCounters));
const adm::FieldTable kUSapCounters = adm::table(kUSapCounterRows, sizeof(SccpUSapCounters));
const adm::FieldTable kNSapCounters = adm::table(kNSapCounterRows, sizeof(SccpNSapCounters));
const adm::FieldTable kUSapState = adm::table(kUSapStateRows, sizeof(SccpUSapState));

// The policy is built on the first call and shared from then on. The returned reference stays
// valid until the program's static objects are destroyed, and members not assigned below are zero
// or null from q{}.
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
        q.code_check = adm::CodeCheck::Expected;
        q.status_from = adm::StatusFrom::Word32;
        q.bad_board = SCCP_BOARD;
        q.not_open = SCCP_UNINIT;
        q.send_failed = SCCP_DRIVER;
        q.timeout = SCCP_TIMEOUT;
        q.wait_error = SCCP_DRIVER;
        q.cut = SCCP_DRIVER;
        q.empty = SCCP_DRIVER;
        // A confirm with the wrong code gives the same result as no confirm at all, so a caller
        // cannot tell the two apart by the return value. Send, wait, cut and empty failures
        // likewise share SCCP_DRIVER.
        q.bad_code = SCCP_TIMEOUT;
        q.invalid_response = SCCP_TIMEOUT;
        q.init_open = adm::InitOpenSlot::SameIds;
        q.minus_one_handle_fails = false;
        q.store_instance = true;
        q.clear_ids_on_term = true;
        q.open_failed = SCCP_DRIVER;
        q.too_many = SCCP_TOOMANY;
        q.term_not_open = SCCP_UNINIT;
        // The hook can stay installed at all times, because the function tests bSccpMgmtDebug on
        // every call and returns at once while it is 0.
        q.trace_request = SccpMgmtDumpMsg;
        return q;
    }();
    return p;
}

} // namespace sccp
