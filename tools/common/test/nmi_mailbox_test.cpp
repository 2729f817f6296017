// The NMI mailbox against a simulated board's NMI loop: the writes of each command, the pieces of a
// range, the status texts.
#include "nmi_loop.h"
#include "nmi_mailbox.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"

#include <gtest/gtest.h>

namespace {

using qbsim::Bytes;
using namespace qbtool;

TEST(NmiCcodeName, TableAndOthers) {
    const char *want[] = {"successful operation",
                          "invalid address requested",
                          "invalid byte length requested",
                          "function not supported",
                          "unknown command requested",
                          "unknown memory set width",
                          "unknown memory check width",
                          "unknown diagnostic test",
                          "mismatch on check when expecting exact match",
                          "0x9"};
    // Codes 0 to 8 come from the table, and 9 is the first one past it.
    for (uint8_t s = 0; s <= 9; ++s)
        EXPECT_STREQ(nmi_ccode_name(s), want[s]);
    EXPECT_STREQ(nmi_ccode_name(0xFF), "0xFF");
}

// Each test starts with board 1 already sent an NMI and a channel open to it. The board and its
// hook are registered before the simulator starts. The test keeps its own share of loop_ so that
// it can steer the board's behaviour while the hook is in use.
class Mailbox : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        sim_->add_board(qbsim::TestSim::board(1, qbsim::Node::Pex, 0x500E));
        loop_ = std::make_shared<qbsim::NmiLoop>();
        sim_->set_board_hook(1, loop_);
        ASSERT_TRUE(env_->start());
        ASSERT_EQ(chn_init(0, nullptr), 0);
        h_ = chn_open(CHN_ADDRESS(1, 248), 2, 0);
        ASSERT_GE(h_, 0);
        ASSERT_EQ(chn_nmi(h_, 1), 0);
    }
    void TearDown() override {
        // When set-up stops before the channel is opened, h_ is still -1 and there is nothing to
        // close.
        if (h_ >= 0)
            chn_close(h_);
    }
    // Picks the board-memory writes out of the simulator's log, in order, as pairs of address and
    // bytes, so a test can check exactly what a command put into the mailbox.
    std::vector<std::pair<uint32_t, Bytes>> writes() {
        std::vector<std::pair<uint32_t, Bytes>> v;
        for (const auto &e : sim_->log())
            if (e.kind == "put" && e.prim == DRV_MEM_WRITE_REQ)
                v.emplace_back(qb::load_u32(&e.ctl[20]), e.data);
        return v;
    }
    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
    std::shared_ptr<qbsim::NmiLoop> loop_;
    ChannelHandle h_ = -1;
};

TEST_F(Mailbox, CommandsAndPieces) {
    NmiLink link(h_, nmi_mailbox(8150), NmiRhythm{1, 0, 5000});
    ASSERT_EQ(link.wait_signature(true), NmiRc::Ok);
    // Drops what was logged so far, so that writes() shows this range alone.
    sim_->clear_log();
    Bytes got;
    uint8_t status = 0;
    ASSERT_EQ(link.read_range(0x1000, 5000, false,
                              [&](uint32_t, const uint8_t *p, uint32_t n) {
                                  got.insert(got.end(), p, p + n);
                                  return true;
                              },
                              status),
              NmiRc::Ok);
    ASSERT_EQ(got.size(), 5000u);
    for (uint32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(got[i], qbsim::nmi_main_memory_byte(0x1000 + i));
    const auto w = writes();
    ASSERT_EQ(w.size(), 6u);
    // 5000 bytes split into 2044, 2044 and 912, in hex 7fc, 7fc and 390, and the address moves on
    // from 1000 to 17fc and 1ff8. Each piece takes two writes, the arguments and then the command
    // byte, which makes the six expected above.
    const char *args[] = {"00001000 07fc 0000", "000017fc 07fc 0000", "00001ff8 0390 0000"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w[2 * i], (std::pair<uint32_t, Bytes>{0x840058, qbsim::hex_bytes(args[i])}));
        EXPECT_EQ(w[2 * i + 1], (std::pair<uint32_t, Bytes>{0x840054, {2}}));
    }

    // Command 8 on a region of 3000 bytes asks with 3000, then 956.
    loop_->set_regions({{0x50000000, 3000}});
    sim_->clear_log();
    got.clear();
    ASSERT_EQ(link.read_range(0x50000000, 3000, true,
                              [&](uint32_t, const uint8_t *p, uint32_t n) {
                                  got.insert(got.end(), p, p + n);
                                  return true;
                              },
                              status),
              NmiRc::Ok);
    EXPECT_EQ(got.size(), 3000u);
    EXPECT_EQ(got[2999], qbsim::nmi_device_memory_byte(0x50000000 + 2999));
    const auto w8 = writes();
    ASSERT_EQ(w8.size(), 4u);
    // In hex 3000 is bb8 and 956 is 3bc. The count fills four bytes here, unlike the two-byte
    // count of command 2, and the second address is 2044 (7fc) further on.
    EXPECT_EQ(w8[0].second, qbsim::hex_bytes("50000000 00000bb8"));
    EXPECT_EQ(w8[2].second, qbsim::hex_bytes("500007fc 000003bc"));
    EXPECT_EQ(w8[3].second, Bytes{8});

    // A status ends the step; an unknown command gets status 4; leave ends the loop.
    uint8_t out[8];
    // The forced status 3 applies to one command 4 only: the same command succeeds when repeated
    // below.
    loop_->status_next(4, 1, 3);
    EXPECT_EQ(link.command(kNmiMemorySize, nullptr, 0, out, 8, status), NmiRc::Status);
    EXPECT_EQ(status, 3);
    ASSERT_EQ(link.command(kNmiMemorySize, nullptr, 0, out, 8, status), NmiRc::Ok);
    NmiMemorySize ms{};
    ASSERT_TRUE(nmi_parse_memory_size(out, 8, ms));
    EXPECT_EQ(ms.megabytes, 16u);
    EXPECT_EQ(link.command(0x33, nullptr, 0, out, 0, status), NmiRc::Status);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(link.leave(), NmiRc::Ok);
    EXPECT_FALSE(loop_->in_loop());
    // Three reads and no time limit: with the board out of its loop, the read count is what ends
    // this wait.
    NmiLink brief(h_, nmi_mailbox(8150), NmiRhythm{1, 3, 0});
    EXPECT_EQ(brief.wait_signature(false), NmiRc::Timeout);
}

TEST_F(Mailbox, SlowCommandsAndBoundedWaits) {
    // Two links share one mailbox and differ only in rhythm: this one may wait 5 seconds, while
    // the other gives up after five reads.
    NmiLink patient(h_, nmi_mailbox(8150), NmiRhythm{5, 0, 5000});
    ASSERT_EQ(patient.wait_signature(true), NmiRc::Ok);
    NmiLink link(h_, nmi_mailbox(8150), NmiRhythm{1, 5, 0});
    // The 150 ms delay far outlasts five reads 1 ms apart, so the short link times out while its
    // command is still pending.
    loop_->set_command_delay_ms(5, 150);
    uint8_t status = 0, out[4];
    EXPECT_EQ(link.command(kNmiRegionCount, nullptr, 0, out, 4, status), NmiRc::Timeout); // 5 reads, 1 ms apart
    loop_->set_command_delay_ms(5, 20);
    // The progress of a step is kept in the mailbox, not in the link, so another link can wait for
    // a command it did not write.
    EXPECT_EQ(patient.wait_done(status), NmiRc::Ok); // the slow command finished meanwhile
    // A failed board-memory read is reported as such.
    sim_->refuse_next(DRV_ERR_ARG, 1, DRV_MEM_READ_REQ);
    // The command byte goes out as a write, so the refused read is the first poll of the
    // completion wait, and the step ends there without a status or results.
    EXPECT_EQ(patient.command(kNmiRegionCount, nullptr, 0, out, 4, status), NmiRc::ReadFail);
}

} // namespace
