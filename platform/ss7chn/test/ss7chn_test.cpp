// The SS7 data path against the simulator's SS7 data task.
#include "ss7chn.h"
#include "ss7chn_wire.h"
#include "ss7_fixture.h"

#include "qb_bytes.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using qbsim::Bytes;
namespace ss7data = qbsim::ss7data;

// Not the TCAP entity 0x17, so ss7ChnGetData takes the message of these frames to begin at byte
// 12, not at byte 11.
constexpr uint8_t kEntity = 0x1e;

// What the callbacks of one path saw.
struct Seen {
    // Guards the fields the callbacks write on the I/O thread while the test thread waits on cv. A
    // Seen is passed as the path's channel object by address, so it has to outlive the path: the
    // tests declare it before opening and close the path before it goes out of scope.
    std::mutex mu;
    std::condition_variable cv;
    int rx = 0;
    std::vector<uint8_t> levels;
    std::thread::id thread;
    uint32_t path = 0, context = 0;
    // Set it before frames can arrive and clear it only after the path is closed, since on_rx
    // reads it without taking mu.
    std::function<void()> in_rx; // runs inside the receive callback

    // Counts the announcement but leaves the frame in the path's queue, so a test decides when
    // ss7ChnGetData runs and can let the queue fill up.
    static void on_rx(uint32_t path, uint32_t context, void *channel) {
        auto *s = static_cast<Seen *>(channel);
        // The hook runs before mu is taken because it may call on_cong, which locks the same
        // non-recursive mutex and would deadlock otherwise. It also means that rx goes up only
        // once the hook has returned.
        if (s->in_rx)
            s->in_rx();
        std::lock_guard<std::mutex> g(s->mu);
        ++s->rx;
        s->thread = std::this_thread::get_id();
        s->path = path;
        s->context = context;
        s->cv.notify_all();
    }
    static void on_cong(uint32_t, uint8_t level, void *channel) {
        auto *s = static_cast<Seen *>(channel);
        std::lock_guard<std::mutex> g(s->mu);
        s->levels.push_back(level);
        s->cv.notify_all();
    }
    // True once at least n frames have been announced, counted from the start and not from this
    // call, so announcements made before the wait are not missed. False after 5 seconds.
    bool wait_rx(int n) {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, std::chrono::seconds(5), [&] { return rx >= n; });
    }
    bool wait_levels(size_t n) {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, std::chrono::seconds(5), [&] { return levels.size() >= n; });
    }
};

class Ss7ChnTest : public Ss7SimFixture {
protected:
    // Uses EXPECT_EQ because an ASSERT macro cannot be used in a function that returns a value;
    // after a failed open the test goes on with the path value it got. The context matters to
    // tests that check what on_rx receives; several tests close with context 0 a path opened with
    // 77 and expect success.
    uint32_t open(uint8_t board, uint8_t instance, uint16_t depth, Seen &seen, uint32_t context = 77) {
        uint32_t path = 0;
        EXPECT_EQ(ss7ChnOpen(context, board, instance, depth, Seen::on_rx, Seen::on_cong, &seen, &path), 0);
        return path;
    }
    // A manager's frame: header, message at data[32].
    static void fill(uint8_t *f, uint8_t instance, uint8_t board, const Bytes &msg) {
        // Only the header fields and the message are written, so the bytes between them keep the
        // zeros of ss7ChnAllocateBuffer. The message sits at frame byte 12 + 32 = 44. With 6
        // message bytes the length is 50, start is 32 and end is 38; start and end count from byte
        // 12, the length from byte 0.
        f[0] = instance;
        f[1] = 9;
        f[2] = kEntity;
        f[3] = board;
        qb::store_u16(f + 4, static_cast<uint16_t>(44 + msg.size()));
        qb::store_be16(f + 8, 32);
        qb::store_be16(f + 10, static_cast<uint16_t>(32 + msg.size()));
        std::memcpy(f + 44, msg.data(), msg.size());
    }
    // With a non-zero reset the record returned still holds the counts from before the clearing,
    // so a second call is needed to see the zeros.
    Ss7ChnStats stats(uint32_t path, uint8_t reset = 0) {
        Ss7ChnStats s{};
        EXPECT_EQ(ss7ChnGetStat(path, &s, reset), 0);
        return s;
    }
};

TEST_F(Ss7ChnTest, FrameReachesTheBoardsDataTaskByteExact) {
    Seen seen;
    uint32_t path = open(1, 5, 100, seen);
    void *buf = nullptr;
    ASSERT_EQ(ss7ChnAllocateBuffer(path, &buf), 0);
    const uint8_t *b = static_cast<uint8_t *>(buf);
    EXPECT_TRUE(std::all_of(b, b + SS7CHN_FRAME_BYTES, [](uint8_t c) { return c == 0; })) << "zeroed";
    const Bytes msg = {0xA3, 1, 2, 3, 4, 5};
    fill(static_cast<uint8_t *>(buf), 5, 1, msg);
    ASSERT_EQ(ss7ChnSend(path, buf), 0);

    auto frames = frames_at_board(1, 1);
    ASSERT_EQ(frames.size(), 1u);
    // 12 header bytes, 32 zero bytes in front of the message and 6 message bytes make 50.
    Bytes want(50, 0);
    want[0] = 5, want[1] = 9, want[2] = kEntity, want[3] = 1;
    want[4] = 50, want[5] = 0; // the length stays in host order, start and end big-endian
    want[8] = 0, want[9] = 32, want[10] = 0, want[11] = 38;
    std::copy(msg.begin(), msg.end(), want.begin() + 44);
    EXPECT_EQ(frames[0], want);

    auto raw = sim_->task_messages(1, ss7wire::kChannel);
    ASSERT_EQ(raw.size(), 1u);
    const Bytes &m = raw[0].second;
    // 8 bytes of PacketHeader, 4 of DataHeader and the 50-byte frame. Unlike the frame's own
    // length field, the packet length checked below is big-endian.
    ASSERT_EQ(m.size(), 62u);
    EXPECT_EQ(qb::load_u16(&m[0]), 0x30) << "from host channel 0x30";
    EXPECT_EQ(qb::load_u16(&m[2]), 0x0130) << "to the data task of board 1";
    EXPECT_EQ(qb::load_be16(&m[4]), 62);
    EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 12), (Bytes{ss7wire::kFrame, 5, 0, 0}));

    // Polled, so that the test does not depend on the counter being updated before the frame shows
    // up at the board.
    EXPECT_TRUE(eventually([&] { return stats(path).s[0] == 1; }));
    EXPECT_EQ(stats(path).s[6], 50u);
    EXPECT_EQ(ss7ChnClose(77, path), 0);
}

// Two paths share board 2's channel, and their frames are sent interleaved: each must land in the
// queue of its own instance and be announced with its own path's context.
TEST_F(Ss7ChnTest, BoardFramesAreQueuedAnnouncedAndReadInOrder) {
    Seen a, b;
    uint32_t pa = open(2, 1, 100, a, 11), pb = open(2, 2, 100, b, 22);
    ASSERT_TRUE(ss7data::send_message(*sim_, 2, 1, kEntity, {177, 10, 11}, 4));
    ASSERT_TRUE(ss7data::send_message(*sim_, 2, 2, kEntity, {185, 20}));
    ASSERT_TRUE(ss7data::send_message(*sim_, 2, 1, kEntity, {178, 12}));
    ASSERT_TRUE(a.wait_rx(2));
    ASSERT_TRUE(b.wait_rx(1));
    EXPECT_NE(a.thread, std::this_thread::get_id()) << "callbacks run on the I/O thread";
    EXPECT_EQ(a.path, pa);
    EXPECT_EQ(a.context, 11u);
    EXPECT_EQ(b.context, 22u);

    uint8_t buf[1414];
    // The length is both input and output: it must be set to the buffer size again before each
    // call, or the next read would be limited to the size of the previous frame.
    int16_t len = sizeof buf;
    ASSERT_EQ(ss7ChnGetData(pa, buf, &len), 0);
    Bytes want = ss7data::frame(2, 1, kEntity, {177, 10, 11}, 4);
    EXPECT_EQ(Bytes(buf, buf + len), want) << "the FrameHeader as the board wrote it";
    EXPECT_EQ(qb::load_u16(buf + 4), 19) << "length in host order";
    EXPECT_EQ(qb::load_be16(buf + 8), 4) << "start big-endian";
    len = sizeof buf;
    ASSERT_EQ(ss7ChnGetData(pa, buf, &len), 0);
    EXPECT_EQ(buf[12], 178);
    len = sizeof buf;
    ASSERT_EQ(ss7ChnGetData(pa, buf, &len), 0);
    EXPECT_EQ(len, 0) << "nothing more for instance 1";
    len = sizeof buf;
    ASSERT_EQ(ss7ChnGetData(pb, buf, &len), 0);
    EXPECT_EQ(buf[12], 185);

    Ss7ChnStats s = stats(pa);
    EXPECT_EQ(s.s[2], 2u);
    EXPECT_EQ(s.s[3], 2u);
    // The first frame has 12 header bytes, 4 bytes up to its start index and 3 message bytes,
    // which is 19; the second has 12 + 2 = 14.
    EXPECT_EQ(s.s[7], 19u + 14u);
    EXPECT_EQ(ss7ChnClose(11, pa), 0);
    EXPECT_EQ(ss7ChnClose(22, pb), 0);
}

TEST_F(Ss7ChnTest, QueueHoldsDepthFramesAndCountsTheRest) {
    Seen seen;
    uint32_t path = open(1, 3, 3, seen);
    for (uint8_t i = 0; i < 5; ++i)
        ASSERT_TRUE(ss7data::send_message(*sim_, 1, 3, kEntity, {185, i}));
    // Two drops show that all five frames have been handled, because nothing is read until then
    // and the queue holds three.
    ASSERT_TRUE(eventually([&] { return stats(path).s[4] == 2; }));
    Ss7ChnStats s = stats(path);
    EXPECT_EQ(s.s[2], 3u);
    EXPECT_EQ(s.s[9], 3u);
    EXPECT_EQ(seen.rx, 3) << "no callback for a dropped frame";
    for (uint8_t i = 0; i < 3; ++i) {
        uint8_t buf[64];
        int16_t len = sizeof buf;
        ASSERT_EQ(ss7ChnGetData(path, buf, &len), 0);
        EXPECT_EQ(buf[13], i) << "the oldest frames are kept";
    }
    // Asks for the reset but returns the counts as they stood, so the three reads are still
    // visible here and gone in the next call.
    s = stats(path, 1);
    EXPECT_EQ(s.s[3], 3u);
    s = stats(path);
    EXPECT_EQ(s.s[2] + s.s[3] + s.s[4] + s.s[9], 0u) << "reset";
    EXPECT_EQ(ss7ChnClose(0, path), 0);
}

TEST_F(Ss7ChnTest, IndexesAreCheckedBeforeAFrameIsHandedOver) {
    Seen seen;
    uint32_t path = open(1, 4, 100, seen);
    // The frame is 15 bytes long. Start 3 above end 2 is the fault here; end 2 by itself would
    // still fit, so only the comparison of the two indexes can catch it.
    Bytes start_past_end = ss7data::frame(1, 4, kEntity, {185, 1, 2});
    qb::store_be16(&start_past_end[8], 3);
    qb::store_be16(&start_past_end[10], 2);
    // Start 0 and end 4 are in order, but the message would end at byte 12 + 4 = 16 of a 15-byte
    // frame.
    Bytes end_past_frame = ss7data::frame(1, 4, kEntity, {185, 1, 2});
    qb::store_be16(&end_past_frame[10], 4);
    const Bytes good = ss7data::frame(1, 4, kEntity, {185, 7, 8, 9, 10}, 2); // the message ends at byte 19
    // The end index stays 7, so the three added bytes lie behind the message in a 22-byte frame.
    Bytes with_tail = good;
    with_tail.insert(with_tail.end(), {0xA1, 0xA2, 0xA3});
    for (const Bytes &f : {start_past_end, end_past_frame, good, with_tail})
        ASSERT_TRUE(ss7data::send_frame(*sim_, 1, 4, f));
    ASSERT_TRUE(ss7data::send_frame(*sim_, 1, 4, Bytes(11, 0))) << "shorter than a header";
    // Four announcements, the two frames with bad indexes among them: indexes are checked when a
    // frame is read, not when it is queued. The 11-byte frame is counted in s5 on arrival, without
    // being read.
    ASSERT_TRUE(seen.wait_rx(4));
    ASSERT_TRUE(eventually([&] { return stats(path).s[5] == 1; }));

    uint8_t buf[64];
    // A pattern that makes any write to the buffer visible to the checks below.
    std::memset(buf, 0xEE, sizeof buf);
    int16_t len = sizeof buf;
    EXPECT_EQ(ss7ChnGetData(path, buf, &len), SS7CHN_ERR_BAD_FRAME);
    len = sizeof buf;
    EXPECT_EQ(ss7ChnGetData(path, buf, &len), SS7CHN_ERR_BAD_FRAME);
    // One byte less than the 19 that the good frame needs. The frame is dropped, not kept for a
    // retry with a larger buffer, so the next read gets the frame with the tail.
    len = 18;
    EXPECT_EQ(ss7ChnGetData(path, buf, &len), SS7CHN_ERR_BAD_FRAME) << "the message runs past the buffer";
    EXPECT_EQ(buf[0], 0xEE) << "a bad frame is not copied";
    // The short frame on arrival and the three refused reads.
    EXPECT_EQ(stats(path).s[5], 4u);

    len = 19;
    ASSERT_EQ(ss7ChnGetData(path, buf, &len), 0) << "the bytes after the message are cut";
    EXPECT_EQ(len, 19);
    // The message starts at byte 12 + 2 = 14.
    EXPECT_EQ(Bytes(buf + 14, buf + 19), (Bytes{185, 7, 8, 9, 10}));
    EXPECT_EQ(buf[19], 0xEE) << "never written past the buffer";
    len = sizeof buf;
    ASSERT_EQ(ss7ChnGetData(path, buf, &len), 0);
    EXPECT_EQ(len, 0) << "nothing more waits";
    EXPECT_EQ(ss7ChnClose(0, path), 0);
}

TEST_F(Ss7ChnTest, CongestionReportsReachTheCallback) {
    Seen seen;
    uint32_t path = open(1, 6, 100, seen);
    // The first level comes from the board, the second from the test hook. Waiting for the first
    // before setting the second fixes their order in levels, and s8 counts both.
    ASSERT_TRUE(ss7data::report_congestion(*sim_, 1, 6, 2));
    ASSERT_TRUE(seen.wait_levels(1));
    ASSERT_EQ(ss7ChnSetBoardCongestion(path, 3), 0);
    ASSERT_TRUE(seen.wait_levels(2));
    EXPECT_EQ(seen.levels, (std::vector<uint8_t>{2, 3}));
    Ss7ChnStats s = stats(path, 1);
    EXPECT_EQ(s.s[8], 2u);
    EXPECT_EQ(s.s[10], 3u);
    uint8_t rec[44];
    std::memcpy(rec, &s, sizeof rec);
    // s10 starts at 10 * 4 = 40, and a little-endian host stores its low byte first.
    EXPECT_EQ(rec[40], 3) << "byte 40 is the level";
    EXPECT_EQ(stats(path).s[10], 3u) << "the level survives a reset";
    EXPECT_EQ(ss7ChnSetBoardCongestion(path + 1000, 1), SS7CHN_ERR_HANDLE);
    EXPECT_EQ(ss7ChnClose(0, path), 0);
}

// The callback and the closing thread are interlocked by flags: the callback reports that it runs,
// the closer sets closing and calls ss7ChnClose, and the callback then lingers to see whether that
// call returns too early.
TEST_F(Ss7ChnTest, CloseWaitsForACallbackUnderWayAndEndsCallbacks) {
    Seen seen;
    std::atomic<bool> closed{false}, closing{false}, closed_inside{false};
    seen.in_rx = [&] {
        Seen::on_cong(0, 0, &seen); // tell the test that the callback runs
        eventually([&] { return closing.load(); });
        // Gives a close that does not wait 100 ms to show itself. When close waits as it must,
        // closed cannot become true in here, so this wait runs its full time and the flag stays
        // false.
        eventually([&] { return closed.load(); }, std::chrono::milliseconds(100));
        closed_inside = closed.load();
    };
    uint32_t path = open(1, 7, 100, seen);
    Seen other; // keeps the board's channel open after the first path closes
    uint32_t again = open(1, 8, 100, other);
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 7, kEntity, {185}));
    // The level pushed by the hook, not a congestion report; from here on the callback is known to
    // be under way.
    ASSERT_TRUE(seen.wait_levels(1));
    std::thread closer([&] {
        closing = true;
        EXPECT_EQ(ss7ChnClose(0, path), 0);
        closed = true;
    });
    closer.join();
    EXPECT_FALSE(closed_inside) << "close returned while the callback ran";
    EXPECT_EQ(seen.rx, 1);
    // Nothing reads the hook any more, as no callback of this path follows the return of close.
    // Should one come after all, it would just raise rx and fail the check below.
    seen.in_rx = nullptr;
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 7, kEntity, {185}));
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 8, kEntity, {185}));
    ASSERT_TRUE(other.wait_rx(1)); // frames in order: the one for the closed path came first
    EXPECT_EQ(seen.rx, 1) << "no callback after close";
    EXPECT_EQ(ss7ChnClose(0, path), SS7CHN_ERR_HANDLE);
    EXPECT_EQ(ss7ChnClose(0, again), 0);
}

TEST_F(Ss7ChnTest, DepthZeroIsTheDefaultDepth) {
    Seen seen;
    const uint32_t path = open(1, 1, 0, seen);
    for (int i = 0; i < SS7CHN_DEFAULT_DEPTH + 1; ++i)
        ASSERT_TRUE(ss7data::send_message(*sim_, 1, 1, kEntity, {185, static_cast<uint8_t>(i)}));
    // Queued plus dropped accounts for all 257 frames; checking s2 alone could pass before the
    // last frame arrived.
    ASSERT_TRUE(eventually([&] { return stats(path).s[2] + stats(path).s[4] == SS7CHN_DEFAULT_DEPTH + 1; }));
    EXPECT_EQ(stats(path).s[2], static_cast<uint32_t>(SS7CHN_DEFAULT_DEPTH));
    EXPECT_EQ(stats(path).s[4], 1u) << "the frame beyond the default depth";
    EXPECT_EQ(ss7ChnClose(0, path), 0);
}

TEST_F(Ss7ChnTest, RefusedArgumentsAndRefusedFrames) {
    Seen seen;
    uint32_t path = 0;
    // 0 and 33 are the values just outside the range 1..32. Board 5 below is within it, but the
    // fixture has only boards 1 and 2, so that open fails at the channel instead.
    EXPECT_EQ(ss7ChnOpen(0, 0, 1, 10, Seen::on_rx, Seen::on_cong, &seen, &path), SS7CHN_ERR_BOARD);
    EXPECT_EQ(ss7ChnOpen(0, 33, 1, 10, Seen::on_rx, Seen::on_cong, &seen, &path), SS7CHN_ERR_BOARD);
    EXPECT_EQ(ss7ChnOpen(0, 1, 1, 10, nullptr, Seen::on_cong, &seen, &path), SS7CHN_ERR_ARGUMENT);
    EXPECT_EQ(ss7ChnOpen(0, 5, 1, 10, Seen::on_rx, Seen::on_cong, &seen, &path), SS7CHN_ERR_OPEN) << "no board 5";
    path = open(1, 9, 10, seen);
    uint32_t dup = 0;
    EXPECT_EQ(ss7ChnOpen(0, 1, 9, 10, Seen::on_rx, Seen::on_cong, &seen, &dup), SS7CHN_ERR_IN_USE);
    EXPECT_EQ(ss7ChnStart(0, path), 0);
    EXPECT_EQ(ss7ChnStart(0, path + 1000), SS7CHN_ERR_HANDLE);

    // Memory that did not come from ss7ChnAllocateBuffer must be refused. The pointer lies 64
    // bytes into the array, so there is array memory on both sides of it.
    alignas(8) uint8_t foreign[2048] = {};
    EXPECT_EQ(ss7ChnSend(path, foreign + 64), SS7CHN_ERR_ARGUMENT);
    void *buf = nullptr;
    ASSERT_EQ(ss7ChnAllocateBuffer(path, &buf), 0);
    qb::store_u16(static_cast<uint8_t *>(buf) + 4, SS7CHN_FRAME_BYTES + 1);
    EXPECT_EQ(ss7ChnSend(path, buf), SS7CHN_ERR_ARGUMENT) << "taken over and freed";
    ASSERT_EQ(ss7ChnAllocateBuffer(path, &buf), 0);
    fill(static_cast<uint8_t *>(buf), 9, 1, {0xA3});
    // A send with an unknown handle consumes the buffer too, which is why a new one is allocated
    // for the next case.
    EXPECT_EQ(ss7ChnSend(path + 1000, buf), SS7CHN_ERR_HANDLE);

    sim_->refuse_next(9); // the driver refuses the next frame
    ASSERT_EQ(ss7ChnAllocateBuffer(path, &buf), 0);
    fill(static_cast<uint8_t *>(buf), 9, 1, {0xA3});
    // Success here means the frame was accepted for sending; the driver's refusal shows up later,
    // in s1 and not in the return value.
    EXPECT_EQ(ss7ChnSend(path, buf), 0);
    EXPECT_TRUE(eventually([&] { return stats(path).s[1] == 1; }));
    int16_t len = 10;
    EXPECT_EQ(ss7ChnGetData(path, nullptr, &len), SS7CHN_ERR_ARGUMENT);
    EXPECT_EQ(ss7ChnGetStat(path, nullptr, 0), SS7CHN_ERR_ARGUMENT);
    EXPECT_EQ(ss7ChnClose(0, path), 0);
}

TEST_F(Ss7ChnTest, ControlSocketCommandsDriveTheDataTask) {
    Seen seen;
    uint32_t path = open(1, 5, 100, seen);
    EXPECT_EQ(sim_->command("ss7 send 1 5 0x1e 2 b9 0102"), "ok");
    ASSERT_TRUE(seen.wait_rx(1));
    uint8_t buf[64];
    int16_t len = sizeof buf;
    ASSERT_EQ(ss7ChnGetData(path, buf, &len), 0);
    // 12 header bytes, start index 2 and the three bytes b9 01 02, whose hex may be split by
    // spaces.
    EXPECT_EQ(len, 17);
    EXPECT_EQ(Bytes(buf + 14, buf + 17), (Bytes{0xb9, 1, 2}));
    EXPECT_EQ(sim_->command("ss7 frame 1 5 0102"), "ok");
    ASSERT_TRUE(eventually([&] { return stats(path).s[5] == 1; })) << "two bytes are no frame";
    EXPECT_EQ(sim_->command("ss7 cong 1 5 3"), "ok");
    ASSERT_TRUE(seen.wait_levels(1));
    EXPECT_EQ(seen.levels[0], 3);

    void *f = nullptr;
    ASSERT_EQ(ss7ChnAllocateBuffer(path, &f), 0);
    fill(static_cast<uint8_t *>(f), 5, 1, {0xA3, 0x01});
    ASSERT_EQ(ss7ChnSend(path, f), 0);
    ASSERT_EQ(frames_at_board(1, 1).size(), 1u);
    const std::string frames = sim_->command("ss7 frames 1");
    // The header reads instance 05, sub-address 09, entity 1e, board 01, length 2e00, then start
    // 0020 and end 0022, 32 and 34. The 64 zero digits are the 32 bytes before the message.
    EXPECT_EQ(frames, "ok 1\n05091e012e00000000200022" + std::string(64, '0') + "a301") << "length 46 in host order";
    // Instance 5 is open on board 1 only.
    EXPECT_EQ(sim_->command("ss7 cong 2 5 3"), "error: no data path bound on that board");
    EXPECT_EQ(sim_->command("ss7 send 1 5"), "error: usage: ss7 frames B | send B INST ENTITY START HEX | frame B INST "
                                             "HEX | cong B INST LEVEL | hold B ENTITY on|off");
    EXPECT_EQ(sim_->command("ss7 frame 1 5 0g"), "error: bad hex");
    EXPECT_NE(sim_->command("help").find("ss7 frames B"), std::string::npos);

    // Holding the ISUP layer's confirms: its bind goes unanswered, SCCP's is still confirmed.
    EXPECT_EQ(sim_->command("ss7 hold 1 20 on"), "ok");
    EXPECT_EQ(sim_->command("ss7 hold 1 20 maybe").substr(0, 12), "error: usage");
    // A baseline, since this path has already queued a frame.
    const uint32_t before = stats(path).s[2];
    ASSERT_EQ(ss7ChnAllocateBuffer(path, &f), 0);
    // The held ISUP bind is sent ahead of the SCCP one, so that an ISUP confirm let through would
    // show up in the count or in the entity of the frame read.
    fill(static_cast<uint8_t *>(f), 5, 1, {4, 0, 1, 0, 2});
    static_cast<uint8_t *>(f)[2] = 0x14; // the ISUP layer
    ASSERT_EQ(ss7ChnSend(path, f), 0);
    ASSERT_EQ(ss7ChnAllocateBuffer(path, &f), 0);
    fill(static_cast<uint8_t *>(f), 5, 1, {161, 0, 1, 0, 2, 0, 0});
    ASSERT_EQ(ss7ChnSend(path, f), 0);
    ASSERT_TRUE(eventually([&] { return stats(path).s[2] == before + 1; }));
    len = sizeof buf;
    ASSERT_EQ(ss7ChnGetData(path, buf, &len), 0);
    EXPECT_EQ(buf[2], 0x1e) << "the one confirm is SCCP's";
    EXPECT_EQ(buf[12], 176);
    EXPECT_EQ(ss7ChnClose(0, path), 0);
}

} // namespace

namespace {

// Closing the last path of a board closes its channel while frames just sent may still wait
// unread at the board, their acknowledgements unread at the host: every one reaches the board.
TEST_F(Ss7ChnTest, EveryFrameSentBeforeThePathClosesReachesTheBoard) {
    // Stays below 256, so the round number fits the one message byte that carries it.
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        for (uint8_t board : {1, 2}) {
            Seen seen;
            const uint32_t path = open(board, 3, 100, seen);
            void *buf = nullptr;
            ASSERT_EQ(ss7ChnAllocateBuffer(path, &buf), 0);
            fill(static_cast<uint8_t *>(buf), 3, board, {0xA3, static_cast<uint8_t>(round)});
            ASSERT_EQ(ss7ChnSend(path, buf), 0);
            // Closing directly after the send, with no wait for the frame to arrive, is the point
            // of the test; no other path of the board is open to keep the channel alive.
            ASSERT_EQ(ss7ChnClose(77, path), 0);
        }
    }
    for (int board : {1, 2}) {
        SCOPED_TRACE(board);
        const auto frames = frames_at_board(board, kRounds);
        ASSERT_EQ(frames.size(), static_cast<size_t>(kRounds));
        // Byte 45 is the second message byte, the round number, as fill puts the message at byte
        // 44.
        for (int round = 0; round < kRounds; ++round)
            EXPECT_EQ(frames[round][45], round) << "in order";
    }
}

} // namespace
