// Heartbeat-loss detection: from the silencing of a simulated board (whose last status message
// came at most one status period before) to the BRDFAIL record (5) at an event-stream client of
// the real boardmond (TIMER_HB 1000), against a bare detector in the same run: a thread polling a
// channel-25 descriptor of its own on another simulated board with a TIMER_HB + 250 ms timeout.
// Median of 20 losses each, printed as a ratio. Target: at most 1.3.
#include "chn.h"
#include "hmi_client.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// kHb is in milliseconds and sets both sides: it goes into boardmond's TIMER_HB, and the bare
// detector's timeout is kHb + 250, so 1250 ms.
constexpr int kHb = 1000, kLosses = 20;

// Starts a program with its output in a file and returns its pid, which the caller must later
// signal and reap. Stderr is opened for appending after stdout has truncated the same file. execv
// returns only on failure; _exit then ends the child without flushing stdio buffers inherited from
// the parent.
pid_t spawn(const char *path, const std::string &out, std::vector<std::string> args) {
    const pid_t pid = fork();
    if (pid == 0) {
        freopen(out.c_str(), "w", stdout);
        freopen(out.c_str(), "a", stderr);
        std::vector<char *> argv{const_cast<char *>(path)};
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path, argv.data());
        _exit(127);
    }
    return pid;
}

// Blocks until qbsimctl has exited, so the commands of one loop pass take effect in the order
// written.
void ctl(const std::string &cmd) {
    const std::string line = std::string(QBSIMCTL_PATH) + " " + cmd + " >/dev/null";
    if (std::system(line.c_str()) != 0)
        std::fprintf(stderr, "qbsimctl %s failed\n", cmd.c_str());
}

// A file that does not exist yet reads as empty and gives false, so main can start polling before
// the child has created its output.
bool contains(const std::string &path, const std::string &text) {
    std::ifstream in(path);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s.find(text) != std::string::npos;
}

// Takes the message out and discards it: for the bare detector only the arrival counts, not the
// content.
void drain(ChannelHandle h, uint32_t) {
    uint8_t buf[1412];
    int16_t len = sizeof buf;
    chna_get_data(h, buf, &len);
}
void freeTx(ChannelHandle, uint32_t, void *, uint32_t, int) {}

// For an even count this takes the upper of the two middle values: with 20 samples, v[10], the
// eleventh smallest. No samples give 0, which main treats as a failed run.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main() {
    char tmpl[] = "/tmp/hbbench.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    std::ofstream(dir + "/boards.conf") << "board 1 pci 0x3431 0 1\nboard 2 pci 0x3431 0 2\n";
    // Only board 1 is given to boardmond; board 2 is left to the bare detector. Both streams are
    // temporaries, so the files are closed and complete before the programs that read them start.
    std::ofstream(dir + "/hmi.cfg") << "ALARM_LEVEL 3\nTRACE OFF\nTIMER_HB " << kHb << "\nBOARD_NUMBER1 1\n";
    const pid_t sim = spawn(QBSIM_PATH, dir + "/qbsim.out", {"-d", dir, "-c", dir + "/boards.conf"});
    for (int i = 0; i < 100 && !contains(dir + "/qbsim.out", "qbsim: ready"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before boardmond is spawned, so that it inherits both variables, and before this process
    // first calls chn_init.
    setenv("QB_SIM_DIR", dir.c_str(), 1);
    // Derives a port from 40000 to 59999 from the pid, so that parallel runs seldom collide: pid
    // 61234 gives 41234.
    setenv("QB_IPS_PORT", std::to_string(40000 + getpid() % 20000).c_str(), 1);
    const pid_t bm = spawn(BOARDMOND_PATH, dir + "/boardmond.out", {"-d", "-c", dir + "/hmi.cfg"});
    std::this_thread::sleep_for(std::chrono::seconds(2));

    uint16_t index = 0;
    pollfd *wait = nullptr;
    if (hmiRegStatusEvent(&index, &wait, 1) != 0) {
        std::fprintf(stderr, "no event stream to boardmond\n");
        return 1;
    }
    // The bare detector on board 2.
    chn_init(0, nullptr);
    const ChannelHandle ch = chna_open(2, 2, 25, drain, freeTx);
    std::atomic<bool> quit{false};
    std::atomic<int64_t> bareLoss{0}; // ns since the epoch of the clock, 0: none yet
    std::thread bare([&] {
        chn_init(0, nullptr);
        pollfd p{chn_wait_obj(ch), POLLIN | POLLPRI, 0};
        bool lost = false;
        while (!quit) {
            // Every arrival restarts the full timeout, so a return of 0 means 1250 ms without a
            // message. The timeout also bounds how long the thread takes to notice quit.
            const int r = poll(&p, 1, kHb + 250);
            if (r > 0) {
                chna_intr(ch);
                lost = false;
            } else if (r == 0 && !lost) {
                // Only the first timeout of a silence is stamped; the flag is cleared by the next
                // message. Without it, later timeouts would overwrite the time of the loss.
                lost = true;
                bareLoss = Clock::now().time_since_epoch().count();
            }
        }
    });

    std::vector<double> monitor, baseline;
    for (int n = 0; n < kLosses; ++n) {
        ctl("bm 1 resume");
        ctl("bm 2 resume");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // Take the records that the recovery produced.
        uint8_t codes[16], boards[16];
        // Empties the queue without blocking. A record left over from the previous loss could
        // otherwise be taken for the new one.
        while (ipsIPCWait(wait, 0) == 0) {
            int count = 16;
            hmiGetStatusEvent(index, codes, boards, &count);
        }
        // Cleared after the recovery pause and before the silence, so that a nonzero value belongs
        // to this loss.
        bareLoss = 0;
        // Taken before both commands, so both figures include the time that qbsimctl needs to run.
        const auto t0 = Clock::now();
        ctl("bm 1 silent");
        ctl("bm 2 silent");
        double got = -1;
        while (got < 0 && Clock::now() - t0 < std::chrono::seconds(5)) {
            // A failed or expired wait leaves got at -1, and the sample is dropped below.
            if (ipsIPCWait(wait, 5000) != 0)
                break;
            int count = 16;
            hmiGetStatusEvent(index, codes, boards, &count);
            for (int i = 0; i < count; ++i)
                if (codes[i] == 5)
                    got = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        while (bareLoss == 0 && Clock::now() - t0 < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The stored count is in the clock's own ticks and goes back through the same duration
        // type. If no loss was stamped the result is meaningless, but the next test discards it.
        const double b =
            std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(bareLoss.load())) - t0).count();
        // Samples are kept in pairs, so both medians cover the same losses.
        if (got > 0 && bareLoss != 0) {
            monitor.push_back(got);
            baseline.push_back(b);
        }
    }
    // The flag must be set before the join. The thread leaves its loop after the current poll
    // returns, at most 1250 ms later.
    quit = true;
    bare.join();
    const double m = median(monitor), b = median(baseline);
    std::printf("hb_loss_bench: %zu losses, TIMER_HB %d ms\n", monitor.size(), kHb);
    std::printf("  boardmond BRDFAIL record: median %.0f ms after the silence\n", m);
    std::printf("  bare detector:            median %.0f ms after the silence\n", b);
    std::printf("  ratio %.2f (target <= 1.3)\n", b > 0 ? m / b : 0.0);
    hmiClose(index);
    kill(bm, SIGTERM);
    kill(sim, SIGTERM);
    // Both children are reaped before the directory is removed, since their output files and the
    // simulator's working directory are in it.
    waitpid(bm, nullptr, 0);
    waitpid(sim, nullptr, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    // The exit status carries the verdict: medians of 1300 and 1250 ms give 1.04 and status 0. A
    // zero baseline fails before the division is reached.
    return b > 0 && m / b <= 1.3 ? 0 : 1;
}
