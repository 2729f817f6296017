// The two-host harness's decoders: an IPv4 UDP datagram as a packet socket hands it over (the IP
// header first), and the status records of a raw HMI event stream.
#ifndef TH_PACKET_H
#define TH_PACKET_H

#include "qb_bytes.h"

#include <cstddef>
#include <cstdint>

namespace th {

struct UdpView {
    uint32_t src = 0, dst = 0;  // IPv4 addresses, host order
    uint16_t sport = 0, dport = 0;
    const uint8_t *payload = nullptr;
    size_t length = 0;  // payload bytes
};

// The UDP datagram in packet bytes [0, size): false for anything but a whole, unfragmented IPv4
// UDP datagram whose lengths lie inside the bytes.
inline bool parse_udp(const uint8_t *p, size_t size, UdpView &out) {
    if (size < 20 || (p[0] >> 4) != 4)
        return false;
    const size_t ihl = static_cast<size_t>(p[0] & 0x0F) * 4;
    const size_t total = qb::load_be16(p + 2);
    if (ihl < 20 || total < ihl + 8 || total > size || p[9] != 17)
        return false;
    if ((qb::load_be16(p + 6) & 0x3FFF) != 0)  // more fragments, or not the first
        return false;
    const uint8_t *u = p + ihl;
    const size_t ulen = qb::load_be16(u + 4);
    if (ulen < 8 || ulen > total - ihl)
        return false;
    out.src = qb::load_be32(p + 12);
    out.dst = qb::load_be32(p + 16);
    out.sport = qb::load_be16(u);
    out.dport = qb::load_be16(u + 2);
    out.payload = u + 8;
    out.length = ulen - 8;
    return true;
}

// One status record of an event stream (9 bytes: code, 2 bytes, board, "HM", 2 bytes, code again):
// false when the message is shorter or lacks the magic.
inline bool parse_status_record(const uint8_t *p, size_t size, uint8_t &code, uint8_t &board) {
    if (size < 9 || p[4] != 'H' || p[5] != 'M')
        return false;
    code = p[0];
    board = p[3];
    return true;
}

// The Internet checksum of bytes [0, size) added to sum (the pseudo-header's part).
inline uint16_t inet_checksum(const uint8_t *p, size_t size, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += qb::load_be16(p + i);
    if (size & 1)
        sum += static_cast<uint32_t>(p[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

} // namespace th

#endif
