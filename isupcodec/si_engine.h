// Inside of the ISUP codec: the descriptors that the one pack/unpack engine walks, and the cursors it
// walks them with. Not installed; the public functions are thin entries into what is declared here,
// and none of the codec's own code calls a public name, so a different SAddPreMsg loaded into the
// same process never changes what the codec does.
#ifndef SI_ENGINE_H
#define SI_ENGINE_H

#include "isup_codec.h"

#include <cstddef>
#include <cstdint>

namespace si {

// ---- cursors -----------------------------------------------------------------------------------

// True when 0 <= start <= end <= 1600.
inline bool framed(const MsgBuffer* m) {
    return m->start >= 0 && m->start <= m->end && m->end <= MSGBUF_DATA_SIZE;
}

int16_t headroomExhausted(); // prints the prepend refusal, returns -1

// Prepends into data[0 .. start - 1]; put() is SAddPreMsg on a local copy of the start index.
struct Packer {
    uint8_t* data;
    int start;

    int16_t put(uint8_t b) {
        if (start <= 0) return headroomExhausted();
        data[--start] = b;
        return 0;
    }
    int16_t putU16(uint32_t v) {
        if (int16_t rc = put(uint8_t(v))) return rc;
        return put(uint8_t(v >> 8));
    }
    int16_t putU32(uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            if (int16_t rc = put(uint8_t(v >> shift))) return rc;
        return 0;
    }
};

// Takes from data[pos .. end - 1]; a take that does not fit takes nothing and gives 2.
struct Unpacker {
    const uint8_t* data;
    int pos;
    int end;

    bool has(int n) const { return end - pos >= n; }
    int16_t u8(uint8_t& out) {
        if (!has(1)) return SMSG_EXHAUSTED;
        out = data[pos++];
        return 0;
    }
    int16_t u16(uint16_t& out) {
        if (!has(2)) return SMSG_EXHAUSTED;
        out = uint16_t(data[pos] << 8 | data[pos + 1]);
        pos += 2;
        return 0;
    }
    int16_t u32(uint32_t& out) {
        if (!has(4)) return SMSG_EXHAUSTED;
        out = uint32_t(data[pos]) << 24 | uint32_t(data[pos + 1]) << 16 | uint32_t(data[pos + 2]) << 8 |
              data[pos + 3];
        pos += 4;
        return 0;
    }
};

// Runs fn(Packer&) on a buffer whose indexes are sound and stores the new start whatever the result;
// a malformed buffer gives -1 and is not touched.
template <class Fn> int16_t withPacker(MsgBuffer* m, Fn&& fn) {
    if (!framed(m)) return SMSG_NO_ROOM;
    Packer pk{m->data, m->start};
    int16_t rc = fn(pk);
    m->start = int16_t(pk.start);
    return rc;
}

// The same for taking; a malformed frame gives 2 and is not touched.
template <class Fn> int16_t withUnpacker(MsgBuffer* m, Fn&& fn) {
    if (!framed(m)) return SMSG_EXHAUSTED;
    Unpacker up{m->data, m->start, m->end};
    int16_t rc = fn(up);
    m->start = int16_t(up.pos);
    return rc;
}

// ---- tokens and elements -----------------------------------------------------------------------

enum TknKind : uint8_t { TK_U8, TK_U16, TK_U32, TK_Str, TK_StrE, TK_StrM, TK_StrS, TK_Ext };

// One token by its wire rule.
int16_t packToken(Packer& pk, TknKind kind, const uint8_t* tkn);
int16_t unpackToken(Unpacker& up, TknKind kind, uint8_t* tkn);
// The value bytes of a string or extension token; 0 for numbers.
constexpr int stringCapacity(TknKind kind) {
    switch (kind) {
    case TK_Str: return TKNSTR_SIZE;
    case TK_StrE: return TKNSTRE_SIZE;
    case TK_StrM: return TKNSTRM_SIZE;
    case TK_StrS: return TKNSTRS_SIZE;
    case TK_Ext: return TKNEXT_SIZE;
    default: return 0;
    }
}

struct TknDesc {
    TknKind kind;
    uint16_t off; // from the start of the element record
};

struct ElemDesc {
    const char* name;
    uint16_t size;
    uint8_t ntok;
    const TknDesc* tok;
};

enum ElemId : uint8_t {
#define SI_ELEM_ID_(name, ...) EL_##name,
    ISUP_ELEMENTS(SI_ELEM_ID_)
#undef SI_ELEM_ID_
    EL_COUNT
};
extern const ElemDesc kElems[EL_COUNT];

#define SI_ELEM_SIZE_(name, ...) uint16_t(sizeof(name)),
constexpr uint16_t kElemSize[EL_COUNT] = {ISUP_ELEMENTS(SI_ELEM_SIZE_)};
#undef SI_ELEM_SIZE_

// The element id of an element record type: ElemOf<CdPtyNum>::id.
template <class T> struct ElemOf;
#define SI_ELEM_OF_(name, ...) \
    template <> struct ElemOf<name> { static constexpr ElemId id = EL_##name; };
ISUP_ELEMENTS(SI_ELEM_OF_)
#undef SI_ELEM_OF_

// An element record: its presence byte, then (when it is not 0) its tokens. A null record packs
// as absent, and nothing of an absent element is read.
int16_t packElem(Packer& pk, ElemId id, const uint8_t* rec);
int16_t unpackElem(Unpacker& up, ElemId id, uint8_t* rec);

// ---- element lists -----------------------------------------------------------------------------

// One place of an event record's list: a member, or a compatibility pair (ISUP member, BICC member).
struct Item {
    uint16_t off;
    uint16_t biccOff;
    ElemId elem;
    ElemId bicc; // EL_COUNT: not a pair
};

struct List {
    const Item* items;
    uint8_t n;
};

// A request: the items from last to first, a pair as one record (1 when both are present). A null
// event record packs every item absent.
int16_t packList(Packer& pk, const List& list, const uint8_t* evnt);
// An indication: the items in order, both records of a pair.
int16_t unpackList(Unpacker& up, const List& list, uint8_t* evnt);
// The eight extension elements at ext: [7] .. [0] prepended, [0] .. [7] taken.
int16_t packExt(Packer& pk, const uint8_t* ext);
int16_t unpackExt(Unpacker& up, uint8_t* ext);

// ---- primitives --------------------------------------------------------------------------------

// Where the header puts h8, if anywhere.
enum HdrLayout : uint8_t { HDR_NONE, HDR_STD, HDR_H8_BEFORE_C, HDR_H8_AFTER_C };

// The element list of a selector value (event type or data choice) in both directions. A null list
// carries no elements; kRefused refuses the request.
struct TypeRow {
    uint8_t lo, hi;
    const List* req;
    const List* ind;
};
extern const List kRefused;

struct PrimDesc {
    uint8_t code;
    bool indication;
    HdrLayout hdr;       // requests: the header; indications: HDR_H8_AFTER_C takes h8
    const List* list;    // the list of a primitive without selector byte
    const TypeRow* rows; // or the rows of its selector byte
    uint8_t nrows;
    uint16_t extOff;     // offset of elementExt in the event record
    uint16_t evntSize;   // size of the event record
    bool nullable;       // a request without event record packs its elements absent, no extension block
};

// Every primitive that the engine packs or unpacks, by code; nullptr for the others.
const PrimDesc* findPrim(uint8_t code);

// The header fields from the last to h16, in the given layout.
int16_t packHeader(Packer& pk, HdrLayout layout, const IsupPrimitiveHeader& h);

// Packs a whole request: extension block, elements, selector byte, header, code.
int16_t packPrim(const PrimDesc& d, const IsupPrimitiveHeader& hdr, const void* evnt, uint8_t selector,
                 MsgBuffer* m);
// Unpacks an indication behind its header: h8 (status), selector byte, elements, extension block.
int16_t unpackPrim(const PrimDesc& d, void* evnt, uint8_t* h8, uint8_t* selector, MsgBuffer* m);

} // namespace si

#endif
