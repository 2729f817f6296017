// The controller thread and the steps of its dispatch in-process, on a framework queue of the test's
// own, with recorders in place of the board, the mate link and standard output.
#include "rmg.h"
#include "rmg_log_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Fixture for tests that call RmgcDispatchFsm directly on the test thread as well as those that
// run the real controller thread through start(). The controller keeps its state in globals, so
// SetUp replaces or resets them before each test and TearDown puts back the output and HMI tables.
class HapairController : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both tables are saved before anything is replaced. If a later ASSERT fails, gtest skips
        // the test body but still runs TearDown, which then has the originals to restore.
        savedOut_ = RmgcOut;
        savedHmi_ = RmgHmi;
        g_hmi = &hmi_;
        hmi_.statusResult = HMI_ERR_CLOSED;
        RmgHmi = {rec_status, rec_reset, rec_other, rec_other, rec_other, rec_other, rec_other, rec_other, rec_other};
        // The first three outputs are swallowed; only the last, the printing one, is recorded, and
        // printed() reads what it collected.
        RmgcOut = {[](uint32_t, uint8_t, uint32_t) {}, [](int) {}, [](int) {}, rec_print};
        {
            std::lock_guard<std::mutex> g(g_printed_mu);
            g_printed.clear();
        }
        LogReset();
        RmgBoardNum = 1;
        RmgNodeNum = 1;
        RmgRequireQuit = 0;
        OrvInitRecord rec{32, 0, 0, {0, 0, 0}, 2, 0};
        ASSERT_EQ(orvInitialize(nullptr, 0, &rec), 0);
        ASSERT_EQ(orvCreateQueue(nullptr, 0, &CtlrFsmQueue), 0);
        ASSERT_EQ(orvCreateContext(CtlrFsmQueue, 0, "RMGCMD", &CtlrFsmCmdHd), 0);
        // Comes last, so that each test begins in INITIAL with zero heartbeat counts and RmgcQuit
        // false.
        RmgcInit();
    }
    void TearDown() override
    {
        // A wait of 0 only asks whether the thread has already ended. SHUTDN is sent just when it
        // is still running, as after a failed ASSERT in the middle of a test. The thread must be
        // gone before the queue, the recorders and the output table below are taken away from it.
        if (started_ && !RmgcWaitThreadEnd(0)) {
            RmgSendEvent(CtlrFsmCmdHd, RMG_SHUTDN, 0);
            EXPECT_TRUE(RmgcWaitThreadEnd(5000));
        }
        traces_.stop();
        RmgDestroyQueues();
        RmgcOut = savedOut_;
        RmgHmi = savedHmi_;
        // hmi_ is a member of the fixture and dies with it, so the global pointer must not outlive
        // this call.
        g_hmi = nullptr;
        RmgBoardNum = 1;
        RmgNodeNum = 1;
    }
    void start()
    {
        // A failing ASSERT returns from start() alone, not from the test. started_ then stays
        // false and TearDown does not wait for a thread that never began.
        ASSERT_EQ(RmgcStartThread(), 0);
        started_ = true;
    }
    static std::string printed()
    {
        // The controller thread may be printing while the test reads, so the text is copied out
        // under the mutex.
        std::lock_guard<std::mutex> g(g_printed_mu);
        return g_printed;
    }
    static void clear_printed()
    {
        std::lock_guard<std::mutex> g(g_printed_mu);
        g_printed.clear();
    }
    // Waits (bounded) until the controller printed the text.
    static bool printed_soon(const std::string &text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Searches everything printed since the last clear, so text that arrived before the call
        // counts at once. Otherwise it polls every 5 ms and gives up after 5 seconds.
        while (printed().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The dispatch's trace lines so far.
    std::vector<std::string> state_traces()
    {
        std::vector<std::string> out;
        for (const std::string &t : traces_.traces())
            if (t.find("RMGC State: ") != std::string::npos)
                out.push_back(t);
        return out;
    }

    HmiRecorder hmi_;
    TraceLog traces_;
    bool started_ = false;

private:
    RmgcOutputs savedOut_{};
    RmgHmiClient savedHmi_{};
};

TEST_F(HapairController, BoardAndMateNewsOneLineEach)
{
    // SetUp leaves both numbers at 1. Using 2 here shows that the printed prefix follows the
    // globals.
    RmgBoardNum = 2;
    RmgNodeNum = 2;
    const std::pair<uint32_t, const char *> news[] = {
        {HMI_EVN_CONNECTED, "Connected to mate board"},
        {HMI_EVN_ISOLATED, "Isolated from mate board"},
        {HMI_EVN_NOWPRIMARY, "Now operating as primary"},
        {HMI_EVN_NOWBACKUP, "Now operating as backup"},
        {HMI_EVN_TASKDEAD, "Task has failed"},
        {HMI_EVN_BRDDEAD, "Board has failed"},
        {HMI_EVN_HALTED, "Board halted"},
        {HMI_EVN_STARTING, "Now starting"},
        {HMI_EVN_CONFLICT, "Board conflict reported"},
        {HMI_EVN_NOWSTANDALONE, "Operating in standalone mode"},
        {HMI_EVN_LOADING, "Loading board..."},
        {HMI_EVN_SERVICE_DOWN, "HMI service has shutdown"},
        {HMI_EVN_NO_BOARD, "Board not present"},
        {HMI_EVN_INSERT, "Board has been inserted"},
        {HMI_EVN_EXTRACT, "Board extraction pending..."},
        {HMI_EVN_STOP, "HMI stop indicated"},
        {RMG_FAILURE, "Mate failed"},
    };
    // In FROZEN the state ignores them all: what shows is the news itself.
    for (const auto &n : news) {
        clear_printed();
        EXPECT_GE(RmgcDispatchFsm(RMGC_FROZEN, n.first, 2), 0);
        EXPECT_EQ(printed(), std::string("Board 2, Node 2  ") + n.second + "\n") << std::hex << n.first;
    }
    // Events that are dispatched like the others but must print nothing, HMI network changes among
    // them.
    for (uint32_t quiet : {uint32_t{HMI_EVN_NETWORK_UP}, uint32_t{HMI_EVN_NETWORK_DOWN}, uint32_t{RMG_HEARTBEAT},
                           uint32_t{RMG_T1}, uint32_t{RMG_ACTVRQST}, uint32_t{RMG_HALTCMD}}) {
        clear_printed();
        RmgcDispatchFsm(RMGC_FROZEN, quiet, 0);
        EXPECT_EQ(printed(), "") << std::hex << quiet;
    }
}

TEST_F(HapairController, HeartbeatsCountedAndAnInvalidStateRefused)
{
    for (int i = 0; i < 3; ++i)
        RmgcDispatchFsm(RMGC_FROZEN, RMG_HEARTBEAT, 0);
    RmgcDispatchFsm(RMGC_FROZEN, RMG_T3, 0);
    EXPECT_EQ(RmgRxHeartbeats.load(), 3u);
    // Taken after the valid dispatches, so traces[before] is the first line the refused calls add.
    const size_t before = traces_.traces().size();
    // RMGC_NUM_STATES is one past the last state, 16 in the trace below, and -1 is one below the
    // first. Both ends of the range are refused with -1, before the event is counted or printed.
    EXPECT_EQ(RmgcDispatchFsm(RMGC_NUM_STATES, RMG_HEARTBEAT, 0), -1);
    EXPECT_EQ(RmgcDispatchFsm(-1, HMI_EVN_STARTING, 0), -1);
    EXPECT_EQ(RmgRxHeartbeats.load(), 3u) << "an event in no state is not counted";
    EXPECT_EQ(printed(), "") << "nor announced";
    const auto traces = traces_.traces();
    ASSERT_EQ(traces.size(), before + 2);
    EXPECT_EQ(traces[before], "severity 2: ERROR:   Internal Error 900: RMGC invalid state [16]");
    EXPECT_EQ(traces[before + 1], "severity 2: ERROR:   Internal Error 900: RMGC invalid state [-1]");

    // SHUTDN goes to the state's handler, which ends the controller.
    EXPECT_FALSE(RmgcQuit);
    RmgcDispatchFsm(RMGC_INITIAL, RMG_SHUTDN, 0);
    EXPECT_TRUE(RmgcQuit);
    // RmgcInit starts afresh in INITIAL.
    RmgRequestRetry = 1;
    // These values are set away from their defaults so that the reset by RmgcInit shows;
    // RmgRxHeartbeats still holds 3 from above.
    RmgTxHeartbeats = 4;
    RmgState = RMGC_BACKUP;
    RmgcInit();
    EXPECT_FALSE(RmgcQuit);
    EXPECT_EQ(RmgRequestRetry.load(), 0);
    EXPECT_EQ(RmgTxHeartbeats.load(), 0u);
    EXPECT_EQ(RmgRxHeartbeats.load(), 0u);
    EXPECT_EQ(RmgState.load(), RMGC_INITIAL);
}

// Repeats of HEARTBEAT and T3 in one state are traced once; the next line traced shows the fold.
TEST_F(HapairController, PeriodicEventsFoldedInTheTrace)
{
    // Ten steps give seven lines. Heartbeats two and three are folded, so the T3 line carries a
    // star; the second T3 is folded, so the INITIAL line carries one too. That line appears
    // although the event repeats, because the state changed. ACTVRQST is not periodic and is
    // traced both times. An event without a name is shown in hex.
    const std::pair<int, uint32_t> steps[] = {
        {RMGC_FROZEN, RMG_HEARTBEAT},  {RMGC_FROZEN, RMG_HEARTBEAT}, {RMGC_FROZEN, RMG_HEARTBEAT},
        {RMGC_FROZEN, RMG_T3},         {RMGC_FROZEN, RMG_T3},        {RMGC_INITIAL, RMG_T3},
        {RMGC_FROZEN, RMG_HEARTBEAT},  {RMGC_FROZEN, RMG_ACTVRQST},  {RMGC_FROZEN, RMG_ACTVRQST},
        {RMGC_FROZEN, HMI_EVN_EXTRACT_READY},
    };
    for (const auto &s : steps)
        RmgcDispatchFsm(s.first, s.second, 0);
    const std::vector<std::string> want = {
        "severity 0:  RMGC State: FROZEN        Event: HEARTBEAT         ",
        "severity 0: *RMGC State: FROZEN        Event: T3                ",
        "severity 0: *RMGC State: INITIAL       Event: T3                ",
        "severity 0:  RMGC State: FROZEN        Event: HEARTBEAT         ",
        "severity 0:  RMGC State: FROZEN        Event: ACTVRQST          ",
        "severity 0:  RMGC State: FROZEN        Event: ACTVRQST          ",
        "severity 0:  RMGC State: FROZEN        Event: Unknown [0x2c2011]",
    };
    EXPECT_EQ(state_traces(), want);
}

TEST_F(HapairController, EachEventLoggedAndAFreezingOneHandedOnAsFreeze)
{
    RmgState = RMGC_FROZEN;
    RmgcDispatchFsm(RMGC_FROZEN, HMI_EVN_STARTING, 1);
    RmgcDispatchFsm(RMGC_FROZEN, RMG_HEARTBEAT, 0);  // kept in memory by no row
    std::string shown = capture_stdout(LogShowCurrent);
    EXPECT_NE(shown.find(" FROZEN       STARTING           \n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("HEARTBEAT"), std::string::npos) << shown;

    // CONNECTED is ignored in INITIAL, but set to freeze it reaches the state as FREEZE.
    LogSetEvent(HMI_EVN_CONNECTED, 0, 1, 0, 1);
    RmgState = RMGC_INITIAL;
    RmgcDispatchFsm(RMGC_INITIAL, HMI_EVN_CONNECTED, 1);
    EXPECT_EQ(RmgState.load(), RMGC_FROZEN);
    shown = capture_stdout(LogShowCurrent);
    // The log keeps the event as it arrived, CONNECTED in INITIAL, even though the state was given
    // FREEZE.
    EXPECT_NE(shown.find(" INITIAL      CONNECTED          \n"), std::string::npos) << shown;
}

TEST_F(HapairController, TheThreadTakesEachEventUntilShutdown)
{
    // Sent before the thread exists: the queue holds the event until the controller starts
    // reading, so it must be the first one dispatched.
    RmgSendEvent(CtlrFsmCmdHd, HMI_EVN_CONNECTED, 1);
    start();
    ASSERT_TRUE(printed_soon("Board 1, Node 1  Connected to mate board\n"));
    RmgSendEvent(CtlrFsmCmdHd, HMI_EVN_ISOLATED, 1);
    ASSERT_TRUE(printed_soon("Board 1, Node 1  Isolated from mate board\n"));
    // Here a timeout is the wanted result: after two events the thread must still be waiting for
    // more.
    EXPECT_FALSE(RmgcWaitThreadEnd(50)) << "the controller ended without SHUTDN";
    RmgSendEvent(CtlrFsmCmdHd, RMG_SHUTDN, 0);
    EXPECT_TRUE(RmgcWaitThreadEnd(2000));
    EXPECT_TRUE(RmgcQuit);
    const std::string shown = printed();
    EXPECT_NE(shown.find("Board 1, Node 1  Connected to mate board\nBoard 1, Node 1  Isolated from mate board\n"),
              std::string::npos)
        << shown;
    const auto traces = traces_.traces();
    // Stops the test before traces[0] would index an empty vector.
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces[0], "severity 0: DEBUG:   RMG Controller FSM started");
    const auto states = state_traces();
    ASSERT_GE(states.size(), 1u);
    EXPECT_EQ(states[0], "severity 0:  RMGC State: INITIAL       Event: CONNECTED         ");
}

TEST_F(HapairController, AFailedWaitEndsTheThread)
{
    start();
    // Shows the thread is alive and gives it time to block on the queue before that queue is
    // destroyed.
    EXPECT_FALSE(RmgcWaitThreadEnd(50));
    ASSERT_EQ(orvDestroyQueue(CtlrFsmQueue), 0);
    CtlrFsmQueue = 0;
    // No SHUTDN is sent, so only the failed wait can end the thread. TearDown then finds it ended
    // and sends nothing to the destroyed queue.
    EXPECT_TRUE(RmgcWaitThreadEnd(2000));
    EXPECT_TRUE(RmgcQuit);
    bool reported = false;
    // Looks through all traces, since the position of the error line among them is not part of the
    // check.
    for (const std::string &t : traces_.traces())
        reported |= t == "severity 2: ERROR:   Internal Error 260: RMGC Wait Event Error [" +
                             std::to_string(ORVERR_INVALID_ORVQUEUEHD) + "]";
    EXPECT_TRUE(reported);
}

} // namespace
