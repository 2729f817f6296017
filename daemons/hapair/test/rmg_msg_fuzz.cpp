// Fuzzes what the receiver makes of a datagram from the mate: only a 16-byte message of one of the
// 17 types with the right signature becomes an event, and its event value holds the network
// status byte and the extracting bit only.
#include "rmg.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The receive buffer holds 16 bytes; a longer datagram is judged by its length alone.
    std::vector<uint8_t> buf(data, data + (size < sizeof(RmgMsg) ? size : sizeof(RmgMsg)));
    RmgRxMsg msg;
    const RmgRxVerdict verdict = RmgMsgDecode(buf.data(), size, &msg);
    if (verdict == RMG_RX_POST) {
        if (size != sizeof(RmgMsg) || std::memcmp(data, "RGMR", 4) != 0 || !RmgIsMsgType(msg.type) ||
            (msg.value & ~0x100FFu) != 0 || msg.node != data[9] || msg.reason != data[10])
            __builtin_trap();
    } else if ((verdict == RMG_RX_SHORT) != (size < sizeof(RmgMsg)) || (verdict == RMG_RX_LONG) != (size > sizeof(RmgMsg))) {
        __builtin_trap();
    }
    return 0;
}
