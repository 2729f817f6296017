// The TCAP manager as an application reaches it: loaded by the framework from the build tree,
// opened on a context, driven with dispatcher commands, talking to the simulator's SS7 data task.
#include "tcapsvc.h"

#include "app_fixture.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "ss7chn.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qbsim::Bytes;
namespace ss7data = qbsim::ss7data;

// Checks the plug-in from both ends: commands go in through the fixture, and the results are read
// as raw frame bytes at the simulated board, queued events, error reports and traces. A test that
// needs a confirmed path calls open_bound(), because until the confirm is read the manager drops
// other received frames instead of announcing them. After that a frame from the board first raises
// a data event and is read only by a get. Statistics word 6 counts the frames read, which lets a
// test wait for the path's own thread.
constexpr uint8_t kEntity = 0x17;
constexpr uint32_t kBoard = 1, kInstance = 7, kSub = 3;

class TcapTest : public AppFixture {
protected:
    TcapTest() : AppFixture("TCAP", "TCAPKIT", TCAP_SERVICE_ID) {}

    // Open words: board, instance, sub-address, word 3, word 4, word 5, depth.
    static std::vector<uint32_t> words(uint32_t board = kBoard, uint32_t depth = 100) {
        // The bind words all differ, so a swapped field shows in the frame: word 4 (0x5678)
        // belongs at byte 16 and word 3 (0x1234) at byte 18.
        return {board, kInstance, kSub, 0x1234, 0x5678, 0x9a, depth};
    }
    // Opens and waits until the bind crossed and its confirm was read.
    void open_bound() {
        ASSERT_EQ(open(words()), ORV_REASON_FINISHED);
        ASSERT_TRUE(opened_);
        // The open finishes once the bind is sent, not once it is confirmed. Without this wait a
        // frame sent next could still fall into the binding phase and be dropped without an event.
        ASSERT_TRUE(eventually([&] { return stats()[6] == 1; })) << "s3: the confirm was read";
    }
    std::vector<uint32_t> stats(uint8_t *tail = nullptr) {
        uint8_t rec[44];
        // The buffer is four bytes longer than the 40 asked for. The fill marks what the manager
        // left alone: nine words end at byte 35 and the level bytes start at 36.
        std::memset(rec, 0xEE, sizeof rec);
        EXPECT_EQ(command(TCAPCMD_STATS_REQ, DISP_OUTPUT_BUFFER | 40, rec), 0);
        std::vector<uint32_t> w;
        for (int i = 0; i < 9; ++i)
            w.push_back(qb::load_u32(rec + 4 * i));
        if (tail)
            std::memcpy(tail, rec + 36, 4);
        return w;
    }
    int get(TcapMsg &m, DispatchCommand &out) {
        // The fill shows where the copied frame ends.
        std::memset(&m, 0xEE, sizeof m);
        return command(TCAPCMD_GET_MSG, DISP_OUTPUT_BUFFER | 1074, &m, 0, &out);
    }
};

TEST_F(TcapTest, BindAndUnbindFramesAndTheirTraces) {
    // Set before the open, since the opening trace and the bind's trace are written inside it.
    orvSetTraceMask(1);
    open_bound();
    auto f = frames_at_board(kBoard, 1);
    ASSERT_EQ(f.size(), 1u);
    // Length 0x0020 is in little-endian order, while end 0x0015 is big-endian: 21 + 11 = 32 bytes.
    EXPECT_EQ(f[0], qbsim::hex_bytes("07 03 17 01 2000 0000 0000 0015 a1 000000 5678 1234 9a 00 0000 00000000 00000000"));
    close();
    f = frames_at_board(kBoard, 2);
    ASSERT_EQ(f.size(), 2u);
    // The unbind repeats only word 4; the fields at 18 and 20 are zero.
    EXPECT_EQ(f[1], qbsim::hex_bytes("07 03 17 01 2000 0000 0000 0015 a2 000000 5678 0000 00 00 0000 00000000 00000000"));
    // The receive callback traces the confirm on the path's thread: its place among the others varies.
    auto traces = reports_.traces();
    const std::string confirm = "TCAP Service Received From 7(0) To 23(1) Event 0xb8 (Bind Confirm indication), Len=32";
    const auto it = std::find(traces.begin(), traces.end(), confirm);
    ASSERT_NE(it, traces.end()) << "the confirm's receive trace";
    // With the confirm taken out, the remaining traces come from the test's own calls and have a
    // fixed order.
    traces.erase(it);
    // Channel 255 is the value set when the channel is initialised. Codes 161 and 162 are missing
    // from the primitive table, hence UNKNOWN.
    const std::vector<std::string> want = {
        "TCAP Service Opening Board 1, Channel 255",
        "TCAP Service Sending From 7(3) To 23(1) Event 0xa1 (UNKNOWN), Len=32",
        "TCAP Service Sending From 7(3) To 23(1) Event 0xa2 (UNKNOWN), Len=32",
        "TCAP Service Closing Board 1, Channel 255",
    };
    EXPECT_EQ(traces, want);
}

TEST_F(TcapTest, TheBindCarriesTheOpenWords) {
    // Oversized words are cut to their field: 0xfffff becomes ffff, 0x10001 becomes 0001 and 0x1ff
    // becomes ff. Depths 31 and 1025 lie just outside the accepted range and must not make the
    // open fail. Each case uses its own board, so its bind is the first frame there.
    struct Case {
        std::vector<uint32_t> words; // board, instance, sub-address, word 3, word 4, word 5, depth
        Bytes head;                  // frame bytes 0-3
        Bytes fields;                // frame bytes 16-21
    } cases[] = {
        {{1, 8, 0, 0xfffff, 0x10001, 0x1ff, 31}, qbsim::hex_bytes("08 00 17 01"), qbsim::hex_bytes("0001 ffff ff 00")},
        {{2, 9, 255, 0, 0xabcd, 0, 1025}, qbsim::hex_bytes("09 ff 17 02"), qbsim::hex_bytes("abcd 0000 00 00")},
    };
    size_t n = 0;
    for (const Case &c : cases) {
        ASSERT_EQ(open(c.words), ORV_REASON_FINISHED);
        const auto f = frames_at_board(static_cast<int>(c.words[0]), 1);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(Bytes(f[0].begin(), f[0].begin() + 4), c.head) << n;
        EXPECT_EQ(Bytes(f[0].begin() + 16, f[0].begin() + 22), c.fields) << n;
        close();
        ++n;
    }
}

TEST_F(TcapTest, SendConvertsTheBoardsCopyOnlyAndBoundsTheFrame) {
    open_bound();
    TcapMsg m{};
    m.end = 1063; // a frame of 1074 bytes
    m.primitive = 169;
    m.id = 0x0102;
    m.w18 = 0x0304;
    m.w22 = 0x0506;
    m.l24 = 0x0708090a;
    m.l28 = 0x0b0c0d0e;
    const TcapMsg before = m;
    ASSERT_EQ(command(TCAPCMD_SEND_MSG, sizeof m, &m), 0);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << "the caller's message is unchanged";
    auto f = frames_at_board(kBoard, 2);
    ASSERT_EQ(f.size(), 2u);
    ASSERT_EQ(f[1].size(), 1074u);
    // Length 1074 is 0x0432, stored as 32 04, and end 1063 is 0x0427, stored as 04 27. The last
    // word keeps host order because the manager converts only the header words up to byte 27.
    EXPECT_EQ(Bytes(f[1].begin(), f[1].begin() + 32),
              qbsim::hex_bytes("07 03 17 01 3204 0000 0000 0427 a9 000000 0102 0304 00 00 0506 0708090a 0e0d0c0b"))
        << "the u32 at 28 as it stands";
    m.end = 1064; // 1075
    EXPECT_EQ(command(TCAPCMD_SEND_MSG, sizeof m, &m), ORVERR_BAD_SIZE);
    m.end = 4;
    m.start = 5;
    EXPECT_EQ(command(TCAPCMD_SEND_MSG, sizeof m, &m), ORVERR_BAD_SIZE) << "start above end";
    EXPECT_EQ(reports_.errors(), std::vector<std::string>(2, "tcapProcessCommand 11 "));
    // Still the bind and the one good message: a refused send puts nothing on the path.
    EXPECT_EQ(ss7data::frames(*sim_, kBoard).size(), 2u);
    close();
}

TEST_F(TcapTest, GetReadsFramesOfEndPlusElevenBytes) {
    open_bound();
    TcapMsg m;
    DispatchCommand out{};
    EXPECT_EQ(get(m, out), TCAP_NOMSG);
    EXPECT_EQ(reports_.errors(), std::vector<std::string>{"tcapProcessCommand " + std::to_string(TCAP_NOMSG) + " "});
    Bytes rec(40, 0);
    rec[12] = 177;
    qb::store_be16(&rec[16], 0x4321);
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, ss7data::tcap_frame(kBoard, kInstance, rec, 21)));
    expect_event(TCAPEVN_DATA, 0);
    ASSERT_EQ(get(m, out), 0);
    EXPECT_EQ(out.size, 32u);
    // The manager passes received frames on unconverted, so the test itself reads the header words
    // as big-endian.
    EXPECT_EQ(qb::load_be16(&m.end), 21) << "left as received";
    EXPECT_EQ(qb::load_be16(&m.id), 0x4321);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(&m)[32], 0xEE) << "nothing beyond the frame";
    // A frame a byte short of end + 11 is dropped by the data path.
    Bytes shortf = ss7data::tcap_frame(kBoard, kInstance, rec, 21);
    shortf.pop_back();
    // The length field is corrected to 31 so that only end + 11 = 32 disagrees with the frame.
    qb::store_u16(&shortf[4], static_cast<uint16_t>(shortf.size()));
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, shortf));
    // The event is queued before the frame is read, so even a bad frame is announced and the
    // failure appears at the get.
    expect_event(TCAPEVN_DATA, 0);
    reports_.clear();
    EXPECT_EQ(get(m, out), ORVERR_DRIVER_RECEIVE_FAILED);
    close();
}

TEST_F(TcapTest, WhileBindingFramesAreDroppedAndAGetReadsNothing) {
    // Holding the confirm keeps the channel binding until the test sends one itself.
    ss7data::hold_confirms(*sim_, kBoard, kEntity, true);
    ASSERT_EQ(open(words()), ORV_REASON_FINISHED);
    ASSERT_EQ(frames_at_board(kBoard, 1).size(), 1u);
    Bytes rec(40, 0);
    rec[12] = 177;
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, ss7data::tcap_frame(kBoard, kInstance, rec, 21)));
    // A count of 1 shows that the receive callback read the frame, and so discarded it.
    ASSERT_TRUE(eventually([&] { return stats()[6] == 1; }));
    TcapMsg m;
    DispatchCommand out{};
    EXPECT_EQ(get(m, out), TCAP_NOMSG) << "a get while binding";
    // Primitive 184 is the confirm that ends the binding phase.
    rec[12] = 184;
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, ss7data::tcap_frame(kBoard, kInstance, rec, 21)));
    ASSERT_TRUE(eventually([&] { return stats()[6] == 2; }));
    // Neither the dropped frame nor the confirm may raise an event.
    EXPECT_TRUE(nothing_queued());
    rec[12] = 178;
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, ss7data::tcap_frame(kBoard, kInstance, rec, 21)));
    expect_event(TCAPEVN_DATA, 0);
    ASSERT_EQ(get(m, out), 0);
    EXPECT_EQ(m.primitive, 178);
    close();
}

TEST_F(TcapTest, CongestionAndStatisticsBytes) {
    open_bound();
    ASSERT_TRUE(ss7data::report_congestion(*sim_, kBoard, kInstance, 2));
    expect_event(TCAPEVN_CONGEST, 2);
    // The reported level is the larger of the board's and the application's: 2 and 3 give 3, then
    // 2 and 1 give 2. The last argument is kept as the second congestion byte.
    EXPECT_EQ(command(TCAPCMD_CONG_MSG, 3, nullptr, 0x44), 0);
    expect_event(TCAPEVN_CONGEST, 3);
    EXPECT_EQ(command(TCAPCMD_CONG_MSG, 1, nullptr, 0x45), 0);
    expect_event(TCAPEVN_CONGEST, 2); // the board's level is the larger again
    uint8_t tail[4];
    stats(tail);
    // The manager fills this byte from the reported level, which equals the board's 2 at this
    // point.
    EXPECT_EQ(tail[0], 2) << "board level";
    EXPECT_EQ(tail[1], 1) << "application level";
    EXPECT_EQ(tail[2], 0x45) << "the second congestion byte";
    EXPECT_EQ(tail[3], 0xEE);
    uint8_t rec[40];
    EXPECT_EQ(command(TCAPCMD_STATS_REQ, DISP_OUTPUT_BUFFER | 39, rec), ORVERR_BAD_ARGUMENT);
    close();
}

TEST_F(TcapTest, OpenRefusalsAndAFailedBind) {
    EXPECT_EQ(open(words(17)), static_cast<uint32_t>(ORVERR_INVALID_BOARD));
    EXPECT_EQ(reports_.errors().at(0), "tcapOpenService 26 ");
    reports_.clear();
    // Armed before the open, so it hits the bind, the first send on the path.
    ASSERT_EQ(ss7ChnFailNext(kBoard, kInstance, SS7CHN_ERR_SEND, 0), 0);
    EXPECT_EQ(open(words()), static_cast<uint32_t>(ORVERR_DRIVER_SEND_FAILED));
    EXPECT_FALSE(opened_);
    open_bound(); // the pair opens again
    // A failed unbind is reported and the close goes on.
    ASSERT_EQ(ss7ChnFailNext(kBoard, kInstance, SS7CHN_ERR_SEND, 0), 0);
    reports_.clear();
    close();
    EXPECT_EQ(reports_.errors().at(0), "tcapCloseService 23 ");
    // Opening the same board and instance once more works only if the close released the path
    // despite the failed unbind.
    open_bound();
    close();
}

TEST_F(TcapTest, CloseAfterTheSimulatorStopped) {
    open_bound();
    sim_->stop();
    close(); // the unbind cannot reach the board; the path is closed and the close completes
    EXPECT_EQ(ss7data::frames(*sim_, kBoard).size(), 1u) << "only the bind reached the board";
}

TEST_F(TcapTest, TextsAndUnknownTags) {
    const ServiceManagerTable *t = orvGetManagerTable("TCAPKIT");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->getText(TCAP_NOMSG), "TCAP_NOMSG");
    EXPECT_STREQ(t->getText(0x2510ff), "TCAP_REASON_UNKNOWN");
    EXPECT_EQ(t->getText(0x250008), nullptr);
    char out[80];
    // An unknown tag still produces text, although the call returns an error.
    EXPECT_EQ(t->formatTraceBuffer(0x254009, out, 4, out, sizeof out), ORVERR_NOT_IMPLEMENTED);
    EXPECT_STREQ(out, "TCAP Service Unknown Tracetag 0x254009\n");
    DispatchCommand cmd{};
    cmd.id = 0x253009;
    EXPECT_EQ(t->formatMessage(&cmd, out, sizeof out, "> "), 0);
    EXPECT_STREQ(out, "> Unknown TCAP Command: *** (00253009)\n");
}

} // namespace
