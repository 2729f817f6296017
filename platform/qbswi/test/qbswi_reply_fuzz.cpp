// Arbitrary bytes as a received switching reply: qbswiReply stays inside them, and every word a
// printer reads of a reply it accepts lies inside them.
#include "qbswi.h"
#include "qbswi_wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x7FFF)
        return 0;
    std::vector<uint8_t> reply(data, data + size);
    uint32_t code = 0;
    const SwitchReply *r = qbswiReply(reply.data(), static_cast<int16_t>(size), &code);
    if (!r || r[1] != qbswi::kResponse || code != 0)
        return 0;
    const size_t n = size - qbswi::kPacketHeader;
    size_t need = 0;
    switch (r[0]) {
    case qbswi::kGetSwitchCaps: need = (qbswi::kCapsPairsAt + 2 * size_t{r[13]}) * 4; break;
    case qbswi::kSampleInput: need = 20 + (r[3] ? size_t{r[3]} : 1); break;
    case qbswi::kGetLocalStreamInfo: need = (8 + 32 * 7) * 4; break;
    case qbswi::kGetBoardClock: need = 64; break;
    case qbswi::kGetOutputState: need = 34; break;
    case qbswi::kGetStatus: need = 36; break;
    }
    if (need > n)
        std::abort();
    return 0;
}
