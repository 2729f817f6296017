// Asynchronous channels: a main stream for the driver's acknowledgements and data indications,
// a shadow stream for the board messages, callbacks run by chna_intr on the caller's thread.
#include "chn_internal.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace chn {
namespace {

using qb::load_u16;
using qb::store_u16;

// Runs a channel over two streams on one driver node and matches replies to sends through a table
// of transmit slots. async_open attaches the main stream, links the shadow stream and binds the
// channel; sends then leave on the main stream. chna_intr empties that stream and turns replies
// and data indications into callbacks, while the message itself is read from the shadow stream by
// chna_get_data. The slots and their free list are shared by sending and interrupt threads under
// slot_lock. A slot stays taken until its reply is handled, so without chna_intr calls the sender
// runs out of slots.
std::atomic<uint32_t> g_next_send{1};

// Builds the channel in a fixed order: descriptor, main stream, attach, shadow stream, link, bind.
// The link request carries ctx->attach_token, so it has to follow the attach. The state becomes
// STATE_OPEN_ASYNC only after the last step has succeeded.
ChannelHandle async_open(uint32_t key, int board, int channel, uint32_t slots, ChnRxNotify rx, ChnTxNotify tx) {
    const char *path;
    int driver;
    if (choose_node(board, &path, &driver) < 0)
        return -1;
    ChannelHandle h = new_descriptor(MODE_ASYNC, key, slots, rx, tx);
    if (h < 0)
        return set_error(CHN_NO_OPEN_HANDLES), -1;
    ChannelContext *ctx = get_context(h);
    int fd = open_attached(path, board);
    if (fd < 0) {
        free_descriptor(h);
        return -1;
    }
    ctx->flags = (driver == 2) ? uint32_t{FL_STREAMS_BOARD} : 0u;
    ctx->fd = fd;
    ctx->channel = static_cast<uint16_t>(channel);
    ctx->board = static_cast<uint16_t>(board);
    ctx->st(ST_CONNECTION) = 0;

    // Undoes the open from any later step. The error code is set last, so that nothing done during
    // the cleanup can replace it.
    auto fail = [&](int code) {
        if (ctx->shadow_fd >= 0)
            qbdrv_close(ctx->shadow_fd);
        qbdrv_close(fd);
        free_descriptor(h);
        set_error(code);
        return -1;
    };
    if (control_exchange(ctx, DRV_ATTACH_REQ, static_cast<uint32_t>(board), 0, fd) < 0)
        return fail(last_error());
    int shadow = qbdrv_open(path, O_RDWR);
    if (shadow < 0)
        return fail(CHN_INVALID_BOARD);
    if (control_exchange(ctx, DRV_SHADOW_LINK_REQ, ctx->attach_token, 0, shadow) < 0) {
        // The shadow stream is not yet stored in ctx, so fail would not close it; it is closed
        // here, after the error has been read.
        int e = last_error();
        qbdrv_close(shadow);
        return fail(e);
    }
    ctx->shadow_fd = shadow;
    if (control_exchange(ctx, DRV_BIND_REQ, static_cast<uint32_t>(channel), 1, fd) < 0)
        return fail(last_error());
    // Non-blocking mode comes after the control exchanges and applies to the main stream.
    // chna_intr relies on it: its loop ends when a read reports EAGAIN, and a blocking read would
    // hang there once the queue is empty.
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0)
        return fail(CHN_INVALID_MODE);
    if (!ctx->streams() && drv_ioctl(fd, DRV_IOC_CHAR_ASYNC, nullptr, 0) < 0)
        return fail(CHN_INVALID_MODE);
    ctx->st(ST_STATE) = STATE_OPEN_ASYNC;
    return h;
}

// Hands an acknowledgement or refusal back to the send that holds its transmit slot.
void upcall_txnotify(ChannelHandle h, ChannelContext *ctx, const DrvControl &reply) {
    // The token is the slot index plus one, so with 16 slots 1 to 16 are valid. Zero, 17 or the
    // token of a slot not in use is recorded as an anomaly and runs no callback.
    const uint32_t token = reply.w[7];
    void *message = nullptr;
    uint32_t value = 0;
    {
        std::lock_guard<std::mutex> g(ctx->slot_lock);
        if (token == 0 || token > ctx->slot_count || !ctx->slots[token - 1].in_use) {
            ctx->anomaly(AN_TX_NOTIFY);
            return;
        }
    }
    int status = 0;
    if (reply.w[0] == DRV_ACK) {
        ++ctx->st(ST_TXSUCC);
    } else {
        int code = map_driver_error(reply.w[5]);
        count_tx_failure(ctx, code);
        set_error(code);
        status = -1;
    }
    --ctx->tx_in_progress;
    {
        // The slot is emptied and freed before the callback, so the callback can send again even
        // if all slots were taken. The lock must be released by then, because chna_send takes the
        // same non-recursive mutex.
        std::lock_guard<std::mutex> g(ctx->slot_lock);
        TransmitSlot &slot = ctx->slots[token - 1];
        value = slot.value;
        message = slot.message;
        slot.in_use = false;
        slot.message = nullptr;
        ctx->free_slots.push_back(token - 1);
    }
    if (ctx->tx_notify)
        ctx->tx_notify(h, ctx->key, message, value, status);
}

} // namespace
} // namespace chn

using namespace chn;

extern "C" {

ChannelHandle chna_open(uint32_t key, uint16_t board, uint16_t channel, ChnRxNotify rx, ChnTxNotify tx) {
    // With 16 slots, a 17th send while 16 are unanswered fails with CHN_QUEUE_FULL.
    return async_open(key, board, channel, 16, rx, tx);
}

ChannelHandle chnx_open(uint32_t key, const ChnxOpenParams *p) {
    if (!p || p->slots == 0 || p->slots > 256)
        return set_error(CHN_INVALID_ARGUMENT), -1;
    return async_open(key, p->board, p->channel, p->slots, p->rx_notify, p->tx_notify);
}

int chna_send(ChannelHandle h, void *message, uint32_t value) {
    ChannelContext *ctx = get_context(h, MODE_ASYNC);
    if (!ctx)
        return set_error(CHN_INVALID_MODE), -1;
    ++ctx->st(ST_TX);
    uint32_t slot;
    {
        std::lock_guard<std::mutex> g(ctx->slot_lock);
        if (ctx->free_slots.empty()) {
            ++ctx->st(ST_TXFULL);
            return set_error(CHN_QUEUE_FULL), -1;
        }
        slot = ctx->free_slots.front();
        ctx->free_slots.pop_front();
        ctx->slots[slot].in_use = true;
        ctx->slots[slot].value = value;
        ctx->slots[slot].message = message;
    }
    // The driver gets a copy with the length big-endian: once the request is out, the transmit
    // callback may run on another thread and free the message, so it is never written to here.
    const auto *msg = static_cast<const uint8_t *>(message);
    // The length is taken as signed, so 0x8000 and above turn negative and count as zero bytes to
    // copy. The message must have at least 6 readable bytes, since the copy never gets shorter
    // than that; otherwise storing the length at bytes 4 and 5 would run past its end.
    const int16_t length = static_cast<int16_t>(load_u16(msg + 4));
    // One buffer per thread keeps concurrent sends apart and reuses its memory from call to call.
    thread_local std::vector<uint8_t> wire;
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    wire.assign(msg, msg + std::max<size_t>(n, 6));
    store_u16(wire.data() + 4, qb::host_to_be16(static_cast<uint16_t>(length)));

    DrvControl req{};
    req.w[0] = DRV_DATA_REQ;
    req.w[3] = g_next_send.fetch_add(1);
    req.w[4] = static_cast<uint32_t>(length);
    req.w[6] = DRV_DATA_TYPE_MSG;
    // Sent as index plus one, which leaves 0 free to mean no slot. upcall_txnotify finds the slot
    // again by this token, not by the running number in w[3].
    req.w[9] = slot + 1;
    // Counted before the request goes out, because another thread in chna_intr may handle the
    // reply and count down before drv_put returns.
    ++ctx->tx_in_progress;
    int rc = drv_put(ctx, ctx->fd, &req, DRV_CTL_FULL, wire.data(), length);
    int e = errno;
    if (rc == 0) {
        ++ctx->st(ST_SENDDATA);
        return 0;
    }
    --ctx->tx_in_progress;
    count_tx_failure(ctx, CHN_COMM_ERROR);
    ctx->anomaly(e == EAGAIN ? AN_ASYNC_FULL : AN_DATA_SEND);
    {
        // No reply is expected for a failed request, so the slot is given back here, at the front
        // of the list. The caller sees CHN_QUEUE_FULL whatever the cause; only the recorded
        // anomaly tells a full stream from other failures.
        std::lock_guard<std::mutex> g(ctx->slot_lock);
        ctx->slots[slot].in_use = false;
        ctx->slots[slot].message = nullptr;
        ctx->free_slots.push_front(slot);
    }
    return set_error(CHN_QUEUE_FULL), -1;
}

int chna_intr(ChannelHandle h) {
    ChannelContext *ctx = get_context(h, MODE_ASYNC);
    if (!ctx)
        return set_error(CHN_INVALID_MODE), -1;
    ++ctx->st(ST_INTERRUPT);
    uint32_t handled = 0;
    for (;;) {
        DrvControl ctl{};
        int ctl_len = -1;
        int rc = drv_get(ctx->fd, QBDRV_MSG_BAND, &ctl, sizeof ctl, &ctl_len, nullptr, 0, nullptr);
        if (rc < 0) {
            if (errno == EAGAIN) {
                // Reached when the queue is empty. A call that found nothing counts as stray;
                // otherwise ST_INTMAX keeps the largest batch, so 5 messages after an earlier
                // maximum of 3 raise it to 5.
                if (handled == 0)
                    ++ctx->st(ST_INTSTRAY);
                if (handled > ctx->st(ST_INTMAX))
                    ctx->st(ST_INTMAX) = handled;
                return 0;
            }
            ctx->st(ST_GETERRNO) = static_cast<uint32_t>(errno);
            ctx->anomaly(AN_ASYNC_READ);
            return set_error(CHN_RX_FAIL), -1;
        }
        if (rc > 0)
            drv_drain(ctx->fd, QBDRV_MSG_BAND, rc);
        ++handled;
        switch (ctl.w[0]) {
        case DRV_ACK:
            ++ctx->st(ST_RECVTXACK);
            upcall_txnotify(h, ctx, ctl);
            break;
        case DRV_ERROR_ACK:
            ++ctx->st(ST_RECVERROR);
            upcall_txnotify(h, ctx, ctl);
            break;
        case DRV_DATA_IND:
            ++ctx->st(ST_RECVDATA);
            if (ctx->rx_notify) {
                ++ctx->st(ST_RX);
                // The indication only announces data; the callback or a later call has to fetch it
                // with chna_get_data. As the callback may close the channel, ctx must not be used
                // after it until the handle has been looked up again.
                ctx->rx_notify(h, ctx->key);
            }
            break;
        default:
            // Stops at once, leaving later messages queued for the next call.
            ctx->anomaly(AN_ASYNC_UNKNOWN);
            return set_error(CHN_COMM_UNKNOWN), -1;
        }
        // A callback may have closed the channel.
        if (get_context(h, MODE_ASYNC) != ctx)
            return 0;
    }
}

int chna_get_data(ChannelHandle h, void *buffer, int16_t *length) {
    ChannelContext *ctx = get_context(h, MODE_ASYNC);
    if (!ctx)
        return set_error(CHN_INVALID_MODE), -1;
    if (!buffer || !length)
        return set_error(CHN_INVALID_ARGUMENT), -1;
    const int max = *length > 0 ? *length : 0;
    int got = -1;
    int rc = -1;
    // Only an interrupted read is repeated: up to 33 pauses of 100 ms, about 3.3 seconds, before
    // the 34th result is final. EAGAIN is reported straight away.
    for (int attempt = 0; attempt < 34; ++attempt) {
        qbdrv_strbuf c{max, -1, buffer};
        int flags = 0;
        rc = qbdrv_getmsg(ctx->shadow_fd, &c, nullptr, &flags);
        got = c.len;
        if (rc < 0 && errno == EINTR && attempt < 33) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        break;
    }
    if (rc > 0) {
        // Longer than the buffer: the rest is dropped, never delivered as the next message.
        drv_drain(ctx->shadow_fd, QBDRV_MSG_ANY, rc);
        // Set after the drain, which may change errno. The switch below has no case for it, so it
        // is recorded as CHN_UNKNOWN_DRIVER_ERROR.
        errno = EMSGSIZE;
        rc = -1;
    }
    if (rc < 0) {
        int e = errno;
        ctx->st(ST_GETERRNO) = static_cast<uint32_t>(e);
        ++ctx->st(ST_RXFAIL);
        int code;
        switch (e) {
        case EINTR:
        case EAGAIN: code = CHN_READ_TIMEOUT; break;
        case EBADF: code = CHN_INVALID_HANDLE_PASSED; break;
        case EFAULT: code = CHN_NOT_READY; break;
        case EINVAL: code = CHN_INVALID_ARGUMENT; break;
        case ENOSTR: code = CHN_INVALID_MODE; break;
        case EBADMSG: code = CHN_CORRUPT_MSG; break;
        default: code = CHN_UNKNOWN_DRIVER_ERROR; break;
        }
        // The detailed code goes to the statistics only; the caller gets CHN_RX_FAIL for each
        // failed read.
        ctx->st(ST_RXLAST) = static_cast<uint32_t>(code);
        return set_error(CHN_RX_FAIL), -1;
    }
    ++ctx->st(ST_RXSUCC);
    if (ctx->flags & FL_RXACK) {
        uint32_t ack[2] = {DRV_RX_ACK, 0};
        if (drv_put(ctx, ctx->shadow_fd, ack, DRV_CTL_RX_ACK, nullptr, -1) < 0)
            ctx->anomaly(AN_RXACK_SEND); // the message is delivered all the same
        else
            ++ctx->st(ST_SENDRXACK);
    }
    if (got < 0)
        got = 0;
    // The header's length is used only if it lies within the bytes received: with 24 received, a
    // field of 20 gives 20, while 30 or a negative value gives 24. Under 6 bytes there is no
    // complete field, and the received count is returned.
    int16_t field = got >= 6 ? static_cast<int16_t>(load_u16(static_cast<uint8_t *>(buffer) + 4)) : 0;
    *length = (got >= 6 && field >= 0 && field <= got) ? field : static_cast<int16_t>(got);
    return 0;
}

} // extern "C"
