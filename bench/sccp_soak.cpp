// SCCP soak: N unit-data frames each way (one million by default) through the whole road: the SCCP
// API call, the dispatcher, the SCCP manager, the data path and the simulated board, and back as
// indications that the application retrieves with SCCPRetrieveMessage. Every payload carries a
// sequence number; the board counts what it receives, the application what it retrieves, and
// frames lost, duplicated or out of order are counted each way. The bare asynchronous board
// channel carries the same board messages in the same run, for the baseline.
//
// Usage: sccp_soak [frames]. Prints frames per second each way for the road and the bare channel,
// their ratio and the counts; exits 0 only when every frame arrived once and in order each way.
#include "ss7_path_bench.h"

#include "sccpapi.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using qbsim::Bytes;
using Clock = std::chrono::steady_clock;

constexpr int kSccpBoard = ss7bench::kRoadBoard, kBareBoard = ss7bench::kBareBoard;
constexpr uint8_t kInstance = 5, kEntity = 0x1e;
constexpr size_t kPayload = 16;    // the sequence number (big-endian) and 12 filler bytes
constexpr uint32_t kWindow = 256;  // indications sent ahead of the reader (the path holds 1024)
constexpr auto kStall = std::chrono::seconds(20); // no progress for this long: the run fails

// Counts a stream of sequence numbers 0 .. n-1: each seen once and in order.
class SeqCheck {
public:
    explicit SeqCheck(uint32_t n) : seen_(n, 0) {}
    void see(uint32_t seq) {
        std::lock_guard<std::mutex> g(mu_);
        ++got_;
        if (seq >= seen_.size() || seen_[seq]) {
            ++duplicated_; // a number outside the run counts as a duplicate of nothing sent
            return;
        }
        seen_[seq] = 1;
        ++distinct_;
        if (seq != next_)
            ++reordered_;
        next_ = seq + 1;
    }
    uint64_t got() const {
        std::lock_guard<std::mutex> g(mu_);
        return got_;
    }
    struct Counts {
        uint64_t lost, duplicated, reordered;
    };
    Counts counts() const {
        std::lock_guard<std::mutex> g(mu_);
        return {seen_.size() - distinct_, duplicated_, reordered_};
    }

private:
    mutable std::mutex mu_;
    std::vector<uint8_t> seen_;
    uint64_t got_ = 0, distinct_ = 0, duplicated_ = 0, reordered_ = 0;
    uint32_t next_ = 0;
};

// The sequence number of a frame whose payload ends its message: FrameHeader, data from byte 12.
bool frame_seq(const uint8_t *f, size_t len, uint32_t &seq) {
    if (len < ss7wire::kFrameHeader)
        return false;
    const size_t start = qb::load_be16(f + ss7wire::kStart), end = qb::load_be16(f + ss7wire::kEnd);
    if (start > end || end - start < kPayload || ss7wire::kFrameHeader + end > len)
        return false;
    seq = qb::load_be32(f + ss7wire::kFrameHeader + end - kPayload);
    return true;
}

// The board's SS7 data task, which also checks the sequence of the unit-data frames it receives.
class SoakTask : public qbsim::Task {
public:
    void on_message(qbsim::TaskContext &ctx, const Bytes &msg) override {
        inner_.on_message(ctx, msg); // answers the bind request
        uint32_t seq;
        if (msg.size() > ss7wire::kEnvelope && msg[ss7wire::kPacketHeader] == ss7wire::kFrame &&
            msg.size() > ss7wire::kEnvelope + 44 && msg[ss7wire::kEnvelope + 44] == SCCP_UDATA_REQ &&
            frame_seq(&msg[ss7wire::kEnvelope], msg.size() - ss7wire::kEnvelope, seq)) {
            std::lock_guard<std::mutex> g(mu_);
            if (check_)
                check_->see(seq);
        }
    }
    void check_with(SeqCheck *c) {
        std::lock_guard<std::mutex> g(mu_);
        check_ = c;
    }

private:
    qbsim::Ss7DataTask inner_;
    std::mutex mu_;
    SeqCheck *check_ = nullptr;
};

Bytes payload(uint32_t seq) {
    Bytes p(kPayload, 0x5a);
    qb::store_be32(p.data(), seq);
    return p;
}

// A UDATA_IND message as the board sends it: fields, two absent addresses, the payload.
Bytes udata_ind(uint32_t seq) {
    Bytes m = {SCCP_UDATA_IND, 0x51, 0x52, 0xa1, 0xa2, 0xa3, 0xa4, 0x61, 0x62, 0x00,
               0x01, 0x00, 0x01, 0x00, 0x00, 0x6c, 0x00};
    const Bytes p = payload(seq);
    m.insert(m.end(), p.begin(), p.end());
    return m;
}

// A UDATA_REQ frame as the SCCP manager sends it (the message at frame byte 44), in the board
// message of the data path.
Bytes udata_req_message(int board, uint32_t seq) {
    Bytes msg = {SCCP_UDATA_REQ, 0, 1, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0, 0, 0};
    const Bytes p = payload(seq);
    msg.insert(msg.end(), p.begin(), p.end());
    Bytes f(44 + msg.size(), 0);
    f[0] = kInstance, f[2] = kEntity, f[3] = static_cast<uint8_t>(board);
    qb::store_u16(&f[4], static_cast<uint16_t>(f.size()));
    qb::store_be16(&f[8], 32);
    qb::store_be16(&f[10], static_cast<uint16_t>(32 + msg.size()));
    std::copy(msg.begin(), msg.end(), f.begin() + 44);
    return ss7bench::board_message(board, kInstance, f);
}

// Waits until done() holds while progress() keeps moving; false after kStall without progress.
bool wait_progress(const std::function<bool()> &done, const std::function<uint64_t()> &progress) {
    uint64_t last = progress();
    auto moved = Clock::now();
    while (!done()) {
        const uint64_t now = progress();
        if (now != last) {
            last = now;
            moved = Clock::now();
        } else if (Clock::now() - moved > kStall) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

struct Env {
    std::unique_ptr<qbsim::Sim> sim;
    std::string dir;
    SoakTask *task[4] = {};
    OrvQueue queue = 0;
    OrvContext context = 0;
    std::atomic<SeqCheck *> bare_rx{nullptr};
};
Env g;

// What the bare channel receives: a board message, the frame after its envelope.
void bare_seen(const uint8_t *m, int16_t len) {
    uint32_t seq;
    SeqCheck *check = g.bare_rx.load();
    if (check && len > static_cast<int16_t>(ss7wire::kEnvelope) &&
        frame_seq(m + ss7wire::kEnvelope, static_cast<size_t>(len) - ss7wire::kEnvelope, seq))
        check->see(seq);
}

bool start() {
    char tmpl[] = "/tmp/qbsccpsoak.XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    g.dir = tmpl;
    g.sim = std::make_unique<qbsim::Sim>(g.dir);
    for (int b : {kSccpBoard, kBareBoard}) {
        qbsim::BoardConfig c;
        c.board = static_cast<uint32_t>(b);
        c.node = qbsim::Node::Pci;
        c.device_id = 0x3431;
        g.sim->add_board(c);
        auto task = std::make_unique<SoakTask>();
        g.task[b] = task.get();
        g.sim->set_task(b, qbsim::Ss7DataTask::kChannel, std::move(task));
    }
    if (g.sim->start() != 0)
        return false;
    setenv("QB_SIM_DIR", g.dir.c_str(), 1);
    setenv("QB_PLUGIN_DIR", QB_PLUGIN_BUILD_DIR, 1);
    chn_init(0, nullptr);

    ss7bench::bare().observe = bare_seen;
    if (!ss7bench::bare_open())
        return false;

    OrvServiceName names[] = {{"SCCP", "SCCPKIT"}};
    OrvInitRecord rec{};
    rec.size = sizeof rec;
    rec.compatLevel = 2;
    if (orvInitialize(names, 1, &rec) || orvCreateQueue(nullptr, 0, &g.queue) ||
        orvCreateContext(g.queue, 0, "SOAK", &g.context))
        return false;
    OrvOpenServiceRecord r{};
    r.service = "SCCP";
    r.manager = "SCCPKIT";
    r.args.word[SCCP_ARG_BOARD] = kSccpBoard;
    r.args.word[SCCP_ARG_INSTANCE] = kInstance;
    r.args.word[SCCP_ARG_DEPTH] = 1024;
    if (orvOpenServices(g.context, &r, 1) != 0)
        return false;
    for (;;) {
        FrameworkEvent ev{};
        if (orvWaitEvent(g.queue, &ev, 5000) != 0)
            return false;
        if (ev.id == ORVEVN_OPEN_SERVICES_DONE)
            return ev.value == ORV_REASON_FINISHED;
    }
}

void stop() {
    if (g.queue)
        orvDestroyQueue(g.queue);
    ss7bench::bare_close();
    if (g.sim)
        g.sim->stop();
    std::string cmd = "rm -rf '" + g.dir + "'";
    if (!g.dir.empty() && std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "sccp_soak: cannot remove %s\n", g.dir.c_str());
}

struct Leg {
    double seconds = 0;
    SeqCheck::Counts counts{};
    bool complete = false;
    double fps(uint32_t n) const { return seconds > 0 ? n / seconds : 0; }
};

// Application to board through the SCCP API: SCCPUDataRqst for every frame.
Leg sccp_send(uint32_t n) {
    SeqCheck check(n);
    g.task[kSccpBoard]->check_with(&check);
    SccpEventData ev{};
    ev.unit.data.present = 1;
    ev.unit.data.length = kPayload;
    Leg leg;
    const auto t0 = Clock::now();
    for (uint32_t i = 0; i < n; ++i) {
        const Bytes p = payload(i);
        std::memcpy(ev.unit.data.data, p.data(), p.size());
        if (int rc = SCCPUDataRqst(g.context, 1, &ev)) {
            std::fprintf(stderr, "sccp_soak: SCCPUDataRqst of frame %u failed: 0x%x\n", i, static_cast<unsigned>(rc));
            break;
        }
    }
    leg.complete = wait_progress([&] { return check.got() >= n; }, [&] { return check.got(); });
    leg.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    g.task[kSccpBoard]->check_with(nullptr);
    leg.counts = check.counts();
    return leg;
}

// Board to application: the board's indications, kept at most kWindow ahead of the reader, each
// retrieved with SCCPRetrieveMessage on its data event.
Leg sccp_receive(uint32_t n) {
    SeqCheck check(n);
    std::atomic<bool> failed{false};
    std::thread board([&] {
        for (uint32_t i = 0; i < n && !failed; ++i) {
            while (i >= check.got() + kWindow && !failed)
                std::this_thread::yield();
            const Bytes f = qbsim::ss7data::frame(kSccpBoard, kInstance, kEntity, udata_ind(i), 32);
            if (!qbsim::ss7data::send_frame(*g.sim, kSccpBoard, kInstance, f))
                failed = true;
        }
    });
    Leg leg;
    const auto t0 = Clock::now();
    auto moved = Clock::now();
    SccpEventData ev{};
    SccpEventInfo info{};
    while (check.got() < n && !failed) {
        FrameworkEvent fe{};
        if (orvWaitEvent(g.queue, &fe, 100) != 0 || fe.id != SCCPEVN_DATA) {
            if (Clock::now() - moved > kStall)
                break;
            continue;
        }
        const int rc = SCCPRetrieveMessage(g.context, &ev, &info, 0);
        if (rc == SCCPERR_NOMSG)
            continue;
        if (rc != 0) {
            std::fprintf(stderr, "sccp_soak: SCCPRetrieveMessage failed: 0x%x\n", static_cast<unsigned>(rc));
            break;
        }
        moved = Clock::now();
        if (info.primitive == SCCP_UDATA_IND && ev.unit.data.length == kPayload)
            check.see(qb::load_be32(ev.unit.data.data));
    }
    leg.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    leg.complete = check.got() >= n;
    failed = true;
    board.join();
    leg.counts = check.counts();
    return leg;
}

// The same board messages from the host over the bare channel.
Leg bare_send(uint32_t n) {
    SeqCheck check(n);
    g.task[kBareBoard]->check_with(&check);
    Leg leg;
    const auto t0 = Clock::now();
    for (uint32_t i = 0; i < n; ++i) {
        Bytes m = udata_req_message(kBareBoard, i);
        while (chna_send(ss7bench::bare().h, m.data(), 0) != 0)
            std::this_thread::yield();
    }
    leg.complete = wait_progress([&] { return check.got() >= n; }, [&] { return check.got(); });
    leg.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    g.task[kBareBoard]->check_with(nullptr);
    leg.counts = check.counts();
    return leg;
}

// The same indications from the board over the bare channel, with the same window.
Leg bare_receive(uint32_t n) {
    SeqCheck check(n);
    g.bare_rx = &check;
    Leg leg;
    const auto t0 = Clock::now();
    for (uint32_t i = 0; i < n; ++i) {
        while (i >= check.got() + kWindow)
            std::this_thread::yield();
        const Bytes f = qbsim::ss7data::frame(kBareBoard, kInstance, kEntity, udata_ind(i), 32);
        if (!qbsim::ss7data::send_frame(*g.sim, kBareBoard, kInstance, f))
            break;
    }
    leg.complete = wait_progress([&] { return check.got() >= n; }, [&] { return check.got(); });
    leg.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    g.bare_rx = nullptr;
    leg.counts = check.counts();
    return leg;
}

bool report(const char *way, uint32_t n, const Leg &road, const Leg &bare) {
    std::printf("%-8s SCCP road %10.0f frames/s, bare channel %10.0f frames/s, road/bare %.2f; "
                "lost %llu, duplicated %llu, out of order %llu\n",
                way, road.fps(n), bare.fps(n), bare.fps(n) > 0 ? road.fps(n) / bare.fps(n) : 0.0,
                static_cast<unsigned long long>(road.counts.lost),
                static_cast<unsigned long long>(road.counts.duplicated),
                static_cast<unsigned long long>(road.counts.reordered));
    const bool ok = road.complete && bare.complete && road.counts.lost == 0 && road.counts.duplicated == 0 &&
                    road.counts.reordered == 0 && bare.counts.lost == 0 && bare.counts.duplicated == 0 &&
                    bare.counts.reordered == 0;
    if (!bare.complete || bare.counts.lost || bare.counts.duplicated || bare.counts.reordered)
        std::printf("%-8s bare channel: lost %llu, duplicated %llu, out of order %llu\n", way,
                    static_cast<unsigned long long>(bare.counts.lost),
                    static_cast<unsigned long long>(bare.counts.duplicated),
                    static_cast<unsigned long long>(bare.counts.reordered));
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    uint32_t n = 1000000;
    if (argc > 2 || (argc == 2 && (std::sscanf(argv[1], "%u", &n) != 1 || n == 0))) {
        std::fprintf(stderr, "usage: sccp_soak [frames]\n");
        return 2;
    }
    if (!start()) {
        std::fprintf(stderr, "sccp_soak: cannot set up the simulator and the SCCP service\n");
        stop();
        return 1;
    }
    std::printf("SCCP soak: %u frames each way\n", n);
    const Leg bs = bare_send(n), ss = sccp_send(n);
    const Leg br = bare_receive(n), sr = sccp_receive(n);
    const bool send_ok = report("send", n, ss, bs);
    const bool receive_ok = report("receive", n, sr, br);
    std::fflush(stdout);
    stop();
    return send_ok && receive_ok ? 0 : 1;
}
