// The thread and wait layer: critical sections, counting events and semaphores, detached threads
// whose handles are signalled when they end, descriptor and IPC stream handles, the scanning wait,
// sleeps and dynamic loading.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include "hsk.h"
#include "hsk_internal.h"

namespace hsk {
namespace {

std::mutex g_event_lock; // serialises the creation of handles and threads
// Starts at 1, because a t_token of 0 means that the thread has no number yet.
std::atomic<uint32_t> g_next_token{1};
thread_local uint32_t t_token = 0;

// The longest wait on one handle before the scan in WaitForMultipleObjects moves on. With three
// idle handles, a signal on the third can go unnoticed for about 80 ms while the first two use up
// their slices.
constexpr long kSliceMs = 40;

// Uses the real-time clock because condition variables with default attributes measure timed waits
// against it. The carry keeps tv_nsec below one second, which pthread_cond_timedwait requires: 40
// ms added to 980000000 ns gives 1020000000, stored as one more second and 20000000 ns.
timespec realtime_after_ms(long ms) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += (ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Measures elapsed time on a clock that does not jump when the system time is set, so a poll slice
// keeps its length.
long monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A counted handle is ready when its count is above 0; a thread handle stays ready once its thread
// has ended, so that every waiter sees the end.
bool take_if_ready(HostWaitHandle *h) {
    // The caller must hold h->lock, since the test and the decrement belong together.
    if (h->count <= 0) return false;
    if (h->type != HSK_HANDLE_THREAD) --h->count;
    return true;
}

// 1 ready, 0 not within the slice, -1 error.
int wait_counted(HostWaitHandle *h, uint32_t tok) {
    PLock l(h->lock);
    if (take_if_ready(h)) return 1;
    // Computed once, before the loop, so that early wakeups do not lengthen the slice.
    const timespec deadline = realtime_after_ms(kSliceMs);
    while (h->count <= 0) {
        int r = pthread_cond_timedwait(&h->condition, &h->lock, &deadline);
        // A timeout leaves the loop instead of returning, because a post may have arrived just as
        // the wait ran out; the final take_if_ready still finds it.
        if (r == ETIMEDOUT) break;
        if (r != 0) {
            std::fprintf(stderr, "WFMO(%d): cond_timedwait() returned %d\n", static_cast<int>(tok), r);
            return -1;
        }
    }
    return take_if_ready(h) ? 1 : 0;
}

// Polls for at most one slice, polling again after an interruption. Returns poll's result.
int poll_slice(struct pollfd *p) {
    const long end = monotonic_ms() + kSliceMs;
    while (true) {
        // Recomputed on each pass, so interruptions use up the slice instead of restarting it.
        // Once the slice is over the timeout is 0, and the descriptor is still checked once.
        long left = end - monotonic_ms();
        int r = ::poll(p, 1, static_cast<int>(left > 0 ? left : 0));
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// Heap record that carries the arguments across pthread_create. The new thread owns it once
// creation succeeds; on failure CreateThread deletes it.
struct ThreadStart {
    HskThreadStart start;
    void *argument;
    HostWaitHandle *handle;
    uint32_t token;
};

// Marks the handle signalled when its thread ends, however it ends (return, exit or cancel).
struct ThreadEnd {
    HostWaitHandle *h;
    // The inner block must end before release_handle, which may lock the mutex again and destroy
    // it. The wakeup is a broadcast because the count of an ended thread is never used up by a
    // wait, so all its waiters may go on.
    ~ThreadEnd() {
        {
            PLock l(h->lock);
            h->count = 1;
            pthread_cond_broadcast(&h->condition);
        }
        release_handle(h);
    }
};

void *thread_main(void *p) {
    std::unique_ptr<ThreadStart> s(static_cast<ThreadStart *>(p));
    const HskThreadStart start = s->start;
    void *const argument = s->argument;
    // Takes the number that CreateThread hands out through threadId, so messages from this thread
    // show the same one.
    t_token = s->token;
    // Built before the start routine runs, so its destructor covers every way out of it. The
    // record is then freed early and does not live as long as the thread.
    ThreadEnd end{s->handle};
    s.reset();
    return start(argument);
}

} // namespace

uint32_t thread_token() {
    if (t_token == 0) t_token = g_next_token.fetch_add(1);
    return t_token;
}

// The handle comes back with one reference, owned by the caller, and a count of 0; null means that
// memory ran out. The descriptor of -1 stands until a creator fills in a real one.
HostWaitHandle *new_handle(uint32_t type) {
    auto *box = new (std::nothrow) HandleBox{};
    if (!box) return nullptr;
    HostWaitHandle *h = &box->h;
    pthread_mutex_init(&h->lock, nullptr);
    pthread_cond_init(&h->condition, nullptr);
    h->type = type;
    h->count = 0;
    h->descriptor.fd = -1;
    return h;
}

// The cast holds only for handles made by new_handle, where the record is the first member of its
// box. fetch_sub returns the old value, so 1 marks the last reference: a thread handle at 2
// survives the first release and is freed by the second.
void release_handle(HostWaitHandle *h) {
    auto *box = reinterpret_cast<HandleBox *>(h);
    if (box->refs.fetch_sub(1) != 1) return;
    { PLock l(h->lock); } // nobody may hold it when it goes
    pthread_cond_destroy(&h->condition);
    pthread_mutex_destroy(&h->lock);
    delete box;
}

void post(HostWaitHandle *h) {
    PLock l(h->lock);
    // At INT32_MAX further posts are dropped, since an overflowing count would turn negative and
    // look not ready. One post is worth one take, so a single waiter is woken.
    if (h->count < INT32_MAX) ++h->count;
    pthread_cond_signal(&h->condition);
}

// Lowers the count whatever the handle's type, unlike take_if_ready, so it is meant for counted
// handles; on a thread handle it would use up the end mark.
bool try_take(HostWaitHandle *h) {
    PLock l(h->lock);
    if (h->count <= 0) return false;
    --h->count;
    return true;
}

} // namespace hsk

using hsk::PLock;

extern "C" {

void InitializeCriticalSection(CRITICAL_SECTION *section) {
    if (!section || pthread_mutex_init(section, nullptr) != 0) std::fprintf(stderr, "ERROR: Could not initialize mutex\n");
}

void EnterCriticalSection(CRITICAL_SECTION *section) {
    if (section) pthread_mutex_lock(section);
}

void LeaveCriticalSection(CRITICAL_SECTION *section) {
    if (section) pthread_mutex_unlock(section);
}

// The arguments are ignored: the event starts unsignalled, and each successful wait takes one
// count. Two SetEvent calls before a wait therefore satisfy two waits.
HostWaitHandle *CreateEvent(void *, int, int, const char *) {
    std::lock_guard<std::mutex> g(hsk::g_event_lock);
    return hsk::new_handle(HSK_HANDLE_EVENT);
}

int SetEvent(HostWaitHandle *handle) {
    if (!handle) return HSK_BAD_ARG;
    hsk::post(handle);
    return HSK_OK;
}

int DestroyEvent(HostWaitHandle *handle) { return CloseHandle(handle); }

// The initial and maximum counts are ignored; the semaphore starts at 0.
HostWaitHandle *CreateSemaphore(int32_t, int32_t, void *, const char *) {
    std::lock_guard<std::mutex> g(hsk::g_event_lock);
    return hsk::new_handle(HSK_HANDLE_SEMAPHORE);
}

// Adds exactly one whatever count is passed, and writes no previous count.
int ReleaseSemaphore(HostWaitHandle *handle, int32_t, int32_t *) {
    if (!handle) return HSK_BAD_ARG;
    hsk::post(handle);
    return HSK_OK;
}

int DestroySemaphore(HostWaitHandle *handle) { return CloseHandle(handle); }

// Gives up the caller's reference only. Closing the handle of a running thread does not stop it;
// the box stays until the thread drops its own reference.
int CloseHandle(HostWaitHandle *handle) {
    if (!handle) return HSK_BAD_ARG;
    hsk::release_handle(handle);
    return HSK_OK;
}

HostWaitHandle *CreateThread(void *, size_t, HskThreadStart start, void *argument, uint32_t, uint32_t *threadId) {
    if (!start) return nullptr;
    std::lock_guard<std::mutex> g(hsk::g_event_lock);
    HostWaitHandle *h = hsk::new_handle(HSK_HANDLE_THREAD);
    if (!h) return nullptr;
    auto *box = reinterpret_cast<hsk::HandleBox *>(h);
    const uint32_t token = hsk::g_next_token.fetch_add(1);
    auto *s = new (std::nothrow) hsk::ThreadStart{start, argument, h, token};
    if (!s) {
        hsk::release_handle(h);
        return nullptr;
    }
    // Must come before pthread_create, because the new thread may end and drop its reference
    // before this function goes on.
    box->refs.store(2); // the owner's and the thread's

    pthread_attr_t attr;
    bool have_attr = false, detached = false;
    int r = pthread_attr_init(&attr);
    if (r != 0) {
        std::fprintf(stderr, "CreateThread: ret of %d returned from pthread_attr_init\n", r);
    } else {
        have_attr = true;
        r = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (r != 0)
            std::fprintf(stderr, "CreateThread: ret of %d returned from pthread_attr_setdetachstate\n", r);
        else
            detached = true;
    }
    pthread_t tid{};
    r = pthread_create(&tid, detached ? &attr : nullptr, hsk::thread_main, s);
    if (have_attr) pthread_attr_destroy(&attr);
    if (r != 0) {
        std::fprintf(stderr, "CreateThread: ret of %d returned from pthread_create (tid=0x%X)\n", r, token);
        delete s;
        // No thread exists to drop the second reference, so both are given back here and the
        // second release frees the box.
        hsk::release_handle(h);
        hsk::release_handle(h);
        // pthread_create returns its error instead of setting errno, while GetLastError reads
        // errno. It is set last so that the printing and freeing above cannot overwrite it.
        errno = r;
        return nullptr;
    }
    if (!detached) pthread_detach(tid); // created with default attributes: it is never joined either
    {
        // The thread may already have ended here, but the owner's reference keeps the handle
        // alive. The lock matches the one under which HsK_DestroyThread reads the id.
        PLock l(h->lock);
        h->thread = tid;
    }
    if (threadId) *threadId = token;
    return h;
}

// pthread_exit unwinds the stack, so ThreadEnd still marks the handle.
void _endthread(void) { pthread_exit(nullptr); }

void ExitThread(uint32_t) { pthread_exit(nullptr); }

// With cancel set, this requests cancellation and returns without waiting for the end; otherwise
// it waits until the thread has ended. A thread that passes its own handle skips that wait, which
// could never finish. Other handle types are just released, and the caller's pointer is cleared.
int HsK_DestroyThread(HostWaitHandle **handle, int cancel) {
    if (!handle || !*handle) return HSK_BAD_ARG;
    HostWaitHandle *h = *handle;
    if (h->type == HSK_HANDLE_THREAD) {
        PLock l(h->lock);
        const bool self = pthread_equal(h->thread, pthread_self());
        if (cancel) {
            // The thread is still running while its end is not marked: its id is valid.
            if (h->count <= 0) pthread_cancel(h->thread);
        } else if (!self) {
            while (h->count <= 0) pthread_cond_wait(&h->condition, &h->lock);
        }
    }
    // Outside the block above, since the release may destroy the mutex that the block holds.
    hsk::release_handle(h);
    *handle = nullptr;
    return HSK_OK;
}

// Skips null entries and does nothing for a count of 0 or less. Thread handles are released
// without waiting for their threads, unlike in HsK_DestroyThread.
int HsK_DestroyHandles(HostWaitHandle **handles, int32_t count) {
    if (!handles) return HSK_BAD_ARG;
    for (int32_t i = 0; i < count; ++i) {
        if (handles[i]) hsk::release_handle(handles[i]);
        handles[i] = nullptr;
    }
    return HSK_OK;
}

// The descriptor stays the channel's: releasing the handle does not close it. On failure null is
// both returned and stored through the handle argument.
HostWaitHandle *HsK_GetHskFdHandle(ChannelHandle channel, HostWaitHandle **handle) {
    HostWaitHandle *h = nullptr;
    const int fd = chn_wait_obj(channel);
    if (fd >= 0) {
        std::lock_guard<std::mutex> g(hsk::g_event_lock);
        h = hsk::new_handle(HSK_HANDLE_DESCRIPTOR);
        if (h) h->descriptor.fd = fd;
    }
    if (handle) *handle = h;
    return h;
}

HostWaitHandle *HsK_GetHskIpsHandle(struct pollfd *stream, HostWaitHandle **handle) {
    HostWaitHandle *h = nullptr;
    if (stream) {
        std::lock_guard<std::mutex> g(hsk::g_event_lock);
        h = hsk::new_handle(HSK_HANDLE_IPS);
        // The pointer is kept, not a copy, so the caller's pollfd must outlive the handle.
        if (h) h->descriptor.ips = stream;
    }
    if (handle) *handle = h;
    return h;
}

HostWaitHandle *HsK_SetID(HostWaitHandle *handle, MachID source, MachID destination) {
    if (!handle) return nullptr;
    PLock l(handle->lock);
    handle->lastSource = source;
    handle->lastDestination = destination;
    return handle;
}

// Waits for any one handle and returns its index, or -1 on an error; the wait-for-all argument is
// ignored and only an infinite timeout of -1 is accepted. A counted handle loses one count when
// its index is returned.
int WaitForMultipleObjects(int32_t count, HostWaitHandle **handles, int, int32_t timeout) {
    const uint32_t tok = hsk::thread_token();
    if (timeout != -1) {
        std::fprintf(stderr, "WFMO(%d): waittime not infinite\n", static_cast<int>(tok));
        return -1;
    }
    if (count <= 0 || !handles) return -1;
    // Each call starts again at index 0, so among handles that are ready together the lowest index
    // wins. With three handles and only the last one ready, the scan spends a slice on 0, another
    // on 1, then returns 2.
    for (int32_t i = 0;; i = (i + 1) % count) {
        HostWaitHandle *h = handles[i];
        if (!h) {
            std::fprintf(stderr, "WFMO(%d): unexpected null ptr for WO[%d]\n", static_cast<int>(tok), i);
            return -1;
        }
        switch (h->type) {
        case HSK_HANDLE_EVENT:
        case HSK_HANDLE_SEMAPHORE:
        case HSK_HANDLE_THREAD: {
            int r = hsk::wait_counted(h, tok);
            if (r < 0) return -1;
            if (r > 0) return i;
            break;
        }
        case HSK_HANDLE_DESCRIPTOR: {
            struct pollfd p = {h->descriptor.fd, POLLIN | POLLPRI, 0};
            int r = hsk::poll_slice(&p);
            if (r < 0) {
                std::fprintf(stderr, "WFMO(%d): poll failed\n", static_cast<int>(tok));
                return -1;
            }
            if (r > 0 && (p.revents & (POLLIN | POLLPRI))) return i;
            break;
        }
        case HSK_HANDLE_IPS: {
            // Polls the caller's own record, so revents is left there for the caller to read. Any
            // reported condition counts as ready, including an error or a hangup.
            int r = hsk::poll_slice(h->descriptor.ips);
            if (r < 0) {
                std::fprintf(stderr, "WFMO(%d): ips poll failed\n", static_cast<int>(tok));
                return -1;
            }
            if (r > 0) return i;
            break;
        }
        default:
            std::printf("WFMO(%d): received invalid handle type %d\n", static_cast<int>(tok), static_cast<int>(h->type));
            return -1;
        }
    }
}

// Waits on a private condition that nobody signals, so normally only the deadline ends it. The
// deadline is absolute, so an early wakeup resumes the same wait. PLock unlocks the mutex if the
// thread is cancelled during it.
void ThreadSleep(uint32_t seconds) {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(seconds);
    {
        PLock l(m);
        while (true) {
            int r = pthread_cond_timedwait(&c, &m, &deadline);
            if (r == ETIMEDOUT) break;
            if (r != 0) {
                std::fprintf(stderr, "WFMO(%d): cond_timedwait() returned %d\n", static_cast<int>(hsk::thread_token()), r);
                break;
            }
        }
    }
    pthread_cond_destroy(&c);
    pthread_mutex_destroy(&m);
}

void Sleep(uint32_t seconds) {
    timespec ts{static_cast<time_t>(seconds), 0};
    // nanosleep writes the time left back into ts, so a signal such as the timer tick only splits
    // the sleep: 5 s interrupted after 2 s goes on with 3 s.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long GetLastError(void) { return errno; }

void GetLocalTime(HskTime *t) {
    if (!t) return;
    time_t now = std::time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    t->second = tm.tm_sec;
    t->minute = tm.tm_min;
    t->hour = tm.tm_hour;
    t->day = tm.tm_mday;
    // tm_mon counts from 0, so January becomes 1. The year is passed on as years since 1900 (2000
    // gives 100), and yearday still counts from 0.
    t->month = tm.tm_mon + 1;
    t->year = tm.tm_year;
    t->weekday = tm.tm_wday;
    t->yearday = tm.tm_yday;
    t->daylight = tm.tm_isdst;
}

// RTLD_GLOBAL makes the library's symbols available to libraries loaded after it.
void *LoadLibrary(const char *path) { return path ? dlopen(path, RTLD_LAZY | RTLD_GLOBAL) : nullptr; }

void *GetProcAddress(void *library, const char *name) { return library && name ? dlsym(library, name) : nullptr; }

int FreeLibrary(void *library) { return library ? dlclose(library) : HSK_BAD_ARG; }

} // extern "C"
