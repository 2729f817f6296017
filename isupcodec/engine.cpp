// The one pack/unpack engine of the codec: tokens, elements, element lists, the header and whole
// primitives, walking the descriptors of elements.cpp and primitives.cpp. Kept in one unit so that
// the compiler can fold the walk into tight loops.
#include "si_engine.h"

#include <cstring>

// Folded into the walks of lists and primitives.
#define SI_INLINE __attribute__((always_inline)) inline

namespace si {

const List kRefused = {nullptr, 0};

// ---- tokens ------------------------------------------------------------------------------------
// Every string token is {pres, len, 2 spare, val[]} and the extension token {pres, tag, count,
// spare, val[]}, so one byte view serves each family.

namespace {

// The wire size of a present token; -1 for a string longer than its area.
SI_INLINE int wireSize(TknKind kind, const uint8_t* tkn) {
    switch (kind) {
    case TK_U8: return 2;
    case TK_U16: return 3;
    case TK_U32: return 5;
    case TK_Ext: return 3 + tkn[2];
    default: return tkn[1] > stringCapacity(kind) ? -1 : 2 + tkn[1];
    }
}

// A present token in reading order at out: numbers big-endian, a string's value last byte first,
// an extension's in order.
SI_INLINE void writeToken(TknKind kind, const uint8_t* tkn, uint8_t* out) {
    out[0] = tkn[0];
    switch (kind) {
    case TK_U8: out[1] = tkn[1]; break;
    case TK_U16: {
        const uint16_t v = reinterpret_cast<const TknU16*>(tkn)->val;
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v);
        break;
    }
    case TK_U32: {
        const uint32_t v = reinterpret_cast<const TknU32*>(tkn)->val;
        out[1] = uint8_t(v >> 24);
        out[2] = uint8_t(v >> 16);
        out[3] = uint8_t(v >> 8);
        out[4] = uint8_t(v);
        break;
    }
    case TK_Ext:
        out[1] = tkn[1];
        out[2] = tkn[2];
        std::memcpy(out + 3, tkn + 4, tkn[2]);
        break;
    default: {
        const int len = tkn[1];
        out[1] = uint8_t(len);
        for (int i = 0; i < len; ++i) out[2 + i] = tkn[4 + len - 1 - i];
        break;
    }
    }
}

} // namespace

SI_INLINE int16_t packTokenAt(Packer& pk, TknKind kind, const uint8_t* tkn) {
    if (tkn[0] == 0) return pk.put(0);
    const int n = wireSize(kind, tkn);
    if (n < 0) return SMSG_BAD_CONTENT; // nothing of the token is written
    const int start = pk.start;
    if (start >= n) {
        writeToken(kind, tkn, pk.data + start - n);
        pk.start = start - n;
        return 0;
    }
    // Short of headroom: prepend byte by byte, so that what fits is written and the refusal is
    // reported once, as the single-byte prepends do.
    uint8_t bytes[3 + TKNEXT_SIZE];
    writeToken(kind, tkn, bytes);
    for (int i = n - 1; i >= 0; --i)
        if (int16_t rc = pk.put(bytes[i])) return rc;
    return 0;
}

// Takes pres, then the value; a take that does not fit takes nothing more and gives 2. A string or
// extension token that fails keeps len (count) 0, never more than its area holds.
SI_INLINE int16_t unpackTokenAt(Unpacker& up, TknKind kind, uint8_t* tkn) {
    const int pos = up.pos;
    const int left = up.end - pos;
    const uint8_t* p = up.data + pos;
    if (left < 1) return SMSG_EXHAUSTED;
    const uint8_t pres = p[0];
    tkn[0] = pres;
    int used = 1;
    int16_t rc = 0;
    switch (kind) {
    case TK_U8:
        if (pres == 0) break;
        if (left < 2) { rc = SMSG_EXHAUSTED; break; }
        tkn[1] = p[1];
        used = 2;
        break;
    case TK_U16:
        if (pres == 0) break;
        if (left < 3) { rc = SMSG_EXHAUSTED; break; }
        reinterpret_cast<TknU16*>(tkn)->val = uint16_t(p[1] << 8 | p[2]);
        used = 3;
        break;
    case TK_U32:
        if (pres == 0) break;
        if (left < 5) { rc = SMSG_EXHAUSTED; break; }
        reinterpret_cast<TknU32*>(tkn)->val =
            uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4];
        used = 5;
        break;
    case TK_Ext: {
        tkn[2] = 0;
        if (pres == 0) break;
        if (left < 2) { rc = SMSG_EXHAUSTED; break; }
        tkn[1] = p[1];
        used = 2;
        if (left < 3) { rc = SMSG_EXHAUSTED; break; }
        const int count = p[2];
        used = 3;
        if (left - 3 < count) { rc = SMSG_EXHAUSTED; break; }
        std::memcpy(tkn + 4, p + 3, size_t(count));
        tkn[2] = uint8_t(count);
        used += count;
        break;
    }
    default: {
        tkn[1] = 0;
        if (pres == 0) break;
        if (left < 2) { rc = SMSG_EXHAUSTED; break; }
        const int len = p[1];
        used = 2;
        if (len > stringCapacity(kind)) { rc = SMSG_BAD_CONTENT; break; }
        if (left - 2 < len) { rc = SMSG_EXHAUSTED; break; }
        for (int i = 0; i < len; ++i) tkn[4 + len - 1 - i] = p[2 + i]; // the first byte taken is val[len - 1]
        tkn[1] = uint8_t(len);
        used += len;
        break;
    }
    }
    up.pos = pos + used;
    return rc;
}


// ---- elements ----------------------------------------------------------------------------------

SI_INLINE int16_t packElemAt(Packer& pk, ElemId id, const uint8_t* rec) {
    if (rec == nullptr || rec[0] == 0) return pk.put(0);
    const ElemDesc& d = kElems[id];
    for (int i = d.ntok - 1; i >= 0; --i)
        if (int16_t rc = packTokenAt(pk, d.tok[i].kind, rec + d.tok[i].off)) return rc;
    return pk.put(rec[0]);
}

SI_INLINE int16_t unpackElemAt(Unpacker& up, ElemId id, uint8_t* rec) {
    if (int16_t rc = up.u8(rec[0])) return rc;
    if (rec[0] == 0) return 0;
    const ElemDesc& d = kElems[id];
    for (int i = 0; i < d.ntok; ++i)
        if (int16_t rc = unpackTokenAt(up, d.tok[i].kind, rec + d.tok[i].off)) return rc;
    return 0;
}

// The entries for the other units.
int16_t packToken(Packer& pk, TknKind kind, const uint8_t* tkn) { return packTokenAt(pk, kind, tkn); }
int16_t unpackToken(Unpacker& up, TknKind kind, uint8_t* tkn) { return unpackTokenAt(up, kind, tkn); }
int16_t packElem(Packer& pk, ElemId id, const uint8_t* rec) { return packElemAt(pk, id, rec); }
int16_t unpackElem(Unpacker& up, ElemId id, uint8_t* rec) { return unpackElemAt(up, id, rec); }

// ---- lists and primitives ------------------------------------------------------------------------

namespace {

// The header fields in wire order, per layout.
enum HdrField : uint8_t { H16, H32A, H32B, H32C, H8 };
struct HdrOrder {
    HdrField f[5];
    uint8_t n;
};
constexpr HdrOrder kHdrOrder[] = {
    {{}, 0},                             // HDR_NONE
    {{H16, H32A, H32B, H32C}, 4},        // HDR_STD
    {{H16, H32A, H32B, H8, H32C}, 5},    // HDR_H8_BEFORE_C
    {{H16, H32A, H32B, H32C, H8}, 5},    // HDR_H8_AFTER_C
};

} // namespace

int16_t packHeader(Packer& pk, HdrLayout layout, const IsupPrimitiveHeader& h) {
    const HdrOrder& o = kHdrOrder[layout];
    uint8_t bytes[15];
    int n = 0;
    for (int i = 0; i < o.n; ++i) {
        uint32_t v = 0;
        int width = 4;
        switch (o.f[i]) {
        case H16: v = uint16_t(h.h16), width = 2; break;
        case H32A: v = h.h32a; break;
        case H32B: v = h.h32b; break;
        case H32C: v = h.h32c; break;
        case H8: v = h.h8, width = 1; break;
        }
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) bytes[n++] = uint8_t(v >> shift);
    }
    for (int i = n - 1; i >= 0; --i) // byte by byte from the last, so that a refusal comes as usual
        if (int16_t rc = pk.put(bytes[i])) return rc;
    return 0;
}

namespace {

const List* selectList(const PrimDesc& d, uint8_t selector) {
    for (size_t i = 0; i < d.nrows; ++i)
        if (selector >= d.rows[i].lo && selector <= d.rows[i].hi) return d.indication ? d.rows[i].ind : d.rows[i].req;
    return nullptr;
}

} // namespace

int16_t packList(Packer& pk, const List& list, const uint8_t* evnt) {
    for (int i = list.n - 1; i >= 0; --i) {
        const Item& it = list.items[i];
        int16_t rc;
        if (evnt == nullptr) {
            rc = pk.put(0);
        } else if (it.bicc == EL_COUNT) {
            rc = packElemAt(pk, it.elem, evnt + it.off);
        } else {
            const uint8_t* isup = evnt + it.off;
            const uint8_t* bicc = evnt + it.biccOff;
            if (bicc[0] != 0 && isup[0] != 0) return SMSG_BAD_CONTENT;
            rc = bicc[0] != 0 ? packElemAt(pk, it.bicc, bicc) : packElemAt(pk, it.elem, isup);
        }
        if (rc) return rc;
    }
    return 0;
}

int16_t unpackList(Unpacker& up, const List& list, uint8_t* evnt) {
    for (size_t i = 0; i < list.n; ++i) {
        const Item& it = list.items[i];
        if (int16_t rc = unpackElemAt(up, it.elem, evnt + it.off)) return rc;
        if (it.bicc != EL_COUNT)
            if (int16_t rc = unpackElemAt(up, it.bicc, evnt + it.biccOff)) return rc;
    }
    return 0;
}

int16_t packExt(Packer& pk, const uint8_t* ext) {
    for (int i = ISUP_NUM_ELEMENT_EXT - 1; i >= 0; --i)
        if (int16_t rc = packElemAt(pk, EL_ElementExt, ext + i * sizeof(ElementExt))) return rc;
    return 0;
}

int16_t unpackExt(Unpacker& up, uint8_t* ext) {
    for (int i = 0; i < ISUP_NUM_ELEMENT_EXT; ++i)
        if (int16_t rc = unpackElemAt(up, EL_ElementExt, ext + i * sizeof(ElementExt))) return rc;
    return 0;
}

int16_t packPrim(const PrimDesc& d, const IsupPrimitiveHeader& hdr, const void* evnt, uint8_t selector,
                 MsgBuffer* m) {
    const auto* ev = static_cast<const uint8_t*>(evnt);
    if (ev == nullptr && !d.nullable) return SMSG_BAD_CONTENT;
    return withPacker(m, [&](Packer& pk) -> int16_t {
        if (ev)
            if (int16_t rc = packExt(pk, ev + d.extOff)) return rc;
        const List* list = d.rows ? selectList(d, selector) : d.list;
        if (list == &kRefused) return SMSG_BAD_CONTENT;
        if (list)
            if (int16_t rc = packList(pk, *list, ev)) return rc;
        if (d.rows)
            if (int16_t rc = pk.put(selector)) return rc;
        if (int16_t rc = packHeader(pk, d.hdr, hdr)) return rc;
        return pk.put(d.code);
    });
}

int16_t unpackPrim(const PrimDesc& d, void* evnt, uint8_t* h8, uint8_t* selector, MsgBuffer* m) {
    auto* ev = static_cast<uint8_t*>(evnt);
    if (ev == nullptr) return SMSG_BAD_CONTENT;
    return withUnpacker(m, [&](Unpacker& up) -> int16_t {
        uint8_t v;
        if (d.hdr == HDR_H8_AFTER_C) {
            if (int16_t rc = up.u8(v)) return rc;
            if (h8) *h8 = v;
        }
        const List* list = d.list;
        if (d.rows) {
            if (int16_t rc = up.u8(v)) return rc;
            if (selector) *selector = v;
            list = selectList(d, v);
        }
        if (list)
            if (int16_t rc = unpackList(up, *list, ev)) return rc;
        return unpackExt(up, ev + d.extOff);
    });
}

} // namespace si
