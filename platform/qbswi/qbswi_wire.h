// Wire layout of the switching messages between libqbswi and the board's switching task
// (board-side channel 0xF1), shared by the library and the simulator.
//
// Request: PacketHeader, then the header words {function, type 1, 0, item count, 0}, then each
// argument of the builder in the order taken: word records as contiguous big-endian words, arrays
// element by element, byte records (carrier configuration, pattern bytes) unchanged.
// Reply: PacketHeader, then {function, type (2 response, 3 notification), completion code, item
// count, 0} and the function's data from word 5, big-endian but for the byte fields: the sampled
// bytes from byte 20 and the mode and pattern bytes at 32 and 33 of an output state.
#ifndef QBSWI_WIRE_H
#define QBSWI_WIRE_H

#include <stddef.h>
#include <stdint.h>

namespace qbswi {

constexpr uint8_t kChannel = 0xF1;
constexpr size_t kPacketHeader = 8;
constexpr size_t kHeaderWords = 5;
constexpr size_t kHeader = kHeaderWords * 4; // of a request or reply, behind the PacketHeader
constexpr uint32_t kMaxItems = 256;          // termini of one counted request

enum Function : uint32_t {
    kDisableSwitch = 1, kEnableSwitch = 2, kDisableOutput = 3, kGetOutputState = 4, kMakeConnection = 5,
    kGetSwitchCaps = 7, kResetSwitch = 8, kSampleInput = 9, kSendPattern = 0x0A, kConfigNetrefClock = 0x0B,
    kGetBoardClock = 0x0C, kConfigBoardClock = 0x0E, kConfigLocalStream = 0x13, kGetLocalStreamInfo = 0x14,
    kConfigLocalTimeslot = 0x15, kGetStatus = 0x80, kLocalStreamNotif = 0x81
};

enum MsgType : uint32_t { kRequest = 1, kResponse = 2, kNotification = 3 };

// Kinds of the argument segments of a request.
enum class Seg : uint8_t {
    None,
    Words,     // a record of n words
    Bytes,     // a record of n bytes
    Termini,   // item count termini of 3 words
    ItemBytes, // item count bytes
};

struct SegSpec {
    Seg kind;
    uint16_t n; // words or bytes of a record
};

struct FunctionSpec {
    uint32_t function;
    SegSpec segs[2];
    bool counted;       // the builder takes an item count (1..kMaxItems)
    uint32_t length;    // a fixed record length the builder is given (port 20, carrier 60), else 0
    uint16_t reply_min; // bytes of a good response behind the PacketHeader, counted parts aside
};

// Replies: GET_SWITCH_CAPS words 5..13 and word 13 pairs from word 14; GET_BOARD_CLOCK words
// 5..15; GET_STATUS words 5..8; GET_OUTPUT_STATE terminus words 5..7, mode byte 32, pattern 33;
// SAMPLE_INPUT item count bytes from byte 20; GET_LOCAL_STREAM_INFO words 5..7 and 32 entries of
// 7 words from word 8.
constexpr size_t kCapsPairsAt = 14, kStreamEntries = 32, kStreamEntryWords = 7;

constexpr FunctionSpec kFunctions[] = {
    {kDisableSwitch, {{Seg::None, 0}, {Seg::None, 0}}, false, 0, 20},
    {kEnableSwitch, {{Seg::None, 0}, {Seg::None, 0}}, false, 0, 20},
    {kDisableOutput, {{Seg::Termini, 0}, {Seg::None, 0}}, true, 0, 20},
    {kGetOutputState, {{Seg::Termini, 0}, {Seg::None, 0}}, true, 0, 34},
    {kMakeConnection, {{Seg::Termini, 0}, {Seg::Termini, 0}}, true, 0, 20},
    {kGetSwitchCaps, {{Seg::None, 0}, {Seg::None, 0}}, false, 0, 56},
    {kResetSwitch, {{Seg::None, 0}, {Seg::None, 0}}, false, 0, 20},
    {kSampleInput, {{Seg::Termini, 0}, {Seg::None, 0}}, true, 0, 20},
    {kSendPattern, {{Seg::ItemBytes, 0}, {Seg::Termini, 0}}, true, 0, 20},
    {kConfigNetrefClock, {{Seg::Words, 4}, {Seg::None, 0}}, false, 0, 20},
    {kGetBoardClock, {{Seg::None, 0}, {Seg::None, 0}}, false, 0, 64},
    {kConfigBoardClock, {{Seg::Words, 9}, {Seg::None, 0}}, false, 0, 20},
    {kConfigLocalStream, {{Seg::Words, 3}, {Seg::Bytes, 60}}, false, 60, 20},
    {kGetLocalStreamInfo, {{Seg::Words, 3}, {Seg::None, 0}}, false, 0, (8 + kStreamEntries * kStreamEntryWords) * 4},
    {kConfigLocalTimeslot, {{Seg::Words, 4}, {Seg::Words, 5}}, false, 20, 20},
    {kGetStatus, {{Seg::None, 0}, {Seg::None, 0}}, false, 0, 36},
};

inline const FunctionSpec *find_function(uint32_t function) {
    for (const FunctionSpec &f : kFunctions)
        if (f.function == function)
            return &f;
    return nullptr;
}

// Bytes of a segment for count items.
inline size_t seg_bytes(const SegSpec &s, uint32_t count) {
    switch (s.kind) {
    case Seg::None:
        return 0;
    case Seg::Words:
        return s.n * 4u;
    case Seg::Bytes:
        return s.n;
    case Seg::Termini:
        return count * 12u;
    case Seg::ItemBytes:
        return count;
    }
    return 0;
}

// Size of a request message; 0 for a count the function does not take.
inline size_t request_size(const FunctionSpec &f, uint32_t count) {
    if (f.counted && (count == 0 || count > kMaxItems))
        return 0;
    if (!f.counted)
        count = 1;
    return kPacketHeader + kHeader + seg_bytes(f.segs[0], count) + seg_bytes(f.segs[1], count);
}

} // namespace qbswi

#endif
