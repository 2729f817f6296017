// The pair's failover time on the two-host harness (a timing program, run as root): each case runs
// tests/twohost/failover_case.sh several times and reports the ratio of the failover to its
// baseline measured in the same run (median and maximum).
//   stopped: A's hapair stopped while primary; from its last heartbeat on the wire to run state 3
//            at B's board, against T2 (3000 ms). Target: at most 1.03, never below 1.0.
//   silent:  A's board falls silent; from its last status message to run state 3 at B's board,
//            against A's own detection plus the monitor's 1 s answer to the load. Target: at most 1.05.
// Usage: failover_bench [runs per case, default 10]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
    double failover_ms, baseline_ms;
};

// One run of the case; false when the harness failed or skipped (its output is shown).
bool run_case(const std::string &name, Run &out) {
    const std::string cmd = "TH_TOOL=" TH_TOOL_PATH " TH_QBSIM=" QBSIM_PATH " TH_QBSIMCTL=" QBSIMCTL_PATH
                            " TH_BOARDMOND=" BOARDMOND_PATH " TH_HOTSWAP_DIR=" HOTSWAP_DIR " TH_HAPAIR=" HAPAIR_PATH
                            " bash " TWOHOST_DIR "/failover_case.sh " +
                            name + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    std::string text;
    char line[4096];
    bool found = false;
    while (std::fgets(line, sizeof line, p)) {
        double f = 0, b = 0;
        if (std::sscanf(line, "figure %lf %lf", &f, &b) == 2 && b > 0) {
            out = {f, b};
            found = true;
        }
        text += line;
    }
    const int status = pclose(p);
    if (status != 0 || !found) {
        std::fprintf(stderr, "failover_bench: %s run failed:\n%s", name.c_str(), text.c_str());
        return false;
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    if (runs < 1) {
        std::fprintf(stderr, "usage: failover_bench [runs per case]\n");
        return 2;
    }
    struct Case {
        const char *name, *what;
        double target, floor;  // the ratio's bounds: at most target, at least floor
    } cases[] = {{"stopped", "hapair stopped, against T2", 1.03, 1.0},
                 {"silent", "board silent, against detection + 1 s", 1.05, 0.0}};
    int rc = 0;
    for (const Case &c : cases) {
        std::vector<double> ratios, ms;
        for (int i = 0; i < runs; ++i) {
            Run r{};
            if (!run_case(c.name, r))
                return 1;
            ratios.push_back(r.failover_ms / r.baseline_ms);
            ms.push_back(r.failover_ms);
            std::printf("%-8s run %2d: failover %6.0f ms, baseline %6.0f ms, ratio %.3f\n", c.name, i + 1, r.failover_ms,
                        r.baseline_ms, ratios.back());
            std::fflush(stdout);
        }
        const double med = median(ratios), max = *std::max_element(ratios.begin(), ratios.end()),
                     min = *std::min_element(ratios.begin(), ratios.end());
        const bool ok = max <= c.target && min >= c.floor;
        std::printf("%-8s (%s): median %.3f, maximum %.3f (median failover %.0f ms); target %.2f: %s\n", c.name, c.what,
                    med, max, median(ms), c.target, ok ? "met" : "NOT met");
        if (!ok)
            rc = 1;
    }
    return rc;
}
