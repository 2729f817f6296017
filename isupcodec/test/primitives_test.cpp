// The ISUP primitives: golden bytes, every element list of every primitive and event type in both
// directions against the expected lists, truncation at every byte, headroom, malformed frames.
#include "codec_test_util.h"

#include <functional>
#include <string>
#include <type_traits>

using namespace isuptest;

namespace {

// ---- event records ---------------------------------------------------------------------------------

// Members in memory order with the expected element types, back to back, elementExt last.
template <class R> size_t expectMembers(const std::vector<std::pair<size_t, size_t>>& members) {
    // The running offset is the sum of the element sizes so far, so each member must start exactly
    // where the one before it ended. One padding byte between two members makes the first
    // comparison after it fail.
    size_t off = 0;
    for (auto [at, size] : members) {
        EXPECT_EQ(at, off);
        off += size;
    }
    // The extension array must follow the last listed member directly. The size check after it
    // then rules out both tail padding and a member placed behind the array that the list does not
    // name.
    EXPECT_EQ(offsetof(R, elementExt), off);
    EXPECT_EQ(sizeof(R), off + ISUP_NUM_ELEMENT_EXT * sizeof(ElementExt));
    return off;
}

// The type is checked while compiling, the offset while running. The size returned comes from the
// kinds text of the element and not from sizeof, so the sum in expectMembers is a second opinion
// on what the compiler laid out.
template <class Want, class Got> std::pair<size_t, size_t> member(size_t off) {
    static_assert(std::is_same_v<Want, Got>, "member of the expected element type");
    return {off, elementSize(parseKinds(kindsOf<Want>()))};
}
// The expansion ends in a comma, so a member list macro becomes the inside of a braced
// initializer. It refers to Rec, which is why every block of the test below declares that alias
// before using it.
#define MEMBER_(T, m) member<T, decltype(Rec::m)>(offsetof(Rec, m)),

TEST(EventRecords, MembersInOrderWithTheirElements) {
    {
        using Rec = ConEvnt;
        expectMembers<Rec>({CON_MEMBERS(MEMBER_)});
    }
    {
        using Rec = RelEvnt;
        expectMembers<Rec>({REL_MEMBERS(MEMBER_)});
    }
    {
        using Rec = DatEvnt;
        expectMembers<Rec>({DAT_MEMBERS(MEMBER_)});
    }
    {
        using Rec = SuspEvnt;
        expectMembers<Rec>({SUSP_MEMBERS(MEMBER_)});
        // Because both names are the same type, this block covers the resume record too, and a
        // test may pass a SuspEvnt to the resume functions without a cast.
        static_assert(std::is_same_v<SuspEvnt, ResmEvnt>, "one layout under two names");
    }
    {
        using Rec = CnStEvnt;
        expectMembers<Rec>({CNST_MEMBERS(MEMBER_)});
    }
    {
        using Rec = FacEvnt;
        expectMembers<Rec>({FAC_MEMBERS(MEMBER_)});
    }
    {
        using Rec = StaEvnt;
        expectMembers<Rec>({STA_MEMBERS(MEMBER_)});
    }
    // 276 bytes less the 4 in front of data leave 272, the longest raw length the request accepts
    // further down. Changing the array size changes that bound as well.
    EXPECT_EQ(sizeof(RawEvnt), 276u);
    EXPECT_EQ(offsetof(RawEvnt, data), 4u);
    // The retrieve area of the API is sized by the largest record.
    for (size_t s : {sizeof(CnStEvnt), sizeof(RelEvnt), sizeof(FacEvnt), sizeof(StaEvnt), sizeof(DatEvnt),
                     sizeof(SuspEvnt), sizeof(RawEvnt)})
        EXPECT_LT(s, sizeof(ConEvnt));
}
#undef MEMBER_

// ---- the primitives as cases -------------------------------------------------------------------------

using PackFn = std::function<int16_t(const void* evnt, uint8_t type, MsgBuffer*)>;
using UnpackFn = std::function<int16_t(void* evnt, uint8_t* type, uint8_t* h8, MsgBuffer*)>;

// One row of the parameterised tests. It handles records as plain bytes through size and extOff,
// so one test body serves every record type. A request leaves unpack empty and an indication
// leaves pack empty, so the direction flag must be looked at before either is called.
struct PrimCase {
    std::string name;
    uint8_t code;
    bool indication;
    Bytes hdr;        // a request's header on the wire
    bool hasH8;       // an indication that starts with h8
    bool selector;    // an event type byte follows the header
    // Filled only when selector is set. Cases without an event type use the single list in fixed
    // instead, and expectOf makes that choice.
    std::vector<TypeRowX> rows;
    Expect fixed;
    size_t size, extOff;
    PackFn pack;
    UnpackFn unpack;
};

// The list serves the connect request and the connect indication alike, so an edit here changes
// the expectation in both directions.
std::vector<Place> conInd() { using Rec = ConEvnt; return {CON_IND_PLACES}; }
std::vector<Place> conCfm() { using Rec = ConEvnt; return {CON_CFM_PLACES}; }
std::vector<Place> relInd() { using Rec = RelEvnt; return {REL_IND_PLACES}; }
// The release confirm and the release response carry this one element, although RelEvnt has many
// more members. ReleaseResponseCarriesTheCauseAlone fills the others to show that they stay off
// the wire.
std::vector<Place> relCfm() { using Rec = RelEvnt; return {P(causeDgn)}; }
// Used only to fill a record, so its order is not the wire order. DataChoice expects accTrnspt,
// callRef, usr2UsrInfo there, and passAlng never travels together with them.
std::vector<Place> datAll() { using Rec = DatEvnt; return {P(callRef), P(passAlng), P(usr2UsrInfo), P(accTrnspt)}; }
std::vector<Place> suspBody() { using Rec = SuspEvnt; return {P(susResInd), P(callRef)}; }
std::vector<TypeRowX> cnstRows() { using Rec = CnStEvnt; return {CNST_TYPE_ROWS}; }
std::vector<TypeRowX> facRows() { using Rec = FacEvnt; return {FAC_TYPE_ROWS}; }
std::vector<TypeRowX> staRows() { using Rec = StaEvnt; return {STA_TYPE_ROWS}; }

// Wraps a typed pack call so that it takes an untyped record and ignores the event type. R has to
// be named by the caller, because it cannot be deduced from a lambda passed where a std::function
// is expected.
template <class R> PrimCase fixedReq(const char* name, uint8_t code, Bytes hdr, std::vector<Place> places,
                                     std::function<int16_t(const R*, MsgBuffer*)> fn) {
    return {name, code, false, hdr, false, false, {}, {Expect::Listed, places}, sizeof(R), offsetof(R, elementExt),
            [fn](const void* e, uint8_t, MsgBuffer* m) { return fn(static_cast<const R*>(e), m); }, nullptr};
}

// The wrapper leaves the type and h8 outputs alone, so the round trip test must not look at them
// for these cases; the false selector and hasH8 flags see to that.
template <class R> PrimCase fixedInd(const char* name, uint8_t code, std::vector<Place> places,
                                     int16_t (*fn)(R*, MsgBuffer*)) {
    return {name, code, true, {}, false, false, {}, {Expect::Listed, places}, sizeof(R), offsetof(R, elementExt),
            nullptr, [fn](void* e, uint8_t*, uint8_t*, MsgBuffer* m) { return fn(static_cast<R*>(e), m); }};
}

template <class R> PrimCase typedCase(const char* name, uint8_t code, bool ind, Bytes hdr, bool hasH8,
                                      std::vector<TypeRowX> rows, PackFn pack, UnpackFn unpack) {
    return {name, code, ind, hdr, hasH8, true, rows, {}, sizeof(R), offsetof(R, elementExt), pack, unpack};
}

// The table behind all parameterised tests, built afresh on each call. Data, raw and bind are not
// in it: the data body depends on which member is present, and the other two have no element list,
// so they have tests of their own below.
std::vector<PrimCase> allCases() {
    std::vector<PrimCase> c;
    c.push_back(fixedReq<ConEvnt>("ConReq", 12, hdrH8BeforeC(), conInd(), [](const ConEvnt* e, MsgBuffer* m) {
        return siPkLiSitConReq(kH16, kH32a, kH32b, kH8, kH32c, e, m);
    }));
    c.push_back(fixedReq<ConEvnt>("ConRsp", 15, hdrStd(), conCfm(), [](const ConEvnt* e, MsgBuffer* m) {
        return siPkLiSitConRsp(kH16, kH32a, kH32b, kH32c, e, m);
    }));
    c.push_back(fixedReq<RelEvnt>("RelReq", 92, hdrStd(), relInd(), [](const RelEvnt* e, MsgBuffer* m) {
        return siPkLiSitRelReq(kH16, kH32a, kH32b, kH32c, e, m);
    }));
    c.push_back(fixedReq<RelEvnt>("RelRsp", 95, hdrStd(), relCfm(), [](const RelEvnt* e, MsgBuffer* m) {
        return siPkLiSitRelRsp(kH16, kH32a, kH32b, kH32c, e, m);
    }));
    c.push_back(fixedReq<SuspEvnt>("SuspReq", 56, hdrStd(), suspBody(), [](const SuspEvnt* e, MsgBuffer* m) {
        return siPkLiSitSuspReq(kH16, kH32a, kH32b, kH32c, e, m);
    }));
    c.push_back(fixedReq<ResmEvnt>("ResmReq", 52, hdrStd(), suspBody(), [](const ResmEvnt* e, MsgBuffer* m) {
        return siPkLiSitResmReq(kH16, kH32a, kH32b, kH32c, e, m);
    }));
    c.push_back(fixedInd<ConEvnt>("ConInd", 14, conInd(), siUnpkCcLiSitConInd));
    c.push_back(fixedInd<ConEvnt>("ConCfm", 13, conCfm(), siUnpkCcLiSitConCfm));
    c.push_back(fixedInd<RelEvnt>("RelInd", 94, relInd(), siUnpkCcLiSitRelInd));
    c.push_back(fixedInd<RelEvnt>("RelCfm", 93, relCfm(), siUnpkCcLiSitRelCfm));
    c.push_back(fixedInd<SuspEvnt>("SuspInd", 58, suspBody(), siUnpkCcLiSitSuspInd));
    c.push_back(fixedInd<ResmEvnt>("ResmInd", 54, suspBody(), siUnpkCcLiSitResmInd));
    c.push_back(typedCase<CnStEvnt>(
        "CnStReq", 88, false, hdrStd(), false, cnstRows(),
        [](const void* e, uint8_t t, MsgBuffer* m) {
            // The status and facility functions do not agree on where the event type stands among
            // their arguments. These lambdas bring them to the one order of PackFn and UnpackFn,
            // so check the order here when a signature changes.
            return siPkLiSitCnStReq(kH16, kH32a, kH32b, kH32c, static_cast<const CnStEvnt*>(e), t, m);
        },
        nullptr));
    c.push_back(typedCase<CnStEvnt>("CnStInd", 90, true, {}, false, cnstRows(), nullptr,
                                    [](void* e, uint8_t* t, uint8_t*, MsgBuffer* m) {
                                        // Here the type pointer comes before the record, while the
                                        // facility indication takes the record first.
                                        return siUnpkCcLiSitCnStInd(t, static_cast<CnStEvnt*>(e), m);
                                    }));
    c.push_back(typedCase<FacEvnt>(
        "FacReq", 104, false, hdrStd(), false, facRows(),
        [](const void* e, uint8_t t, MsgBuffer* m) {
            return siPkLiSitFacReq(kH16, kH32a, kH32b, kH32c, static_cast<const FacEvnt*>(e), t, m);
        },
        nullptr));
    c.push_back(typedCase<FacEvnt>("FacInd", 106, true, {}, false, facRows(), nullptr,
                                   [](void* e, uint8_t* t, uint8_t*, MsgBuffer* m) {
                                       return siUnpkCcLiSitFacInd(static_cast<FacEvnt*>(e), t, m);
                                   }));
    c.push_back(typedCase<StaEvnt>(
        "StaReq", 120, false, hdrH8AfterC(), false, staRows(),
        [](const void* e, uint8_t t, MsgBuffer* m) {
            // h8 is passed before the last header word, just as for the connect request, but it
            // travels after it. That is why this case uses hdrH8AfterC and the connect request
            // uses hdrH8BeforeC.
            return siPkLiSitStaReq(kH16, kH32a, kH32b, kH8, kH32c, t, static_cast<const StaEvnt*>(e), m);
        },
        nullptr));
    c.push_back(typedCase<StaEvnt>("StaInd", 122, true, {}, true, staRows(), nullptr,
                                   [](void* e, uint8_t* t, uint8_t* h8, MsgBuffer* m) {
                                       return siUnpkCcLiSitStaInd(h8, t, static_cast<StaEvnt*>(e), m);
                                   }));
    return c;
}

bool hasPair(const std::vector<Place>& places) {
    for (const Place& p : places)
        if (p.biccKinds) return true;
    return false;
}

// A case with an event type is run for all 256 values of the byte, so types that have no list are
// exercised as well. A case without one runs once with a dummy 0 that its wrapper ignores.
std::vector<int> typesOf(const PrimCase& c) {
    std::vector<int> types;
    for (int t = 0; t < (c.selector ? 256 : 1); ++t) types.push_back(t);
    return types;
}

// The result is a reference into the case, so the case must outlive it; the tests keep theirs
// through GetParam. The direction is passed on because some event types list different elements in
// a request and in an indication.
const Expect& expectOf(const PrimCase& c, int type) {
    return c.selector ? expectFor(c.rows, type, c.indication) : c.fixed;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrimCase. Without it a failure would print the bytes of the structure instead of the case name.
void PrintTo(const PrimCase& c, std::ostream* os) { *os << c.name; }

std::vector<PrimCase> casesOf(bool indication) {
    std::vector<PrimCase> out;
    for (PrimCase& c : allCases())
        if (c.indication == indication) out.push_back(c);
    return out;
}

// Three fixtures because each is instantiated with its own set of cases: Primitive with both
// directions, Request and Indication with one each. A test put on the wrong fixture would call an
// empty pack or unpack function.
class Primitive : public testing::TestWithParam<PrimCase> {};
class Request : public testing::TestWithParam<PrimCase> {};
class Indication : public testing::TestWithParam<PrimCase> {};

// A request: each fill of its listed members (and of the BICC member of each pair instead) packs to
// code, header, event type, body and extension block; a refused event type gives 1 with the
// extension block prepended and nothing else.
TEST_P(Request, Bytes) {
    const PrimCase& c = GetParam();
    for (int type : typesOf(c)) {
        const Expect& exp = expectOf(c, type);
        for (Fill fill : {Fill::Markers, Fill::Sparse, Fill::Full})
            for (bool useBicc : {false, true}) {
                // Without a pair the second pass would fill the same members as the first and only
                // repeat it.
                if (useBicc && !hasPair(exp.places)) continue;
                SCOPED_TRACE(testing::Message() << c.name << " type " << type << " fill " << int(fill)
                                                << (useBicc ? " bicc" : ""));
                std::vector<uint8_t> rec(c.size, 0);
                fillPlaces(exp.places, rec.data(), fill, false, useBicc);
                auto* ext = reinterpret_cast<ElementExt*>(rec.data() + c.extOff);
                // The marker fill leaves the extension block cleared, so both a cleared and a
                // filled block are compared against the encoding.
                if (fill != Fill::Markers) fillExt(ext);

                Buf b(MSGBUF_DATA_SIZE);
                const int16_t rc = c.pack(rec.data(), uint8_t(type), &b.m);
                // Packing runs from the end of the message to its front, since every write goes
                // before the current start. The extension block is last on the wire and therefore
                // written first, which is why it is already in the buffer when the event type is
                // refused.
                if (exp.kind == Expect::Refused) {
                    EXPECT_EQ(rc, 1);
                    EXPECT_EQ(b.bytes(), encodeExt(ext));
                    continue;
                }
                ASSERT_EQ(rc, 0);
                // The expected bytes are put together front to back by the helpers of the test,
                // independently of the codec, which writes them back to front. An order mistake in
                // the codec therefore cannot cancel itself out.
                Bytes want = Bytes{c.code} + c.hdr;
                if (c.selector) want.push_back(uint8_t(type));
                want = want + encodeBody(exp.places, rec.data(), false) + encodeExt(ext);
                ASSERT_EQ(b.bytes(), want);
            }
    }
}

// Both members of a compatibility pair present in a request: 1.
TEST_P(Request, RefusesBothMembersOfAPair) {
    const PrimCase& c = GetParam();
    int checked = 0;
    for (int type : typesOf(c)) {
        const Expect& exp = expectOf(c, type);
        for (const Place& p : exp.places) {
            if (!p.biccKinds) continue;
            std::vector<uint8_t> rec(c.size, 0);
            // Setting the first byte of each member is enough, since that is its presence byte.
            // All other bytes stay 0, so the refusal can only come from the two members being
            // present together.
            rec[p.off] = 1;
            rec[p.biccOff] = 1;
            Buf b;
            EXPECT_EQ(c.pack(rec.data(), uint8_t(type), &b.m), 1) << c.name << " type " << type;
            ++checked;
        }
    }
    // These three requests are known to list pairs. Without this check the test would pass
    // silently if their lists lost them, because the loop above would then compare nothing.
    if (c.name == "ConReq" || c.name == "ConRsp" || c.name == "RelReq") {
        EXPECT_GT(checked, 0);
    }
}

// An indication: the independent encoding of a filled record unpacks to that record exactly, and
// every cut of it (the extension block included) gives 2.
TEST_P(Indication, RoundTripAndTruncation) {
    const PrimCase& c = GetParam();
    // Unlike a request, an indication refuses no event type: all 256 must unpack with 0. A type
    // without a list simply has an empty body between the type byte and the extension block.
    for (int type : typesOf(c)) {
        const Expect& exp = expectOf(c, type);
        for (Fill fill : {Fill::Markers, Fill::Sparse, Fill::Full}) {
            SCOPED_TRACE(testing::Message() << c.name << " type " << type << " fill " << int(fill));
            std::vector<uint8_t> src(c.size, 0);
            fillPlaces(exp.places, src.data(), fill, true, false);
            auto* ext = reinterpret_cast<ElementExt*>(src.data() + c.extOff);
            if (fill != Fill::Markers) fillExt(ext);
            Bytes wire;
            // An indication is unpacked without primitive code and header, so the wire begins with
            // h8 where there is one, then the event type. A status indication of type 30 with h8
            // 0x41 starts 41 1E.
            if (c.hasH8) wire.push_back(kH8);
            if (c.selector) wire.push_back(uint8_t(type));
            wire = wire + encodeBody(exp.places, src.data(), true) + encodeExt(ext);

            // The second argument is the offset at which the message starts. Chosen this way, the
            // message ends exactly at MSGBUF_DATA_SIZE, so the last element is read right up to
            // the end of the data area.
            Buf b = Buf::holding(wire, MSGBUF_DATA_SIZE - int(wire.size()));
            std::vector<uint8_t> got(c.size, 0);
            // 0xEE shows whether the outputs were written. For event type 238 it equals the
            // expected value and proves nothing, but the other 255 types would expose a missing
            // write.
            uint8_t gotType = 0xEE, gotH8 = 0xEE;
            ASSERT_EQ(c.unpack(got.data(), &gotType, &gotH8, &b.m), 0);
            EXPECT_EQ(b.len(), 0);
            // Both records start out as zeros, so the comparison of all bytes also proves that
            // members outside the list, and any padding, were left untouched.
            ASSERT_TRUE(got == src);
            if (c.selector) {
                EXPECT_EQ(gotType, type);
            }
            if (c.hasH8) {
                EXPECT_EQ(gotH8, kH8);
            }

            if (fill == Fill::Sparse && c.selector) continue; // the cuts of the other fills suffice
            // The loop stops one short of the full length, which is the frame that unpacks with 0.
            // It starts with the empty message, where even the first byte is missing.
            for (size_t n = 0; n < wire.size(); ++n) {
                Buf cut = Buf::holding(Bytes(wire.begin(), wire.begin() + long(n)), MSGBUF_DATA_SIZE - int(n));
                std::vector<uint8_t> part(c.size, 0);
                ASSERT_EQ(c.unpack(part.data(), &gotType, &gotH8, &cut.m), 2) << "cut at " << n;
                // A failed unpack may have taken some bytes, but it must not move the start past
                // the end, or the remaining length would turn negative.
                ASSERT_LE(cut.m.start, cut.m.end);
            }
        }
    }
}

// A malformed frame gives 2 before anything is taken; a missing record gives 1.
TEST_P(Primitive, MalformedFrameAndMissingRecord) {
    const PrimCase& c = GetParam();
    std::vector<uint8_t> rec(c.size, 0);
    // In turn: a negative start, a start behind the end, an end past the data area, and the two
    // extremes of int16_t. For the last one end minus start is -65535, which would wrap to 1 in 16
    // bits and look like a valid length.
    const std::pair<int, int> frames[] = {{-1, 20}, {30, 10}, {0, 1601}, {32767, -32768}};
    for (auto [start, end] : frames) {
        Buf b(0);
        b.m.start = int16_t(start);
        b.m.end = int16_t(end);
        uint8_t type = 0, h8 = 0;
        const int16_t rc = c.indication ? c.unpack(rec.data(), &type, &h8, &b.m) : c.pack(rec.data(), 0, &b.m);
        // The two directions report the same frame differently: 2 is the answer of an unpacker
        // that cannot read, -1 that of a packer that cannot write. The two checks that follow make
        // sure that neither moved the bounds.
        EXPECT_EQ(rc, c.indication ? 2 : -1) << c.name << " " << start << ".." << end;
        EXPECT_EQ(b.m.start, start);
        EXPECT_EQ(b.m.end, end);
    }
    // The message starts at offset 0, so a request has no room for even one byte. Getting 1 and
    // not -1 for a null record thus shows that the record is checked before the first write.
    Buf b = Buf::holding(zeros(300), 0);
    uint8_t type = 0, h8 = 0;
    // The status request is left out because it accepts a null record and packs its elements as
    // absent, as StatusRequestWithoutRecord shows.
    if (c.code != ISUP_PRIM_STA_REQ) {
        EXPECT_EQ(c.indication ? c.unpack(nullptr, &type, &h8, &b.m) : c.pack(nullptr, 0, &b.m), 1) << c.name;
    }
}

// The name becomes the last part of the test name, as in Isup/Request.Bytes/ConReq, so case names
// must be unique within a fixture and made of letters, digits or underscores.
const auto kCaseName = [](const testing::TestParamInfo<PrimCase>& i) { return i.param.name; };
INSTANTIATE_TEST_SUITE_P(Isup, Primitive, testing::ValuesIn(allCases()), kCaseName);
INSTANTIATE_TEST_SUITE_P(Isup, Request, testing::ValuesIn(casesOf(false)), kCaseName);
INSTANTIATE_TEST_SUITE_P(Isup, Indication, testing::ValuesIn(casesOf(true)), kCaseName);

// ---- golden bytes --------------------------------------------------------------------------------

TEST(PrimitiveBytes, ConnectRequestOfAClearedRecord) {
    ConEvnt e{};
    Buf b;
    ASSERT_EQ(siPkLiSitConReq(kH16, kH32a, kH32b, kH8, kH32c, &e, &b.m), 0);
    // 1 code byte, 15 header bytes (2 + 4 + 4 + 1 + 4), 66 body bytes and 8 for the extension
    // block make 90. A Buf starts at 512 unless told otherwise, so the start ends up at 422.
    EXPECT_EQ(b.len(), 90);
    EXPECT_EQ(b.bytes(), hex("0C") + hdrH8BeforeC() + zeros(66 + 8));
    EXPECT_EQ(b.m.start, 512 - 90);
}

TEST(PrimitiveBytes, ConnectStatusOfTypeFive) {
    CnStEvnt e{};
    Buf b;
    ASSERT_EQ(siPkLiSitCnStReq(kH16, kH32a, kH32b, kH32c, &e, 5, &b.m), 0);
    // 0x58 is primitive code 88. After the header come the event type 05 and one zero byte for the
    // only element this type lists, then the cleared extension block.
    EXPECT_EQ(b.bytes(), hex("58") + hdrStd() + hex("05 00") + zeros(8));
}

TEST(PrimitiveBytes, StatusHeaderPutsH8AfterH32c) {
    StaEvnt e{};
    Buf b;
    // The arguments are small distinct numbers so that the layout can be read off the bytes: h8 is
    // the fourth argument, yet its 01 stands behind 02 03 04 05 and just before event type 09.
    ASSERT_EQ(siPkLiSitStaReq(0x0A0B, 1, 2, 1, 0x02030405, 9, &e, &b.m), 0);
    EXPECT_EQ(b.bytes(), hex("78 0A 0B 00 00 00 01 00 00 00 02 02 03 04 05 01 09 00") + zeros(8));
}

// With no record the status request reads nothing, packs each listed element absent and leaves the
// extension block out.
TEST(PrimitiveBytes, StatusRequestWithoutRecord) {
    Buf b;
    ASSERT_EQ(siPkLiSitStaReq(kH16, kH32a, kH32b, kH8, kH32c, 0, nullptr, &b.m), 0);
    // The last 00 is the event type itself. Type 0 lists no element, and without a record no
    // extension block follows.
    EXPECT_EQ(b.bytes(), hex("78") + hdrH8AfterC() + hex("00"));

    // The rows are kept in a variable because exp refers into them inside the loop; a temporary
    // would be gone by then.
    const std::vector<TypeRowX> rows = staRows();
    for (int type = 0; type < 256; ++type) {
        const Expect& exp = expectFor(rows, type, false);
        Buf n;
        ASSERT_EQ(siPkLiSitStaReq(kH16, kH32a, kH32b, kH8, kH32c, uint8_t(type), nullptr, &n.m), 0);
        EXPECT_EQ(n.bytes(), hex("78") + hdrH8AfterC() + Bytes{uint8_t(type)} + zeros(exp.places.size()))
            << "type " << type;
    }
    Buf t25;
    ASSERT_EQ(siPkLiSitStaReq(kH16, kH32a, kH32b, kH8, kH32c, 25, nullptr, &t25.m), 0);
    // 0x19 is event type 25, followed by one zero byte for each of its five absent elements. This
    // pins down by hand what the loop above derives from the table.
    EXPECT_EQ(t25.bytes(), hex("78") + hdrH8AfterC() + hex("19 00 00 00 00 00"));
}

TEST(PrimitiveBytes, BindRequest) {
    Buf b(256);
    ASSERT_EQ(siPkLiSitBndReq(0x0102, -2, &b.m), 0);
    // Two 16-bit values, high byte first, with -2 in two's complement as FF FE. There is neither a
    // common header nor an extension block.
    EXPECT_EQ(b.bytes(), hex("04 01 02 FF FE"));
}

// A release response packs causeDgn and the extension block whatever else the record holds.
TEST(PrimitiveBytes, ReleaseResponseCarriesTheCauseAlone) {
    RelEvnt e{};
    fillPlaces(relInd(), reinterpret_cast<uint8_t*>(&e), Fill::Full, true, false);
    Buf b;
    ASSERT_EQ(siPkLiSitRelRsp(kH16, kH32a, kH32b, kH32c, &e, &b.m), 0);
    EXPECT_EQ(b.bytes(), hex("5F") + hdrStd() +
                             encodeElement(parseKinds(kindsOf<CauseDgn>()), reinterpret_cast<uint8_t*>(&e.causeDgn)) +
                             zeros(8));

    Buf body;
    // The body packer picks its list by the primitive code: 95 packs causeDgn alone, 92 the full
    // release list. It adds no extension block, which is left to the function that packs the whole
    // request.
    ASSERT_EQ(siPkRelEvnt(95, &e, &body.m), 0);
    EXPECT_EQ(body.bytes(), encodeElement(parseKinds("5U8 Str"), reinterpret_cast<uint8_t*>(&e.causeDgn)));
    RelEvnt one{};
    one.causeDgn.eh.pres = 1;
    Buf full;
    ASSERT_EQ(siPkRelEvnt(92, &one, &full.m), 0);
    // A present causeDgn with nothing in it is its presence byte plus six absent tokens, five
    // numbers and one string. The remaining 18 bytes are the other, absent elements, which shows
    // that causeDgn leads the list.
    EXPECT_EQ(full.bytes(), hex("01") + zeros(6) + zeros(18));
}

TEST(PrimitiveBytes, SuspendAndResumeBodies) {
    SuspEvnt e{};
    e.susResInd.eh.pres = 1;
    e.susResInd.t1 = {1, 0, {}};
    e.callRef.eh.pres = 1;
    e.callRef.t1 = {1, {}, 0x01020304};
    // susResInd is 01, then its token 01 00 (present, value 0), then an absent token 00. callRef
    // is 01, then 01 with the four value bytes, then an absent token. A present value of 0
    // therefore differs on the wire from an absent one.
    const Bytes body = hex("01 01 00 00  01 01 01 02 03 04 00");
    Buf s, r;
    ASSERT_EQ(siPkSuspEvnt(&e, &s.m), 0);
    ASSERT_EQ(siPkResmEvnt(&e, &r.m), 0);
    EXPECT_EQ(s.bytes(), body);
    EXPECT_EQ(r.bytes(), body);
    ResmEvnt back{};
    ASSERT_EQ(siUnpkResmEvnt(&back, &r.m), 0);
    EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);
    SuspEvnt back2{};
    ASSERT_EQ(siUnpkSuspEvnt(&back2, &s.m), 0);
    EXPECT_EQ(back2.callRef.t1.val, 0x01020304u);
}

// The data request chooses passAlng when it is present and ignores the other three.
TEST(PrimitiveBytes, DataChoice) {
    DatEvnt e{};
    fillPlaces(datAll(), reinterpret_cast<uint8_t*>(&e), Fill::Full, true, false);
    const auto enc = [](const auto& member, const char* kinds) {
        return encodeElement(parseKinds(kinds), reinterpret_cast<const uint8_t*>(&member));
    };
    Buf pass;
    ASSERT_EQ(siPkLiSitDatReq(kH16, kH32a, kH32b, kH32c, &e, &pass.m), 0);
    EXPECT_EQ(pass.bytes(), hex("14") + hdrStd() + hex("00") + enc(e.passAlng, "Str") + zeros(8));

    // Only the presence byte is cleared; the string stays in the record, so it is presence and not
    // content that decides the choice.
    e.passAlng.eh.pres = 0;
    Buf user;
    ASSERT_EQ(siPkLiSitDatReq(kH16, kH32a, kH32b, kH32c, &e, &user.m), 0);
    const Bytes three = enc(e.accTrnspt, "Str") + enc(e.callRef, "2U32") + enc(e.usr2UsrInfo, "Str");
    EXPECT_EQ(user.bytes(), hex("14") + hdrStd() + hex("01") + three + zeros(8));

    // A choice of 0 means passAlng and any other value means the three elements, so 7 and 255 must
    // unpack just like 1.
    for (uint8_t choice : {1, 7, 255}) {
        Buf in = Buf::holding(Bytes{choice} + three + zeros(8), 0);
        DatEvnt got{};
        ASSERT_EQ(siUnpkCcLiSitDatInd(&got, &in.m), 0);
        EXPECT_EQ(got.passAlng.eh.pres, 0);
        EXPECT_EQ(std::memcmp(&got.callRef, &e.callRef, sizeof e.callRef), 0);
        EXPECT_EQ(std::memcmp(&got.usr2UsrInfo, &e.usr2UsrInfo, sizeof e.usr2UsrInfo), 0);
        EXPECT_EQ(std::memcmp(&got.accTrnspt, &e.accTrnspt, sizeof e.accTrnspt), 0);
        EXPECT_EQ(in.len(), 0);
    }
    e.passAlng.eh.pres = 1;
    Buf in = Buf::holding(hex("00") + enc(e.passAlng, "Str") + zeros(8), 0);
    DatEvnt got{};
    ASSERT_EQ(siUnpkCcLiSitDatInd(&got, &in.m), 0);
    EXPECT_EQ(std::memcmp(&got.passAlng, &e.passAlng, sizeof e.passAlng), 0);
    EXPECT_EQ(got.callRef.eh.pres, 0);
    const Bytes cut = hex("01") + three;
    // The bound is the length of the whole frame, so the cuts also fall inside the 8 bytes of the
    // extension block.
    for (size_t n = 0; n < cut.size() + 8; ++n) {
        Bytes wire = cut + zeros(8);
        Buf t = Buf::holding(Bytes(wire.begin(), wire.begin() + long(n)), 0);
        DatEvnt part{};
        ASSERT_EQ(siUnpkCcLiSitDatInd(&part, &t.m), 2) << n;
    }
}

TEST(PrimitiveBytes, RawRequestAndIndication) {
    RawEvnt raw{};
    raw.len = 272;
    for (int i = 0; i < 272; ++i) raw.data[i] = uint8_t(i);
    Buf b;
    ASSERT_EQ(siPkLiSitRawReq(kH16, kH32a, kH32b, kH8, kH32c, &raw, 0x99, &b.m), 0);
    // The length 272 is sent as 01 10, then the data in its own order, then the last argument as a
    // trailing byte. Raw messages have no extension block.
    EXPECT_EQ(b.bytes(), hex("2C") + hdrH8BeforeC() + hex("01 10") + Bytes(raw.data, raw.data + 272) + hex("99"));

    raw.len = 273;
    Buf refused;
    EXPECT_EQ(siPkLiSitRawReq(kH16, kH32a, kH32b, kH8, kH32c, &raw, 0x99, &refused.m), 1);
    EXPECT_EQ(refused.len(), 0);
    // An untouched start proves that the length was checked before the trailing byte or any data
    // was written.
    EXPECT_EQ(refused.m.start, 512);

    const Bytes ind = hex("00 03 0A 0B 0C");
    Buf in = Buf::holding(ind, 0);
    RawEvnt got{};
    ASSERT_EQ(siUnpkCcLiSitRawInd(&got, &in.m), 0);
    EXPECT_EQ(got.len, 3);
    EXPECT_EQ(Bytes(got.data, got.data + 3), hex("0A 0B 0C"));

    // A received length above 272, or one the message does not hold, leaves len 0.
    Buf big = Buf::holding(hex("01 11") + Bytes(273, 1), 0);
    got.len = 77;
    EXPECT_EQ(siUnpkCcLiSitRawInd(&got, &big.m), 1);
    EXPECT_EQ(got.len, 0);
    // Only the two length bytes were taken; 01 11 is 273, one above the limit. All 273 data bytes
    // are there, so the result 1 comes from the limit and not from a short message.
    EXPECT_EQ(big.m.start, 2);
    for (size_t n = 0; n < ind.size(); ++n) {
        Buf cut = Buf::holding(Bytes(ind.begin(), ind.begin() + long(n)), 0);
        got.len = 77;
        EXPECT_EQ(siUnpkCcLiSitRawInd(&got, &cut.m), 2) << n;
        EXPECT_EQ(got.len, 0);
    }
}

// The event type lists that differ between the two directions.
TEST(PrimitiveBytes, DirectionsDiffer) {
    FacEvnt f{};
    // Presence bytes travel as they stand, so the odd values 0x21 and 0x22 act as labels that show
    // where each element ended up.
    f.callRef.eh.pres = 0x21;
    f.usr2UsrInd.eh.pres = 0x22;
    Buf fr;
    ASSERT_EQ(siPkLiSitFacReq(kH16, kH32a, kH32b, kH32c, &f, 5, &fr.m), 0);
    // 1 code byte, 14 header bytes and the event type take indexes 0 to 15, so the body begins at
    // index 16.
    const Bytes reqBody = fr.bytes();
    // facInd, cdPtyNum, cgPtyNum, then callRef before usr2UsrInd
    EXPECT_EQ(Bytes(reqBody.begin() + 16, reqBody.begin() + 29),
              hex("00 00 00 21 00 00 22 00 00 00 00 00 00"));
    Buf fi = Buf::holding(hex("05 00 00 00 22") + zeros(6) + hex("21 00 00") + zeros(3) + zeros(8), 0);
    FacEvnt fg{};
    uint8_t type = 0;
    ASSERT_EQ(siUnpkCcLiSitFacInd(&fg, &type, &fi.m), 0);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(fg.usr2UsrInd.eh.pres, 0x22);
    EXPECT_EQ(fg.callRef.eh.pres, 0x21);
    EXPECT_EQ(fi.len(), 0);

    CnStEvnt c{};
    c.accTrnspt.eh.pres = 0x31;
    c.genNum.eh.pres = 0x32;
    Buf cr;
    ASSERT_EQ(siPkLiSitCnStReq(kH16, kH32a, kH32b, kH32c, &c, 18, &cr.m), 0);
    EXPECT_EQ(cr.bytes()[16], 0x31); // accTrnspt first in the request
    Buf ci = Buf::holding(hex("12 32") + zeros(8) + zeros(6) + zeros(8), 0);
    CnStEvnt cg{};
    ASSERT_EQ(siUnpkCcLiSitCnStInd(&type, &cg, &ci.m), 0);
    EXPECT_EQ(cg.genNum.eh.pres, 0x32); // genNum first in the indication
    EXPECT_EQ(ci.len(), 0);

    Buf s30 = Buf::holding(hex("41 1E") + zeros(8), 0);
    StaEvnt sg{};
    uint8_t h8 = 0;
    ASSERT_EQ(siUnpkCcLiSitStaInd(&h8, &type, &sg, &s30.m), 0);
    EXPECT_EQ(h8, 0x41);
    EXPECT_EQ(type, 30);
    // For type 30 the indication above has no body at all, while the request carries rangStat: its
    // presence byte 01 and two absent tokens.
    StaEvnt sr{};
    sr.rangStat.eh.pres = 1;
    Buf s30r;
    ASSERT_EQ(siPkLiSitStaReq(kH16, kH32a, kH32b, kH8, kH32c, 30, &sr, &s30r.m), 0);
    EXPECT_EQ(s30r.bytes(), hex("78") + hdrH8AfterC() + hex("1E 01 00 00") + zeros(8));
}

// A connect-status indication of a type with no list carries the event type and the extension block.
TEST(PrimitiveBytes, ConnectStatusIndicationWithoutList) {
    CnStEvnt e{};
    ElementExt ext[8]{};
    fillExt(ext);
    Buf b = Buf::holding(hex("10") + encodeExt(ext), 0);
    uint8_t type = 0;
    ASSERT_EQ(siUnpkCcLiSitCnStInd(&type, &e, &b.m), 0);
    EXPECT_EQ(type, 16);
    EXPECT_EQ(std::memcmp(e.elementExt, ext, sizeof ext), 0);
    CnStEvnt cleared{};
    // Everything in front of the extension block must still be zero, so a type without a list
    // writes no element into the record.
    EXPECT_EQ(std::memcmp(&e, &cleared, offsetof(CnStEvnt, elementExt)), 0);
}

// ---- headroom ----------------------------------------------------------------------------------------

TEST(Headroom, RequestExactlyFillingItAndOneByteShort) {
    ConEvnt e{};
    Buf exact(90);
    ASSERT_EQ(siPkLiSitConReq(kH16, kH32a, kH32b, kH8, kH32c, &e, &exact.m), 0);
    EXPECT_EQ(exact.m.start, 0);
    EXPECT_EQ(exact.bytes()[0], 12);

    // 89 bytes hold everything except the code byte, which is written last. The start therefore
    // reaches 0 before the failure and stays there; a failed pack does not restore it.
    Buf tight(89);
    testing::internal::CaptureStdout();
    EXPECT_EQ(siPkLiSitConReq(kH16, kH32a, kH32b, kH8, kH32c, &e, &tight.m), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SAddPreMsg attempting to write before start\n");
    EXPECT_EQ(tight.m.start, 0);
}

// A request longer than the API's 512 bytes fails with -1 at every place it can run out.
TEST(Headroom, EveryShortfallFailsOnce) {
    RelEvnt e{};
    fillPlaces(relInd(), reinterpret_cast<uint8_t*>(&e), Fill::Full, false, false);
    fillExt(e.elementExt);
    Buf room(MSGBUF_DATA_SIZE);
    ASSERT_EQ(siPkLiSitRelReq(kH16, kH32a, kH32b, kH32c, &e, &room.m), 0);
    const int need = room.len();
    // Each starting offset makes the room run out at a different byte. The captured text must be
    // exactly one message, so the packer has to stop at the first failed write instead of trying
    // the remaining elements.
    for (int start = 0; start < need; ++start) {
        Buf b(start);
        testing::internal::CaptureStdout();
        ASSERT_EQ(siPkLiSitRelReq(kH16, kH32a, kH32b, kH32c, &e, &b.m), -1) << start;
        ASSERT_EQ(testing::internal::GetCapturedStdout(), "SAddPreMsg attempting to write before start\n");
        ASSERT_EQ(b.m.start, 0);
    }
}

} // namespace
