// Shared helpers of the libhsk tests: a fresh library per test, an expiry pipe, ticks on demand and
// capture of standard error or output.
#ifndef HSK_FIXTURE_H
#define HSK_FIXTURE_H

#include "hsk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace hsktest {

constexpr MachID id(const char (&s)[5]) {
    return static_cast<MachID>(static_cast<uint8_t>(s[0])) << 24 | static_cast<MachID>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<MachID>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}
constexpr MachID MAIN = id("MAIN");
constexpr MachID BRD1 = id("BRD1");
constexpr MachID BRD2 = id("BRD2");

inline HostEvent event(int16_t code, std::vector<uint8_t> data = {}) {
    HostEvent e;
    std::memset(&e, 0, sizeof e);
    e.source = 0x12345678; // ignored by the library
    e.code = code;
    e.length = static_cast<uint16_t>(data.size());
    if (!data.empty()) std::memcpy(e.data, data.data(), data.size());
    return e;
}

inline bool readable(int fd, int timeout_ms) {
    struct pollfd p = {fd, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        int r = ::poll(&p, 1, left > 0 ? left : 0);
        if (r > 0) return (p.revents & POLLIN) != 0;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

inline int32_t sem_count(HostWaitHandle *h) {
    pthread_mutex_lock(&h->lock);
    int32_t c = h->count;
    pthread_mutex_unlock(&h->lock);
    return c;
}

// WaitForMultipleObjects with a bound: a watchdog sets an extra event at the end of the list when
// nothing was ready in time. Returns the index, or -2 when the bound passed.
inline int wfmo(HostWaitHandle **handles, int n, int timeout_ms = 5000) {
    HostWaitHandle *sentinel = CreateEvent(nullptr, 0, 0, nullptr);
    std::vector<HostWaitHandle *> all(handles, handles + n);
    all.push_back(sentinel);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread dog([&] {
        std::unique_lock<std::mutex> l(m);
        if (!cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return done; })) SetEvent(sentinel);
    });
    const int r = WaitForMultipleObjects(n + 1, all.data(), 0, -1);
    {
        std::lock_guard<std::mutex> l(m);
        done = true;
    }
    cv.notify_all();
    dog.join();
    CloseHandle(sentinel);
    return r == n ? -2 : r;
}

// Redirects a descriptor (2 or 1) into a pipe until stop(); wait_for reads with a bound.
class Capture {
public:
    explicit Capture(int fd) : fd_(fd) {
        std::fflush(fd == 1 ? stdout : stderr);
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return;
        fcntl(p[0], F_SETFL, O_NONBLOCK);
        saved_ = dup(fd_);
        dup2(p[1], fd_);
        close(p[1]);
        rd_ = p[0];
    }
    ~Capture() { stop(); }
    // Reads until the text holds needle or the bound passes.
    bool wait_for(const std::string &needle, int timeout_ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (text_.find(needle) == std::string::npos) {
            drain();
            if (text_.find(needle) != std::string::npos) break;
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0) return false;
            readable(rd_, left);
        }
        return true;
    }
    std::string stop() {
        if (rd_ >= 0) {
            std::fflush(fd_ == 1 ? stdout : stderr);
            dup2(saved_, fd_);
            close(saved_);
            drain();
            close(rd_);
            rd_ = -1;
        }
        return text_;
    }

private:
    void drain() {
        char buf[4096];
        ssize_t r;
        while ((r = read(rd_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(r));
    }
    int fd_;
    int saved_ = -1;
    int rd_ = -1;
    std::string text_;
};

// Tests that need a process of their own (a pristine thread-stack cache, the real interval timer)
// run as Child.<name> in a new process of this program; in the parent run they skip.
inline bool is_child(const char *name) {
    const char *c = std::getenv("HSK_CHILD");
    return c && std::strcmp(c, name) == 0;
}

// Runs Child.<name> in a new process with the extra environment entries; returns its standard
// output and stores its wait status.
inline std::string run_child(const char *name, int &status, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "HSK_", 4) != 0) env.emplace_back(*e);
    env.push_back(std::string("HSK_CHILD=") + name);
    for (const auto &x : extra) env.push_back(x);
    std::vector<char *> envp;
    for (auto &x : env) envp.push_back(x.data());
    envp.push_back(nullptr);
    std::string filter = std::string("--gtest_filter=Child.") + name;
    char self[] = "/proc/self/exe";
    char *argv[] = {self, filter.data(), nullptr};
    status = -1;
    int out[2];
    if (pipe(out) != 0) return "";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    pid_t pid;
    int r = posix_spawn(&pid, self, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string text;
    if (r == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text.append(buf, static_cast<size_t>(n));
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(out[0]);
    return text;
}

// A fresh library: every machine and timer freed, levels 0, a non-blocking expiry pipe.
class HskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HsK_Init("TEST", nullptr, nullptr), 0);
        HsK_SetAlarmLvl(0);
        HsK_SetTraceLvl(0);
        int p[2];
        ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
        pipefds[0] = p[0];
        pipefds[1] = p[1];
    }
    void TearDown() override {
        HsK_Init("TEST", nullptr, nullptr); // frees the timers before their pipe goes
        HsK_Stop();
        close(pipefds[0]);
        close(pipefds[1]);
        pipefds[0] = pipefds[1] = -1;
    }

    // Delivers n ticks: each raise runs the tick handler before it returns.
    static void tick(int n = 1) {
        struct sigaction sa;
        sigaction(SIGALRM, nullptr, &sa);
        ASSERT_NE(sa.sa_handler, SIG_DFL) << "no tick handler: allocate a timer first";
        for (int i = 0; i < n; ++i) raise(SIGALRM);
    }

    // Waits for the pipe and delivers what it holds; returns the number of events queued.
    static int expire(int timeout_ms = 5000) {
        if (!readable(pipefds[0], timeout_ms)) return -1;
        return TimerExp();
    }

    static HskTimer *timer_for(MachID owner) {
        HskTimer *t = nullptr;
        EXPECT_EQ(HsK_AllocateTimer(owner, &t), 0);
        return t;
    }

    static uint32_t word(const HostEvent &e, int at) {
        uint32_t w;
        std::memcpy(&w, e.data + at, 4);
        return w;
    }
};

} // namespace hsktest

#endif
