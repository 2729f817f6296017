// The simulator's IP (0xF2) and switching (0xF1) tasks through a host channel: reply layouts,
// faults of the next replies and notifications.
#include "chn.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "switch_task.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qbsim::Bytes;
using qbsim::hex_bytes;
using qbsim::hex_text;

class Tasks : public testing::Test {
protected:
    void SetUp() override {
        env.sim().add_board(qbsim::TestSim::board(1));
        ASSERT_TRUE(env.start());
        h = chn_open(CHN_ADDRESS(1, 3), 0, 0);
        ASSERT_GE(h, 0);
    }
    void TearDown() override { chn_close(h); }
    // Sends a message (PacketHeader in host order) and returns the answer, empty when none comes.
    Bytes ask(Bytes msg, int32_t timeout_ms = 2000) {
        qb::store_u16(&msg[4], static_cast<uint16_t>(msg.size()));
        EXPECT_EQ(chn_send(h, msg.data()), 0);
        return answer(timeout_ms);
    }
    Bytes answer(int32_t timeout_ms = 2000) {
        Bytes b(4096);
        uint16_t len = static_cast<uint16_t>(b.size());
        if (chn_wait_msg(h, b.data(), &len, timeout_ms) != 0)
            return {};
        b.resize(len);
        return b;
    }
    std::string cmd(const std::string &line) { return env.sim().command(line); }
    qbsim::TestSim env;
    ChannelHandle h = -1;
};

// ETH_MONITOR request: command 0x55, tag bytes 0a0b0c0d, index 1, host channel 47.
Bytes eth_monitor() {
    return hex_bytes("0300f2010000 0000 00000055 00000001 0a0b0c0d 00000000 00000000"
                     "00000000000000000000000000000000 00000001 0000002f");
}

TEST_F(Tasks, IpReplyAndFaults) {
    const std::string echo = "00000055000000010a0b0c0d00000000" + std::string(40, '0') + "000000010000002f";
    Bytes r = ask(eth_monitor());
    ASSERT_EQ(r.size(), 88u);
    EXPECT_EQ(hex_text(r), "f2010300" "5800" "0000" "00000055" "00000002" "0a0b0c0d" "00000000" + std::string(40, '0') + echo);

    ASSERT_EQ(cmd("ip fault 1 0 code=0xca"), "ok");
    ASSERT_EQ(cmd("ip fault 1 2 type=3 cut=44"), "ok");
    r = ask(eth_monitor());
    EXPECT_EQ(qb::load_be32(&r[20]), 0xCAu);
    r = ask(eth_monitor());
    EXPECT_EQ(qb::load_be32(&r[20]), 0u);
    r = ask(eth_monitor());
    ASSERT_EQ(r.size(), 44u);
    EXPECT_EQ(qb::load_be32(&r[12]), 3u);

    ASSERT_EQ(cmd("ip fault 1 0 silent"), "ok");
    EXPECT_TRUE(ask(eth_monitor(), 300).empty());
    ASSERT_EQ(cmd("ip fault 1 0 longlen=8 data=11223344"), "ok");
    Bytes q = hex_bytes("0300f2010000 0000 00000052 00000001 00000000 00000000 00000000"
                        "00000000000000000000000000000000 00000002" + std::string(64, '0'));
    r = ask(q);
    ASSERT_EQ(r.size(), 116u); // what was sent; its length field says 8 more
    EXPECT_EQ(qb::load_u16(&r[4]), 124); // the host reads the length in its own order
    EXPECT_EQ(hex_text(Bytes(r.begin() + 80, r.begin() + 84)), "00000002");
    EXPECT_EQ(hex_text(Bytes(r.begin() + 116 - 36, r.begin() + 116 - 32)), "00000002"); // echo ends at 116
    // A command not in the table: type 3 and the echo.
    Bytes u = hex_bytes("0300f2010000 0000 00000077 00000001 00000000 00000000 00000000"
                        "00000000000000000000000000000000 01020304");
    r = ask(u);
    ASSERT_EQ(r.size(), 84u);
    EXPECT_EQ(qb::load_be32(&r[12]), 3u);
    EXPECT_EQ(hex_text(Bytes(r.end() - 4, r.end())), "01020304");
}

TEST_F(Tasks, SwitchingRepliesFaultsAndNotifications) {
    // GET_STATUS: the default board is enabled.
    Bytes status = hex_bytes("0300f1010000 0000 00000080 00000001 00000000 00000000 00000000");
    Bytes r = ask(status);
    EXPECT_EQ(hex_text(r), "f1010300" "2c00" "0000" "00000080" "00000002" "00000000" "00000000" "00000000"
                           "00000001" "00000001" "00000000" "00000000");
    ASSERT_EQ(cmd("swi data 1 0x80 00000002 00000004 00000001 00000000"), "ok");
    ASSERT_EQ(cmd("swi fault 1 1 code=0xd3 delay=50"), "ok");
    r = ask(status);
    EXPECT_EQ(qb::load_be32(&r[28]), 2u);
    r = ask(status);
    EXPECT_EQ(qb::load_be32(&r[16]), 0xD3u);
    ASSERT_EQ(cmd("swi fault 1 0 cut=30"), "ok");
    EXPECT_EQ(ask(status).size(), 30u);
    ASSERT_EQ(cmd("swi fault 1 0 silent"), "ok");
    EXPECT_TRUE(ask(status, 300).empty());

    // A sample of two termini answers two bytes; the requests are on the task's record.
    Bytes sample = hex_bytes("0300f1010000 0000 00000009 00000001 00000000 00000002 00000000"
                             "00000000 00000001 00000002 00000001 00000003 00000004");
    r = ask(sample);
    ASSERT_EQ(r.size(), 30u);
    EXPECT_EQ(qb::load_be32(&r[20]), 2u);
    EXPECT_EQ(r[28], 0xFF);
    const std::string reqs = cmd("swi requests 1");
    EXPECT_NE(reqs.find("\n0x9 2 0 1 2 1 3 4"), std::string::npos) << reqs;
    // A request that does not follow the layout is not answered.
    Bytes bad = sample;
    bad.pop_back();
    EXPECT_TRUE(ask(bad, 300).empty());

    ASSERT_EQ(cmd("swi notify 1 0x81 00000001"), "ok");
    r = answer();
    EXPECT_EQ(hex_text(r), "f1010300" "2000" "0000" "00000081" "00000003" "00000000" "00000000" "00000000" "00000001");
}

} // namespace
