// A board channel's descriptor in the wait: the monitor's board thread waits on its channel and its
// machine queue, in this order, against a simulated board.
#include "hsk_fixture.h"

#include "qbsim.h"
#include "qbsim_testenv.h"

#include <cstdlib>
#include <memory>

using namespace hsktest;

namespace {

std::vector<int16_t> g_received; // lengths of the messages the receive callback took

void on_rx(ChannelHandle h, uint32_t) {
    uint8_t buf[1412];
    int16_t len = sizeof buf;
    if (chna_get_data(h, buf, &len) == 0) g_received.push_back(len);
}
void on_tx(ChannelHandle, uint32_t, void *, uint32_t, int) {}

class BoardChannel : public HskTest {
protected:
    void SetUp() override {
        HskTest::SetUp();
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        dir_ = env_->dir();
        qbsim::BoardConfig b;
        b.board = 1;
        b.node = qbsim::Node::Pci;
        sim_->add_board(b);
        ASSERT_TRUE(env_->start());
        ASSERT_EQ(chn_init(0, nullptr), 0);
    }
    void TearDown() override {
        if (ch_ >= 0) chn_close(ch_);
        env_.reset();
        HskTest::TearDown();
    }
    std::string dir_;
    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
    ChannelHandle ch_ = -1;
};

TEST_F(BoardChannel, WaitWakesOnABoardMessage) {
    HostWaitHandle *queue = HsK_DispReg(BRD1);
    ASSERT_NE(queue, nullptr);
    ch_ = chna_open(1, 1, 25, on_rx, on_tx);
    ASSERT_GE(ch_, 0) << chn_get_last_error();
    HostWaitHandle *w[2] = {nullptr, queue};
    ASSERT_EQ(HsK_GetHskFdHandle(ch_, &w[0]), w[0]);
    ASSERT_NE(w[0], nullptr);
    EXPECT_EQ(w[0]->type, static_cast<uint32_t>(HSK_HANDLE_DESCRIPTOR));
    EXPECT_EQ(w[0]->descriptor.fd, chn_wait_obj(ch_));

    EXPECT_EQ(wfmo(w, 2, 200), -2) << "nothing waits yet";

    // A status message from the board's manager task: header in host order, the length big-endian
    // as on the wire.
    std::vector<uint8_t> msg(16, 0);
    const uint16_t src = CHN_ADDRESS(1, 25), dst = 25;
    std::memcpy(&msg[0], &src, 2);
    std::memcpy(&msg[2], &dst, 2);
    msg[5] = 16;
    msg[11] = 3;
    msg[12] = msg[13] = 0xE6;
    ASSERT_TRUE(sim_->inject(1, 25, msg));
    ASSERT_EQ(wfmo(w, 2), 0) << "the channel's descriptor is ready";
    ASSERT_EQ(chna_intr(ch_), 0);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0], 16);

    // With the message taken, the machine queue is what wakes the thread.
    HostEvent e = event(14);
    ASSERT_EQ(HsK_SendEvent(HSK_SYSTEM, BRD1, &e), 0);
    EXPECT_EQ(wfmo(w, 2), 1);

    HsK_DestroyHandles(w, 1);
    EXPECT_EQ(w[0], nullptr);
    ASSERT_EQ(chn_close(ch_), 0);
    HostWaitHandle *gone = queue;
    EXPECT_EQ(HsK_GetHskFdHandle(ch_, &gone), nullptr) << "a closed channel has no descriptor";
    EXPECT_EQ(gone, nullptr);
    ch_ = -1;
}

} // namespace
