// The ISUP manager as an application reaches it: loaded by the framework from the build tree,
// opened on a context, driven with dispatcher commands, talking to the simulator's SS7 data task.
#include "isupsvc.h"

#include "app_fixture.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "ss7chn.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using qbsim::Bytes;
namespace ss7data = qbsim::ss7data;

// Third byte of every frame header checked here, and the entity the simulator's messages are
// addressed with.
constexpr uint8_t kEntity = 0x14;
constexpr uint32_t kBoard = 1, kInstance = 5;

// A MsgBuffer (1612 bytes) holding msg at data[start].
std::vector<uint8_t> msgbuf(const Bytes &msg, uint16_t start = 256) {
    // The layout is start at byte 8, end at byte 10 and data from byte 12, both indexes in host
    // order. Four bytes at start 500 give end 504, and the message then lies at bytes 512 to 515
    // of the buffer.
    std::vector<uint8_t> b(1612, 0);
    qb::store_u16(&b[8], start);
    qb::store_u16(&b[10], static_cast<uint16_t>(start + msg.size()));
    std::copy(msg.begin(), msg.end(), b.begin() + 12 + start);
    return b;
}

// Each test opens the service, drives it with commands and takes the events in the order they were
// queued; a leftover event would be met by the next expect_event. reports_ gathers errors until
// cleared, so errors().at(0) is the first one since the last clear.
class IsupTest : public AppFixture {
protected:
    IsupTest() : AppFixture("ISUP", "ISUPKIT", ISUP_SERVICE_ID) {}

    // Open words: board, -, instance, bind flag, second id, first id, depth.
    static std::vector<uint32_t> words(uint32_t board = kBoard, uint32_t instance = kInstance, uint32_t bind = 0,
                                       uint32_t depth = 100) {
        // 0x11 is word 4 and 0x22 is word 5, yet the bind message carries 0x22 first; distinct
        // values make a swap visible.
        return {board, 0, instance, bind, 0x11, 0x22, depth};
    }
    // Opens and takes the data event that the framework's open-done command queues.
    void open_ready(const std::vector<uint32_t> &w) {
        // A failed ASSERT leaves only this helper, not the calling test, which carries on with its
        // next line.
        ASSERT_EQ(open(w), ORV_REASON_FINISHED);
        ASSERT_TRUE(opened_);
        expect_event(ISUPEVN_DATA, 0);
    }
    // Reads one message: the command's result; out holds the record after the call.
    int get(std::vector<uint8_t> &buf, DispatchCommand &out, uint32_t size = 1612) {
        // Filled beyond the largest size a get is given, so a byte that is still 0xEE was not
        // written by the command.
        buf.assign(1700, 0xEE);
        return command(ISUPCMD_GET_MSG, DISP_OUTPUT_BUFFER | size, buf.data(), 0, &out);
    }
    std::vector<uint32_t> stats() {
        uint8_t rec[44];
        // No reset is asked for here, so polling with this helper leaves the counters running.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(command(ISUPCMD_STATS_REQ, DISP_OUTPUT_BUFFER | 36, rec), 0);
        std::vector<uint32_t> w;
        // The words come in the order s8 s9 s6 s7 s0 s2 s3 s1: index 1 is s9 and index 6 is s3.
        for (int i = 0; i < 8; ++i)
            w.push_back(qb::load_u32(rec + 4 * i));
        return w;
    }
};

TEST_F(IsupTest, TheBindIsPackedByTheCodecAndItsConfirmConsumed) {
    ASSERT_TRUE(sim_->add_board(qbsim::TestSim::board(3)));
    ASSERT_EQ(open({3, 0, 5, 1, 0x11, 0x22, 1025}), ORV_REASON_FINISHED);
    EXPECT_TRUE(opened_);
    const auto f = frames_at_board(3, 1);
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(f[0].size(), 268u);
    // Instance 5, entity 0x14 and board 3, then the length 0C 01 low byte first (268). The indexes
    // are high byte first: start 00 FB is 251 and end 01 00 is 256, so 12 + 256 gives the length
    // again.
    EXPECT_EQ(Bytes(f[0].begin(), f[0].begin() + 12), qbsim::hex_bytes("05 00 14 03 0C 01 00 00 00 FB 01 00"));
    // The message sits at 12 + 251 = 263: code 4, then the two ids 0x22 and 0x11 as 16-bit values,
    // high byte first. It is packed from the back, so it ends at index 256.
    EXPECT_EQ(Bytes(f[0].begin() + 263, f[0].end()), qbsim::hex_bytes("04 00 22 00 11"));
    EXPECT_EQ(Bytes(f[0].begin() + 12, f[0].begin() + 263), Bytes(251, 0));
    expect_event(ISUPEVN_DATA, 0); // the open-done command's
    // The confirm was consumed by the manager: nothing to read, no event for it.
    std::vector<uint8_t> buf;
    DispatchCommand out{};
    // The confirm arrives on its own time, so the test polls s3 (word 6, byte 24) before it looks
    // at the path; an earlier get could come back empty merely because nothing had arrived.
    ASSERT_TRUE(eventually([&] {
        uint8_t rec[36];
        return command(ISUPCMD_STATS_REQ, DISP_OUTPUT_BUFFER | 36, rec) == 0 && qb::load_u32(rec + 24) == 1;
    })) << "s3: the manager read the confirm";
    EXPECT_EQ(get(buf, out), 0);
    EXPECT_EQ(out.size, 0u);
    EXPECT_TRUE(nothing_queued());
    // Bound: a frame from the board raises the data event and is read by the get.
    ASSERT_TRUE(ss7data::send_message(*sim_, 3, 5, kEntity, {14, 1, 2}));
    expect_event(ISUPEVN_DATA, 0);
    EXPECT_EQ(get(buf, out), 0);
    EXPECT_EQ(out.word4, 14u);
    close();
    EXPECT_EQ(frames_at_board(3, 1).size(), 1u) << "no unbind";
}

TEST_F(IsupTest, WithoutTheBindFlagFramesAreDeliveredAtOnce) {
    open_ready(words());
    EXPECT_TRUE(frames_at_board(kBoard, 0).empty()) << "no bind request";
    std::vector<uint8_t> buf;
    DispatchCommand out{};
    EXPECT_EQ(get(buf, out), 0) << "the open-done command's event finds nothing waiting";
    EXPECT_EQ(out.size, 0u);

    // A frame: the primitive code taken off the front, indexes in host order.
    ASSERT_TRUE(ss7data::send_message(*sim_, kBoard, kInstance, kEntity, {22, 0xAA, 0xBB}, 7));
    expect_event(ISUPEVN_DATA, 0);
    ASSERT_EQ(get(buf, out), 0);
    // The two 22s are unrelated. The length is 12 header bytes + start 7 + 3 message bytes; word4
    // is the primitive code, the message's first byte.
    EXPECT_EQ(out.size, 22u) << "the frame's length";
    EXPECT_EQ(out.word4, 22u);
    // The frame said 7 to 10; taking the code off moves only the start, so 0xAA and 0xBB remain
    // between 8 and 10.
    EXPECT_EQ(qb::load_u16(&buf[8]), 8) << "start past the code";
    EXPECT_EQ(qb::load_u16(&buf[10]), 10);
    EXPECT_EQ(buf[22], 0xEE) << "nothing beyond the frame";
    EXPECT_TRUE(reports_.errors().empty());
    close();
}

TEST_F(IsupTest, WhileBindingFramesAreDroppedAndAGetReadsNothing) {
    // Without this the simulator would answer the bind itself and the binding state would be over
    // too soon to test.
    ss7data::hold_confirms(*sim_, kBoard, kEntity, true);
    // The open still finishes and its event still comes: neither waits for the confirm.
    open_ready(words(kBoard, kInstance, 1));
    ASSERT_EQ(frames_at_board(kBoard, 1).size(), 1u);
    ASSERT_TRUE(ss7data::send_message(*sim_, kBoard, kInstance, kEntity, {14, 1}));
    std::vector<uint8_t> buf;
    DispatchCommand out{};
    ASSERT_TRUE(eventually([&] { return stats()[6] == 1; })) << "s3: read by the callback";
    EXPECT_EQ(get(buf, out), 0) << "a get while binding";
    EXPECT_EQ(out.size, 0u);
    // The held confirm, sent by hand: code 8 and the ids as the bind carried them.
    ASSERT_TRUE(ss7data::send_message(*sim_, kBoard, kInstance, kEntity, {8, 0, 0x22, 0, 0x11}));
    ASSERT_TRUE(eventually([&] { return stats()[6] == 2; })) << "the confirm";
    EXPECT_TRUE(nothing_queued()) << "neither frame raised an event";
    // The first frame after the confirm shows that binding has ended: it raises an event and waits
    // for the get.
    ASSERT_TRUE(ss7data::send_message(*sim_, kBoard, kInstance, kEntity, {58, 3}));
    expect_event(ISUPEVN_DATA, 0);
    ASSERT_EQ(get(buf, out), 0);
    EXPECT_EQ(out.word4, 58u);
    close();
}

TEST_F(IsupTest, OpenRefusalsAndDepth) {
    // Board 17 is refused with 7; 16 reaches the data path (no such board here).
    EXPECT_EQ(open(words(17)), static_cast<uint32_t>(ORVERR_BAD_ARGUMENT));
    EXPECT_FALSE(opened_);
    auto errors = reports_.errors();
    ASSERT_EQ(errors.size(), 1u);
    // A report is the function's name, the result code and a trailing space; 7 is
    // ORVERR_BAD_ARGUMENT.
    EXPECT_EQ(errors[0], "isupOpenService 7 ");
    reports_.clear();
    EXPECT_EQ(open(words(16)), static_cast<uint32_t>(SS7CHN_ERR_OPEN));
    EXPECT_EQ(reports_.errors().at(0), "isupOpenService " + std::to_string(SS7CHN_ERR_OPEN) + " ");

    // The depth: 1025 becomes 128, 1024 is kept (s9: the most frames waiting at one time).
    for (auto [depth, most_waiting] : {std::pair<uint32_t, uint32_t>{1025, 128}, {1024, 130}}) {
        const uint32_t most = most_waiting; // a lambda captures a variable, not a binding
        open_ready(words(kBoard, kInstance, 0, depth));
        // Nothing is read meanwhile, so the frames pile up. 130 is just over 128 and far below
        // 1024: the first pass stops at 128, the second reaches all 130.
        for (int i = 0; i < 130; ++i)
            ASSERT_TRUE(ss7data::send_message(*sim_, kBoard, kInstance, kEntity, {22}));
        ASSERT_TRUE(eventually([&] { return stats()[1] == most; }, std::chrono::seconds(30))) << depth;
        // The second pass begins by expecting its own open-done event, so the data events of this
        // one have to be gone first.
        drain();
        close();
    }
}

TEST_F(IsupTest, OneInstancePerBoardWhateverTheService) {
    open_ready(words());
    OrvContext second = 0;
    // A second context on the same queue, under another service name: the clash below therefore
    // comes from board and instance alone.
    ASSERT_EQ(orvCreateContext(queue_, 0, "SECOND", &second), 0);
    reports_.clear();
    EXPECT_EQ(open(words(), second), static_cast<uint32_t>(SS7CHN_ERR_IN_USE));
    EXPECT_EQ(reports_.errors().at(0), "isupOpenService " + std::to_string(SS7CHN_ERR_IN_USE) + " ");
    // Another instance on the same board opens while the first context still holds its own.
    EXPECT_EQ(open(words(kBoard, kInstance + 1), second), ORV_REASON_FINISHED);
    expect_event(ISUPEVN_DATA, 0);
    close(second);
    close();
}

TEST_F(IsupTest, SendFramesTheWholeBufferAndRefusesBadIndexes) {
    open_ready(words());
    auto m = msgbuf({12, 1, 2, 3}, 500);
    // The size given is the whole buffer, but what goes out ends with the message: 12 + end index
    // 504 = 516 bytes.
    ASSERT_EQ(command(ISUPCMD_SEND_MSG, 1612, m.data()), 0);
    auto f = frames_at_board(kBoard, 1);
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(f[0].size(), 516u);
    // The length 04 02 is 516, low byte first. The host-order indexes 500 and 504 leave as 01 F4
    // and 01 F8, high byte first.
    EXPECT_EQ(Bytes(f[0].begin(), f[0].begin() + 12), qbsim::hex_bytes("05 00 14 01 04 02 00 00 01 F4 01 F8"));
    EXPECT_EQ(Bytes(f[0].begin() + 512, f[0].end()), qbsim::hex_bytes("0C 01 02 03"));

    // Signed, so that -1 can be written as a start. The cases are a start below zero, an end
    // before the start, and an end one past the 1600 data bytes that 1612 - 12 leaves.
    struct Bad {
        int16_t start, end;
    } bad[] = {{-1, 4}, {10, 9}, {0, 1601}};
    for (const Bad &b : bad) {
        std::vector<uint8_t> x(1612, 0);
        qb::store_u16(&x[8], static_cast<uint16_t>(b.start));
        qb::store_u16(&x[10], static_cast<uint16_t>(b.end));
        EXPECT_EQ(command(ISUPCMD_SEND_MSG, 1612, x.data()), ORVERR_BAD_SIZE) << b.start << ".." << b.end;
    }
    EXPECT_EQ(reports_.errors().size(), 3u) << "each refusal reported";
    EXPECT_EQ(reports_.errors().at(0), "isupProcessCommand 11 ");
    // The one frame is the good send from the top of the test.
    EXPECT_EQ(ss7data::frames(*sim_, kBoard).size(), 1u) << "nothing sent";
    close();
}

TEST_F(IsupTest, BoardFramesWhoseIndexesDoNotFitAreRefused) {
    open_ready(words());
    std::vector<uint8_t> buf;
    DispatchCommand out{};
    Bytes past = ss7data::frame(kBoard, kInstance, kEntity, {22, 1, 2});
    qb::store_be16(&past[10], 9); // the end beyond the frame
    // Start and end are both 4, so there is no byte to take as the primitive code.
    Bytes empty = ss7data::frame(kBoard, kInstance, kEntity, {}, 4);
    Bytes reversed = ss7data::frame(kBoard, kInstance, kEntity, {22, 1, 2}, 1);
    // Both indexes lie within the four data bytes of this frame; only their order is wrong.
    qb::store_be16(&reversed[8], 3);
    qb::store_be16(&reversed[10], 2);
    for (const Bytes &f : {past, empty, reversed}) {
        ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, f));
        // The event is raised before the indexes are looked at, so the application learns of the
        // bad frame from its get.
        expect_event(ISUPEVN_DATA, 0);
        EXPECT_EQ(get(buf, out), ORVERR_DRIVER_RECEIVE_FAILED);
    }
    EXPECT_EQ(reports_.errors(), std::vector<std::string>(3, "isupProcessCommand 22 "));
    close();
}

TEST_F(IsupTest, StatisticsCountTheTrafficAndStayInsideTheRecord) {
    open_ready(words());
    auto m = msgbuf({12, 1});
    ASSERT_EQ(command(ISUPCMD_SEND_MSG, 1612, m.data()), 0);
    ASSERT_TRUE(ss7data::send_message(*sim_, kBoard, kInstance, kEntity, {14, 1, 2}));
    expect_event(ISUPEVN_DATA, 0);
    std::vector<uint8_t> buf;
    DispatchCommand out{};
    ASSERT_EQ(get(buf, out), 0);
    // The size word carries the application's level; there is no buffer.
    EXPECT_EQ(command(ISUPCMD_CONG_MSG, 4, nullptr), 0);
    expect_event(ISUPEVN_CONG, 4);

    uint8_t rec[44];
    std::memset(rec, 0xEE, sizeof rec);
    // The record has to be offered as 36 bytes although 34 are filled; one byte less is refused
    // before anything is written.
    EXPECT_EQ(command(ISUPCMD_STATS_REQ, DISP_OUTPUT_BUFFER | 35, rec), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(rec[0], 0xEE);
    // The last argument asks for a reset, which takes effect after the record is filled: the
    // values checked next are still the old ones.
    ASSERT_EQ(command(ISUPCMD_STATS_REQ, DISP_OUTPUT_BUFFER | 36, rec, 1), 0);
    // s8 s9 s6 s7 s0 s2 s3 s1, the board's level, the application's.
    const uint32_t want[] = {0, 1, 12 + 258, 15, 1, 1, 1, 0};
    // s6 is the sent frame, header plus end index 258 (start 256 + 2 bytes), and s7 the received
    // one, 12 + 3 = 15.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(qb::load_u32(rec + 4 * i), want[i]) << "word " << i;
    EXPECT_EQ(rec[32], 0);
    EXPECT_EQ(rec[33], 4);
    EXPECT_EQ(rec[34], 0xEE) << "34 bytes filled";
    // Word 4 is s0, which was 1 in the record above.
    EXPECT_EQ(stats()[4], 0u) << "the reset cleared the counters";
    close();
}

TEST_F(IsupTest, CongestionFollowsTheLargerOfBothLevels) {
    open_ready(words());
    ASSERT_TRUE(ss7data::report_congestion(*sim_, kBoard, kInstance, 2));
    expect_event(ISUPEVN_CONG, 2);
    EXPECT_EQ(command(ISUPCMD_CONG_MSG, 3, nullptr), 0);
    expect_event(ISUPEVN_CONG, 3);
    // Repeating level 3 queues nothing, as the next event taken is the 2 from the following
    // command.
    EXPECT_EQ(command(ISUPCMD_CONG_MSG, 3, nullptr), 0);
    EXPECT_EQ(command(ISUPCMD_CONG_MSG, 1, nullptr), 0);
    expect_event(ISUPEVN_CONG, 2); // the board's level is now the larger
    ASSERT_TRUE(ss7data::report_congestion(*sim_, kBoard, kInstance, 0));
    expect_event(ISUPEVN_CONG, 1);
    EXPECT_EQ(command(ISUPCMD_CONG_MSG, 1, nullptr), 0);
    EXPECT_TRUE(nothing_queued()) << "an unchanged level queues nothing";
    close();
}

TEST_F(IsupTest, AFailedBindSendClosesThePath) {
    // The third argument is the result forced on the next send, the fourth the one for the close.
    // It is set before the open because the bind is sent within it.
    ASSERT_EQ(ss7ChnFailNext(kBoard, kInstance, SS7CHN_ERR_SEND, 0), 0);
    // A failed send comes back as the manager's own code 23, whereas a failed ss7ChnOpen result is
    // passed through unchanged.
    EXPECT_EQ(open(words(kBoard, kInstance, 1)), static_cast<uint32_t>(ORVERR_DRIVER_SEND_FAILED));
    EXPECT_FALSE(opened_);
    EXPECT_EQ(reports_.errors().at(0), "isupOpenService 23 ");
    reports_.clear();
    // A path left behind would make this open fail with SS7CHN_ERR_IN_USE.
    open_ready(words(kBoard, kInstance, 1)); // the instance is free again
    EXPECT_EQ(frames_at_board(kBoard, 1).size(), 1u);
    close();
}

TEST_F(IsupTest, AFailedCloseIsReportedAndTheCloseStillCompletes) {
    open_ready(words());
    ASSERT_EQ(ss7ChnFailNext(kBoard, kInstance, 0, SS7CHN_ERR_HANDLE), 0);
    close();
    // The data path's code is reported as it is.
    EXPECT_EQ(reports_.errors().at(0), "isupCloseService " + std::to_string(SS7CHN_ERR_HANDLE) + " ");
    // Opening the same board and instance again shows that the failed close did not keep them
    // occupied.
    open_ready(words());
    close();
}

TEST_F(IsupTest, AnOpenDoneCommandWhosePathCannotStartQueuesNothing) {
    // The manager's table is called directly: attach and open give a device and a channel object,
    // but openService is left out, so the channel has no path when the command arrives.
    const ServiceManagerTable *t = orvGetManagerTable("ISUPKIT");
    ASSERT_NE(t, nullptr);
    void *device = nullptr, *channel = nullptr;
    ASSERT_EQ(t->attachServiceManager(0, 0, &device), 0);
    ASSERT_EQ(t->openServiceManager(context_, device, &channel), 0);
    EXPECT_EQ(qb::load_u32(channel), 1644u) << "the channel object's size word";
    DispatchCommand cmd{};
    cmd.id = ISUPCMD_OPEN_DONE_IND;
    cmd.context = context_;
    // The command prints an entry line, captured here so that it can be compared; each capture has
    // to be ended by GetCapturedStdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(t->processCommand(context_, channel, &cmd), SS7CHN_ERR_HANDLE) << "no path: ss7ChnStart's result";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Entering isupCmdOpenDoneInd\n");
    EXPECT_TRUE(nothing_queued());
    EXPECT_EQ(reports_.errors().at(0), "isupProcessCommand " + std::to_string(SS7CHN_ERR_HANDLE) + " ");
    // The test made both objects without the framework, so it gives them back itself, the channel
    // before the device it was opened on.
    t->closeServiceManager(0, channel);
    t->detachServiceManager(0, device);
}

TEST_F(IsupTest, TextsStubsAndUnknownCommands) {
    const ServiceManagerTable *t = orvGetManagerTable("ISUPKIT");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->getText(0x243004), "ISUPCMD_OPEN_DONE_IND");
    EXPECT_STREQ(t->getText(0x242002), "ISUPEVN_CONG");
    EXPECT_STREQ(t->getText(7), "ORVERR_BAD_ARGUMENT");
    // The first code past the last command has no text, and the same code is refused as a command
    // further down.
    EXPECT_EQ(t->getText(0x243005), nullptr);
    EXPECT_EQ(t->getText(1), nullptr);
    char out[16];
    std::memset(out, 'x', sizeof out);
    FrameworkEvent ev{};
    ev.id = ISUPEVN_DATA;
    EXPECT_EQ(t->formatMessage(&ev, out, sizeof out, ""), 0);
    EXPECT_EQ(t->formatTraceBuffer(0x244001, out, 4, out, sizeof out), 0);
    EXPECT_EQ(t->setTraceLevel(0, nullptr, 0, 1), 0);
    EXPECT_EQ(out[0], 'x') << "the stubs write nothing";

    // With every mask bit set, the empty trace list at the end covers the open, a refused command
    // and the close.
    orvSetTraceMask(0xffffffff);
    open_ready(words());
    EXPECT_EQ(command(0x243005, 0, nullptr), ORVERR_NOT_IMPLEMENTED);
    EXPECT_EQ(reports_.errors().at(0), "isupProcessCommand 9 ");
    close();
    EXPECT_TRUE(reports_.traces().empty()) << "the ISUP manager writes no trace entries";
}

} // namespace
