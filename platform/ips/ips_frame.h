// The framing of libips: each message behind a 4-byte big-endian length.
#ifndef IPS_FRAME_H
#define IPS_FRAME_H

#include "qb_bytes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace ips {

constexpr size_t kMaxMessage = 1u << 20; // a longer length word marks the stream corrupt

// Takes every whole message from the front of bytes [0, size) into out; returns how many bytes
// they used. corrupt is set at a length word above kMaxMessage (nothing after it is taken).
inline size_t split_frames(const uint8_t *bytes, size_t size, std::deque<std::vector<uint8_t>> &out, bool &corrupt) {
    size_t at = 0;
    corrupt = false;
    while (size - at >= 4) {
        const uint32_t len = qb::load_be32(bytes + at);
        if (len > kMaxMessage) {
            corrupt = true;
            break;
        }
        if (size - at - 4 < len)
            break;
        out.emplace_back(bytes + at + 4, bytes + at + 4 + len);
        at += 4 + len;
    }
    return at;
}

} // namespace ips

#endif
