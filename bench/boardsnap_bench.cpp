// boardsnap's copy of 16 MB of main memory through the NMI mailbox (four board-memory exchanges a
// piece: arguments, command byte, command block, results) against chn_read_dpr of 16 MB of board
// memory in 2044-byte pieces on the same channel, in the same run. Prints the ratio.
#include "chn.h"
#include "nmi_mailbox.h"
#include "qbsim_testenv.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Main starts a simulated board with 16 MB of memory, opens a channel, halts the board and then
// runs both benchmarks on that one channel. The globals connect the parts: main sets the handle
// the benchmarks read, and the reporter stores the two times from which main prints the ratio.
constexpr uint32_t kBytes = 16u << 20;
ChannelHandle g_h = -1;
double g_dpr_ns = 0, g_mailbox_ns = 0;

void BM_DprRead16MB(benchmark::State &state) {
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        for (uint32_t a = 0; a < kBytes; a += qbtool::kNmiPiece) {
            // 16 MB is no multiple of 2044: after 8208 full pieces a last one of 64 bytes remains.
            const uint32_t n = std::min(qbtool::kNmiPiece, kBytes - a);
            if (chn_read_dpr(g_h, out.data() + a, a, static_cast<int16_t>(n)) != 0) {
                state.SkipWithError(chn_get_error_str(chn_get_last_error()));
                return;
            }
        }
    }
}

void BM_MailboxCopy16MB(benchmark::State &state) {
    std::vector<uint8_t> out(kBytes);
    // Built outside the timed loop; it relies on main having halted the board.
    qbtool::NmiLink link(g_h, qbtool::nmi_mailbox(8150), qbtool::NmiRhythm{2, 0, 61000});
    for (auto _ : state) {
        uint8_t status = 0;
        const auto rc = link.read_range(0, kBytes, false, [&](uint32_t a, const uint8_t *p, uint32_t n) {
            // The range starts at 0, so the board address serves directly as the offset into out.
            std::memcpy(out.data() + a, p, n);
            return true;
        }, status);
        if (rc != qbtool::NmiRc::Ok) {
            state.SkipWithError("mailbox copy failed");
            return;
        }
    }
}

// Real time is measured because waiting for the board costs wall time but little CPU.
BENCHMARK(BM_DprRead16MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MailboxCopy16MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Picks the times out by benchmark name before the normal output. They are per iteration in
    // the benchmark's unit, milliseconds here, which cancels out in the ratio.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.benchmark_name().find("Dpr") != std::string::npos)
                g_dpr_ns = r.GetAdjustedRealTime();
            else if (r.benchmark_name().find("Mailbox") != std::string::npos)
                g_mailbox_ns = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qbsim::TestSim env;
    qbsim::BoardConfig b = qbsim::TestSim::board(1, qbsim::Node::Pex, 0x500E);
    b.mem_size = kBytes;
    env.sim().add_board(b);
    if (!env.start()) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }
    chn_init(0, nullptr);
    g_h = chn_open(CHN_ADDRESS(1, 248), 2, 0);
    qbtool::NmiLink link(g_h, qbtool::nmi_mailbox(8150), qbtool::NmiRhythm{2, 0, 61000});
    // The order matters: a failed open skips the NMI, and the signature is awaited only after the
    // NMI was accepted.
    if (g_h < 0 || chn_nmi(g_h, 1) != 0 || link.wait_signature(false) != qbtool::NmiRc::Ok) {
        std::fprintf(stderr, "cannot halt the board\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    chn_close(g_h);
    // The time stays 0 when a filter leaves the first benchmark out, and then no ratio is printed.
    // The ratio does not affect the exit status.
    if (g_dpr_ns > 0)
        std::printf("\nmailbox copy / chn_read_dpr of 16 MB: %.2f (target <= 5)\n", g_mailbox_ns / g_dpr_ns);
    return 0;
}
