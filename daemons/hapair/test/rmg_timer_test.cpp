// The four logical timers on the one process timer, run on the stepped test clock: which expiries
// reach the controller, which of them still stand for a running arming, and the error counters.
#include "rmg.h"
#include "rmg_log_fixture.h"
#include "rmg_post_recorder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Event = RmgPostRecorder::Event;

// A counter's count, last and info.
void expect_counter(int row, uint32_t count, uint32_t last, uint32_t info)
{
    EXPECT_EQ(RmgError[row].count, count) << "counter " << row;
    EXPECT_EQ(RmgError[row].last, last) << "counter " << row;
    EXPECT_EQ(RmgError[row].info, info) << "counter " << row;
}

// Each test gets a new fixture and with it a new recorder, but the timer rows and error counters
// are globals of the process. SetUp therefore clears both, or the exact counts expected here would
// depend on which tests ran earlier.
class RmgTimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // From here time moves only through RmgTimerStepClock, so a test can stop one millisecond
        // short of an expiry without waiting.
        RmgTimerUseTestClock(true);
        // A handle of 0 means that the row is not running. A running row reads 55 in these tests
        // whichever row it is, so the handle does not tell one arming from the next.
        for (RmgTimerRow &row : Rmgc_timers)
            row.handle = 0;
        for (RmgErrorRow &row : RmgError)
            row.count = row.last = row.info = 0;
    }
    void TearDown() override
    {
        // The rows are stopped while the stepped clock is still in use, so no arming made on it is
        // left over when the real clock returns.
        RmgcStopAllTimers();
        RmgTimerUseTestClock(false);
    }
    RmgPostRecorder rec_;
};

// There is one process timer under the four rows, so starting T3 takes it over and clears T2's
// handle. T3 runs 500 ms: nothing is posted at 499, and its expiry comes at 500.
TEST_F(RmgTimers, StartingT3WhileT2RunsReplacesIt)
{
    RmgcStartTimer(RMG_TIMER_T2);
    RmgcStartTimer(RMG_TIMER_T3);
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T2].handle, 0u);
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T3].handle, 55u);
    RmgTimerStepClock(499);
    EXPECT_TRUE(rec_.events().empty());
    RmgTimerStepClock(1);
    // The clock now stands at 5500, well past the 3000 ms at which T2 would have been due, so the
    // single event below also shows that T2's arming is gone.
    RmgTimerStepClock(5000);
    const auto got = rec_.events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, RMG_T3);
    // Accepting an expiry clears the row's handle. That is why the same event and generation are
    // refused when they are offered a second time.
    EXPECT_TRUE(RmgcTimerExpired(RMG_T3, got[0].second));
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T3].handle, 0u) << "an expired row no longer runs";
    EXPECT_FALSE(RmgcTimerExpired(RMG_T3, got[0].second)) << "the same expiry counts once";
}

// T2 was replaced and T1 was not started, so both have a handle of 0. Cancelling them must not
// touch the shared process timer, or T3 would lose its expiry at 500 ms.
TEST_F(RmgTimers, CancellingARowThatIsNotArmedLeavesTheArmedOne)
{
    RmgcStartTimer(RMG_TIMER_T2);
    RmgcStartTimer(RMG_TIMER_T3);
    RmgcCancelTimer(RMG_TIMER_T2);
    RmgcCancelTimer(RMG_TIMER_T1);
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T3].handle, 55u);
    RmgTimerStepClock(500);
    const auto got = rec_.events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, RMG_T3);
    EXPECT_TRUE(RmgcTimerExpired(RMG_T3, got[0].second));
}

TEST_F(RmgTimers, CancellingTheArmedRowStopsItsExpiry)
{
    RmgcStartTimer(RMG_TIMER_T1);
    RmgcCancelTimer(RMG_TIMER_T1);
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T1].handle, 0u);
    RmgcStartTimer(RMG_TIMER_T4);
    RmgcStopAllTimers();
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T4].handle, 0u);
    // 60000 ms is twice the longest row, T4 with 30000, so an arming that survived its cancel or
    // the stop would have posted by now.
    RmgTimerStepClock(60000);
    EXPECT_TRUE(rec_.events().empty());
}

// A T2 expiry already queued when a heartbeat restarts T2 is of the old arming: stale, and the
// restarted T2 still runs and expires on its own time.
TEST_F(RmgTimers, AnExpiryOfAnOlderArmingIsStale)
{
    RmgcStartTimer(RMG_TIMER_T2);
    RmgTimerStepClock(3000);
    ASSERT_EQ(rec_.events().size(), 1u);
    const Event queued = rec_.events()[0];
    EXPECT_EQ(queued.first, RMG_T2);
    RmgcStartTimer(RMG_TIMER_T2);
    // The event code matches a running row, but the generation is that of the arming before the
    // restart. The refusal leaves the handle alone, so the new arming goes on.
    EXPECT_FALSE(RmgcTimerExpired(queued.first, queued.second));
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T2].handle, 55u);
    RmgcUnexpectedEvent(queued.first);
    // For a timer event the stale counter keeps the event code as last and the row's period, 3000
    // for T2, as info.
    expect_counter(RMGERR_TIMER_STALE, 1, RMG_T2, 3000);

    // The restart happened at 3000, so the new expiry is due at 6000. This step reaches 5999 and
    // the next one 6000.
    RmgTimerStepClock(2999);
    EXPECT_EQ(rec_.events().size(), 1u);
    RmgTimerStepClock(1);
    const auto got = rec_.events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].first, RMG_T2);
    EXPECT_NE(got[1].second, queued.second);
    EXPECT_TRUE(RmgcTimerExpired(got[1].first, got[1].second));
}

TEST_F(RmgTimers, AnExpiryOfACancelledOrReplacedRowIsStale)
{
    RmgcStartTimer(RMG_TIMER_T1);
    RmgTimerStepClock(3000);
    RmgcCancelTimer(RMG_TIMER_T1);  // the state left before the expiry was handled
    RmgcStartTimer(RMG_TIMER_T3);
    // T1's expiry was posted at 3000 and T3's follows at 3500, so got[0] is the cancelled row's
    // and got[1] the running one's. The refusals must come first, as accepting got[1] ends T3's
    // run.
    RmgTimerStepClock(500);
    const auto got = rec_.events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(RmgcTimerExpired(got[0].first, got[0].second));
    EXPECT_FALSE(RmgcTimerExpired(RMG_T3, got[0].second)) << "a generation of another row";
    EXPECT_TRUE(RmgcTimerExpired(got[1].first, got[1].second));
    EXPECT_FALSE(RmgcTimerExpired(RMG_HEARTBEAT, 0));
}

TEST_F(RmgTimers, InvalidIndexesAreCounted)
{
    RmgcStartTimer(4);
    RmgcStartTimer(-1);
    // The valid indexes are 0 to 3, so both starts are refused. Last is 1 for a bad index, and
    // info is the index as unsigned: -1 becomes 0xFFFFFFFF.
    expect_counter(RMGERR_TIMER_START, 2, 1, 0xFFFFFFFFu);
    RmgcCancelTimer(7);
    expect_counter(RMGERR_TIMER_CANCEL, 1, 1, 7);
    for (const RmgTimerRow &row : Rmgc_timers)
        EXPECT_EQ(row.handle, 0u);
    RmgTimerStepClock(60000);
    EXPECT_TRUE(rec_.events().empty());
}

// The lines printed, a log line without its leading "MM/DD hh:mm:ss ".
std::vector<std::string> log_lines(const std::string &printed)
{
    std::vector<std::string> out;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) {
        // The stamp takes characters 0 to 14, with the slash at 2 and spaces at 5 and 14, so the
        // text begins at 15. The size is tested first, which keeps the three index reads inside
        // short lines.
        const bool stamped = line.size() > 15 && line[2] == '/' && line[5] == ' ' && line[14] == ' ';
        out.push_back(stamped ? line.substr(15) : line);
    }
    return out;
}

// What an operator finds of a failed start, a bad index and a stale expiry: the trace on the
// controller's context, the log records (printed here) and the counters.
TEST_F(RmgTimers, ErrorsAreTracedLoggedAndCounted)
{
    const OrvContext savedContext = CtlrFsmCmdHd;
    // The traces must carry this context, so it is set to a known value and put back at the end.
    // The checks between are EXPECTs, which do not return early and so cannot skip the restoring
    // lines.
    CtlrFsmCmdHd = 55;
    RmgState = RMGC_BACKUP;
    LogSetEvent(RMG_ERROR, 1, 1, 0, 0);
    LogSetEvent(RMG_PROGRESS, 1, 1, 0, 0);
    TraceLog traces;

    RmgTimerFailClock(true);
    RmgcStartTimer(RMG_TIMER_T2);  // the first failure: 598 as well
    RmgcStartTimer(RMG_TIMER_T3);
    RmgTimerFailClock(false);
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T2].handle, 0u);
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T3].handle, 0u);
    // Last tells the two causes of a failed start apart: 2 when the clock could not be armed, with
    // the row as info, and 1 for an invalid index, as the start of row 5 shows next.
    expect_counter(RMGERR_TIMER_START, 2, 2, RMG_TIMER_T3);
    RmgcStartTimer(5);
    expect_counter(RMGERR_TIMER_START, 3, 1, 5);
    RmgcCancelTimer(4);
    RmgcUnexpectedEvent(RMG_T2);
    RmgcUnexpectedEvent(RMG_HEARTBEAT);
    // Recording ends before the lists are read. The seven messages are then matched by seven tags
    // and seven contexts, one for each trace.
    traces.stop();

    EXPECT_EQ(traces.traces(),
              (std::vector<std::string>{
                  "severity 2: ERROR:   Internal Error 595: Unable to start timer [1]",
                  "severity 2: ERROR:   Internal Error 598: Unable to starst timer [1]",
                  "severity 2: ERROR:   Internal Error 595: Unable to start timer [2]",
                  "severity 2: ERROR:   Internal Error 575: Starting invalid timer index [5]",
                  "severity 2: ERROR:   Internal Error 628: Cancelling invalid timer index [4]",
                  "severity 2: ERROR:   Internal Error 672: stale TIMER_T2 (ignored) [3000]",
                  "severity 1: ALARM:   Unexpected event HEARTBEAT in state BACKUP",
              }));
    EXPECT_EQ(traces.tags, std::vector<uint32_t>(7, 0x4003));
    EXPECT_EQ(traces.contexts, std::vector<uint32_t>(7, 55));
    EXPECT_EQ(log_lines(rec_.printed()),
              (std::vector<std::string>{
                  "RMG start timer failed",
                  "Node: 1, Board 1: Function:INT_ERROR ERROR [Unable to start timer [error 595 (0x253)]]",
                  "Node: 1, Board 1: Function:INT_ERROR ERROR [Unable to starst timer [error 598 (0x256)]]",
                  "RMG start timer failed",
                  "Node: 1, Board 1: Function:INT_ERROR ERROR [Unable to start timer [error 595 (0x253)]]",
                  "Node: 1, Board 1: Function:INT_ERROR ERROR [Starting invalid timer index [error 575 (0x23F)]]",
                  "Node: 1, Board 1: Function:INT_ERROR ERROR [Cancelling invalid timer index [error 628 (0x274)]]",
                  "Node: 1, Board 1: Function:BACKUP PROGRESS [stale TIMER_T2 (ignored)]",
                  "Node: 1, Board 1: Function:INT_ERROR ERROR [stale TIMER_T2 (ignored) [error 672 (0x2A0)]]",
                  "Node: 1, Board 1: Function:UNEXPECTED ERROR [event HEARTBEAT in state BACKUP]",
              }));
    expect_counter(RMGERR_TIMER_CANCEL, 1, 1, 4);
    expect_counter(RMGERR_TIMER_STALE, 1, RMG_T2, 3000);

    // The clock back: the next start runs.
    RmgcStartTimer(RMG_TIMER_T3);
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T3].handle, 55u);
    LogReset();
    RmgState = RMGC_INITIAL;
    CtlrFsmCmdHd = savedContext;
}

TEST_F(RmgTimers, TheRowsAndTheirDescriptions)
{
    // The periods are written out as numbers because the other tests step the clock by exactly
    // these amounts. A changed period fails here by name.
    const struct {
        uint32_t event;
        const char *name;
        uint32_t ms;
    } rows[] = {{RMG_T1, "TIMER_T1", 3000}, {RMG_T2, "TIMER_T2", 3000}, {RMG_T3, "TIMER_T3", 500}, {RMG_T4, "TIMER_T4", 30000}};
    for (const auto &r : rows) {
        const RmgTimerRow *row = RmgGetTimerDesc(r.event);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, r.name);
        EXPECT_EQ(row->ms, r.ms);
    }
    EXPECT_EQ(RmgGetTimerDesc(RMG_HEARTBEAT), nullptr);
    RmgcUnexpectedEvent(RMG_HEARTBEAT);  // unexpected, not stale
    EXPECT_EQ(RmgError[RMGERR_TIMER_STALE].count, 0u);
}

TEST_F(RmgTimers, TheProcessTimerPostsOneExpiryPerArming)
{
    EXPECT_EQ(RmgStartTimer(100, RMG_T4, 0), 55u);
    // Both starts return 55, so only the generation posted with an expiry can show which arming it
    // came from. After 1000 ms just the second one, T1 at 200, has posted.
    EXPECT_EQ(RmgStartTimer(200, RMG_T1, 0), 55u);  // replaces the first arming
    RmgTimerStepClock(1000);
    const auto got = rec_.events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, RMG_T1);
    EXPECT_NE(got[0].second, 0u);
    RmgStopTimer();  // nothing armed: no failure
    EXPECT_EQ(rec_.printed(), "");
}

// The real monotonic clock: a short arming expires by itself, never before its time.
TEST(RmgProcessTimer, ExpiresOnTheMonotonicClock)
{
    RmgPostRecorder rec;
    ASSERT_EQ(InstallITimer(), 0);
    for (int i = 0; i < 5; ++i) {
        // The start is taken before the arming, so scheduling delays can only lengthen the
        // measured time. Less than 7 ms would therefore mean a timer that fired early.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RmgStartTimer(7, RMG_T3, 0), 55u);
        // The recorder keeps its events across the loop, so round i waits for i + 1 of them and
        // looks at the last.
        const auto got = rec.waitEvents(static_cast<size_t>(i + 1));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(got.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(got.back().first, RMG_T3);
        EXPECT_GE(elapsed, std::chrono::milliseconds(7));
    }
}

}  // namespace
