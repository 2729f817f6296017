// Board control: memory, control registers, boot state, NMI, device information and resources.
#include "chn_internal.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace chn {
namespace {

// Moves bytes to and from board memory with request messages, and reaches registers, boot state
// and NMI through ioctls on the channel's descriptor. The exported calls are mostly thin: memory
// calls go to mem_transfer, which picks a reply path by channel kind, while register and board
// calls first ask board_of for the board number that the ioctl must carry. The device calls take
// no handle and work from a snapshot of the device cache. Failures are recorded with set_error and
// returned as -1, except in chn_get_resources, which returns 0 in every case. This counter numbers
// the requests of the direct path.
std::atomic<uint32_t> g_next_mem{1};

// A message set aside while waiting. The received length is kept so that the message goes back
// with the size it had, not the size of the whole structure.
struct Stashed {
    DrvControl ctl;
    int ctl_len;
    int band;
};

// Sends a memory request and waits for its reply on a channel without a receiver thread. Other
// primitives met on the way (acknowledgements, data indications) are put back in their order for
// the channel's own reader. Returns as request_reply.
int mem_exchange_direct(ChannelContext *ctx, DrvControl &req, const void *data, int data_len, DrvControl &reply,
                        void *rdata, int rdata_max) {
    // The number identifies the reply, which must carry it in the same word. The top bit is always
    // set, so counter value 5 is sent as 0x80000005, and the atomic step gives threads different
    // numbers.
    req.w[3] = g_next_mem.fetch_add(1) | 0x80000000u;
    if (drv_put(ctx, ctx->fd, &req, DRV_CTL_MEM, data, data_len) < 0)
        return -1;
    std::vector<Stashed> others;
    int result = 0;
    for (;;) {
        DrvControl ctl{};
        int ctl_len = -1, got = -1;
        int rc = drv_get(ctx->fd, QBDRV_MSG_BAND, &ctl, sizeof ctl, &ctl_len, rdata, rdata ? rdata_max : 0,
                         rdata ? &got : nullptr);
        // Nothing is queued yet on a non-blocking descriptor. The poll has no timeout, so the wait
        // lasts until a message or an error arrives; an interrupted poll just leads to another
        // read attempt.
        if (rc < 0 && errno == EAGAIN) {
            pollfd p{ctx->fd, QBDRV_POLLRDBAND, 0};
            if (qbdrv_poll(&p, 1, -1) < 0 && errno != EINTR) {
                result = -2;
                break;
            }
            continue;
        }
        if (rc < 0) {
            result = -2;
            break;
        }
        // Sixteen bytes cover w[0] to w[3], so a shorter message cannot be matched by its number.
        // The kind is checked too, because other primitives may hold the same value in that word.
        bool ours = ctl_len >= 16 && ctl.w[3] == req.w[3] &&
                    (ctl.w[0] == DRV_MEM_DATA || ctl.w[0] == DRV_ACK || ctl.w[0] == DRV_ERROR_ACK);
        if (rc > 0) {
            // The rest of a message that did not fit has to be read off, or the next drv_get would
            // return its tail as if it were a new message.
            drv_drain(ctx->fd, QBDRV_MSG_BAND, rc);
            if (ours) {
                errno = EMSGSIZE;
                result = -2;
                break;
            }
        }
        if (ours) {
            // The reply is copied out before the length check, so the caller can still examine its
            // kind and pattern when the result is -3.
            reply = ctl;
            if (ctl.w[0] == DRV_MEM_DATA && rdata && got != rdata_max) {
                errno = EMSGSIZE; // a short reply: fewer bytes than asked for
                result = -3;
            }
            break;
        }
        others.push_back({ctl, ctl_len, 1});
    }
    // Putting messages back may change errno, which the caller reads after a -2.
    int e = errno;
    // Each message goes back to the front of the queue, so the last one must go first: with A then
    // B set aside, B is returned, then A, and A is read first again.
    for (auto it = others.rbegin(); it != others.rend(); ++it) {
        qbdrv_strbuf c{0, it->ctl_len, &it->ctl};
        qbdrv_unget(ctx->fd, &c, nullptr, it->band);
    }
    errno = e;
    return result;
}

// One memory transfer: read (data out of the board into buf) or write.
int mem_transfer(ChannelHandle h, void *buf, uint32_t address, int16_t length, bool write) {
    ChannelContext *ctx = get_context(h);
    if (!ctx)
        return set_error(CHN_INVALID_MODE), -1;
    if (length <= 0 || !buf)
        return set_error(CHN_INVALID_ARGUMENT), -1;
    DrvControl req{};
    req.w[0] = write ? DRV_MEM_WRITE_REQ : DRV_MEM_READ_REQ;
    req.w[4] = static_cast<uint32_t>(length);
    req.w[5] = address;
    // The reply must bring this pattern back in w[7]; it is compared below before the data is
    // accepted.
    req.w[7] = DRV_MEM_PATTERN;
    DrvControl reply{};
    int rc;
    int got = -1;
    // A receiver thread already reads this descriptor, so reading here as well would compete with
    // it for the reply. Such channels go through request_reply; the others read for themselves.
    if (ctx->sync_streams()) {
        rc = request_reply(ctx, req, DRV_CTL_MEM, write ? buf : nullptr, write ? length : -1, reply,
                           write ? nullptr : buf, length, &got, false);
        // request_reply reports only the byte count, so a short read is turned into the -3 that
        // the direct path uses.
        if (rc == 0 && !write && reply.w[0] == DRV_MEM_DATA && got != length)
            rc = -3;
    } else {
        rc = mem_exchange_direct(ctx, req, write ? buf : nullptr, write ? length : -1, reply, write ? nullptr : buf,
                                 length);
    }
    if (rc == -1) {
        ctx->anomaly(AN_CTL_SEND);
        return set_error(CHN_COMM_ERROR), -1;
    }
    // Counted only once the send has succeeded; the -1 case has already returned.
    ++ctx->st(ST_SENDCTL);
    if (rc == -2) {
        ctx->st(ST_GETERRNO) = static_cast<uint32_t>(errno);
        ctx->anomaly(AN_RX_READ);
        return set_error(CHN_RX_FAIL), -1;
    }
    const uint32_t ok_prim = write ? DRV_ACK : DRV_MEM_DATA;
    if (reply.w[0] == ok_prim) {
        // The pattern is tested before the length, so a reply that is both corrupt and short is
        // reported as CHN_CORRUPT_MSG.
        if (reply.w[7] != DRV_MEM_PATTERN) {
            ++ctx->st(ST_RECVERROR);
            return set_error(CHN_CORRUPT_MSG), -1;
        }
        if (rc == -3) {
            ++ctx->st(ST_RECVERROR);
            return set_error(CHN_LENGTHS_DONT_MATCH), -1;
        }
        ++ctx->st(ST_RECVCTL);
        return 0;
    }
    if (reply.w[0] == DRV_ERROR_ACK) {
        ++ctx->st(ST_RECVERROR);
        return set_error(map_driver_error(reply.w[5])), -1;
    }
    ctx->anomaly(AN_RX_UNKNOWN);
    return set_error(CHN_CORRUPT_MSG), -1;
}

// The board number of a channel's descriptor, or 0 when there is none.
uint32_t board_of(ChannelHandle h) {
    ChannelContext *ctx = get_context(h);
    uint32_t board = 0;
    if (!ctx || drv_ioctl(ctx->fd, DRV_IOC_BOARD_ID, &board, sizeof board) < 0)
        return 0;
    // All ones from the driver also means no board, so callers need to test only for 0.
    return (board == 0xFFFFFFFFu) ? 0 : board;
}

// Transfers the run of registers that starts at first, cut off at register 7. values is indexed
// from the start of the run, not by register number, and *done receives how many were transferred.
int registers(ChannelHandle h, uint16_t first, uint16_t count, uint32_t *values, int16_t *done, bool write) {
    ChannelContext *ctx = get_context(h);
    if (!ctx)
        return set_error(CHN_INVALID_MODE), -1;
    if (!values || !done)
        return set_error(CHN_INVALID_ARGUMENT), -1;
    if (first > 7)
        return set_error(CHN_INVALID_OFFSET), -1;
    uint32_t board = board_of(h);
    if (board == 0)
        return set_error(CHN_INVALID_HANDLE_PASSED), -1;
    if (count == 0) {
        *done = 0; // no register named: none is touched
        return 0;
    }
    // With first 5 and count 6 the sum gives 10, which is cut to 7, so three registers move. The
    // sum is held in 16 bits: first 2 and count 65535 wrap to 0, which the next test treats as an
    // empty run.
    const int last = std::min<int>(static_cast<uint16_t>(first + count - 1), 7);
    if (last < first) {
        *done = 0;
        return 0;
    }
    const int n = last - first + 1;
    DrvControlBlock blk{};
    blk.board = board;
    if (write) {
        blk.first = static_cast<uint8_t>(first);
        blk.count = static_cast<uint8_t>(n);
        // The block is indexed by register number, so only the slots from first to last are
        // filled.
        for (int r = first; r <= last; ++r)
            blk.value[r] = values[r - first];
        if (drv_ioctl(ctx->fd, DRV_IOC_WRITE_CONTROL, &blk, sizeof blk) < 0)
            return set_error(errno), -1;
    } else {
        // A read fetches all eight registers and copies out just the run asked for.
        blk.first = 0;
        blk.count = 8;
        if (drv_ioctl(ctx->fd, DRV_IOC_READ_CONTROL, &blk, sizeof blk) < 0)
            return set_error(errno), -1;
        for (int r = first; r <= last; ++r)
            values[r - first] = blk.value[r];
    }
    *done = static_cast<int16_t>(n);
    return 0;
}

// An ioctl that names the channel's board in its first word.
int board_ioctl(ChannelHandle h, int request, uint32_t *arg, int len) {
    uint32_t board = board_of(h);
    if (board == 0)
        return set_error(CHN_NO_BOARD), -1;
    // The caller's first word is overwritten with the board number, so any result has to come back
    // in the later words.
    arg[0] = board;
    if (drv_ioctl(get_context(h)->fd, request, arg, len) < 0)
        return set_error(errno), -1;
    return 0;
}

} // namespace
} // namespace chn

using namespace chn;

extern "C" {

int chn_read_dpr(ChannelHandle h, void *buffer, uint32_t address, int16_t length) {
    return mem_transfer(h, buffer, address, length, false);
}

int chn_write_dpr(ChannelHandle h, void *buffer, uint32_t address, int16_t length) {
    return mem_transfer(h, buffer, address, length, true);
}

int chn_read_control(ChannelHandle h, uint16_t first, uint16_t count, uint32_t *values, int16_t *done) {
    return registers(h, first, count, values, done, false);
}

int chn_write_control(ChannelHandle h, uint16_t first, uint16_t count, uint32_t *values, int16_t *done) {
    return registers(h, first, count, values, done, true);
}

int chn_force_bs(ChannelHandle h) {
    uint32_t arg[1] = {};
    return board_ioctl(h, DRV_IOC_FORCE_BOOT, arg, sizeof arg);
}

int chn_check_bs(ChannelHandle h, int16_t out[4]) {
    if (!out)
        return set_error(CHN_INVALID_ARGUMENT), -1;
    // Cleared before the query, so a failed call leaves four zeros. Afterwards only out[0] is
    // changed.
    std::fill(out, out + 4, 0);
    uint32_t arg[2] = {};
    if (board_ioctl(h, DRV_IOC_BOOT_STATE, arg, sizeof arg) < 0)
        return -1;
    // Driver states are renumbered: 6 becomes 1 and 8 becomes 3, while a state without a case,
    // such as 5, becomes 7.
    switch (arg[1]) {
    case 0: out[0] = 0; break;
    case 6: out[0] = 1; break;
    case 7: out[0] = 2; break;
    case 8: out[0] = 3; break;
    default: out[0] = 7; break;
    }
    return 0;
}

int chn_nmi(ChannelHandle h, int32_t flag) {
    // Any flag other than 1 is refused before the board is touched.
    if (flag != 1)
        return set_error(CHN_INVALID_MODE), -1;
    uint32_t arg[1] = {};
    return board_ioctl(h, DRV_IOC_NMI, arg, sizeof arg);
}

int chn_get_dev_info(ChnDeviceEntry *entries, uint16_t *count) {
    DeviceSnapshot snap;
    if (device_snapshot(snap) < 0)
        return set_error(CHN_NO_BOARD), -1;
    int n = 0;
    // Entries of driver 1 come before those of driver 2. The copy stops at CHN_DEV_INFO_MAX, so
    // the caller's array needs that much room; a null array skips the copying and still yields the
    // count.
    for (int d = 1; d <= 2; ++d)
        for (const ChnDeviceEntry &e : snap.entries[d])
            if (e.model != 0 && entries && n < CHN_DEV_INFO_MAX)
                entries[n++] = e;
    if (count)
        *count = static_cast<uint16_t>(snap.count[1] + snap.count[2]);
    return 0;
}

int chn_get_resources(int16_t count, uint32_t out[]) {
    if (!out)
        return 0;
    out[0] = 0;
    // out needs count + 1 elements. 0xFFFF marks a position as unfilled; the last loop turns it
    // into 0 up to the board limit, and positions beyond that limit keep it.
    for (int b = 1; b <= count; ++b)
        out[b] = 0xFFFF;
    DeviceSnapshot snap;
    bool ok = device_snapshot(snap) == 0;
    const int top = std::min<int>(count, CHN_MAX_BOARDS);
    for (int b = 1; ok && b <= top; ++b)
        if (snap.board_driver[b] != 0)
            out[b] = static_cast<uint16_t>(snap.entries[snap.board_driver[b]][snap.board_entry[b]].model);
    for (int b = 1; b <= top; ++b)
        if (out[b] == 0xFFFF)
            out[b] = 0;
    return 0;
}

int chn_set_cpid(int16_t type, uint16_t word3, uint16_t word4, uint32_t value) {
    if (type == 1)
        return set_error(CHN_UNSUPPORTED_OPER), -1;
    if (type != 2)
        return set_error(CHN_INVALID_ARGUMENT), -1;
    DeviceSnapshot snap;
    if (device_snapshot(snap) < 0)
        return set_error(CHN_NO_BOARD), -1;
    for (int d = 1; d <= 2; ++d) {
        for (const ChnDeviceEntry &e : snap.entries[d]) {
            // Both sides are compared as 16-bit values, so a sign-extended field still matches.
            if (e.model == 0 || static_cast<uint16_t>(e.word3) != word3 || static_cast<uint16_t>(e.word4) != word4)
                continue;
            int fd = qbdrv_open(node_path(d), O_RDWR);
            if (fd < 0)
                return set_error(errno), -1;
            DrvCpidBlock blk{0, 0, value, static_cast<uint32_t>(static_cast<uint16_t>(e.word3)),
                             static_cast<uint32_t>(static_cast<uint16_t>(e.word4))};
            if (drv_ioctl(fd, DRV_IOC_SET_CPID, &blk, sizeof blk) < 0) {
                // Saved because closing the descriptor may overwrite errno.
                int err = errno;
                qbdrv_close(fd);
                return set_error(err), -1;
            }
            // The cached entries predate the change, so they are dropped and rebuilt. Only the
            // first matching entry is updated.
            invalidate_device_cache();
            build_device_cache();
            qbdrv_close(fd);
            return 0;
        }
    }
    return set_error(CHN_NO_BOARD), -1;
}

} // extern "C"
