// The message pack functions. Each public function is a thin entry into the two engines below,
// which check the whole value's room before they touch the buffer; no function here calls another
// through its public name, so the names another library exports change nothing.
#include "mtppack.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kDataSize = MSGBUF_DATA_SIZE;

// Prepends the n bytes of value so that they read big-endian from the new start.
int16_t prepend(uint32_t value, int n, MsgBuffer* m) {
    if (!m)
        return -1;
    const int start = m->start;
    if (start < n || start > kDataSize) {
        std::fputs("SAddPreMsg attempting to write before start\n", stdout);
        return -1;
    }
    for (int i = 1; i <= n; ++i, value >>= 8)
        m->data[start - i] = static_cast<uint8_t>(value);
    m->start = static_cast<int16_t>(start - n);
    return 0;
}

// Takes n bytes from the front, most significant first.
int16_t take(uint32_t& value, int n, MsgBuffer* m) {
    if (!m)
        return -1;
    const int start = m->start, end = m->end;
    if (start < 0 || end > kDataSize || start + n > end)
        return -1;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | m->data[start + i];
    value = v;
    m->start = static_cast<int16_t>(start + n);
    return 0;
}

} // namespace

extern "C" {

int16_t SAddPreMsg(uint8_t byte, MsgBuffer* mBuf) { return prepend(byte, 1, mBuf); }

int16_t PackU8(uint8_t value, MsgBuffer* mBuf) { return prepend(value, 1, mBuf); }
int16_t PackU16(uint16_t value, MsgBuffer* mBuf) { return prepend(value, 2, mBuf); }
int16_t PackS16(int16_t value, MsgBuffer* mBuf) { return prepend(static_cast<uint16_t>(value), 2, mBuf); }
int16_t PackU32(uint32_t value, MsgBuffer* mBuf) { return prepend(value, 4, mBuf); }

int16_t UnpackU8(uint8_t* out, MsgBuffer* mBuf) {
    uint32_t v;
    if (!out || take(v, 1, mBuf))
        return -1;
    *out = static_cast<uint8_t>(v);
    return 0;
}

int16_t UnpackU16(uint16_t* out, MsgBuffer* mBuf) {
    uint32_t v;
    if (!out || take(v, 2, mBuf))
        return -1;
    *out = static_cast<uint16_t>(v);
    return 0;
}

int16_t UnpackS16(int16_t* out, MsgBuffer* mBuf) {
    uint32_t v;
    if (!out || take(v, 2, mBuf))
        return -1;
    *out = static_cast<int16_t>(static_cast<uint16_t>(v));
    return 0;
}

int16_t UnpackU32(uint32_t* out, MsgBuffer* mBuf) {
    uint32_t v;
    if (!out || take(v, 4, mBuf))
        return -1;
    *out = v;
    return 0;
}

} // extern "C"
