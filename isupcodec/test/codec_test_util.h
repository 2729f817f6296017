// Test helpers: buffers, hex, and an encoder of the wire rules written from the expected tables
// alone, so that the codec's bytes are compared with bytes it did not make.
#ifndef ISUP_CODEC_TEST_UTIL_H
#define ISUP_CODEC_TEST_UTIL_H

#include "expected_tables.h"
#include "isup_codec.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace isuptest {

using Bytes = std::vector<uint8_t>;

// "01 02 0a" -> {1, 2, 10}
inline Bytes hex(const char* s) {
    Bytes out;
    unsigned v;
    int n;
    while (std::sscanf(s, " %2x%n", &v, &n) == 1) {
        out.push_back(uint8_t(v));
        s += n;
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes zeros(size_t n) { return Bytes(n, 0); }

// A cleared buffer with start = end = the given index, or one holding a message.
struct Buf {
    MsgBuffer m;
    explicit Buf(int start = MSGBUF_API_START) {
        std::memset(&m, 0, sizeof m);
        m.start = m.end = int16_t(start);
    }
    static Buf holding(const Bytes& b, int start = 0) {
        Buf buf(start);
        if (!b.empty()) std::memcpy(buf.m.data + start, b.data(), b.size());
        buf.m.end = int16_t(start + b.size());
        return buf;
    }
    Bytes bytes() const { return Bytes(m.data + m.start, m.data + m.end); }
    int len() const { return m.end - m.start; }
};

// ---- tokens, by the expected kind strings ------------------------------------------------------

enum class K { U8, U16, U32, Str, StrE, Ext };

inline std::vector<K> parseKinds(const char* s) {
    std::vector<K> out;
    char word[16];
    int n;
    while (std::sscanf(s, " %15s%n", word, &n) == 1) {
        s += n;
        int count = 1;
        const char* name = word;
        if (word[0] >= '0' && word[0] <= '9') {
            count = std::atoi(word);
            while (*name >= '0' && *name <= '9') ++name;
        }
        K k = std::string(name) == "U8"     ? K::U8
              : std::string(name) == "U16"  ? K::U16
              : std::string(name) == "U32"  ? K::U32
              : std::string(name) == "Str"  ? K::Str
              : std::string(name) == "StrE" ? K::StrE
                                            : K::Ext;
        out.insert(out.end(), size_t(count), k);
    }
    return out;
}

inline size_t tokenSize(K k) {
    switch (k) {
    case K::U8:
    case K::U16: return 4;
    case K::U32: return 8;
    case K::Str: return 140;
    default: return 260;
    }
}

inline size_t elementSize(const std::vector<K>& kinds) {
    size_t n = 4;
    for (K k : kinds) n += tokenSize(k);
    return n;
}

// Fills an element record with contents that differ per token and per seed. sparse leaves every
// third token absent; the element's presence byte is set to pres.
inline void fillElement(const std::vector<K>& kinds, uint8_t* rec, uint8_t seed, bool sparse, uint8_t pres = 1) {
    rec[0] = pres;
    size_t off = 4;
    for (size_t j = 0; j < kinds.size(); ++j) {
        uint8_t* t = rec + off;
        off += tokenSize(kinds[j]);
        if (sparse && (j + seed) % 3 == 2) continue;
        t[0] = (j % 5 == 4) ? 0x80 : 1; // presence bytes travel as they stand
        switch (kinds[j]) {
        case K::U8: t[1] = uint8_t(seed + j * 7); break;
        case K::U16: {
            uint16_t v = uint16_t((seed << 8 | j) ^ 0x1234);
            std::memcpy(t + 2, &v, 2);
            break;
        }
        case K::U32: {
            uint32_t v = 0x01020304u * uint32_t(j + 1) + seed;
            std::memcpy(t + 4, &v, 4);
            break;
        }
        case K::Str:
            t[1] = uint8_t(1 + (j + seed) % 5);
            for (int i = 0; i < t[1]; ++i) t[4 + i] = uint8_t(0x30 + i + seed);
            break;
        case K::StrE:
            t[1] = uint8_t(200 + j);
            for (int i = 0; i < t[1]; ++i) t[4 + i] = uint8_t(i ^ seed);
            break;
        case K::Ext:
            t[1] = uint8_t(7 + seed);
            t[2] = 3;
            for (int i = 0; i < 3; ++i) t[4 + i] = uint8_t(0x10 + i);
            break;
        }
    }
}

// The wire form of an element record: [pres] and, when present, each token by its rule.
inline Bytes encodeElement(const std::vector<K>& kinds, const uint8_t* rec) {
    Bytes out{rec[0]};
    if (rec[0] == 0) return out;
    size_t off = 4;
    for (K k : kinds) {
        const uint8_t* t = rec + off;
        off += tokenSize(k);
        out.push_back(t[0]);
        if (t[0] == 0) continue;
        switch (k) {
        case K::U8: out.push_back(t[1]); break;
        case K::U16: {
            uint16_t v;
            std::memcpy(&v, t + 2, 2);
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v));
            break;
        }
        case K::U32: {
            uint32_t v;
            std::memcpy(&v, t + 4, 4);
            for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
            break;
        }
        case K::Str:
        case K::StrE:
            out.push_back(t[1]);
            for (int i = t[1] - 1; i >= 0; --i) out.push_back(t[4 + i]); // reversed on the wire
            break;
        case K::Ext:
            out.push_back(t[1]);
            out.push_back(t[2]);
            for (int i = 0; i < t[2]; ++i) out.push_back(t[4 + i]);
            break;
        }
    }
    return out;
}

// kindsOf<CdPtyNum>() is the expected kind string of an element record type.
template <class T> const char* kindsOf();
#define ISUPTEST_KINDS_(name, kinds) \
    template <> inline const char* kindsOf<name>() { return kinds; }
EXPECTED_ELEMENTS(ISUPTEST_KINDS_)
#undef ISUPTEST_KINDS_

// ---- element lists -----------------------------------------------------------------------------

struct Place {
    size_t off;
    const char* kinds;
    size_t biccOff;
    const char* biccKinds; // nullptr: not a compatibility pair
};

struct Expect {
    enum Kind { Listed, Refused } kind;
    std::vector<Place> places;
};

struct TypeRowX {
    int lo, hi;
    Expect req, ind;
};

// The expected list macros; Rec must name the event record where they are expanded.
#define P(m) isuptest::Place{offsetof(Rec, m), isuptest::kindsOf<decltype(Rec::m)>(), 0, nullptr}
#define PB(m, b) \
    isuptest::Place{offsetof(Rec, m), isuptest::kindsOf<decltype(Rec::m)>(), offsetof(Rec, b), \
                    isuptest::kindsOf<decltype(Rec::b)>()}
#define LIST(...) isuptest::Expect{isuptest::Expect::Listed, {__VA_ARGS__}}
#define NONE isuptest::Expect{isuptest::Expect::Listed, {}}
#define REFUSED isuptest::Expect{isuptest::Expect::Refused, {}}

inline const Expect& expectFor(const std::vector<TypeRowX>& rows, int type, bool indication) {
    static const Expect none{Expect::Listed, {}};
    for (const TypeRowX& r : rows)
        if (type >= r.lo && type <= r.hi) return indication ? r.ind : r.req;
    return none;
}

// How the members of a list are filled: a distinct presence byte per member and no tokens, or
// populated tokens (sparse or full).
enum class Fill { Markers, Sparse, Full };

inline void fillPlace(uint8_t* evnt, size_t off, const char* kinds, int k, Fill how) {
    if (how == Fill::Markers) {
        evnt[off] = uint8_t(k + 1);
        return;
    }
    fillElement(parseKinds(kinds), evnt + off, uint8_t(k), how == Fill::Sparse);
}

// Fills the members of the places; useBicc chooses which member of each pair is filled in a request
// (an indication fills both).
inline void fillPlaces(const std::vector<Place>& places, uint8_t* evnt, Fill how, bool indication, bool useBicc) {
    int k = 0;
    for (const Place& p : places) {
        if (p.biccKinds == nullptr) {
            fillPlace(evnt, p.off, p.kinds, k++, how);
        } else if (indication) {
            fillPlace(evnt, p.off, p.kinds, k++, how);
            fillPlace(evnt, p.biccOff, p.biccKinds, k++, how);
        } else if (useBicc) {
            fillPlace(evnt, p.biccOff, p.biccKinds, k++, how);
        } else {
            fillPlace(evnt, p.off, p.kinds, k++, how);
        }
    }
}

// The body of a request (a pair as its one present record) or of an indication (both records).
inline Bytes encodeBody(const std::vector<Place>& places, const uint8_t* evnt, bool indication) {
    Bytes out;
    for (const Place& p : places) {
        if (p.biccKinds == nullptr) {
            out = out + encodeElement(parseKinds(p.kinds), evnt + p.off);
        } else if (indication) {
            out = out + encodeElement(parseKinds(p.kinds), evnt + p.off) +
                  encodeElement(parseKinds(p.biccKinds), evnt + p.biccOff);
        } else {
            const bool bicc = evnt[p.biccOff] != 0;
            out = out + (bicc ? encodeElement(parseKinds(p.biccKinds), evnt + p.biccOff)
                              : encodeElement(parseKinds(p.kinds), evnt + p.off));
        }
    }
    return out;
}

inline Bytes encodeExt(const ElementExt* ext) {
    Bytes out;
    for (int i = 0; i < ISUP_NUM_ELEMENT_EXT; ++i)
        out = out + encodeElement(parseKinds("Ext"), reinterpret_cast<const uint8_t*>(&ext[i]));
    return out;
}

inline void fillExt(ElementExt* ext) {
    for (int i = 0; i < ISUP_NUM_ELEMENT_EXT; i += 3)
        fillElement(parseKinds("Ext"), reinterpret_cast<uint8_t*>(&ext[i]), uint8_t(i), false);
}

// ---- header ------------------------------------------------------------------------------------

constexpr int16_t kH16 = 0x0102;
constexpr uint32_t kH32a = 0x11121314, kH32b = 0x21222324, kH32c = 0x31323334;
constexpr uint8_t kH8 = 0x41;

inline Bytes hdrStd() { return hex("01 02 11 12 13 14 21 22 23 24 31 32 33 34"); }
inline Bytes hdrH8BeforeC() { return hex("01 02 11 12 13 14 21 22 23 24 41 31 32 33 34"); }
inline Bytes hdrH8AfterC() { return hex("01 02 11 12 13 14 21 22 23 24 31 32 33 34 41"); }

} // namespace isuptest

#endif
