// The board's switching task: see switch_task.h.
#include "switch_task.h"

#include "../../chan/qb_bytes.h"
#include "../../platform/qbswi/qbswi_wire.h"
#include "../sim_util.h"

#include <algorithm>
#include <sstream>

namespace qbsim {

using namespace qbswi;

// Decodes the host's switching requests, keeps each board's switch state and answers with a reply
// built from it. on_message runs the whole path: decode, keep (which calls drive for changes to
// the bus), reply_data or sample, then send_with_fault. The tasks of a simulator share one
// SwitchBus, so a pattern sent by one board can be sampled by another. A task's own state is under
// mu_ and the bus under its mu; mu_ is taken first, so code holding the bus lock must not take
// mu_. Control-socket commands preset answers, faults and cabling.
bool decode_switch_request(const Bytes &msg, SwitchRequest &out) {
    if (msg.size() < kPacketHeader + kHeader)
        return false;
    const uint8_t *b = msg.data() + kPacketHeader;
    out = SwitchRequest{};
    out.function = qb::load_be32(b);
    out.count = qb::load_be32(b + 12);
    const FunctionSpec *f = find_function(out.function);
    // The size must match the count exactly; a request that fails here is dropped by on_message
    // without a reply, a record or a used-up fault.
    if (!f || qb::load_be32(b + 4) != kRequest || request_size(*f, out.count) != msg.size())
        return false;
    // A function without a list still carries a count: 0 when its first segment is None, else 1.
    if (!f->counted && out.count != (f->segs[0].kind == Seg::None ? 0u : 1u))
        return false;
    size_t at = kHeader;
    for (const SegSpec &s : f->segs) {
        const size_t n = seg_bytes(s, f->counted ? out.count : 1);
        // Segments are appended in order, so the two terminus lists of a kMakeConnection follow
        // each other in words: with count 2, inputs in words 0-5 and outputs in 6-11.
        if (s.kind == Seg::Words || s.kind == Seg::Termini)
            for (size_t i = 0; i < n; i += 4)
                out.words.push_back(qb::load_be32(b + at + i));
        else
            out.bytes.insert(out.bytes.end(), b + at, b + at + n);
        at += n;
    }
    return true;
}

// The bus the boards of one simulator share. A simulator makes one task per board, so a board
// that registers again belongs to a new simulator, which gets a bus of its own.
struct SwitchBus {
    struct Slot {
        int board = 0;        // the driving board, 0: none
        bool pattern = false; // a pattern, else a connection from (0, src_stream, src_slot)
        uint8_t value = 0xFF;
        uint32_t src_stream = 0, src_slot = 0;
    };
    std::mutex mu;
    std::map<int, const SwitchTask *> boards;
    std::map<int, int> cable;                                 // board: its cross-cabled board
    std::map<std::pair<int, uint64_t>, uint8_t> local;        // (board, stream << 32 | slot): pattern
    Slot h100[32][128];

    // Follows connections back to the slot that drives a pattern; the caller holds mu. The depth
    // limit ends loops, such as a slot connected to itself: after four connections, a further one
    // reads 0xFF like an undriven slot.
    uint8_t read(uint32_t stream, uint32_t slot, int depth = 0) const {
        if (stream >= 32 || slot >= 128)
            return 0xFF;
        const Slot &s = h100[stream][slot];
        if (s.board == 0)
            return 0xFF;
        if (s.pattern)
            return s.value;
        return depth < 4 ? read(s.src_stream, s.src_slot, depth + 1) : 0xFF;
    }
};

namespace {

std::mutex g_bus_mu;
std::shared_ptr<SwitchBus> g_bus;

// Boards 1 and 2 join the same bus; another task for board 1 while the first is registered
// replaces g_bus, and a later board 2 joins that new one.
std::shared_ptr<SwitchBus> join_bus(int board, const SwitchTask *task) {
    std::lock_guard<std::mutex> g(g_bus_mu);
    if (!g_bus || g_bus->boards.count(board))
        g_bus = std::make_shared<SwitchBus>();
    std::lock_guard<std::mutex> b(g_bus->mu);
    g_bus->boards[board] = task;
    return g_bus;
}

Bytes be_words(std::initializer_list<uint32_t> words) {
    Bytes b(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words)
        qb::store_be32(&b[4 * i++], w);
    return b;
}

Bytes default_data(const SwitchRequest &q) {
    switch (q.function) {
    case kGetSwitchCaps: {
        Bytes b = be_words({1, 0, 1, 0, 1, 1, 1, 1, 8});
        const uint32_t pairs[8][2] = {{32, 0xA0}, {128, 0xA1}, {0, 0xF0}, {0, 0xF0},
                                      {32, 0xA0}, {0, 0xF0},   {0, 0xF0}, {0, 0xF0}};
        for (const auto &p : pairs) {
            const Bytes w = be_words({p[0], p[1]});
            b.insert(b.end(), w.begin(), w.end());
        }
        return b;
    }
    default:
        return {};
    }
}

} // namespace

// Runs under mu_ after keep, so a reply shows the effect of its own request. Data given to
// set_data wins over the computed answer.
Bytes SwitchTask::reply_data(const SwitchRequest &q) const {
    auto it = data_.find(q.function);
    if (it != data_.end())
        return it->second;
    switch (q.function) {
    case kSampleInput:
        // on_message fills this in from sample(), which reads the bus.
        return {};
    case kGetStatus:
        return be_words({state_, clock_[2], clock_[3], 0});
    case kGetBoardClock:
        return be_words({0, clock_[1], clock_[2], clock_[3], clock_[4], clock_[5], 0, 0, 0, 0, 0});
    case kGetOutputState: {
        Output o;
        if (q.words.size() >= 3) {
            auto out = outputs_.find({q.words[0], q.words[1], q.words[2]});
            if (out != outputs_.end())
                o = out->second;
        }
        Bytes b = be_words({o.in[0], o.in[1], o.in[2]});
        b.push_back(static_cast<uint8_t>(o.mode));
        b.push_back(o.pattern);
        return b;
    }
    case kGetLocalStreamInfo: {
        const uint32_t stream = q.words.empty() ? 1 : q.words[0];
        Bytes b = be_words({stream, 0xA1, 0xCB});
        b.resize((3 + kStreamEntries * kStreamEntryWords) * 4, 0);
        for (const auto &p : ports_) {
            // Ports count from 1 and fill the streams in turn: port kStreamEntries is the last
            // entry of stream 1, the next port the first of stream 2. Port 0 belongs to no stream.
            if (p.first == 0 || (p.first - 1) / kStreamEntries + 1 != stream)
                continue;
            const size_t at = (3 + ((p.first - 1) % kStreamEntries) * kStreamEntryWords) * 4;
            for (size_t i = 0; i < kStreamEntryWords; ++i)
                qb::store_be32(&b[at + 4 * i], p.second[i]);
        }
        return b;
    }
    default:
        return default_data(q);
    }
}

SwitchTask::SwitchTask(int board) : board_(board), bus_(join_bus(board, this)) {}

SwitchTask::~SwitchTask() {
    std::lock_guard<std::mutex> g(bus_->mu);
    auto it = bus_->boards.find(board_);
    if (it != bus_->boards.end() && it->second == this)
        bus_->boards.erase(it);
}

// Replaces the kGetSwitchCaps answer through set_data, which locks mu_, so the caller must not
// hold it. The ninth word counts the pairs after it: n = 4 gives 9, eight {32, 0xA0} and one {128,
// 0xA1}.
void SwitchTask::set_trunks(uint32_t n) {
    // Two local streams of device 0xA0 for each trunk, and the communications processor.
    Bytes b = be_words({1, 0, 1, 0, 1, 1, 1, 1, 2 * n + 1});
    for (uint32_t i = 0; i < 2 * n; ++i) {
        const Bytes p = be_words({32, 0xA0});
        b.insert(b.end(), p.begin(), p.end());
    }
    const Bytes cp = be_words({128, 0xA1});
    b.insert(b.end(), cp.begin(), cp.end());
    set_data(kGetSwitchCaps, b);
}

// Hits one reply only: the next kSampleInput answered from the bus clears the index, even if it
// lies beyond the sampled bytes.
void SwitchTask::corrupt_next_sample(uint32_t index) {
    std::lock_guard<std::mutex> g(mu_);
    corrupt_ = static_cast<int>(index);
}

// Entered both ways, so each board samples the other's local patterns. Both tasks must be on the
// same bus, as only this task's bus is locked and changed.
void SwitchTask::cable(const SwitchTask &other) {
    std::lock_guard<std::mutex> g(bus_->mu);
    bus_->cable[board_] = other.board_;
    bus_->cable[other.board_] = board_;
}

// What the request does to the bus (H.100 slots and this board's local patterns).
void SwitchTask::drive(const SwitchRequest &q) {
    const auto &w = q.words;
    std::lock_guard<std::mutex> g(bus_->mu);
    // Gives the H.100 slot of the (bus, stream, slot) triple that starts at word at, or null for
    // another bus or a position outside 32 x 128; such a terminus changes no H.100 slot.
    auto slot = [&](size_t at) -> SwitchBus::Slot * {
        if (w[at] != 0 || w[at + 1] >= 32 || w[at + 2] >= 128)
            return nullptr;
        return &bus_->h100[w[at + 1]][w[at + 2]];
    };
    auto local_key = [&](size_t at) { return std::make_pair(board_, uint64_t{w[at + 1]} << 32 | w[at + 2]); };
    for (uint32_t i = 0; i < q.count; ++i) {
        switch (q.function) {
        case kSendPattern:
            if (SwitchBus::Slot *s = slot(3 * i))
                *s = {board_, true, q.bytes[i], 0, 0};
            else if (w[3 * i] == 1)
                bus_->local[local_key(3 * i)] = q.bytes[i];
            break;
        case kMakeConnection:
            // Outputs follow all the inputs: with count 2, connection 1 has its input at word 3
            // and its output at word 9. The slot keeps its source, not a byte, so a pattern sent
            // there later is sampled too.
            if (SwitchBus::Slot *s = slot(3 * (q.count + i)))
                *s = {board_, false, 0, w[3 * i + 1], w[3 * i + 2]};
            break;
        case kDisableOutput:
            if (SwitchBus::Slot *s = slot(3 * i)) {
                // A board releases only a slot that it drives itself; the last driver of a slot
                // owns it.
                if (s->board == board_)
                    *s = SwitchBus::Slot{};
            } else if (w[3 * i] == 1) {
                bus_->local.erase(local_key(3 * i));
            }
            break;
        default:
            break;
        }
    }
}

// The sampled bytes of the request's input termini.
Bytes SwitchTask::sample(const SwitchRequest &q) {
    Bytes out;
    std::lock_guard<std::mutex> g(bus_->mu);
    auto peer = bus_->cable.find(board_);
    for (uint32_t i = 0; i < q.count; ++i) {
        const uint32_t bus = q.words[3 * i], stream = q.words[3 * i + 1], s = q.words[3 * i + 2];
        uint8_t v = 0xFF;
        // Bus 0 is shared; any other is read across the cable. With boards 1 and 2 cabled, board 1
        // sampling (1, 0, 3) gets the pattern that board 2 sent to its local stream 0, slot 3, or
        // 0xFF if there is none.
        if (bus == 0) {
            v = bus_->read(stream, s);
        } else if (peer != bus_->cable.end()) {
            auto it = bus_->local.find({peer->second, uint64_t{stream} << 32 | s});
            if (it != bus_->local.end())
                v = it->second;
        }
        out.push_back(v);
    }
    return out;
}

void SwitchTask::keep(const SwitchRequest &q) {
    const auto &w = q.words;
    switch (q.function) {
    case kEnableSwitch:
        state_ = 1;
        break;
    case kDisableSwitch:
        state_ = 2;
        break;
    case kResetSwitch:
        state_ = 2;
        outputs_.clear();
        break;
    case kConfigBoardClock:
        clock_ = w;
        break;
    case kMakeConnection:
        drive(q);
        for (uint32_t i = 0; i < q.count; ++i) {
            Output &o = outputs_[{w[3 * (q.count + i)], w[3 * (q.count + i) + 1], w[3 * (q.count + i) + 2]}];
            // Clears what an earlier pattern or connection left, so only the new mode's fields are
            // reported.
            o = Output{};
            o.mode = 2;
            std::copy(&w[3 * i], &w[3 * i] + 3, o.in);
        }
        break;
    case kSendPattern:
        drive(q);
        for (uint32_t i = 0; i < q.count; ++i) {
            Output &o = outputs_[{w[3 * i], w[3 * i + 1], w[3 * i + 2]}];
            o = Output{};
            o.mode = 1;
            o.pattern = q.bytes[i];
        }
        break;
    case kDisableOutput:
        drive(q);
        for (uint32_t i = 0; i < q.count; ++i)
            outputs_.erase({w[3 * i], w[3 * i + 1], w[3 * i + 2]});
        break;
    case kConfigLocalTimeslot: {
        // Device record {0, 0, device, parameter}, port record {port, speed, bus, stream, slot}.
        const uint32_t parameter = w[3], port = w[4], speed = w[5];
        // 0xC6 stores the port's bus, stream and slot twice and the speed last, as
        // kGetLocalStreamInfo sends them. 0xCA changes only the speed, and only for a known port:
        // indexing an unknown one would create it.
        if (parameter == 0xC6)
            ports_[port] = {w[6], w[7], w[8], w[6], w[7], w[8], speed};
        else if (parameter == 0xCA && ports_.count(port))
            ports_[port][6] = speed;
        break;
    }
    default:
        break;
    }
}

void SwitchTask::on_message(TaskContext &ctx, const Bytes &msg) {
    SwitchRequest q;
    if (!decode_switch_request(msg, q))
        return;
    ReplyFault f;
    Bytes data;
    {
        // One lock covers the record, the state change and the answer, and ends before the send.
        // The request takes effect even when its fault changes the code or silences the reply.
        std::lock_guard<std::mutex> g(mu_);
        requests_.push_back(q);
        keep(q);
        last_host_ = qb::load_u16(&msg[0]);
        f = faults_.take();
        data = f.data ? *f.data : reply_data(q);
        if (q.function == kSampleInput && !f.data && !data_.count(kSampleInput)) {
            data = sample(q);
            if (corrupt_ >= 0 && static_cast<size_t>(corrupt_) < data.size())
                data[static_cast<size_t>(corrupt_)] ^= 0x5A;
            corrupt_ = -1;
        }
    }
    // Bytes 4-5, the length, are left for send_with_fault, which sets them from the final size.
    Bytes r(kPacketHeader + kHeader, 0);
    qb::store_u16(&r[0], static_cast<uint16_t>(ctx.board() << 8 | kChannel));
    qb::store_u16(&r[2], qb::load_u16(&msg[0]));
    qb::store_be32(&r[8], q.function);
    qb::store_be32(&r[12], f.type.value_or(kResponse));
    qb::store_be32(&r[16], f.code.value_or(0));
    qb::store_be32(&r[20], q.count);
    r.insert(r.end(), data.begin(), data.end());
    send_with_fault(ctx, std::move(r), f);
}

void SwitchTask::set_data(uint32_t function, const Bytes &data) {
    std::lock_guard<std::mutex> g(mu_);
    data_[function] = data;
}

void SwitchTask::fault(uint64_t from_now, const ReplyFault &f) {
    std::lock_guard<std::mutex> g(mu_);
    faults_.set(from_now, f);
}

std::vector<SwitchRequest> SwitchTask::requests() const {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

// Addressed to the channel of the last decoded request, returned in host for the caller to inject
// to. It bypasses send_with_fault, so it writes its own length and uses up no fault.
Bytes SwitchTask::notification(int board, uint32_t function, const Bytes &data, uint16_t &host) const {
    {
        std::lock_guard<std::mutex> g(mu_);
        host = last_host_;
    }
    Bytes r(kPacketHeader + kHeader, 0);
    qb::store_u16(&r[0], static_cast<uint16_t>(board << 8 | kChannel));
    qb::store_u16(&r[2], host);
    qb::store_be32(&r[8], function);
    qb::store_be32(&r[12], kNotification);
    r.insert(r.end(), data.begin(), data.end());
    qb::store_be16(&r[4], static_cast<uint16_t>(r.size()));
    return r;
}

QBSIM_TASK(SwitchTask::kChannel, "switching", [](int board, int) { return std::make_unique<SwitchTask>(board); });

namespace {

constexpr const char *kUsage = "swi data B FUNC HEX | fault B N [code=N] [type=N] [data=HEX] [delay=MS] [silent] [cut=N] "
                               "| notify B FUNC [HEX] | requests B | trunks B N | cable B1 B2 | corrupt B N";

std::string swi_command(Sim &sim, const std::vector<std::string> &w) {
    uint32_t board = 0, n = 0;
    if (!parse_number(w[2], board))
        return std::string("error: usage: ") + kUsage;
    auto *t = dynamic_cast<SwitchTask *>(sim.task(static_cast<int>(board), SwitchTask::kChannel));
    if (!t)
        return "error: board has no switching task";
    std::string hex;
    // Hex may be split into words: 00 ff is read as 00ff.
    for (size_t i = 4; i < w.size(); ++i)
        hex += w[i];
    Bytes bytes;
    if (w[1] == "cable" && w.size() == 4) {
        uint32_t other = 0;
        auto *o = parse_number(w[3], other) ? dynamic_cast<SwitchTask *>(sim.task(static_cast<int>(other), SwitchTask::kChannel))
                                            : nullptr;
        if (!o)
            return std::string("error: usage: ") + kUsage;
        t->cable(*o);
        return "ok";
    }
    if ((w[1] == "trunks" || w[1] == "corrupt") && w.size() == 4) {
        uint32_t v = 0;
        if (!parse_number(w[3], v))
            return std::string("error: usage: ") + kUsage;
        if (w[1] == "trunks")
            t->set_trunks(v);
        else
            t->corrupt_next_sample(v);
        return "ok";
    }
    if (w[1] == "requests" && w.size() == 3) {
        std::ostringstream o;
        const auto qs = t->requests();
        o << "ok " << qs.size() << " requests";
        for (const SwitchRequest &q : qs) {
            o << "\n" << std::hex << "0x" << q.function << std::dec << ' ' << q.count;
            for (uint32_t x : q.words)
                o << ' ' << x;
            if (!q.bytes.empty())
                o << " bytes " << hex_text(q.bytes);
        }
        return o.str();
    }
    // The commands left all take a number here: the reply's for fault (0 is the next), a function
    // code for data and notify.
    if (w.size() < 4 || !parse_number(w[3], n))
        return std::string("error: usage: ") + kUsage;
    // Handled before the hex is parsed, since its words, such as code=5, are not hex.
    if (w[1] == "fault") {
        ReplyFault f;
        std::string err;
        if (!parse_fault(w, 4, f, err))
            return "error: " + err;
        t->fault(n, f);
        return "ok";
    }
    if (!parse_hex_text(hex, bytes))
        return "error: bad hex";
    if (w[1] == "data" && w.size() >= 4) {
        t->set_data(n, bytes);
        return "ok";
    }
    if (w[1] == "notify") {
        uint16_t host = 0;
        const Bytes m = t->notification(static_cast<int>(board), n, bytes, host);
        return sim.inject(static_cast<int>(board), host, m) ? "ok" : "error: no host channel bound";
    }
    return std::string("error: usage: ") + kUsage;
}

QBSIM_COMMAND("swi", 2, 1u << 20, kUsage, swi_command);

} // namespace
} // namespace qbsim
