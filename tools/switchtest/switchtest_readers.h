// The readers of switchtest's replies (after qbswiReply has checked and converted them): the
// trunk count of a capabilities reply and the sampled bytes of a sample reply.
#ifndef SWITCHTEST_READERS_H
#define SWITCHTEST_READERS_H

#include "qbswi.h"

#include <cstddef>
#include <cstdint>

namespace switchtest {

// Trunks of a board: its local streams of device 0xA0 among the first 80 listed, halved.
// qbswiReply has checked that the reply holds every pair its count announces.
inline uint16_t trunk_count_of(const SwitchReply *r) {
    const uint32_t n = r[13] < 80 ? r[13] : 80;
    uint32_t streams = 0;
    for (uint32_t i = 0; i < n; ++i)
        streams += r[15 + 2 * i] == 0xA0;
    return static_cast<uint16_t>(streams / 2);
}

// The sampled bytes of a reply of length bytes (behind its PacketHeader), or nullptr when it
// holds fewer than the asked ones.
inline const uint8_t *samples_of(const SwitchReply *r, size_t length, uint32_t asked) {
    if (r[3] < asked || length < 20 + size_t{asked})
        return nullptr;
    return reinterpret_cast<const uint8_t *>(r) + 20;
}

} // namespace switchtest

#endif
