// The token entries, and the common records: one small field walker for them, each record a row of
// fields in wire order.
#include "si_engine.h"

#include <cstring>

// Packs tokens and common records into a message buffer and unpacks them again. Each record type
// has a constant table of rows, and a row gives a field's kind, size bound and offset, so one pair
// of walkers serves the whole set of records. Packing goes through the rows from last to first,
// since the packer puts new bytes in front of those already written; unpacking reads them first to
// last. Tokens skip the tables and go by kind to the shared token routines. The exported functions
// only choose a table or a token kind.
static_assert(sizeof(TknU8) == 4 && sizeof(TknU16) == 4 && sizeof(TknU32) == 8, "token sizes");
static_assert(sizeof(TknStr) == 140 && sizeof(TknStrE) == 260 && sizeof(TknExt) == 260, "token sizes");
static_assert(sizeof(ElmtHdr) == 4, "element header size");
// The token routines get a token as plain bytes plus a kind, so the layout has to stay fixed: a
// 16-bit value starts at byte 2, a 32-bit one at byte 4.
static_assert(offsetof(TknU16, val) == 2 && offsetof(TknU32, val) == 4, "token value offsets");
static_assert(offsetof(TknStr, val) == 4 && offsetof(TknExt, val) == 4, "token value offsets");

// ---- common records ------------------------------------------------------------------------------

namespace {

using si::Packer;
using si::Unpacker;

enum FieldKind : uint8_t {
    F_U8,
    F_U16,   // u16 or s16, big-endian
    F_BYTES, // n bytes in order
    F_ADDRS, // [count][addr[0] .. addr[count - 1]], count at most n
    F_TEXT1, // one byte of the text behind a char* (0 for an empty or NULL text)
    F_TEXTZ, // the NUL-terminated text behind a char*; unpacked from every byte left
};

struct Field {
    FieldKind kind;
    // Read only for F_BYTES, as the exact length, and for F_ADDRS, as the largest count allowed;
    // the other kinds ignore it.
    uint8_t n;
    uint16_t off;
};

struct RecordDesc {
    const Field* fields;
    uint8_t n;
};

// The record holds a pointer to the text, not the text itself. The pointer is copied out with
// memcpy because the record is handled as raw bytes.
char* textAt(uint8_t* rec, uint16_t off) {
    char* text;
    std::memcpy(&text, rec + off, sizeof text);
    return text;
}

const char* textAt(const uint8_t* rec, uint16_t off) { return textAt(const_cast<uint8_t*>(rec), off); }

// Writes one field back to front, because put places a byte ahead of the earlier ones. A non-zero
// result from the packer ends the field at once and is passed up.
int16_t packField(Packer& pk, const Field& f, const uint8_t* rec) {
    const uint8_t* p = rec + f.off;
    switch (f.kind) {
    case F_U8: return pk.put(*p);
    case F_U16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return pk.putU16(v);
    }
    case F_BYTES:
        // For bytes A B C the loop puts C, B, A, which leaves A B C on the wire.
        for (int i = f.n - 1; i >= 0; --i)
            if (int16_t rc = pk.put(p[i])) return rc;
        return 0;
    case F_ADDRS: {
        const uint8_t count = p[0];
        // Checked before the first put, as a larger count would read past the address array.
        if (count > f.n) return SMSG_BAD_CONTENT;
        // Addresses sit at p[1] to p[count], with the count in p[0]. For count 3 and addresses 7 8
        // 9 the puts are 9, 8, 7, 3, so the wire reads 3 7 8 9.
        for (int i = count; i >= 1; --i)
            if (int16_t rc = pk.put(p[i])) return rc;
        return pk.put(count);
    }
    case F_TEXT1: {
        const char* text = textAt(rec, f.off);
        return pk.put(text ? uint8_t(text[0]) : 0);
    }
    case F_TEXTZ: {
        const char* text = textAt(rec, f.off);
        // The terminator goes in first because it is last on the wire. A NULL text therefore packs
        // as a single 0 byte, just like an empty one.
        if (int16_t rc = pk.put(0)) return rc;
        for (size_t i = text ? std::strlen(text) : 0; i > 0; --i)
            if (int16_t rc = pk.put(uint8_t(text[i - 1]))) return rc;
        return 0;
    }
    }
    return SMSG_BAD_CONTENT;
}

// Reads one field at the current position and stores it in the record. For the text kinds the
// caller must have set the char* beforehand, to a buffer or to NULL; with NULL the bytes are
// consumed and dropped.
int16_t unpackField(Unpacker& up, const Field& f, uint8_t* rec) {
    uint8_t* p = rec + f.off;
    switch (f.kind) {
    case F_U8: return up.u8(*p);
    case F_U16: {
        uint16_t v;
        int16_t rc = up.u16(v);
        // The value is stored only after a good read, so a short message leaves the field as it
        // was.
        if (rc == 0) std::memcpy(p, &v, 2);
        return rc;
    }
    case F_BYTES:
        // The whole length is checked before copying, so a short message neither moves the
        // position nor touches the field.
        if (!up.has(f.n)) return SMSG_EXHAUSTED;
        std::memcpy(p, up.data + up.pos, f.n);
        up.pos += f.n;
        return 0;
    case F_ADDRS: {
        uint8_t count;
        p[0] = 0; // a count that fails stays 0
        if (int16_t rc = up.u8(count)) return rc;
        if (count > f.n) return SMSG_BAD_CONTENT;
        if (!up.has(count)) return SMSG_EXHAUSTED;
        std::memcpy(p + 1, up.data + up.pos, count);
        up.pos += count;
        // The count is stored last, once its addresses are in place, so a non-zero count always
        // has that many copied addresses behind it.
        p[0] = count;
        return 0;
    }
    case F_TEXT1: {
        uint8_t b;
        if (int16_t rc = up.u8(b)) return rc;
        if (char* text = textAt(rec, f.off)) {
            text[0] = char(b);
            // The buffer behind the pointer needs room for two bytes, the character and this
            // terminator.
            text[1] = 0;
        }
        return 0;
    }
    case F_TEXTZ: {
        const int left = up.end - up.pos;
        if (char* text = textAt(rec, f.off)) {
            // The buffer must hold CM_SYSTEMID_TEXT_SIZE bytes: longer input is cut to one less,
            // leaving room for the terminator written below. With nothing left, kept is 0 and the
            // text becomes empty.
            const int kept = left < CM_SYSTEMID_TEXT_SIZE - 1 ? left : CM_SYSTEMID_TEXT_SIZE - 1;
            std::memcpy(text, up.data + up.pos, size_t(kept));
            text[kept] = 0;
        }
        // Bytes cut off above are consumed too. Since this kind takes the rest of the message, it
        // can only be the last row of a table.
        up.pos = up.end;
        return 0;
    }
    }
    return SMSG_BAD_CONTENT;
}

int16_t packRecord(const RecordDesc& d, const void* rec, MsgBuffer* m) {
    return si::withPacker(m, [&](Packer& pk) {
        for (int i = d.n - 1; i >= 0; --i)
            if (int16_t rc = packField(pk, d.fields[i], static_cast<const uint8_t*>(rec))) return rc;
        // The cast keeps both returns of the lambda at int16_t; a plain 0 would be an int and the
        // return type could not be deduced.
        return int16_t(0);
    });
}

// Stops at the first row that fails. Fields of earlier rows have by then been written to the
// record, so after an error its content is partly new.
int16_t unpackRecord(const RecordDesc& d, void* rec, MsgBuffer* m) {
    return si::withUnpacker(m, [&](Unpacker& up) {
        for (int i = 0; i < d.n; ++i)
            if (int16_t rc = unpackField(up, d.fields[i], static_cast<uint8_t*>(rec))) return rc;
        return int16_t(0);
    });
}

int16_t packTkn(si::TknKind kind, const void* tkn, MsgBuffer* m) {
    return si::withPacker(m, [&](Packer& pk) { return si::packToken(pk, kind, static_cast<const uint8_t*>(tkn)); });
}

int16_t unpackTkn(si::TknKind kind, void* tkn, MsgBuffer* m) {
    return si::withUnpacker(m, [&](Unpacker& up) { return si::unpackToken(up, kind, static_cast<uint8_t*>(tkn)); });
}

// The common records, each its fields in wire order.
#define SI_U8(R, f) {F_U8, 1, uint16_t(offsetof(R, f))}
#define SI_U16(R, f) {F_U16, 2, uint16_t(offsetof(R, f))}

// Row order is wire order, whatever the order of the members in the struct; moving a row changes
// the message format in both directions.
constexpr Field kDateTime[] = {SI_U8(DateTime, month), SI_U8(DateTime, day), SI_U8(DateTime, year),
                               SI_U8(DateTime, hour),  SI_U8(DateTime, min), SI_U8(DateTime, sec),
                               SI_U8(DateTime, tenths)};
constexpr Field kDuration[] = {SI_U8(Duration, days), SI_U8(Duration, hours), SI_U8(Duration, mins),
                               SI_U8(Duration, secs), SI_U8(Duration, tenths)};
constexpr Field kEntityId[] = {SI_U8(EntityId, ent), SI_U8(EntityId, inst)};
constexpr Field kMemoryId[] = {SI_U8(MemoryId, region), SI_U8(MemoryId, pool)};
constexpr Field kElmntId[] = {SI_U16(ElmntId, elmnt), SI_U16(ElmntId, inst1), SI_U16(ElmntId, inst2),
                              SI_U16(ElmntId, inst3)};
// The text row stands last because unpacking it swallows the remaining bytes.
constexpr Field kSystemId[] = {SI_U16(SystemId, s0), SI_U16(SystemId, s1), SI_U16(SystemId, s2),
                               SI_U16(SystemId, s3), {F_TEXTZ, 0, uint16_t(offsetof(SystemId, text))}};
constexpr Field kAddrs[] = {{F_ADDRS, CM_ADDRS_SIZE, 0}};
constexpr Field kShrtAddrs[] = {{F_ADDRS, CM_SHRTADDRS_SIZE, 0}};
// A fixed run of CM_ADDRS_SIZE bytes without a count, unlike the two address lists above.
constexpr Field kAddrMask[] = {{F_BYTES, CM_ADDRS_SIZE, 0}};
constexpr Field kBndCfg[] = {{F_TEXT1, 1, uint16_t(offsetof(BndCfg, text))},
                             SI_U8(BndCfg, f1), SI_U8(BndCfg, f2), SI_U8(BndCfg, f3), SI_U8(BndCfg, f4),
                             SI_U8(BndCfg, f5), SI_U8(BndCfg, f6), SI_U8(BndCfg, f7), SI_U8(BndCfg, f8),
                             SI_U8(BndCfg, f9),
                             {F_ADDRS, CM_ADDRS_SIZE, uint16_t(offsetof(BndCfg, addrs))},
                             SI_U8(BndCfg, f10)};
// The wire order here does not follow the member numbers, so the rows must not be sorted by name.
constexpr Field kPst[] = {SI_U8(Pst, b9), SI_U8(Pst, b7), SI_U8(Pst, b8),  SI_U8(Pst, b4),
                          SI_U8(Pst, b5), SI_U16(Pst, p0), SI_U8(Pst, b0), SI_U8(Pst, b1),
                          SI_U16(Pst, p1), SI_U8(Pst, b2), SI_U8(Pst, b3), SI_U8(Pst, b6)};
constexpr Field kHeader[] = {SI_U16(Header, h0), SI_U8(Header, h1), SI_U8(Header, h2),
                             SI_U16(Header, h3), SI_U8(Header, entId.ent), SI_U8(Header, entId.inst),
                             SI_U16(Header, elmId.elmnt), SI_U16(Header, elmId.inst1),
                             SI_U16(Header, elmId.inst2), SI_U16(Header, elmId.inst3)};
constexpr Field kSmCfg[] = {SI_U8(SmCfg, c0), SI_U8(SmCfg, c1), SI_U8(SmCfg, c2), SI_U8(SmCfg, c3),
                            SI_U8(SmCfg, c4), SI_U8(SmCfg, c5), SI_U8(SmCfg, c6)};
constexpr Field kTmrCfg[] = {SI_U8(TmrCfg, t0), SI_U16(TmrCfg, t1)};

#undef SI_U8
#undef SI_U16

// Takes the row count from the array, so adding a row needs no second edit. The count is kept in a
// uint8_t, which limits a table to 255 rows.
template <size_t N> constexpr RecordDesc rec(const Field (&f)[N]) { return {f, uint8_t(N)}; }

} // namespace

extern "C" {

// Tokens.
#define SI_TOKEN_ENTRIES_(T, K)                                                                        \
    int16_t cmPk##T(const T* p, MsgBuffer* mBuf) { return packTkn(si::K, p, mBuf); }                  \
    int16_t cmUnpk##T(T* p, MsgBuffer* mBuf) { return unpackTkn(si::K, p, mBuf); }
SI_TOKEN_ENTRIES_(TknU8, TK_U8)
SI_TOKEN_ENTRIES_(TknU16, TK_U16)
SI_TOKEN_ENTRIES_(TknU32, TK_U32)
SI_TOKEN_ENTRIES_(TknStr, TK_Str)
SI_TOKEN_ENTRIES_(TknStrE, TK_StrE)
SI_TOKEN_ENTRIES_(TknStrM, TK_StrM)
SI_TOKEN_ENTRIES_(TknStrS, TK_StrS)
SI_TOKEN_ENTRIES_(TknExt, TK_Ext)
#undef SI_TOKEN_ENTRIES_

// The element header is the presence byte alone.
int16_t cmPkElmtHdr(const ElmtHdr* p, MsgBuffer* mBuf) {
    return si::withPacker(mBuf, [&](Packer& pk) { return pk.put(p->pres); });
}
// Only pres is written; the other bytes of the header keep what the caller had in them.
int16_t cmUnpkElmtHdr(ElmtHdr* p, MsgBuffer* mBuf) {
    return si::withUnpacker(mBuf, [&](Unpacker& up) { return up.u8(p->pres); });
}

// Common records.
#define SI_RECORD_ENTRIES_(R)                                                                          \
    int16_t cmPk##R(const R* p, MsgBuffer* mBuf) { return packRecord(rec(k##R), p, mBuf); }           \
    int16_t cmUnpk##R(R* p, MsgBuffer* mBuf) { return unpackRecord(rec(k##R), p, mBuf); }
SI_RECORD_ENTRIES_(DateTime)
SI_RECORD_ENTRIES_(Duration)
SI_RECORD_ENTRIES_(EntityId)
SI_RECORD_ENTRIES_(MemoryId)
SI_RECORD_ENTRIES_(ElmntId)
SI_RECORD_ENTRIES_(SystemId)
SI_RECORD_ENTRIES_(Addrs)
SI_RECORD_ENTRIES_(ShrtAddrs)
SI_RECORD_ENTRIES_(AddrMask)
SI_RECORD_ENTRIES_(BndCfg)
SI_RECORD_ENTRIES_(Pst)
SI_RECORD_ENTRIES_(Header)
SI_RECORD_ENTRIES_(SmCfg)
SI_RECORD_ENTRIES_(TmrCfg)
#undef SI_RECORD_ENTRIES_

} // extern "C"
