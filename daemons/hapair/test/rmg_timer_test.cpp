// The four logical timers on the one process timer, run on the stepped test clock: which expiries
// reach the controller, which of them still stand for a running arming, and the error counters.
#include "rmg.h"
#include "rmg_post_recorder.h"

#include <gtest/gtest.h>

namespace {

using Event = RmgPostRecorder::Event;

class RmgTimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        RmgTimerUseTestClock(true);
        for (RmgTimerRow &row : Rmgc_timers)
            row.handle = 0;
        for (RmgErrorRow &row : RmgError)
            row.count = row.last = row.info = 0;
    }
    void TearDown() override
    {
        RmgcStopAllTimers();
        RmgTimerUseTestClock(false);
    }
    RmgPostRecorder rec_;
};

TEST_F(RmgTimers, StartingT3WhileT2RunsReplacesIt)
{
    RmgcStartTimer(RMG_TIMER_T2);
    RmgcStartTimer(RMG_TIMER_T3);
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T2].handle, 0u);
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T3].handle, 55u);
    RmgTimerStepClock(499);
    EXPECT_TRUE(rec_.events().empty());
    RmgTimerStepClock(1);
    RmgTimerStepClock(5000);
    const auto got = rec_.events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, RMG_T3);
    EXPECT_TRUE(RmgcTimerExpired(RMG_T3, got[0].second));
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T3].handle, 0u) << "an expired row no longer runs";
    EXPECT_FALSE(RmgcTimerExpired(RMG_T3, got[0].second)) << "the same expiry counts once";
}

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
    EXPECT_FALSE(RmgcTimerExpired(queued.first, queued.second));
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T2].handle, 55u);
    RmgcUnexpectedEvent(queued.first);
    EXPECT_EQ(RmgError[RMGERR_TIMER_STALE].count, 1u);
    EXPECT_EQ(RmgError[RMGERR_TIMER_STALE].last, RMG_T2);
    EXPECT_EQ(RmgError[RMGERR_TIMER_STALE].info, 3000u);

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
    EXPECT_EQ(RmgError[RMGERR_TIMER_START].count, 2u);
    EXPECT_EQ(RmgError[RMGERR_TIMER_START].last, 1u);
    EXPECT_EQ(RmgError[RMGERR_TIMER_START].info, 0xFFFFFFFFu);
    RmgcCancelTimer(7);
    EXPECT_EQ(RmgError[RMGERR_TIMER_CANCEL].count, 1u);
    EXPECT_EQ(RmgError[RMGERR_TIMER_CANCEL].last, 1u);
    EXPECT_EQ(RmgError[RMGERR_TIMER_CANCEL].info, 7u);
    for (const RmgTimerRow &row : Rmgc_timers)
        EXPECT_EQ(row.handle, 0u);
    RmgTimerStepClock(60000);
    EXPECT_TRUE(rec_.events().empty());
}

TEST_F(RmgTimers, TheRowsAndTheirDescriptions)
{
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
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RmgStartTimer(7, RMG_T3, 0), 55u);
        const auto got = rec.waitEvents(static_cast<size_t>(i + 1));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(got.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(got.back().first, RMG_T3);
        EXPECT_GE(elapsed, std::chrono::milliseconds(7));
    }
}

}  // namespace
