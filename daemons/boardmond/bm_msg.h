// The board manager's messages on channel 25 as bytes: where a received message's body lies, the
// statistics response's conversion to host order, and the messages the host sends.
#ifndef BM_MSG_H
#define BM_MSG_H

#include <stddef.h>
#include <stdint.h>

constexpr size_t BM_MSG_HEADER = 12;      // PacketHeader, start and end index
constexpr size_t BM_BODY_COMMON = 8;      // type, 1, 0, five zero bytes
constexpr size_t BM_STATUS_BODY_MIN = 11; // common part, link, board state, network
constexpr size_t BM_STATS_BODY_MIN = 28;  // common part, requester, the fixed board status
constexpr size_t BM_STATS_TASKS = 28;     // body offset of the first task entry
constexpr size_t BM_TASK_ENTRY = 24;

constexpr uint8_t BM_MSG_RUNSTATE = 0xE0, BM_MSG_STATUS = 0xE6, BM_MSG_STATSREQ = 0xE7, BM_MSG_STATSRSP = 0xE8;

// The body of a received message of `received` bytes: from byte 12 + start + 1 up to byte
// 12 + end. False when it does not lie inside the bytes received (end <= start included).
bool bmMsgBody(const uint8_t *msg, size_t received, size_t *offset, size_t *length);

// Converts a statistics response body in place: the two heartbeat counters and the three words of
// every task entry that lies inside the body, big-endian to host order. False when the body is
// shorter than a response.
bool bmStatsToHost(uint8_t *body, size_t length);

// Fills a message to the board (host order PacketHeader): the run state (25 bytes) or the
// statistics request (29 bytes). Returns the total length.
size_t bmFillRunState(uint8_t *msg, int board, uint8_t runState);
size_t bmFillStatsReq(uint8_t *msg, int board, uint32_t requester, uint8_t reset);

#endif
