// The layer managers of a board, one core walking a table of layers. A request is matched to its
// layer by channel and request code (configuration, status, statistics, control); the layer's
// element rows give the record sizes per class and where each kind of request carries its key.
#include "layer_mgr.h"

#include "../../chan/qb_bytes.h"
#include "sim_util.h"

#include <algorithm>
#include <cstring>

namespace qbsim {

namespace {

// How a request names the record it is about.
enum class KeyKind : uint8_t {
    Instance, // the instance word at 30
    Route,    // MTP3: DPC and OPC, two u32 at the offset
    Pc,       // a u32 (point code or id) at the offset
    U16,      // a u16 at the offset
    U8,       // a byte at the offset
    PcNet,    // a u32 point code and a network byte after it
    Addr,     // a length byte at the offset and that many bytes from offset + 4 (at most 32)
    AsGet,    // (a Set's key) where the Get carries it
};
struct KeyAt {
    KeyKind kind = KeyKind::Instance;
    uint16_t at = 0;     // from the payload, or from the request's start with header
    bool header = false;
};

struct LmElement {
    int element;
    uint16_t config, status, stats; // record sizes per class (0: none)
    KeyAt cfg_key, sta_key, sts_key;
    int deletes = 0;                // a configuration request of this element deletes one of that element
    bool keyed = false;             // a SAP, address or route: "not found" applies
    KeyAt set_key = {KeyKind::AsGet};
    uint16_t reason = 0;            // layers with a reason word: the reason of a key never configured
    uint16_t counters_from = 0;     // first counter byte of its statistics record (0: the layer's)
};

} // namespace

struct LmLayer {
    int channel;
    uint8_t cfg, sta, sts, ctl;  // request codes; each confirm is the code + 1
    uint16_t payload;
    uint16_t status_at;
    uint16_t reason_at;          // 0: the layer has no reason word (a failure is its status word)
    uint16_t status_rec_at, stats_rec_at; // where status and statistics records sit in the payload
    uint16_t reset_at;           // the statistics reset word (in the request); 0 asks for a reset
    uint16_t counters_from;      // first counter byte of a statistics record
    uint16_t echo_from, echo_len; // bytes of a statistics payload that the confirm keeps from the request
    uint16_t bad_request, not_configured;
    uint16_t no_gen;             // a Get, statistics or status request before the general record (0: none)
    const LmElement *elements;
    size_t n_elements;
    uint16_t op_at;              // 0: class at 18, element word at 28, get flag at 34; else (TUP) the
                                 // operation byte here and the element byte after it
};

namespace {

constexpr KeyAt kInst{};
constexpr KeyAt route_at(uint16_t at) { return {KeyKind::Route, at}; }
constexpr KeyAt pc_at(uint16_t at) { return {KeyKind::Pc, at}; }
constexpr KeyAt addr_at(uint16_t at) { return {KeyKind::Addr, at}; }
constexpr KeyAt u16_at(uint16_t at) { return {KeyKind::U16, at}; }
constexpr KeyAt u8_header(uint16_t at) { return {KeyKind::U8, at, true}; }
constexpr KeyAt u32_header(uint16_t at) { return {KeyKind::Pc, at, true}; }
constexpr KeyAt u16_header(uint16_t at) { return {KeyKind::U16, at, true}; }

constexpr LmElement kMtp3Elements[] = {
    {1, 128, 12, 48, kInst, kInst, kInst},
    {3, 24, 16, 0, kInst, kInst, kInst},
    {5, 164, 20, 236, kInst, kInst, kInst},
    {0x21, 1040, 16, 32, kInst, kInst, kInst},
    {10, 48, 24, 80, route_at(0), route_at(8), route_at(20)},
};

constexpr LmElement kSccpElements[] = {
    {1, 160, 0, 124, kInst, kInst, kInst},
    {2, 496, 80, 44, kInst, kInst, kInst, 0, true},
    {3, 176, 0, 60, kInst, kInst, kInst, 0, true},
    {10, 436, 0, 0, pc_at(4), kInst, kInst, 0, true},
    {18, 100, 0, 0, addr_at(0), kInst, kInst, 0, true},
    {19, 0, 0, 0, addr_at(0), kInst, kInst, 18, true},
    {30, 0, 0, 0, pc_at(4), kInst, kInst, 10, true},
};

// M3UA: a Set is keyed by the record's id, a Get by the header or payload field the library puts it
// in; a key never configured (or set by a test) is answered with status 1 and the element's reason.
constexpr LmElement kM3uaElements[] = {
    {1, 0, 12, 0, kInst, kInst, kInst},
    {2, 124, 12, 360, kInst, kInst, kInst, 0, false, kInst, 0, 8},
    {3, 12, 8, 128, kInst, u16_at(8), u16_at(20), 0, true, u16_at(0), 12, 12},
    {4, 192, 12, 28, kInst, u16_at(8), u16_at(20), 0, true, u16_at(0), 12, 12},
    {5, 520, 0, 0, u8_header(26), kInst, kInst, 0, true, {KeyKind::U8, 0}, 259},
    {6, 48, 48, 0, pc_at(8), kInst, kInst, 0, true, pc_at(8), 284},
    {7, 276, 1420, 0, u32_header(36), pc_at(8), kInst, 0, true, pc_at(4), 20},
    {8, 212, 1040, 248, kInst, u16_at(8), u16_at(20), 0, true, u16_at(0), 258, 12},
    {10, 0, 4, 0, kInst, kInst, kInst},
    {13, 0, 8, 0, kInst, {KeyKind::PcNet, 8}, kInst, 0, true, kInst, 284},
    {14, 0, 4, 0, kInst, kInst, kInst},
    {15, 0, 24, 0, kInst, u16_at(8), kInst, 0, true, kInst, 258},
};

// ISUP: circuits keyed by the circuit id at payload 0, routes keyless (a Get returns the last);
// circuit statistics and status keyed by the id's halves at 30 and 32.
constexpr LmElement kIsupElements[] = {
    {1, 148, 0, 0, kInst, kInst, kInst},
    {0x22, 176, 0, 0, kInst, kInst, kInst},
    {3, 56, 0, 296, kInst, kInst, kInst},
    {0x23, 108, 12, 152, pc_at(0), u32_header(30), u32_header(30)},
    {10, 108, 0, 0, kInst, kInst, kInst},
};

// TUP: one request code, the operation at 38 and the element at 39; SAPs and routes keyed by the
// word at 28, groups by the word at 30, circuits by the u32 at 32.
constexpr LmElement kTupElements[] = {
    {1, 164, 4, 0, kInst, kInst, kInst}, // a status request of the layer (its status control)
    {3, 16, 0, 24, u16_header(28), kInst, u16_header(28)},
    {4, 52, 0, 0, u16_header(28), kInst, kInst},
    {10, 156, 0, 0, u16_header(28), kInst, kInst},
    {0x23, 104, 12, 224, u32_header(32), u32_header(32), u32_header(32)},
    {0x24, 108, 24, 128, u16_header(30), u16_header(30), u16_header(30)},
};

const LmLayer kLayers[] = {
    {0x15, 60, 64, 68, 76, 36, 32, 0, 0, 0, 52, 20, 16, 4, kLmStatusBadRequest, kLmStatusNotConfigured, 0,
     kMtp3Elements, sizeof kMtp3Elements / sizeof kMtp3Elements[0], 0},
    {0x15, 1, 3, 6, 9, 56, 48, 50, 8, 20, 72, 12, 0, 0, kLmStatusBadRequest, 0, 0, kM3uaElements,
     sizeof kM3uaElements / sizeof kM3uaElements[0], 0},
    {0x1e, 60, 64, 68, 76, 36, 32, 0, 0, 0, 32, 16, 0, 0, kLmStatusBadRequest, kSccpStatusNotFound,
     kSccpStatusNoGenCfg, kSccpElements, sizeof kSccpElements / sizeof kSccpElements[0], 0},
    {kIsupMgrChannel, 60, 64, 68, 76, 36, 32, 0, 0, 0, 34, 16, 0, 0, kLmStatusBadRequest, kLmStatusNotConfigured, 0,
     kIsupElements, sizeof kIsupElements / sizeof kIsupElements[0], 0},
    {kTupMgrChannel, 0x7b, 0x7b, 0x7b, 0x7b, 40, 20, 0, 0, 0, 0, 16, 0, 0, kLmStatusBadRequest,
     kLmStatusNotConfigured, 0, kTupElements, sizeof kTupElements / sizeof kTupElements[0], 38},
};

const LmLayer *layer_of(int channel, uint8_t code) {
    for (const LmLayer &l : kLayers)
        if (l.channel == channel && (code == l.cfg || code == l.sta || code == l.sts || code == l.ctl))
            return &l;
    return nullptr;
}

const LmElement *element_of(const LmLayer &l, int e) {
    for (size_t i = 0; i < l.n_elements; ++i)
        if (l.elements[i].element == e)
            return &l.elements[i];
    return nullptr;
}

// The key a request names, or nothing when it does not fit the request.
std::optional<LmKey> key_of(const LmLayer &l, const KeyAt &k, const Bytes &msg) {
    const size_t at = (k.header ? 0 : size_t{l.payload}) + k.at;
    switch (k.kind) {
    case KeyKind::Instance:
    case KeyKind::AsGet:
        return LayerMgrTask::key(qb::load_be16(&msg[30]));
    case KeyKind::U16:
        if (at + 2 > msg.size())
            return std::nullopt;
        return LayerMgrTask::key(qb::load_be16(&msg[at]));
    case KeyKind::U8:
        if (at + 1 > msg.size())
            return std::nullopt;
        return LayerMgrTask::key(msg[at]);
    case KeyKind::PcNet:
        if (at + 5 > msg.size())
            return std::nullopt;
        return LayerMgrTask::key(uint64_t{qb::load_be32(&msg[at])} << 8 | msg[at + 4]);
    case KeyKind::Route:
        if (at + 8 > msg.size())
            return std::nullopt;
        return LayerMgrTask::key(LayerMgrTask::route_key(qb::load_be32(&msg[at]), qb::load_be32(&msg[at + 4])));
    case KeyKind::Pc:
        if (at + 4 > msg.size())
            return std::nullopt;
        return LayerMgrTask::key(qb::load_be32(&msg[at]));
    case KeyKind::Addr: {
        if (at + 4 > msg.size())
            return std::nullopt;
        const size_t n = std::min<size_t>(msg[at], 32);
        if (at + 4 + n > msg.size())
            return std::nullopt;
        return LayerMgrTask::bytes_key(Bytes(msg.begin() + static_cast<long>(at + 4),
                                             msg.begin() + static_cast<long>(at + 4 + n)));
    }
    }
    return std::nullopt;
}

// The bytes of a payload that carry the key (kept from the request in status and statistics).
std::pair<size_t, size_t> key_span(const KeyAt &k) {
    if (k.header)
        return {0, 0};
    switch (k.kind) {
    case KeyKind::Route:
        return {k.at, 8};
    case KeyKind::Pc:
        return {k.at, 4};
    case KeyKind::U16:
        return {k.at, 2};
    case KeyKind::U8:
        return {k.at, 1};
    case KeyKind::PcNet:
        return {k.at, 5};
    case KeyKind::Addr:
        return {k.at, 36};
    case KeyKind::Instance:
    case KeyKind::AsGet:
        break;
    }
    return {0, 0};
}

} // namespace

LmKey LayerMgrTask::key(uint64_t number) {
    LmKey k(9, 0);
    for (int i = 0; i < 8; ++i)
        k[static_cast<size_t>(8 - i)] = static_cast<uint8_t>(number >> (8 * i));
    return k;
}

LmKey LayerMgrTask::bytes_key(const Bytes &bytes) {
    LmKey k(bytes.size() + 1, 1);
    std::copy(bytes.begin(), bytes.end(), k.begin() + 1);
    return k;
}

std::string LayerMgrTask::key_text(const LmKey &k) {
    if (k.size() == 9 && k[0] == 0) {
        uint64_t v = 0;
        for (size_t i = 1; i < 9; ++i)
            v = v << 8 | k[i];
        char b[24];
        std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
        return b;
    }
    return "k:" + hex_text(Bytes(k.begin() + (k.empty() ? 0 : 1), k.end()));
}

bool LayerMgrTask::parse_key(const std::string &text, LmKey &k) {
    if (text.compare(0, 2, "k:") == 0) {
        Bytes b;
        if (!parse_hex_text(text.substr(2), b))
            return false;
        k = bytes_key(b);
        return true;
    }
    errno = 0;
    char *end = nullptr;
    if (text.empty() || text[0] == '-')
        return false;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end)
        return false;
    k = key(v);
    return true;
}

struct LayerMgrTask::State {
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    LmFault fault = LmFault::None;
    int fault_value = 0;
    int fault_count = 0;
    int fault_skip = 0;
    std::map<std::pair<int, LmKey>, Bytes> config, status, stats;
    std::vector<Bytes> requests, controls;
    size_t answered = 0, late = 0, unserved = 0;
};

LayerMgrTask::LayerMgrTask(int channel) : st_(std::make_shared<State>()), channel_(channel) {}

void LayerMgrTask::fault_next(LmFault fault, int value, int count, int skip) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->fault_skip = skip;
    st_->fault = fault;
    st_->fault_value = value;
    st_->fault_count = count;
}

std::optional<Bytes> LayerMgrTask::config(int element, const LmKey &key) const {
    std::lock_guard<std::mutex> g(st_->mu);
    auto it = st_->config.find({element, key});
    if (it == st_->config.end())
        return std::nullopt;
    return it->second;
}

std::map<std::pair<int, LmKey>, Bytes> LayerMgrTask::configs() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->config;
}

void LayerMgrTask::set_config(int element, const LmKey &key, const Bytes &record) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->config[{element, key}] = record;
}

void LayerMgrTask::set_status(int element, const LmKey &key, const Bytes &record) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->status[{element, key}] = record;
}

void LayerMgrTask::set_counters(int element, const LmKey &key, const Bytes &record) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->stats[{element, key}] = record;
}

std::optional<Bytes> LayerMgrTask::counters(int element, const LmKey &key) const {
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

std::vector<Bytes> LayerMgrTask::controls() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->controls;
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
    if (msg.size() < 56)
        return; // too short to be a management request: nothing to answer
    const uint8_t code = msg[12];
    const LmLayer *layer = layer_of(channel_, code);
    if (!layer || msg.size() < size_t{layer->status_at} + 2) {
        ++s.unserved; // requests of layers not played here
        return;
    }
    const LmLayer &l = *layer;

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
    cfm[12] = fault == LmFault::Code ? static_cast<uint8_t>(value)
                                     : static_cast<uint8_t>(code + (fault == LmFault::WrongCode ? 2 : 1));
    uint8_t *pl = cfm.data() + l.payload;
    const size_t room = cfm.size() > l.payload ? cfm.size() - l.payload : 0;
    int cls = msg[18];
    int element = qb::load_be16(&msg[28]);
    bool get = qb::load_be16(&msg[34]) != 0;
    bool reset_asked = msg.size() >= size_t{l.reset_at} + 2 && qb::load_be16(&msg[l.reset_at]) == 0;
    if (l.op_at) {
        // The operation names the class: 1 set, 2 get, 4 statistics (16 and reset), 5 status, else
        // a control.
        const uint8_t op = msg[l.op_at];
        element = msg[l.op_at + 1u];
        get = op == 2;
        cls = op == 1 || op == 2 ? 1 : op == 4 || op == 16 ? 3 : op == 5 ? 4 : 2;
        reset_asked = op == 16;
    }
    const LmElement *el = element_of(l, element);
    uint16_t status = fault == LmFault::Status ? static_cast<uint16_t>(value) : 0;
    uint16_t reason = 0;
    if (fault == LmFault::Reason) {
        status = 1;
        reason = static_cast<uint16_t>(value);
    }
    auto fail = [&](uint16_t st) {
        if (!status)
            status = st;
    };
    // A key never configured: the layer's status word, or status 1 with the element's reason.
    // Returns false when the layer answers such a request anyway (with a record of zeros).
    auto not_configured = [&]() {
        if (!l.reason_at) {
            fail(l.not_configured);
            return true;
        }
        if (!el->reason)
            return false;
        if (!status) {
            status = 1;
            reason = el->reason;
        }
        return true;
    };
    auto fits = [&](size_t n) { return n > 0 && n <= room; };
    const bool have_gen = !l.no_gen || s.config.count({1, key(0)});

    if (!el || (!l.op_at && ((code == l.cfg && cls != 1) || (code == l.sta && cls != 4) ||
                             (code == l.sts && cls != 3) || (code == l.ctl && cls != 2)))) {
        fail(l.bad_request);
    } else if (cls == 2) {
        s.controls.push_back(msg); // control actions are taken as they are
    } else if (cls == 1 && el->deletes) {
        const auto k = key_of(l, el->cfg_key, msg);
        if (!k || !s.config.count({el->deletes, *k}))
            not_configured();
        else if (!status)
            s.config.erase({el->deletes, *k});
    } else if (cls == 1 && fits(el->config)) {
        const KeyAt &ka = get || el->set_key.kind == KeyKind::AsGet ? el->cfg_key : el->set_key;
        const auto k = key_of(l, ka, msg);
        if (!k) {
            fail(l.bad_request);
        } else if (!get) {
            if (!status)
                s.config[{element, *k}] = Bytes(pl, pl + el->config);
        } else if (!have_gen) {
            fail(l.no_gen);
        } else if (!status) {
            auto it = s.config.find({element, *k});
            if (it != s.config.end())
                std::copy(it->second.begin(), it->second.begin() + std::min(it->second.size(), room), pl);
            else if (!not_configured())
                std::fill(pl, pl + el->config, 0);
        }
    } else if ((cls == 4 && el->status && fits(l.status_rec_at + el->status)) ||
               (cls == 3 && el->stats && fits(l.stats_rec_at + el->stats))) {
        const bool stats = cls == 3;
        const KeyAt &ka = stats ? el->sts_key : el->sta_key;
        const size_t size = stats ? el->stats : el->status;
        const size_t rec_at = stats ? l.stats_rec_at : l.status_rec_at;
        const auto k = key_of(l, ka, msg);
        auto &records = stats ? s.stats : s.status;
        if (!k) {
            fail(l.bad_request);
        } else if (!have_gen) {
            fail(l.no_gen);
        } else if (l.no_gen && el->keyed && !s.config.count({element, *k})) {
            fail(l.not_configured);
        } else if (l.reason_at && ka.kind != KeyKind::Instance && !records.count({element, *k}) &&
                   !s.config.count({element, *k}) && not_configured()) {
            // reported above
        } else if (!status) {
            auto it = records.find({element, *k});
            Bytes r = it != records.end() ? it->second : Bytes();
            r.resize(size, 0);
            const auto span = key_span(ka);
            uint8_t *dst = pl + rec_at;
            for (size_t i = 0; i < size; ++i) {
                const bool echo = rec_at == 0 && ((i >= span.first && i < span.first + span.second) ||
                                                  (stats && i >= l.echo_from && i < size_t{l.echo_from} + l.echo_len));
                if (!echo)
                    dst[i] = r[i];
            }
            // The reset word is 0 when the caller asked for a reset.
            const size_t from = el->counters_from ? el->counters_from : l.counters_from;
            if (stats && it != records.end() && reset_asked)
                std::fill(it->second.begin() + std::min(from, it->second.size()), it->second.end(), 0);
        }
    } else {
        fail(l.bad_request);
    }
    if (l.reason_at && cfm.size() >= size_t{l.reason_at} + 2)
        qb::store_be16(cfm.data() + l.reason_at, reason);
    qb::store_be16(cfm.data() + l.status_at, status);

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

namespace {

// ---- qbsimctl: lm B C fault|status|counters|config|stored|controls ----

bool lm_number(const std::string &w, uint32_t &v) { return parse_number(w, v); }

const char *const kLmUsage =
    "lm B C fault silent|late MS|wrongcode|code C|status W|reason R|short N|long N|none [COUNT] | lm B C status|counters|config "
    "ELEMENT KEY HEX | lm B C stored | lm B C controls";

std::string lm_command(Sim &sim, const std::vector<std::string> &w) {
    uint32_t b = 0, c = 0;
    if (!lm_number(w[1], b) || !lm_number(w[2], c) || c > 255)
        return std::string("error: usage: ") + kLmUsage;
    auto *t = dynamic_cast<LayerMgrTask *>(sim.task(static_cast<int>(b), static_cast<int>(c)));
    if (!t)
        return "error: no layer manager on that channel";
    const std::string &what = w[3];
    if (what == "fault" && w.size() >= 5) {
        struct FaultWord {
            const char *name;
            LmFault fault;
            bool value;
        };
        static const FaultWord kFaults[] = {
            {"none", LmFault::None, false},      {"silent", LmFault::Silent, false},
            {"wrongcode", LmFault::WrongCode, false}, {"late", LmFault::Late, true},
            {"status", LmFault::Status, true},   {"reason", LmFault::Reason, true},
            {"short", LmFault::Short, true},    {"code", LmFault::Code, true},
            {"long", LmFault::Long, true},
        };
        for (const FaultWord &f : kFaults) {
            if (w[4] != f.name)
                continue;
            size_t i = 5;
            uint32_t value = 0, count = 1;
            if (f.value && (i >= w.size() || !lm_number(w[i++], value)))
                return "error: " + w[4] + " needs a value";
            if (i < w.size() && !lm_number(w[i++], count))
                return "error: bad count";
            if (i != w.size())
                return std::string("error: usage: ") + kLmUsage;
            t->fault_next(f.fault, static_cast<int>(value), f.fault == LmFault::None ? 0 : static_cast<int>(count));
            return "ok";
        }
        return "error: unknown fault " + w[4];
    }
    if ((what == "status" || what == "counters" || what == "config") && w.size() >= 7) {
        uint32_t element = 0;
        LmKey k;
        Bytes rec;
        std::string hexs;
        for (size_t i = 6; i < w.size(); ++i)
            hexs += w[i];
        if (!lm_number(w[4], element) || !LayerMgrTask::parse_key(w[5], k) || !parse_hex_text(hexs, rec))
            return std::string("error: usage: ") + kLmUsage;
        if (what == "status")
            t->set_status(static_cast<int>(element), k, rec);
        else if (what == "counters")
            t->set_counters(static_cast<int>(element), k, rec);
        else
            t->set_config(static_cast<int>(element), k, rec);
        return "ok";
    }
    if (what == "stored" && w.size() == 4) {
        const auto all = t->configs();
        std::string out = "ok " + std::to_string(all.size()) + " records";
        for (const auto &[k, rec] : all)
            out += "\n" + std::to_string(k.first) + " " + LayerMgrTask::key_text(k.second) + " " + hex_text(rec);
        return out;
    }
    if (what == "controls" && w.size() == 4) {
        const auto all = t->controls();
        std::string out = "ok " + std::to_string(all.size()) + " controls";
        for (const Bytes &m : all)
            out += "\n" + hex_text(m);
        return out;
    }
    return std::string("error: usage: ") + kLmUsage;
}

} // namespace

QBSIM_TASK(kLayerMgrChannel, "layer managers", [](int, int) { return std::make_unique<LayerMgrTask>(kLayerMgrChannel); });
QBSIM_TASK(kSccpMgrChannel, "SCCP layer manager", [](int, int) { return std::make_unique<LayerMgrTask>(kSccpMgrChannel); });
QBSIM_TASK(kTupMgrChannel, "TUP layer manager", [](int, int) { return std::make_unique<LayerMgrTask>(kTupMgrChannel); });
QBSIM_TASK(kIsupMgrChannel, "ISUP layer manager", [](int, int) { return std::make_unique<LayerMgrTask>(kIsupMgrChannel); });
QBSIM_COMMAND("lm", 3, 1u << 20, kLmUsage, lm_command);

} // namespace qbsim
