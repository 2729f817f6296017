// The layer managers of a board on channel 0x15. Requests are told apart by their request code:
// 60, 64, 68 and 76 are the MTP3 configuration, status, statistics and control requests. The M3UA
// requests (1, 3, 6, 9) share the channel and are not served yet: they are taken in and counted.
#include "layer_mgr.h"

#include "../../chan/qb_bytes.h"

#include <algorithm>
#include <cstring>

namespace qbsim {

namespace {

constexpr size_t kPayload = 36;

// Record sizes of the MTP3 elements by class.
struct Mtp3Element {
    int element;
    size_t config, status, stats;
};
constexpr Mtp3Element kElements[] = {
    {1, 128, 12, 48}, {3, 24, 16, 0}, {5, 164, 20, 236}, {0x21, 1040, 16, 32}, {10, 48, 24, 80},
};
const Mtp3Element *element_of(int e) {
    for (const auto &x : kElements)
        if (x.element == e)
            return &x;
    return nullptr;
}

} // namespace

struct LayerMgrTask::State {
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    LmFault fault = LmFault::None;
    int fault_value = 0;
    int fault_count = 0;
    int fault_skip = 0;
    std::map<std::pair<int, uint64_t>, Bytes> config, status, stats;
    std::vector<Bytes> requests;
    size_t answered = 0, late = 0, unserved = 0;
};

LayerMgrTask::LayerMgrTask() : st_(std::make_shared<State>()) {}

void LayerMgrTask::fault_next(LmFault fault, int value, int count, int skip) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->fault_skip = skip;
    st_->fault = fault;
    st_->fault_value = value;
    st_->fault_count = count;
}

std::optional<Bytes> LayerMgrTask::config(int element, uint64_t key) const {
    std::lock_guard<std::mutex> g(st_->mu);
    auto it = st_->config.find({element, key});
    if (it == st_->config.end())
        return std::nullopt;
    return it->second;
}

std::map<std::pair<int, uint64_t>, Bytes> LayerMgrTask::configs() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->config;
}

void LayerMgrTask::set_status(int element, uint64_t key, const Bytes &record) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->status[{element, key}] = record;
}

void LayerMgrTask::set_counters(int element, uint64_t key, const Bytes &record) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->stats[{element, key}] = record;
}

std::optional<Bytes> LayerMgrTask::counters(int element, uint64_t key) const {
    std::lock_guard<std::mutex> g(st_->mu);
    auto it = st_->stats.find({element, key});
    if (it == st_->stats.end())
        return std::nullopt;
    return it->second;
}

std::vector<Bytes> LayerMgrTask::requests() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->requests;
}

size_t LayerMgrTask::answered() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->answered;
}

size_t LayerMgrTask::late_sent() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->late;
}

bool LayerMgrTask::wait_requests(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(st_->mu);
    return st_->cv.wait_for(g, timeout, [&] { return st_->requests.size() >= n; });
}

bool LayerMgrTask::wait_late_sent(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(st_->mu);
    return st_->cv.wait_for(g, timeout, [&] { return st_->late >= n; });
}

void LayerMgrTask::on_message(TaskContext &ctx, const Bytes &msg) {
    State &s = *st_;
    std::unique_lock<std::mutex> g(s.mu);
    s.requests.push_back(msg);
    s.cv.notify_all();
    if (msg.size() < kPayload + 20)
        return; // too short to be a management request: nothing to answer
    const uint8_t code = msg[12];
    if (code != 60 && code != 64 && code != 68 && code != 76) {
        ++s.unserved; // M3UA and unknown requests
        return;
    }

    LmFault fault = LmFault::None;
    int value = 0;
    if (s.fault_count > 0 && s.fault_skip > 0) {
        --s.fault_skip;
    } else if (s.fault_count > 0) {
        fault = s.fault;
        value = s.fault_value;
        if (--s.fault_count == 0)
            s.fault = LmFault::None;
    }
    if (fault == LmFault::Silent)
        return;

    // The confirm: the request with source and destination swapped, the confirm code and a status.
    Bytes cfm = msg;
    std::swap_ranges(cfm.begin(), cfm.begin() + 2, cfm.begin() + 2);
    cfm[12] = static_cast<uint8_t>(code + (fault == LmFault::WrongCode ? 2 : 1));
    uint8_t *pl = cfm.data() + kPayload;
    const size_t room = cfm.size() - kPayload;
    const int cls = msg[18];
    const int element = qb::load_be16(&msg[28]);
    const uint64_t instance = qb::load_be16(&msg[30]);
    const bool get = qb::load_be16(&msg[34]) != 0;
    const Mtp3Element *el = element_of(element);
    uint16_t status = fault == LmFault::Status ? static_cast<uint16_t>(value) : 0;

    auto fits = [&](size_t n) { return n > 0 && n <= room; };
    auto key_at = [&](size_t off) {
        return element == 10 ? route_key(qb::load_be32(pl + off), qb::load_be32(pl + off + 4)) : instance;
    };
    if (!el || (code == 60 && cls != 1) || (code == 64 && cls != 4) || (code == 68 && cls != 3) ||
        (code == 76 && cls != 2)) {
        if (!status)
            status = kLmStatusBadRequest;
    } else if (cls == 1 && fits(el->config)) {
        const auto k = std::make_pair(element, key_at(0));
        if (!get) {
            if (!status)
                s.config[k] = Bytes(pl, pl + el->config);
        } else if (!status) {
            auto it = s.config.find(k);
            if (it == s.config.end())
                status = kLmStatusNotConfigured;
            else
                std::copy(it->second.begin(), it->second.end(), pl);
        }
    } else if (cls == 4 && fits(el->status)) {
        auto it = s.status.find({element, key_at(8)});
        if (it != s.status.end()) {
            const Bytes &r = it->second;
            for (size_t i = 0; i < std::min(r.size(), el->status); ++i)
                if (element != 10 || i < 8 || i >= 16) // a route's status carries the request's key
                    pl[i] = r[i];
        }
    } else if (cls == 3 && fits(el->stats)) {
        const auto k = std::make_pair(element, key_at(20));
        auto it = s.stats.find(k);
        if (it != s.stats.end()) {
            Bytes &r = it->second;
            r.resize(el->stats);
            for (size_t i = 0; i < el->stats; ++i) {
                const bool echo = (i >= 16 && i < 20) || (element == 10 && i >= 20 && i < 28);
                if (!echo)
                    pl[i] = r[i];
            }
            // The reset word is 0 when the caller asked for a reset.
            if (!status && qb::load_be16(pl + 16) == 0)
                std::fill(r.begin() + 20, r.end(), 0);
        }
    } else if (cls == 2) {
        // Control actions are taken as they are.
    } else if (!status) {
        status = kLmStatusBadRequest;
    }
    qb::store_be16(cfm.data() + 32, status);

    if (fault == LmFault::Short && value >= 0 && static_cast<size_t>(value) < cfm.size())
        cfm.resize(static_cast<size_t>(value));
    else if (fault == LmFault::Long && value > 0)
        cfm.resize(cfm.size() + static_cast<size_t>(value), 0);
    if (cfm.size() >= 6)
        qb::store_be16(cfm.data() + 4, static_cast<uint16_t>(cfm.size()));

    if (fault == LmFault::Late) {
        auto state = st_;
        TaskContext *c = &ctx;
        g.unlock();
        ctx.after(value, [state, c, cfm] {
            c->send_to_host(cfm);
            std::lock_guard<std::mutex> lg(state->mu);
            ++state->late;
            state->cv.notify_all();
        });
        return;
    }
    ++s.answered;
    g.unlock();
    ctx.send_to_host(cfm);
}

QBSIM_TASK(kLayerMgrChannel, "layer managers", [](int, int) { return std::make_unique<LayerMgrTask>(); });

} // namespace qbsim
