// libqbswi: the switching builders and the reply parser, thin entries over the function table of
// qbswi_wire.h; requests and replies are converted by field tables of the record engine.
#include "qbswi.h"
#include "qbswi_wire.h"

#include "qb_bytes.h"
#include "recconv.h"

#include <algorithm>
#include <cstring>

using namespace qbswi;
using namespace qb::conv;

namespace {

constexpr FieldRow kHeaderRows[] = {be32(0, kHeaderWords)};
constexpr FieldTable kHeaderTable = table(kHeaderRows, kHeader);

// Reply data of the functions whose replies are read, behind the header words.
constexpr FieldRow kCapsPairRows[] = {be32(0, 2)};
constexpr FieldTable kCapsPair = table(kCapsPairRows, 8);
constexpr uint16_t kMaxCapsPairs = 255;
// The nine words cover bytes 20 to 55, so the last of them, at byte 52, is the count that tells
// how many 8-byte pairs to convert.
constexpr FieldRow kCapsRows[] = {be32(20, 9), counted(group(kCapsPairsAt * 4, kMaxCapsPairs, 8, &kCapsPair), 52, 4)};
constexpr FieldRow kClockRows[] = {be32(20, 11)};
constexpr FieldRow kStatusRows[] = {be32(20, 4)};
// Three words end at byte 31; the mode and pattern at 32 and 33 are single bytes and must not be
// swapped, though the table's size of 34 includes them.
constexpr FieldRow kOutputRows[] = {be32(20, 3)};
constexpr FieldRow kStreamRows[] = {be32(20, 3 + kStreamEntries * kStreamEntryWords)};

struct ReplyMap {
    uint32_t function;
    FieldTable data;
};
// A function without an entry here, such as kSampleInput with its plain bytes, gets only its
// header words converted.
const ReplyMap kReplies[] = {
    {kGetSwitchCaps, table(kCapsRows, kCapsPairsAt * 4 + kMaxCapsPairs * 8)},
    {kGetBoardClock, table(kClockRows, 64)},
    {kGetStatus, table(kStatusRows, 36)},
    {kGetOutputState, table(kOutputRows, 34)},
    {kGetLocalStreamInfo, table(kStreamRows, (8 + kStreamEntries * kStreamEntryWords) * 4)},
};

// Common path of all the builders: the function's FunctionSpec gives the size, the required
// arguments and the layout. Without a request it only reports the size. Otherwise every check
// comes before the first write, so a refused request keeps the contents it had.
uint32_t build(uint32_t function, void *request, const void *first, const void *second, uint32_t count,
               uint32_t length = 0) {
    const FunctionSpec *f = find_function(function);
    // A nonzero length in the spec is the only one accepted; a mismatch gives size 0 to a size
    // query and a completion code to a build.
    if (f->length && length != f->length)
        return request ? QBSWI_INVALID_PARAMETER : 0;
    const size_t size = request_size(*f, count);
    if (!request)
        return static_cast<uint32_t>(size);
    if (size == 0)
        return QBSWI_INVALID_PARAMETER;
    uint8_t *m = static_cast<uint8_t *>(request);
    // The length that qbswiAddress stored must equal the computed size exactly, so addressing has
    // to come first and with the same count.
    if (qb::load_u16(m + 4) != size)
        return QBSWI_INVALID_PARAMETER;
    const void *args[2] = {first, second};
    for (int i = 0; i < 2; ++i)
        if (f->segs[i].kind != Seg::None && !args[i])
            return QBSWI_MISSING_PARAMETER;
    // Functions that take no count still fill the item word: 1 when they carry a first segment, 0
    // when they carry none.
    if (!f->counted)
        count = f->segs[0].kind == Seg::None ? 0 : 1;

    uint8_t *body = m + kPacketHeader;
    const uint32_t header[kHeaderWords] = {function, kRequest, 0, count, 0};
    std::memcpy(body, header, sizeof header);
    // One row for the header and at most one for each of the two segments.
    FieldRow rows[3] = {be32(0, kHeaderWords)};
    size_t n_rows = 1, at = kHeader;
    for (int i = 0; i < 2; ++i) {
        const SegSpec &s = f->segs[i];
        const size_t bytes = seg_bytes(s, count ? count : 1);
        if (s.kind == Seg::None)
            continue;
        std::memcpy(body + at, args[i], bytes);
        // Only segments made of 32-bit words get a row; other kinds go out byte for byte. Two
        // termini take 24 bytes, so their row converts 6 words.
        if (s.kind == Seg::Words || s.kind == Seg::Termini)
            rows[n_rows++] = be32(static_cast<uint16_t>(at), static_cast<uint16_t>(bytes / 4));
        at += bytes;
    }
    const FieldTable t{rows, static_cast<uint16_t>(n_rows), static_cast<uint16_t>(at)};
    // Conversion runs on the copy in the request, so the caller's records stay in host order.
    convert(t, body, at, Dir::ToBoard);
    return 0;
}

} // namespace

extern "C" {

uint32_t qbswiAddress(void *request, int32_t size, uint8_t board, uint16_t host_channel) {
    if (!request)
        return QBSWI_MISSING_PARAMETER;
    // The upper limit comes from the 16-bit length field of the PacketHeader; the signed
    // comparison also turns away negative sizes.
    if (size < static_cast<int32_t>(kPacketHeader + kHeader) || size > 0xFFFF)
        return QBSWI_INVALID_PARAMETER;
    std::memset(request, 0, static_cast<size_t>(size));
    uint8_t *m = static_cast<uint8_t *>(request);
    qb::store_u16(m, host_channel);
    qb::store_u16(m + 2, static_cast<uint16_t>(board << 8 | kChannel));
    qb::store_u16(m + 4, static_cast<uint16_t>(size));
    return 0;
}

uint32_t qbswiGetSwitchCaps(void *r) { return build(kGetSwitchCaps, r, nullptr, nullptr, 0); }
uint32_t qbswiConfigBoardClock(void *r, const SwiClockConfig *c) { return build(kConfigBoardClock, r, c, nullptr, 0); }
uint32_t qbswiConfigNetrefClock(void *r, const SwiNetrefConfig *c) {
    return build(kConfigNetrefClock, r, c, nullptr, 0);
}
uint32_t qbswiGetBoardClock(void *r) { return build(kGetBoardClock, r, nullptr, nullptr, 0); }
uint32_t qbswiEnableSwitch(void *r) { return build(kEnableSwitch, r, nullptr, nullptr, 0); }
uint32_t qbswiDisableSwitch(void *r) { return build(kDisableSwitch, r, nullptr, nullptr, 0); }
uint32_t qbswiResetSwitch(void *r) { return build(kResetSwitch, r, nullptr, nullptr, 0); }
uint32_t qbswiXGetStatus(void *r) { return build(kGetStatus, r, nullptr, nullptr, 0); }
uint32_t qbswiMakeConnection(void *r, const SwiTerminus *in, const SwiTerminus *out, uint32_t count) {
    return build(kMakeConnection, r, in, out, count);
}
uint32_t qbswiSendPattern(void *r, const uint8_t *patterns, const SwiTerminus *out, uint32_t count) {
    return build(kSendPattern, r, patterns, out, count);
}
uint32_t qbswiDisableOutput(void *r, const SwiTerminus *out, uint32_t count) {
    return build(kDisableOutput, r, out, nullptr, count);
}
uint32_t qbswiSampleInput(void *r, const SwiTerminus *in, uint32_t count) {
    return build(kSampleInput, r, in, nullptr, count);
}
uint32_t qbswiGetOutputState(void *r, const SwiTerminus *out, uint32_t count) {
    return build(kGetOutputState, r, out, nullptr, count);
}
uint32_t qbswiConfigLocalTimeslot(void *r, const SwiPortDevice *device, const SwiPortRecord *port, uint32_t length) {
    return build(kConfigLocalTimeslot, r, device, port, 0, length);
}
uint32_t qbswiGetLocalStreamInfo(void *r, const SwiStreamRecord *query, uint32_t, uint32_t) {
    return build(kGetLocalStreamInfo, r, query, nullptr, 0);
}
uint32_t qbswiConfigLocalStream(void *r, const SwiStreamRecord *stream, const CarrierConfig *config, uint32_t length) {
    return build(kConfigLocalStream, r, stream, config, 0, length);
}

// Conversion happens in the caller's buffer, so pass each message only once: on a little-endian
// host a second call would swap the words back. The result points into that buffer and lives no
// longer than it does.
SwitchReply *qbswiReply(void *message, int16_t length, uint32_t *ccode) {
    uint32_t dummy;
    uint32_t &code = ccode ? *ccode : dummy;
    code = 0;
    const size_t len = length < 0 ? 0 : static_cast<size_t>(length);
    if (!message || len < kPacketHeader + kHeader)
        return nullptr;
    uint8_t *body = static_cast<uint8_t *>(message) + kPacketHeader;
    const size_t n = len - kPacketHeader;
    // The header goes first because the function, type and completion code are read from it in
    // host order just below.
    convert(kHeaderTable, body, kHeader, Dir::ToHost);
    const uint32_t function = qb::load_u32(body), type = qb::load_u32(body + 4);
    code = qb::load_u32(body + 8);
    // Notifications and failed responses skip the size checks and the data tables, so only their
    // header words are converted.
    if (type == kResponse && code == 0) {
        // A good response is read by its function's printer: it must hold all that it reads.
        const FunctionSpec *f = find_function(function);
        if (f && n < f->reply_min)
            return nullptr;
        // The capability count is still big-endian here, as the data has not been converted, while
        // the sample count sits in the converted header. Three capability pairs add 24 bytes to
        // the need; a sample count of 0 still asks for one byte.
        size_t need = 0;
        if (function == kGetSwitchCaps)
            need = kCapsPairsAt * 4 + size_t{qb::load_be32(body + 52)} * 8;
        else if (function == kSampleInput)
            need = kHeader + std::max(size_t{1}, size_t{qb::load_u32(body + 12)}); // at least the first sample
        if (n < need)
            return nullptr;
        // Runs only after the size checks, so a response refused as too short has had its header
        // converted but not its data.
        for (const ReplyMap &r : kReplies)
            if (r.function == function)
                convert(r.data, body, n, Dir::ToHost);
    }
    return reinterpret_cast<SwitchReply *>(body);
}

} // extern "C"
