// The board-channel and management-channel calls of a management library's confirm fuzzer, as
// doubles: the management channel always opens (handle 3), a send on it succeeds, nothing waits
// from an earlier request, and the wait delivers the fuzzer's confirm as the channel library does
// (whole when it fits, else cut), or times out or fails as the input's wait byte says. Beside
// them, the check the fuzzers make of a call that reads a record back. Included by the one source
// of each fuzz target.
#ifndef MGMT_CHANNEL_DOUBLES_H
#define MGMT_CHANNEL_DOUBLES_H

#include "chn.h"
#include "sigadm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace mgmt_fuzz {
inline std::vector<uint8_t> confirm; // what the next wait delivers
inline uint8_t wait = 0;            // modulo 8: 5 timeout, 6 receive failure, else the confirm

inline void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Runs a call that reads a record of type R back into a heap block of its exact size, so that a
// write past it is caught; a failed call must leave the record as it was.
template <typename R, typename F> void call(F f) {
    auto rec = std::make_unique<R>();
    std::memset(rec.get(), 0xA5, sizeof(R));
    if (f(rec.get()) != 0) {
        const auto *b = reinterpret_cast<const uint8_t *>(rec.get());
        for (size_t i = 0; i < sizeof(R); ++i)
            require(b[i] == 0xA5);
    }
}
} // namespace mgmt_fuzz

extern "C" {

int SS7MgmtInit(uint8_t, uint8_t, uint8_t, int32_t *handle) {
    *handle = 3;
    return 0;
}
int SS7MgmtTerm(uint8_t, uint8_t) { return 0; }

int chn_get_last_error(void) { return CHN_RX_FAIL; }
int __chn_geterr(void) { return CHN_RX_FAIL; }
int chn_send(ChannelHandle h, void *message) { return h == 3 && message ? 0 : -1; }

int chn_get_data(ChannelHandle, void *, uint16_t *length) {
    *length = 0;
    return 0;
}

int chn_wait_msg(ChannelHandle, void *buffer, uint16_t *length, int32_t) {
    switch (mgmt_fuzz::wait % 8) {
    case 5: return 2;
    case 6: return -1;
    default: break;
    }
    const size_t room = *length, n = mgmt_fuzz::confirm.size();
    if (n)
        std::memcpy(buffer, mgmt_fuzz::confirm.data(), std::min(room, n));
    *length = static_cast<uint16_t>(std::min<size_t>(n, 0xffff));
    return n > room ? 1 : 0;
}

} // extern "C"

#endif
