// libsigadm against a simulated board: the channel it opens is bound on the caller's entity, and
// opens of one (board, entity) share one channel until the last is closed.
#include "chn.h"
#include "qbsim.h"
#include "qbsim_testenv.h"
#include "sigadm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class SigAdm : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        dir_ = env_->dir();
        qbsim::BoardConfig b;
        b.board = 1;
        sim_->add_board(b);
        ASSERT_TRUE(env_->start());
    }
    void TearDown() override {
        env_.reset();
    }
    size_t count(const char *kind) {
        size_t n = 0;
        for (auto &e : sim_->log())
            if (e.kind == kind)
                ++n;
        return n;
    }
    std::string dir_;
    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
};

TEST_F(SigAdm, OpensTheCallersEntityAndSharesIt) {
    int32_t h1 = -1, h2 = -1;
    ASSERT_EQ(SS7MgmtInit(1, 0x33, 0, &h1), 0);
    ASSERT_GE(h1, 0);
    const size_t opens = count("open"), closes = count("close");
    ASSERT_EQ(SS7MgmtInit(1, 0x33, 0, &h2), 0);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(count("open"), opens);

    // A board message sent on it reaches the task, and the echo comes back on the same channel.
    uint8_t msg[16] = {0x33, 0, 0x40, 1, 16, 0};
    ASSERT_EQ(chn_send(h1, msg), 0);
    uint8_t reply[64];
    uint16_t len = sizeof reply;
    ASSERT_EQ(chn_wait_msg(h1, reply, &len, 5000), 0);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(reply[2], 0x33);

    EXPECT_EQ(SS7MgmtTerm(1, 0x33), 0);
    EXPECT_EQ(count("close"), closes);
    EXPECT_EQ(SS7MgmtTerm(1, 0x33), 0);
    EXPECT_TRUE(sim_->wait_log([closes](const std::vector<qbsim::LogEntry> &log) {
        size_t n = 0;
        for (auto &e : log)
            if (e.kind == "close")
                ++n;
        return n > closes;
    }));
    EXPECT_EQ(SS7MgmtTerm(1, 0x33), -1);
}

TEST_F(SigAdm, Refusals) {
    int32_t h = 77;
    EXPECT_EQ(SS7MgmtInit(0, 0x15, 0, &h), -1);
    EXPECT_EQ(SS7MgmtInit(33, 0x15, 0, &h), -1);
    EXPECT_EQ(SS7MgmtInit(4, 0x15, 0, &h), -1); // no such board
    EXPECT_EQ(h, 77);
    EXPECT_EQ(SS7MgmtInit(1, 0x15, 0, nullptr), -1);
    EXPECT_EQ(SS7MgmtTerm(1, 0x15), -1);
}

} // namespace
