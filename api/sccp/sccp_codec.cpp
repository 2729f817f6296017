// The SCCP codec: element encoders and readers, the global-title forms they share, and the two
// engines that walk the request and indication tables.
#include "sccp_codec.h"

#include "qb_bytes.h"

#include <algorithm>
#include <cstring>

namespace sccpu {
namespace {

// --- building a message backwards ---

// Room for n more prepends: each needs cur >= SCCP_MSG_HEADROOM before it, and cur must lie inside
// the data area for the writes to.
bool room(const SccpMsgBuf &m, size_t n) {
    // The comparison with the headroom comes before the subtraction, so the cast never sees a
    // negative value. With cur equal to SCCP_MSG_HEADROOM exactly one more byte fits; after it cur
    // lies one below and the next call is refused.
    return m.cur <= SCCP_MSG_DATA && m.cur >= SCCP_MSG_HEADROOM &&
           static_cast<size_t>(m.cur - SCCP_MSG_HEADROOM + 1) >= n;
}

// cur is the index of the first byte in use, so it is lowered before the write. On overrun neither
// the buffer nor cur changes.
int put8(SccpMsgBuf &m, uint8_t v) {
    if (!room(m, 1))
        return SCCPERR_OVERRUN;
    m.data[--m.cur] = v;
    return 0;
}

// Prepends n bytes so that they read forward as given.
int put_bytes(SccpMsgBuf &m, const uint8_t *b, size_t n) {
    // Returns before the copy, so a null pointer is allowed together with a count of zero, as
    // packString may pass it.
    if (n == 0)
        return 0;
    if (!room(m, n))
        return SCCPERR_OVERRUN;
    m.cur = static_cast<int16_t>(m.cur - n);
    std::memcpy(m.data + m.cur, b, n);
    return 0;
}

// Stored high byte first and prepended as one block, so the value reads big-endian in the finished
// message and is never half written.
int put16(SccpMsgBuf &m, uint16_t v) {
    uint8_t b[2];
    qb::store_be16(b, v);
    return put_bytes(m, b, 2);
}

int put32(SccpMsgBuf &m, uint32_t v) {
    uint8_t b[4];
    qb::store_be32(b, v);
    return put_bytes(m, b, 4);
}

// --- global titles ---

enum class GtPart : uint8_t {
    TransType,  // [translation type]
    PlanScheme, // [numbering plan << 4 | encoding scheme]
    NatAddrOdd, // [nature of address | 0x80 when the encoding scheme is odd]
    NatAddr,    // [nature of address & 0x7f]
    Digits,     // [digit byte count][digit bytes]
};

// The layout of one kind of global title. The parts are listed in wire order: pack_address walks
// them from last to first, unpackAddress from first to last.
struct GtForm {
    bool ansi;
    uint8_t gti;
    // Number of parts in use. The unused slots are zero, which is the same value as TransType, so
    // loops must stop at this count.
    uint8_t count;
    GtPart parts[4];
};

constexpr GtForm kGtForms[] = {
    {true, 1, 3, {GtPart::TransType, GtPart::PlanScheme, GtPart::Digits}},
    {true, 2, 2, {GtPart::TransType, GtPart::Digits}},
    {false, 1, 2, {GtPart::NatAddrOdd, GtPart::Digits}},
    {false, 2, 2, {GtPart::TransType, GtPart::Digits}},
    {false, 3, 3, {GtPart::TransType, GtPart::PlanScheme, GtPart::Digits}},
    {false, 4, 4, {GtPart::TransType, GtPart::PlanScheme, GtPart::NatAddr, GtPart::Digits}},
};

// The global title of a variant and a (4-bit) indicator; NULL: none is sent.
const GtForm *gt_form(uint16_t variant, uint8_t gti) {
    // Any variant other than SCCP_VARIANT_ANSI uses the second group of rows. Indicator 4, for
    // example, has a four-part form there and none for ANSI; indicator 0 has none in either.
    const bool ansi = variant == SCCP_VARIANT_ANSI;
    for (const GtForm &f : kGtForms)
        if (f.ansi == ansi && f.gti == gti)
            return &f;
    return nullptr;
}

// The fields of an address as the wire carries them: one-bit indicators to their low bit, the
// global-title indicator to its four bits.
struct AddrBits {
    uint8_t pc, ssn, gti, route, nat;
    explicit AddrBits(const SccpAddr &a)
        : pc(a.pcInd & 1), ssn(a.ssnInd & 1), gti(a.gti & 0xf), route(a.routeInd & 1), nat(a.natInd & 1) {}
    uint8_t indicator() const {
        // With pc, ssn and route set, nat clear and gti 4, this gives 1 + 2 + 16 + 64 = 0x53.
        // unpackAddress takes the byte apart at the same bit positions, so the two must change
        // together.
        return static_cast<uint8_t>(pc | ssn << 1 | gti << 2 | route << 6 | nat << 7);
    }
};

// SCCPERR_PARAM when the address's global title carries more digit bytes than its digit area.
int check_address(const SccpAddr &a) {
    // Without present == 1 no global title is sent, so the digit count does not matter.
    if (a.present != 1)
        return 0;
    const GtForm *f = gt_form(a.variant, AddrBits(a).gti);
    // Digits stand last in every form of the table, so looking at the last part is enough. An
    // indicator without a form sends no digits and is not limited here.
    if (f && f->parts[f->count - 1] == GtPart::Digits && a.digitBytes > SCCP_ADDR_DIGITS)
        return SCCPERR_PARAM;
    return 0;
}

// Writes one part; numbering plan 1 and encoding scheme 2 become 0x12. For NatAddrOdd the top bit
// carries the odd scheme, so nature of address 3 with SCCP_ES_ODD becomes 0x83.
int pack_gt_part(GtPart p, const SccpAddr &a, SccpMsgBuf &m) {
    switch (p) {
    case GtPart::TransType: return put8(m, a.transType);
    case GtPart::PlanScheme: return put8(m, static_cast<uint8_t>(a.numPlan << 4 | a.encScheme));
    case GtPart::NatAddrOdd: return put8(m, static_cast<uint8_t>(a.natAddr | (a.encScheme == SCCP_ES_ODD ? 0x80 : 0)));
    case GtPart::NatAddr: return put8(m, a.natAddr & 0x7f);
    case GtPart::Digits: return packString(a.digits, a.digitBytes, &m);
    }
    return 0;
}

int unpack_gt_part(GtPart p, Reader &r, SccpAddr &a) {
    uint8_t b = 0;
    // Handled before the shared read below because a digit string brings its own count byte; every
    // other part is exactly one byte.
    if (p == GtPart::Digits)
        return unpackString(r, a.digits, SCCP_ADDR_DIGITS, a.digitBytes);
    if (!r.u8(b))
        return SCCPERR_UNDERRUN;
    switch (p) {
    case GtPart::TransType: a.transType = b; break;
    case GtPart::PlanScheme:
        a.numPlan = b >> 4;
        a.encScheme = b & 0xf;
        break;
    case GtPart::NatAddrOdd:
        a.natAddr = b & 0x7f;
        a.encScheme = b & 0x80 ? SCCP_ES_ODD : SCCP_ES_EVEN;
        break;
    case GtPart::NatAddr: a.natAddr = b; break;
    case GtPart::Digits: break;
    }
    return 0;
}

// Prepends the fields from last to first, so the result reads: length, present, variant,
// indicator, point code, ssn, global title. After the first error the rc tests skip all further
// writes.
int pack_address(const SccpAddr &a, SccpMsgBuf &m) {
    if (int rc = check_address(a))
        return rc;
    // Remembers where the address will end, from which its length is worked out once everything
    // before it has been written.
    const int16_t after = m.cur;
    int rc = 0;
    if (a.present == 1) {
        const AddrBits bits(a);
        if (const GtForm *f = gt_form(a.variant, bits.gti))
            for (int i = f->count - 1; i >= 0 && rc == 0; --i)
                rc = pack_gt_part(f->parts[i], a, m);
        if (rc == 0 && bits.ssn)
            rc = put8(m, a.ssn);
        if (rc == 0 && bits.pc)
            rc = put32(m, a.pointCode);
        if (rc == 0)
            rc = put8(m, bits.indicator());
        if (rc == 0)
            rc = put16(m, a.variant);
    }
    if (rc == 0)
        rc = put8(m, a.present);
    // The argument is computed before put8 moves cur, so the length does not count itself. An
    // address with only an ssn has length 5: present, two variant bytes, indicator, ssn. One that
    // is not present is sent as length 1 and its present byte.
    if (rc == 0)
        rc = put8(m, static_cast<uint8_t>(after - m.cur));
    return rc;
}

// Data has no length on the wire: it is the last element of its requests and runs to the end of
// the message. Absent or empty data adds no bytes.
int pack_data(uint8_t present, uint16_t length, const uint8_t *bytes, SccpMsgBuf &m) {
    if (!present || length == 0)
        return 0;
    // Checked before any byte is read: a length beyond the data area can never fit.
    if (length > SCCP_DATA_MAX || !room(m, length))
        return SCCPERR_OVERRUN;
    return put_bytes(m, bytes, length);
}

// --- the request table ---

enum class E : uint8_t {
    Lit,     // the byte `at`
    Id,      // the u16 id
    Value,   // *value
    A,       // the byte a
    B,       // the byte b
    Conn,    // the ConnId
    RecByte, // the record's byte `at`
    RecAddr, // the address at record byte `at`
    RecData, // the SccpData at record byte `at`
    Data,    // the SccpData argument
};

// The meaning of at depends on op: the byte to send for Lit, an offset into the record for the Rec
// operations, and unused for the others.
struct EStep {
    E op;
    uint8_t at;
};

struct Request {
    uint8_t code;
    uint8_t count;
    // Sized for the longest rows, which have ten steps; a longer request needs a larger array.
    EStep steps[10];
};

constexpr EStep lit(uint8_t v) { return {E::Lit, v}; }
constexpr EStep rec(uint8_t at) { return {E::RecByte, at}; }
constexpr EStep addr(uint8_t at) { return {E::RecAddr, at}; }
constexpr EStep rdata(uint8_t at) { return {E::RecData, at}; }
constexpr EStep kId{E::Id, 0}, kValue{E::Value, 0}, kA{E::A, 0}, kB{E::B, 0}, kConn{E::Conn, 0}, kData{E::Data, 0};

// Each request's elements in wire order, after its primitive code.
constexpr Request kRequests[] = {
    {SCCP_UDATA_REQ, 10, {kId, rec(0), rec(1), lit(0), addr(4), addr(56), lit(0), rec(108), lit(0), rdata(136)}},
    {SCCP_CRD_REQ, 2, {kId, kValue}},
    {SCCP_CRD_RSP, 2, {kId, kValue}},
    {SCCP_STATE_REQ, 3, {kId, kA, kB}},
    {SCCP_CON_REQ, 10, {kConn, rec(0), rec(1), rec(108), lit(0), addr(4), addr(56), rec(109), rec(110), rdata(116)}},
    {SCCP_CON_RSP, 9, {kConn, rec(0), rec(1), rec(108), lit(4), addr(4), rec(109), rec(110), rdata(116)}},
    {SCCP_DAT_REQ, 3, {kConn, lit(0), kData}},
    {SCCP_EDAT_REQ, 2, {kConn, kData}},
    {SCCP_RESET_REQ, 3, {kConn, kValue, lit(1)}},
    {SCCP_RESET_RSP, 3, {kConn, lit(0), lit(1)}},
    {SCCP_DACK_REQ, 1, {kConn}},
    {SCCP_DISC_REQ, 5, {kConn, addr(4), rec(1), lit(1), rdata(60)}},
    {SCCP_CNST_REQ, 5, {kConn, lit(0), lit(0), lit(0), lit(0)}},
    {SCCP_INACT_RSP, 1, {kConn}},
};

// The tables address the record by byte offset, so a change to the layout of SccpEventData has to
// be matched by new offsets in both tables.
const uint8_t *bytes_of(const SccpEventData *r) { return reinterpret_cast<const uint8_t *>(r); }

// Copies the address out instead of casting the pointer, which avoids any assumption about
// alignment or type at that offset.
SccpAddr addr_at(const SccpEventData *r, uint8_t at) {
    SccpAddr a;
    std::memcpy(&a, bytes_of(r) + at, sizeof a);
    return a;
}

// Tells whether the argument a step dereferences was supplied. encode_step relies on this check
// having been made for every step of the request.
bool has_pointers(const EStep &s, const RequestArgs &a) {
    switch (s.op) {
    case E::Value: return a.value != nullptr;
    case E::Conn: return a.conn != nullptr;
    case E::RecByte:
    case E::RecAddr:
    case E::RecData: return a.rec != nullptr;
    case E::Data: return a.data != nullptr;
    default: return true;
    }
}

int encode_step(const EStep &s, const RequestArgs &a, SccpMsgBuf &m) {
    switch (s.op) {
    case E::Lit: return put8(m, s.at);
    case E::Id: return put16(m, a.id);
    case E::Value: return put8(m, *a.value);
    case E::A: return put8(m, a.a);
    case E::B: return put8(m, a.b);
    case E::Conn: return packConnId(a.conn, &m);
    case E::RecByte: return put8(m, bytes_of(a.rec)[s.at]);
    case E::RecAddr: {
        const SccpAddr addr = addr_at(a.rec, s.at);
        return pack_address(addr, m);
    }
    case E::RecData: {
        // A data block in the record starts with the present byte, has its length at offset 2 in
        // host order and its bytes from offset 4.
        const uint8_t *d = bytes_of(a.rec) + s.at;
        return pack_data(d[0], qb::load_u16(d + 2), d + 4, m);
    }
    case E::Data: return pack_data(a.data->present, a.data->length, a.data->data, m);
    }
    return 0;
}

// --- the indication table ---

enum class D : uint8_t {
    Info8,   // a byte into info byte `at`
    Data8,   // a byte into record byte `at`
    Info32,  // a u32 (big-endian) into the info word at `at`
    Skip,    // one byte passed over
    Conn,    // the ConnId into info byte 8
    Addr,    // an address into the record at `at`
    Data,    // the rest of the message into the SccpData at record byte `at`
    OnlyIf0, // the rest only when info byte 2 is 0
};

// For the Data8, Addr and Data operations at is an offset into the event record; for Info8, Info32
// and Conn it is one into the info record.
struct DStep {
    D op;
    uint8_t at;
};

struct Indication {
    uint8_t code;
    uint8_t count;
    DStep steps[13];
};

constexpr DStep i8(uint8_t at) { return {D::Info8, at}; }
constexpr DStep d8(uint8_t at) { return {D::Data8, at}; }
constexpr DStep i32(uint8_t at) { return {D::Info32, at}; }
constexpr DStep daddr(uint8_t at) { return {D::Addr, at}; }
constexpr DStep ddata(uint8_t at) { return {D::Data, at}; }
constexpr DStep kSkip{D::Skip, 0}, kDConn{D::Conn, 8}, kOnlyIf0{D::OnlyIf0, 0};

// Each indication's fields in wire order, after its primitive code.
constexpr Indication kIndications[] = {
    {SCCP_UDATA_IND, 12, {i8(5), i8(4), i32(20), d8(0), d8(1), kSkip, daddr(4), daddr(56), kSkip, d8(108), kSkip, ddata(136)}},
    {SCCP_STA_IND, 13,
     {i8(5), i8(4), i32(20), d8(0), d8(1), kSkip, daddr(4), daddr(56), kSkip, d8(108), kSkip, i8(2), ddata(136)}},
    {SCCP_CRD_IND, 3, {i8(5), i8(4), d8(0)}},
    {SCCP_CRD_CFM, 3, {i8(5), i8(4), d8(0)}},
    {SCCP_STATE_IND, 7, {i8(5), i8(4), d8(0), d8(2), d8(1), i32(20), i32(24)}},
    {SCCP_PCSTATE_IND, 5, {i8(5), i8(4), i32(20), d8(2), i32(24)}},
    {SCCP_CON_IND, 11, {i32(20), kDConn, d8(0), d8(1), d8(108), kSkip, daddr(4), daddr(56), d8(109), d8(110), ddata(116)}},
    {SCCP_CON_CFM, 9, {kDConn, d8(0), d8(1), d8(108), kSkip, daddr(56), d8(109), d8(110), ddata(116)}},
    {SCCP_DAT_IND, 3, {kDConn, kSkip, ddata(0)}},
    {SCCP_EDAT_IND, 2, {kDConn, ddata(0)}},
    {SCCP_RESET_IND, 3, {kDConn, d8(0), kSkip}},
    {SCCP_RESET_CFM, 3, {kDConn, d8(0), kSkip}},
    {SCCP_DACK_IND, 1, {kDConn}},
    {SCCP_DISC_IND, 5, {kDConn, daddr(4), d8(1), d8(0), ddata(60)}},
    {SCCP_CNST_IND, 11,
     {i8(2), kOnlyIf0, kDConn, d8(0), d8(1), d8(111), daddr(4), daddr(56), d8(109), d8(110), i32(20)}},
    {SCCP_INACT_IND, 1, {kDConn}},
    {SCCP_CONG_IND, 4, {i8(5), i8(4), i8(2), d8(2)}},
    {SCCP_RUNST_IND, 3, {i8(5), i8(4), i8(2)}},
};

// Both records as plain bytes, so that one table step can name any field by its offset.
struct Target {
    uint8_t *ev;   // the SccpEventData's bytes
    uint8_t *info; // the SccpEventInfo's bytes
};

// Result of one step: 0, SCCPERR_UNDERRUN, or kStop (the rest is not decoded).
constexpr int kStop = 1;

int decode_step(const DStep &s, Reader &r, Target t) {
    uint8_t b = 0;
    uint32_t w = 0;
    switch (s.op) {
    case D::Info8:
        // The reader stores a value only when it succeeds, so a field that the message does not
        // reach keeps its former content.
        if (!r.u8(t.info[s.at]))
            return SCCPERR_UNDERRUN;
        return 0;
    case D::Data8:
        if (!r.u8(t.ev[s.at]))
            return SCCPERR_UNDERRUN;
        return 0;
    case D::Info32:
        if (!r.be32(w))
            return SCCPERR_UNDERRUN;
        // The reader has already converted from big-endian; this stores the value in the record's
        // own byte order.
        qb::store_u32(t.info + s.at, w);
        return 0;
    case D::Skip: return r.u8(b) ? 0 : SCCPERR_UNDERRUN;
    case D::Conn: {
        ConnId id;
        // The present content is copied in first, so the members not reached in a short message
        // are written back unchanged.
        std::memcpy(&id, t.info + s.at, sizeof id);
        const int rc = unpackConnId(r, id);
        std::memcpy(t.info + s.at, &id, sizeof id);
        return rc;
    }
    case D::Addr: {
        SccpAddr a;
        // As for the connection id: an address without a point code, for example, leaves that
        // member as the caller had it.
        std::memcpy(&a, t.ev + s.at, sizeof a);
        const int rc = unpackAddress(r, a);
        std::memcpy(t.ev + s.at, &a, sizeof a);
        return rc;
    }
    case D::Data: {
        uint8_t *d = t.ev + s.at;
        // The 4 is the block's header of present byte and length. Taking the smaller limit keeps a
        // block that starts deep in the record from being written past the record's end.
        const size_t capacity = std::min<size_t>(SCCP_DATA_MAX, sizeof(SccpEventData) - s.at - 4);
        uint16_t length = 0;
        unpackData(r, d[0], length, d + 4, capacity);
        qb::store_u16(d + 2, length);
        return 0;
    }
    // Tests info byte 2, which an earlier step of the same row must have filled. In the
    // SCCP_CNST_IND row a nonzero value there ends the decode, and the caller gets success.
    case D::OnlyIf0: return t.info[2] == 0 ? 0 : kStop;
    }
    return 0;
}

} // namespace
} // namespace sccpu

using namespace sccpu;

// --- element encoders (exported) ---

extern "C" {

// Twelve bytes with id1 first, put in place by one call, so a full buffer leaves no partial id
// behind.
int packConnId(const ConnId *id, SccpMsgBuf *msg) {
    if (!id || !msg)
        return SCCPERR_NULLPTR;
    uint8_t b[12];
    qb::store_be16(b, id->id1);
    qb::store_be16(b + 2, id->id2);
    qb::store_be32(b + 4, id->ref1);
    qb::store_be32(b + 8, id->ref2);
    return put_bytes(*msg, b, sizeof b);
}

int packData(const SccpData *data, SccpMsgBuf *msg) {
    if (!data || !msg)
        return SCCPERR_NULLPTR;
    return pack_data(data->present, data->length, data->data, *msg);
}

// Prepends the bytes and then their count, so three bytes read as 03 followed by the bytes.
int packString(const uint8_t *bytes, uint8_t count, SccpMsgBuf *msg) {
    if (!msg || (!bytes && count))
        return SCCPERR_NULLPTR;
    // Room for the count is checked together with the bytes. Neither write below can then fail,
    // and the string is added whole or not at all.
    if (!room(*msg, count + 1u))
        return SCCPERR_OVERRUN;
    put_bytes(*msg, bytes, count);
    return put8(*msg, count);
}

int packAddress(const SccpAddr *addr, SccpMsgBuf *msg) {
    if (!addr || !msg)
        return SCCPERR_NULLPTR;
    return pack_address(*addr, *msg);
}

// A character that is not a hex digit gives 0, which callers cannot tell from the digit 0.
int toint(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// Packs two digits into a byte with the first in the low half: "12345" becomes 21 43 05, with a
// byte count of 3 and a result of 5.
int asctobcd(uint8_t *out, const char *digits, int count, uint8_t *byteCount) {
    if (byteCount)
        *byteCount = 0;
    // The limit of two digits per byte keeps the output within an address's digit area. The byte
    // count has been cleared by then, so a refused call leaves it at 0.
    if (!out || !digits || !byteCount || count < 0 || count > 2 * SCCP_ADDR_DIGITS)
        return 0;
    for (int i = 0; i < count; i += 2) {
        // An odd count leaves the high half of the last byte zero; the digit past the end is not
        // read.
        const int low = toint(digits[i]), high = i + 1 < count ? toint(digits[i + 1]) : 0;
        out[i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    *byteCount = static_cast<uint8_t>((count + 1) / 2);
    return count;
}

} // extern "C"

namespace sccpu {

// --- the engines ---

int encode_request(uint8_t code, const RequestArgs &args, SccpMsgBuf &msg) {
    const Request *req = nullptr;
    for (const Request &r : kRequests)
        if (r.code == code)
            req = &r;
    if (!req)
        return SCCPERR_PARAM;
    // All pointers are checked before any is used; the address check that follows already reads
    // through args.rec.
    for (int i = 0; i < req->count; ++i)
        if (!has_pointers(req->steps[i], args))
            return SCCPERR_NULLPTR;
    // Checking every address now means that a refused digit count leaves msg untouched.
    for (int i = 0; i < req->count; ++i)
        if (req->steps[i].op == E::RecAddr)
            if (int rc = check_address(addr_at(args.rec, req->steps[i].at)))
                return rc;
    std::memset(&msg, 0, sizeof msg);
    // The message is empty at first and grows downwards from SCCP_MSG_START; end stays where it is
    // while each step lowers cur.
    msg.cur = msg.end = SCCP_MSG_START;
    // From last to first, because every step prepends; the code goes on after the loop and so
    // becomes the first byte.
    for (int i = req->count - 1; i >= 0; --i)
        if (int rc = encode_step(req->steps[i], args, msg))
            return rc;
    return put8(msg, code);
}

namespace {
// The indexes are signed, so a negative cur has to be ruled out before it is cast to an unsigned
// position. An empty message, with cur equal to end, passes.
bool indexes_fit(const SccpMsgBuf &m) { return m.cur >= 0 && m.cur <= m.end && m.end <= SCCP_MSG_DATA; }
} // namespace

int decode_indication(uint8_t code, const SccpMsgBuf &msg, SccpEventData &ev, SccpEventInfo &info, bool *congestion) {
    // Cleared before any return, so the flag cannot keep an old value when decoding fails.
    if (congestion)
        *congestion = false;
    if (!indexes_fit(msg))
        return SCCPERR_UNDERRUN;
    const Indication *ind = nullptr;
    for (const Indication &i : kIndications)
        if (i.code == code)
            ind = &i;
    // An unknown code counts as success and leaves both records untouched, unlike encode_request,
    // which refuses an unknown code with SCCPERR_PARAM.
    if (!ind)
        return 0;
    Reader r(msg.data, static_cast<size_t>(msg.cur), static_cast<size_t>(msg.end));
    const Target t{reinterpret_cast<uint8_t *>(&ev), reinterpret_cast<uint8_t *>(&info)};
    for (int i = 0; i < ind->count; ++i) {
        const int rc = decode_step(ind->steps[i], r, t);
        // A stop is a normal end, so control still reaches the final return of 0. An underrun
        // returns at once and leaves the fields decoded so far in place.
        if (rc == kStop)
            break;
        if (rc != 0)
            return rc;
    }
    // Reached only after a successful decode, so the flag is never set for a congestion report
    // that was cut short.
    if (congestion)
        *congestion = code == SCCP_CONG_IND;
    return 0;
}

// --- element readers ---

bool Reader::u8(uint8_t &v) {
    if (pos_ >= end_)
        return false;
    v = d_[pos_++];
    return true;
}

bool Reader::be16(uint16_t &v) {
    // On a short read neither the position nor the output changes.
    if (left() < 2)
        return false;
    v = qb::load_be16(d_ + pos_);
    pos_ += 2;
    return true;
}

bool Reader::be32(uint32_t &v) {
    if (left() < 4)
        return false;
    v = qb::load_be32(d_ + pos_);
    pos_ += 4;
    return true;
}

// Reads in the order in which packConnId lays the bytes out, and stops at the first member that
// does not fit.
int unpackConnId(Reader &r, ConnId &id) {
    if (!r.be16(id.id1) || !r.be16(id.id2) || !r.be32(id.ref1) || !r.be32(id.ref2))
        return SCCPERR_UNDERRUN;
    return 0;
}

void unpackData(Reader &r, uint8_t &present, uint16_t &length, uint8_t *area, size_t capacity) {
    // Everything left in the message belongs to the data. Bytes beyond the capacity are dropped
    // without an error, and skipping all n leaves the reader at the end of the message.
    const size_t n = r.left(), kept = std::min(n, capacity);
    present = n ? 1 : 0;
    length = static_cast<uint16_t>(kept);
    std::memcpy(area, r.here(), kept);
    r.skip(n);
}

int unpackString(Reader &r, uint8_t *area, size_t capacity, uint8_t &count) {
    uint8_t n = 0;
    // The count must be read before it is compared with what is left, so the order of the two
    // tests matters.
    if (!r.u8(n) || r.left() < n)
        return SCCPERR_UNDERRUN;
    const size_t kept = std::min<size_t>(n, capacity);
    std::memcpy(area, r.here(), kept);
    // Skips the full wire count, not just the bytes kept, so that the next field is read from its
    // right place. The count handed back covers only the bytes stored.
    r.skip(n);
    count = static_cast<uint8_t>(kept);
    return 0;
}

// Reads what pack_address wrote, in forward order. The length byte is only tested for zero; how
// many bytes are taken is decided by the present byte, the indicator and the title's form.
int unpackAddress(Reader &r, SccpAddr &a) {
    uint8_t length = 0, ind = 0;
    if (!r.u8(length) || length == 0 || !r.u8(a.present))
        return SCCPERR_UNDERRUN;
    // The remaining members keep their former content when the address is not present.
    if (a.present != 1)
        return 0;
    if (!r.be16(a.variant) || !r.u8(ind))
        return SCCPERR_UNDERRUN;
    a.natInd = ind >> 7 & 1;
    a.routeInd = ind >> 6 & 1;
    // The indicator 0x53 gives gti 4 here, with route, ssn and pc set and nat clear.
    a.gti = ind >> 2 & 0xf;
    a.ssnInd = ind >> 1 & 1;
    a.pcInd = ind & 1;
    if (a.pcInd && !r.be32(a.pointCode))
        return SCCPERR_UNDERRUN;
    if (a.ssnInd && !r.u8(a.ssn))
        return SCCPERR_UNDERRUN;
    // The form depends on the variant and indicator just read, so both must be stored before this
    // lookup. Without a form no title bytes are read.
    if (const GtForm *f = gt_form(a.variant, a.gti))
        for (int i = 0; i < f->count; ++i)
            if (int rc = unpack_gt_part(f->parts[i], r, a))
                return rc;
    return 0;
}

} // namespace sccpu
