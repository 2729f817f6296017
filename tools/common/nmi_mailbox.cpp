/*
 * Runs the mailbox handshake through plain reads and writes of board memory. The polling is done
 * in wait_block, bounded by rhythm_, and the signature and completion waits only supply its
 * condition. A command step joins write_command and wait_done, and read_range repeats that step
 * piece by piece, reusing one data area, so steps on a mailbox must not overlap.
 */
#include "nmi_mailbox.h"

#include "qb_bytes.h"
#include "tool_time.h"

#include <cstring>

namespace qbtool {

NmiMailbox nmi_mailbox(int model) {
    if (model == 7150)
        return {0, 4};
    return {0x840054, 0x840058};
}

// The bounds are checked after the read, so a condition met on the last permitted read still gives
// Ok. With max_reads 3 there are three reads and two pauses; with both bounds 0 only success or a
// failed read ends the loop.
template <typename Pred> NmiRc NmiLink::wait_block(Pred done, uint8_t *block) {
    const int64_t start = tool_clock_ms();
    for (int reads = 1;; ++reads) {
        if (chn_read_dpr(h_, block, box_.block, 4) != 0)
            return NmiRc::ReadFail;
        if (done(block))
            return NmiRc::Ok;
        if (rhythm_.max_reads > 0 && reads >= rhythm_.max_reads)
            return NmiRc::Timeout;
        if (rhythm_.limit_ms > 0 && tool_clock_ms() - start >= rhythm_.limit_ms)
            return NmiRc::Timeout;
        tool_sleep_ms(rhythm_.pause_ms);
    }
}

NmiRc NmiLink::wait_signature(bool whole) {
    uint8_t b[4];
    return wait_block(
        [whole](const uint8_t *p) { return p[2] == 0x40 && p[3] == 0x40 && (!whole || (p[0] == 0 && p[1] == 0)); }, b);
}

NmiRc NmiLink::write_command(uint8_t cmd) {
    return chn_write_dpr(h_, &cmd, box_.block, 1) == 0 ? NmiRc::Ok : NmiRc::WriteFail;
}

NmiRc NmiLink::wait_done(uint8_t &status) {
    uint8_t b[4];
    const NmiRc rc = wait_block([](const uint8_t *p) { return p[0] == 0; }, b);
    status = b[1];
    return rc;
}

NmiRc NmiLink::command(uint8_t cmd, const void *args, size_t arg_len, void *results, size_t result_len,
                       uint8_t &status) {
    status = 0;
    // Arguments must be in place before the command byte, which starts the board on them.
    if (arg_len > 0 && chn_write_dpr(h_, const_cast<void *>(args), box_.data, static_cast<int16_t>(arg_len)) != 0)
        return NmiRc::WriteFail;
    if (NmiRc rc = write_command(cmd); rc != NmiRc::Ok)
        return rc;
    if (NmiRc rc = wait_done(status); rc != NmiRc::Ok)
        return rc;
    // Returning here leaves the caller's results buffer untouched.
    if (status != 0)
        return NmiRc::Status;
    if (result_len > 0 && chn_read_dpr(h_, results, box_.data, static_cast<int16_t>(result_len)) != 0)
        return NmiRc::ReadFail;
    return NmiRc::Ok;
}

NmiRc NmiLink::leave() {
    if (NmiRc rc = write_command(kNmiLeave); rc != NmiRc::Ok)
        return rc;
    uint8_t status = 0;
    return wait_done(status);
}

NmiRc NmiLink::read_range(uint32_t address, uint32_t length, bool device, const Sink &sink, uint8_t &status) {
    uint8_t piece[kNmiPiece];
    // A length of 0 gives Ok without any command, and status is then not set. The piece buffer is
    // reused, so sink must copy what it wants to keep.
    while (length > 0) {
        const uint32_t n = length < kNmiPiece ? length : kNmiPiece;
        uint8_t args[8] = {};
        qb::store_be32(args, address);
        if (device)
            qb::store_be32(args + 4, length);
        else
            qb::store_be16(args + 4, static_cast<uint16_t>(n));
        if (NmiRc rc = command(device ? kNmiReadDevice : kNmiReadMemory, args, 8, piece, n, status); rc != NmiRc::Ok)
            return rc;
        if (!sink(address, piece, n))
            return NmiRc::SinkFail;
        address += n;
        length -= n;
    }
    return NmiRc::Ok;
}

} // namespace qbtool
