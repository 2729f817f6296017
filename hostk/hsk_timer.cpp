// One-shot timers: a tick thread counts the running timers down and writes each expiry, as the timer's
// index + 1, into the owner's pipe; TimerExp turns the words read back into events from source 255.
#include <semaphore.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hsk.h"
#include "hsk_internal.h"

HskTimer TimerPool[HSK_MAX_TIMERS];
int pipefds[2] = {-1, -1};

namespace hsk {
namespace {

constexpr long kDefaultTickUsec = 100000;

sem_t g_tick;
bool g_tick_started = false;           // timer lock
bool g_pending[HSK_MAX_TIMERS] = {};   // timer lock: an expiry still to be written to the pipe
bool g_write_failed = false;           // timer lock: the last write failed (reported once)

inline uint32_t token_of(const HskTimer &t) { return t.index + 1; }

// A pointer to a row of the pool that carries the magic.
bool valid(const HskTimer *t) {
    const auto p = reinterpret_cast<uintptr_t>(t);
    const auto base = reinterpret_cast<uintptr_t>(&TimerPool[0]);
    if (!t || p < base || p >= base + sizeof TimerPool || (p - base) % sizeof(HskTimer) != 0) return false;
    return t->magic == HSK_TIMER_MAGIC;
}

void alarm_handler(int) {
    const int saved = errno;
    sem_post(&g_tick);
    errno = saved;
}

// Tick interval: 100 ms; the environment variable HSK_TICK_USEC shortens it for tests, and 0 arms no
// interval timer at all (each SIGALRM the process receives is one tick).
long tick_usec() {
    const char *s = std::getenv("HSK_TICK_USEC");
    if (!s || !*s) return kDefaultTickUsec;
    char *end;
    long v = std::strtol(s, &end, 10);
    if (*end || v < 0 || v > 10 * kDefaultTickUsec) return kDefaultTickUsec;
    return v;
}

// Stops a timer and drops its expiry, queued or still to be written (timer lock held).
void stop_locked(HskTimer &t) {
    t.state = HSK_TIMER_STOPPED;
    t.ticks = 0;
    g_pending[t.index] = false;
    remove_expiry(t.owner, token_of(t));
}

// Writes the expiries that are due; a full pipe keeps them for the next tick (timer lock held).
void flush_pending() {
    for (int i = 0; i < HSK_MAX_TIMERS; ++i) {
        if (!g_pending[i]) continue;
        const uint32_t word = token_of(TimerPool[i]);
        ssize_t r;
        do {
            r = ::write(pipefds[1], &word, sizeof word);
        } while (r < 0 && errno == EINTR);
        if (r == static_cast<ssize_t>(sizeof word)) {
            g_pending[i] = false;
            g_write_failed = false;
            continue;
        }
        if (!g_write_failed) {
            const int e = r < 0 ? errno : EAGAIN;
            std::fprintf(stderr, "Error writing to pipe [%s (%d)]\n", std::strerror(e), e);
            g_write_failed = true;
        }
        return; // the pipe takes nothing more now; keep the order for the next tick
    }
}

void fire(HskTimer &t) {
    if (t.magic != HSK_TIMER_MAGIC) {
        std::fprintf(stderr, "HsK_TimerFired: invalid timerkey [%p].\n", static_cast<void *>(&t));
        return;
    }
    if (t.reload)
        t.ticks = t.period / 100 + 1;
    else
        t.state = HSK_TIMER_EXPIRED;
    g_pending[t.index] = true;
}

void tick() {
    std::lock_guard<std::mutex> g(timer_lock());
    for (auto &t : TimerPool) {
        if (t.state != HSK_TIMER_RUNNING) continue;
        if (t.ticks > 0) {
            if (--t.ticks == 0) fire(t);
        } else {
            std::fprintf(stderr, "Timer Tick: ACTIVE timer with 0 ticks until fire.\n");
            t.state = HSK_TIMER_STOPPED;
        }
    }
    flush_pending();
}

void *timer_thread(void *) {
    while (true) {
        if (sem_wait(&g_tick) != 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            std::fprintf(stderr, "HsK_TimerThread: sem_wait returned error %d (%s)\n", e, std::strerror(e));
            std::exit(1);
        }
        tick();
    }
    return nullptr;
}

// Starts the tick once per process (timer lock held).
void start_tick() {
    if (g_tick_started) return;
    g_tick_started = true;
    sem_init(&g_tick, 0, 0);
    if (!CreateThread(nullptr, 0, timer_thread, nullptr, 0, nullptr)) {
        std::fprintf(stderr, "Error %ld creating Timer thread\n", GetLastError());
        std::exit(1);
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = alarm_handler;
    sa.sa_flags = SA_RESTART;
    if (sigemptyset(&sa.sa_mask) != 0) {
        std::fprintf(stderr, "HsK_SetITimer_Init: error from sigemptyset\n");
        return;
    }
    if (sigaction(SIGALRM, &sa, nullptr) != 0) {
        std::fprintf(stderr, "HsK_SetITimer_Init: error from sigaction\n");
        return;
    }
    const long usec = tick_usec();
    if (usec == 0) return;
    struct itimerval it;
    it.it_interval.tv_sec = usec / 1000000;
    it.it_interval.tv_usec = usec % 1000000;
    it.it_value = it.it_interval;
    if (setitimer(ITIMER_REAL, &it, nullptr) != 0) std::fprintf(stderr, "HsK_SetITimer_Init: error from setitimer\n");
}

} // namespace

std::mutex &timer_lock() {
    static std::mutex m;
    return m;
}

void reset_timers() {
    std::lock_guard<std::mutex> g(timer_lock());
    for (uint32_t i = 0; i < HSK_MAX_TIMERS; ++i) {
        TimerPool[i] = HskTimer{};
        TimerPool[i].magic = HSK_TIMER_MAGIC;
        TimerPool[i].index = i;
        g_pending[i] = false;
    }
}

} // namespace hsk

extern "C" {

int HsK_AllocateTimer(MachID owner, HskTimer **timer) {
    if (!timer) return HSK_BAD_ARG;
    *timer = nullptr;
    std::lock_guard<std::mutex> g(hsk::timer_lock());
    int row;
    {
        std::lock_guard<std::mutex> l(hsk::library_lock());
        row = hsk::find_machine(owner);
    }
    if (row < 0) return HSK_BAD_ARG;
    hsk::start_tick();
    for (auto &t : TimerPool) {
        if (t.magic != HSK_TIMER_MAGIC || t.state != HSK_TIMER_FREE) continue;
        t.state = HSK_TIMER_STOPPED;
        t.ticks = 0;
        t.owner = owner;
        t.ownerRow = &MachineTable[row];
        hsk::g_pending[t.index] = false;
        *timer = &t;
        return HSK_OK;
    }
    return HSK_NO_RESOURCE;
}

int HsK_DeallocateTimer(HskTimer *timer) {
    std::lock_guard<std::mutex> g(hsk::timer_lock());
    if (!hsk::valid(timer)) return HSK_NOT_A_TIMER;
    hsk::stop_locked(*timer);
    timer->state = HSK_TIMER_FREE;
    return HSK_OK;
}

int HsK_StartTimer(HskTimer *timer, uint32_t milliseconds, uint32_t userValue1, uint32_t userValue2, uint32_t reload) {
    std::lock_guard<std::mutex> g(hsk::timer_lock());
    if (!hsk::valid(timer)) return HSK_NOT_A_TIMER;
    switch (timer->state) {
    case HSK_TIMER_FREE:
        std::fprintf(stderr, "Timer Start: timer being STARTED when not yet allocated.\n");
        return HSK_EMPTY;
    case HSK_TIMER_STOPPED:
    case HSK_TIMER_RUNNING:
    case HSK_TIMER_EXPIRED:
        hsk::stop_locked(*timer);
        break;
    default:
        std::fprintf(stderr, "Timer Start: encountered timer with unknown state [0x%X].\n",
                     static_cast<unsigned>(static_cast<int>(timer->state)));
        return HSK_EMPTY;
    }
    timer->userValue1 = userValue1;
    timer->userValue2 = userValue2;
    timer->period = milliseconds;
    timer->reload = reload;
    timer->ticks = milliseconds / 100 + 1;
    timer->state = HSK_TIMER_RUNNING;
    return HSK_OK;
}

int HsK_StopTimer(HskTimer *timer) {
    std::lock_guard<std::mutex> g(hsk::timer_lock());
    if (!hsk::valid(timer)) return HSK_NOT_A_TIMER;
    switch (timer->state) {
    case HSK_TIMER_FREE:
        std::fprintf(stderr, "Timer Stop: timer being STOPPED when not yet allocated.\n");
        return HSK_EMPTY;
    case HSK_TIMER_STOPPED:
    case HSK_TIMER_RUNNING:
    case HSK_TIMER_EXPIRED:
        hsk::stop_locked(*timer);
        return HSK_OK;
    default:
        std::fprintf(stderr, "Timer Stop: timer encountered with unknown state [0x%X].\n",
                     static_cast<unsigned>(static_cast<int>(timer->state)));
        return HSK_EMPTY;
    }
}

int TimerExp(void) {
    int delivered = 0;
    while (true) {
        uint32_t word;
        ssize_t r = ::read(pipefds[0], &word, sizeof word);
        if (r < 0 && errno == EINTR) continue;
        if (r != static_cast<ssize_t>(sizeof word) || word == 0 || word > HSK_MAX_TIMERS) break;
        std::lock_guard<std::mutex> g(hsk::timer_lock());
        HskTimer &t = TimerPool[word - 1];
        if (t.magic != HSK_TIMER_MAGIC) break;        // not a timer: the reading ends
        if (t.state != HSK_TIMER_EXPIRED) continue; // stopped, restarted or reloading
        t.state = HSK_TIMER_STOPPED;
        HostEvent ev;
        ev.source = HSK_SYSTEM;
        ev.code = static_cast<int16_t>(t.userValue2 & 0xFFFF);
        ev.length = HSK_TIMER_EVENT_LENGTH;
        const uint16_t code = static_cast<uint16_t>(t.userValue2 & 0xFFFF);
        std::memcpy(ev.data, &word, 4);
        std::memcpy(ev.data + 4, &t.userValue1, 4);
        std::memcpy(ev.data + 8, &code, 2);
        // Queued while the timer lock is held, so that a stop after this finds and removes it.
        if (HsK_SendEvent(HSK_SYSTEM, t.owner, &ev) == HSK_OK) ++delivered;
    }
    return delivered;
}

} // extern "C"
