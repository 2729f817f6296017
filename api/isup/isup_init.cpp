// The ISUP message initialisers: each clears its event record and puts in the parameters that its
// message needs by default for the protocol variant, as rows of one table walked by one routine;
// only the digit strings are copied by code. They send and report nothing.
#include "isupapi.h"

#include "isup_switch.h"
#include "orv.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace {

// Plain: an initialiser whose message needs nothing beyond the cleared record.
enum class Init : uint8_t { Plain, IAM, SAM, ACM, CON, CPG, COT, CRM, REL, INF, INR, FAA, FAD, FRJ, SUS };

// The variants a row applies to.
enum class Group : uint8_t {
    // Groups overlap, so one variant can collect rows from several: 7 is in TxMedium, UserServ and
    // BlueOrJntt, and 12 in Itu, TxMedium and Bicc.
    All,
    Ansi,      // 2, 3, 5, 13
    Itu,       // 1, 4, 8, 9, 10, 12
    // Itu with 6 and 7 added. Variant 6 is in neither Ansi nor Itu, so rows given only for those
    // two pass it by.
    TxMedium,  // 1, 4, 6, 7, 8, 9, 10, 12
    UserServ,  // 2, 3, 5, 7, 13
    Bicc,      // 12, 13
    NotBicc,
    Q767,
    NotQ767,
    Ansi88,
    NotAnsi88,
    BlueOrJntt // 4, 7
};

// Tells whether a row applies to variant v. Unknown variants are not refused: they match All and
// the Not groups, and so still get the defaults of those rows. The sets here must be kept in step
// with the comments on Group.
bool in_group(Group g, int16_t v) {
    auto any = [v](std::initializer_list<int16_t> set) {
        for (int16_t x : set)
            if (x == v)
                return true;
        return false;
    };
    switch (g) {
    case Group::All:
        return true;
    case Group::Ansi:
        return any({2, 3, 5, 13});
    case Group::Itu:
        return any({1, 4, 8, 9, 10, 12});
    case Group::TxMedium:
        return any({1, 4, 6, 7, 8, 9, 10, 12});
    case Group::UserServ:
        return any({2, 3, 5, 7, 13});
    case Group::Bicc:
        return any({12, 13});
    case Group::NotBicc:
        return !any({12, 13});
    case Group::Q767:
        return v == ISUP_SW_Q767;
    case Group::NotQ767:
        return v != ISUP_SW_Q767;
    case Group::Ansi88:
        return v == ISUP_SW_ANSI88;
    case Group::NotAnsi88:
        return v != ISUP_SW_ANSI88;
    case Group::BlueOrJntt:
        return any({4, 7});
    }
    // Reached only by a value that is no Group enumerator; such a row applies to no variant.
    return false;
}

// A row: for the initialiser and the group, the element at elem is marked present and, unless
// token is 0, its U8 token t<token> gets pres 1 and the value. value_only stores the value byte
// and leaves the token and its element absent.
enum : uint8_t { kArgValue = 0xFF }; // the value comes from the initialiser's byte argument
// One default value for one token. The position is kept as an offset and not as a member pointer,
// so rows for different record types can share a table.
struct Row {
    Init init;
    Group group;
    // Valid only in the record type it was taken from; init() adds it to the start of whatever
    // record it is given.
    uint16_t elem;  // offset of the element in the record
    // The place is computed by counting 4-byte tokens, so all tokens ahead of this one must be U8
    // tokens. Token 5 lies at elem + 4 + 4 * 4 = elem + 20.
    uint8_t token;  // 1.. (0: the element alone)
    // Ignored when from_arg is set.
    uint8_t value;
    bool from_arg;
    // Used by the CON row for fwdCallInd: the value is in the record, but the element still counts
    // as absent.
    bool value_only;
};

// Offset of the U8 token t<n> of an element: after the 4-byte header, 4 bytes a token.
constexpr size_t token_at(uint16_t elem, uint8_t n) { return elem + sizeof(ElmtHdr) + sizeof(TknU8) * (n - 1u); }

// The cast to 16 bits requires offsets below 65536.
#define EL(rec, member) static_cast<uint16_t>(offsetof(rec, member))
// The values are positional, so a change to the order of Row's members must be made here, in ARG
// and in the one row written out in full.
#define ROW(init, group, rec, member, tok, val) {Init::init, Group::group, EL(rec, member), tok, val, false, false}
// The 0 only fills the value's place; init() stores its arg instead.
#define ARG(init, group, rec, member, tok) {Init::init, Group::group, EL(rec, member), tok, 0, true, false}

// Where a token has two rows for one message, their groups exclude each other, as with token 8 of
// bckCalInd in CON: 1 for NotBicc, 0 for Bicc. So the order of rows does not affect the result;
// overlapping groups would let the later row win. Plain and SAM have no rows, and their records
// are only cleared by init().
const Row kRows[] = {
    // IAM
    ROW(IAM, All, ConEvnt, natConInd, 1, 0), ROW(IAM, All, ConEvnt, natConInd, 2, 0),
    ROW(IAM, All, ConEvnt, natConInd, 3, 0),
    ROW(IAM, All, ConEvnt, fwdCallInd, 1, 0), ROW(IAM, All, ConEvnt, fwdCallInd, 2, 0),
    ROW(IAM, All, ConEvnt, fwdCallInd, 3, 0), ROW(IAM, All, ConEvnt, fwdCallInd, 4, 0),
    ROW(IAM, All, ConEvnt, fwdCallInd, 5, 0), ROW(IAM, All, ConEvnt, fwdCallInd, 6, 1),
    ROW(IAM, All, ConEvnt, fwdCallInd, 7, 0), ROW(IAM, All, ConEvnt, fwdCallInd, 8, 1),
    ROW(IAM, All, ConEvnt, fwdCallInd, 9, 0),
    ROW(IAM, All, ConEvnt, cgPtyCat, 1, 10),
    ROW(IAM, TxMedium, ConEvnt, txMedReq, 1, 0), ROW(IAM, TxMedium, ConEvnt, cdPtyNum, 6, 0),
    ROW(IAM, All, ConEvnt, cdPtyNum, 1, 3), ROW(IAM, All, ConEvnt, cdPtyNum, 5, 1),
    ROW(IAM, UserServ, ConEvnt, usrServInfo, 1, 0), ROW(IAM, UserServ, ConEvnt, usrServInfo, 2, 2),
    ROW(IAM, UserServ, ConEvnt, usrServInfo, 3, 0x10), ROW(IAM, UserServ, ConEvnt, usrServInfo, 4, 0),
    ROW(IAM, UserServ, ConEvnt, usrServInfo, 10, 2), ROW(IAM, UserServ, ConEvnt, usrServInfo, 11, 1),
    // ACM and CON: the backward call indicators
    ROW(ACM, All, CnStEvnt, bckCalInd, 1, 0), ROW(ACM, All, CnStEvnt, bckCalInd, 2, 0),
    ROW(ACM, All, CnStEvnt, bckCalInd, 3, 1), ROW(ACM, All, CnStEvnt, bckCalInd, 4, 0),
    ROW(ACM, All, CnStEvnt, bckCalInd, 5, 0), ROW(ACM, All, CnStEvnt, bckCalInd, 7, 0),
    ROW(ACM, All, CnStEvnt, bckCalInd, 8, 1), ROW(ACM, All, CnStEvnt, bckCalInd, 9, 0),
    ROW(ACM, All, CnStEvnt, bckCalInd, 10, 1), ROW(ACM, All, CnStEvnt, bckCalInd, 11, 0),
    ROW(ACM, All, CnStEvnt, bckCalInd, 12, 0),
    ROW(CON, All, ConEvnt, bckCalInd, 1, 0), ROW(CON, All, ConEvnt, bckCalInd, 2, 0),
    ROW(CON, All, ConEvnt, bckCalInd, 3, 1), ROW(CON, All, ConEvnt, bckCalInd, 4, 0),
    ROW(CON, All, ConEvnt, bckCalInd, 5, 0), ROW(CON, All, ConEvnt, bckCalInd, 7, 0),
    ROW(CON, NotBicc, ConEvnt, bckCalInd, 8, 1), ROW(CON, Bicc, ConEvnt, bckCalInd, 8, 0),
    ROW(CON, All, ConEvnt, bckCalInd, 9, 0), ROW(CON, All, ConEvnt, bckCalInd, 10, 1),
    ROW(CON, All, ConEvnt, bckCalInd, 11, 0), ROW(CON, All, ConEvnt, bckCalInd, 12, 0),
    {Init::CON, Group::Bicc, EL(ConEvnt, fwdCallInd), 6, 1, false, true},
    // CPG, COT, CRM
    ROW(CPG, All, CnStEvnt, evntInfo, 1, 2), ROW(CPG, All, CnStEvnt, evntInfo, 2, 0),
    ARG(COT, All, StaEvnt, contInd, 1),
    ROW(CRM, All, StaEvnt, natConInd, 1, 0), ROW(CRM, All, StaEvnt, natConInd, 2, 0),
    ROW(CRM, All, StaEvnt, natConInd, 3, 0),
    // REL
    ROW(REL, Q767, RelEvnt, causeDgn, 1, 7), ROW(REL, NotQ767, RelEvnt, causeDgn, 1, 2),
    ROW(REL, All, RelEvnt, causeDgn, 3, 2), ARG(REL, All, RelEvnt, causeDgn, 5),
    // INF
    ROW(INF, Ansi88, CnStEvnt, infoInd, 1, 0), ROW(INF, Ansi88, CnStEvnt, infoInd, 4, 0),
    ROW(INF, Ansi88, CnStEvnt, infoInd, 5, 0), ROW(INF, Ansi88, CnStEvnt, infoInd, 7, 0),
    ROW(INF, Ansi88, CnStEvnt, infoInd, 8, 0), ROW(INF, Ansi88, CnStEvnt, infoInd, 9, 0),
    ROW(INF, NotAnsi88, CnStEvnt, infoInd, 1, 0), ROW(INF, NotAnsi88, CnStEvnt, infoInd, 2, 0),
    ROW(INF, NotAnsi88, CnStEvnt, infoInd, 4, 0), ROW(INF, NotAnsi88, CnStEvnt, infoInd, 5, 0),
    ROW(INF, NotAnsi88, CnStEvnt, infoInd, 6, 0), ROW(INF, NotAnsi88, CnStEvnt, infoInd, 11, 0),
    ROW(INF, BlueOrJntt, CnStEvnt, infoInd, 10, 0),
    // INR
    ROW(INR, All, CnStEvnt, infoReqInd, 1, 0), ROW(INR, All, CnStEvnt, infoReqInd, 2, 1),
    ROW(INR, All, CnStEvnt, infoReqInd, 4, 0), ROW(INR, All, CnStEvnt, infoReqInd, 5, 0),
    ROW(INR, All, CnStEvnt, infoReqInd, 6, 0),
    ROW(INR, Ansi88, CnStEvnt, infoReqInd, 8, 0), ROW(INR, Ansi88, CnStEvnt, infoReqInd, 9, 0),
    ROW(INR, Ansi88, CnStEvnt, infoReqInd, 10, 0),
    ROW(INR, NotAnsi88, CnStEvnt, infoReqInd, 7, 0), ROW(INR, BlueOrJntt, CnStEvnt, infoReqInd, 12, 0),
    // FAA and FAR, FAD, FRJ
    ROW(FAA, Ansi, FacEvnt, facInd, 1, 0xfe), ROW(FAA, Itu, FacEvnt, facInd, 1, 2),
    ROW(FAD, Ansi88, FacEvnt, facInd, 1, 0xfe),
    ROW(FRJ, Ansi, FacEvnt, facInd, 1, 0xfe), ROW(FRJ, Itu, FacEvnt, facInd, 1, 2),
    ROW(FRJ, Ansi, FacEvnt, causeDgn, 1, 2), ROW(FRJ, Ansi, FacEvnt, causeDgn, 3, 2),
    ARG(FRJ, Ansi, FacEvnt, causeDgn, 5),
    ROW(FRJ, Itu, FacEvnt, causeDgn, 1, 2), ROW(FRJ, Itu, FacEvnt, causeDgn, 3, 2),
    ARG(FRJ, Itu, FacEvnt, causeDgn, 5),
    // SUS and RES
    ROW(SUS, All, SuspEvnt, susResInd, 1, 0),
};

// Clears the record and walks the rows of the initialiser.
template <typename R> int init(Init which, int16_t variant, R *rec, uint8_t arg = 0) {
    // Checked before the record is touched; this is the only failure init() reports.
    if (!rec)
        return ORVERR_BAD_ARGUMENT;
    // Must come before anything is filled in: whatever no row names stays zero, which means
    // absent. Callers that add digits therefore do so after init().
    std::memset(rec, 0, sizeof *rec);
    uint8_t *base = reinterpret_cast<uint8_t *>(rec);
    for (const Row &r : kRows) {
        if (r.init != which || !in_group(r.group, variant))
            continue;
        TknU8 t;
        // The token is copied out, changed and copied back, so no TknU8 pointer is formed into raw
        // bytes and the token's other bytes are kept.
        std::memcpy(&t, base + token_at(r.elem, r.token), sizeof t);
        // The argument replaces the value for the ARG rows: COT's contInd and the fifth token of
        // causeDgn in REL and FRJ.
        t.val = r.from_arg ? arg : r.value;
        // For a value_only row both presence bytes keep the zero from the clearing. CON for
        // variant 12 thus gets the value 1 in token 6 of fwdCallInd, with neither token nor
        // element present.
        if (!r.value_only) {
            base[r.elem] = 1; // the element's presence byte
            t.pres = 1;
        }
        std::memcpy(base + token_at(r.elem, r.token), &t, sizeof t);
    }
    return 0;
}

// A digit string token: the first (n + 1) / 2 bytes of BCD digits; no digits (or none given) leave
// it absent.
template <typename S> void digits(S &tok, const uint8_t *bcd, uint8_t n) {
    if (!bcd || n == 0)
        return;
    // Rounded up, so 7 digits take 4 bytes. The sum is made in size_t, so 255 digits give 128
    // bytes and do not wrap.
    const size_t bytes = (size_t{n} + 1) / 2;
    tok.pres = 1;
    tok.len = static_cast<uint8_t>(bytes);
    // For an odd count the last byte's high nibble is copied as the caller left it; the odd flag
    // set next to the digits tells that it is no digit.
    std::memcpy(tok.val, bcd, bytes);
}

// The value of the odd/even token: 7 digits give 1, 8 digits give 0.
uint8_t odd(uint8_t n) { return n % 2 ? 1 : 0; }

} // namespace

extern "C" {

// Adds the two numbers to the table's defaults. The cdPtyNum element is present even without
// digits, because rows for all variants mark it; cgPtyNum appears only when digits are given.
int ISUPInitIAM(int16_t variant, ConEvnt *e, const uint8_t *cdDigits, uint8_t nCd, const uint8_t *cgDigits, uint8_t nCg) {
    if (int rc = init(Init::IAM, variant, e))
        return rc;
    // Without this a count passed along with a NULL pointer would set the odd flag for digits that
    // are not there.
    if (!cdDigits)
        nCd = 0;
    // The braces fill the presence byte, the value and two remaining bytes. With nCd = 7 this
    // token gets 1 and t7 gets 4 bytes.
    e->cdPtyNum.t2 = {1, odd(nCd), {0, 0}};
    digits(e->cdPtyNum.t7, cdDigits, nCd);
    if (cgDigits && nCg) {
        // No row of the table touches cgPtyNum, so the element itself has to be marked present
        // here, as well as its tokens.
        e->cgPtyNum.eh.pres = 1;
        e->cgPtyNum.t1 = {1, 3, {0, 0}};
        e->cgPtyNum.t2 = {1, odd(nCg), {0, 0}};
        e->cgPtyNum.t5 = {1, 1, {0, 0}};
        e->cgPtyNum.t6 = {1, 0, {0, 0}};
        digits(e->cgPtyNum.t8, cgDigits, nCg);
    }
    return 0;
}

// The table has no SAM rows, so init() just clears and everything else is set here. With no
// digits, subNum is still present, with an even flag and its digit token absent.
int ISUPInitSAM(int16_t variant, CnStEvnt *e, const uint8_t *bcd, uint8_t n) {
    if (int rc = init(Init::SAM, variant, e))
        return rc;
    if (!bcd)
        n = 0;
    e->subNum.eh.pres = 1;
    e->subNum.t1 = {1, odd(n), {0, 0}};
    digits(e->subNum.t3, bcd, n);
    return 0;
}

int ISUPInitACM(int16_t variant, CnStEvnt *e) { return init(Init::ACM, variant, e); }
int ISUPInitCPG(int16_t variant, CnStEvnt *e) { return init(Init::CPG, variant, e); }
int ISUPInitINF(int16_t variant, CnStEvnt *e) { return init(Init::INF, variant, e); }
int ISUPInitINR(int16_t variant, CnStEvnt *e) { return init(Init::INR, variant, e); }
// Plain matches no row, so the result is a cleared record whatever the variant.
int ISUPInitFOT(int16_t variant, CnStEvnt *e) { return init(Init::Plain, variant, e); }
int ISUPInitANM(int16_t variant, ConEvnt *e) { return init(Init::Plain, variant, e); }
int ISUPInitCON(int16_t variant, ConEvnt *e) { return init(Init::CON, variant, e); }
// The byte goes unchecked into the first token of contInd.
int ISUPInitCOT(int16_t variant, StaEvnt *e, uint8_t cont) { return init(Init::COT, variant, e, cont); }
int ISUPInitCRM(int16_t variant, StaEvnt *e) { return init(Init::CRM, variant, e); }
// The cause becomes the fifth token of causeDgn for all variants; only the first token differs, 7
// for Q.767 and 2 otherwise.
int ISUPInitREL(int16_t variant, RelEvnt *e, uint8_t cause) { return init(Init::REL, variant, e, cause); }
// Rows exist for the Ansi and Itu groups only. For variants 6 and 7 the record stays cleared and
// the cause is not stored.
int ISUPInitFRJ(int16_t variant, FacEvnt *e, uint8_t cause) { return init(Init::FRJ, variant, e, cause); }
int ISUPInitFAA(int16_t variant, FacEvnt *e) { return init(Init::FAA, variant, e); }
// FAR has the same defaults as FAA and uses its rows; a change to those rows changes both
// messages.
int ISUPInitFAR(int16_t variant, FacEvnt *e) { return init(Init::FAA, variant, e); }
int ISUPInitFAC(int16_t variant, FacEvnt *e) { return init(Init::Plain, variant, e); }
// Only the ANSI 88 variant has a row; the others get a cleared record.
int ISUPInitFAD(int16_t variant, FacEvnt *e) { return init(Init::FAD, variant, e); }
int ISUPInitFAI(int16_t variant, FacEvnt *e) { return init(Init::Plain, variant, e); }
int ISUPInitSUS(int16_t variant, SuspEvnt *e) { return init(Init::SUS, variant, e); }
// Walks the SUS rows, whose offset is taken from SuspEvnt, so susResInd must lie at the same
// offset in ResmEvnt.
int ISUPInitRES(int16_t variant, ResmEvnt *e) { return init(Init::SUS, variant, e); }

// The Spi twins: the caller id is not used.
int ISUPSpiInitIAM(int16_t v, ConEvnt *e, const uint8_t *cd, uint8_t nCd, const uint8_t *cg, uint8_t nCg, uint16_t) {
    return ISUPInitIAM(v, e, cd, nCd, cg, nCg);
}
// Each twin returns its public call's result, so a NULL record gives ORVERR_BAD_ARGUMENT here as
// well.
int ISUPSpiInitSAM(int16_t v, CnStEvnt *e, const uint8_t *bcd, uint8_t n, uint16_t) { return ISUPInitSAM(v, e, bcd, n); }
int ISUPSpiInitACM(int16_t v, CnStEvnt *e, uint16_t) { return ISUPInitACM(v, e); }
int ISUPSpiInitCPG(int16_t v, CnStEvnt *e, uint16_t) { return ISUPInitCPG(v, e); }
int ISUPSpiInitINF(int16_t v, CnStEvnt *e, uint16_t) { return ISUPInitINF(v, e); }
int ISUPSpiInitINR(int16_t v, CnStEvnt *e, uint16_t) { return ISUPInitINR(v, e); }
int ISUPSpiInitFOT(int16_t v, CnStEvnt *e, uint16_t) { return ISUPInitFOT(v, e); }
int ISUPSpiInitANM(int16_t v, ConEvnt *e, uint16_t) { return ISUPInitANM(v, e); }
int ISUPSpiInitCON(int16_t v, ConEvnt *e, uint16_t) { return ISUPInitCON(v, e); }
int ISUPSpiInitCOT(int16_t v, StaEvnt *e, uint8_t cont, uint16_t) { return ISUPInitCOT(v, e, cont); }
int ISUPSpiInitCRM(int16_t v, StaEvnt *e, uint16_t) { return ISUPInitCRM(v, e); }
int ISUPSpiInitREL(int16_t v, RelEvnt *e, uint8_t cause, uint16_t) { return ISUPInitREL(v, e, cause); }
int ISUPSpiInitFRJ(int16_t v, FacEvnt *e, uint8_t cause, uint16_t) { return ISUPInitFRJ(v, e, cause); }
int ISUPSpiInitFAA(int16_t v, FacEvnt *e, uint16_t) { return ISUPInitFAA(v, e); }
int ISUPSpiInitFAR(int16_t v, FacEvnt *e, uint16_t) { return ISUPInitFAR(v, e); }
int ISUPSpiInitFAC(int16_t v, FacEvnt *e, uint16_t) { return ISUPInitFAC(v, e); }
int ISUPSpiInitFAD(int16_t v, FacEvnt *e, uint16_t) { return ISUPInitFAD(v, e); }
int ISUPSpiInitFAI(int16_t v, FacEvnt *e, uint16_t) { return ISUPInitFAI(v, e); }
int ISUPSpiInitSUS(int16_t v, SuspEvnt *e, uint16_t) { return ISUPInitSUS(v, e); }
int ISUPSpiInitRES(int16_t v, ResmEvnt *e, uint16_t) { return ISUPInitRES(v, e); }

} // extern "C"
