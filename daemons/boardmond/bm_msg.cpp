// Board-manager message bytes: see bm_msg.h.
#include "bm_msg.h"

#include "qb_bytes.h"

#include <cstring>
#include <initializer_list>

// Locates message bodies, converts statistics and builds outgoing messages, all in buffers owned
// by the caller. The start and end indexes are big-endian and count from byte 12. With start 0 and
// end 13 the body is 12 bytes at offset 13 and needs 25 received bytes.
bool bmMsgBody(const uint8_t *msg, size_t received, size_t *offset, size_t *length) {
    if (!msg || received < BM_MSG_HEADER)
        return false;
    const size_t start = qb::load_be16(msg + 8), end = qb::load_be16(msg + 10);
    if (end <= start || BM_MSG_HEADER + end > received)
        return false;
    *offset = BM_MSG_HEADER + start + 1;
    *length = end - start - 1;
    return true;
}

// Not repeatable: on a little-endian host a second call would swap the same words back.
bool bmStatsToHost(uint8_t *body, size_t length) {
    if (length < BM_STATS_BODY_MIN)
        return false;
    for (size_t at : {size_t{12}, size_t{16}})
        qb::store_u32(body + at, qb::load_be32(body + at));
    // The count comes from the message, so length limits the loop: with count 2 and length 75,
    // only the entry at 28..51 is converted.
    const size_t count = body[24];
    for (size_t i = 0; i < count; ++i) {
        uint8_t *e = body + BM_STATS_TASKS + i * BM_TASK_ENTRY;
        if (BM_STATS_TASKS + (i + 1) * BM_TASK_ENTRY > length)
            break;
        for (size_t w = 0; w < 3; ++w)
            qb::store_u32(e + 4 * w, qb::load_be32(e + 4 * w));
    }
    return true;
}

namespace {

// The buffer must hold 13 + body bytes.
size_t fill(uint8_t *msg, int board, uint8_t type, size_t body) {
    const size_t total = BM_MSG_HEADER + 1 + body;
    std::memset(msg, 0, total);
    qb::store_u16(msg + 0, 25);
    qb::store_u16(msg + 2, static_cast<uint16_t>(board << 8 | 25));
    qb::store_u16(msg + 4, static_cast<uint16_t>(total));
    qb::store_be16(msg + 8, 0);
    qb::store_be16(msg + 10, static_cast<uint16_t>(1 + body));
    msg[12] = type;
    msg[13] = type;
    msg[14] = 1;
    return total;
}

} // namespace

size_t bmFillRunState(uint8_t *msg, int board, uint8_t runState) {
    const size_t n = fill(msg, board, BM_MSG_RUNSTATE, 12);
    msg[13 + 8] = runState;
    return n;
}

size_t bmFillStatsReq(uint8_t *msg, int board, uint32_t requester, uint8_t reset) {
    const size_t n = fill(msg, board, BM_MSG_STATSREQ, 16);
    qb::store_u32(msg + 13 + 8, requester);
    msg[13 + 12] = reset;
    return n;
}
