// What the benchmarks of the SS7 roads share: an in-process simulator with the SS7 data task on
// boards 1 and 3 (the road's board and the bare channel's), the bare asynchronous board channel
// carrying the same board messages, one service opened through the framework, and a reporter that
// keeps each benchmark's time per frame for the ratios printed at the end.
#ifndef SS7_PATH_BENCH_H
#define SS7_PATH_BENCH_H

#include "chn.h"
#include "orv.h"
#include "qb_bytes.h"
#include "qbsim.h"
#include "ss7chn_wire.h"
#include "tasks/ss7data_task.h"

#include <benchmark/benchmark.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ss7bench {

using qbsim::Bytes;

constexpr int kBurst = 128;
constexpr int kRoadBoard = 1, kBareBoard = 3; // both on the STREAMS node

struct Env {
    std::unique_ptr<qbsim::Sim> sim;
    std::string dir;
    qbsim::Ss7DataTask *task[4] = {};
    OrvQueue queue = 0;
    OrvContext context = 0;
};
inline Env &env() {
    static Env e;
    return e;
}

inline bool wait_for(const std::function<bool()> &pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred())
        if (std::chrono::steady_clock::now() > end)
            return false;
    return true;
}

// The board message the data path sends for a frame: the envelope in front of it.
inline Bytes board_message(int board, uint8_t instance, const Bytes &frame) {
    Bytes m(ss7wire::kEnvelope + frame.size(), 0);
    PacketHeader ph{ss7wire::kChannel, CHN_ADDRESS(board, ss7wire::kChannel), static_cast<uint16_t>(m.size()), 0};
    std::memcpy(m.data(), &ph, sizeof ph);
    m[8] = ss7wire::kFrame;
    m[9] = instance;
    std::copy(frame.begin(), frame.end(), m.begin() + ss7wire::kEnvelope);
    return m;
}

// --- the bare channel: one poller thread runs the callbacks, as the data path's I/O thread does ---

struct Bare {
    ChannelHandle h = -1;
    std::atomic<int> acked{0}, received{0};
    // Sees every board message received, when set (the soak checks their sequence numbers).
    std::atomic<void (*)(const uint8_t *message, int16_t length)> observe{nullptr};
    std::atomic<bool> quit{false};
    std::thread poller;
    uint8_t rx[2048];
};
inline Bare &bare() {
    static Bare b;
    return b;
}

inline bool bare_open() {
    ChnxOpenParams p{};
    p.board = kBareBoard;
    p.channel = ss7wire::kChannel;
    p.slots = 256;
    p.rx_notify = [](ChannelHandle h, uint32_t) {
        int16_t len = sizeof bare().rx;
        if (chna_get_data(h, bare().rx, &len) == 0) {
            ++bare().received;
            if (auto see = bare().observe.load())
                see(bare().rx, len);
        }
    };
    p.tx_notify = [](ChannelHandle, uint32_t, void *, uint32_t, int) { ++bare().acked; };
    bare().h = chnx_open(kBareBoard, &p);
    if (bare().h < 0)
        return false;
    bare().poller = std::thread([] {
        chn_init(0, nullptr);
        pollfd fd{chn_wait_obj(bare().h), POLLIN, 0};
        while (!bare().quit)
            if (poll(&fd, 1, 50) > 0)
                chna_intr(bare().h);
    });
    return true;
}

inline void bare_close() {
    bare().quit = true;
    if (bare().poller.joinable())
        bare().poller.join();
    if (bare().h >= 0)
        chn_close(bare().h);
}

// Bursts of the board message to the bare board's task.
inline void bare_send(benchmark::State &state, const Bytes &message) {
    std::vector<Bytes> msgs(kBurst, message);
    for (auto _ : state) {
        const uint64_t target = env().task[kBareBoard]->frames_received() + kBurst;
        const int acked = bare().acked + kBurst;
        for (auto &m : msgs)
            while (chna_send(bare().h, m.data(), 0) != 0)
                std::this_thread::yield();
        if (!wait_for([&] { return env().task[kBareBoard]->frames_received() >= target && bare().acked >= acked; })) {
            state.SkipWithError("frames did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// Bursts of the board message from the bare board's task.
inline void bare_receive(benchmark::State &state, const Bytes &message) {
    for (auto _ : state) {
        const int target = bare().received + kBurst;
        for (int i = 0; i < kBurst; ++i)
            env().sim->inject(kBareBoard, ss7wire::kChannel, message);
        if (!wait_for([&] { return bare().received >= target; })) {
            state.SkipWithError("indications did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// Bursts through the road: send_one sends one message (0 on success); each burst ends when the
// road board's task received it.
inline void road_send(benchmark::State &state, const std::function<int()> &send_one) {
    for (auto _ : state) {
        const uint64_t target = env().task[kRoadBoard]->frames_received() + kBurst;
        for (int i = 0; i < kBurst; ++i)
            if (send_one() != 0) {
                state.SkipWithError("send failed");
                return;
            }
        if (!wait_for([&] { return env().task[kRoadBoard]->frames_received() >= target; })) {
            state.SkipWithError("frames did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// Bursts of the frame from the road board's task: on each of the service's data events take
// fetches and decodes one message (true on success).
inline void road_receive(benchmark::State &state, const Bytes &frame, uint8_t instance, uint32_t data_event,
                         const std::function<bool()> &take) {
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            qbsim::ss7data::send_frame(*env().sim, kRoadBoard, instance, frame);
        for (int n = 0; n < kBurst;) {
            FrameworkEvent e{};
            if (orvWaitEvent(env().queue, &e, 10000) != 0) {
                state.SkipWithError("no event");
                return;
            }
            if (e.id != data_event)
                continue;
            if (!take()) {
                state.SkipWithError("retrieve failed");
                return;
            }
            ++n;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// Starts the simulator and the bare channel and opens the service; true once the open completed
// and the board's task received `frames` frames (the bind).
inline bool start(const char *service, const char *manager, const std::vector<uint32_t> &words, uint64_t frames) {
    char tmpl[] = "/tmp/qbpathbench.XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    Env &e = env();
    e.dir = tmpl;
    e.sim = std::make_unique<qbsim::Sim>(e.dir);
    for (uint32_t b : {1u, 3u}) {
        qbsim::BoardConfig c;
        c.board = b;
        c.node = qbsim::Node::Pci;
        c.device_id = 0x3431;
        e.sim->add_board(c);
        auto task = std::make_unique<qbsim::Ss7DataTask>();
        e.task[b] = task.get();
        e.sim->set_task(static_cast<int>(b), qbsim::Ss7DataTask::kChannel, std::move(task));
    }
    if (e.sim->start() != 0)
        return false;
    setenv("QB_SIM_DIR", e.dir.c_str(), 1);
    setenv("QB_PLUGIN_DIR", QB_PLUGIN_BUILD_DIR, 1);
    chn_init(0, nullptr);
    if (!bare_open())
        return false;
    OrvServiceName names[] = {{service, manager}};
    OrvInitRecord rec{};
    rec.size = sizeof rec;
    rec.compatLevel = 2;
    if (orvInitialize(names, 1, &rec) || orvCreateQueue(nullptr, 0, &e.queue) ||
        orvCreateContext(e.queue, 0, "BENCH", &e.context))
        return false;
    OrvOpenServiceRecord r{};
    r.service = service;
    r.manager = manager;
    for (size_t i = 0; i < words.size() && i < ORV_SERVICE_ARGS; ++i)
        r.args.word[i] = words[i];
    if (orvOpenServices(e.context, &r, 1) != 0)
        return false;
    for (;;) {
        FrameworkEvent ev{};
        if (orvWaitEvent(e.queue, &ev, 5000) != 0)
            return false;
        if (ev.id == ORVEVN_OPEN_SERVICES_DONE)
            return ev.value == ORV_REASON_FINISHED &&
                   wait_for([&] { return e.task[kRoadBoard]->frames_received() == frames; });
    }
}

inline void stop() {
    Env &e = env();
    if (e.queue)
        orvDestroyQueue(e.queue);
    bare_close();
    if (e.sim)
        e.sim->stop();
    std::string cmd = "rm -rf '" + e.dir + "'";
    if (!e.dir.empty() && std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", e.dir.c_str());
}

// Keeps the time per frame of every benchmark by name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.iterations > 0)
                ns_[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = r.GetAdjustedRealTime() / kBurst;
        ConsoleReporter::ReportRuns(runs);
    }
    double ns(const std::string &name) const {
        auto it = ns_.find(name);
        return it == ns_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> ns_;
};

} // namespace ss7bench

#endif
