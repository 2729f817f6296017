// libsccpadm: the SCCP calls, each a thin entry into the checks, the shared request builders and
// the field tables.
#include "sccpadm.h"

#include "qb_bytes.h"
#include "request.h"
#include "sccp_tables.h"

#include <cstddef>
#include <cstring>

// Implements the SCCP administration calls of a board: callers fill a record with an init
// function, pass it to a set function, and read it, its counters or its state back through get
// functions. The extern "C" functions add only an element code and instance, and hand over to a
// few shared builders in the unnamed namespace. Each builder checks the board first, then the
// arguments, and only then lets the shared requester exchange a message, using a field table that
// matches the record type. The open state of the boards lives in one table, so a board must be
// opened with SccpMgmtInit before other requests can succeed. The digit converters at the end
// touch no board.
int bSccpMgmtDebug = 0;

namespace {

using namespace sccp;
namespace hdr = adm::hdr;
using adm::Request;

// Shared by init, term, the open check and the requester, so they all see the same open state for
// a board.
adm::MgmtTable g_boards;

// The requester is built once, on the first call, and the same object serves every request after
// that.
const adm::Requester &lib() {
    // SCCP statistics requests carry their reset word in the status word's place.
    static const adm::Requester r{policy(), g_boards, kEntity, adm::layer_header(hdr::kStatus)};
    return r;
}

// The largest 24-bit point code; a value of 0x1000000 or more is refused.
constexpr uint32_t kMaxPc = 0xFFFFFF;
// Matches the 32-byte BCD area of SccpStrg, so a key that fits a record also fits a request.
constexpr size_t kMaxKey = 32;

// Board and open state, in the order every call checks them.
MgmtResult board_check(uint8_t board) {
    // The range is tested first, so the open check is never asked about a board outside 1..32.
    // Boards 0 and 33 give SCCP_BOARD, while board 5 before its init gives SCCP_UNINIT.
    if (board < 1 || board > 32)
        return SCCP_BOARD;
    return adm::mgmt_board_open(policy(), g_boards, board) ? 0 : SCCP_UNINIT;
}

// ---- record checks ----

// The 20 timers of the general record, in record order.
constexpr size_t kGenTimers[] = {
    offsetof(SccpGenCfg, scliTimer),    offsetof(SccpGenCfg, sstTimer),     offsetof(SccpGenCfg, nsapTimer),
    offsetof(SccpGenCfg, srtTimer),     offsetof(SccpGenCfg, ignoreTimer),  offsetof(SccpGenCfg, coordTimer),
    offsetof(SccpGenCfg, xrefFrzTimer), offsetof(SccpGenCfg, defAsmbTmr),   offsetof(SccpGenCfg, freezeTimer),
    offsetof(SccpGenCfg, connTimer),    offsetof(SccpGenCfg, txInactTimer), offsetof(SccpGenCfg, rxInactTimer),
    offsetof(SccpGenCfg, relTimer),     offsetof(SccpGenCfg, repRelTimer),  offsetof(SccpGenCfg, intvalTimer),
    offsetof(SccpGenCfg, guardTimer),   offsetof(SccpGenCfg, resetTimer),   offsetof(SccpGenCfg, aicTimer),
    offsetof(SccpGenCfg, aicRespTimer), offsetof(SccpGenCfg, conRespTimer),
};

// Walks the timers by offset, so a timer added to the record is checked only if it is also added
// to kGenTimers. A record fresh from SccpInitGenCfg passes, since it has 4 routes and no enabled
// timer of value 0.
MgmtResult check_gen(const SccpGenCfg &g) {
    if (g.maxRtes == 0)
        return SCCP_MAXROUTES;
    for (size_t off : kGenTimers) {
        SccpTimer t;
        // The timer is copied out as bytes, which avoids reading it through a pointer made from a
        // raw offset.
        std::memcpy(&t, reinterpret_cast<const uint8_t *>(&g) + off, sizeof t);
        // A disabled timer may hold 0; the value matters only when enable is set.
        if (t.enable && t.value == 0)
            return SCCP_TIMERVALUE;
    }
    return 0;
}

// Nibble i of a BCD area, the first one low.
uint8_t nibble(const uint8_t *bcd, size_t i) { return (i & 1) ? bcd[i / 2] >> 4 : bcd[i / 2] & 0x0F; }

bool is_digit(uint8_t n) { return n <= 9; }
// A mask nibble has either no bits or all bits set, so values in between are refused.
bool is_mask(uint8_t n) { return n == 0x0 || n == 0xF; }

// A BCD string of 1..32 bytes whose first `length` nibbles pass ok.
MgmtResult check_strg(const SccpStrg &s, bool (*ok)(uint8_t)) {
    // The upper bound also keeps the nibble reads inside the 32-byte area. A length of 0 is an
    // error, so a mask that counts as in use cannot be empty.
    if (s.length < 1 || s.length > 32)
        return SCCP_BUFLEN;
    for (size_t i = 0; i < s.length; ++i)
        if (!ok(nibble(s.strg, i)))
            return SCCP_BADDIGIT;
    return 0;
}

// Only the first useMsk masks are looked at; what the remaining entries hold has no effect. With
// useMsk 0 the check passes at once.
MgmtResult check_masks(const SccpAddrMask (&m)[4], uint8_t useMsk) {
    if (useMsk > 4)
        return SCCP_BUFLEN; // the record holds four
    for (size_t i = 0; i < useMsk; ++i)
        if (MgmtResult rc = check_strg(m[i], is_mask))
            return rc;
    return 0;
}

// The count is tested before the loop because it comes from the caller's record and would
// otherwise index past the eight entries.
MgmtResult check_pc_list(const uint32_t (&list)[8], uint16_t n) {
    if (n > 8)
        return SCCP_BUFLEN;
    for (size_t i = 0; i < n; ++i)
        if (list[i] > kMaxPc)
            return SCCP_POINTCODE;
    return 0;
}

// The backup point code counts only when its indicator is non-zero, so a stale value under a zero
// indicator is accepted.
MgmtResult check_backup(uint8_t ind, uint32_t pc) { return ind && pc > kMaxPc ? SCCP_POINTCODE : 0; }

bool itu_or_ansi(int16_t t) { return t == SCCP_SW_ITU || t == SCCP_SW_ANSI; }
// Relies on the user SAP switch types being consecutive, 3 to 8; ITU (1) and ANSI (2) are refused
// here although network SAPs take them.
bool user_sw(int16_t t) { return t >= SCCP_SW_ITU88 && t <= SCCP_SW_ANSI96; }
bool hops_ok(uint8_t h) { return h >= 1 && h <= 15; }

// The first failing field decides the result, so a record with several errors reports only one.
// The hop count has to be set by the caller or by SccpInitUSapCfg, since a zeroed record fails
// with 0 hops.
MgmtResult check_usap(const SccpUSapCfg &u) {
    if (!user_sw(u.swType))
        return SCCP_SWTYPE;
    if (MgmtResult rc = check_masks(u.addrMsk, u.useMsk))
        return rc;
    if (u.numAltPc > 8)
        return SCCP_BUFLEN;
    // Entry 0 is in use even when the count is 0, because it then holds the SAP's own concerned
    // point codes. Counts 0 and 1 therefore both check one entry, and count 3 checks three.
    const size_t n = u.numAltPc ? u.numAltPc : 1;
    for (size_t i = 0; i < n; ++i) {
        if (u.altOpc[i].AltOpc > kMaxPc)
            return SCCP_POINTCODE;
        if (MgmtResult rc = check_pc_list(u.altOpc[i].conPcList, u.altOpc[i].numConPc))
            return rc;
    }
    if (MgmtResult rc = check_backup(u.bkupPcInd, u.bkupPc))
        return rc;
    return hops_ok(u.hopCnt) ? 0 : SCCP_HOPCOUNT;
}

MgmtResult check_nsap(const SccpNSapCfg &n) {
    if (!itu_or_ansi(n.swType))
        return SCCP_SWTYPE;
    // The limit follows the length code: with dpcLen 0, 0x3FFF passes and 0x4000 is refused; with
    // dpcLen 1, the last valid value is 0xFFFFFF. Other length codes are rejected before the limit
    // is chosen.
    if (n.dpcLen > 1 || n.dpc >= (n.dpcLen == 0 ? 0x4000u : 0x1000000u))
        return SCCP_POINTCODE;
    if (n.maxMsgLen < 32 || n.maxMsgLen > 1500 || n.txQThr < 0)
        return SCCP_RANGE;
    if (MgmtResult rc = check_masks(n.addrMsk, n.useMsk))
        return rc;
    // SccpInitNSapCfg stores an unsigned SAP number in this signed field, so numbers above 32767
    // turn negative and are caught here.
    if (n.spId < 0)
        return SCCP_RANGE;
    if (!hops_ok(n.hopCnt))
        return SCCP_HOPCOUNT;
    return n.ssf > 3 || n.niInd > 1 ? SCCP_RANGE : 0;
}

MgmtResult check_route(const SccpRouteCfg &r) {
    if (!itu_or_ansi(r.swType))
        return SCCP_SWTYPE;
    if (r.dpc > kMaxPc)
        return SCCP_POINTCODE;
    if (r.numSsns > 8)
        return SCCP_BUFLEN;
    if (MgmtResult rc = check_backup(r.bkupPcInd, r.bkupPc))
        return rc;
    for (size_t i = 0; i < r.numSsns; ++i) {
        const SccpSsnEntry &s = r.ssnList[i];
        // Only bits 0x01 and 0x10 may be set, the accessible and SNR flags. The initial status
        // 0x11 passes, since 0x11 & 0xEE is 0.
        if (s.status & 0xEE)
            return SCCP_RANGE;
        if (MgmtResult rc = check_backup(s.bkupPcInd, s.bkupPc))
            return rc;
        if (MgmtResult rc = check_pc_list(s.conPcList, s.numConPc))
            return rc;
    }
    if (r.numAltPc > 8)
        return SCCP_BUFLEN;
    // Entry 0 carries the route's own status, so it is checked even when there are no alternate
    // entries.
    const size_t n = r.numAltPc ? r.numAltPc : 1;
    for (size_t i = 0; i < n; ++i) {
        if (r.altOpc[i].AltOpc > kMaxPc)
            return SCCP_POINTCODE;
        // Lets through the accessible, translator and adjacent flags (0x01, 0x04, 0x08). The
        // initial value 0x0D passes; adding the congested bit gives 0x0F, and 0x0F & 0xF2 leaves
        // 0x02, which is refused.
        if (r.altOpc[i].status & 0xF2)
            return SCCP_RANGE;
    }
    return 0;
}

MgmtResult check_addr(const SccpAddrMapCfg &a) {
    if (MgmtResult rc = check_strg(a.gtI, is_digit))
        return rc;
    if (!itu_or_ansi(a.addr.swType))
        return SCCP_SWTYPE;
    if (a.addr.niInd > 1 || a.addr.rtgInd > 1)
        return SCCP_RANGE;
    // The point code is examined only when pcInd says the address has one.
    if (a.addr.pcInd && a.addr.pc > kMaxPc)
        return SCCP_POINTCODE;
    // The outgoing title is checked only when it is to replace the incoming one. Format 0 needs no
    // digits, so its address string may stay empty; formats 1 to 4 need a valid one.
    if (a.replGt) {
        if (a.addr.gt.format > 4)
            return SCCP_RANGE;
        if (a.addr.gt.format != 0)
            return check_strg(a.addr.gt.addr, is_digit);
    }
    return 0;
}

// ---- the four builders ----

struct ElementRow {
    uint16_t element;
    const adm::FieldTable *table;
    MgmtResult (*check)(const void *record);
};
// Gives the typed checks one common signature so they fit in kElements. The cast is valid only if
// the caller passes the record type that goes with the element, which the typed public functions
// ensure.
template <typename R, MgmtResult (*Check)(const R &)> MgmtResult checked(const void *record) {
    return Check(*static_cast<const R *>(record));
}
const ElementRow kElements[] = {
    {SCCP_ELEM_GEN, &kGenCfg, checked<SccpGenCfg, check_gen>},
    {SCCP_ELEM_USAP, &kUSapCfg, checked<SccpUSapCfg, check_usap>},
    {SCCP_ELEM_NSAP, &kNSapCfg, checked<SccpNSapCfg, check_nsap>},
    {SCCP_ELEM_ROUTE, &kRouteCfg, checked<SccpRouteCfg, check_route>},
    {SCCP_ELEM_ADDR, &kAddrCfg, checked<SccpAddrMapCfg, check_addr>},
};
// The delete codes 19 and 30 have no row, so a set or get with them ends in SCCP_INTERNAL; they
// are handled by SccpMgmtDelCfg alone.
const ElementRow *element_row(uint16_t element) {
    for (const ElementRow &e : kElements)
        if (e.element == element)
            return &e;
    return nullptr;
}

MgmtResult SccpMgmtSetCfg(uint8_t board, uint16_t element, uint16_t instance, const void *record) {
    if (MgmtResult rc = board_check(board))
        return rc;
    if (!record)
        return SCCP_NULLPTR;
    const ElementRow *e = element_row(element);
    if (!e)
        return SCCP_INTERNAL;
    // Runs before anything is sent, so a record that fails its check never causes a board request.
    if (MgmtResult rc = e->check(record))
        return rc;
    return adm::set_record(lib(), board, element, instance, record, *e->table, kCfgReq, kCfgCfm);
}

// The key of an address request: its length at payload 0, its bytes from payload 4.
MgmtResult put_key(Request &r, const uint8_t *key, uint16_t keyLen) {
    if (!key)
        return SCCP_NULLPTR;
    // This bound also limits the copy below to payload bytes 4..35.
    if (keyLen < 1 || keyLen > kMaxKey)
        return SCCP_BUFLEN;
    r.payload()[0] = static_cast<uint8_t>(keyLen);
    std::memcpy(r.payload() + 4, key, keyLen);
    return 0;
}

// instance: the SAP number of elements 2 and 3, the point code of element 10.
MgmtResult SccpMgmtGetCfg(uint8_t board, uint16_t element, uint32_t instance, const uint8_t *key, uint16_t keyLen,
                          void *out) {
    if (MgmtResult rc = board_check(board))
        return rc;
    if (!out)
        return SCCP_NULLPTR;
    const ElementRow *e = element_row(element);
    if (!e)
        return SCCP_INTERNAL;
    // Only SAP elements are addressed through the instance field, which is 16 bits wide. A point
    // code can need 24 bits, so a route goes out with instance 0 and its code in the payload.
    const bool sap = element == SCCP_ELEM_USAP || element == SCCP_ELEM_NSAP;
    Request r(lib(), board, adm::kClassConfig, element, sap ? static_cast<uint16_t>(instance) : 0, true);
    // The key is written straight into the message, so it is put in big-endian order by hand:
    // point code 0x010203 becomes the bytes 00 01 02 03 at payload 4.
    if (element == SCCP_ELEM_ROUTE)
        qb::store_be32(r.payload() + 4, instance);
    if (element == SCCP_ELEM_ADDR)
        if (MgmtResult rc = put_key(r, key, keyLen))
            return rc;
    return r.read_back(kCfgReq, kCfgCfm, out, *e->table);
}

MgmtResult SccpMgmtDelCfg(uint8_t board, uint16_t element, uint32_t pc, const uint8_t *key, uint16_t keyLen) {
    if (MgmtResult rc = board_check(board))
        return rc;
    // Deletion has its own element codes, distinct from those used to set and get the same
    // records. Only the address and route elements can be deleted through this call.
    if (element != SCCP_ELEM_DELADDR && element != SCCP_ELEM_DELROUTE)
        return SCCP_INTERNAL;
    Request r(lib(), board, adm::kClassConfig, element, 0);
    // An address is identified by its digits and a route by its point code; the argument that does
    // not apply is ignored.
    if (element == SCCP_ELEM_DELADDR) {
        if (MgmtResult rc = put_key(r, key, keyLen))
            return rc;
    } else {
        qb::store_be32(r.payload() + 4, pc);
    }
    return r.run(kCfgReq, kCfgCfm);
}

// Serves both counters and state; cls selects the request and confirm codes. The table must
// describe the type behind out, because nothing here can check that pairing.
MgmtResult SccpMgmtGetStats(uint8_t board, uint8_t cls, uint16_t element, uint16_t instance, void *out,
                            uint8_t reset, const adm::FieldTable &t) {
    if (MgmtResult rc = board_check(board))
        return rc;
    if (!out)
        return SCCP_NULLPTR;
    Request r(lib(), board, cls, element, instance);
    if (cls == adm::kClassStats) {
        // Only the statistics class carries a reset word; on the status path the reset argument is
        // unused, and SccpGetUSapStatus passes 0.
        r.reset_word(reset);
        return r.read_back(kStsReq, kStsCfm, out, t);
    }
    return r.read_back(kStaReq, kStaCfm, out, t);
}

// Control requests have no record: the whole command is in the instance, action and sub-action.
// The element is the general one even when instance carries a parameter, as it does for the alarm
// level.
MgmtResult control(uint8_t board, uint16_t instance, uint8_t action, uint8_t sub_action) {
    if (MgmtResult rc = board_check(board))
        return rc;
    Request r(lib(), board, adm::kClassControl, SCCP_ELEM_GEN, instance);
    r.bytes()[hdr::kAction] = action;
    r.bytes()[hdr::kSubAction] = sub_action;
    return r.run(kCtlReq, kCtlCfm);
}

void timer(SccpTimer &t, uint16_t value) {
    t.enable = 1;
    t.reserved = 0;
    t.value = value;
}

// ---- digit converters ----

using NibbleOf = int (*)(char); // -1: not a digit of this kind
// The failure value is -1 because 0 is a valid nibble.
int digit_nibble(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }
int mask_nibble(char c) { return c == '0' ? 0 : (c == 'F' || c == 'f') ? 0xF : -1; }

// Packs two characters a byte, the first in the low nibble: "123" needs (3 + 1) / 2 = 2 bytes and
// gives 0x21 0x03, with a count of 3. On a bad character the buffer keeps the digits packed so far
// and digitCount is not written.
MgmtResult to_bcd(const char *text, uint8_t *buf, uint16_t bufLen, uint16_t *digitCount, NibbleOf of) {
    if (!text || !buf || !digitCount)
        return SCCP_NULLPTR;
    const size_t digits = std::strlen(text);
    if ((digits + 1) / 2 > bufLen)
        return SCCP_BUFLEN;
    // The loop ORs nibbles in, so the buffer must start at zero; this also leaves the spare high
    // nibble of an odd-length number at 0.
    std::memset(buf, 0, bufLen);
    for (size_t i = 0; i < digits; ++i) {
        const int n = of(text[i]);
        if (n < 0)
            return SCCP_BADDIGIT;
        buf[i / 2] = static_cast<uint8_t>(buf[i / 2] | ((i & 1) ? n << 4 : n));
    }
    *digitCount = static_cast<uint16_t>(digits);
    return 0;
}

using CharOf = char (*)(uint8_t); // 0: not a nibble of this kind
// A result of 0 can mean failure because the character '0' is not the zero byte.
char digit_char(uint8_t n) { return n <= 9 ? static_cast<char>('0' + n) : 0; }
char mask_char(uint8_t n) { return n == 0 ? '0' : n == 0xF ? 'f' : 0; }

// The reverse of to_bcd: 0x21 0x03 with a count of 3 gives "123". Masks come back with a
// lower-case 'f' whichever case was packed. On a bad nibble, the characters already written stay
// in the buffer.
MgmtResult from_bcd(const uint8_t *bcd, uint16_t digitCount, char *buf, uint16_t bufLen, CharOf of) {
    if (!bcd || !buf)
        return SCCP_NULLPTR;
    if (digitCount == 0)
        return SCCP_PARAM;
    if (digitCount > SCCP_MAX_DIGITS || bufLen < digitCount)
        return SCCP_BUFLEN; // the BCD area holds 64 digits
    std::memset(buf, 0, bufLen);
    for (size_t i = 0; i < digitCount; ++i) {
        const char c = of(nibble(bcd, i));
        if (!c)
            return SCCP_BADDIGIT;
        buf[i] = c;
    }
    return 0;
}

} // namespace

extern "C" {

MgmtResult SccpMgmtInit(uint8_t board, uint8_t srcEntity, uint8_t srcInst) {
    // The range is tested here rather than through board_check, which would refuse a board that is
    // not open yet.
    if (board < 1 || board > 32)
        return SCCP_BOARD;
    if (srcInst != 0)
        return SCCP_INSTANCE;
    return adm::mgmt_init(policy(), g_boards, board, srcEntity, srcInst);
}

MgmtResult SccpMgmtTerm(uint8_t board) { return adm::mgmt_term(policy(), g_boards, board); }

// Clears the record and then fills in defaults that pass check_gen, so a caller can change single
// fields and send it. Fields not named here stay 0.
MgmtResult SccpInitGenCfg(SccpGenCfg *r) {
    if (!r)
        return SCCP_NULLPTR;
    std::memset(r, 0, sizeof *r);
    r->maxSaps = 2;
    r->maxNSaps = 1;
    r->maxScli = 20;
    r->maxAddrs = 7;
    r->maxRtes = 4;
    r->maxAdjDpc = 4;
    r->maxMsgDrn = 5;
    r->status = 1;
    r->sogThresh = 1;
    r->scliTimeRes = r->rteTimeRes = r->sapTimeRes = r->nsapTimeRes = r->xrefTimeRes = r->asmbTimeRes = 10;
    timer(r->scliTimer, 2);
    timer(r->sstTimer, 30);
    timer(r->nsapTimer, 1);
    timer(r->srtTimer, 30);
    timer(r->ignoreTimer, 30);
    timer(r->coordTimer, 30);
    timer(r->xrefFrzTimer, 1);
    timer(r->defAsmbTmr, 20);
    r->maxConn = 512;
    r->connThresh = 3;
    r->queueThresh = 3;
    r->conTimeRes = 10;
    r->frzTimeRes = 10;
    timer(r->freezeTimer, 1);
    timer(r->connTimer, 180);
    timer(r->txInactTimer, 600);
    timer(r->rxInactTimer, 900);
    timer(r->relTimer, 4);
    timer(r->repRelTimer, 4);
    timer(r->intvalTimer, 8);
    timer(r->guardTimer, 1);
    timer(r->resetTimer, 6);
    timer(r->aicTimer, 480);
    timer(r->aicRespTimer, 10);
    timer(r->conRespTimer, 10);
    r->alarmLevel = 1;
    r->memThresh1 = 10;
    r->memThresh2 = 8;
    r->memThresh3 = 5;
    return 0;
}

MgmtResult SccpSetGenCfg(uint8_t board, SccpGenCfg *record) { return SccpMgmtSetCfg(board, SCCP_ELEM_GEN, 0, record); }

MgmtResult SccpGetGenCfg(uint8_t board, SccpGenCfg *out) {
    return SccpMgmtGetCfg(board, SCCP_ELEM_GEN, 0, nullptr, 0, out);
}

// The switch type is checked before the record is cleared, so a refused call leaves the caller's
// record untouched.
MgmtResult SccpInitUSapCfg(SccpUSapCfg *r, int16_t swType) {
    if (!r)
        return SCCP_NULLPTR;
    if (!user_sw(swType))
        return SCCP_SWTYPE;
    std::memset(r, 0, sizeof *r);
    r->swType = swType;
    r->hopCnt = 10;
    r->qThresh1 = 600;
    r->qThresh2 = 900;
    r->qThresh3 = 1200;
    return 0;
}

MgmtResult SccpSetUSapCfg(uint8_t board, SccpUSapCfg *record, uint16_t sap) {
    return SccpMgmtSetCfg(board, SCCP_ELEM_USAP, sap, record);
}

MgmtResult SccpGetUSapCfg(uint8_t board, SccpUSapCfg *out, uint16_t sap) {
    return SccpMgmtGetCfg(board, SCCP_ELEM_USAP, sap, nullptr, 0, out);
}

// The switch type decides the related fields: ANSI gets a 24-bit point code, ssf 2 and niInd 1,
// while ITU gets a 14-bit code and zeros. The point code is stored unchecked; check_nsap tests it
// against the chosen length when the record is set.
MgmtResult SccpInitNSapCfg(SccpNSapCfg *r, uint16_t nsap, uint32_t dpc, int16_t swType) {
    if (!r)
        return SCCP_NULLPTR;
    if (!itu_or_ansi(swType))
        return SCCP_SWTYPE;
    const bool ansi = swType == SCCP_SW_ANSI;
    std::memset(r, 0, sizeof *r);
    r->swType = swType;
    r->dpcLen = ansi ? 1 : 0;
    r->dpc = dpc;
    r->maxMsgLen = 256;
    r->txQThr = 20;
    r->spId = static_cast<int16_t>(nsap);
    r->dstEnt = 0x15;
    r->hopCnt = 10;
    r->ssf = ansi ? 2 : 0;
    r->niInd = ansi ? 1 : 0;
    return 0;
}

MgmtResult SccpSetNSapCfg(uint8_t board, SccpNSapCfg *record, uint16_t nsap) {
    return SccpMgmtSetCfg(board, SCCP_ELEM_NSAP, nsap, record);
}

MgmtResult SccpGetNSapCfg(uint8_t board, SccpNSapCfg *out, uint16_t nsap) {
    return SccpMgmtGetCfg(board, SCCP_ELEM_NSAP, nsap, nullptr, 0, out);
}

MgmtResult SccpInitAddrCfg(SccpAddrMapCfg *r, const uint8_t *bcdDigits, uint16_t byteCount) {
    if (!r || !bcdDigits)
        return SCCP_NULLPTR;
    if (byteCount < 1 || byteCount > 32)
        return SCCP_BUFLEN;
    for (size_t i = 0; i < byteCount; ++i)
        if (!is_digit(nibble(bcdDigits, i)))
            return SCCP_BADDIGIT;
    // Cleared only after the digits have been checked, so a failed call does not alter the record.
    // With replGt and pcInd left at 0, check_addr skips the outgoing title and the point code.
    std::memset(r, 0, sizeof *r);
    r->gtI.length = static_cast<uint8_t>(byteCount);
    std::memcpy(r->gtI.strg, bcdDigits, byteCount);
    r->addr.pres = 1;
    r->addr.swType = SCCP_SW_ANSI;
    r->addr.niInd = 1;
    r->addr.rtgInd = 1;
    return 0;
}

MgmtResult SccpSetAddrCfg(uint8_t board, SccpAddrMapCfg *record) {
    return SccpMgmtSetCfg(board, SCCP_ELEM_ADDR, 0, record);
}

MgmtResult SccpGetAddrCfg(uint8_t board, SccpAddrMapCfg *out, const uint8_t *key, uint16_t keyLen) {
    return SccpMgmtGetCfg(board, SCCP_ELEM_ADDR, 0, key, keyLen, out);
}

MgmtResult SccpDelAddrCfg(uint8_t board, const uint8_t *key, uint16_t keyLen) {
    return SccpMgmtDelCfg(board, SCCP_ELEM_DELADDR, 0, key, keyLen);
}

MgmtResult SccpInitRteCfg(SccpRouteCfg *r, uint32_t pc) {
    if (!r)
        return SCCP_NULLPTR;
    if (pc > kMaxPc)
        return SCCP_POINTCODE;
    std::memset(r, 0, sizeof *r);
    r->swType = SCCP_SW_ANSI;
    r->ssf = 4;
    r->dpc = pc;
    // All eight entries get the flags, not just those in use, so raising numAltPc or numSsns later
    // needs no further status setup.
    for (SccpRteAltOpc &a : r->altOpc)
        a.status = SCCP_RTE_ACCESSIBLE | SCCP_RTE_TRANSLATOR | SCCP_RTE_ADJACENT;
    for (SccpSsnEntry &s : r->ssnList) {
        s.status = SCCP_SSN_ACCESSIBLE | SCCP_SSN_SNR;
        s.upOnResume = 1;
    }
    return 0;
}

MgmtResult SccpSetRteCfg(uint8_t board, SccpRouteCfg *record) {
    return SccpMgmtSetCfg(board, SCCP_ELEM_ROUTE, 0, record);
}

MgmtResult SccpGetRteCfg(uint8_t board, SccpRouteCfg *out, uint32_t pc) {
    return SccpMgmtGetCfg(board, SCCP_ELEM_ROUTE, pc, nullptr, 0, out);
}

MgmtResult SccpDelRteCfg(uint8_t board, uint32_t pc) {
    return SccpMgmtDelCfg(board, SCCP_ELEM_DELROUTE, pc, nullptr, 0);
}

MgmtResult SccpAlarmControl(uint8_t board, uint8_t level) {
    // control checks the board again; doing it here first makes a closed board take precedence
    // over a bad level.
    if (MgmtResult rc = board_check(board))
        return rc;
    if (level > 3)
        return SCCP_RANGE;
    // The level travels in the instance field, with action 0 and sub-action 3 marking the request.
    return control(board, level, 0, 3);
}

MgmtResult SccpTraceControl(uint8_t board, uint8_t on, uint8_t what) {
    if (MgmtResult rc = board_check(board))
        return rc;
    if (what != 1)
        return SCCP_RANGE;
    // Any non-zero on gives action 1, and zero gives action 2; the sub-action is 4 in both cases.
    return control(board, 1, on ? 1 : 2, 4);
}

MgmtResult SccpGetGenStats(uint8_t board, SccpGenCounters *out, uint8_t reset) {
    return SccpMgmtGetStats(board, adm::kClassStats, SCCP_ELEM_GEN, 0, out, reset, kGenCounters);
}

MgmtResult SccpGetUSapStats(uint8_t board, SccpUSapCounters *out, uint16_t sap, uint8_t reset) {
    return SccpMgmtGetStats(board, adm::kClassStats, SCCP_ELEM_USAP, sap, out, reset, kUSapCounters);
}

MgmtResult SccpGetNSapStats(uint8_t board, SccpNSapCounters *out, uint16_t nsap, uint8_t reset) {
    return SccpMgmtGetStats(board, adm::kClassStats, SCCP_ELEM_NSAP, nsap, out, reset, kNSapCounters);
}

MgmtResult SccpGetUSapStatus(uint8_t board, SccpUSapState *out, uint16_t sap) {
    return SccpMgmtGetStats(board, adm::kClassStatus, SCCP_ELEM_USAP, sap, out, 0, kUSapState);
}

MgmtResult SccpAsciiNumToBcd(const char *text, uint8_t *buf, uint16_t bufLen, uint16_t *digitCount) {
    return to_bcd(text, buf, bufLen, digitCount, digit_nibble);
}

MgmtResult SccpAsciiMaskToBcd(const char *text, uint8_t *buf, uint16_t bufLen, uint16_t *digitCount) {
    return to_bcd(text, buf, bufLen, digitCount, mask_nibble);
}

MgmtResult SccpBcdNumToAscii(const uint8_t *bcd, uint16_t digitCount, char *buf, uint16_t bufLen) {
    return from_bcd(bcd, digitCount, buf, bufLen, digit_char);
}

MgmtResult SccpBcdMaskToAscii(const uint8_t *bcd, uint16_t digitCount, char *buf, uint16_t bufLen) {
    return from_bcd(bcd, digitCount, buf, bufLen, mask_char);
}

} // extern "C"
