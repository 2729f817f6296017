// Arbitrary bytes as a received IP-interface reply: qbipReply must stay inside the bytes it is given.
#include "brdip.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x7FFF)
        return 0;
    // A buffer of exactly the bytes received, so that any access past them is caught.
    std::vector<uint8_t> reply(data, data + size);
    uint32_t status = 0;
    qbipReply(reply.data(), static_cast<int16_t>(size), &status);
    return 0;
}
