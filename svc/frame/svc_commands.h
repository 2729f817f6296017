// The common commands of the SS7 managers as one engine over per-manager rows: send (copy the
// caller's message into a board buffer and frame it), get (read one frame into the caller's
// buffer), statistics (the path's counters in the manager's order and its level bytes) and the
// application's congestion command. A manager describes its commands with a SendRow, a GetRow and
// a StatsRow and calls the engine from its handlers with a PathView of its channel.
#ifndef SVC_COMMANDS_H
#define SVC_COMMANDS_H

#include "svc_frame.h"
#include "svc_path.h"

#include <cstddef>
#include <cstdint>

namespace svc {

// What the commands need of a channel.
struct PathView {
    uint32_t path;
    uint32_t context;
    uint32_t trace_mask;
    uint8_t instance;
    uint8_t sub; // frame byte 1
    uint8_t board;
};

template <typename C>
PathView view_of(const C &c, uint8_t sub = 0) {
    return {c.path, c.context, c.traceMask, c.instance, sub, c.board};
}

// --- send ---

// Where an index of the frame comes from.
enum class IndexFrom : uint8_t {
    Record,   // the host-order i16 at byte 8 (start) or 10 (end) of the caller's record
    Fixed,    // the row's constant
    SizeLess, // the command's size word less the row's constant
};
// How the frame length (FrameHeader bytes 4-5) is made.
enum class LengthFrom : uint8_t {
    EndPlus,  // end + k
    SpanPlus, // end - start + k
    SizePlus, // the size word + k
    Fixed,    // k
};

struct SendRow {
    uint8_t entity;        // frame byte 2
    bool sub_address;      // frame byte 1 is the view's sub-address (else 0)
    uint16_t copy;         // bytes of the caller's record copied to frame byte 0
    IndexFrom start_from;
    uint16_t start_k;
    IndexFrom end_from;
    uint16_t end_k;
    LengthFrom length_from;
    uint16_t length_k;
    uint16_t max_end;      // Record indexes outside 0 <= start <= end <= max_end: ORVERR_BAD_SIZE (0: start <= end only)
    uint16_t max_length;   // a longer frame: ORVERR_BAD_SIZE (0: no limit)
    int alloc_failure;     // result when no board buffer is had (0: the allocation's result)
    uint32_t trace_bit;    // send trace entry (0: none)
    bool trace_record;     // the trace shows the caller's record rather than the frame
    // Writes into the caller's record before it is copied (nullptr: nothing).
    void (*prepare)(uint8_t *record, const PathView &p);
    // Converts the frame's own header words to the board's order after the trace (nullptr: only
    // start and end are converted).
    void (*to_board)(uint8_t *frame);
    bool trace_board_order; // the trace shows the frame as it leaves, start and end big-endian
};

// The send command: 0, ORVERR_BAD_ARGUMENT, ORVERR_BAD_SIZE, the allocation's result or
// ORVERR_DRIVER_SEND_FAILED.
int send_message(const ManagerDef &d, const SendRow &r, const PathView &p, DispatchCommand *cmd);

// --- get ---

struct GetRow {
    uint16_t cap;           // read at most min(cap, low 16 bits of the size word) bytes
    int nothing;            // result when nothing waits; 0: the size word becomes 0 and the result 0
    uint8_t index_base;     // the message data[start .. end) begins at frame byte index_base; a frame
                            // whose indexes do not fit the bytes read is refused with 22 (0: unchecked)
    bool to_host;           // start and end are converted to host order
    uint32_t trace_bit;     // receive trace entry (0: none)
    int16_t word4_byte;     // word 4 = this frame byte when the frame reaches it, else 0 (-1: not set)
    // Takes the primitive code off the message into word 4 (after the conversion); a non-zero result
    // refuses the frame. nullptr: not taken.
    int (*take_code)(uint8_t *frame, uint16_t length, uint32_t &word4);
};

// The get command: 1 with a frame, the row's nothing-waiting result, ORVERR_BAD_ARGUMENT or
// ORVERR_DRIVER_RECEIVE_FAILED. binding: the manager awaits its bind confirm, which the receive
// callback reads: nothing is read and nothing waits.
int get_message(const ManagerDef &d, const GetRow &r, const PathView &p, DispatchCommand *cmd, bool binding);

// Reads one frame while a bind confirm is awaited (the receive callback): at most max bytes into
// buffer, start and end converted to host order when to_host. Returns the bytes read, 0 for none,
// a failure or a frame whose indexes do not fit (then nothing is left to look at).
uint16_t read_bind_frame(const PathView &p, void *buffer, uint16_t max, uint8_t index_base, bool to_host);

// --- statistics ---

// The bytes after the counter words.
enum class Tail : uint8_t {
    End,        // no more bytes
    BoardByte,  // the path record's byte 40
    AppLevel,   // the application's congestion level
    Reported,   // the level last reported to the application
    AppSecond,  // the second byte of the last congestion command
};

struct StatsRow {
    uint8_t min_size;   // the size word, without its output bit, below this: ORVERR_BAD_ARGUMENT
    uint8_t words;
    int8_t order[10];   // the path's counters, in the record's order
    Tail tail[4];
    int failure;        // result when ss7ChnGetStat fails (0: its result)
    uint32_t trace_bit; // receive trace entry of the path's 44-byte record (0: none)
};

// The manager's levels, as read under its lock.
struct Levels {
    uint8_t reported, app, second;
};

// The bytes a row fills: 4 * words + its tail.
size_t stats_bytes(const StatsRow &r);
// The statistics command: 1, ORVERR_BAD_ARGUMENT or the failure; at most min(stats_bytes, size)
// bytes are written.
int statistics(const ManagerDef &d, const StatsRow &r, const PathView &p, DispatchCommand *cmd, Levels levels);

// --- congestion ---

// The application's congestion command: its level (the size word's low byte) goes to the
// reported-level engine. 1, or ORVERR_BAD_ARGUMENT.
int congestion_command(const ManagerDef &d, uint32_t context, ReportedLevel r, DispatchCommand *cmd);

// The rows of the managers.
namespace rows {
extern const SendRow kIsupSend, kTcapSend, kTupSend, kMtp3Send, kM3uaSend;
extern const GetRow kTcapGet, kTupGet, kMtp3Get, kM3uaGet; // ISUP's takes its code with the codec
extern const StatsRow kIsupStats, kSccpStats, kTcapStats, kTupStats, kMtp3Stats, kM3uaStats;
} // namespace rows

} // namespace svc

#endif
