// The ISUP parameter elements: one descriptor per row of the element table (its tokens in wire
// order, with their offsets in the record), and the siPk/siUnpk entries.
#include "si_engine.h"

namespace si {

// The kind of a token type.
template <class T> struct KindOf;
template <> struct KindOf<TknU8> { static constexpr TknKind kind = TK_U8; };
template <> struct KindOf<TknU16> { static constexpr TknKind kind = TK_U16; };
template <> struct KindOf<TknU32> { static constexpr TknKind kind = TK_U32; };
template <> struct KindOf<TknStr> { static constexpr TknKind kind = TK_Str; };
template <> struct KindOf<TknStrE> { static constexpr TknKind kind = TK_StrE; };
template <> struct KindOf<TknStrM> { static constexpr TknKind kind = TK_StrM; };
template <> struct KindOf<TknStrS> { static constexpr TknKind kind = TK_StrS; };
template <> struct KindOf<TknExt> { static constexpr TknKind kind = TK_Ext; };

namespace {

// The token descriptors of each element, from the same rows as the records: the kind is read off
// the member's type and the offset off the member.
#define SI_TKN_DESC_(E, i, k) \
    {KindOf<decltype(E::ISUP_PP_TNAME(i))>::kind, uint16_t(offsetof(E, ISUP_PP_TNAME(i)))},
#define SI_ELEM_TOKENS_(name, ...) constexpr TknDesc kTkn##name[] = {ISUP_PP_FOR_EACH(SI_TKN_DESC_, name, __VA_ARGS__)};
ISUP_ELEMENTS(SI_ELEM_TOKENS_)
#undef SI_ELEM_TOKENS_
#undef SI_TKN_DESC_

// Tokens start on 4-byte boundaries and fill the record: header, then every token back to back.
constexpr bool packedBehindHeader(const TknDesc* tok, size_t n, size_t size) {
    size_t off = sizeof(ElmtHdr);
    for (size_t i = 0; i < n; ++i) {
        if (tok[i].off != off || off % 4 != 0) return false;
        switch (tok[i].kind) {
        case TK_U8: off += sizeof(TknU8); break;
        case TK_U16: off += sizeof(TknU16); break;
        case TK_U32: off += sizeof(TknU32); break;
        case TK_Str: off += sizeof(TknStr); break;
        case TK_StrE: off += sizeof(TknStrE); break;
        case TK_StrM: off += sizeof(TknStrM); break;
        case TK_StrS: off += sizeof(TknStrS); break;
        case TK_Ext: off += sizeof(TknExt); break;
        }
    }
    return off == size;
}
#define SI_ELEM_LAYOUT_(name, ...)                                                                     \
    static_assert(offsetof(name, eh) == 0, #name);                                                     \
    static_assert(packedBehindHeader(kTkn##name, sizeof kTkn##name / sizeof kTkn##name[0], sizeof(name)), #name);
ISUP_ELEMENTS(SI_ELEM_LAYOUT_)
#undef SI_ELEM_LAYOUT_

} // namespace

#define SI_ELEM_DESC_(name, ...) {#name, uint16_t(sizeof(name)), uint8_t(sizeof kTkn##name / sizeof kTkn##name[0]), kTkn##name},
const ElemDesc kElems[EL_COUNT] = {ISUP_ELEMENTS(SI_ELEM_DESC_)};
#undef SI_ELEM_DESC_

} // namespace si

extern "C" {

#define SI_ELEM_ENTRIES_(name, ...)                                                                    \
    int16_t siPk##name(const name* p, MsgBuffer* mBuf) {                                               \
        return si::withPacker(mBuf, [&](si::Packer& pk) {                                              \
            return si::packElem(pk, si::EL_##name, reinterpret_cast<const uint8_t*>(p));              \
        });                                                                                            \
    }                                                                                                  \
    int16_t siUnpk##name(name* p, MsgBuffer* mBuf) {                                                   \
        return si::withUnpacker(mBuf, [&](si::Unpacker& up) {                                          \
            return si::unpackElem(up, si::EL_##name, reinterpret_cast<uint8_t*>(p));                  \
        });                                                                                            \
    }
ISUP_ELEMENTS(SI_ELEM_ENTRIES_)
#undef SI_ELEM_ENTRIES_

} // extern "C"
