// The data path's messages on the board channel, shared with the simulator's SS7 data task.
//
// Every path of a board travels on one asynchronous channel between host channel 0x30 and the
// board's SS7 data task on board-side channel 0x30. Each board message is a PacketHeader (source
// 0x30, destination (board << 8) | 0x30, length) and a 4-byte DataHeader, then for a frame the
// frame itself, its FrameHeader unchanged both ways (length in host order, start and end
// big-endian). Board to host, the DataHeader's instance names the path.
#ifndef SS7CHN_WIRE_H
#define SS7CHN_WIRE_H

#include <cstddef>
#include <cstdint>

namespace ss7wire {

constexpr uint8_t kChannel = 0x30; // board-side channel of the SS7 data task, and the host channel

enum Kind : uint8_t {
    kFrame = 1,      // a frame follows
    kCongestion = 2, // the board's congestion level of the instance's path is `level`
};

struct DataHeader {
    uint8_t kind;
    uint8_t instance;
    uint8_t level;
    uint8_t reserved;
};
static_assert(sizeof(DataHeader) == 4, "data header is 4 bytes");

constexpr size_t kPacketHeader = 8;
constexpr size_t kEnvelope = kPacketHeader + sizeof(DataHeader); // bytes in front of a frame
constexpr size_t kFrameHeader = 12;
constexpr size_t kMaxFrame = 1704;

// FrameHeader offsets.
constexpr size_t kInstance = 0, kSubAddress = 1, kEntity = 2, kBoard = 3, kLength = 4, kStart = 8, kEnd = 10;

} // namespace ss7wire

#endif
