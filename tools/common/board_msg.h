// The board maintenance message: the 8-byte BoardMsgHeader behind the PacketHeader of a board
// message (or at the start of a UDP datagram), the flash category's messages, the transfer's
// sequence counter and image checksum. Multi-byte fields of these messages are big-endian on the
// wire; the structures hold them as they travel.
#ifndef QB_BOARD_MSG_H
#define QB_BOARD_MSG_H

#include "chn.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qbtool {

struct BoardMsgHeader {
    uint8_t format;    // always 2
    uint8_t one;       // always 1
    uint8_t category;  // 1 flash, 5 diagnostics
    uint8_t command;
    uint8_t direction; // 1 request, 2 reply, 3 progress event
    uint8_t reserved[3];
};
static_assert(sizeof(BoardMsgHeader) == 8, "BoardMsgHeader is 8 bytes");

constexpr uint8_t kMsgFormat = 2;
constexpr uint8_t kCategoryFlash = 1;
constexpr uint8_t kCategoryDiag = 5;
constexpr uint8_t kDirRequest = 1;
constexpr uint8_t kDirReply = 2;
constexpr uint8_t kDirEvent = 3;

// A reply: the header, the completion code, two unread bytes, the result, then its data.
struct BoardReply {
    BoardMsgHeader hdr;
    uint16_t ccode; // big-endian, 0 = success
    uint8_t spare[2];
    uint32_t result; // big-endian
};
static_assert(sizeof(BoardReply) == 16, "a reply's fixed part is 16 bytes");
static_assert(offsetof(BoardReply, ccode) == 8 && offsetof(BoardReply, result) == 12, "reply offsets");
constexpr size_t kReplyData = sizeof(BoardReply);

// Receive buffer of the tools, PacketHeader included; on UDP the datagram fills it less the
// PacketHeader.
constexpr size_t kBoardMsgBuffer = 1996;
constexpr size_t kUdpMsgBuffer = kBoardMsgBuffer - sizeof(PacketHeader);
constexpr uint16_t kBoardUdpPort = 50002;

// Flash commands and progress events (category 1).
enum : uint8_t {
    kFlashBurn = 0x80,    // also the "programming" progress event
    kFlashReadId = 0x81,
    kFlashImageStart = 0x82,
    kFlashImageData = 0x83,
    kFlashImageEnd = 0x84,
    kFlashErasing = 0x85, // progress event
    kFlashVerifying = 0x86, // progress event
};

constexpr size_t kIdRecordSize = 256;
constexpr size_t kFlashBlock = 1024;

struct FlashReadId {
    BoardMsgHeader hdr;
    uint32_t image_type;
};
struct FlashImageStart {
    BoardMsgHeader hdr;
    uint32_t image_type;
    uint32_t image_size;
    uint16_t sequence;
    uint8_t record[kIdRecordSize];
    uint8_t reserved[2];
};
struct FlashImageData {
    BoardMsgHeader hdr;
    uint32_t image_type;
    uint32_t offset;
    uint32_t length; // 1..1024
    uint16_t sequence;
    uint8_t data[kFlashBlock + 2]; // the block, then 2 reserved bytes
};
struct FlashImageEnd {
    BoardMsgHeader hdr;
    uint32_t image_type;
    uint16_t checksum;
    uint16_t sequence;
};
static_assert(sizeof(FlashReadId) == 12, "read id is 12 bytes");
static_assert(sizeof(FlashImageStart) == 276 && offsetof(FlashImageStart, image_size) == 12 &&
                  offsetof(FlashImageStart, sequence) == 16 && offsetof(FlashImageStart, record) == 18,
              "image start layout");
static_assert(offsetof(FlashImageData, offset) == 12 && offsetof(FlashImageData, length) == 16 &&
                  offsetof(FlashImageData, sequence) == 20 && offsetof(FlashImageData, data) == 22,
              "image data layout");
static_assert(sizeof(FlashImageEnd) == 16 && offsetof(FlashImageEnd, checksum) == 12 &&
                  offsetof(FlashImageEnd, sequence) == 14,
              "image end layout");
constexpr size_t kFlashDataFixed = offsetof(FlashImageData, data) + 2; // length of a data message less n
constexpr size_t kFlashReadIdReply = kReplyData + kIdRecordSize;     // 272

// Fills a request header of the category.
inline void board_msg_request(BoardMsgHeader &h, uint8_t category, uint8_t command) {
    h = BoardMsgHeader{kMsgFormat, 1, category, command, kDirRequest, {0, 0, 0}};
}

// The transfer's 16-bit sequence counter: its first value is the low 16 bits of the first value
// of the standard generator, which is not seeded, so every run starts from the same number.
inline uint16_t flash_first_sequence() { return static_cast<uint16_t>(std::rand() & 0xFFFF); }

// The image checksum: a 16-bit ones'-complement sum of big-endian byte pairs, carries folded back,
// not complemented. Bytes may come in blocks of any size; a last odd byte counts as the high byte
// of a word whose low byte is 0.
class FlashChecksum {
public:
    void reset() { sum_ = 0, odd_ = -1; }
    void add(const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (odd_ < 0) {
                odd_ = p[i];
            } else {
                fold(static_cast<uint32_t>(odd_ << 8 | p[i]));
                odd_ = -1;
            }
        }
    }
    uint16_t value() const {
        uint32_t s = sum_;
        if (odd_ >= 0) {
            s += static_cast<uint32_t>(odd_ << 8);
            s = (s & 0xFFFF) + (s >> 16);
        }
        return static_cast<uint16_t>(s);
    }

private:
    void fold(uint32_t w) {
        sum_ += w;
        sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    }
    uint32_t sum_ = 0;
    int odd_ = -1;
};

} // namespace qbtool

#endif
