// The message buffer and its byte operations.
#include "si_engine.h"

#include <cstdio>
#include <cstdlib>

// The struct is the frame itself, so its layout is part of the protocol: 8 + 2 + 2 + 1600 = 1612
// leaves no room for padding, and a changed field stops the build here.
static_assert(sizeof(MsgBuffer) == MSGBUF_SIZE, "MsgBuffer is one 1612-byte frame");
static_assert(offsetof(MsgBuffer, start) == 8 && offsetof(MsgBuffer, end) == 10, "indexes at 8 and 10");
static_assert(offsetof(MsgBuffer, data) == 12, "data area at 12");

namespace si {

int16_t headroomExhausted() {
    std::fputs("SAddPreMsg attempting to write before start\n", stdout);
    return SMSG_NO_ROOM;
}

} // namespace si

namespace {

using si::Packer;
using si::Unpacker;
using si::withPacker;
using si::withUnpacker;

int16_t addPst(uint8_t byte, MsgBuffer* m) {
    // A malformed frame is answered like a full data area, with -1; remPst answers 2 for the same
    // frame.
    if (!si::framed(m) || m->end >= MSGBUF_DATA_SIZE) return SMSG_NO_ROOM;
    m->data[m->end++] = byte;
    return 0;
}

// A signed take: the unsigned take of the same width, stored only when it succeeds.
template <class U, class S> int16_t takeSigned(MsgBuffer* m, S* out, int16_t (Unpacker::*take)(U&)) {
    return withUnpacker(m, [&](Unpacker& up) {
        // v reaches *out only after a successful take, so a failure leaves the caller's value
        // alone. The conversion keeps the bits: 0xFFFF taken as 16 bits becomes -1.
        U v;
        const int16_t rc = (up.*take)(v);
        if (rc == 0) *out = S(v);
        return rc;
    });
}

// Lowers end before reading, since end is one past the last byte: with start 256 and end 259 it
// returns data[258] and leaves end at 258.
int16_t remPst(uint8_t* out, MsgBuffer* m) {
    if (!si::framed(m) || m->end == m->start) return SMSG_EXHAUSTED;
    *out = m->data[--m->end];
    return 0;
}

} // namespace

extern "C" {

int16_t SAddPreMsg(uint8_t byte, MsgBuffer* mBuf) {
    return withPacker(mBuf, [&](Packer& pk) { return pk.put(byte); });
}

int16_t SAddPstMsg(uint8_t byte, MsgBuffer* mBuf) { return addPst(byte, mBuf); }

int16_t SRemPreMsg(uint8_t* out, MsgBuffer* mBuf) {
    return withUnpacker(mBuf, [&](Unpacker& up) { return up.u8(*out); });
}

int16_t SRemPstMsg(uint8_t* out, MsgBuffer* mBuf) { return remPst(out, mBuf); }

// src[0] is prepended first and so ends up deepest: {1, 2, 3} makes the message begin 3, 2, 1. A
// caller that wants the block in order must hand it over reversed.
int16_t SAddPreMsgMult(const uint8_t* src, int16_t count, MsgBuffer* mBuf) {
    return withPacker(mBuf, [&](Packer& pk) {
        for (int i = 0; i < count; ++i)
            if (int16_t rc = pk.put(src[i])) return rc;
        return int16_t(0);
    });
}

// Bytes are stored one by one and not taken back on failure: at end 1598 a block of 4 leaves two
// bytes appended, end at 1600 and the result -1.
int16_t SAddPstMsgMult(const uint8_t* src, int16_t count, MsgBuffer* mBuf) {
    for (int i = 0; i < count; ++i)
        if (int16_t rc = addPst(src[i], mBuf)) return rc;
    return 0;
}

int16_t SRemPreMsgMult(uint8_t* dst, int16_t count, MsgBuffer* mBuf) {
    return withUnpacker(mBuf, [&](Unpacker& up) {
        for (int i = 0; i < count; ++i)
            if (int16_t rc = up.u8(dst[i])) return rc;
        return int16_t(0);
    });
}

// dst receives the tail in reverse: from a message ending A, B, C a count of 2 gives C, B. If the
// message runs out midway, the bytes already taken stay removed.
int16_t SRemPstMsgMult(uint8_t* dst, int16_t count, MsgBuffer* mBuf) {
    for (int i = 0; i < count; ++i)
        if (int16_t rc = remPst(&dst[i], mBuf)) return rc;
    return 0;
}

int16_t SFndLenMsg(const MsgBuffer* mBuf, int16_t* len) {
    if (!si::framed(mBuf)) {
        *len = 0;
        return SMSG_EXHAUSTED;
    }
    *len = int16_t(mBuf->end - mBuf->start);
    return 0;
}

int16_t SPkU8(uint32_t value, MsgBuffer* mBuf) {
    return withPacker(mBuf, [&](Packer& pk) { return pk.put(uint8_t(value)); });
}
// The cast keeps the low 8 bits, so -1 travels as 0xFF and SUnpkS8 turns it back into -1.
int16_t SPkS8(int32_t value, MsgBuffer* mBuf) {
    return withPacker(mBuf, [&](Packer& pk) { return pk.put(uint8_t(value)); });
}

int16_t SPkU16(uint32_t value, MsgBuffer* mBuf) {
    return withPacker(mBuf, [&](Packer& pk) { return pk.putU16(value); });
}
int16_t SPkS16(int32_t value, MsgBuffer* mBuf) {
    return withPacker(mBuf, [&](Packer& pk) { return pk.putU16(uint32_t(value)); });
}

int16_t SPkU32(uint32_t value, MsgBuffer* mBuf) {
    return withPacker(mBuf, [&](Packer& pk) { return pk.putU32(value); });
}
int16_t SPkS32(int32_t value, MsgBuffer* mBuf) {
    return withPacker(mBuf, [&](Packer& pk) { return pk.putU32(uint32_t(value)); });
}

int16_t SUnpkU8(uint8_t* out, MsgBuffer* mBuf) {
    return withUnpacker(mBuf, [&](Unpacker& up) { return up.u8(*out); });
}
int16_t SUnpkS8(int8_t* out, MsgBuffer* mBuf) { return takeSigned(mBuf, out, &Unpacker::u8); }

int16_t SUnpkU16(uint16_t* out, MsgBuffer* mBuf) {
    return withUnpacker(mBuf, [&](Unpacker& up) { return up.u16(*out); });
}
int16_t SUnpkS16(int16_t* out, MsgBuffer* mBuf) { return takeSigned(mBuf, out, &Unpacker::u16); }

int16_t SUnpkU32(uint32_t* out, MsgBuffer* mBuf) {
    return withUnpacker(mBuf, [&](Unpacker& up) { return up.u32(*out); });
}
int16_t SUnpkS32(int32_t* out, MsgBuffer* mBuf) { return takeSigned(mBuf, out, &Unpacker::u32); }

int16_t SChkMsg(const MsgBuffer* mBuf) { return si::framed(mBuf) ? int16_t(0) : int16_t(SMSG_EXHAUSTED); }

int16_t SGetMsg(int region, int pool, MsgBuffer** out) {
    (void)region;
    (void)pool;
    auto* m = static_cast<MsgBuffer*>(std::calloc(1, sizeof(MsgBuffer)));
    if (!m) return -1;
    // Starting at 256 leaves 256 bytes for prepending and 1344 for appending. The caller owns the
    // buffer and gives it back through SPutMsg.
    m->start = m->end = MSGBUF_GET_START;
    *out = m;
    return 0;
}

// A null pointer is accepted, as free ignores it; the result is 0 either way.
int16_t SPutMsg(MsgBuffer* mBuf) {
    std::free(mBuf);
    return 0;
}

void SError(int16_t sequence, int16_t reason) {
    std::printf(" SError!!  Sequence= %d,  Reason= %d!", sequence, reason);
    // exit flushes stdout, so the line above appears although it has no newline.
    std::exit(1);
}

} // extern "C"
