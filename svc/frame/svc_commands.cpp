// The common commands of the SS7 managers: one engine over the rows of svc_commands.h.
#include "svc_commands.h"

#include "qb_bytes.h"

#include <algorithm>
#include <cstring>

namespace svc {
namespace {

// The result is signed so that bad input shows as a negative index instead of wrapping: a size of
// 5 with k 12 gives -7, a record's 0xffff gives -1, and send_message refuses both.
long index_of(IndexFrom from, uint16_t k, const uint8_t *record, size_t at, uint32_t size) {
    switch (from) {
    case IndexFrom::Record: return static_cast<int16_t>(qb::load_u16(record + at));
    case IndexFrom::Fixed: return k;
    case IndexFrom::SizeLess: return static_cast<long>(size) - k;
    }
    return 0;
}

long length_of(const SendRow &r, long start, long end, uint32_t size) {
    switch (r.length_from) {
    case LengthFrom::EndPlus: return end + r.length_k;
    case LengthFrom::SpanPlus: return end - start + r.length_k;
    case LengthFrom::SizePlus: return static_cast<long>(size) + r.length_k;
    case LengthFrom::Fixed: return r.length_k;
    }
    return 0;
}

} // namespace

int send_message(const ManagerDef &d, const SendRow &r, const PathView &p, DispatchCommand *cmd) {
    if (!cmd || !cmd->buffer)
        return ORVERR_BAD_ARGUMENT;
    auto *record = static_cast<uint8_t *>(cmd->buffer);
    const uint32_t size = buffer_size(*cmd);
    const long start = index_of(r.start_from, r.start_k, record, 8, size);
    const long end = index_of(r.end_from, r.end_k, record, 10, size);
    // With the ISUP row an end of 1600 passes and makes a length of 1612, exactly the bytes that
    // row copies; 1601 is refused.
    if (start < 0 || end < start || (r.max_end && end > r.max_end))
        return ORVERR_BAD_SIZE;
    const long length = length_of(r, start, end, size);
    // Every size check comes before the allocation, so a refusal has no board buffer to give back.
    if (length < static_cast<long>(kFrameData) || length > SS7CHN_FRAME_BYTES ||
        (r.max_length && length > r.max_length))
        return ORVERR_BAD_SIZE;
    // Runs after the checks, so a refused command leaves the caller's record unchanged, and before
    // the copy, so the frame picks up what the hook writes.
    if (r.prepare)
        r.prepare(record, p);
    void *buf = nullptr;
    if (int rc = ss7ChnAllocateBuffer(p.path, &buf))
        return r.alloc_failure ? r.alloc_failure : rc;
    auto *f = static_cast<uint8_t *>(buf);
    // The copy begins at byte 0 and brings the record's own header bytes along, so the header and
    // indexes must be written after it or they would be overwritten.
    std::memcpy(f, record, r.copy);
    write_header(f, p.instance, r.sub_address ? p.sub : 0, r.entity, p.board, static_cast<uint16_t>(length));
    set_indexes(f, static_cast<uint16_t>(start), static_cast<uint16_t>(end));
    // Decided once for both trace points below; trace_board_order then selects one of them, so a
    // send writes at most one entry.
    const bool traced = r.trace_bit && tracing(d, p.trace_mask, r.trace_bit);
    const auto trace_send = [&] {
        trace(d, p.context, kTraceSend, r.trace_record ? record : f,
              r.trace_record ? r.copy : static_cast<uint32_t>(length));
    };
    if (traced && !r.trace_board_order)
        trace_send();
    indexes_to_big(f);
    if (r.to_board)
        r.to_board(f);
    if (traced && r.trace_board_order)
        trace_send();
    return send_frame(p.path, f);
}

int get_message(const ManagerDef &d, const GetRow &r, const PathView &p, DispatchCommand *cmd, bool binding) {
    if (!cmd || !cmd->buffer)
        return ORVERR_BAD_ARGUMENT;
    auto *b = static_cast<uint8_t *>(cmd->buffer);
    int16_t len = 0;
    // While binding, len stays 0 and the call takes the nothing-waiting path without reading from
    // the board path.
    if (!binding) {
        // The length goes to the driver as an int16, hence the 0x7fff bound. For TCAP a size word
        // of 2000 reads up to 1074 bytes, and 0x10100 up to 256.
        const uint32_t max = std::min<uint32_t>({r.cap, cmd->size & 0xffff, 0x7fff});
        if (max == 0)
            return ORVERR_DRIVER_RECEIVE_FAILED;
        len = static_cast<int16_t>(max);
        if (ss7ChnGetData(p.path, b, &len) != 0)
            return ORVERR_DRIVER_RECEIVE_FAILED;
    }
    if (len <= 0) {
        if (r.nothing)
            return r.nothing;
        cmd->size = 0;
        return 0;
    }
    const auto n = static_cast<uint16_t>(len);
    // Checked before the command is changed: a refused frame leaves the size word and word 4 as
    // they were, though the buffer is already filled.
    if (r.index_base && !frame_fits(b, n, r.index_base, n))
        return ORVERR_DRIVER_RECEIVE_FAILED;
    cmd->size = n;
    if (r.to_host)
        indexes_to_host(b);
    if (r.trace_bit && tracing(d, p.trace_mask, r.trace_bit))
        trace(d, p.context, kTraceReceive, b, n);
    // TUP's byte 44 needs a frame of at least 45 bytes; one of 44 gives 0.
    if (r.word4_byte >= 0)
        cmd->word4 = n > r.word4_byte ? b[r.word4_byte] : 0;
    // A refusal here comes after the size word is set and the trace entry written.
    if (r.take_code)
        if (int rc = r.take_code(b, n, cmd->word4))
            return rc;
    return 1;
}

uint16_t read_bind_frame(const PathView &p, void *buffer, uint16_t max, uint8_t index_base, bool to_host) {
    int16_t len = static_cast<int16_t>(std::min<uint16_t>(max, 0x7fff));
    if (ss7ChnGetData(p.path, buffer, &len) != 0 || len <= 0)
        return 0;
    auto *b = static_cast<uint8_t *>(buffer);
    const auto n = static_cast<uint16_t>(len);
    // The buffer already holds the frame when it is refused, so the caller must go by the returned
    // 0 and not by the buffer.
    if (index_base && !frame_fits(b, n, index_base, n))
        return 0;
    if (to_host)
        indexes_to_host(b);
    return n;
}

size_t stats_bytes(const StatsRow &r) {
    size_t n = 4u * r.words;
    // A row listing fewer than four tail entries is filled up with zeros, which is Tail::End, so
    // End must stay the first enumerator. ISUP's row gives 4 * 8 + 2 = 34.
    for (Tail t : r.tail) {
        if (t == Tail::End)
            break;
        ++n;
    }
    return n;
}

int statistics(const ManagerDef &d, const StatsRow &r, const PathView &p, DispatchCommand *cmd, Levels levels) {
    if (!cmd || !cmd->buffer || buffer_size(*cmd) < r.min_size)
        return ORVERR_BAD_ARGUMENT;
    Ss7ChnStats s{};
    if (int rc = ss7ChnGetStat(p.path, &s, static_cast<uint8_t>(cmd->word4 & 0xff)))
        return r.failure ? r.failure : rc;
    // 44 bytes hold the largest possible row, ten words and four tail bytes; widening either array
    // of StatsRow needs a larger rec.
    uint8_t rec[44] = {};
    stats_words(s, r.order, r.words, rec);
    size_t at = 4u * r.words;
    for (Tail t : r.tail) {
        if (t == Tail::End)
            break;
        switch (t) {
        case Tail::BoardByte: rec[at] = static_cast<uint8_t>(s.s[10]); break;
        case Tail::AppLevel: rec[at] = levels.app; break;
        case Tail::Reported: rec[at] = levels.reported; break;
        case Tail::AppSecond: rec[at] = levels.second; break;
        case Tail::End: break;
        }
        ++at;
    }
    // A buffer shorter than the row gets a prefix: SCCP's 39 bytes into a size of 20 leave the
    // first five words.
    std::memcpy(cmd->buffer, rec, std::min<size_t>(at, buffer_size(*cmd)));
    if (r.trace_bit && tracing(d, p.trace_mask, r.trace_bit))
        trace(d, p.context, kTraceReceive, &s, sizeof s);
    return 1;
}

int congestion_command(const ManagerDef &d, uint32_t context, ReportedLevel r, DispatchCommand *cmd) {
    if (!cmd)
        return ORVERR_BAD_ARGUMENT;
    // The size word carries the level itself, so no buffer is required. The queueing result is not
    // passed on: 1 says that the level was stored.
    report_level(d, context, r, Source::App, static_cast<uint8_t>(cmd->size & 0xff));
    return 1;
}

// --- the rows ---

namespace rows {
namespace {

// TCAP's header words besides the indexes: u16 at 16, 18 and 22 and the u32 at 24.
void tcap_to_board(uint8_t *f) {
    // Each field is swapped in place, so this may run only once per frame. Bytes 20 and 21 stay as
    // the caller gave them.
    for (size_t at : {16, 18, 22})
        qb::store_be16(f + at, qb::load_u16(f + at));
    qb::store_be32(f + 24, qb::load_u32(f + 24));
}

// TUP writes the frame header into the caller's record itself, the primitive copied to byte 12.
void tup_prepare(uint8_t *rec, const PathView &p) {
    // Entity, length and indexes repeat kTupSend's constants, 340 being 12 + 328, and have to
    // change together with them.
    write_header(rec, p.instance, 0, 0x1d, p.board, 340);
    qb::store_be16(rec + 8, 0);
    qb::store_be16(rec + 10, 328);
    rec[12] = rec[44];
}

} // namespace

// entity, sub-address, copy, start, end, length, max end, max length, allocation failure, trace, hooks,
// trace in the board's order
const SendRow kIsupSend = {0x14, false, 1612, IndexFrom::Record, 0, IndexFrom::Record, 0, LengthFrom::EndPlus, 12,
                           1600, 0, 0, 0, false, nullptr, nullptr, false};
const SendRow kTcapSend = {0x17, true, 1080, IndexFrom::Record, 0, IndexFrom::Record, 0, LengthFrom::SpanPlus, 11,
                           0, 1074, 0, 0x1, false, nullptr, tcap_to_board, false};
const SendRow kTupSend = {0x1d, false, 340, IndexFrom::Fixed, 0, IndexFrom::Fixed, 328, LengthFrom::Fixed, 340,
                          0, 0, 0, 0x1, true, tup_prepare, nullptr, false};
// MTP3 and M3UA: the message runs from the fixed start to size - 12, inside the pack buffer.
const SendRow kMtp3Send = {0x15, true, 1412, IndexFrom::Fixed, 40, IndexFrom::SizeLess, 12, LengthFrom::SizePlus, 52,
                           1400, 0, 0x210005, 0x1, false, nullptr, nullptr, true};
// A size of 200 gives start 80, end 188 and length 292. Sizes below 92 put the end before the
// start, and sizes above 1612 exceed the largest end.
const SendRow kM3uaSend = {0x15, true, 1612, IndexFrom::Fixed, 80, IndexFrom::SizeLess, 12, LengthFrom::SizePlus, 92,
                           1600, 0, 0x360005, 0x1, false, nullptr, nullptr, true};

// cap, nothing waiting, index base, to host, trace, word 4 byte, code taker
const GetRow kTcapGet = {1074, 0x250005, 11, false, 0x1, -1, nullptr};
const GetRow kTupGet = {340, 0, 12, false, 0x1, 44, nullptr};
const GetRow kMtp3Get = {1984, 0x210001, 12, false, 0x1, -1, nullptr};
const GetRow kM3uaGet = {1984, 0x360001, 12, false, 0x1, -1, nullptr};

using T = Tail;
// minimum, words, order, tail, failure, trace
const StatsRow kIsupStats = {36, 8, {8, 9, 6, 7, 0, 2, 3, 1}, {T::BoardByte, T::AppLevel}, 0, 0};
// Copied from the row above, so a change to ISUP's statistics changes TUP's too.
const StatsRow kTupStats = kIsupStats;
const StatsRow kTcapStats = {40, 9, {8, 9, 6, 7, 0, 2, 3, 1, 4}, {T::BoardByte, T::AppLevel, T::AppSecond}, 0, 0};
const StatsRow kMtp3Stats = {44, 10, {8, 9, 6, 7, 0, 2, 3, 1, 4, 5}, {T::BoardByte}, 0, 0};
const StatsRow kM3uaStats = kMtp3Stats;
// The minimum of 0 lets short buffers through to the shortened copy in statistics, and the order
// leaves out counter 5.
const StatsRow kSccpStats = {0, 9, {0, 1, 2, 3, 4, 6, 7, 8, 9}, {T::Reported, T::BoardByte, T::AppLevel},
                             0x260005, 0x2};

} // namespace rows
} // namespace svc
