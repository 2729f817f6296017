// The board's SS7 data task: see ss7data_task.h.
#include "ss7data_task.h"

#include "../../chan/qb_bytes.h"
#include "../../platform/ss7chn/ss7chn_wire.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qbsim {
namespace {

using namespace ss7wire;

constexpr uint8_t kBindReq = 161, kBindCfm = 176;
constexpr uint8_t kIsupBindReq = 4, kIsupBindCfm = 8;
constexpr uint8_t kMtpBindReq = 4, kMtpBindCfm = 5;
constexpr uint8_t kTcapBindReq = 161, kTcapBindCfm = 184;
constexpr uint8_t kTupBindReq = 4, kTupBindCfm = 5;

// A board message of the data path: PacketHeader (length big-endian) and DataHeader, then body.
Bytes envelope(int board, uint8_t kind, uint8_t instance, uint8_t level, const Bytes &body) {
    Bytes m(kEnvelope + body.size());
    const uint16_t src = static_cast<uint16_t>(board << 8 | kChannel), dst = kChannel;
    qb::store_u16(&m[0], src);
    qb::store_u16(&m[2], dst);
    qb::store_be16(&m[4], static_cast<uint16_t>(m.size()));
    m[8] = kind;
    m[9] = instance;
    m[10] = level;
    std::copy(body.begin(), body.end(), m.begin() + kEnvelope);
    return m;
}

// The message data[start .. end) of a frame from the host, when its indexes fit.
bool message_of(const Bytes &f, const uint8_t *&m, size_t &n) {
    const size_t start = qb::load_be16(&f[kStart]), end = qb::load_be16(&f[kEnd]);
    if (start > end || kFrameHeader + end > f.size())
        return false;
    m = &f[kFrameHeader + start];
    n = end - start;
    return true;
}

// A layer's answer to a bind request: the confirm frame, or empty. SCCP, ISUP, MTP3 and M3UA confirm
// with a message at start index 0; TCAP and TUP with a record of their own.
Bytes sccp_confirm(int board, const Bytes &f) {
    const uint8_t *m;
    size_t n;
    if (!message_of(f, m, n) || n < 5 || m[0] != kBindReq)
        return {};
    return ss7data::frame(board, f[kInstance], Ss7DataTask::kSccpEntity, {kBindCfm, m[1], m[2], m[3], m[4], 0});
}

Bytes isup_confirm(int board, const Bytes &f) {
    const uint8_t *m;
    size_t n;
    if (!message_of(f, m, n) || n < 5 || m[0] != kIsupBindReq)
        return {};
    return ss7data::frame(board, f[kInstance], Ss7DataTask::kIsupEntity, {kIsupBindCfm, m[1], m[2], m[3], m[4]});
}

// TCAP: byte 12 161 -> a 32-byte record, byte 12 184, start 0, end 21, bytes 16-23 as requested.
Bytes tcap_confirm(int board, const Bytes &f) {
    if (f.size() < 24 || f[12] != kTcapBindReq)
        return {};
    Bytes r(32, 0);
    std::copy(f.begin() + 16, f.begin() + 24, r.begin() + 16);
    r[12] = kTcapBindCfm;
    return ss7data::tcap_frame(board, f[kInstance], r, 21);
}

// TUP: byte 44 4 -> a 340-byte record, byte 44 5, its bind values (bytes 16-43) as requested.
Bytes tup_confirm(int board, const Bytes &f) {
    if (f.size() < 45 || f[44] != kTupBindReq)
        return {};
    Bytes r(340, 0);
    std::copy(f.begin() + 16, f.begin() + 44, r.begin() + 16);
    r[12] = r[44] = kTupBindCfm;
    return ss7data::tup_frame(board, f[kInstance], r);
}

// MTP3 and M3UA (one layer, entity 0x15): the message is data[start .. end); the frame's length
// runs past it (the managers declare the whole pack buffer) and is never read.
Bytes mtp_confirm(int board, const Bytes &f) {
    const uint8_t *m;
    size_t n;
    if (!message_of(f, m, n) || n < 1 || m[0] != kMtpBindReq)
        return {};
    return ss7data::frame(board, f[kInstance], Ss7DataTask::kMtpEntity, {kMtpBindCfm, 0});
}

struct Layer {
    uint8_t entity;
    Bytes (*confirm)(int board, const Bytes &frame);
};
const Layer kLayers[] = {
    {Ss7DataTask::kSccpEntity, sccp_confirm},
    {Ss7DataTask::kIsupEntity, isup_confirm},
    {Ss7DataTask::kMtpEntity, mtp_confirm},
    {Ss7DataTask::kTcapEntity, tcap_confirm},
    {Ss7DataTask::kTupEntity, tup_confirm},
};

} // namespace

void Ss7DataTask::on_message(TaskContext &ctx, const Bytes &msg) {
    if (msg.size() < kEnvelope + kFrameHeader || msg[kPacketHeader] != kFrame)
        return;
    ++received_;
    const Bytes f(msg.begin() + kEnvelope, msg.end());
    for (const Layer &l : kLayers) {
        if (f[kEntity] != l.entity || holds(l.entity))
            continue;
        const Bytes cfm = l.confirm(ctx.board(), f);
        if (!cfm.empty())
            ctx.send_to_host(envelope(ctx.board(), kFrame, f[kInstance], 0, cfm));
    }
}

QBSIM_TASK(Ss7DataTask::kChannel, "ss7data", [](int, int) { return std::make_unique<Ss7DataTask>(); });

namespace ss7data {

Bytes frame(int board, uint8_t instance, uint8_t entity, const Bytes &message, uint16_t start) {
    Bytes f(kFrameHeader + start + message.size());
    f[kInstance] = instance;
    f[kEntity] = entity;
    f[kBoard] = static_cast<uint8_t>(board);
    qb::store_u16(&f[kLength], static_cast<uint16_t>(f.size()));
    qb::store_be16(&f[kStart], start);
    qb::store_be16(&f[kEnd], static_cast<uint16_t>(start + message.size()));
    std::copy(message.begin(), message.end(), f.begin() + kFrameHeader + start);
    return f;
}

Bytes tcap_frame(int board, uint8_t instance, const Bytes &record, uint16_t end) {
    Bytes f(record.begin(), record.begin() + std::min<size_t>(record.size(), size_t(11) + end));
    f.resize(size_t(11) + end, 0);
    f[kInstance] = instance;
    f[kEntity] = Ss7DataTask::kTcapEntity;
    f[kBoard] = static_cast<uint8_t>(board);
    qb::store_u16(&f[kLength], static_cast<uint16_t>(f.size()));
    qb::store_be16(&f[kStart], 0);
    qb::store_be16(&f[kEnd], end);
    return f;
}

Bytes tup_frame(int board, uint8_t instance, const Bytes &record) {
    Bytes f(record);
    f.resize(340, 0);
    f[kInstance] = instance;
    f[kEntity] = Ss7DataTask::kTupEntity;
    f[kBoard] = static_cast<uint8_t>(board);
    qb::store_u16(&f[kLength], 340);
    qb::store_be16(&f[kStart], 0);
    qb::store_be16(&f[kEnd], 328);
    return f;
}

std::vector<Bytes> frames(const Sim &sim, int board) {
    std::vector<Bytes> out;
    for (const auto &m : sim.task_messages(board, Ss7DataTask::kChannel))
        if (m.second.size() >= kEnvelope && m.second[kPacketHeader] == kFrame)
            out.emplace_back(m.second.begin() + kEnvelope, m.second.end());
    return out;
}

bool send_frame(Sim &sim, int board, uint8_t instance, const Bytes &f) {
    return sim.inject(board, kChannel, envelope(board, kFrame, instance, 0, f));
}

bool send_message(Sim &sim, int board, uint8_t instance, uint8_t entity, const Bytes &message, uint16_t start) {
    return send_frame(sim, board, instance, frame(board, instance, entity, message, start));
}

bool report_congestion(Sim &sim, int board, uint8_t instance, uint8_t level) {
    return sim.inject(board, kChannel, envelope(board, kCongestion, instance, level, {}));
}

void hold_confirms(Sim &sim, int board, uint8_t entity, bool hold) {
    if (auto *d = dynamic_cast<Ss7DataTask *>(sim.task(board, kChannel)))
        d->hold_confirms(entity, hold);
}

} // namespace ss7data

namespace {

// Control-socket commands:
//   ss7 frames B                      the frames the task on board B received, "<hex>" each
//   ss7 send B INST ENTITY START HEX  a frame with message HEX at data[START] to the instance's path
//   ss7 frame B INST HEX              any bytes as a frame to the instance's path
//   ss7 cong B INST LEVEL             a congestion report for the instance's path
//   ss7 hold B ENTITY on|off          hold (or answer again) the layer's bind confirms
using Words = std::vector<std::string>;

bool number(const std::string &w, uint32_t max, uint32_t &v) {
    if (w.empty() || !std::isdigit(static_cast<unsigned char>(w[0])))
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long n = std::strtoul(w.c_str(), &end, 0);
    if (errno || *end || n > max)
        return false;
    v = static_cast<uint32_t>(n);
    return true;
}

bool hex(const Words &w, size_t from, Bytes &out) {
    std::string s;
    for (size_t i = from; i < w.size(); ++i)
        s += w[i];
    if (s.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(s[i])) || !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
            return false;
        out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    }
    return true;
}

#define USAGE                                                                                          \
    "ss7 frames B | send B INST ENTITY START HEX | frame B INST HEX | cong B INST LEVEL | hold B ENTITY on|off"

std::string ss7_command(Sim &sim, const Words &w) {
    const std::string &what = w[1];
    uint32_t board = 0, inst = 0, entity = 0, start = 0, level = 0;
    if (!number(w[2], 255, board))
        return "error: bad board";
    if (what == "frames" && w.size() == 3) {
        static const char digits[] = "0123456789abcdef";
        const auto frames = ss7data::frames(sim, static_cast<int>(board));
        std::string out = "ok " + std::to_string(frames.size());
        for (const Bytes &f : frames) {
            out += "\n";
            for (uint8_t c : f) {
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        }
        return out;
    }
    if (what == "hold" && w.size() == 5 && (w[4] == "on" || w[4] == "off")) {
        if (!number(w[3], 255, entity))
            return "error: bad entity";
        ss7data::hold_confirms(sim, static_cast<int>(board), static_cast<uint8_t>(entity), w[4] == "on");
        return "ok";
    }
    if (w.size() < 5 || !number(w[3], 255, inst))
        return "error: usage: " USAGE;
    const int b = static_cast<int>(board);
    const uint8_t i = static_cast<uint8_t>(inst);
    bool sent = false;
    Bytes bytes;
    if (what == "cong" && w.size() == 5) {
        if (!number(w[4], 255, level))
            return "error: bad level";
        sent = ss7data::report_congestion(sim, b, i, static_cast<uint8_t>(level));
    } else if (what == "frame") {
        if (!hex(w, 4, bytes))
            return "error: bad hex";
        sent = ss7data::send_frame(sim, b, i, bytes);
    } else if (what == "send" && w.size() >= 7) {
        if (!number(w[4], 255, entity) || !number(w[5], 1600, start) || !hex(w, 6, bytes))
            return "error: bad entity, start or hex";
        sent = ss7data::send_message(sim, b, i, static_cast<uint8_t>(entity), bytes, static_cast<uint16_t>(start));
    } else {
        return "error: usage: " USAGE;
    }
    return sent ? "ok" : "error: no data path bound on that board";
}

QBSIM_COMMAND("ss7", 2, 1u << 20, USAGE, ss7_command);

} // namespace
} // namespace qbsim
