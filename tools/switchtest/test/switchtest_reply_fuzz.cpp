// Arbitrary switching replies through switchtest's readers, as the phase machine reads them.
#include "qbswi.h"
#include "switchtest_readers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Takes the first byte as the number of samples to ask for and the rest as a reply, and runs
// trunk_count_of and samples_of on what qbswiReply accepts as a response.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 0x7FFF)
        return 0;
    // Ranges up to 129, just past the 128 slots of a stream.
    const uint32_t asked = data[0] % 130;
    std::vector<uint8_t> reply(data + 1, data + size);
    uint32_t code = 0;
    const SwitchReply *r = reply.empty() ? nullptr : qbswiReply(reply.data(), static_cast<int16_t>(reply.size()), &code);
    if (!r || code != 0 || r[1] != 2)
        return 0;
    volatile unsigned sink = 0;
    if (r[0] == 7)
        sink = sink + switchtest::trunk_count_of(r);
    if (const uint8_t *s = switchtest::samples_of(r, reply.size() - 8, asked))
        for (uint32_t i = 0; i < asked; ++i)
            sink = sink + s[i];
    return 0;
}
