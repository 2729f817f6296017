// Packets between the driver stand-in (qbdrv) and the board simulator. Each open of a device node is
// one SOCK_SEQPACKET connection to "<sim dir>/qbpci" or "<sim dir>/qbpex"; one record is one packet:
// a WireHeader, then ctl_len control bytes, then data_len data bytes (a length of -1: no such part).
#ifndef QBDRV_WIRE_H
#define QBDRV_WIRE_H

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qbwire {

enum Kind : uint32_t {
    kOpened = 1,     // sim -> host, first packet of a stream: value = stream id
    kPut = 2,        // host -> sim: band, value = put flags, control and data parts
    kMsg = 3,        // sim -> host: a message of the stream, band, control and data parts
    kIoctl = 4,      // host -> sim: value = command, seq; data = argument block
    kIoctlReply = 5, // sim -> host: value = result (-1: failed), error = errno, seq; data = block back
};

struct WireHeader {
    uint32_t kind;
    int32_t band;
    int32_t ctl_len;  // -1: no control part
    int32_t data_len; // -1: no data part
    int32_t value;
    int32_t error;
    uint32_t seq;
    uint32_t reserved;
};
static_assert(sizeof(WireHeader) == 32, "wire header is 32 bytes");

constexpr int kMaxCtl = 65536;   // largest control part (a shadow stream carries board messages in it)
constexpr int kMaxData = 65536;  // largest data part or ioctl block
constexpr size_t kMaxPacket = sizeof(WireHeader) + kMaxCtl + kMaxData;

constexpr const char *kPciSocket = "qbpci";
constexpr const char *kPexSocket = "qbpex";
constexpr const char *kControlSocket = "control";
// Echoes every packet back: the bare round trip that benchmarks measure the driver path against.
constexpr const char *kEchoSocket = "echo";

// Splits one received packet; false when the lengths do not match the bytes received.
inline bool parse(const uint8_t *buf, size_t n, WireHeader &h, const uint8_t *&ctl, const uint8_t *&data) {
    if (n < sizeof h)
        return false;
    std::memcpy(&h, buf, sizeof h);
    if (h.ctl_len < -1 || h.ctl_len > kMaxCtl || h.data_len < -1 || h.data_len > kMaxData)
        return false;
    size_t c = h.ctl_len > 0 ? static_cast<size_t>(h.ctl_len) : 0;
    size_t d = h.data_len > 0 ? static_cast<size_t>(h.data_len) : 0;
    if (sizeof h + c + d != n)
        return false;
    ctl = buf + sizeof h;
    data = ctl + c;
    return true;
}

// Builds one packet from a header and its parts (lengths taken from the header).
inline std::vector<uint8_t> pack(const WireHeader &h, const void *ctl, const void *data) {
    size_t c = h.ctl_len > 0 ? static_cast<size_t>(h.ctl_len) : 0;
    size_t d = h.data_len > 0 ? static_cast<size_t>(h.data_len) : 0;
    std::vector<uint8_t> p(sizeof h + c + d);
    std::memcpy(p.data(), &h, sizeof h);
    if (c && ctl)
        std::memcpy(p.data() + sizeof h, ctl, c);
    if (d && data)
        std::memcpy(p.data() + sizeof h + c, data, d);
    return p;
}

// A driver stream costs the host a few descriptors where a real stream costs one, and a simulator
// in the same process costs one more: lift the soft descriptor limit towards the hard one.
inline void raise_descriptor_limit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return;
    const rlim_t want = rl.rlim_max == RLIM_INFINITY || rl.rlim_max > 65536 ? 65536 : rl.rlim_max;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < want) {
        rl.rlim_cur = want;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

} // namespace qbwire

#endif
