// The thread and wait layer.
#include "hsk_fixture.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <thread>

using namespace hsktest;

namespace {

// Drives the host's Windows-style handle, thread, time and library calls and checks what they
// return, print and leave behind. The wait tests put handles into an array, make one or more ready
// and compare the index the wait gives. The thread tests share a Gate: a thread body may block on
// its event, sets its flag only after that wait, and writes a byte to a pipe when its stack
// unwinds, which the test reads to know the body is over. The test that starves thread creation of
// address space runs in a child process, since the limit covers the whole process.
class Wait : public HskTest {};

TEST_F(Wait, TimeoutOtherThanInfiniteIsRefused) {
    HostWaitHandle *e = CreateEvent(nullptr, 0, 0, nullptr);
    ASSERT_NE(e, nullptr);
    // Signalled beforehand, so the -1 below can only come from the timeout; the count of 1
    // afterwards shows the refusal came before anything was taken.
    ASSERT_EQ(SetEvent(e), 0);
    HostWaitHandle *w[1] = {e};
    Capture err(2);
    EXPECT_EQ(WaitForMultipleObjects(1, w, 0, 5000), -1);
    const std::string text = err.stop();
    EXPECT_NE(text.find("): waittime not infinite\n"), std::string::npos) << text;
    // rfind with position 0 can match only at index 0, so this checks that the text starts with
    // the prefix.
    EXPECT_EQ(text.rfind("WFMO(", 0), 0u) << text;
    EXPECT_EQ(sem_count(e), 1) << "the refused wait took nothing";
    CloseHandle(e);
}

TEST_F(Wait, EventsAndSemaphoresCount) {
    // Asks for manual reset and an initially set event. Neither takes effect: the count starts at
    // 0, and each wait below takes one signal away.
    HostWaitHandle *e = CreateEvent(nullptr, 1, 1, "ignored");
    HostWaitHandle *s = CreateSemaphore(5, 10, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(e->type, static_cast<uint32_t>(HSK_HANDLE_EVENT));
    EXPECT_EQ(sem_count(e), 0) << "created unsignalled whatever the arguments";
    EXPECT_EQ(sem_count(s), 0);
    SetEvent(e);
    SetEvent(e);
    // The semaphore is at 0 with no count, so a result of 1 names the event. Two sets give a count
    // of 2, and the two waits bring it back to 0.
    HostWaitHandle *w[2] = {s, e};
    EXPECT_EQ(wfmo(w, 2), 1);
    EXPECT_EQ(wfmo(w, 2), 1) << "an event set twice wakes two waits";
    EXPECT_EQ(sem_count(e), 0);
    EXPECT_EQ(ReleaseSemaphore(s, -1, nullptr), 0);
    EXPECT_EQ(sem_count(s), 1) << "a release adds one whatever its count argument";
    EXPECT_EQ(wfmo(w, 2), 0);
    EXPECT_EQ(SetEvent(nullptr), HSK_BAD_ARG);
    EXPECT_EQ(ReleaseSemaphore(nullptr, 1, nullptr), HSK_BAD_ARG);
    EXPECT_EQ(DestroyEvent(e), 0);
    EXPECT_EQ(DestroySemaphore(s), 0);
}

TEST_F(Wait, EarlierObjectsWin) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    HostWaitHandle *fd = CreateSemaphore(0, 0, nullptr, nullptr);
    ASSERT_NE(fd, nullptr);
    // The handle is created as a semaphore only to get an allocated object; the type must change
    // along with the descriptor so that the wait polls the pipe.
    fd->type = HSK_HANDLE_DESCRIPTOR; // as the monitor wraps its timer pipe
    fd->descriptor.fd = p[0];
    HostWaitHandle *a = CreateEvent(nullptr, 0, 0, nullptr);
    HostWaitHandle *s = CreateSemaphore(0, 0, nullptr, nullptr);
    HostWaitHandle *w[3] = {fd, a, s};
    // The semaphore at 2 is ready before the pipe at 0 is, so the results of 0 below come from
    // position and not from which was signalled first.
    ReleaseSemaphore(s, 1, nullptr);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(wfmo(w, 3), 0) << "the readable descriptor at 0 first";
    EXPECT_EQ(wfmo(w, 3), 0) << "a descriptor stays ready until read";
    char c;
    ASSERT_EQ(read(p[0], &c, 1), 1);
    EXPECT_EQ(wfmo(w, 3), 2) << "then the semaphore, after the scan wraps past 0 and 1";
    HsK_DestroyHandles(w, 3);
    for (HostWaitHandle *h : w) EXPECT_EQ(h, nullptr);
    close(p[0]);
    close(p[1]);
}

TEST_F(Wait, WakesAcrossThreadsOnEveryKind) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The handle keeps the address of this struct, not a copy, so the struct must outlive w[2].
    struct pollfd ips = {sv[0], POLLIN, 0};
    HostWaitHandle *w[4] = {CreateEvent(nullptr, 0, 0, nullptr), CreateSemaphore(0, 0, nullptr, nullptr), nullptr, nullptr};
    // The macro takes its arguments by reference, so w[2] is compared after the call has filled it
    // in.
    ASSERT_EQ(HsK_GetHskIpsHandle(&ips, &w[2]), w[2]);
    ASSERT_NE(w[2], nullptr);
    EXPECT_EQ(w[2]->type, static_cast<uint32_t>(HSK_HANDLE_IPS));
    EXPECT_EQ(w[2]->descriptor.ips, &ips);
    w[3] = CreateSemaphore(0, 0, nullptr, nullptr);
    w[3]->type = HSK_HANDLE_DESCRIPTOR;
    w[3]->descriptor.fd = p[0];
    char c;
    for (int which = 0; which < 4; ++which) {
        // The lambda reads which by reference, so the join must come before the loop increments
        // it.
        std::thread t([&] {
            switch (which) {
            case 0: SetEvent(w[0]); break;
            case 1: ReleaseSemaphore(w[1], 1, nullptr); break;
            case 2: ASSERT_EQ(write(sv[1], "y", 1), 1); break;
            case 3: ASSERT_EQ(write(p[1], "z", 1), 1); break;
            }
        });
        EXPECT_EQ(wfmo(w, 4), which);
        t.join();
        // Descriptors stay ready until read. Left undrained, the byte from round 2 would make
        // round 3 return 2 instead of 3.
        if (which == 2) {
            ASSERT_EQ(read(sv[0], &c, 1), 1);
        }
        if (which == 3) {
            ASSERT_EQ(read(p[0], &c, 1), 1);
        }
    }
    EXPECT_EQ(HsK_GetHskIpsHandle(nullptr, nullptr), nullptr);
    HsK_DestroyHandles(w, 4);
    for (int fd : {p[0], p[1], sv[0], sv[1]}) close(fd);
}

TEST_F(Wait, BadEntriesEndTheWait) {
    // Left unsignalled so that the wait gets past entry 0 and reaches the bad entry at 1.
    HostWaitHandle *e = CreateEvent(nullptr, 0, 0, nullptr);
    HostWaitHandle *w[2] = {e, nullptr};
    {
        Capture err(2);
        EXPECT_EQ(WaitForMultipleObjects(2, w, 0, -1), -1);
        EXPECT_NE(err.stop().find("): unexpected null ptr for WO[1]\n"), std::string::npos);
    }
    HostWaitHandle *odd = CreateEvent(nullptr, 0, 0, nullptr);
    odd->type = 9;
    w[1] = odd;
    {
        // This message is expected on standard output, while the one for a null entry goes to
        // standard error.
        Capture out(1);
        EXPECT_EQ(WaitForMultipleObjects(2, w, 0, -1), -1);
        EXPECT_NE(out.stop().find("): received invalid handle type 9\n"), std::string::npos);
    }
    // A second array holding the same handle. The calls with counts 0 and -1 must leave it alone,
    // because w still owns it and frees it at the end.
    HostWaitHandle *none[1] = {e};
    EXPECT_EQ(HsK_DestroyHandles(none, 0), 0);
    EXPECT_EQ(none[0], e) << "a count of 0 frees nothing";
    EXPECT_EQ(HsK_DestroyHandles(none, -1), 0);
    EXPECT_EQ(none[0], e);
    HsK_DestroyHandles(w, 2);
}

TEST_F(Wait, IdsRecordedInHandle) {
    HostWaitHandle *s = CreateSemaphore(0, 0, nullptr, nullptr);
    EXPECT_EQ(HsK_SetID(s, MAIN, BRD1), s);
    EXPECT_EQ(s->lastSource, MAIN);
    EXPECT_EQ(s->lastDestination, BRD1);
    EXPECT_EQ(HsK_SetID(nullptr, 1, 2), nullptr);
    CloseHandle(s);
}

TEST_F(Wait, ChannelHandleOfNoChannel) {
    // A non-null marker that is never dereferenced; finding null afterwards proves that the call
    // wrote to h.
    HostWaitHandle *h = reinterpret_cast<HostWaitHandle *>(1);
    EXPECT_EQ(HsK_GetHskFdHandle(-1, &h), nullptr);
    EXPECT_EQ(h, nullptr) << "no descriptor, no handle";
}

// ---------------------------------------------------------------------------------------------
// Threads.

struct Gate {
    HostWaitHandle *go;
    // Set only once the wait has returned, so false after a cancel means that the body never got
    // past its wait.
    std::atomic<bool> *finished;
    int fd; // written when the thread unwinds
};

// Reports the end of a thread body from its destructor, which runs on a plain return and also when
// thread exit or cancellation unwinds the stack.
struct Unwind {
    int fd;
    ~Unwind() {
        if (write(fd, "u", 1) != 1) std::abort();
    }
};

void *wait_then_return(void *p) {
    auto *g = static_cast<Gate *>(p);
    // Declared before the wait so that a cancel there still runs the destructor. Its byte is
    // written after the store to finished, so a test that has read the byte sees the flag as true.
    Unwind u{g->fd};
    HostWaitHandle *w[1] = {g->go};
    WaitForMultipleObjects(1, w, 0, -1);
    g->finished->store(true);
    return nullptr;
}

void *exit_early(void *p) {
    auto *g = static_cast<Gate *>(p);
    // The byte is sent although the body never returns normally; go and finished are left
    // untouched.
    Unwind u{g->fd};
    ExitThread(3);
}

class Threads : public HskTest {
protected:
    void SetUp() override {
        HskTest::SetUp();
        ASSERT_EQ(pipe(done_), 0);
        gate_ = Gate{CreateEvent(nullptr, 0, 0, nullptr), &finished_, done_[1]};
    }
    void TearDown() override {
        // Threads started by a test must be finished with the gate by now, as they use both this
        // event and the write end of the pipe.
        CloseHandle(gate_.go);
        close(done_[0]);
        close(done_[1]);
        HskTest::TearDown();
    }
    // Waits for a thread's Unwind and takes its byte.
    bool unwound() {
        char c;
        return readable(done_[0], 5000) && read(done_[0], &c, 1) == 1;
    }
    // The test reads from done_[0]; thread bodies write to done_[1] through gate_.fd. Bytes queue
    // up, one per ended thread.
    int done_[2];
    std::atomic<bool> finished_{false};
    Gate gate_;
};

TEST_F(Threads, HandleSignalledWhenThreadEnds) {
    uint32_t tid1 = 0, tid2 = 0;
    HostWaitHandle *t = CreateThread(nullptr, 0, wait_then_return, &gate_, 0, &tid1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, static_cast<uint32_t>(HSK_HANDLE_THREAD));
    HostWaitHandle *t2 = CreateThread(nullptr, 0, exit_early, &gate_, 0, &tid2);
    ASSERT_NE(t2, nullptr);
    EXPECT_NE(tid1, 0u);
    EXPECT_NE(tid1, tid2);

    HostWaitHandle *stop = CreateEvent(nullptr, 0, 0, nullptr);
    // stop is never set and t is still blocked on go, so only t2 at index 2 can end the first
    // wait.
    HostWaitHandle *w[3] = {stop, t, t2};
    EXPECT_EQ(wfmo(w, 3), 2) << "the thread that exits early";
    SetEvent(gate_.go);
    HostWaitHandle *w1[2] = {stop, t};
    EXPECT_EQ(wfmo(w1, 2), 1) << "the thread that returns";
    EXPECT_TRUE(finished_.load());
    // Unlike an event, whose signal is used up by one wait, the ended thread satisfies a second
    // wait as well.
    EXPECT_EQ(wfmo(w1, 2), 1) << "an ended thread stays signalled";
    EXPECT_EQ(CloseHandle(t), 0);
    EXPECT_EQ(HsK_DestroyThread(&t2, 0), 0) << "waiting for an ended thread returns";
    EXPECT_EQ(t2, nullptr);
    CloseHandle(stop);
}

TEST_F(Threads, CancelEndsABlockedThread) {
    HostWaitHandle *t = CreateThread(nullptr, 0, wait_then_return, &gate_, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(HsK_DestroyThread(&t, 1), 0);
    EXPECT_EQ(t, nullptr);
    // Reading the byte first makes sure the body is over before finished_ is examined.
    ASSERT_TRUE(unwound()) << "the cancelled thread unwound";
    EXPECT_FALSE(finished_.load());
    // The cancelled thread held the event's lock in its wait: the lock was given back.
    SetEvent(gate_.go);
    HostWaitHandle *w[1] = {gate_.go};
    EXPECT_EQ(wfmo(w, 1), 0);
    EXPECT_EQ(HsK_DestroyThread(nullptr, 1), HSK_BAD_ARG);
    HostWaitHandle *none = nullptr;
    EXPECT_EQ(HsK_DestroyThread(&none, 1), HSK_BAD_ARG);
}

TEST_F(Threads, CancelOfAnEndedThreadAndClosingARunningOne) {
    HostWaitHandle *t = CreateThread(nullptr, 0, exit_early, &gate_, 0, nullptr);
    ASSERT_NE(t, nullptr);
    HostWaitHandle *w[1] = {t};
    // Makes sure the thread has ended, so that the cancel below meets a finished thread.
    ASSERT_EQ(wfmo(w, 1), 0);
    EXPECT_EQ(HsK_DestroyThread(&t, 1), 0) << "cancelling an ended thread is harmless";
    // This byte must be taken here; otherwise the unwound() call further down would accept it in
    // place of the one from r.
    ASSERT_TRUE(unwound());

    // Letting go of a running thread's handle neither waits nor stops it.
    HostWaitHandle *r = CreateThread(nullptr, 0, wait_then_return, &gate_, 0, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(CloseHandle(r), 0);
    EXPECT_FALSE(finished_.load());
    SetEvent(gate_.go);
    // With the handle closed there is nothing left to wait on, so the pipe is the only sign that
    // the thread ended.
    ASSERT_TRUE(unwound());
    EXPECT_TRUE(finished_.load());
}

TEST_F(Threads, DestroyWithoutCancelWaitsForTheEnd) {
    HostWaitHandle *t = CreateThread(nullptr, 0, wait_then_return, &gate_, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // It does not matter whether the set comes before or during the destroy call, since the event
    // keeps its count until the thread takes it.
    std::thread setter([&] { SetEvent(gate_.go); });
    EXPECT_EQ(HsK_DestroyThread(&t, 0), 0);
    EXPECT_TRUE(finished_.load()) << "returned only after the thread ended";
    setter.join();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HSK_NO_AS_LIMIT 1
#endif

// In a process of its own: no stacks of ended threads cached for reuse.
TEST(Child, ThreadCannotStart) {
    if (!is_child("ThreadCannotStart")) GTEST_SKIP() << "runs in the process of ThreadStart.NoHandleWhenTheThreadCannotStart";
    HostWaitHandle *go = CreateEvent(nullptr, 0, 0, nullptr);
    std::atomic<bool> finished{false};
    Gate gate{go, &finished, 1};
    // Leave no room for another thread's stack.
    long pages = 0;
    // The first field of statm is the total size of the process's address space in pages.
    std::ifstream("/proc/self/statm") >> pages;
    ASSERT_GT(pages, 0);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    struct rlimit low = old;
    // Current size plus 1 MiB: with 5000 pages of 4096 bytes, 20480000 + 1048576 = 21528576. Small
    // allocations still fit, but a thread stack of the usual 8 MiB does not. Only the soft limit
    // is lowered, so it can be raised again.
    low.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
    Capture err(2);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &low), 0);
    uint32_t tid = 0;
    HostWaitHandle *t = CreateThread(nullptr, 0, exit_early, &gate, 0, &tid);
    // Restored before the captured text is collected and checked, as that needs memory too.
    setrlimit(RLIMIT_AS, &old);
    const std::string text = err.stop();
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(tid, 0u);
    // 11 is EAGAIN on Linux, which pthread_create returns when it lacks the resources for a
    // thread.
    EXPECT_NE(text.find("CreateThread: ret of 11 returned from pthread_create (tid=0x"), std::string::npos) << text;
    std::printf("NO HANDLE OK\n");
    CloseHandle(go);
}

TEST(ThreadStart, NoHandleWhenTheThreadCannotStart) {
#ifdef HSK_NO_AS_LIMIT
    GTEST_SKIP() << "sanitizers need an unlimited address space";
#else
    int status;
    const std::string out = run_child("ThreadCannotStart", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // The exit status alone is not enough, because a child that skipped its test would also exit
    // with 0.
    EXPECT_NE(out.find("NO HANDLE OK"), std::string::npos) << out;
#endif
}

TEST_F(Threads, CriticalSectionsExclude) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // Deliberately not atomic: two threads adding 20000 each reach 40000 only if the lock prevents
    // lost updates.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            EnterCriticalSection(&cs);
            ++counter;
            LeaveCriticalSection(&cs);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    // The critical section is a pthread mutex, so it is destroyed as one, after both threads have
    // been joined.
    pthread_mutex_destroy(&cs);
}

// ---------------------------------------------------------------------------------------------
// Time and dynamic loading.

TEST(WaitLayer, LocalTimeFields) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        time_t before = time(nullptr);
        HskTime t;
        GetLocalTime(&t);
        // If the second changed between the two readings, t may belong to either, so the
        // comparison is retried, up to three attempts in all.
        if (time(nullptr) != before) continue; // a second boundary passed
        struct tm tm;
        localtime_r(&before, &tm);
        EXPECT_EQ(t.second, tm.tm_sec);
        EXPECT_EQ(t.minute, tm.tm_min);
        EXPECT_EQ(t.hour, tm.tm_hour);
        EXPECT_EQ(t.day, tm.tm_mday);
        EXPECT_EQ(t.month, tm.tm_mon + 1) << "months count from 1";
        // The year is kept as in struct tm, so 2024 is stored as 124, while the month is shifted
        // by one.
        EXPECT_EQ(t.year, tm.tm_year) << "years count from 1900";
        EXPECT_EQ(t.weekday, tm.tm_wday);
        EXPECT_EQ(t.yearday, tm.tm_yday);
        return;
    }
    FAIL() << "the clock kept crossing seconds";
}

TEST(WaitLayer, DynamicLoading) {
    void *lib = LoadLibrary(HSK_TEST_KEYSCAN_PATH);
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetProcAddress(lib, "getcfgval"), nullptr);
    EXPECT_EQ(GetProcAddress(lib, "noSuchEntry"), nullptr);
    EXPECT_EQ(FreeLibrary(lib), 0);
    EXPECT_EQ(LoadLibrary("/nonexistent/libhotswap.so"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
}

TEST(WaitLayer, LastErrorIsErrno) {
    // Set right before the call, because other library calls in between could change errno.
    errno = EAGAIN;
    EXPECT_EQ(GetLastError(), EAGAIN);
    ThreadSleep(0);
    Sleep(0);
}

} // namespace
