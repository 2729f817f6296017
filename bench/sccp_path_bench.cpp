// SCCP frames through the whole road (API command record, dispatcher, SCCP manager, data path,
// board channel, simulated board) against the bare asynchronous board channel carrying the same
// board messages, in the same run and against the same in-process simulator:
//   send:    from the send command to the frame arriving at the board's SS7 data task;
//   receive: from the board's indication to its bytes in the caller's buffer.
// Each iteration moves a burst of frames; the figures are per frame. Prints the two ratios.
#include "api_frame.h"
#include "chn.h"
#include "orv.h"
#include "qb_bytes.h"
#include "qbsim.h"
#include "sccpsvc.h"
#include "ss7chn_wire.h"
#include "tasks/ss7data_task.h"

#include <benchmark/benchmark.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using qbsim::Bytes;

constexpr int kBurst = 128;
constexpr int kSccpBoard = 1, kBareBoard = 3; // both on the STREAMS node
constexpr uint8_t kInstance = 5, kEntity = 0x1e;
const Bytes kMessage = {163, 0, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

std::unique_ptr<qbsim::Sim> g_sim;
std::string g_dir;
qbsim::Ss7DataTask *g_task[4] = {};
OrvQueue g_queue;
OrvContext g_context;
double g_ns[4] = {}; // bare send, SCCP send, bare receive, SCCP receive

bool wait_for(const std::function<bool()> &pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred())
        if (std::chrono::steady_clock::now() > end)
            return false;
    return true;
}

// The board message the data path sends for one SCCP frame: envelope, header, message at byte 44.
Bytes board_message(int board) {
    Bytes m(ss7wire::kEnvelope + 44 + kMessage.size(), 0);
    PacketHeader ph{ss7wire::kChannel, CHN_ADDRESS(board, ss7wire::kChannel), static_cast<uint16_t>(m.size()), 0};
    std::memcpy(m.data(), &ph, sizeof ph);
    m[8] = ss7wire::kFrame;
    m[9] = kInstance;
    uint8_t *f = &m[ss7wire::kEnvelope];
    f[0] = kInstance, f[2] = kEntity, f[3] = static_cast<uint8_t>(board);
    qb::store_u16(f + 4, static_cast<uint16_t>(44 + kMessage.size()));
    qb::store_be16(f + 8, 32);
    qb::store_be16(f + 10, static_cast<uint16_t>(32 + kMessage.size()));
    std::memcpy(f + 44, kMessage.data(), kMessage.size());
    return m;
}

// --- the bare channel: one poller thread runs the callbacks, as the data path's I/O thread does ---

struct Bare {
    ChannelHandle h = -1;
    std::atomic<int> acked{0}, received{0};
    std::atomic<bool> quit{false};
    std::thread poller;
    uint8_t rx[2048];
} g_bare;

void bare_rx(ChannelHandle h, uint32_t) {
    int16_t len = sizeof g_bare.rx;
    if (chna_get_data(h, g_bare.rx, &len) == 0)
        ++g_bare.received;
}
void bare_tx(ChannelHandle, uint32_t, void *, uint32_t, int) { ++g_bare.acked; }

bool bare_open() {
    ChnxOpenParams p{};
    p.board = kBareBoard;
    p.channel = ss7wire::kChannel;
    p.slots = 256;
    p.rx_notify = bare_rx;
    p.tx_notify = bare_tx;
    g_bare.h = chnx_open(kBareBoard, &p);
    if (g_bare.h < 0)
        return false;
    g_bare.poller = std::thread([] {
        chn_init(0, nullptr);
        pollfd fd{chn_wait_obj(g_bare.h), POLLIN, 0};
        while (!g_bare.quit)
            if (poll(&fd, 1, 50) > 0)
                chna_intr(g_bare.h);
    });
    return true;
}

void bare_close() {
    g_bare.quit = true;
    if (g_bare.poller.joinable())
        g_bare.poller.join();
    if (g_bare.h >= 0)
        chn_close(g_bare.h);
}

void BM_BareChannelSend(benchmark::State &state) {
    std::vector<Bytes> msgs(kBurst, board_message(kBareBoard));
    for (auto _ : state) {
        const uint64_t target = g_task[kBareBoard]->frames_received() + kBurst;
        const int acked = g_bare.acked + kBurst;
        for (auto &m : msgs)
            while (chna_send(g_bare.h, m.data(), 0) != 0)
                std::this_thread::yield();
        if (!wait_for([&] { return g_task[kBareBoard]->frames_received() >= target && g_bare.acked >= acked; })) {
            state.SkipWithError("frames did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_BareChannelReceive(benchmark::State &state) {
    const Bytes m = board_message(kBareBoard);
    for (auto _ : state) {
        const int target = g_bare.received + kBurst;
        for (int i = 0; i < kBurst; ++i)
            g_sim->inject(kBareBoard, ss7wire::kChannel, m);
        if (!wait_for([&] { return g_bare.received >= target; })) {
            state.SkipWithError("indications did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// --- the SCCP road ---

int command(uint32_t id, uint32_t size, void *buffer) {
    return api::send_command(g_context, id, size, buffer, 0, DISP_CALLER_API, SCCP_SERVICE_ID);
}

void BM_SccpSend(benchmark::State &state) {
    SccpMsgBuf m{};
    m.cur = m.end = SCCP_MSG_START;
    for (auto it = kMessage.rbegin(); it != kMessage.rend(); ++it)
        m.data[--m.cur] = *it;
    for (auto _ : state) {
        const uint64_t target = g_task[kSccpBoard]->frames_received() + kBurst;
        for (int i = 0; i < kBurst; ++i)
            if (command(SCCPCMD_SEND_MSG, sizeof m, &m) != 0) {
                state.SkipWithError("send failed");
                return;
            }
        if (!wait_for([&] { return g_task[kSccpBoard]->frames_received() >= target; })) {
            state.SkipWithError("frames did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_SccpReceive(benchmark::State &state) {
    const Bytes ind = {177, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    const Bytes frame = qbsim::ss7data::frame(kSccpBoard, kInstance, kEntity, ind, 32);
    SccpMsgBuf got{};
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            qbsim::ss7data::send_frame(*g_sim, kSccpBoard, kInstance, frame);
        for (int n = 0; n < kBurst;) {
            FrameworkEvent ev{};
            if (orvWaitEvent(g_queue, &ev, 10000) != 0) {
                state.SkipWithError("no event");
                return;
            }
            if (ev.id != SCCPEVN_DATA)
                continue;
            // The get leaves cur just past the primitive code.
            if (command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got) != 0 || got.cur < 1 || got.data[got.cur - 1] != 177) {
                state.SkipWithError("get failed");
                return;
            }
            ++n;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

bool start() {
    char tmpl[] = "/tmp/qbsccpbench.XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    g_dir = tmpl;
    g_sim = std::make_unique<qbsim::Sim>(g_dir);
    for (uint32_t b : {1u, 3u}) {
        qbsim::BoardConfig c;
        c.board = b;
        c.node = qbsim::Node::Pci;
        c.device_id = 0x3431;
        g_sim->add_board(c);
        auto task = std::make_unique<qbsim::Ss7DataTask>();
        g_task[b] = task.get();
        g_sim->set_task(static_cast<int>(b), qbsim::Ss7DataTask::kChannel, std::move(task));
    }
    if (g_sim->start() != 0)
        return false;
    setenv("QB_SIM_DIR", g_dir.c_str(), 1);
    setenv("QB_PLUGIN_DIR", QB_PLUGIN_BUILD_DIR, 1);
    chn_init(0, nullptr);
    if (!bare_open())
        return false;

    OrvServiceName names[] = {{"SCCP", "SCCPKIT"}};
    OrvInitRecord rec{};
    rec.size = sizeof rec;
    rec.compatLevel = 2;
    if (orvInitialize(names, 1, &rec) || orvCreateQueue(nullptr, 0, &g_queue) ||
        orvCreateContext(g_queue, 0, "BENCH", &g_context))
        return false;
    OrvOpenServiceRecord r{};
    r.service = "SCCP";
    r.manager = "SCCPKIT";
    r.args.word[0] = kSccpBoard;
    r.args.word[2] = kInstance;
    r.args.word[8] = 1024;
    if (orvOpenServices(g_context, &r, 1) != 0)
        return false;
    for (;;) {
        FrameworkEvent ev{};
        if (orvWaitEvent(g_queue, &ev, 5000) != 0)
            return false;
        if (ev.id == ORVEVN_OPEN_SERVICES_DONE)
            return ev.value == ORV_REASON_FINISHED && wait_for([] { return g_task[kSccpBoard]->frames_received() == 1; });
    }
}

void stop() {
    if (g_queue)
        orvDestroyQueue(g_queue);
    bare_close();
    if (g_sim)
        g_sim->stop();
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (!g_dir.empty() && std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", g_dir.c_str());
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        static const char *names[] = {"BM_BareChannelSend", "BM_SccpSend", "BM_BareChannelReceive", "BM_SccpReceive"};
        for (const Run &r : runs)
            for (int i = 0; i < 4; ++i)
                if (r.benchmark_name().rfind(names[i], 0) == 0 && r.iterations > 0)
                    g_ns[i] = r.GetAdjustedRealTime() / kBurst;
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_BareChannelSend)->UseRealTime();
BENCHMARK(BM_SccpSend)->UseRealTime();
BENCHMARK(BM_BareChannelReceive)->UseRealTime();
BENCHMARK(BM_SccpReceive)->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!start()) {
        std::fprintf(stderr, "cannot set up the simulator and the SCCP service\n");
        stop();
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    stop();
    if (g_ns[0] > 0 && g_ns[2] > 0)
        std::printf("\nper frame: send %.0f ns (bare channel %.0f ns), receive %.0f ns (bare channel %.0f ns)\n"
                    "SCCP road / bare channel: send %.2f, receive %.2f (target <= 1.30)\n",
                    g_ns[1], g_ns[0], g_ns[3], g_ns[2], g_ns[1] / g_ns[0], g_ns[3] / g_ns[2]);
    return 0;
}
