// The system-information messages of the qbinfo stand-in, shared with the simulator's
// system-information task: a request and a reply behind the PacketHeader, big-endian.
#ifndef QBINFO_WIRE_H
#define QBINFO_WIRE_H

#include <cstddef>
#include <cstdint>

namespace qbinfowire {

constexpr int kChannel = 0x31;            // the board-side task
constexpr uint32_t kMagic = 0x51425349;   // "QBSI"
constexpr uint32_t kTypeRequest = 1, kTypeReply = 2, kTypeNotification = 3;
constexpr size_t kHeader = 8;             // PacketHeader

// Request: PacketHeader, then magic, type 1, 8 reserved bytes.
constexpr size_t kRequestSize = kHeader + 16;
// Reply: PacketHeader, then magic, type, error, board model, 32 bytes of description.
constexpr size_t kReplyBody = 48;
constexpr size_t kReplySize = kHeader + kReplyBody;
constexpr size_t kOffMagic = 0, kOffType = 4, kOffError = 8, kOffModel = 12, kOffText = 16;

} // namespace qbinfowire

#endif
