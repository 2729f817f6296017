// The hot-swap library stand-in against the simulator's hot-swap bay, in-process: sessions, slot
// lookups, negotiation states, messages, failed and cancelled waits, and the call log.
#include "hotswap.h"
#include "qbsim_testenv.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Each test starts its own simulator with two boards, opens one session on it and then works from
// both sides: simulator commands change a board or queue a message, and the library calls are
// checked for what they report afterwards. The fixture and the test body share the session handle;
// SetUp fills it and TearDown closes it unless it is 0. Boards are turned into slots through
// slot(), because the calls on a board take its slot. Text answers and log entries are compared
// literally, so a change of their wording shows up here.
class HotswapLib : public ::testing::Test {
protected:
    qbsim::TestSim ts;
    HotswapHandle h = 0;
    // Bytes 2 to 15 are zero, because the language clears what the list does not set.
    const uint8_t params[HOTSWAP_PARAM_BYTES] = {HOTSWAP_P0_NOTIFY, HOTSWAP_P1_CLAIM};

    void SetUp() override {
        // Board 3 goes in before board 1, so it gets slot 101 and board 1 gets 102; slots numbered
        // in board order would fail the tests.
        ASSERT_TRUE(ts.sim().add_board(qbsim::TestSim::board(3)));
        ASSERT_TRUE(ts.sim().add_board(qbsim::TestSim::board(1)));
        ASSERT_TRUE(ts.start());
        ASSERT_EQ(hotswapInitialize("HMI", &h, params, 0), 0);
        ASSERT_NE(h, 0u);
    }
    void TearDown() override {
        // A fatal failure in SetUp skips the test body but still runs TearDown, possibly with no
        // session.
        if (h)
            hotswapClose(h);
    }
    uint32_t slot(uint32_t board) {
        HotswapIdentData id{};
        id.board = board;
        std::snprintf(id.driver, sizeof id.driver, "qbpci");
        // 0 differs from HOTSWAP_NO_SLOT, so a lookup that wrote nothing cannot pass for an
        // unknown board.
        uint32_t s = 0;
        EXPECT_EQ(hotswapQuerySlotByIdentData(h, &id, &s), 0);
        return s;
    }
};

TEST_F(HotswapLib, SlotsAndStatesOfTheSimulatedBoards) {
    const uint32_t s3 = slot(3), s1 = slot(1);
    EXPECT_EQ(s3, 101u); // slots in the order the boards were added, apart from board numbers
    EXPECT_EQ(s1, 102u);
    // An unknown board is not an error: the call inside slot() still has to return 0, and only the
    // value tells.
    EXPECT_EQ(slot(9), HOTSWAP_NO_SLOT);
    HotswapNegotiationState st{};
    ASSERT_EQ(hotswapQueryNegotiationState(h, s1, &st), 0);
    EXPECT_EQ(st.state, 7u);
    EXPECT_EQ(ts.sim().command("hotswap absent 1"), "ok");
    ASSERT_EQ(hotswapQueryNegotiationState(h, s1, &st), 0);
    EXPECT_EQ(st.state, static_cast<uint32_t>(HOTSWAP_STATE_EMPTY));
    EXPECT_EQ(hotswapQueryNegotiationState(h, 99, &st), HOTSWAP_ERR_SLOT);
    HotswapSlotInfo info{};
    ASSERT_EQ(hotswapQuerySlotInfo(h, s3, &info), 0);
    EXPECT_EQ(info.board, 3u);
    EXPECT_EQ(hotswapQuerySlotInfo(h, 99, &info), HOTSWAP_ERR_SLOT);
    // Only one session is open, so h + 5 names none.
    EXPECT_EQ(hotswapBoardPrepared(h + 5, s3), HOTSWAP_ERR_HANDLE);
    EXPECT_EQ(ts.sim().command("hotswap state 7 1"), "error: no such board");
    EXPECT_EQ(ts.sim().command("hotswap"), "ok 2 slots, 1 sessions\nslot 101 board 3 state 7\nslot 102 board 1 state 1");
}

TEST_F(HotswapLib, MessagesInOrderAndWaitsThatEnd) {
    HotswapMessage m{};
    const auto t0 = Clock::now();
    EXPECT_EQ(hotswapGetMessage(h, &m, 300), HOTSWAP_ERR_TIMEOUT);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(300));
    // All three messages are queued before the first is taken. The third names a slot without a
    // board and a kind the header does not list, and still has to arrive unchanged.
    ASSERT_EQ(ts.sim().command("hotswap insert 1"), "ok");
    ASSERT_EQ(ts.sim().command("hotswap extract 3"), "ok");
    ASSERT_EQ(ts.sim().command("hotswap message 500 4"), "ok");
    ASSERT_EQ(hotswapGetMessage(h, &m, HOTSWAP_WAIT_FOREVER), 0);
    EXPECT_EQ(m.slot, 102u);
    EXPECT_EQ(m.kind, static_cast<uint32_t>(HOTSWAP_MSG_INSERTED));
    EXPECT_EQ(m.state, 7u);
    // A timeout of 0 still hands out a message that is already queued.
    ASSERT_EQ(hotswapGetMessage(h, &m, 0), 0);
    EXPECT_EQ(m.slot, 101u);
    EXPECT_EQ(m.kind, static_cast<uint32_t>(HOTSWAP_MSG_EXTRACT));
    ASSERT_EQ(hotswapGetMessage(h, &m, 0), 0);
    EXPECT_EQ(m.slot, 500u);
    EXPECT_EQ(m.kind, 4u);
    // A message that comes while the wait is on ends it.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ts.sim().hotswap_insert(3);
    });
    // EXPECT, not ASSERT: an early return would destroy a thread object that is still joinable,
    // which terminates the process.
    EXPECT_EQ(hotswapGetMessage(h, &m, HOTSWAP_WAIT_FOREVER), 0);
    EXPECT_EQ(m.slot, 101u);
    later.join();
    // A failed wait, as the simulator makes it.
    ASSERT_EQ(ts.sim().command("hotswap failwait"), "ok");
    EXPECT_EQ(hotswapGetMessage(h, &m, HOTSWAP_WAIT_FOREVER), HOTSWAP_ERR_FAILED);
}

TEST_F(HotswapLib, WaitIsACancellationPoint) {
    pthread_t t;
    struct Arg {
        HotswapHandle h;
    } arg{h};
    ASSERT_EQ(pthread_create(&t, nullptr,
                             [](void *p) -> void * {
                                 HotswapMessage m{};
                                 hotswapGetMessage(static_cast<Arg *>(p)->h, &m, HOTSWAP_WAIT_FOREVER);
                                 return nullptr;
                             },
                             &arg),
              0);
    // Let the wait begin (it is logged), then cancel it.
    const auto end = Clock::now() + std::chrono::seconds(5);
    // The -1 in the log entry is HOTSWAP_WAIT_FOREVER. After 5 seconds the loop gives up and the
    // thread is cancelled all the same.
    while (Clock::now() < end) {
        const auto calls = ts.sim().hotswap_calls();
        if (!calls.empty() && calls.back() == "hotswapGetMessage -1")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(pthread_cancel(t), 0);
    void *result = nullptr;
    ASSERT_EQ(pthread_join(t, &result), 0);
    // A wait that returned by itself would give nullptr here.
    EXPECT_EQ(result, PTHREAD_CANCELED);
}

TEST_F(HotswapLib, InitialiseFailsOnTheSwitchAndWithoutASimulator) {
    HotswapHandle other = 0;
    ASSERT_EQ(ts.sim().command("hotswap initfail on"), "ok");
    EXPECT_EQ(hotswapInitialize("HMI", &other, params, 0), HOTSWAP_ERR_FAILED);
    EXPECT_EQ(other, 0u);
    ASSERT_EQ(ts.sim().command("hotswap initfail off"), "ok");
    // The copy is needed because setenv may invalidate the text getenv points to.
    const std::string dir = getenv("QB_SIM_DIR");
    setenv("QB_SIM_DIR", "/nonexistent", 1);
    EXPECT_EQ(hotswapInitialize("HMI", &other, params, 0), HOTSWAP_ERR_NOSERVICE);
    setenv("QB_SIM_DIR", dir.c_str(), 1);
}

TEST_F(HotswapLib, EveryCallIsLoggedWithItsArguments) {
    // Drops the calls SetUp made, so the expected list begins with this test's first call.
    ts.sim().clear_hotswap_calls();
    HotswapMessage m{102, 2, 7, 0};
    FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(hotswapSetOutput(h, out), 0);
    EXPECT_EQ(hotswapPrintMessage(h, &m), 0);
    EXPECT_STREQ(hotswapGetStateName(7), "READY");
    EXPECT_STREQ(hotswapGetMessageName(9), "EXTRACTION_REQUESTED");
    EXPECT_STREQ(hotswapGetErrorText(HOTSWAP_ERR_SLOT), "no such slot");
    // The order of this list is the order expected in the log.
    for (auto fn : {hotswapBoardPrepared, hotswapForeignBoard, hotswapBoardUnprepared, hotswapPrepareBoardFailed,
                    hotswapInsertBoard, hotswapExtractBoard})
        EXPECT_EQ(fn(h, 101), 0);
    EXPECT_EQ(hotswapClose(h), 0);
    // Keeps TearDown from closing the session a second time.
    h = 0;
    rewind(out);
    char line[128] = "";
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_STREQ(line, "hotswap: slot 102 BOARD_INSERTED (READY)\n");
    std::fclose(out);
    // Printing a message looks up its kind and state names through calls that are logged too. That
    // is why hotswapGetStateName 7 stands here twice: once from the print, once from the direct
    // call.
    const std::vector<std::string> expected = {
        "hotswapSetOutput stream", "hotswapPrintMessage 102 2", "hotswapGetMessageName 2", "hotswapGetStateName 7",
        "hotswapGetStateName 7", "hotswapGetMessageName 9", "hotswapGetErrorText 4", "hotswapBoardPrepared 101",
        "hotswapForeignBoard 101", "hotswapBoardUnprepared 101", "hotswapPrepareBoardFailed 101",
        "hotswapInsertBoard 101", "hotswapExtractBoard 101", "hotswapClose"};
    EXPECT_EQ(ts.sim().hotswap_calls(), expected);
    EXPECT_EQ(ts.sim().command("hotswap calls").substr(0, 12), "ok 14 calls\n");
}

} // namespace
