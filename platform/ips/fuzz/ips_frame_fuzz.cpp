// libips's framing of the bytes a peer sends, fed in two pieces as they may arrive: the messages
// taken are the same however the bytes were cut.
#include "ips_frame.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const size_t cut = data[0] % size;
    const uint8_t *bytes = data + 1;
    const size_t n = size - 1;
    std::deque<std::vector<uint8_t>> whole, pieces;
    bool c1 = false, c2 = false;
    const size_t used = ips::split_frames(bytes, n, whole, c1);
    // The first piece, then what it left with the rest.
    const size_t first = cut < n ? cut : n;
    const size_t u1 = ips::split_frames(bytes, first, pieces, c2);
    std::vector<uint8_t> rest(bytes + u1, bytes + n);
    if (!c2) {
        const size_t u2 = ips::split_frames(rest.data(), rest.size(), pieces, c2);
        if (u1 + u2 != used)
            std::abort();
    }
    if (c1 != c2 || (!c1 && whole != pieces) || used > n)
        std::abort();
    return 0;
}
