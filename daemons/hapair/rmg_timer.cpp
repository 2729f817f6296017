// The controller's four logical timers on one process timer. The process timer is a thread that
// waits on the monotonic clock and posts the armed event when its time comes; every arming has a
// generation of its own, carried as the expiry's event value, so that an expiry that was queued
// before its row was armed again or cancelled is told apart from the one that still runs.
#include "rmg.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>

RmgTimerRow Rmgc_timers[RMG_NUM_TIMERS] = {
    {"TIMER_T1", 3000, {0}, RMG_T1},
    {"TIMER_T2", 3000, {0}, RMG_T2},
    {"TIMER_T3", 500, {0}, RMG_T3},
    {"TIMER_T4", 30000, {0}, RMG_T4},
};

namespace {

constexpr uint32_t kHandle = 55;  // the one process timer's handle

struct ProcessTimer {
    std::mutex mu;
    std::condition_variable cv;    // arming, disarming, clock steps
    std::condition_variable done;  // the thread has caught up with a clock step
    bool installed = false;
    bool armed = false;
    uint64_t deadline = 0;  // ns on the timer's clock: an expiry never comes early
    uint32_t interval = 0;  // reload interval, 0: one expiry
    uint32_t event = 0;     // the event to post at the expiry
    uint32_t generation = 0;
    uint32_t lastGeneration = 0;
    bool testClock = false;
    bool clockFails = false;  // tests: the clock cannot be read
    uint64_t testNow = 0;  // ns
    uint64_t steps = 0, stepsSeen = 0;
};
// Never destroyed: the detached thread waits on it until the process ends.
ProcessTimer &g_timer = *new ProcessTimer;

// The logical rows' generations: the arming that each running row stands for.
std::atomic<uint32_t> g_rowGeneration[RMG_NUM_TIMERS];

constexpr uint64_t kNsPerMs = 1000000u;

bool now_ns(uint64_t *ns)
{
    if (g_timer.clockFails)
        return false;
    if (g_timer.testClock) {
        *ns = g_timer.testNow;
        return true;
    }
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    return true;
}

// The expiry: posted to the controller like every other event.
void RmgTimerProc(uint32_t event, uint32_t generation) { RmgCommOut.post(event, generation); }

void *timer_thread(void *)
{
    std::unique_lock<std::mutex> lock(g_timer.mu);
    for (;;) {
        uint64_t now = 0;
        const bool haveNow = now_ns(&now);
        if (g_timer.armed && haveNow && now >= g_timer.deadline) {
            const uint32_t event = g_timer.event, generation = g_timer.generation;
            if (g_timer.interval)
                g_timer.deadline += g_timer.interval * kNsPerMs;
            else
                g_timer.armed = false;
            lock.unlock();
            RmgTimerProc(event, generation);
            lock.lock();
            continue;
        }
        g_timer.stepsSeen = g_timer.steps;
        g_timer.done.notify_all();
        if (!g_timer.armed || g_timer.testClock || !haveNow) {
            g_timer.cv.wait(lock);
        } else {
            const auto wait = std::chrono::nanoseconds(g_timer.deadline - now);
            g_timer.cv.wait_until(lock, std::chrono::steady_clock::now() + wait);
        }
    }
    return nullptr;
}

// Called with the lock held.
bool install_locked()
{
    if (g_timer.installed)
        return true;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, timer_thread, nullptr) != 0)
        return false;
    pthread_detach(thread);
    g_timer.installed = true;
    return true;
}

// Arms the process timer; 0 or the handle, and the arming's generation.
uint32_t arm(uint32_t ms, uint32_t event, int reload, uint32_t *generation)
{
    std::lock_guard<std::mutex> lock(g_timer.mu);
    if (!install_locked()) {
        RmgPrintf("RMG timer installation failed\n");
        return 0;
    }
    uint64_t now = 0;
    if (!now_ns(&now)) {
        RmgPrintf("RMG start timer failed\n");
        return 0;
    }
    g_timer.event = event;
    g_timer.deadline = now + ms * kNsPerMs;
    g_timer.interval = reload ? ms : 0;
    g_timer.generation = ++g_timer.lastGeneration;
    if (g_timer.generation == 0)  // 0 is no arming's
        g_timer.generation = ++g_timer.lastGeneration;
    g_timer.armed = true;
    g_timer.cv.notify_all();
    if (generation)
        *generation = g_timer.generation;
    return kHandle;
}

bool valid_index(int index) { return index >= 0 && index < RMG_NUM_TIMERS; }

}  // namespace

int InstallITimer()
{
    std::lock_guard<std::mutex> lock(g_timer.mu);
    return install_locked() ? 0 : -1;
}

uint32_t RmgStartTimer(uint32_t ms, uint32_t event, int reload) { return arm(ms, event, reload, nullptr); }

void RmgStopTimer()
{
    std::lock_guard<std::mutex> lock(g_timer.mu);
    if (!g_timer.installed) {
        RmgPrintf("RMG stop timer failed\n");
        return;
    }
    g_timer.armed = false;
    g_timer.cv.notify_all();
}

void RmgTimerUseTestClock(bool on)
{
    std::lock_guard<std::mutex> lock(g_timer.mu);
    g_timer.testClock = on;
    g_timer.testNow = 0;
    g_timer.armed = false;
    g_timer.cv.notify_all();
}

void RmgTimerFailClock(bool on)
{
    std::lock_guard<std::mutex> lock(g_timer.mu);
    g_timer.clockFails = on;
    g_timer.cv.notify_all();
}

void RmgTimerStepClock(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(g_timer.mu);
    g_timer.testNow += ms * kNsPerMs;
    if (!g_timer.installed)
        return;
    const uint64_t step = ++g_timer.steps;
    g_timer.cv.notify_all();
    g_timer.done.wait_for(lock, std::chrono::seconds(10), [step] { return g_timer.stepsSeen >= step; });
}

void RmgcStartTimer(int index)
{
    if (!valid_index(index)) {
        RmgInternalError(575, "Starting invalid timer index", index);
        RmgCountError(RMGERR_TIMER_START, 1, static_cast<uint32_t>(index));
        return;
    }
    // The process timer carries one row: whichever row it carried stops running.
    for (RmgTimerRow &row : Rmgc_timers) {
        if (row.handle) {
            RmgStopTimer();
            row.handle = 0;
        }
    }
    RmgTimerRow &row = Rmgc_timers[index];
    uint32_t generation = 0;
    const uint32_t handle = arm(row.ms, row.event, 0, &generation);
    if (!handle) {
        RmgInternalError(595, "Unable to start timer", index);
        if (RmgError[RMGERR_TIMER_START].count == 0)
            RmgInternalError(598, "Unable to starst timer", index);
        RmgCountError(RMGERR_TIMER_START, 2, static_cast<uint32_t>(index));
        return;
    }
    g_rowGeneration[index] = generation;
    row.handle = handle;
}

void RmgcCancelTimer(int index)
{
    if (!valid_index(index)) {
        RmgInternalError(628, "Cancelling invalid timer index", index);
        RmgCountError(RMGERR_TIMER_CANCEL, 1, static_cast<uint32_t>(index));
        return;
    }
    RmgTimerRow &row = Rmgc_timers[index];
    if (row.handle) {
        RmgStopTimer();
        row.handle = 0;
    }
}

void RmgcStopAllTimers()
{
    for (RmgTimerRow &row : Rmgc_timers) {
        if (row.handle) {
            RmgStopTimer();
            row.handle = 0;
        }
    }
}

bool RmgcTimerExpired(uint32_t event, uint32_t value)
{
    for (int i = 0; i < RMG_NUM_TIMERS; ++i) {
        RmgTimerRow &row = Rmgc_timers[i];
        if (row.event != event)
            continue;
        if (!row.handle || g_rowGeneration[i] != value)
            return false;
        row.handle = 0;
        return true;
    }
    return false;
}

const RmgTimerRow *RmgGetTimerDesc(uint32_t event)
{
    for (const RmgTimerRow &row : Rmgc_timers)
        if (row.event == event)
            return &row;
    return nullptr;
}

void RmgcUnexpectedEvent(uint32_t event)
{
    const RmgTimerRow *timer = RmgGetTimerDesc(event);
    if (!timer) {
        RmgReportUnexpected(event, RmgState);
        return;
    }
    char text[64];
    snprintf(text, sizeof text, "stale %s (ignored)", timer->name);
    const int state = RmgState;
    LogProgress(state >= 0 && state < RMGC_NUM_STATES ? RmgcStates[state].name : "", text);
    RmgInternalError(672, text, static_cast<int32_t>(timer->ms));
    RmgCountError(RMGERR_TIMER_STALE, event, timer->ms);
}
