// The board path of the SS7 managers: the FrameHeader in front of every frame, the data path calls
// as the common commands use them, and the statistics record.
#ifndef SVC_PATH_H
#define SVC_PATH_H

#include "svc_frame.h"
#include "ss7chn.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace svc {

// The 12 bytes in front of every frame; the message is data[start .. end), data from byte 12.
struct FrameHeader {
    uint8_t instance;
    uint8_t subAddress;
    uint8_t entity;
    uint8_t board;
    uint16_t length; // host order
    uint16_t reserved;
    uint16_t start; // big-endian towards and from the board
    uint16_t end;
};
static_assert(sizeof(FrameHeader) == 12, "FrameHeader is 12 bytes");
static_assert(offsetof(FrameHeader, length) == 4 && offsetof(FrameHeader, start) == 8 &&
                  offsetof(FrameHeader, end) == 10,
              "FrameHeader offsets");
constexpr size_t kFrameData = sizeof(FrameHeader);

// Bytes 0-3 and the length.
void write_header(uint8_t *frame, uint8_t instance, uint8_t sub, uint8_t entity, uint8_t board, uint16_t length);
// Start and end in host order, and their conversions in place.
void set_indexes(uint8_t *frame, uint16_t start, uint16_t end);
uint16_t start_index(const uint8_t *frame);
uint16_t end_index(const uint8_t *frame);
void indexes_to_big(uint8_t *frame);
void indexes_to_host(uint8_t *frame);

// The message data[start .. end) of a frame read (indexes big-endian, as the board sends them,
// data from frame byte base) lies inside the len bytes read and inside an area of `area` bytes.
bool frame_fits(const uint8_t *frame, size_t len, size_t base, size_t area);

// What a read of the board path brought.
enum class Got { Frame, Nothing, BadFrame, Failed };

// Reads the oldest waiting frame into buf, at most max bytes, and checks it before any byte of it is
// used: the data path promises the FrameHeader layout, not indexes that fit. A frame whose header
// was not delivered whole, whose start index (big-endian, as the board sends it) lies above its end
// index, or whose message runs past the bytes delivered or past the reader's area of `area` bytes
// (header included) is dropped and counted in `bad`. len receives the bytes delivered.
Got get_frame(uint32_t path, uint8_t *buf, uint32_t max, size_t area, int16_t &len, std::atomic<uint32_t> &bad);

// Hands a built frame to the path: 0, or ORVERR_DRIVER_SEND_FAILED.
int send_frame(uint32_t path, void *frame);

// Writes the path's statistics words in the given order as u32 at out[0], out[4], ...
void stats_words(const Ss7ChnStats &s, const int8_t *order, size_t n, uint8_t *out);

} // namespace svc

#endif
