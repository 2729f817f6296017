// The board path pieces of the SS7 managers.
#include "svc_path.h"

#include "qb_bytes.h"

#include <algorithm>

namespace svc {

// Writes, converts and checks the 12-byte header in front of an SS7 frame, and wraps the data path
// calls that move frames. Start and end change byte order in place, host order while a message is
// built and big-endian at the board, so a conversion must run just once per direction. get_frame
// checks the indexes in their big-endian form and leaves them so; the caller converts afterwards.
void write_header(uint8_t *f, uint8_t instance, uint8_t sub, uint8_t entity, uint8_t board, uint16_t length) {
    f[0] = instance;
    f[1] = sub;
    f[2] = entity;
    f[3] = board;
    qb::store_u16(f + 4, length);
}

void set_indexes(uint8_t *f, uint16_t start, uint16_t end) {
    qb::store_u16(f + 8, start);
    qb::store_u16(f + 10, end);
}

uint16_t start_index(const uint8_t *f) { return qb::load_u16(f + 8); }
uint16_t end_index(const uint8_t *f) { return qb::load_u16(f + 10); }

void indexes_to_big(uint8_t *f) {
    const uint16_t start = qb::load_u16(f + 8), end = qb::load_u16(f + 10);
    qb::store_be16(f + 8, start);
    qb::store_be16(f + 10, end);
}

void indexes_to_host(uint8_t *f) {
    const uint16_t start = qb::load_be16(f + 8), end = qb::load_be16(f + 10);
    qb::store_u16(f + 8, start);
    qb::store_u16(f + 10, end);
}

bool frame_fits(const uint8_t *f, size_t len, size_t base, size_t area) {
    if (len < kFrameData)
        return false;
    const size_t start = qb::load_be16(f + 8), end = qb::load_be16(f + 10);
    // The sums are done in size_t, so 12 + 65535 cannot wrap. With base 12 and 15 bytes read, end
    // 3 fits and end 4 is refused.
    return start <= end && base + end <= len && base + end <= area;
}

Got get_frame(uint32_t path, uint8_t *buf, uint32_t max, size_t area, int16_t &len, std::atomic<uint32_t> &bad) {
    // len is a signed 16-bit count, so a larger max would turn negative in the cast below.
    max = std::min<uint32_t>(max, 0x7fff);
    len = static_cast<int16_t>(max);
    switch (ss7ChnGetData(path, buf, &len)) {
    case 0: break;
    case SS7CHN_ERR_BAD_FRAME: return Got::BadFrame; // dropped and counted by the data path
    default: return Got::Failed;
    }
    if (len == 0)
        return Got::Nothing;
    const size_t got = static_cast<size_t>(std::max<int16_t>(len, 0));
    if (len > 0 && got <= max && frame_fits(buf, got, kFrameData, area))
        return Got::Frame;
    bad.fetch_add(1, std::memory_order_relaxed);
    return Got::BadFrame;
}

int send_frame(uint32_t path, void *frame) {
    return ss7ChnSend(path, frame) == 0 ? 0 : ORVERR_DRIVER_SEND_FAILED;
}

void stats_words(const Ss7ChnStats &s, const int8_t *order, size_t n, uint8_t *out) {
    // order[i] picks the source word: a 6 at order[2] puts s.s[6] at out + 8.
    for (size_t i = 0; i < n; ++i)
        qb::store_u32(out + 4 * i, s.s[order[i]]);
}

int close_board_path(uint32_t context, uint32_t path) { return ss7ChnClose(context, path); }

} // namespace svc
