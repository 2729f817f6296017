// Fuzzes what boardmond does with a received channel-25 message: the body's bounds, then the
// statistics conversion of the body as the board thread copies it into an event.
#include "bm_msg.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1412)
        return 0;
    std::vector<uint8_t> msg(data, data + size);
    size_t at = 0, n = 0;
    if (!bmMsgBody(msg.data(), msg.size(), &at, &n))
        return 0;
    if (at + n > msg.size())
        __builtin_trap();
    std::vector<uint8_t> body(msg.begin() + static_cast<long>(at), msg.begin() + static_cast<long>(at + n));
    bmStatsToHost(body.data(), body.size());
    return 0;
}
