// boardmond's CPU cost with 32 simulated boards, all Started, at the default TIMER_HB, TRACE OFF
// and the simulator's default status period: the daemon's user + system time over 60 s of wall
// time (or the seconds given as the first argument), as a fraction of one core, with the
// simulator's beside it (not counted). Target: at most 1 % of one core.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

pid_t spawn(const char *path, const std::string &out, std::initializer_list<const char *> args) {
    const pid_t pid = fork();
    if (pid == 0) {
        freopen(out.c_str(), "w", stdout);
        freopen(out.c_str(), "a", stderr);
        std::vector<char *> argv{const_cast<char *>(path)};
        for (const char *a : args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        execv(path, argv.data());
        _exit(127);
    }
    return pid;
}

// User + system clock ticks of a process.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool contains(const std::string &path, const std::string &text) {
    std::ifstream in(path);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s.find(text) != std::string::npos;
}

} // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    char tmpl[] = "/tmp/bmbench.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    std::string boards, cfg = "ALARM_LEVEL 3\nTRACE OFF\n";
    for (int b = 1; b <= 32; ++b) {
        boards += "board " + std::to_string(b) + " pci 0x3431 0 " + std::to_string(b) + "\n";
        cfg += "BOARD_NUMBER" + std::to_string(b) + " " + std::to_string(b) + "\n";
    }
    std::ofstream(dir + "/boards.conf") << boards;
    std::ofstream(dir + "/hmi.cfg") << cfg;
    const pid_t sim = spawn(QBSIM_PATH, dir + "/qbsim.out", {"-d", dir.c_str(), "-c", (dir + "/boards.conf").c_str()});
    for (int i = 0; i < 100 && !contains(dir + "/qbsim.out", "qbsim: ready"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    setenv("QB_SIM_DIR", dir.c_str(), 1);
    setenv("QB_IPS_PORT", std::to_string(40000 + getpid() % 20000).c_str(), 1); // the HMI port of this run
    const pid_t bm = spawn(BOARDMOND_PATH, dir + "/boardmond.out", {"-d", "-c", (dir + "/hmi.cfg").c_str()});
    for (int i = 0; i < 100 && !contains(dir + "/boardmond.out", "BRD32 initialized"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(3)); // every board opened and Started

    const double bm0 = cpuSeconds(bm), sim0 = cpuSeconds(sim);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double bmCpu = cpuSeconds(bm) - bm0, simCpu = cpuSeconds(sim) - sim0;
    const bool alive = kill(bm, 0) == 0;

    std::printf("boardmond_cpu: 32 boards, %.1f s of wall time\n", wall);
    std::printf("  boardmond: %.3f s CPU = %.2f %% of one core (target <= 1 %%)%s\n", bmCpu, 100 * bmCpu / wall,
                alive ? "" : " [boardmond ended early]");
    std::printf("  qbsim:     %.3f s CPU = %.2f %% of one core (not counted)\n", simCpu, 100 * simCpu / wall);
    kill(bm, SIGTERM);
    kill(sim, SIGTERM);
    waitpid(bm, nullptr, 0);
    waitpid(sim, nullptr, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    return alive && 100 * bmCpu / wall <= 1.0 ? 0 : 1;
}
