// The boardcfg frame in-process against an in-process simulator: the request cycle, both reply
// checks, counted replies, late replies and the requests' release.
#include "boardcfg.h"

#include "brdip.h"
#include "ip_task.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "qbswi.h"
#include "switch_task.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

using namespace boardcfg;
using qbsim::Bytes;

// Each test gets board 1 in a simulator in the same process and drives the boardcfg globals
// against it. A request leaves over the channel in cpopen[0]; its reply and release are handled
// when pump polls that channel and passes the events to HandleNotif. The globals outlive a test,
// so both SetUp and TearDown call reset_state.
class Frame : public testing::Test {
protected:
    // The board is added before the simulator starts, and the state is reset before set_cp selects
    // board 1, so that the selection survives.
    void SetUp() override {
        env.sim().add_board(qbsim::TestSim::board(1));
        ASSERT_TRUE(env.start());
        ASSERT_EQ(qb_core_init(), 0);
        reset_state();
        ASSERT_TRUE(set_cp(1));
    }
    // Requests in flight are drained first, while cpopen[0] is still open to be polled.
    // reset_state comes last because the closing loop still reads the handles in cpopen.
    void TearDown() override {
        pump([] { return requests_in_flight() == 0; });
        EXPECT_EQ(requests_in_flight(), 0);
        for (ChannelHandle h : cpopen)
            if (h >= 0)
                chn_close(h);
        reset_state();
    }
    // Runs the channel's callbacks until pred holds (at most 5 s).
    bool pump(const std::function<bool()> &pred) {
        // pred is tested before any event is handled, so a condition that already holds returns at
        // once and leaves waiting events unhandled.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pollfd p = {chn_wait_obj(cpopen[0]), POLLIN, 0};
            if (poll(&p, 1, 50) > 0)
                HandleNotif(cpopen[0], p.revents);
        }
        return true;
    }
    // Runs the callbacks until n replies of the task have been taken in and handled.
    std::string run_until_replied(const std::function<void()> &step, const std::function<bool()> &done) {
        testing::internal::CaptureStdout();
        step();
        const bool ok = pump(done);
        std::string out = testing::internal::GetCapturedStdout();
        // Checked only after the capture has ended, so that a failure message reaches the real
        // output and not the captured string.
        EXPECT_TRUE(ok) << out;
        return out;
    }
    std::string out_of(const std::function<void()> &step) {
        testing::internal::CaptureStdout();
        step();
        return testing::internal::GetCapturedStdout();
    }
    std::string command(const std::string &line) { return env.sim().command(line); }

    qbsim::TestSim env;
};

const RequestRow kCaps = {kSwiApi, "swiGetSwitchCaps", 7, "boardcfg-swi_cmd_caps: successful send (dst=$%X)\n"};
const RequestRow kMonitor = {kIpApi, "ETH MONITOR", 0x55, "ip_cmd_ethtrace: successful send (dst=0x%X)\n"};

// send_request calls the builder with a null pointer for the size, then with a buffer to fill. The
// lambdas fail one call each: a size of 0 is a sizing error, 0xD3 from the second call a building
// error, and 0xC7 has no name and is shown as a number.
TEST_F(Frame, CycleErrorsAndTrace) {
    EXPECT_EQ(out_of([] { send_request(kCaps, [](void *) { return 0u; }); }), "Error sizing swiGetSwitchCaps.\n");
    EXPECT_EQ(out_of([] {
                  send_request(kCaps, [](void *r) { return r ? 0xD3u : qbswiGetSwitchCaps(nullptr); });
              }),
              "Error [INVALID_TIMESLOT] building swiGetSwitchCaps.\n");
    EXPECT_EQ(out_of([] { send_request(kCaps, [](void *r) { return r ? 0xC7u : 28u; }); }),
              "Error [[$000000C7]] building swiGetSwitchCaps.\n");
    const ChannelHandle h = cpopen[0];
    cpopen[0] = 200; // a handle that is not open: the send fails
    const std::string out = out_of([] { send_request(kCaps, qbswiGetSwitchCaps); });
    cpopen[0] = h;
    EXPECT_EQ(out.rfind("Error while sending swiGetSwitchCaps:\nCHN error: ", 0), 0u) << out;
    // A failed send must leave nothing awaited and nothing in flight, or TearDown would wait for a
    // release.
    EXPECT_EQ(expect_reply, 0u);
    EXPECT_EQ(expect_api, 0u);
    EXPECT_EQ(requests_in_flight(), 0);

    verbose = true;
    // The reply and the release of the sent request are separate events, so the wait covers both;
    // stopping at the reply could miss the txnotif line.
    const std::string sent = run_until_replied([] { send_request(kCaps, qbswiGetSwitchCaps); },
                                               [] { return expect_reply == 0 && requests_in_flight() == 0; });
    EXPECT_NE(sent.find("boardcfg-swi_cmd_caps: successful send (dst=$1F1)\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("boardcfg-txnotif: chkey=$"), std::string::npos) << sent;
    EXPECT_NE(sent.find("boardcfg-swi_response: msgfunc=$7\n"), std::string::npos) << sent;
    // expect_api keeps its value after the reply has ended the wait, so a late reply is still
    // judged as a switching one.
    EXPECT_EQ(expect_api, kSwiApi);
}

// A switching reply as the board sends it (big-endian words).
Bytes swi(uint32_t function, uint32_t type, uint32_t code, std::vector<uint32_t> data = {}) {
    // The fixed part is 28 bytes: 8 of header and five words, with the function at 8, the type at
    // 12 and the code at 16. Nine data words make 28 + 36 = 64 bytes.
    Bytes m(28 + data.size() * 4, 0);
    const uint32_t h[5] = {function, type, code, 0, 0};
    for (int i = 0; i < 5; ++i)
        qb::store_be32(&m[8 + 4 * i], h[i]);
    for (size_t i = 0; i < data.size(); ++i)
        qb::store_be32(&m[28 + 4 * i], data[i]);
    qb::store_be16(&m[4], static_cast<uint16_t>(m.size()));
    return m;
}

// An IP reply: header, echoed header, then zeros up to 8 + the command's reply minimum.
Bytes ip(uint32_t command, uint32_t type, uint32_t code, size_t len) {
    Bytes m(len, 0);
    // The code at 20 ends at byte 24, so a shorter message stays all zero instead of being written
    // past its end.
    if (len >= 24) {
        qb::store_be32(&m[8], command);
        qb::store_be32(&m[12], type);
        qb::store_be32(&m[20], code);
    }
    return m;
}

// A reply handed to the check while a function is awaited: what it prints, what is awaited after.
struct CheckCase {
    const char *name;
    uint32_t expect;
    Bytes msg;
    std::string out;
    uint32_t expect_after;
};

// Both globals are set anew for each case, so no case depends on what the one before left awaited.
template <size_t N> void run_checks(uint32_t api, CheckCase (&cases)[N]) {
    for (CheckCase &c : cases) {
        expect_api = api;
        expect_reply = c.expect;
        testing::internal::CaptureStdout();
        cmdReply(c.msg.data(), static_cast<int16_t>(c.msg.size()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.name;
        EXPECT_EQ(expect_reply, c.expect_after) << c.name;
    }
}

TEST_F(Frame, SwitchingCheck) {
    // A type 2 message for the awaited function ends the wait, with or without an error code:
    // function 2 refused with 0xD3 does. A refusal for another function, a type 3 or type 5
    // message, or 20 bytes, less than the fixed part of 28, leaves it.
    CheckCase cases[] = {
        {"short, none awaited", 0, Bytes(20), "Invalid message received when none expected.\n", 0},
        {"short", 7, Bytes(20), "Invalid message received when expecting response to GET_SWITCH_CAPS.\n", 7},
        {"refused notification", 7, swi(0x81, 3, 0xD2),
         "Invalid notification message received.\n  Error code: INVALID_STREAM\n", 7},
        {"refused, none awaited", 0, swi(7, 2, 0xD3), "Invalid message received when none expected.\n  Error code: INVALID_TIMESLOT\n", 0},
        {"refused awaited", 2, swi(2, 2, 0xD3), "  Error code: INVALID_TIMESLOT\n", 0},
        {"refused without a row", 2, swi(2, 2, 0xC7), "  Error code: [$000000C7]\n", 0},
        {"refused other", 7, swi(0x80, 2, 0xCA),
         "Invalid response [GET_STATUS] received when expecting response to GET_SWITCH_CAPS.\n  Error code: ERR_DEVICE_ERROR\n", 7},
        {"refused odd type", 7, swi(7, 5, 0xCA),
         "Invalid message [type $5] received when expecting response to GET_SWITCH_CAPS.\n  Error code: ERR_DEVICE_ERROR\n", 7},
        {"notification", 7, swi(0x81, 3, 0), "", 7},
        {"confirmation", 2, swi(2, 2, 0), "", 0},
        {"other response", 7, swi(2, 2, 0), "Response [ENABLE_SWITCH] received when expecting response to GET_SWITCH_CAPS.\n", 7},
        {"late response", 0, swi(0x99, 2, 0), "Response [[$00000099]] received when expecting response to [$00000000].\n", 0},
    };
    run_checks(kSwiApi, cases);
    verbose = true;
    // The last case left nothing awaited, so the wait is set again; expect_api still holds kSwiApi
    // from the run.
    expect_reply = 7;
    Bytes n = swi(0x81, 3, 0);
    const std::string v = out_of([&] { cmdReply(n.data(), static_cast<int16_t>(n.size())); });
    EXPECT_NE(v.find("boardcfg-SWI Reply: msg="), std::string::npos);
    EXPECT_NE(v.find(", ccode=0x00000000\nboardcfg-SWI Reply: unknown message type [$3]\n"), std::string::npos) << v;
}

TEST_F(Frame, IpCheck) {
    // Unlike in the switching check, a type 3 message ends the wait if it names the awaited
    // command: 0x55 does, 0x52 does not. For 0x55, 88 bytes pass and 87 are refused, yet that
    // refusal ends the wait, whereas the 40 byte message leaves it.
    CheckCase cases[] = {
        {"short", 0x55, Bytes(40),
         "Invalid IP message received when expecting response to ETH_MONITOR.\n  Error code: IP:TOO_SMALL\n", 0x55},
        {"short, none awaited", 0, Bytes(40), "Invalid IP message received when none expected.\n  Error code: IP:TOO_SMALL\n", 0},
        {"unknown to the board, awaited", 0x55, ip(0x55, 3, 0, 88),
         "Invalid IP notification message received.\n  Error code: IP:UNKNOWN_COMMAND\n", 0},
        {"unknown to the board, another", 0x55, ip(0x52, 3, 0, 88),
         "Invalid IP notification message received.\n  Error code: IP:UNKNOWN_COMMAND\n", 0x55},
        {"refused", 0x55, ip(0x55, 2, 0x1C000003, 88), "  Error code: IP:UNKNOWN_COMMAND\n", 0},
        {"odd type", 0x55, ip(0x55, 7, 0, 88),
         "Invalid message [type 0x7] received when expecting response to ETH_MONITOR.\n  Error code: IP:INVALID_TYPE\n", 0x55},
        {"too short for its command", 0x55, ip(0x55, 2, 0, 87), "  Error code: IP:TOO_SMALL\n", 0},
        {"confirmation", 0x55, ip(0x55, 2, 0, 88), "", 0},
        {"other", 0x55, ip(0x52, 2, 0, 116), "Response [ETH_CONFIG] received when expecting response to ETH_MONITOR.\n", 0x55},
    };
    run_checks(kIpApi, cases);
    // With no API set neither check applies, so the same 88 byte reply that passed above is
    // unexpected.
    expect_api = 0;
    Bytes m = ip(0x55, 2, 0, 88);
    EXPECT_EQ(out_of([&] { cmdReply(m.data(), 88); }), "Unexpected message received\n");
}

TEST_F(Frame, CountedReplies) {
    expect_api = kSwiApi;
    expect_reply = 0x14;
    expect_count = 4;
    auto stream = [](uint32_t s) {
        // 227 words make a reply of 28 + 908 = 936 bytes. The four replies differ only in the
        // stream number in word 0.
        std::vector<uint32_t> words(227);
        words[0] = s;
        words[1] = 0xA1;
        words[2] = 0xCB;
        return swi(0x14, 2, 0, words);
    };
    std::string shown;
    for (uint32_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(expect_reply, 0x14u) << i;
        Bytes m = stream(i);
        shown += out_of([&] { cmdReply(m.data(), static_cast<int16_t>(m.size())); });
    }
    EXPECT_EQ(expect_reply, 0u);
    // The heading and the total appear once for all four replies, which add 32 unused ports each:
    // 4 * 32 = 128.
    EXPECT_EQ(shown, "           ----- Input ---------  ----- Output --------\n"
                     "Port Speed  Bus  Stream:Timeslot   Bus  Stream:Timeslot\n"
                     "==== ===== ===== ===============  ===== ===============\n"
                     "\n128 ports not currently in use.\n");
    Bytes r = stream(1);
    // A refusal in the second ends the wait, and no count is left for the next command.
    expect_reply = 0x14;
    expect_count = 4;
    Bytes m = r;
    cmdReply(m.data(), static_cast<int16_t>(m.size()));
    Bytes e = swi(0x14, 2, 0xD2);
    EXPECT_EQ(out_of([&] { cmdReply(e.data(), static_cast<int16_t>(e.size())); }), "  Error code: INVALID_STREAM\n");
    EXPECT_EQ(expect_reply, 0u);
    // The first reply had left 3 to come. If that count stayed, the single caps reply below would
    // not end its wait.
    EXPECT_EQ(expect_count, 0u);
    expect_reply = 7;
    Bytes caps = swi(7, 2, 0, {1, 0, 1, 0, 1, 1, 1, 1, 0});
    cmdReply(caps.data(), static_cast<int16_t>(caps.size()));
    EXPECT_EQ(expect_reply, 0u);
}

TEST_F(Frame, IpRequestOnTheWireAndItsReply) {
    const std::string out = run_until_replied(
        [] { send_request(kMonitor, [](void *r) { return qbipEthMonitor(r, 0, 1, 47); }); },
        [] { return expect_reply == 0; });
    EXPECT_EQ(out, "(1) boardcfg> "); // a bare confirmation; the next command is taken
    const auto msgs = env.sim().task_messages(1, 0xF2);
    ASSERT_EQ(msgs.size(), 1u);
    // The header's length 0x34 is the whole message: 28 bytes up to the fifth word, 16 zero bytes
    // and two words make 52. The last word, 0x2f, is the 47 passed in.
    EXPECT_EQ(qbsim::hex_text(msgs[0].second),
              "0300f2010034" "0000" "00000055" "00000001" "00000000" "00000000" "00000000" +
                  std::string(32, '0') + "00000001" "0000002f");
    // A reply refused, then one of type 3: each ends the wait with its lines.
    EXPECT_EQ(command("ip fault 1 0 code=0x1c000003"), "ok");
    EXPECT_EQ(command("ip fault 1 1 type=3"), "ok");
    // Both faults are set before the loop: the one numbered 0 shows in the first pass, the one
    // numbered 1 in the second.
    for (int i = 0; i < 2; ++i) {
        const std::string o = run_until_replied(
            [] { send_request(kMonitor, [](void *r) { return qbipEthMonitor(r, 0, 1, 47); }); },
            [] { return expect_reply == 0; });
        // The error name is the same in both passes; the notification line tells type 3 apart, and
        // the prompt follows either way.
        EXPECT_EQ(o, i == 0 ? "  Error code: IP:UNKNOWN_COMMAND\n(1) boardcfg> "
                            : "Invalid IP notification message received.\n  Error code: IP:UNKNOWN_COMMAND\n(1) boardcfg> ");
    }
}

TEST_F(Frame, LateReplyAfterAKeyboardLine) {
    testing::internal::CaptureStdout();
    send_request(kCaps, qbswiGetSwitchCaps);
    EXPECT_EQ(expect_reply, 7u);
    cmdRequest("cp 1"); // a new line leaves the wait
    // The API stays set, which is why the late reply is named in the text below and not reported
    // as an unexpected message.
    EXPECT_EQ(expect_reply, 0u);
    // Once the task has taken the request its reply waits on the channel: handle all there is.
    ASSERT_TRUE(pump([&] { return env.sim().task_messages(1, 0xF1).size() == 1; }));
    // The wait above must come first: until the task has the request, an empty channel only means
    // that no reply has come yet. The poll here has a timeout of 0, so it looks at the channel
    // without blocking and leaves the handling to pump.
    ASSERT_TRUE(pump([&] {
        pollfd p = {chn_wait_obj(cpopen[0]), POLLIN, 0};
        return requests_in_flight() == 0 && poll(&p, 1, 0) == 0;
    }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Response [GET_SWITCH_CAPS] received when expecting response to [$00000000].\n");
}

} // namespace
