// The ISUP parameter elements: every one of them against its expected token list.
#include "codec_test_util.h"

#include <string>

using namespace isuptest;

namespace {

struct ElementCase {
    const char* name;
    const char* kinds;
    size_t size;
    int16_t (*pk)(const void*, MsgBuffer*);
    int16_t (*unpk)(void*, MsgBuffer*);
};

template <class T, int16_t (*Pk)(const T*, MsgBuffer*)> int16_t pkOf(const void* p, MsgBuffer* m) {
    return Pk(static_cast<const T*>(p), m);
}
template <class T, int16_t (*Unpk)(T*, MsgBuffer*)> int16_t unpkOf(void* p, MsgBuffer* m) {
    return Unpk(static_cast<T*>(p), m);
}

#define ELEMENT_CASE_(name, kinds) {#name, kinds, sizeof(name), pkOf<name, siPk##name>, unpkOf<name, siUnpk##name>},
const ElementCase kElements[] = {EXPECTED_ELEMENTS(ELEMENT_CASE_)};
#undef ELEMENT_CASE_

void PrintTo(const ElementCase& c, std::ostream* os) { *os << c.name; }

class Element : public testing::TestWithParam<ElementCase> {};

TEST(Elements, AllOfThem) { EXPECT_EQ(sizeof kElements / sizeof kElements[0], 103u); }

TEST_P(Element, RecordLayout) {
    const ElementCase& c = GetParam();
    EXPECT_EQ(c.size, elementSize(parseKinds(c.kinds)));
}

// Fully and sparsely populated records pack to the bytes of the wire rule and unpack back to the
// same record; each cut of the bytes gives 2.
TEST_P(Element, PacksAndUnpacksByteExact) {
    const ElementCase& c = GetParam();
    const std::vector<K> kinds = parseKinds(c.kinds);
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse ? "sparse" : "full");
        std::vector<uint8_t> rec(c.size, 0);
        fillElement(kinds, rec.data(), 3, sparse, sparse ? 0x81 : 1);
        const Bytes wire = encodeElement(kinds, rec.data());

        Buf b;
        ASSERT_EQ(c.pk(rec.data(), &b.m), 0);
        ASSERT_EQ(b.bytes(), wire);

        std::vector<uint8_t> back(c.size, 0);
        ASSERT_EQ(c.unpk(back.data(), &b.m), 0);
        EXPECT_EQ(b.len(), 0);
        EXPECT_EQ(back, rec);

        for (size_t n = 0; n < wire.size(); ++n) {
            Buf cut = Buf::holding(Bytes(wire.begin(), wire.begin() + long(n)), 1600 - int(n));
            std::vector<uint8_t> part(c.size, 0);
            ASSERT_EQ(c.unpk(part.data(), &cut.m), 2) << "cut at " << n;
            ASSERT_LE(cut.m.start, cut.m.end);
        }
    }
}

// An absent element is the byte 0 whatever its tokens hold, and unpacking it touches no token; a
// present element with no token present is its presence byte and one 0 per token.
TEST_P(Element, AbsentAndEmpty) {
    const ElementCase& c = GetParam();
    const std::vector<K> kinds = parseKinds(c.kinds);
    std::vector<uint8_t> rec(c.size, 0);
    fillElement(kinds, rec.data(), 1, false, 0);
    Buf b;
    ASSERT_EQ(c.pk(rec.data(), &b.m), 0);
    EXPECT_EQ(b.bytes(), hex("00"));
    std::vector<uint8_t> kept = rec;
    kept[0] = 9;
    ASSERT_EQ(c.unpk(kept.data(), &b.m), 0);
    EXPECT_EQ(kept, rec);

    std::vector<uint8_t> empty(c.size, 0);
    empty[0] = 1;
    Buf e;
    ASSERT_EQ(c.pk(empty.data(), &e.m), 0);
    EXPECT_EQ(e.bytes(), hex("01") + zeros(kinds.size()));
}

INSTANTIATE_TEST_SUITE_P(Isup, Element, testing::ValuesIn(kElements),
                         [](const testing::TestParamInfo<ElementCase>& i) { return std::string(i.param.name); });

TEST(Elements, GoldenBytes) {
    CdPtyNum cd{};
    cd.t1 = {1, 1, {}};
    cd.t2 = {1, 2, {}};
    cd.t3 = {1, 3, {}};
    cd.t4 = {1, 4, {}};
    cd.t5 = {1, 5, {}};
    cd.t6 = {1, 6, {}};
    cd.t7.pres = 1;
    cd.t7.len = 2;
    cd.t7.val[0] = 0x21;
    cd.t7.val[1] = 0x43;
    Buf absent;
    ASSERT_EQ(siPkCdPtyNum(&cd, &absent.m), 0);
    EXPECT_EQ(absent.bytes(), hex("00"));

    cd.eh.pres = 1;
    Buf b;
    ASSERT_EQ(siPkCdPtyNum(&cd, &b.m), 0);
    EXPECT_EQ(b.bytes(), hex("01  01 01  01 02  01 03  01 04  01 05  01 06  01 02 43 21"));

    CallRef ref{};
    ref.eh.pres = 1;
    Buf r;
    ASSERT_EQ(siPkCallRef(&ref, &r.m), 0);
    EXPECT_EQ(r.bytes(), hex("01 00 00"));

    ElementExt ext{};
    ext.eh.pres = 1;
    ext.t1.pres = 1;
    ext.t1.tag = 0x30;
    ext.t1.count = 3;
    ext.t1.val[0] = 0xA;
    ext.t1.val[1] = 0xB;
    ext.t1.val[2] = 0xC;
    Buf x;
    ASSERT_EQ(siPkElementExt(&ext, &x.m), 0);
    EXPECT_EQ(x.bytes(), hex("01 01 30 03 0A 0B 0C"));

    BusinessGrp bg{};
    bg.eh.pres = 1;
    bg.t6 = {1, {}, 0xDEADBEEF};
    bg.t7 = {1, 0, 0xCAFE};
    bg.t8 = {1, 0x42, {}};
    Buf g;
    ASSERT_EQ(siPkBusinessGrp(&bg, &g.m), 0);
    EXPECT_EQ(g.bytes(), hex("01 00 00 00 00 00 01 DE AD BE EF 01 CA FE 01 42"));
}

// A present element cut after its presence byte gives 2 and keeps the presence byte.
TEST(Elements, CutAfterPresenceKeepsIt) {
    Buf b = Buf::holding(hex("01"), 0);
    CdPtyNum cd{};
    EXPECT_EQ(siUnpkCdPtyNum(&cd, &b.m), 2);
    EXPECT_EQ(cd.eh.pres, 1);
    EXPECT_EQ(b.len(), 0);
}

// A string token above its area inside an element gives 1 on both sides and nothing more is read.
TEST(Elements, OverlongStringInsideAnElement) {
    CauseDgn cause{};
    cause.eh.pres = 1;
    cause.t6.pres = 1;
    cause.t6.len = 200;
    Buf b;
    EXPECT_EQ(siPkCauseDgn(&cause, &b.m), 1);
    EXPECT_EQ(b.len(), 0);

    Buf in = Buf::holding(hex("01 00 00 00 00 00 01 C8") + Bytes(200, 0x33), 0);
    CauseDgn out{};
    EXPECT_EQ(siUnpkCauseDgn(&out, &in.m), 1);
    EXPECT_EQ(out.t6.len, 0);
    EXPECT_EQ(in.m.start, 8);
}

} // namespace
