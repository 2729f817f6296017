// Timers: tick counts, expiry events, stop and restart against the tick, the pool size, the pipe.
#include "hsk_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

using namespace hsktest;

namespace {

// Ticks come only from raise(SIGALRM) in these tests, one tick per raise, unless a test runs the real
// 100 ms tick in a child process of its own.
const bool kManualTick = [] {
    if (!std::getenv("HSK_REAL_TICK")) setenv("HSK_TICK_USEC", "0", 1);
    return true;
}();

class Timers : public HskTest {
protected:
    void SetUp() override {
        HskTest::SetUp();
        sem_ = HsK_DispReg(MAIN);
        ASSERT_NE(sem_, nullptr);
    }

    // Takes every queued event of MAIN, in order.
    static std::vector<HostEvent> take_all(MachID m = MAIN) {
        std::vector<HostEvent> out;
        HostEvent e;
        while (HsK_RetrieveEvent(m, &e) == 0) out.push_back(e);
        return out;
    }

    static void expect_expiry(const HostEvent &e, const HskTimer *t, uint32_t uv1, uint32_t uv2) {
        EXPECT_EQ(e.source, HSK_SYSTEM);
        EXPECT_EQ(e.code, static_cast<int16_t>(uv2 & 0xFFFF));
        ASSERT_EQ(e.length, HSK_TIMER_EVENT_LENGTH);
        EXPECT_EQ(word(e, 0), t->index + 1) << "the timer's index + 1, not a pointer";
        EXPECT_EQ(word(e, 4), uv1);
        uint16_t code;
        std::memcpy(&code, e.data + 8, 2);
        EXPECT_EQ(code, static_cast<uint16_t>(uv2 & 0xFFFF));
    }

    // Waits for the pipe, delivers, and expects exactly this expiry on the owner's queue.
    static void expect_one_expiry(const HskTimer *t, uint32_t uv1, uint32_t uv2, MachID owner = MAIN) {
        ASSERT_EQ(expire(), 1);
        auto ev = take_all(owner);
        ASSERT_EQ(ev.size(), 1u);
        expect_expiry(ev[0], t, uv1, uv2);
    }

    HostWaitHandle *sem_ = nullptr;
};

TEST_F(Timers, ExpiryAfterPeriodOver100PlusOneTicks) {
    HskTimer *a = timer_for(MAIN);
    HskTimer *probe = timer_for(MAIN);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(a->magic, HSK_TIMER_MAGIC);
    EXPECT_EQ(a->state, HSK_TIMER_STOPPED);
    EXPECT_EQ(a->ownerRow->id, MAIN);

    // 1000 ms: 11 ticks; the probe of 900 ms fires on tick 10, in the same pass that leaves one to a.
    ASSERT_EQ(HsK_StartTimer(a, 1000, 0xCAFE, 31, 0), 0);
    ASSERT_EQ(HsK_StartTimer(probe, 900, 1, 7, 0), 0);
    tick(10);
    expect_one_expiry(probe, 1, 7);
    tick(1);
    expect_one_expiry(a, 0xCAFE, 31);
    EXPECT_EQ(sem_count(sem_), 2) << "one count per delivered expiry";

    // 0 ms: one tick; 100 ms: two.
    ASSERT_EQ(HsK_StartTimer(a, 0, 5, 0x12345, 0), 0);
    ASSERT_EQ(HsK_StartTimer(probe, 100, 6, 8, 0), 0);
    tick(1);
    expect_one_expiry(a, 5, 0x12345); // code 0x2345: the low 16 bits of user value 2
    tick(1);
    expect_one_expiry(probe, 6, 8);
}

// Two timers for each of 32 boards and two for the monitor's own machine, all running at once: each
// tick fires exactly the timer due then, for the right owner.
TEST_F(Timers, PoolServesEveryBoardAndTheMonitor) {
    std::vector<HskTimer *> timers;
    std::vector<MachID> owners;
    for (int b = 1; b <= 32; ++b) {
        MachID m = 0x42524430u + static_cast<MachID>(b);
        ASSERT_NE(HsK_DispReg(m), nullptr);
        for (int k = 0; k < 2; ++k) {
            timers.push_back(timer_for(m));
            owners.push_back(m);
        }
    }
    for (int k = 0; k < 2; ++k) {
        timers.push_back(timer_for(MAIN));
        owners.push_back(MAIN);
    }
    ASSERT_EQ(timers.size(), static_cast<size_t>(HSK_MAX_TIMERS));
    for (HskTimer *t : timers) ASSERT_NE(t, nullptr);
    HskTimer *extra = reinterpret_cast<HskTimer *>(1);
    EXPECT_EQ(HsK_AllocateTimer(MAIN, &extra), HSK_NO_RESOURCE);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(HsK_AllocateTimer(id("NONE"), &extra), HSK_BAD_ARG);

    // Timer i expires on tick i + 1.
    const size_t kRunning = 64;
    for (size_t i = 0; i < kRunning; ++i)
        ASSERT_EQ(HsK_StartTimer(timers[i], static_cast<uint32_t>(i * 100), static_cast<uint32_t>(i), 31 + (i & 1) * 2, 0), 0);
    for (size_t i = 0; i < kRunning; ++i) {
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        tick(1);
        ASSERT_NO_FATAL_FAILURE(expect_one_expiry(timers[i], static_cast<uint32_t>(i), 31 + (i & 1) * 2, owners[i]));
    }
    EXPECT_EQ(TimerExp(), 0);

    EXPECT_EQ(HsK_DeallocateTimer(timers[10]), 0);
    HskTimer *again = nullptr;
    EXPECT_EQ(HsK_AllocateTimer(MAIN, &again), 0);
    EXPECT_EQ(again, timers[10]) << "the freed row is taken again";
}

TEST_F(Timers, StopRemovesAQueuedExpiryAndTakesItsCount) {
    ASSERT_NE(HsK_DispReg(BRD1), nullptr);
    HskTimer *t = timer_for(MAIN);
    ASSERT_EQ(HsK_StartTimer(t, 0, 1, 31, 0), 0);
    HostEvent before = event(5);
    ASSERT_EQ(HsK_SendEvent(BRD1, MAIN, &before), 0);
    tick(1);
    ASSERT_EQ(expire(), 1);
    HostEvent behind = event(6);
    ASSERT_EQ(HsK_SendEvent(BRD1, MAIN, &behind), 0);
    ASSERT_EQ(sem_count(sem_), 3);

    ASSERT_EQ(HsK_StopTimer(t), 0);
    EXPECT_EQ(sem_count(sem_), 2) << "the removed event's count is taken, not added";
    auto ev = take_all();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].code, 5);
    EXPECT_EQ(ev[1].code, 6) << "the events behind it follow";

    // A wait that already took the expiry's count: the stop takes no other count and never blocks.
    while (sem_count(sem_) > 0) {
        HostWaitHandle *w[1] = {sem_};
        ASSERT_EQ(wfmo(w, 1), 0);
    }
    ASSERT_EQ(HsK_StartTimer(t, 0, 2, 31, 0), 0);
    tick(1);
    ASSERT_EQ(expire(), 1);
    HostWaitHandle *w[1] = {sem_};
    ASSERT_EQ(wfmo(w, 1), 0);
    ASSERT_EQ(HsK_StopTimer(t), 0);
    EXPECT_EQ(sem_count(sem_), 0);
    HostEvent e;
    EXPECT_EQ(HsK_RetrieveEvent(MAIN, &e), HSK_EMPTY) << "the woken owner finds the queue empty";
}

TEST_F(Timers, RemovalMatchesOnlyTheTimersOwnExpiry) {
    HskTimer *t = timer_for(MAIN);
    HskTimer *other = timer_for(MAIN);
    ASSERT_EQ(HsK_StartTimer(t, 0, 1, 31, 0), 0);
    ASSERT_EQ(HsK_StartTimer(other, 0, 2, 33, 0), 0);
    tick(1);
    ASSERT_EQ(expire(), 2);
    // Look-alikes: the same first word from a machine, or from the system with another length.
    HostEvent fake = event(31);
    fake.length = HSK_TIMER_EVENT_LENGTH;
    const uint32_t token = t->index + 1;
    std::memcpy(fake.data, &token, 4);
    ASSERT_NE(HsK_DispReg(BRD1), nullptr);
    ASSERT_EQ(HsK_SendEvent(BRD1, MAIN, &fake), 0);
    fake.length = 4;
    ASSERT_EQ(HsK_SendEvent(HSK_SYSTEM, MAIN, &fake), 0);

    ASSERT_EQ(HsK_StopTimer(t), 0);
    auto ev = take_all();
    ASSERT_EQ(ev.size(), 3u);
    expect_expiry(ev[0], other, 2, 33);
    EXPECT_EQ(ev[1].source, BRD1);
    EXPECT_EQ(ev[2].length, 4);
}

TEST_F(Timers, RestartDeliversOnlyTheNewStart) {
    HskTimer *t = timer_for(MAIN);
    HskTimer *probe = timer_for(MAIN);
    ASSERT_EQ(HsK_StartTimer(t, 0, 1, 31, 0), 0);
    ASSERT_EQ(HsK_StartTimer(t, 500, 2, 33, 0), 0) << "restart of a running timer";
    ASSERT_EQ(HsK_StartTimer(probe, 400, 9, 40, 0), 0);
    EXPECT_EQ(t->period, 500u);
    tick(5);
    expect_one_expiry(probe, 9, 40);
    tick(1);
    expect_one_expiry(t, 2, 33);

    // Restart while the expiry is queued (stopped state) and while it waits in the pipe (expired).
    ASSERT_EQ(HsK_StartTimer(t, 0, 3, 31, 0), 0);
    tick(1);
    ASSERT_EQ(expire(), 1);
    ASSERT_EQ(HsK_StartTimer(t, 0, 4, 31, 0), 0);
    EXPECT_TRUE(take_all().empty()) << "the queued expiry went with the restart";
    tick(1);
    ASSERT_TRUE(readable(pipefds[0], 5000));
    ASSERT_EQ(HsK_StartTimer(t, 100, 5, 31, 0), 0);
    EXPECT_EQ(TimerExp(), 0) << "the word in the pipe belongs to the earlier start";
    tick(2);
    expect_one_expiry(t, 5, 31);
}

TEST_F(Timers, ReloadingTimerKeepsRunning) {
    HskTimer *t = timer_for(MAIN);
    HskTimer *probe = timer_for(MAIN);
    ASSERT_EQ(HsK_StartTimer(t, 0, 1, 31, 1), 0);
    ASSERT_EQ(HsK_StartTimer(probe, 200, 2, 33, 0), 0);
    tick(3);
    // Each tick wrote the reloading timer's word; the probe's word came with the third.
    std::vector<uint32_t> words;
    while (words.size() < 4 && readable(pipefds[0], 5000)) {
        uint32_t w;
        while (read(pipefds[0], &w, 4) == 4) words.push_back(w);
    }
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], t->index + 1);
    EXPECT_EQ(words[1], t->index + 1);
    EXPECT_EQ(std::count(words.begin(), words.end(), probe->index + 1), 1);
    EXPECT_EQ(t->state, HSK_TIMER_RUNNING) << "it restarted itself";
    EXPECT_EQ(t->ticks, 1u);
    // Delivered as expiries, the reloading timer's words give no event (it is running again).
    for (uint32_t w : words) ASSERT_EQ(write(pipefds[1], &w, 4), 4);
    EXPECT_EQ(TimerExp(), 1);
    auto ev = take_all();
    ASSERT_EQ(ev.size(), 1u);
    expect_expiry(ev[0], probe, 2, 33);
    EXPECT_EQ(HsK_StopTimer(t), 0);
}

TEST_F(Timers, StatesAndBadTimers) {
    HskTimer *t = timer_for(MAIN);
    ASSERT_EQ(HsK_DeallocateTimer(t), 0);
    {
        Capture err(2);
        EXPECT_EQ(HsK_StopTimer(t), HSK_EMPTY);
        EXPECT_EQ(HsK_StartTimer(t, 100, 0, 0, 0), HSK_EMPTY);
        const std::string text = err.stop();
        EXPECT_NE(text.find("Timer Stop: timer being STOPPED when not yet allocated.\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Timer Start: timer being STARTED when not yet allocated.\n"), std::string::npos) << text;
    }
    HskTimer local = TimerPool[0];
    HskTimer *inside = reinterpret_cast<HskTimer *>(reinterpret_cast<char *>(&TimerPool[1]) + 4);
    for (HskTimer *bad : {static_cast<HskTimer *>(nullptr), &local, inside, &TimerPool[HSK_MAX_TIMERS]}) {
        EXPECT_EQ(HsK_StopTimer(bad), HSK_NOT_A_TIMER);
        EXPECT_EQ(HsK_StartTimer(bad, 0, 0, 0, 0), HSK_NOT_A_TIMER);
        EXPECT_EQ(HsK_DeallocateTimer(bad), HSK_NOT_A_TIMER);
    }
    EXPECT_EQ(HsK_AllocateTimer(MAIN, nullptr), HSK_BAD_ARG);

    t = timer_for(MAIN);
    t->state = 9; // a row scribbled on
    {
        Capture err(2);
        EXPECT_EQ(HsK_StartTimer(t, 100, 0, 0, 0), HSK_EMPTY);
        EXPECT_EQ(HsK_StopTimer(t), HSK_EMPTY);
        const std::string text = err.stop();
        EXPECT_NE(text.find("Timer Start: encountered timer with unknown state [0x9].\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Timer Stop: timer encountered with unknown state [0x9].\n"), std::string::npos) << text;
    }
    t->state = -1; // the i16 state is printed as the int it promotes to
    {
        Capture err(2);
        EXPECT_EQ(HsK_StopTimer(t), HSK_EMPTY);
        const std::string text = err.stop();
        EXPECT_EQ(text, "Timer Stop: timer encountered with unknown state [0xFFFFFFFF].\n");
    }
    EXPECT_EQ(HsK_DeallocateTimer(t), 0);
}

TEST_F(Timers, DeallocateAndRemovedOwnerAndStrayWords) {
    ASSERT_NE(HsK_DispReg(BRD1), nullptr);
    HskTimer *t = timer_for(MAIN);
    HskTimer *b = timer_for(BRD1);
    ASSERT_EQ(HsK_StartTimer(t, 0, 1, 31, 0), 0);
    ASSERT_EQ(HsK_StartTimer(b, 0, 1, 31, 0), 0);
    tick(1);
    ASSERT_EQ(expire(), 2);
    ASSERT_EQ(HsK_DeallocateTimer(t), 0);
    EXPECT_TRUE(take_all().empty()) << "deallocation removes the queued expiry";
    EXPECT_EQ(sem_count(sem_), 0);

    // An expiry for a machine that is gone is dropped.
    ASSERT_EQ(HsK_StartTimer(b, 0, 2, 31, 0), 0);
    ASSERT_EQ(HsK_DispRemove(BRD1), 0);
    tick(1);
    ASSERT_TRUE(readable(pipefds[0], 5000));
    EXPECT_EQ(TimerExp(), 0);

    // Words outside the pool end the reading and deliver nothing.
    for (uint32_t w : {0u, static_cast<uint32_t>(HSK_MAX_TIMERS) + 1, 0xFFFFFFFFu}) {
        ASSERT_EQ(write(pipefds[1], &w, 4), 4);
        EXPECT_EQ(TimerExp(), 0);
    }
    EXPECT_TRUE(take_all().empty());

    // A word naming a row without the magic ends the reading: the expiry behind it waits for the
    // next call.
    HskTimer *c = timer_for(MAIN);
    ASSERT_EQ(HsK_StartTimer(c, 0, 3, 33, 0), 0);
    const uint32_t scribbled = c->index == 0 ? 2 : 1;
    tick(1);
    ASSERT_TRUE(readable(pipefds[0], 5000));
    uint32_t due = 0;
    ASSERT_EQ(read(pipefds[0], &due, 4), 4);
    ASSERT_EQ(due, c->index + 1);
    TimerPool[scribbled - 1].magic = 0;
    ASSERT_EQ(write(pipefds[1], &scribbled, 4), 4);
    ASSERT_EQ(write(pipefds[1], &due, 4), 4);
    EXPECT_EQ(TimerExp(), 0);
    EXPECT_TRUE(take_all().empty());
    TimerPool[scribbled - 1].magic = HSK_TIMER_MAGIC;
    EXPECT_EQ(TimerExp(), 1);
    EXPECT_EQ(take_all().size(), 1u);
}

// An expiry that the pipe cannot take now is written on a later tick, never lost.
TEST_F(Timers, FullPipeDelaysTheExpiryToALaterTick) {
    HskTimer *t = timer_for(MAIN);
    HskTimer *filler = timer_for(MAIN); // stopped: its words deliver nothing
    const uint32_t w = filler->index + 1;
    size_t words = 0;
    while (write(pipefds[1], &w, 4) == 4) ++words;
    ASSERT_GT(words, 0u);
    ASSERT_EQ(HsK_StartTimer(t, 0, 7, 31, 0), 0);
    {
        Capture err(2);
        tick(1);
        ASSERT_TRUE(err.wait_for("Error writing to pipe [")) << err.stop();
        const std::string text = err.stop();
        EXPECT_NE(text.find("Error writing to pipe [" + std::string(strerror(EAGAIN)) + " (" + std::to_string(EAGAIN) + ")]\n"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(TimerExp(), 0) << "only filler words so far";
    tick(1);
    expect_one_expiry(t, 7, 31);
}

// A stopped timer's expiry is never seen, whatever the tick and the pipe reader do meanwhile.
TEST_F(Timers, StoppedExpiryNeverSeenAgainstTheTick) {
    HskTimer *t = timer_for(MAIN);
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done.load()) {
            raise(SIGALRM);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::thread reader([&] {
        while (!done.load())
            if (readable(pipefds[0], 5)) TimerExp();
    });
    std::mt19937 rng(7);
    int removed = 0;
    bool bad = false;
    for (uint32_t i = 1; i <= 1500 && !bad; ++i) {
        ASSERT_EQ(HsK_StartTimer(t, 0, i, 31, 0), 0);
        if (i % 2 == 0) {
            // Let the expiry reach the queue, then stop: the stop must take it back.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (sem_count(sem_) == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
            ASSERT_EQ(sem_count(sem_), 1);
            ++removed;
        } else {
            for (unsigned spin = rng() % 20000; spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        ASSERT_EQ(HsK_StopTimer(t), 0);
        HostEvent marker = event(77);
        ASSERT_EQ(HsK_SendEvent(MAIN, MAIN, &marker), 0);
        HostWaitHandle *w[1] = {sem_};
        for (;;) {
            ASSERT_EQ(wfmo(w, 1), 0);
            HostEvent e;
            ASSERT_EQ(HsK_RetrieveEvent(MAIN, &e), 0) << "a count without an event";
            if (e.code == 77) break;
            ADD_FAILURE() << "expiry of stopped start " << word(e, 4) << " seen in round " << i;
            bad = true;
        }
        ASSERT_EQ(sem_count(sem_), 0) << "counts and events match after round " << i;
    }
    done.store(true);
    ticker.join();
    reader.join();
    EXPECT_EQ(removed, 750);
}

// The real tick: 100 ms from an interval timer, in a process of its own.
TEST(Child, RealTick) {
    if (!is_child("RealTick")) GTEST_SKIP() << "runs in the process of RealTick.IntervalTimerDrivesTimers";
    ASSERT_EQ(HsK_Init("TEST", nullptr, nullptr), 0);
    ASSERT_NE(HsK_DispReg(MAIN), nullptr);
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
    pipefds[0] = p[0];
    pipefds[1] = p[1];
    HskTimer *t = nullptr;
    ASSERT_EQ(HsK_AllocateTimer(MAIN, &t), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(HsK_StartTimer(t, 200, 1, 31, 0), 0);
    ASSERT_TRUE(readable(p[0], 5000));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(TimerExp(), 1);
    EXPECT_GE(elapsed, std::chrono::milliseconds(200)) << "3 ticks of 100 ms, the first one partial";
    std::printf("REAL TICK OK\n");
}

TEST(RealTick, IntervalTimerDrivesTimers) {
    int status;
    const std::string out = run_child("RealTick", status, {"HSK_REAL_TICK=1"});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("REAL TICK OK"), std::string::npos) << out;
}

} // namespace
