// libtcapuser as an application uses it: the framework loads the TCAP manager from the build tree,
// the service is opened on board 1 of a simulator of the test's own, every request is checked byte
// for byte in the frames the board's SS7 data task received, and messages sent by the task are
// retrieved and decoded; the builders are checked on their own.
#include "tcapapi.h"

#include "app_fixture.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using qbsim::Bytes;
namespace ss7data = qbsim::ss7data;

// The pair opens the service and also addresses the frames sent back in indicate, so both
// directions use the same board and instance.
constexpr uint8_t kBoard = 1, kInstance = 7;

// Each value spells the decimal offset or hex index of its own bytes: w4 at offset 4 holds 04 05,
// w70 holds 70 71. A byte-swapped or misplaced field therefore shows at once in a frame. The type
// is a parameter because it decides whether a component's w20 is converted.
TcapTransInfo trans_info(uint8_t type) {
    TcapTransInfo t{};
    t.type = type;
    t.w4 = 0x0405;
    t.l8 = 0x08090a0b;
    t.w70 = 0x7071;
    t.l76 = 0x76777879;
    return t;
}

// Follows the same pattern, 12 13 at offset 12 and 20 21 at offset 20, which lets the tests tell a
// converted u16 from one left in host order.
TcapComp component() {
    TcapComp c{};
    c.b0[0] = 0xC0;
    c.w12 = 0x1213;
    c.w20 = 0x2021;
    return c;
}

class TcapApiTest : public AppFixture {
protected:
    TcapApiTest() : AppFixture("TCAP", "TCAPKIT", TCAP_SERVICE_ID) {}
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_EQ(open({kBoard, kInstance, 0, 1, 2, 3, 100}), ORV_REASON_FINISHED);
        ApiStats s{};
        // The confirm arrives asynchronously, so the statistics are polled until it has been
        // counted. Without this wait a test could start its requests while the bind is still under
        // way.
        ASSERT_TRUE(eventually([&] { return TCAPGetApiStats(context_, &s, 0) == 0 && s.counter[6] == 1; }))
            << "the bind confirm was read";
        // Opening the service has already put one frame at the board. Starting at index 1 makes
        // next_sent return the first frame of the test's own request.
        sent_ = 1;
    }
    void TearDown() override {
        close();
        AppFixture::TearDown();
    }
    // The board's frames form a growing list and sent_ is the position in it, so calls return the
    // frames in sending order. A missing frame fails the expectation and gives empty bytes without
    // moving the position.
    Bytes next_sent() {
        auto f = frames_at_board(kBoard, sent_ + 1);
        EXPECT_GE(f.size(), sent_ + 1);
        return f.size() > sent_ ? f[sent_++] : Bytes{};
    }
    // A message from the board: the record's first end + 11 bytes, header words big-endian.
    void indicate(TcapMsg m) {
        // The message was passed by value, so this conversion leaves the test's copy in host
        // order. From here on m.end has to be read big-endian, as the length argument below does.
        api_fields_be(m);
        const auto *b = reinterpret_cast<const uint8_t *>(&m);
        ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance,
                                        ss7data::tcap_frame(kBoard, kInstance, Bytes(b, b + sizeof m),
                                                            qb::load_be16(&m.end))));
        // Waiting for the data event ensures that the message has arrived before the test calls
        // retrieve, which does not wait but answers TCAP_NOMSG.
        expect_event(TCAPEVN_DATA, 0);
    }
    // Converts only the header words: the u16 at 10, 16, 18 and 22 and the u32 at 24. The u32 at
    // 28, the transaction information and the six words at 156 to 166 stay as they are, so a test
    // that needs those big-endian must store them that way itself.
    static void api_fields_be(TcapMsg &m) {
        auto *b = reinterpret_cast<uint8_t *>(&m);
        for (size_t at : {10, 16, 18, 22})
            qb::store_be16(b + at, qb::load_u16(b + at));
        qb::store_be32(b + 24, qb::load_u32(b + 24));
    }
    size_t sent_ = 0;
};

TEST_F(TcapApiTest, SimpleRequestsOnTheWire) {
    ASSERT_EQ(TCAPCoordReq(context_, 0x0102, 3), 0);
    // The end field 0015 is 21 and a frame carries end + 11 bytes, hence 32 here. 2000 is the
    // public call's caller id, a4 is primitive 164, and 0102 and 03 are the two arguments at bytes
    // 16 and 20.
    EXPECT_EQ(next_sent(), qbsim::hex_bytes("07 00 17 01 2000 0000 0000 0015 a4 000000 0102 0000 03 00 0000 00000000 00000000"));
    ASSERT_EQ(TCAPCoordResp(context_, 0x0102, 3), 0);
    EXPECT_EQ(next_sent()[12], 165);
    ASSERT_EQ(TCAPStateReq(context_, 0x0102, 3, 4), 0);
    EXPECT_EQ(next_sent(), qbsim::hex_bytes("07 00 17 01 2000 0000 0000 0015 a6 000000 0102 0000 03 00 0004 00000000 00000000"));
    const TcapTransInfo ti = trans_info(9);
    const TcapTransInfo before = ti;
    ASSERT_EQ(TCAPRetainTrans(context_, 0x0a0b, &ti), 0);
    const Bytes f = next_sent();
    // End 157 plus 11 gives 168 bytes: 32 of header, 124 of transaction information and the six
    // u16 words up to the variable area.
    ASSERT_EQ(f.size(), 168u);
    EXPECT_EQ(qb::load_be16(&f[10]), 157);
    EXPECT_EQ(Bytes(f.begin() + 32, f.begin() + 44), qbsim::hex_bytes("09000000 0405 0000 08090a0b"));
    // The transaction information starts at byte 32, so its u16 at 70 lands at 102.
    EXPECT_EQ(Bytes(f.begin() + 102, f.begin() + 104), qbsim::hex_bytes("7071"));
    EXPECT_EQ(std::memcmp(&ti, &before, sizeof ti), 0);
    EXPECT_EQ(TCAPRetainTrans(context_, 1, nullptr), TCAP_PARAM);
    // The exact list also proves that the successful calls above reported nothing.
    EXPECT_EQ(api_errors(), std::vector<std::string>{"TcapRetainTrans " + std::to_string(TCAP_PARAM)});
}

TEST_F(TcapApiTest, ATransactionWithTwoComponentsSentTwiceAlike) {
    TcapMsg m;
    const TcapTransInfo ti = trans_info(5); // below 6: the component's u16 at 20 big-endian too
    TcapUserInfo ui{};
    ui.w8 = 0x0809;
    const uint8_t params[] = {0xAA, 0xBB, 0xCC};
    ASSERT_EQ(TCAPInitTrans(&m, &ti, &ui, sizeof params, params), 0);
    // 157 is the end of a message with an empty variable area; the 284 bytes of user information
    // and 3 parameter bytes are added to it.
    EXPECT_EQ(m.end, 157 + 284 + 3);
    const TcapComp c = component();
    const uint8_t cp[] = {1, 2, 3};
    ASSERT_EQ(TCAPAddComp(&m, &c, sizeof cp, cp), 0); // odd: one pad byte
    ASSERT_EQ(TCAPAddComp(&m, &c, 0, nullptr), 0);
    EXPECT_EQ(m.compCount, 2);
    // The first component takes 88 + 2 + 3 bytes and one pad byte, 94 in all; the second has no
    // parameters and takes 88 + 2 = 90.
    EXPECT_EQ(m.end, 157 + 287 + 94 + 90);
    const TcapMsg built = m;
    ASSERT_EQ(TCAPTransRqst(context_, 0x4444, &m), 0);
    ASSERT_EQ(TCAPTransRqst(context_, 0x4444, &m), 0);
    // If the send converted the caller's message in place, the second send would swap the fields
    // back and the two frames would differ.
    EXPECT_EQ(std::memcmp(&m, &built, sizeof m), 0) << "the caller's message is left as it was";
    const Bytes f1 = next_sent(), f2 = next_sent();
    EXPECT_EQ(f1, f2) << "a message sent twice gives the same bytes";
    ASSERT_EQ(f1.size(), m.end + 11u);
    EXPECT_EQ(qb::load_be16(&f1[16]), 0x4444);
    // Three pairs, with offsets counted from byte 168: user information at 0, length 284;
    // parameters at 284, length 3; components at 287, count 2.
    EXPECT_EQ(Bytes(f1.begin() + 156, f1.begin() + 168), qbsim::hex_bytes("0000 011c 011c 0003 011f 0002"));
    EXPECT_EQ(Bytes(f1.begin() + 176, f1.begin() + 178), qbsim::hex_bytes("0809")) << "user information";
    const size_t c0 = 168 + 287;
    EXPECT_EQ(Bytes(f1.begin() + c0 + 12, f1.begin() + c0 + 14), qbsim::hex_bytes("1213"));
    EXPECT_EQ(Bytes(f1.begin() + c0 + 20, f1.begin() + c0 + 22), qbsim::hex_bytes("2021"));
    EXPECT_EQ(Bytes(f1.begin() + c0 + 88, f1.begin() + c0 + 94), qbsim::hex_bytes("0003 010203 00"));
    // Above 5 the u16 at 20 goes as it stands.
    const TcapTransInfo t6 = trans_info(6);
    ASSERT_EQ(TCAPInitTrans(&m, &t6, nullptr, 0, nullptr), 0);
    ASSERT_EQ(TCAPAddComp(&m, &c, 0, nullptr), 0);
    ASSERT_EQ(TCAPTransRqst(context_, 1, &m), 0);
    const Bytes f3 = next_sent();
    // The bytes of 0x2021 appear in the host's little-endian order, low byte first. With no user
    // information or parameters, the component begins right at byte 168.
    EXPECT_EQ(Bytes(f3.begin() + 168 + 20, f3.begin() + 168 + 22), (Bytes{0x21, 0x20}));
    m.primitive = 170;
    EXPECT_EQ(TCAPTransRqst(context_, 1, &m), TCAP_PARAM) << "only a transaction request";
    EXPECT_EQ(api_errors(), std::vector<std::string>{"TCAPTransRqst " + std::to_string(TCAP_PARAM)});
}

TEST(TcapBuilders, Boundaries) {
    TcapMsg m;
    const TcapTransInfo ti = trans_info(1);
    const TcapComp c = component();
    std::vector<uint8_t> big(913, 1);
    // The variable area runs from byte 168 to 1080, which is 912 bytes, so 913 is the first length
    // refused. User information takes 284 of them and leaves 628, hence 629 below.
    EXPECT_EQ(TCAPInitTrans(&m, &ti, nullptr, 913, big.data()), TCAP_OVERFLOW);
    TcapUserInfo ui{};
    EXPECT_EQ(TCAPInitTrans(&m, &ti, &ui, 629, big.data()), TCAP_OVERFLOW);
    EXPECT_EQ(TCAPInitTrans(&m, &ti, nullptr, 3, nullptr), TCAP_PARAM);
    EXPECT_EQ(TCAPInitTrans(&m, &ti, nullptr, 913, nullptr), TCAP_OVERFLOW) << "no room comes first";
    EXPECT_EQ(TCAPInitTrans(&m, &ti, &ui, 629, nullptr), TCAP_OVERFLOW);
    EXPECT_EQ(TCAPInitTrans(nullptr, &ti, nullptr, 0, nullptr), TCAP_PARAM);
    ASSERT_EQ(TCAPInitTrans(&m, &ti, nullptr, 0, nullptr), 0);
    // Setting end directly stands for a nearly full message. The room is 1065 - 976 = 89, one more
    // than the 88 bytes that must be exceeded.
    m.end = 976; // room 89: one component without parameters
    EXPECT_EQ(TCAPAddComp(&m, &c, 1, big.data()), TCAP_OVERFLOW);
    EXPECT_EQ(TCAPAddComp(&m, &c, 0, nullptr), 0);
    // The length word is counted as well: 976 + 88 + 2 = 1066.
    EXPECT_EQ(m.end, 1066);
    // Now the room is exactly 88, which is not enough.
    m.end = 977;
    EXPECT_EQ(TCAPAddComp(&m, &c, 0, nullptr), TCAP_OVERFLOW);
    EXPECT_EQ(TCAPAddComp(&m, nullptr, 0, nullptr), TCAP_OVERFLOW) << "no room comes first";
    m.end = 500;
    EXPECT_EQ(TCAPAddComp(&m, nullptr, 0, nullptr), TCAP_PARAM);
    EXPECT_EQ(TCAPAddComp(&m, &c, 2, nullptr), TCAP_PARAM);
    m.primitive = 177;
    EXPECT_EQ(TCAPAddComp(&m, &c, 0, nullptr), TCAP_UNINIT);
}

TEST_F(TcapApiTest, AGrownMessageIsRefusedByTheSend) {
    TcapMsg m;
    const TcapTransInfo ti = trans_info(1);
    const TcapComp c = component();
    ASSERT_EQ(TCAPInitTrans(&m, &ti, nullptr, 0, nullptr), 0);
    // The builder accepts this component and moves end to 1066, but the frame would need 1066 + 11
    // = 1077 bytes. The size limit of the send is stricter than the builder's, so a successful
    // build does not guarantee a successful send.
    m.end = 976;
    ASSERT_EQ(TCAPAddComp(&m, &c, 0, nullptr), 0);
    EXPECT_EQ(TCAPTransRqst(context_, 1, &m), ORVERR_BAD_SIZE) << "a frame of 1077 bytes";
}

TEST_F(TcapApiTest, RetrieveEachPrimitive) {
    TcapMsg in{};
    in.primitive = TCAP_STA_IND;
    in.end = 21;
    in.w18 = 0x1818;
    in.w22 = 0x2222;
    indicate(in);
    TcapMsg buf;
    TcapEvent ev;
    ASSERT_EQ(TCAPRetrieveMessage(context_, &buf, &ev), 0);
    EXPECT_EQ(ev.primitive, TCAP_STA_IND);
    EXPECT_EQ(ev.w18, 0x1818);
    EXPECT_EQ(ev.sta.w22, 0x2222);

    in = TcapMsg{};
    in.primitive = TCAP_SSN_STATE;
    in.end = 21;
    in.b20 = 1, in.b21 = 2, in.w22 = 0x0303, in.l24 = 0x24242424, in.l28 = 0x28;
    indicate(in);
    ASSERT_EQ(TCAPRetrieveMessage(context_, &buf, &ev), 0);
    EXPECT_EQ(ev.ssn.b20, 1);
    EXPECT_EQ(ev.ssn.b21, 2);
    EXPECT_EQ(ev.ssn.w22lo, 3);
    EXPECT_EQ(ev.ssn.l24, 0x24242424u);
    EXPECT_EQ(ev.ssn.l28, 0x28u) << "the u32 at 28 as received";

    // Looks at raw event bytes, which ties the test to the documented offsets instead of the
    // union's member names. The order matters to the check after the loop: TCAP_PC_STATE fills
    // bytes 4 to 7 and TCAP_RUN_STATE follows it.
    struct Small {
        uint8_t primitive;
        size_t at;   // the event byte looked at
        uint8_t want;
    } smalls[] = {{TCAP_COORD_IND, 5, 2}, {TCAP_COORD_CFM, 4, 1}, {TCAP_PC_STATE, 8, 3}, {TCAP_RUN_STATE, 4, 3}};
    for (const Small &k : smalls) {
        in = TcapMsg{};
        in.primitive = k.primitive;
        in.end = 21;
        in.b20 = 1, in.b21 = 2, in.w22 = 0x0303, in.l24 = 0x24242424;
        indicate(in);
        ASSERT_EQ(TCAPRetrieveMessage(context_, &buf, &ev), 0) << int(k.primitive);
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(&ev)[k.at], k.want) << int(k.primitive);
    }
    // Without the clearing, the l24 of the preceding TCAP_PC_STATE would remain in bytes 5 to 7
    // and this would read 0x24242403.
    EXPECT_EQ(ev.pc.l24, 3u) << "bytes 4-7 hold only the run state: the event is cleared for each message";

    in = TcapMsg{};
    in.primitive = TCAP_NOT_IND;
    in.end = 157;
    in.w22 = 9;
    // Stored big-endian by hand, because indicate does not convert the transaction information.
    qb::store_be16(in.transInfo + 4, 0x0405);
    indicate(in);
    ASSERT_EQ(TCAPRetrieveMessage(context_, &buf, &ev), 0);
    EXPECT_EQ(ev.notice.transInfo.w4, 0x0405);
    EXPECT_EQ(ev.notice.w22lo, 9);

    // Congestion: the low byte of w22 as the level, the high byte as the second byte.
    in = TcapMsg{};
    in.primitive = TCAP_CONG_IND;
    in.end = 21;
    in.w22 = 0x0502;
    indicate(in);
    EXPECT_EQ(TCAPRetrieveMessage(context_, &buf, &ev), TCAP_NOMSG);
    expect_event(TCAPEVN_CONGEST, 2);
    ApiStats s;
    // The fill pattern shows which bytes the statistics call writes; byte 39 below keeps it.
    std::memset(&s, 0xEE, sizeof s);
    ASSERT_EQ(TCAPGetApiStats(context_, &s, 0), 0);
    EXPECT_EQ(s.byte[37], 2);
    EXPECT_EQ(s.byte[38], 5) << "the second congestion byte";
    EXPECT_EQ(s.byte[39], 0xEE);

    in = TcapMsg{};
    in.primitive = 200;
    in.end = 21;
    indicate(in);
    EXPECT_EQ(TCAPRetrieveMessage(context_, &buf, &ev), TCAP_NOMSG);
    // The unknown primitive was consumed by the call before, so this one finds the queue empty,
    // although both return the same code.
    EXPECT_EQ(TCAPRetrieveMessage(context_, &buf, &ev), TCAP_NOMSG) << "nothing waits";
    EXPECT_EQ(TCAPRetrieveMessage(context_, nullptr, &ev), TCAP_PARAM);
    EXPECT_EQ(api_errors(), std::vector<std::string>{"TCAPRetrieveMessage " + std::to_string(TCAP_PARAM)})
        << "TCAP_NOMSG is not reported";
}

TEST_F(TcapApiTest, ADataIndicationAndItsComponents) {
    // Built as a request would be, sent by the board as a DAT_IND.
    TcapMsg in;
    const TcapTransInfo ti = trans_info(5);
    TcapUserInfo ui{};
    ui.w212 = 0x0212;
    const uint8_t params[] = {7, 8};
    ASSERT_EQ(TCAPInitTrans(&in, &ti, &ui, sizeof params, params), 0);
    const TcapComp c = component();
    const uint8_t p0[] = {1, 2, 3};
    const uint8_t p1[] = {4, 5};
    ASSERT_EQ(TCAPAddComp(&in, &c, sizeof p0, p0), 0);
    ASSERT_EQ(TCAPAddComp(&in, &c, sizeof p1, p1), 0);
    // Changed only after the components are added, since TCAPAddComp accepts nothing but primitive
    // 169.
    in.primitive = TCAP_DAT_IND;
    in.l24 = 0x24;
    auto *b = reinterpret_cast<uint8_t *>(&in);
    // The builders keep these six offset, length and count words in host order and leave their
    // conversion to the send. This message bypasses the send, so the test converts them; the
    // transaction information and components are already big-endian.
    for (size_t at = 156; at <= 166; at += 2)
        qb::store_be16(b + at, qb::load_u16(b + at));
    indicate(in);
    TcapMsg buf;
    TcapEvent ev;
    ASSERT_EQ(TCAPRetrieveMessage(context_, &buf, &ev), 0);
    EXPECT_EQ(ev.dat.l24, 0x24u);
    EXPECT_EQ(ev.dat.transInfo.l76, 0x76777879u);
    EXPECT_EQ(ev.dat.userInfo.w212, 0x0212);
    EXPECT_EQ(ev.dat.compCount, 2);
    ASSERT_EQ(ev.dat.paramLength, 2);
    ASSERT_NE(ev.param, nullptr);
    // The pointer leads into buf, not into the event, so it is valid only while buf exists and is
    // not refilled.
    EXPECT_EQ(ev.param[1], 8);
    TcapComp got;
    uint8_t pbuf[8];
    uint16_t len = sizeof pbuf;
    // Component 0 occupies 88 + 2 + 3 + 1 = 94 bytes. Stepping over only 93 would read component 1
    // one byte early.
    ASSERT_EQ(TCAPGetComp(&buf, 1, &got, &len, pbuf), 0) << "across the first one's pad byte";
    EXPECT_EQ(len, 2);
    EXPECT_EQ(pbuf[1], 5);
    EXPECT_EQ(got.w12, 0x1213);
    EXPECT_EQ(got.w20, 0x2021);
    len = 2;
    EXPECT_EQ(TCAPGetComp(&buf, 0, &got, &len, pbuf), TCAP_OVERFLOW);
    // On overflow the length still reports the full 3 bytes, so a caller can retry with a large
    // enough buffer.
    EXPECT_EQ(len, 3);
    EXPECT_EQ(TCAPGetComp(&buf, 2, &got, nullptr, nullptr), TCAP_INDEX);
    EXPECT_EQ(TCAPGetComp(&buf, 0, nullptr, nullptr, nullptr), TCAP_PARAM);
    // A parameter length running past the message.
    TcapMsg cut = buf;
    // After the retrieve compOffset is in host order, here 284 + 2 = 286, while a component's own
    // length word at its byte 88 is still big-endian. A length of 900 would end at 168 + 286 + 90
    // + 900 = 1444, beyond the 1080-byte record.
    qb::store_be16(reinterpret_cast<uint8_t *>(&cut) + 168 + cut.compOffset + 88, 900);
    EXPECT_EQ(TCAPGetComp(&cut, 0, &got, nullptr, nullptr), TCAP_INDEX);
    cut.primitive = 169;
    EXPECT_EQ(TCAPGetComp(&cut, 0, &got, nullptr, nullptr), TCAP_UNINIT);
}

TEST_F(TcapApiTest, HostileOffsetsAreNotFollowed) {
    TcapMsg in{};
    in.primitive = TCAP_DAT_IND;
    // The board sends 167 + 11 = 178 bytes, of which 10 belong to the variable area.
    in.end = 157 + 10;
    auto *b = reinterpret_cast<uint8_t *>(&in);
    // 700 + 284 = 984 exceeds the area's 912 bytes.
    qb::store_be16(b + 156, 700);  // user information past the variable area
    qb::store_be16(b + 158, 284);
    // 5 + 100 = 105 fits the area but not the 10 bytes received, so this pair exercises the second
    // limit on its own.
    qb::store_be16(b + 160, 5);    // parameters past the bytes received
    qb::store_be16(b + 162, 100);
    indicate(in);
    TcapMsg buf;
    TcapEvent ev;
    ASSERT_EQ(TCAPRetrieveMessage(context_, &buf, &ev), 0);
    EXPECT_EQ(ev.dat.userInfo.b0[0], 255) << "absent";
    EXPECT_EQ(ev.dat.paramLength, 0);
    EXPECT_EQ(ev.param, nullptr);
}

} // namespace
