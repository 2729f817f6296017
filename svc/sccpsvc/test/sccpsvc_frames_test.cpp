// The SCCP manager's own checks of the frames a data path hands it: over a double that delivers
// every frame as it came, a frame whose indexes do not fit what was delivered, or the caller's
// message area, is dropped with SCCPERR_UNDERRUN, and nothing beyond the caller's size is read or
// written, whatever the size word says.
#include "sccpsvc.h"
#include "ss7_double.h"

#include "qb_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using ss7double::Bytes;
using ss7double::board_frame;

constexpr uint8_t kGuard = 0xEE;
constexpr uint8_t kUdataInd = 177;

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SccpFrames : public ::testing::Test {
protected:
    void SetUp() override { ss7double::reset(); }
    void TearDown() override {
        mgr_.close();
        ss7double::reset();
    }
    // Opens and confirms the bind, so that frames wait on the path for the get.
    void open_bound() {
        mgr_.open();
        ASSERT_TRUE(ss7double::path_open());
        ss7double::push(board_frame(32, 33, Bytes(32, 0) + Bytes{SCCP_BIND_CFM}));
        ss7double::announce();
        ASSERT_EQ(ss7double::waiting(), 0u);
    }
    // A get into a buffer of `room` bytes inside guard bytes: the result, the guards untouched.
    int guarded_get(uint32_t size, size_t room, std::vector<uint8_t> &space, uint32_t *primitive = nullptr) {
        space.assign(room + 64, kGuard);
        const int rc = mgr_.get(size, space.data(), primitive);
        for (size_t i = room; i < space.size(); ++i)
            if (space[i] != kGuard) {
                ADD_FAILURE() << "byte " << i << " past the caller's " << room << " bytes was written";
                break;
            }
        return rc;
    }

    ss7double::Manager mgr_;
};

Bytes udata(uint8_t seq) { return Bytes(32, 0) + Bytes{kUdataInd, 0xAB, seq}; }

TEST_F(SccpFrames, FramesWhoseIndexesDoNotFitAreDroppedAndTheNextOneStillArrives) {
    open_bound();
    struct Case {
        const char *what;
        Bytes frame;
    };
    Bytes big(1400, 0x11);
    const Case cases[] = {
        {"start index 1500 in a 16-byte frame", board_frame(1500, 1504, Bytes{1, 2, 3, 4})},
        {"start index 30000", board_frame(30000, 30001, Bytes{1, 2, 3, 4})},
        {"start above end", board_frame(3, 2, Bytes{1, 2, 3, 4})},
        {"end past the bytes delivered", board_frame(0, 5, Bytes{1, 2, 3, 4})},
        {"message past the SccpMsgBuf", board_frame(1390, 1403, big + Bytes(100, 0x22))},
        {"header cut short", Bytes{0, 0, 0x1e, 1, 8, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        ss7double::push(c.frame);
        ss7double::push(board_frame(32, 35, udata(7)));
        std::vector<uint8_t> space;
        uint32_t primitive = 0;
        EXPECT_EQ(guarded_get(DISP_OUTPUT_BUFFER | 0x7fff, 0x7fff, space), SCCPERR_UNDERRUN) << c.what;
        EXPECT_EQ(guarded_get(DISP_OUTPUT_BUFFER | sizeof(SccpMsgBuf), sizeof(SccpMsgBuf), space, &primitive), 1)
            << c.what << ": the frame after it";
        EXPECT_EQ(primitive, kUdataInd) << c.what;
        EXPECT_EQ(qb::load_u16(space.data()), 32 + 8 + 1) << c.what << ": cur past the code";
        EXPECT_EQ(qb::load_u16(space.data() + 2), 35 + 8) << c.what;
        EXPECT_EQ(space[4 + 41], 0xAB) << c.what;
    }
}

TEST_F(SccpFrames, SizeWordsBelowTheHeaderNeverReachPastTheCallersBytes) {
    open_bound();
    for (uint32_t size : {0x80000008u, 0x80000001u, 11u}) {
        ss7double::push(board_frame(32, 35, udata(1)));
        std::vector<uint8_t> space;
        EXPECT_EQ(guarded_get(size, size & 0xff, space), SCCPERR_UNDERRUN) << std::hex << size;
        EXPECT_EQ(ss7double::waiting(), 0u) << "the frame is dropped";
    }
    std::vector<uint8_t> space;
    EXPECT_EQ(guarded_get(DISP_OUTPUT_BUFFER, 0, space), SCCPERR_BUFLEN);
    EXPECT_EQ(guarded_get(DISP_OUTPUT_BUFFER | 1414, 1414, space), SCCPERR_NOMSG);
}

TEST_F(SccpFrames, WhileBindingBadFramesAreNotHeldAndGoodOnesAreReturnedAfterTheConfirm) {
    mgr_.open();
    ss7double::push(board_frame(30000, 30001, Bytes{1, 2, 3, 4}));
    ss7double::announce();
    ss7double::push(board_frame(32, 35, udata(9)));
    ss7double::announce();
    ss7double::push(board_frame(2000, 1000, Bytes{1, 2, 3, 4}));
    ss7double::announce();
    ss7double::push(board_frame(32, 33, Bytes(32, 0) + Bytes{SCCP_BIND_CFM}));
    ss7double::announce();
    std::vector<uint8_t> space;
    uint32_t primitive = 0;
    ASSERT_EQ(guarded_get(DISP_OUTPUT_BUFFER | sizeof(SccpMsgBuf), sizeof(SccpMsgBuf), space, &primitive), 1);
    EXPECT_EQ(primitive, kUdataInd);
    EXPECT_EQ(space[4 + 42], 9) << "the held frame's sequence byte";
    EXPECT_EQ(guarded_get(DISP_OUTPUT_BUFFER | sizeof(SccpMsgBuf), sizeof(SccpMsgBuf), space), SCCPERR_NOMSG)
        << "only the good frame was held";
}

} // namespace
