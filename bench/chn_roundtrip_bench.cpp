// Round trip of a synchronous request and reply (chn_send, then chn_wait_msg) against a simulated
// task that answers at once, compared with a bare Unix-socket request and reply between the same
// two processes (the qbsim echo socket). Prints the ratio.
#include "chn.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Scratch directory of the run: start_sim creates it, the simulator gets it as -d, the bare
// benchmark connects to the echo socket inside it, and stop_sim deletes it.
std::string g_dir;
pid_t g_sim = -1;
// Times per iteration, written by RatioReporter while the benchmarks run and read by main
// afterwards. Index 0 is board 1, index 1 is board 2; zero means that no time was recorded.
double g_bare_ns = 0, g_chn_ns[2] = {0, 0};

bool start_sim() {
    char tmpl[] = "/tmp/qbbench.XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    g_dir = tmpl;
    std::string out = g_dir + "/qbsim.out";
    g_sim = fork();
    if (g_sim == 0) {
        freopen(out.c_str(), "w", stdout);
        execl(QBSIM_PATH, "qbsim", "-d", g_dir.c_str(), "-b", "1:pci:0x3431", "-b", "2:pex:0x500E", (char *)nullptr);
        _exit(127);
    }
    // Polls up to 200 times, 20 ms apart, so about 4 s. The file is reopened on each pass and only
    // its first line is tested, so the ready message must be the first thing printed.
    for (int i = 0; i < 200; ++i) {
        std::ifstream f(out);
        std::string line;
        if (std::getline(f, line) && line.find("qbsim: ready") != std::string::npos) {
            setenv("QB_SIM_DIR", g_dir.c_str(), 1);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void stop_sim() {
    // The test matters: g_sim is -1 until the fork, and kill with pid -1 would signal every
    // process the user may signal. Waiting for the child ensures that it is gone before its
    // directory is removed.
    if (g_sim > 0) {
        kill(g_sim, SIGTERM);
        waitpid(g_sim, nullptr, 0);
    }
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", g_dir.c_str());
}

void BM_BareSocketRoundTrip(benchmark::State &state) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/echo", g_dir.c_str());
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        state.SkipWithError("no echo socket");
        return;
    }
    // The same bytes a synchronous send puts on its socket: control part and message.
    char req[40 + 40 + 64] = {};
    char rep[sizeof req];
    for (auto _ : state) {
        // SOCK_SEQPACKET keeps message boundaries, so one send of 144 bytes (40 + 40 + 64) is one
        // request and one recv takes one whole reply.
        if (send(fd, req, sizeof req, 0) != static_cast<ssize_t>(sizeof req) || recv(fd, rep, sizeof rep, 0) <= 0) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    close(fd);
}

void BM_ChannelRoundTrip(benchmark::State &state) {
    const int board = static_cast<int>(state.range(0));
    chn_init(0, nullptr);
    ChannelHandle h = chn_open(CHN_ADDRESS(board, 0x10), 2, 0);
    if (h < 0) {
        state.SkipWithError(chn_get_error_str(chn_get_last_error()));
        return;
    }
    uint8_t msg[64] = {};
    PacketHeader hdr{0x10, CHN_ADDRESS(board, 0x40), sizeof msg, 0};
    std::memcpy(msg, &hdr, sizeof hdr);
    uint8_t reply[1514];
    for (auto _ : state) {
        // The length is passed by pointer, so it is set back to the full buffer size before each
        // wait.
        uint16_t len = sizeof reply;
        if (chn_send(h, msg) != 0 || chn_wait_msg(h, reply, &len, 5000) != 0) {
            state.SkipWithError(chn_get_error_str(chn_get_last_error()));
            break;
        }
    }
    chn_close(h);
}

} // namespace

// Wall-clock time is needed because the simulator's share of a round trip is spent in another
// process and would not show in this one's CPU time.
BENCHMARK(BM_BareSocketRoundTrip)->UseRealTime();
BENCHMARK(BM_ChannelRoundTrip)->Arg(1)->Arg(2)->UseRealTime();

// Keeps each run's time per iteration so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            double ns = r.GetAdjustedRealTime();
            // The argument is part of the benchmark's name, so "RoundTrip/1" picks out board 1.
            // Renaming a benchmark or changing its Arg values breaks these matches.
            if (r.benchmark_name().find("BareSocket") != std::string::npos)
                g_bare_ns = ns;
            else if (r.benchmark_name().find("RoundTrip/1") != std::string::npos)
                g_chn_ns[0] = ns;
            else if (r.benchmark_name().find("RoundTrip/2") != std::string::npos)
                g_chn_ns[1] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!start_sim()) {
        std::fprintf(stderr, "cannot start qbsim\n");
        stop_sim();
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    stop_sim();
    // Guards the division when the bare benchmark was filtered out or gave no time. With 10000 ns
    // bare and 25000 ns for a channel, the printed ratio is 2.50.
    if (g_bare_ns > 0) {
        std::printf("\nround trip / bare socket round trip: STREAMS node %.2f, character node %.2f (target <= 3)\n",
                    g_chn_ns[0] / g_bare_ns, g_chn_ns[1] / g_bare_ns);
    }
    return 0;
}
