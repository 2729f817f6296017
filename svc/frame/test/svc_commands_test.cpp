// The common commands' engine over the managers' rows, on a board path of the test's own to the
// simulator's SS7 data task: the frames the board receives, what a get hands back, the statistics
// record.
#include "svc_commands.h"

#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "ss7_fixture.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using qbsim::Bytes;
namespace ss7data = qbsim::ss7data;

// Checks the engine from both ends of a path. A send goes through send_message with a protocol's
// row, and the bytes collected at the simulated board are compared; a get is fed by board_sends,
// which waits until the frame is on the path so that the read after it cannot come too early.
// SetUp opens a path for each test, and the expected frame counts start afresh with it. Marker
// bytes in the records and buffers show what the engine left untouched.
uint32_t *g_trace = nullptr;
void render(char *out, size_t size, const svc::TraceFields &) { std::snprintf(out, size, "trace\n"); }
const svc::ManagerDef kDef = {0x24, "ENG", "ENGKIT", "eng", "engInitializeManager", "engbnd", nullptr, 0,
                              "%s? (%08X)", "%s? (%08X)\n", "UNKNOWN", false, &g_trace, nullptr, 0,
                              svc::PrimitiveAt::Fixed, 12, nullptr, 0, 0, render, nullptr, nullptr};

// The three values differ, so a header with two of them swapped fails the byte comparison.
constexpr uint8_t kBoard = 1, kInstance = 9, kSub = 4;

class EngineTest : public Ss7SimFixture {
protected:
    void SetUp() override {
        Ss7SimFixture::SetUp();
        ASSERT_EQ(ss7ChnOpen(0, kBoard, kInstance, 8, on_rx, on_cong, this, &path_), 0);
    }
    // The path is closed before the fixture is taken down, the reverse of SetUp.
    void TearDown() override {
        ss7ChnClose(0, path_);
        Ss7SimFixture::TearDown();
    }
    // The callbacks do nothing because the tests poll the counters and the board's frames instead.
    static void on_rx(uint32_t, uint32_t, void *) {}
    static void on_cong(uint32_t, uint8_t, void *) {}

    svc::PathView view() const { return {path_, 0, 0, kInstance, kSub, kBoard}; }
    int send(const svc::SendRow &r, void *record, uint32_t size) {
        DispatchCommand c{};
        c.size = size;
        c.buffer = record;
        return svc::send_message(kDef, r, view(), &c);
    }
    // The last frame at the board, once there are n.
    Bytes frame_at_board(size_t n) {
        // n counts from the start of the test, not from the last call. The empty result on failure
        // lets the caller's size check stop the test before it slices the frame.
        auto f = frames_at_board(kBoard, n);
        EXPECT_EQ(f.size(), n);
        return f.empty() ? Bytes{} : f.back();
    }
    // Waits until the path holds a frame from the board.
    void board_sends(const Bytes &frame) {
        Ss7ChnStats s{};
        ss7ChnGetStat(path_, &s, 0);
        // The counters are read before the send: a frame that arrived before this reading would be
        // in both values, and the wait below would never see a rise.
        const uint32_t before = s.s[2] + s.s[5];
        ASSERT_TRUE(ss7data::send_frame(*sim_, kBoard, kInstance, frame));
        ASSERT_TRUE(eventually([&] { return ss7ChnGetStat(path_, &s, 0) == 0 && s.s[2] + s.s[5] > before; }));
    }

    uint32_t path_ = 0;
};

// A MsgBuffer-like record: indexes host order at 8 and 10, data from 12.
std::vector<uint8_t> record(size_t size, uint16_t start, const Bytes &msg) {
    // The size must reach 12 + start + the message length. Start 256 with five bytes fills 268 to
    // 272 and sets end to 261.
    std::vector<uint8_t> r(size, 0xA5);
    qb::store_u16(&r[8], start);
    qb::store_u16(&r[10], static_cast<uint16_t>(start + msg.size()));
    std::copy(msg.begin(), msg.end(), r.begin() + 12 + start);
    return r;
}

TEST_F(EngineTest, SendRowsFrameTheRecord) {
    // ISUP: the whole buffer, indexes as built, length end + 12.
    auto isup = record(1612, 256, {4, 0, 0x22, 0, 0x11});
    ASSERT_EQ(send(svc::rows::kIsupSend, isup.data(), 1612), 0);
    Bytes f = frame_at_board(1);
    ASSERT_EQ(f.size(), 12u + 261);
    // Length is 261 + 12 = 273, or 0x0111, stored low byte first as 11 01, while the indexes 256
    // and 261 go out big-endian. The second byte is 0 although the view carries kSub.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 12), qbsim::hex_bytes("09 00 14 01 1101 a5a5 0100 0105"));
    EXPECT_EQ(Bytes(f.begin() + 268, f.end()), qbsim::hex_bytes("04 00 22 00 11"));

    // TCAP: length end - start + 11, header words converted in the board's copy only.
    auto tcap = record(1080, 0, {});
    // With start 0 and end 21 the length is 21 - 0 + 11 = 32, the 2000 in the expected header.
    qb::store_u16(&tcap[10], 21);
    tcap[12] = 161;
    qb::store_u16(&tcap[16], 0x1234);
    qb::store_u16(&tcap[18], 0x5678);
    qb::store_u16(&tcap[22], 0x9abc);
    qb::store_u32(&tcap[24], 0x01020304);
    const auto before = tcap;
    ASSERT_EQ(send(svc::rows::kTcapSend, tcap.data(), 1080), 0);
    f = frame_at_board(2);
    ASSERT_EQ(f.size(), 32u);
    // The words at 16, 18, 22 and 24 come out big-endian; the marker bytes at 20 show that the gap
    // between them is not converted.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 32),
              qbsim::hex_bytes("09 04 17 01 2000 a5a5 0000 0015 a1 a5a5a5 1234 5678 a5a5 9abc 01020304 a5a5a5a5"));
    EXPECT_EQ(tcap, before) << "the caller's message is left as it was";

    // TUP: the header written into the caller's record, 340 bytes, start 0, end 328.
    std::vector<uint8_t> tup(340, 0);
    // Byte 44 of the record is expected at byte 12 of the frame, and at byte 12 of the record as
    // well.
    tup[44] = 7;
    ASSERT_EQ(send(svc::rows::kTupSend, tup.data(), 340), 0);
    f = frame_at_board(3);
    ASSERT_EQ(f.size(), 340u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 13), qbsim::hex_bytes("09 00 1d 01 5401 0000 0000 0148 07"));
    EXPECT_EQ(Bytes(tup.begin(), tup.begin() + 13), Bytes(f.begin(), f.begin() + 13)) << "the caller's record";

    // MTP3: start 40, end size - 12, length size + 52.
    auto mtp3 = record(1412, 40, Bytes(24, 0x33));
    // Size 76 is the header, the 40 bytes before the message and its 24 bytes. End is 76 - 12 = 64
    // (0x40) and length 76 + 52 = 128 (0x80).
    ASSERT_EQ(send(svc::rows::kMtp3Send, mtp3.data(), 76), 0);
    f = frame_at_board(4);
    ASSERT_EQ(f.size(), 128u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 12), qbsim::hex_bytes("09 04 15 01 8000 a5a5 0028 0040"));
}

TEST_F(EngineTest, SendRefusesIndexesOutsideTheRow) {
    struct Case {
        const svc::SendRow *row;
        size_t size;
        // A start of -1 lies in the record as 0xffff. ISUP may fill its record, 12 + 1600 = 1612;
        // TCAP's last good end is 1063.
        int16_t start, end;
        int want;
    } cases[] = {
        {&svc::rows::kIsupSend, 1612, 0, 1600, 0},          {&svc::rows::kIsupSend, 1612, 0, 1601, ORVERR_BAD_SIZE},
        {&svc::rows::kIsupSend, 1612, 10, 9, ORVERR_BAD_SIZE}, {&svc::rows::kIsupSend, 1612, -1, 5, ORVERR_BAD_SIZE},
        {&svc::rows::kTcapSend, 1080, 0, 1063, 0},          {&svc::rows::kTcapSend, 1080, 0, 1064, ORVERR_BAD_SIZE},
        {&svc::rows::kTcapSend, 1080, 5, 4, ORVERR_BAD_SIZE},
    };
    size_t sent = 0;
    for (const Case &c : cases) {
        std::vector<uint8_t> r(c.size, 0);
        qb::store_u16(&r[8], static_cast<uint16_t>(c.start));
        qb::store_u16(&r[10], static_cast<uint16_t>(c.end));
        EXPECT_EQ(send(*c.row, r.data(), static_cast<uint32_t>(c.size)), c.want) << c.start << ".." << c.end;
        if (c.want == 0)
            ++sent;
    }
    auto f = frames_at_board(kBoard, sent);
    EXPECT_EQ(f.size(), sent) << "refused messages are not sent";
    // The last accepted case is TCAP with end 1063, so back() is its frame: 1063 + 11 = 1074.
    EXPECT_EQ(f.back().size(), 1074u) << "TCAP's largest frame";
}

TEST_F(EngineTest, GetReadsOneFrameWithinTheCallersBuffer) {
    const svc::GetRow checked = {1612, 0, 12, true, 0, -1, nullptr};
    uint8_t buf[64];
    DispatchCommand c{};
    auto get = [&](const svc::GetRow &r, uint32_t size, bool binding = false) {
        // The fill makes the first byte that a read did not write visible.
        std::memset(buf, 0xEE, sizeof buf);
        c = DispatchCommand{};
        c.size = DISP_OUTPUT_BUFFER | size;
        c.buffer = buf;
        return svc::get_message(kDef, r, view(), &c, binding);
    };
    // Nothing waiting: size 0 and 0, or the row's code.
    EXPECT_EQ(get(checked, 64), 0);
    EXPECT_EQ(c.size, 0u);
    EXPECT_EQ(get(svc::rows::kTcapGet, 64), 0x250005);

    // A frame: indexes to host order, the size word its length.
    board_sends(ss7data::frame(kBoard, kInstance, 0x14, {1, 2, 3}, 2));
    EXPECT_EQ(get(checked, 64, true), 0) << "while binding nothing is read";
    EXPECT_EQ(c.size, 0u);
    EXPECT_EQ(get(checked, 64), 1);
    EXPECT_EQ(c.size, 17u);
    EXPECT_EQ(qb::load_u16(buf + 8), 2);
    EXPECT_EQ(qb::load_u16(buf + 10), 5);
    EXPECT_EQ(buf[17], 0xEE);

    // Indexes past the bytes read: refused.
    Bytes bad = ss7data::frame(kBoard, kInstance, 0x14, {1, 2, 3}, 0);
    // The frame has 15 bytes, and end 4 would need 12 + 4 = 16.
    qb::store_be16(&bad[10], 4);
    board_sends(bad);
    EXPECT_EQ(get(checked, 64), ORVERR_DRIVER_RECEIVE_FAILED);

    // TUP: word 4 is byte 44 when the frame reaches it; a frame is cut at the caller's size.
    Bytes tup = ss7data::frame(kBoard, kInstance, 0x1d, Bytes(8, 0x11));
    // Header and message take 20 bytes, so byte 44 lies in the 0x44 filler, and a read of 48 bytes
    // still reaches it.
    tup.resize(60, 0x44); // bytes after the message
    board_sends(tup);
    EXPECT_EQ(get(svc::rows::kTupGet, 48), 1);
    EXPECT_EQ(c.size, 48u);
    EXPECT_EQ(c.word4, 0x44u);
    EXPECT_EQ(buf[48], 0xEE) << "nothing beyond the caller's size";
    // This frame ends at 12 + 20 = 32. Its data is 0x44 too, so a word taken from the wrong place
    // would not read 0.
    board_sends(ss7data::frame(kBoard, kInstance, 0x1d, Bytes(20, 0x44)));
    EXPECT_EQ(get(svc::rows::kTupGet, 64), 1);
    EXPECT_EQ(c.word4, 0u) << "a frame that ends before byte 44";
}

TEST_F(EngineTest, StatisticsFillTheRowsPrefixOnly) {
    auto isup = record(1612, 256, {1, 2});
    ASSERT_EQ(send(svc::rows::kIsupSend, isup.data(), 1612), 0);
    // Waiting for the frame at the board makes sure the send is complete before the counters are
    // read.
    ASSERT_EQ(frames_at_board(kBoard, 1).size(), 1u);
    uint8_t rec[44];
    auto stats = [&](const svc::StatsRow &r, uint32_t size) {
        std::memset(rec, 0xEE, sizeof rec);
        DispatchCommand c{};
        c.size = size;
        c.buffer = rec;
        return svc::statistics(kDef, r, view(), &c, {5, 6, 7});
    };
    // The row asks for room for 36 bytes although it writes 34, and a refused call must leave the
    // record untouched.
    EXPECT_EQ(stats(svc::rows::kIsupStats, DISP_OUTPUT_BUFFER | 35), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(rec[0], 0xEE);
    EXPECT_EQ(stats(svc::rows::kIsupStats, DISP_OUTPUT_BUFFER | 36), 1);
    EXPECT_EQ(qb::load_u32(rec + 16), 1u) << "s0, frames sent, is the fifth word";
    // End is 256 + 2 = 258, and the 12 header bytes make it 270.
    EXPECT_EQ(qb::load_u32(rec + 8), 270u) << "s6, bytes sent, the third";
    EXPECT_EQ(rec[33], 6) << "the application's level";
    EXPECT_EQ(rec[34], 0xEE) << "34 bytes written";
    EXPECT_EQ(stats(svc::rows::kTcapStats, 40), 1);
    EXPECT_EQ(rec[37], 6);
    EXPECT_EQ(rec[38], 7) << "the second congestion byte";
    EXPECT_EQ(rec[39], 0xEE);
    // The size is given here without the output flag, and the record is filled all the same.
    EXPECT_EQ(stats(svc::rows::kSccpStats, 38), 1);
    EXPECT_EQ(qb::load_u32(rec), 1u) << "SCCP's first word is s0";
    EXPECT_EQ(rec[36], 5) << "the reported level";
    EXPECT_EQ(rec[38], 0xEE) << "only as many bytes as the size word says";
}

} // namespace
