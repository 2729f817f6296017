// The TUP manager as an application reaches it: loaded by the framework from the build tree,
// opened on a context, driven with dispatcher commands, talking to the simulator's SS7 data task.
#include "tupsvc.h"

#include "app_fixture.h"
#include "chn.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "ss7chn.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using qbsim::Bytes;
namespace ss7data = qbsim::ss7data;

// Drives the TUP plug-in through opens, commands and closes and checks frames, events, reports and
// texts. Binding is optional here: with the flag at 0 frames are announced at once, and with 1
// they are dropped until a confirm is read. A received frame raises an event and stays on the path
// until a get takes it, and the get also returns the frame's primitive in word 4. Statistics word
// 6 counts the frames read and is used to wait for the path's thread.
constexpr uint8_t kEntity = 0x1d;
constexpr uint32_t kBoard = 1, kInstance = 9;

class TupTest : public AppFixture {
protected:
    TupTest() : AppFixture("TUP", "TUPKIT", TUP_SERVICE_ID) {}

    // Open words: board, -, instance, bind flag, word 4, word 5, depth.
    static std::vector<uint32_t> words(uint32_t bind = 0, uint32_t board = kBoard, uint32_t depth = 100) {
        // The second word is not used by these tests, and the instance comes third. Words 4 and 5
        // differ so that their places in the bind frame can be told apart.
        return {board, 0, kInstance, bind, 0x11, 0x22, depth};
    }
    std::vector<uint32_t> stats(uint8_t *tail = nullptr) {
        uint8_t rec[44];
        // Eight words end at byte 31 and two level bytes follow, so bytes 34 and 35 of the tail
        // must keep the fill.
        std::memset(rec, 0xEE, sizeof rec);
        EXPECT_EQ(command(TUPCMD_GET_STATS, DISP_OUTPUT_BUFFER | 36, rec), 0);
        std::vector<uint32_t> w;
        for (int i = 0; i < 8; ++i)
            w.push_back(qb::load_u32(rec + 4 * i));
        if (tail)
            std::memcpy(tail, rec + 32, 4);
        return w;
    }
    int get(TupSdu &m, DispatchCommand &out) {
        std::memset(&m, 0xEE, sizeof m);
        return command(TUPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof m, &m, 0, &out);
    }
    Bytes board_record(uint8_t primitive, size_t n = 340) {
        // The primitive of a received record is read from byte 44, not from byte 12 of the header.
        // The size check keeps the write inside a shorter record.
        Bytes r(n, 0);
        if (n > 44)
            r[44] = primitive;
        return r;
    }
};

TEST_F(TupTest, WithoutTheFlagNoBindAndFramesAtOnce) {
    ASSERT_EQ(open(words()), ORV_REASON_FINISHED);
    EXPECT_TRUE(opened_);
    TupSdu m;
    DispatchCommand out{};
    // An empty path is no error here: the get succeeds and only the size of 0 tells that nothing
    // came.
    EXPECT_EQ(get(m, out), 0);
    EXPECT_EQ(out.size, 0u) << "nothing waiting: size 0";
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, ss7data::tup_frame(kBoard, kInstance, board_record(14))));
    expect_event(TUPEVN_DATA, 0);
    ASSERT_EQ(get(m, out), 0);
    EXPECT_EQ(out.size, 340u);
    EXPECT_EQ(out.word4, 14u);
    // Without the flag neither the open nor the traffic puts a request on the path.
    EXPECT_TRUE(ss7data::frames(*sim_, kBoard).empty()) << "no bind request";
    close();
}

TEST_F(TupTest, TheBindAndItsConfirm) {
    // The held confirm keeps the channel binding, so the dropping of frames can be observed.
    ss7data::hold_confirms(*sim_, kBoard, kEntity, true);
    ASSERT_EQ(open(words(1)), ORV_REASON_FINISHED);
    auto f = frames_at_board(kBoard, 1);
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(f[0].size(), 340u);
    // Length 0x0154 is stored as 54 01, and end 0x0148 is big-endian: 328 + 12 = 340. Words 4 and
    // 5 appear as 0011 at byte 28 and 0022 at byte 30, and primitive 4 stands at both byte 12 and
    // byte 44.
    EXPECT_EQ(Bytes(f[0].begin(), f[0].begin() + 48),
              qbsim::hex_bytes("09 00 1d 01 5401 0000 0000 0148 04 000000 21534455 0000 0000 00000000 0011 0022"
                               "00000000 00000000 00000000 04 00 0000"));
    // Before the confirm a frame is dropped and a get reads nothing.
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, ss7data::tup_frame(kBoard, kInstance, board_record(14))));
    ASSERT_TRUE(eventually([&] { return stats()[6] == 1; }));
    TupSdu m;
    DispatchCommand out{};
    EXPECT_EQ(get(m, out), 0);
    EXPECT_EQ(out.size, 0u);
    ss7data::hold_confirms(*sim_, kBoard, kEntity, false);
    // Primitive 5 is the confirm. It is consumed without an event, and the next frame is announced
    // normally.
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, ss7data::tup_frame(kBoard, kInstance, board_record(5))));
    ASSERT_TRUE(eventually([&] { return stats()[6] == 2; }));
    EXPECT_TRUE(nothing_queued());
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, ss7data::tup_frame(kBoard, kInstance, board_record(13))));
    expect_event(TUPEVN_DATA, 0);
    ASSERT_EQ(get(m, out), 0);
    EXPECT_EQ(out.word4, 13u);
    close();
    EXPECT_EQ(ss7data::frames(*sim_, kBoard).size(), 1u) << "no unbind";
}

TEST_F(TupTest, SendWritesTheHeaderIntoTheCallersRecord) {
    ASSERT_EQ(open(words(0, kBoard, 0)), ORV_REASON_FINISHED) << "depth 0: the data path's default";
    TupSdu m{};
    m.primitive = 12;
    m.payload[0] = 0xAB;
    ASSERT_EQ(command(TUPCMD_SEND_MSG, sizeof m, &m), 0);
    // The header is written in place, so the caller's record changes and afterwards equals the
    // frame at the board byte for byte. A caller that sends a record again must expect these bytes
    // to be overwritten.
    const Bytes head(reinterpret_cast<uint8_t *>(&m), reinterpret_cast<uint8_t *>(&m) + 13);
    EXPECT_EQ(head, qbsim::hex_bytes("09 00 1d 01 5401 0000 0000 0148 0c"));
    auto f = frames_at_board(kBoard, 1);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], Bytes(reinterpret_cast<uint8_t *>(&m), reinterpret_cast<uint8_t *>(&m) + 340));
    close();
}

TEST_F(TupTest, ShortFramesGiveWordFourZeroAndStatisticsStayInside) {
    ASSERT_EQ(open(words()), ORV_REASON_FINISHED);
    // A frame that ends before byte 44.
    ASSERT_TRUE(ss7data::send_message(*sim_, kBoard, kInstance, kEntity, Bytes(20, 0x77)));
    expect_event(TUPEVN_DATA, 0);
    TupSdu m;
    DispatchCommand out{};
    out.word4 = 0x99;
    ASSERT_EQ(get(m, out), 0);
    // 20 message bytes behind a 12-byte header make 32, so there is no byte 44 to take a primitive
    // from and word 4 must be 0.
    EXPECT_EQ(out.size, 32u);
    EXPECT_EQ(out.word4, 0u);
    EXPECT_EQ(command(TUPCMD_CONG_IND, 2, nullptr), 0);
    expect_event(TUPEVN_CONGEST, 2);
    uint8_t tail[4];
    stats(tail);
    EXPECT_EQ(tail[1], 2) << "the application's level";
    EXPECT_EQ(tail[2], 0xEE) << "34 bytes filled";
    uint8_t rec[36];
    // One byte less than the accepted 36 is refused, although only 34 are filled.
    EXPECT_EQ(command(TUPCMD_GET_STATS, DISP_OUTPUT_BUFFER | 35, rec), ORVERR_BAD_ARGUMENT);
    close();
}

TEST_F(TupTest, FailuresAndTheirTexts) {
    EXPECT_EQ(open(words(0, 17)), static_cast<uint32_t>(ORVERR_BAD_ARGUMENT));
    EXPECT_EQ(reports_.errors().at(0), "tupOpenService 7 ");
    reports_.clear();
    // The armed failure needs a send to hit, so the following open sets the bind flag; without it
    // the open would send nothing.
    ASSERT_EQ(ss7ChnFailNext(kBoard, kInstance, SS7CHN_ERR_SEND, 0), 0);
    EXPECT_EQ(open(words(1)), static_cast<uint32_t>(ORVERR_DRIVER_SEND_FAILED));
    const auto e = reports_.of(ORV_REPORT_ERROR);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].function, "tupOpenService");
    EXPECT_FALSE(e[0].text.empty()) << "the channel library's text of its last error";
    reports_.clear();
    ASSERT_EQ(open(words(1)), ORV_REASON_FINISHED) << "the pair opens again";
    // A frame whose message runs past its bytes: a receive failure, reported with the text.
    Bytes bad = ss7data::tup_frame(kBoard, kInstance, board_record(14));
    // End 400 claims 400 + 12 = 412 bytes, but the frame has 340.
    qb::store_be16(&bad[10], 400);
    // The confirm must be read first, or the bad frame would be dropped while binding and no event
    // would come.
    ASSERT_TRUE(eventually([&] { return stats()[6] == 1; }));
    ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, bad));
    expect_event(TUPEVN_DATA, 0);
    TupSdu m;
    DispatchCommand out{};
    EXPECT_EQ(get(m, out), ORVERR_DRIVER_RECEIVE_FAILED);
    const auto g = reports_.of(ORV_REPORT_ERROR);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].function, "tupProcessCommand");
    EXPECT_EQ(g[0].text, chn_get_error_str(chn_get_last_error()));
    close();
}

TEST_F(TupTest, TextsAndUnknownTags) {
    const ServiceManagerTable *t = orvGetManagerTable("TUPKIT");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->getText(0x206), "TUP_NOMSG");
    EXPECT_STREQ(t->getText(0x2f3003), "TUPCMD_GET_STATS");
    EXPECT_EQ(t->getText(0x207), nullptr);
    char out[80];
    EXPECT_EQ(t->formatTraceBuffer(0x2f4007, out, 4, out, sizeof out), ORVERR_NOT_IMPLEMENTED);
    EXPECT_STREQ(out, "TUP Service Unknown Tracetag 0x2f4007\n");
    std::vector<uint8_t> rec(340, 0);
    // Bytes 4 and 5 give the length 0x0154 = 340. Byte 12 stays 0, so the event 0xc in the text
    // can only come from byte 44.
    rec[0] = 9, rec[2] = 0x1d, rec[3] = 1, rec[4] = 0x54, rec[5] = 1, rec[44] = 12;
    EXPECT_EQ(t->formatTraceBuffer(0x2f4001, rec.data(), 340, out, sizeof out), 0);
    EXPECT_STREQ(out, "TUP Service Sending From 9(0) To 29(1) Event 0xc, Len=340\n");
}

} // namespace
