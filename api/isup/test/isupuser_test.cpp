// libisupuser as an application uses it: the framework loads the ISUP manager from the build tree,
// the service is opened on board 1 of a simulator of the test's own, every request is checked byte
// for byte in the frames the board's SS7 data task received, and indications sent by the task are
// retrieved and decoded.
#include "isupapi.h"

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

constexpr uint8_t kEntity = 0x14, kBoard = 1, kInstance = 5;
// Fourteen bytes, most significant byte first. With the primitive code in front, a message header
// without h8 is 15 bytes.
const Bytes kHeader = qbsim::hex_bytes("0102 11121314 21222324 31323334"); // h16 h32a h32b h32c

// Opens the service for each test and leaves it quiet, with no message waiting and no error
// reported, so a test can compare api_errors() and the events with exactly what it caused itself.
class IsupApiTest : public AppFixture {
protected:
    IsupApiTest() : AppFixture("ISUP", "ISUPKIT", ISUP_SERVICE_ID) {}
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_EQ(open({kBoard, 0, kInstance, 0, 0, 0, 100}), ORV_REASON_FINISHED);
        // The open-done command's data event: nothing waits yet, which is not reported.
        expect_event(ISUPEVN_DATA, 0);
        IsupEvent ev;
        IsupEventInfo info;
        // Takes the empty wake-up caused by opening. ISUPERR_NO_MSG is the one non-zero result the
        // public call does not report, hence the empty error list checked next.
        ASSERT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), ISUPERR_NO_MSG);
        ASSERT_TRUE(api_errors().empty());
    }
    void TearDown() override {
        close();
        AppFixture::TearDown();
    }

    // The next frame at the board.
    Bytes next_sent() {
        // sent_ counts the frames already taken, so asking for sent_ + 1 asks for one not seen
        // before; the list returned is cumulative.
        auto f = frames_at_board(kBoard, sent_ + 1);
        EXPECT_GE(f.size(), sent_ + 1);
        return f.size() > sent_ ? f[sent_++] : Bytes{};
    }
    // The message of the next frame at the board, after checking its header.
    Bytes next_message() {
        const Bytes f = next_sent();
        if (f.size() < 12)
            return {};
        // Bytes 8 to 11 hold start and end, counted from the first byte after the 12-byte frame
        // header, so the message begins at 12 + start. For a zero connect request, start 0x1A6 =
        // 422 puts it at offset 434.
        const size_t start = qb::load_be16(&f[8]), end = qb::load_be16(&f[10]);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{kInstance, 0, kEntity, kBoard}));
        EXPECT_EQ(qb::load_u16(&f[4]), f.size());
        EXPECT_EQ(end, 512u) << "requests end where the headroom does";
        // The unused headroom before start travels with the frame, so the size is 12 + 512 = 524
        // however short the message is.
        EXPECT_EQ(f.size(), 12 + end);
        return Bytes(f.begin() + 12 + start, f.end());
    }
    // A message from the board and the data event it raises.
    void indicate(const Bytes &msg, uint8_t byte1 = 0) {
        // The last argument puts 3 bytes between the frame header and the message, so a reader
        // that ignored start would decode the wrong bytes. A 15-byte message makes a frame of 12 +
        // 3 + 15 = 30.
        Bytes f = ss7data::frame(kBoard, kInstance, kEntity, msg, 3);
        f[1] = byte1;
        ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, f));
        expect_event(ISUPEVN_DATA, 0);
    }

    size_t sent_ = 0;
};

TEST_F(IsupApiTest, AZeroRecordConnectRequestIsTheWholeBuffer) {
    ConEvnt con{};
    ASSERT_EQ(ISUPConnectReq(context_, 0x0102, 0x11121314, 0x21222324, 0x41, 0x31323334, &con), 0);
    const Bytes f = next_sent();
    ASSERT_EQ(f.size(), 524u);
    EXPECT_EQ(Bytes(f.begin() + 8, f.begin() + 12), qbsim::hex_bytes("01 A6 02 00"));
    EXPECT_EQ(Bytes(f.begin() + 434, f.begin() + 450), qbsim::hex_bytes("0C 0102 11121314 21222324 41 31323334"));
    EXPECT_TRUE(api_errors().empty());
}

// Each request: its primitive code and header on the wire; the body is the codec's.
TEST_F(IsupApiTest, EveryRequestSendsItsPrimitive) {
    ConEvnt con{};
    CnStEvnt cnst{};
    RelEvnt rel{};
    DatEvnt dat{};
    SuspEvnt susp{};
    FacEvnt fac{};
    RawEvnt raw{};
    raw.len = 2;
    raw.data[0] = 0xAB;
    raw.data[1] = 0xCD;
    const int16_t h16 = 0x0102;
    const uint32_t a = 0x11121314, b = 0x21222324, c = 0x31323334;
    struct Case {
        const char *name;
        std::function<int()> call;
        uint8_t code;
        // True when h8 lies between h32b and h32c in the header. The status request takes an h8 as
        // well but is false here: its first 14 header bytes are the plain ones.
        bool h8;
    } cases[] = {
        {"ConnectReq", [&] { return ISUPConnectReq(context_, h16, a, b, 0x41, c, &con); }, 12, true},
        {"ConnectResp", [&] { return ISUPConnectResp(context_, h16, a, b, c, &con); }, 15, false},
        {"ConnectStatusReq", [&] { return ISUPConnectStatusReq(context_, h16, a, b, c, &cnst, 1); }, 88, false},
        {"ReleaseReq", [&] { return ISUPReleaseReq(context_, h16, a, b, c, &rel); }, 92, false},
        {"ReleaseResp", [&] { return ISUPReleaseResp(context_, h16, a, b, c, &rel); }, 95, false},
        {"DataReq", [&] { return ISUPDataReq(context_, h16, a, b, c, &dat); }, 20, false},
        {"SuspendReq", [&] { return ISUPSuspendReq(context_, h16, a, b, c, &susp); }, 56, false},
        {"ResumeReq", [&] { return ISUPResumeReq(context_, h16, a, b, c, &susp); }, 52, false},
        {"StatusReq", [&] { return ISUPStatusReq(context_, h16, a, b, 0x41, c, 35, nullptr); }, 120, false},
        {"FacilityReq", [&] { return ISUPFacilityReq(context_, h16, a, b, c, &fac, 5); }, 104, false},
        {"RawReq", [&] { return ISUPRawReq(context_, h16, a, b, 0x41, c, &raw, 0x77); }, 44, true},
    };
    // Rows run in order and each takes one frame, so next_message() pairs call and frame by
    // position. The status and facility rows use 35 and 5, the highest event types allowed.
    for (const Case &k : cases) {
        ASSERT_EQ(k.call(), 0) << k.name;
        const Bytes m = next_message();
        ASSERT_GE(m.size(), 16u) << k.name;
        EXPECT_EQ(m[0], k.code) << k.name;
        const Bytes hdr = k.h8 ? qbsim::hex_bytes("0102 11121314 21222324 41 31323334") : kHeader;
        EXPECT_EQ(Bytes(m.begin() + 1, m.begin() + 1 + hdr.size()), hdr) << k.name;
    }
    // The raw request: [44][header][len][data][trailer].
    ASSERT_TRUE(ISUPRawReq(context_, h16, a, b, 0x41, c, &raw, 0x77) == 0);
    const Bytes m = next_message();
    EXPECT_EQ(Bytes(m.begin() + 16, m.end()), qbsim::hex_bytes("0002 ABCD 77"));
    EXPECT_TRUE(api_errors().empty());
}

TEST_F(IsupApiTest, RefusedRequestsAreReportedAndSendNothing) {
    CnStEvnt cnst{};
    FacEvnt fac{};
    StaEvnt sta{};
    // 19 is one above the limit of 18 and stops in the library. The 9 in the next call is within
    // the limit but fails in the codec, whose own result 1 comes back and is reported unchanged.
    EXPECT_EQ(ISUPConnectStatusReq(context_, 0, 0, 0, 0, &cnst, 19), ISUPERR_BAD_EVENT_TYPE);
    EXPECT_EQ(ISUPConnectStatusReq(context_, 0, 0, 0, 0, &cnst, 9), 1) << "the codec refuses type 9";
    EXPECT_EQ(ISUPStatusReq(context_, 0, 0, 0, 0, 0, 36, &sta), ISUPERR_BAD_EVENT_TYPE);
    EXPECT_EQ(ISUPFacilityReq(context_, 0, 0, 0, 0, &fac, 6), ISUPERR_BAD_EVENT_TYPE);
    EXPECT_EQ(ISUPConnectReq(context_, 0, 0, 0, 0, 0, nullptr), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(ISUPReleaseReq(context_, 0, 0, 0, 0, nullptr), ORVERR_BAD_ARGUMENT);
    RawEvnt raw{};
    raw.len = 273;
    EXPECT_EQ(ISUPRawReq(context_, 0, 0, 0, 0, 0, &raw, 0), 1) << "raw data above 272 bytes";
    const std::vector<std::string> want = {
        "ISUPConnectStatusReq " + std::to_string(ISUPERR_BAD_EVENT_TYPE),
        "ISUPConnectStatusReq 1",
        "ISUPStatusReq " + std::to_string(ISUPERR_BAD_EVENT_TYPE),
        "ISUPFacilityReq " + std::to_string(ISUPERR_BAD_EVENT_TYPE),
        "ISUPConnectReq 7",
        "ISUPReleaseReq 7",
        "ISUPRawReq 1",
    };
    EXPECT_EQ(api_errors(), want);
    EXPECT_TRUE(ss7data::frames(*sim_, kBoard).empty()) << "nothing sent";
    // A buffer of the caller's with bad indexes: the manager refuses it.
    MsgBuffer m{};
    m.start = 10;
    m.end = 9;
    EXPECT_EQ(ISUPSSendMsg(context_, &m, 0x2000), ORVERR_BAD_SIZE);
}

TEST_F(IsupApiTest, RetrieveDecodesEachIndicationOfTheTable) {
    // A connect indication carrying what a connect request with the same record carries.
    ConEvnt con{};
    con.cgPtyCat.eh.pres = 1;
    con.cgPtyCat.t1.pres = 1;
    con.cgPtyCat.t1.val = 0x0A;
    ASSERT_EQ(ISUPConnectReq(context_, 0, 0, 0, 0, 0, &con), 0);
    const Bytes req = next_message();
    // A connect request has h8 in its header and so 16 bytes before the body, while the indication
    // built below has 15. Cutting at offset 16 lets the same body follow the shorter header.
    Bytes body(req.begin() + 16, req.end());
    body.push_back(0); // an indication carries both records of a compatibility pair, absent here

    IsupEvent ev;
    IsupEventInfo info;
    auto header = [&](uint8_t code) {
        Bytes m{code};
        m.insert(m.end(), kHeader.begin(), kHeader.end());
        return m;
    };
    Bytes conInd = header(14);
    conInd.insert(conInd.end(), body.begin(), body.end());
    indicate(conInd, 0x5A);
    ASSERT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), 0);
    EXPECT_EQ(info.primitive, 14);
    EXPECT_EQ(info.h16, 0x0102);
    EXPECT_EQ(info.h32a, 0x11121314u);
    EXPECT_EQ(info.h32b, 0x21222324u);
    EXPECT_EQ(info.h32c, 0x31323334u);
    EXPECT_EQ(info.hdrByte1, 0x5A);
    // A comparison of whole objects works because con was zeroed and the area is cleared before
    // decoding, so absent elements are 0 on both sides.
    EXPECT_EQ(std::memcmp(&ev.con, &con, sizeof con), 0) << "the record decoded is the one sent";

    // A bind confirm: the header alone.
    indicate(header(8));
    // Overwrites the last connect record, so that a 0 found afterwards can come only from the
    // clearing.
    std::memset(&ev, 0x77, sizeof ev);
    ASSERT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), 0);
    EXPECT_EQ(info.primitive, 8);
    EXPECT_EQ(info.h32c, 0x31323334u);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(&ev)[100], 0) << "the area was cleared";

    // A raw indication.
    Bytes rawInd = header(45);
    // Length 2, high byte first, then the data. Unlike the raw request, the indication has no
    // trailer byte.
    for (uint8_t x : {0x00, 0x02, 0xAB, 0xCD})
        rawInd.push_back(x);
    indicate(rawInd);
    ASSERT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), 0);
    EXPECT_EQ(ev.raw.len, 2);
    EXPECT_EQ(ev.raw.data[1], 0xCD);

    // Too short for its header; an unknown code (header filled); empty: each reported.
    indicate({14, 1, 2, 3});
    // Code 14 is known, but 4 bytes cannot hold the 15-byte header, so decoding stops there.
    EXPECT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), ISUPERR_RECEIVE);
    // The header is decoded before the code is judged, which is why info is filled although the
    // call fails.
    indicate(header(77));
    EXPECT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), ISUPERR_BAD_PRIMITIVE);
    EXPECT_EQ(info.primitive, 77);
    EXPECT_EQ(info.h32b, 0x21222324u);
    const std::vector<std::string> want = {"ISUPRetrieveMessage " + std::to_string(ISUPERR_RECEIVE),
                                           "ISUPRetrieveMessage " + std::to_string(ISUPERR_BAD_PRIMITIVE)};
    EXPECT_EQ(api_errors(), want);
    EXPECT_TRUE(reports_.errors().empty()) << "nothing the manager reports";
}

TEST_F(IsupApiTest, BoardFramesThatDoNotFitAreReceiveFailures) {
    Bytes f = ss7data::frame(kBoard, kInstance, kEntity, {22, 1, 2});
    // Only end changes, not the frame's length field, so the frame still arrives and raises its
    // event. The mismatch is found when the message is fetched: the 3-byte message does not reach
    // index 40.
    qb::store_be16(&f[10], 40); // end beyond the frame
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, f));
    expect_event(ISUPEVN_DATA, 0);
    IsupEvent ev;
    IsupEventInfo info;
    EXPECT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), ISUPERR_RECEIVE);
    EXPECT_EQ(api_errors(), std::vector<std::string>{"ISUPRetrieveMessage " + std::to_string(ISUPERR_RECEIVE)});
}

TEST_F(IsupApiTest, NullRecordsAreRefusedBeforeTheGet) {
    // A bind confirm with h16 0x0102 and the other header fields 0; these values identify it when
    // the last call fetches it.
    indicate({8, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    IsupEvent ev;
    IsupEventInfo info;
    EXPECT_EQ(ISUPRetrieveMessage(context_, nullptr, &info, 0), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(ISUPRetrieveMessage(context_, &ev, nullptr, 0), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(api_errors(), std::vector<std::string>(2, "ISUPRetrieveMessage 7"));
    EXPECT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), 0) << "the message still waited";
    EXPECT_EQ(info.primitive, 8);
    EXPECT_EQ(info.h16, 0x0102);
}

TEST_F(IsupApiTest, ACongestionReportGoesToTheManager) {
    Bytes report = {144};
    report.insert(report.end(), kHeader.begin(), kHeader.end());
    for (uint8_t x : {0, 1, 0, 2, 3})
        report.push_back(x);
    indicate(report);
    IsupEvent ev;
    IsupEventInfo info;
    EXPECT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), ISUPERR_NO_MSG);
    expect_event(ISUPEVN_CONG, 3);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(&ev)[0], 0) << "the area stays cleared";
    // The board's own level above it, then the application's falls back.
    ASSERT_TRUE(ss7data::report_congestion(*sim_, kBoard, kInstance, 4));
    expect_event(ISUPEVN_CONG, 4);
    report.back() = 1;
    indicate(report);
    EXPECT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), ISUPERR_NO_MSG);
    EXPECT_TRUE(nothing_queued()) << "the board's 4 is still the larger";
    ApiStats s;
    // The fill shows which bytes the call writes: 32 and 33 get the levels, while 34 keeps 0xEE.
    std::memset(&s, 0xEE, sizeof s);
    ASSERT_EQ(ISUPGetApiStats(context_, &s, 0), 0);
    EXPECT_EQ(s.byte[32], 4) << "the board's level";
    EXPECT_EQ(s.byte[33], 1) << "the application's level";
    EXPECT_EQ(s.byte[34], 0xEE);
    // A report cut short: no congestion command, a reported receive failure.
    report.resize(report.size() - 2);
    indicate(report);
    EXPECT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), ISUPERR_RECEIVE);
    EXPECT_TRUE(nothing_queued());
    EXPECT_EQ(api_errors(), std::vector<std::string>{"ISUPRetrieveMessage " + std::to_string(ISUPERR_RECEIVE)});
}

TEST_F(IsupApiTest, StatisticsThroughRealTraffic) {
    ConEvnt con{};
    ASSERT_EQ(ISUPConnectReq(context_, 0, 0, 0, 0, 0, &con), 0);
    ASSERT_EQ(ISUPConnectReq(context_, 0, 0, 0, 0, 0, &con), 0);
    ASSERT_EQ(frames_at_board(kBoard, 2).size(), 2u);
    Bytes m = {8};
    m.insert(m.end(), kHeader.begin(), kHeader.end());
    indicate(m);
    IsupEvent ev;
    IsupEventInfo info;
    ASSERT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), 0);
    ApiStats s{};
    // The reset takes effect after the copy: this call still returns the full counts, and the next
    // one reads 0.
    ASSERT_EQ(ISUPGetApiStats(context_, &s, 1), 0);
    EXPECT_EQ(s.counter[2], 2u * 524) << "s6: bytes sent";
    EXPECT_EQ(s.counter[3], 12u + 3 + 15) << "s7: bytes received";
    EXPECT_EQ(s.counter[4], 2u) << "s0: frames sent";
    EXPECT_EQ(s.counter[5], 1u) << "s2: frames received";
    EXPECT_EQ(s.counter[6], 1u) << "s3: frames read";
    ASSERT_EQ(ISUPGetApiStats(context_, &s, 0), 0);
    EXPECT_EQ(s.counter[4], 0u) << "the reset cleared them";
    EXPECT_EQ(ISUPGetApiStats(context_, nullptr, 0), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(api_errors(), std::vector<std::string>{"ISUPGetApiStats 7"});
}

TEST_F(IsupApiTest, TheDumpShowsTheMessageSentAndTheFrameReceived) {
    isupDumpTrace = 1;
    RawEvnt raw{};
    raw.len = 1;
    raw.data[0] = 0x99;
    testing::internal::CaptureStdout();
    ASSERT_EQ(ISUPRawReq(context_, 0x0102, 0x11121314, 0x21222324, 0x41, 0x31323334, &raw, 0x77), 0);
    const std::string sent = testing::internal::GetCapturedStdout();
    // 20 is 16 header bytes + 2 length + 1 data + 1 trailer; the dump covers the message alone,
    // not the headroom.
    EXPECT_EQ(sent.substr(0, 17), "Dumping 20 bytes ");
    // A full line has 16 bytes followed by the same bytes as characters: 0x2C, primitive 44,
    // prints as a comma and control bytes as dots.
    EXPECT_NE(sent.find("\n2C 01 02 11 12 13 14 21 22 23 24 41 31 32 33 34 ,...."), std::string::npos) << sent;
    EXPECT_NE(sent.find("\n00 01 99 77 "), std::string::npos) << sent;
    Bytes m = {8};
    m.insert(m.end(), kHeader.begin(), kHeader.end());
    indicate(m);
    IsupEvent ev;
    IsupEventInfo info;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ISUPRetrieveMessage(context_, &ev, &info, 0), 0);
    const std::string got = testing::internal::GetCapturedStdout();
    // The switch is global to the library and would otherwise stay on for later tests in the
    // process.
    isupDumpTrace = 0;
    EXPECT_EQ(got.substr(0, 17), "Dumping 30 bytes ") << "the frame as read";
}

// out lists exactly outLength bytes, for failed conversions too, because the digits packed before
// a failure stay.
struct ToBcd {
    const char *digits;
    uint8_t outLength;
    uint8_t result;
    Bytes out;
};

TEST(IsupBcd, AsciiToBcd) {
    // 12345 into 2 bytes packs 1 to 4 and then gives 0, as the fifth digit has no room; 123 fits
    // and leaves the last high nibble 0.
    const ToBcd cases[] = {
        {"1234", 2, 4, {0x21, 0x43}},
        {"12345", 2, 0, {0x21, 0x43}},
        {"12a", 2, 0, {0x21, 0x00}},
        {"123", 2, 3, {0x21, 0x03}},
        {"", 2, 0, {0x00, 0x00}},
        {"5", 0, 0, {}},
    };
    for (const ToBcd &c : cases) {
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(ISUPASCIItoBCD(c.digits, out, c.outLength), c.result) << c.digits;
        EXPECT_EQ(Bytes(out, out + c.outLength), c.out) << c.digits;
        EXPECT_EQ(out[c.outLength], 0xEE) << "nothing beyond the out length";
    }
    EXPECT_EQ(ISUPASCIItoBCD(nullptr, nullptr, 2), 0);
    // More digits than a count byte holds: 0, not the count cut to 8 bits.
    std::string many(300, '7');
    std::vector<uint8_t> out(150);
    EXPECT_EQ(ISUPASCIItoBCD(many.c_str(), out.data(), 150), 0);
    EXPECT_EQ(ISUPASCIItoBCD(many.substr(0, 255).c_str(), out.data(), 150), 255);
}

TEST(IsupBcd, BcdToAscii) {
    // The last byte holds a valid 5 in its low nibble and an invalid A above it, so a count of 5
    // succeeds and 6 fails.
    const uint8_t bcd[] = {0x21, 0x43, 0xA5};
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(ISUPBCDtoASCII(bcd, 4, out, 5), 4);
    EXPECT_EQ(std::string(out, 5), std::string("1234\0", 5));
    EXPECT_EQ(out[5], 'x');
    EXPECT_EQ(ISUPBCDtoASCII(bcd, 4, out, 4), 0) << "no room for the terminating 0";
    EXPECT_EQ(ISUPBCDtoASCII(bcd, 5, out, 8), 5);
    EXPECT_EQ(ISUPBCDtoASCII(bcd, 6, out, 8), 0) << "a nibble above 9";
    // The string ends after the 5 although the call failed early, since out is cleared before
    // unpacking.
    EXPECT_EQ(std::string(out), "12345") << "the characters before it stay";
    EXPECT_EQ(ISUPBCDtoASCII(bcd, 0, out, 8), 0);
    EXPECT_EQ(ISUPBCDtoASCII(nullptr, 2, out, 8), 0);
}

} // namespace
