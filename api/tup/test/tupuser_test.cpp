// libtupuser as an application uses it: the framework loads the TUP manager from the build tree,
// the service is opened on board 1 of a simulator of the test's own, every request is checked byte
// for byte in the frames the board's SS7 data task received, and records sent by the task are
// retrieved.
#include "tupapi.h"

#include "app_fixture.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using qbsim::Bytes;
namespace ss7data = qbsim::ss7data;

// Each test opens the TUP service on board 1 of a simulator in SetUp and drives the public calls
// from there. Requests are read back through next_sent(), which walks the board's received frames
// in order. In the other direction indicate() builds a 340-byte record, has the board send it and
// waits for the data event, after which a test may retrieve it. Failed calls are compared with the
// list from api_errors(), which gathers call names and codes in call order. The address
// conversions need no board and run as a plain test.
constexpr uint8_t kBoard = 1, kInstance = 9;

// Fixture for an open service. sent_ counts the frames a test has already taken, so tests that
// check frames must take them in sending order.
class TupApiTest : public AppFixture {
protected:
    TupApiTest() : AppFixture("TUP", "TUPKIT", TUP_SERVICE_ID) {}
    void SetUp() override {
        // The base class has to be set up first, since open() works on what it prepares; TearDown
        // runs the other way round and closes the service before the base class is torn down.
        AppFixture::SetUp();
        ASSERT_EQ(open({kBoard, 0, kInstance, 0, 0, 0, 100}), ORV_REASON_FINISHED);
    }
    void TearDown() override {
        close();
        AppFixture::TearDown();
    }
    // Asks for one frame more than were taken so far, then returns that frame and moves sent_ on.
    // When it did not arrive the test gets a failure and an empty Bytes, and sent_ stays, so
    // callers check the size before indexing.
    Bytes next_sent() {
        auto f = frames_at_board(kBoard, sent_ + 1);
        EXPECT_GE(f.size(), sent_ + 1);
        return f.size() > sent_ ? f[sent_++] : Bytes{};
    }
    // A record from the board: primitive, sub-code, payload, the u32 at 336.
    void indicate(uint8_t primitive, uint8_t sub, const Bytes &payload, uint32_t l336 = 0) {
        // The payload begins at byte 48 and the u32 of byte 336 is stored after it, so a payload
        // may hold up to 288 bytes before the two overlap.
        Bytes r(340, 0);
        // Each header field gets a value of its own, so a retrieve that mixed up two offsets would
        // show in the comparison.
        qb::store_be16(&r[30], 0x0a0b);
        qb::store_be32(&r[32], 0x32323232);
        qb::store_be32(&r[36], 0x36363636);
        qb::store_be32(&r[40], 0x40404040);
        r[44] = primitive;
        r[45] = sub;
        std::copy(payload.begin(), payload.end(), r.begin() + 48);
        qb::store_be32(&r[336], l336);
        ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, ss7data::tup_frame(kBoard, kInstance, r)));
        // Waiting for the event here makes sure the record has reached the application before the
        // test calls TUPRetrieveMessage.
        expect_event(TUPEVN_DATA, 0);
    }
    size_t sent_ = 0;
};

TEST_F(TupApiTest, EveryRequestsRecordOnTheWire) {
    TupConnect con{};
    // The three mandatory bytes of a connect request; with one of them zero the call would end in
    // TUP_ERR_MISSING and send nothing.
    con.part0 = con.part8 = con.part16 = 1;
    con.w12 = 0x1234;
    con.l164 = 0x01020304;
    const TupConnect conBefore = con;
    TupCause cause{};
    // The connect response requires a non-zero byte 0; the two release calls share the record but
    // have no such rule.
    cause.b0[0] = 0x10;
    TupConnectStatus cnst{};
    cnst.w264 = 0xabcd;
    TupStatus sta{};
    sta.l12 = 0x11223344;
    struct Case {
        const char *name;
        std::function<int()> call;
        uint8_t primitive, sub;
        Bytes payload; // the payload's first bytes as sent
        size_t at;     // where those bytes begin in the payload
    } cases[] = {
        {"ConnectReq", [&] { return TUPConnectReq(context_, kBoard, 0x0102, 0xb, 0xc, 1, 0xd, &con); }, 12, 0,
         qbsim::hex_bytes("1234"), 12},
        {"ConnectResp", [&] { return TUPConnectResp(context_, kBoard, 0x0102, 0xb, 0xc, 0xd, &cause); }, 15, 0,
         {0x10}, 0},
        {"ConnectStatusReq", [&] { return TUPConnectStatusReq(context_, kBoard, 0x0102, 0xb, 0xc, 0xd, &cnst, 15); },
         88, 15, qbsim::hex_bytes("abcd"), 264},
        {"ReleaseReq", [&] { return TUPReleaseReq(context_, kBoard, 0x0102, 0xb, 0xc, 0xd, &cause); }, 92, 0, {0x10}, 0},
        {"ReleaseResp", [&] { return TUPReleaseResp(context_, kBoard, 0x0102, 0xb, 0xc, 0xd, &cause); }, 95, 0, {0x10}, 0},
        {"StatusReq", [&] { return TUPStatusReq(context_, kBoard, 0x0102, 0xb, 0xc, 0xd, 129, &sta); }, 120, 129,
         qbsim::hex_bytes("11223344"), 12},
    };
    // All six calls use the same a, b, c and d, so one expected header serves them and only the
    // primitive and the sub-code are patched in. In it c (0xc) stands at byte 32, ahead of b (0xb)
    // at byte 36.
    for (const Case &k : cases) {
        ASSERT_EQ(k.call(), 0) << k.name;
        const Bytes f = next_sent();
        // Stops the test on a short frame, because the iterator ranges below reach as far as byte
        // 314 (48 + 264 + 2).
        ASSERT_EQ(f.size(), 340u) << k.name;
        Bytes head = qbsim::hex_bytes("09 00 1d 01 5401 0000 0000 0148 00000000 21534455 0000 0000 00000000 0102 0000"
                                      "0000000c 0000000b 0000000d 00000000");
        // The primitive is expected twice: at byte 12, ahead of the record's own fields, and at
        // byte 44, where request() stores it.
        head[12] = head[44] = k.primitive;
        head[45] = k.sub;
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 48), head) << k.name;
        EXPECT_EQ(Bytes(f.begin() + 48 + k.at, f.begin() + 48 + k.at + k.payload.size()), k.payload) << k.name;
    }
    EXPECT_EQ(std::memcmp(&con, &conBefore, sizeof con), 0) << "the caller's record is left as it was";
    // The connect request's u32 at 164 and, without the flag, byte 40 = 0.
    ASSERT_EQ(TUPConnectReq(context_, kBoard, 1, 2, 3, 0, 0xd, &con), 0);
    const Bytes f = next_sent();
    EXPECT_EQ(Bytes(f.begin() + 40, f.begin() + 44), Bytes(4, 0));
    EXPECT_EQ(Bytes(f.begin() + 48 + 164, f.begin() + 48 + 168), qbsim::hex_bytes("01020304"));
    // Calls that return 0 leave no entry in the error list.
    EXPECT_TRUE(api_errors().empty());
}

// Each case breaks one rule, with values next to the limits: boards 0 and 17 around 1..16, event
// types 20 and 147 beside the two status ranges, and 16 above the connect status limit of 15. The
// zeroed cause fails the connect response on its byte 0.
TEST_F(TupApiTest, ValidationRefusesBeforeSending) {
    TupConnect con{};
    con.part0 = con.part8 = 1; // byte 16 missing
    TupCause cause{};
    TupStatus sta{};
    TupConnectStatus cnst{};
    struct Case {
        std::function<int()> call;
        int want;
        const char *name;
    } cases[] = {
        {[&] { return TUPReleaseReq(context_, 0, 0, 0, 0, 0, &cause); }, TUP_ERR_BOARD, "TUPReleaseReq"},
        {[&] { return TUPReleaseReq(context_, 17, 0, 0, 0, 0, &cause); }, TUP_ERR_BOARD, "TUPReleaseReq"},
        {[&] { return TUPStatusReq(context_, 1, 0, 0, 0, 0, 20, &sta); }, TUP_ERR_EVENT_TYPE, "TUPStatusReq"},
        {[&] { return TUPStatusReq(context_, 1, 0, 0, 0, 0, 147, &sta); }, TUP_ERR_EVENT_TYPE, "TUPStatusReq"},
        {[&] { return TUPConnectStatusReq(context_, 1, 0, 0, 0, 0, &cnst, 16); }, TUP_ERR_EVENT_TYPE,
         "TUPConnectStatusReq"},
        {[&] { return TUPConnectReq(context_, 1, 0, 0, 0, 0, 0, &con); }, TUP_ERR_MISSING, "TUPConnectReq"},
        {[&] { return TUPConnectResp(context_, 1, 0, 0, 0, 0, &cause); }, TUP_ERR_MISSING, "TUPConnectResp"},
        {[&] { return TUPReleaseResp(context_, 1, 0, 0, 0, 0, nullptr); }, TUP_ERR_MISSING, "TUPReleaseResp"},
    };
    std::vector<std::string> want;
    for (const Case &c : cases) {
        EXPECT_EQ(c.call(), c.want) << c.name;
        // Codes are reported as u32, so TUP_ERR_BOARD (-6) is expected as 4294967290.
        want.push_back(std::string(c.name) + " " + std::to_string(static_cast<uint32_t>(c.want)));
    }
    EXPECT_EQ(api_errors(), want);
    // Has to come before the two valid requests below, which do send frames.
    EXPECT_TRUE(ss7data::frames(*sim_, kBoard).empty());
    // The accepted edges of the status ranges. The record is all zero, which passes because a
    // status request has no mandatory bytes.
    EXPECT_EQ(TUPStatusReq(context_, 1, 0, 0, 0, 0, 19, &sta), 0);
    EXPECT_EQ(TUPStatusReq(context_, 1, 0, 0, 0, 0, 129, &sta), 0);
}

TEST_F(TupApiTest, RetrieveByPrimitive) {
    TupEvent ev;
    TupEventInfo info;
    // With nothing waiting the call fails, and this failure is the first entry of the error list
    // compared at the end.
    EXPECT_EQ(TUPRetrieveMessage(context_, &ev, &info), TUP_ERR_NO_MSG);
    Bytes con(168, 0);
    qb::store_be16(&con[12], 0x1234);
    qb::store_be32(&con[164], 0x01020304);
    // Only byte 0 of the three marker bytes is set: mandatory parts are checked on requests, not
    // on received records.
    con[0] = 7;
    indicate(14, 0, con, 0x55667788);
    ASSERT_EQ(TUPRetrieveMessage(context_, &ev, &info), 0);
    EXPECT_EQ(info.primitive, 14);
    EXPECT_EQ(info.w30, 0x0a0b);
    EXPECT_EQ(info.l32, 0x32323232u);
    EXPECT_EQ(info.l36, 0x36363636u);
    EXPECT_EQ(info.l40, 0x40404040u);
    EXPECT_EQ(ev.con.part0, 7);
    EXPECT_EQ(ev.con.w12, 0x1234);
    EXPECT_EQ(ev.con.l164, 0x01020304u);
    EXPECT_EQ(ev.l288, 0x55667788u);

    indicate(93, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(TUPRetrieveMessage(context_, &ev, &info), 0);
    // Nine bytes were sent, but a cause record is 8 long; the ninth reads 0 because the event is
    // cleared before each copy.
    EXPECT_EQ(Bytes(ev.bytes, ev.bytes + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0})) << "8 bytes copied";

    indicate(5, 0, {1, 2});
    ASSERT_EQ(TUPRetrieveMessage(context_, &ev, &info), 0);
    EXPECT_EQ(ev.bytes[0], 0) << "a bind confirm copies nothing";

    // No indication has primitive 77. The call still fills the info record and l288 before it
    // refuses, so both can be checked after the error.
    indicate(77, 3, {1}, 9);
    EXPECT_EQ(TUPRetrieveMessage(context_, &ev, &info), TUP_ERR_PRIMITIVE);
    EXPECT_EQ(ev.l288, 9u);
    EXPECT_EQ(info.subCode, 3);

    // A status indication with sub-code 25: the board's congestion report.
    Bytes sta(284, 0);
    sta[281] = 3;
    indicate(122, 25, sta);
    EXPECT_EQ(TUPRetrieveMessage(context_, &ev, &info), TUP_NOMSG);
    // The level 3 from payload byte 281 comes back as the value of the congestion event, which
    // shows that it reached the manager.
    expect_event(TUPEVN_CONGEST, 3);
    // The codes as the dispatcher's u32 reports carry them: -3, -5 and 518.
    const std::vector<std::string> want = {"TUPRetrieveMessage 4294967293", "TUPRetrieveMessage 4294967291",
                                           "TUPRetrieveMessage 518"};
    EXPECT_EQ(api_errors(), want);
    ApiStats s;
    // The 0xEE filling tells bytes the call wrote from bytes it left alone; byte 34 is expected to
    // keep it.
    std::memset(&s, 0xEE, sizeof s);
    ASSERT_EQ(TUPGetApiStats(context_, &s, 0), 0);
    EXPECT_EQ(s.byte[33], 3) << "the application's level";
    // The five are the records 14, 93, 5, 77 and 122. The refused and the consumed one count as
    // read, the first call on an empty queue does not.
    EXPECT_EQ(s.counter[6], 5u) << "s3: five records read";
    EXPECT_EQ(s.byte[34], 0xEE);
}

// A refused call must not use up the record, so the same one is fetched by the valid call that
// follows.
TEST_F(TupApiTest, NullRecordsAreRefusedBeforeTheGet) {
    indicate(13, 0, {1});
    TupEvent ev;
    TupEventInfo info;
    EXPECT_EQ(TUPRetrieveMessage(context_, nullptr, &info), TUP_ERR_MISSING);
    EXPECT_EQ(TUPRetrieveMessage(context_, &ev, nullptr), TUP_ERR_MISSING);
    EXPECT_EQ(TUPRetrieveMessage(context_, &ev, &info), 0) << "the record still waited";
    EXPECT_EQ(info.primitive, 13);
}

TEST(TupAddress, Conversions) {
    TupAddr a;
    std::memset(&a, 0xEE, sizeof a);
    // The first digit goes to the low nibble: "12" packs to 0x21, and the odd third digit gives
    // 0x03 with an empty high nibble.
    EXPECT_EQ(TUPASCIItoADDR("123", &a, 3), 3);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(a.digits[0], 0x21);
    EXPECT_EQ(a.digits[1], 0x03);
    EXPECT_EQ(a.digits[2], 0xEE) << "(count + 1) / 2 bytes";
    char out[256];
    EXPECT_EQ(TUPADDRtoASCII(&a, out), 2);
    EXPECT_STREQ(out, "123");
    // Refilled so that an untouched count can be recognised after both refused calls, one below
    // and one above 0..255.
    std::memset(&a, 0xEE, sizeof a);
    EXPECT_EQ(TUPASCIItoADDR("1", &a, -1), 0);
    EXPECT_EQ(TUPASCIItoADDR(std::string(256, '1').c_str(), &a, 256), 0);
    EXPECT_EQ(a.count, 0xEE) << "nothing written";
    const std::string many(255, '9');
    // The longest address: 255 digits fill all 128 digit bytes, and with the NUL they fill out's
    // 256 characters.
    EXPECT_EQ(TUPASCIItoADDR(many.c_str(), &a, 255), 255);
    EXPECT_EQ(TUPADDRtoASCII(&a, out), 128);
    EXPECT_EQ(std::string(out), many);
}

} // namespace
