/*
 * Lays out a system-information request in two separate halves: the PacketHeader in host order and
 * the big-endian body. Neither builder touches the other's bytes, so they may run in either order.
 * A reply is accepted by its length and magic alone, then copied into a per-thread record, which
 * leaves the message itself unchanged.
 */
#include "qbinfo.h"

#include "qb_bytes.h"
#include "qbinfo_wire.h"

#include <cstring>

using namespace qbinfowire;

extern "C" {

int qbinfoSystemInfo(void *buffer, int) {
    if (!buffer)
        return static_cast<int>(kRequestSize);
    auto *b = static_cast<uint8_t *>(buffer);
    std::memset(b + kHeader, 0, kRequestSize - kHeader);
    qb::store_be32(b + kHeader + kOffMagic, kMagic);
    qb::store_be32(b + kHeader + kOffType, kTypeRequest);
    return 0;
}

int qbinfoAddress(void *buffer, int size, int board, int channel) {
    if (!buffer || size < static_cast<int>(kRequestSize))
        return -1;
    auto *b = static_cast<uint8_t *>(buffer);
    qb::store_u16(b + 0, static_cast<uint16_t>(channel));
    qb::store_u16(b + 2, static_cast<uint16_t>(board << 8 | kChannel));
    qb::store_u16(b + 4, static_cast<uint16_t>(kRequestSize));
    qb::store_u16(b + 6, 0);
    return 0;
}

const QbInfoRecord *qbinfoReply(const void *message, int length, int *error) {
    thread_local QbInfoRecord rec;
    if (error)
        *error = 0;
    if (!message || length < static_cast<int>(kReplySize))
        return nullptr;
    const auto *b = static_cast<const uint8_t *>(message) + kHeader;
    if (qb::load_be32(b + kOffMagic) != kMagic)
        return nullptr;
    rec.magic = kMagic;
    rec.type = qb::load_be32(b + kOffType);
    rec.error = qb::load_be32(b + kOffError);
    rec.model = qb::load_be32(b + kOffModel);
    std::memcpy(rec.text, b + kOffText, sizeof rec.text);
    // The text may fill all 32 bytes without a NUL, so the last byte is given up to end the
    // string.
    rec.text[sizeof rec.text - 1] = '\0';
    if (error)
        *error = static_cast<int>(rec.error);
    return &rec;
}

} // extern "C"
