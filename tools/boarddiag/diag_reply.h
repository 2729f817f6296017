// What boarddiag reads from the board's answers: the memory-sweep results reply (counted from its
// PacketHeader on, as the channel delivered it) and the system-information reply.
#ifndef QB_DIAG_REPLY_H
#define QB_DIAG_REPLY_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace diag {

// Lengths with the PacketHeader that each field needs.
constexpr size_t kSweepNeedsHeader = 16;  // category and direction
constexpr size_t kSweepNeedsCcode = 18;   // completion code
constexpr size_t kSweepNeedsResults = 84; // result, address, expected, actual, width

// The lines of one sweep results message (board number for the lines).
std::string sweep_reply_lines(int board, const uint8_t *msg, size_t length);

// The lines of one system-information answer (they go to standard output).
std::string info_reply_lines(const uint8_t *msg, size_t length);

} // namespace diag

#endif
