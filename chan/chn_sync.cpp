// Synchronous channels: reply routing and the receiver thread of STREAMS boards, chn_send,
// chn_wait_msg and chn_get_data.
#include "chn_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace chn {

// A thread waits for at most one reply at a time; its node is keyed by the thread's token.
struct ReplyNode {
    uint32_t key = 0;
    ChannelContext *ctx = nullptr;
    std::condition_variable cond;
    bool done = false;   // filled, or failed (lengths -1)
    int ctl_len = -1;
    int data_len = -1;
    uint8_t ctl[DRV_CTL_FULL];
    // Same size as the receiver's buffer, so a reply that was read whole fits the copy in
    // route_reply.
    uint8_t data[8192];
};

namespace {

constexpr int k_reply_data_max = 8192;

// Guards both lists, the nodes on them, the channel count and ctx->broken.
std::mutex g_reply_lock;
std::vector<ReplyNode *> g_pending; // registered nodes, filled or not
std::vector<ReplyNode *> g_free;
int g_sync_streams = 0; // synchronous STREAMS channels with a receiver thread

std::atomic<uint32_t> g_next_token{1};
std::atomic<uint32_t> g_next_send{1};

void unlink_pending(ReplyNode *n) {
    auto it = std::find(g_pending.begin(), g_pending.end(), n);
    if (it != g_pending.end())
        g_pending.erase(it);
}

// Wakes every waiter of a channel whose receiver thread has ended (reply lock held).
void fail_waiters(ChannelContext *ctx) {
    // Makes reply_register refuse new waiters, which no thread would wake.
    ctx->broken = true;
    for (ReplyNode *n : g_pending) {
        // A node already filled is left alone, so its waiter still gets the reply.
        if (n->ctx == ctx && !n->done) {
            n->done = true;
            n->ctl_len = -1;
            n->data_len = -1;
            n->cond.notify_one();
        }
    }
}

// Hands a reply to the node registered for its token; a reply nobody waits for is dropped.
void route_reply(ChannelContext *ctx, uint32_t key, const uint8_t *ctl, int ctl_len, const uint8_t *data,
                 int data_len, bool failed) {
    std::lock_guard<std::mutex> g(g_reply_lock);
    for (ReplyNode *n : g_pending) {
        // A node that is done but not yet collected keeps its first result; a second reply with
        // the same token does not overwrite it.
        if (n->key != key || n->done)
            continue;
        n->done = true;
        if (failed) {
            n->ctl_len = n->data_len = -1;
        } else {
            n->ctl_len = ctl_len;
            n->data_len = data_len;
            if (ctl_len > 0)
                std::memcpy(n->ctl, ctl, static_cast<size_t>(ctl_len));
            if (data_len > 0)
                std::memcpy(n->data, data, static_cast<size_t>(data_len));
        }
        n->cond.notify_one();
        return;
    }
    ctx->anomaly(AN_RX_UNKNOWN);
}

void receiver_main(ChannelContext *ctx) {
    uint8_t ctl[DRV_CTL_FULL];
    static thread_local uint8_t data[k_reply_data_max];
    for (;;) {
        pollfd p[2] = {{ctx->fd, QBDRV_POLLRDBAND, 0}, {ctx->stop_pipe[0], POLLIN, 0}};
        int n = qbdrv_poll(p, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Returns without failing the waiters, since stop_receiver does that after the join.
        if (p[1].revents)
            return; // chn_close
        // Queued replies are read even when a hang-up is reported along with them; an error state
        // alone ends the loop.
        if (!(p[0].revents & QBDRV_POLLRDBAND)) {
            if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                break;
            continue;
        }
        int ctl_len = -1, data_len = -1;
        int rc = drv_get(ctx->fd, QBDRV_MSG_BAND, ctl, sizeof ctl, &ctl_len, data, sizeof data, &data_len);
        if (rc < 0) {
            ctx->st(ST_GETERRNO) = static_cast<uint32_t>(errno);
            break;
        }
        uint32_t key = 0;
        // Byte 12 is word 3, where request_reply stored the sender's token. A control part too
        // short for it leaves 0, which thread_token never hands out.
        if (ctl_len >= 16)
            std::memcpy(&key, ctl + 12, sizeof key);
        if (rc > 0) {
            // Larger than a reply can be: drop the rest and fail its waiter.
            drv_drain(ctx->fd, QBDRV_MSG_BAND, rc);
            ctx->anomaly(AN_RX_READ);
            // The waiter has to be woken even though its reply is unusable, because reply_wait has
            // no time limit.
            route_reply(ctx, key, nullptr, 0, nullptr, 0, true);
            continue;
        }
        if (ctl_len < 16) {
            ctx->anomaly(AN_RX_UNKNOWN);
            continue;
        }
        route_reply(ctx, key, ctl, ctl_len, data, data_len, false);
    }
    // Reached when the poll or the read failed: this channel's replies are no longer read, so
    // current waiters fail and later ones are refused.
    std::lock_guard<std::mutex> g(g_reply_lock);
    fail_waiters(ctx);
}

using qb::load_u16;
using qb::store_u16;

// Counts a finished send by its result.
void count_tx(ChannelContext *ctx, int result) {
    if (result == 0)
        ++ctx->st(ST_TXSUCC);
    else
        count_tx_failure(ctx, last_error());
}

} // namespace

uint32_t thread_token() {
    static thread_local uint32_t token = 0;
    // 0 means no token yet, so it is skipped if the counter wraps round to it.
    while (token == 0)
        token = g_next_token.fetch_add(1);
    return token;
}

ReplyNode *reply_register(ChannelContext *ctx) {
    std::lock_guard<std::mutex> g(g_reply_lock);
    if (ctx->broken)
        return nullptr;
    ReplyNode *n;
    if (!g_free.empty()) {
        n = g_free.back();
        g_free.pop_back();
    } else {
        n = new (std::nothrow) ReplyNode;
        if (!n)
            return nullptr;
    }
    // A node from the free list still carries the key and result of its last use, so each field is
    // set again.
    n->key = thread_token();
    n->ctx = ctx;
    n->done = false;
    n->ctl_len = n->data_len = -1;
    g_pending.push_back(n);
    return n;
}

void reply_cancel(ReplyNode *n) {
    std::lock_guard<std::mutex> g(g_reply_lock);
    unlink_pending(n);
    g_free.push_back(n);
}

// Blocks until the node is done, copies the result out and puts the node back on the free list, on
// failure as well; the caller must not touch it afterwards.
int reply_wait(ReplyNode *n, void *ctl, int ctl_max, int *ctl_len, void *data, int data_max, int *data_len) {
    std::unique_lock<std::mutex> g(g_reply_lock);
    // The predicate covers a reply that came before the wait began.
    n->cond.wait(g, [n] { return n->done; });
    unlink_pending(n);
    int rc = 0;
    // A failed node has length -1. A part too large for its buffer fails too, as does a missing
    // data part when the caller asked for one.
    if (n->ctl_len < 0 || n->ctl_len > ctl_max || (data && (n->data_len < 0 || n->data_len > data_max))) {
        rc = -1;
    } else {
        std::memcpy(ctl, n->ctl, static_cast<size_t>(n->ctl_len));
        *ctl_len = n->ctl_len;
        if (data) {
            std::memcpy(data, n->data, static_cast<size_t>(n->data_len));
            if (data_len)
                *data_len = n->data_len;
        }
    }
    g_free.push_back(n);
    return rc;
}

int start_receiver(ChannelContext *ctx) {
    if (pipe2(ctx->stop_pipe, O_CLOEXEC) < 0)
        return -1;
    {
        std::lock_guard<std::mutex> g(g_reply_lock);
        // Counted before the thread exists, because stop_receiver, which also cleans up after a
        // failed thread start, takes the count back.
        ++g_sync_streams;
    }
    try {
        ctx->receiver = std::thread(receiver_main, ctx);
    } catch (...) {
        stop_receiver(ctx);
        return -1;
    }
    return 0;
}

void stop_receiver(ChannelContext *ctx) {
    if (ctx->receiver.joinable()) {
        char c = 1;
        // The byte makes the stop pipe readable, which ends the unlimited poll in receiver_main so
        // that the join returns.
        ssize_t w = write(ctx->stop_pipe[1], &c, 1);
        (void)w;
        ctx->receiver.join();
    }
    for (int &fd : ctx->stop_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    std::lock_guard<std::mutex> g(g_reply_lock);
    fail_waiters(ctx);
    // The last such channel to stop frees the spare nodes; while others run, the nodes are kept
    // for reuse.
    if (--g_sync_streams == 0) {
        for (ReplyNode *n : g_free)
            delete n;
        g_free.clear();
    }
}

} // namespace chn

using namespace chn;

extern "C" {

int chn_send(ChannelHandle h, void *message) {
    ChannelContext *ctx = get_context(h, MODE_SYNC);
    if (!ctx)
        return set_error(CHN_INVALID_MODE), -1;
    ++ctx->st(ST_TX);
    ++ctx->tx_in_progress;

    auto *msg = static_cast<uint8_t *>(message);
    // Bytes 4 and 5 hold the length, which is sent big-endian. The swap is made in the caller's
    // own buffer and undone before returning, so the buffer must be writable and not used by
    // another thread meanwhile. On a little-endian host a length of 16 goes from bytes 10 00 to 00
    // 10.
    const uint16_t saved = load_u16(msg + 4);
    const int16_t length = static_cast<int16_t>(saved);
    store_u16(msg + 4, qb::host_to_be16(saved));

    int result = 0;
    {
        std::lock_guard<std::mutex> g(ctx->send_lock);
        DrvControl req{};
        req.w[0] = DRV_DATA_REQ;
        req.w[4] = static_cast<uint32_t>(length);
        req.w[6] = DRV_DATA_TYPE_MSG;
        if (ctx->streams()) {
            // The driver must repeat this number in word 7 of its acknowledgement; another value
            // there counts as a sequence error.
            req.w[9] = DRV_SYNC_SEQ;
            DrvControl reply;
            int rc = request_reply(ctx, req, DRV_CTL_FULL, msg, length, reply, nullptr, 0, nullptr, false);
            if (rc == -1) {
                ctx->anomaly(AN_DATA_SEND);
                result = set_error(CHN_COMM_ERROR);
            } else {
                ++ctx->st(ST_SENDDATA);
                if (rc == -2) {
                    ctx->st(ST_GETERRNO) = static_cast<uint32_t>(errno);
                    ctx->anomaly(AN_DATA_ACK_READ);
                    result = set_error(CHN_RX_FAIL);
                } else if (reply.w[0] == DRV_ACK && reply.w[7] == DRV_SYNC_SEQ) {
                    ++ctx->st(ST_RECVCTL);
                } else if (reply.w[0] == DRV_ACK) {
                    ctx->st(ST_EXPECTSEQ) = DRV_SYNC_SEQ;
                    ctx->st(ST_RXSEQ) = reply.w[7];
                    ctx->anomaly(AN_DATA_ACK_SEQ);
                    result = set_error(CHN_SEQNUM_MISMATCH);
                } else if (reply.w[0] == DRV_ERROR_ACK) {
                    ++ctx->st(ST_RECVERROR);
                    result = set_error(map_driver_error(reply.w[5]));
                } else {
                    ctx->anomaly(AN_DATA_ACK_KIND);
                    result = set_error(CHN_CORRUPT_MSG);
                }
            }
        } else {
            // The character driver takes the message and answers later; nobody waits here.
            req.w[3] = g_next_send.fetch_add(1);
            if (drv_put(ctx, ctx->fd, &req, DRV_CTL_FULL, msg, length) < 0) {
                ctx->anomaly(AN_DATA_SEND);
                result = set_error(CHN_COMM_ERROR);
            } else {
                ++ctx->st(ST_SENDDATA);
            }
        }
    }
    --ctx->tx_in_progress;
    count_tx(ctx, result);
    store_u16(msg + 4, saved);
    return result == 0 ? 0 : -1;
}

// Returns 0 with a message, 1 when the buffer was too small, 2 on a timeout and -1 on an error. On
// entry *length is the buffer size, on return the message length. A timeout of 0 doesn't wait, a
// negative one waits without limit.
int chn_wait_msg(ChannelHandle h, void *buffer, uint16_t *length, int32_t timeout) {
    ChannelContext *ctx = get_context(h, MODE_SYNC);
    if (!ctx)
        return set_error(CHN_INVALID_MODE), -1;
    if (!buffer || !length)
        return set_error(CHN_INVALID_ARGUMENT), -1;

    // Held for the whole wait, so a chn_send on the same channel blocks until this call returns.
    std::lock_guard<std::mutex> g(ctx->send_lock);
    auto *buf = static_cast<uint8_t *>(buffer);
    const int size = *length;
    const int max = std::min(size, 1514);
    // Board messages come in band 0; on STREAMS boards the replies of band 1 and above belong to
    // the receiver thread.
    const short events = ctx->streams() ? QBDRV_POLLRDNORM : (POLLIN | POLLPRI);
    const int band = ctx->streams() ? QBDRV_MSG_BAND0 : QBDRV_MSG_ANY;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);

    int result = -1;
    for (;;) {
        // Worked out again on each pass, so skipped acknowledgements don't extend the wait: with a
        // timeout of 500 and one arriving after 200 ms, the next poll gets 300.
        int wait_ms = timeout;
        if (timeout > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd p{ctx->fd, events, 0};
        int n = qbdrv_poll(&p, 1, wait_ms);
        if (n < 0) {
            set_error(errno);
            break;
        }
        if (n == 0) {
            set_error(CHN_READ_TIMEOUT);
            result = 2;
            break;
        }
        if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(p.revents & events)) {
            ctx->anomaly(AN_POLL);
            set_error(CHN_RX_FAIL);
            break;
        }
        DrvControl ctl{};
        int ctl_len = -1, data_len = -1;
        int rc = drv_get(ctx->fd, band, &ctl, sizeof ctl, &ctl_len, buf, max, &data_len);
        if (rc < 0) {
            ctx->st(ST_GETERRNO) = static_cast<uint32_t>(errno);
            set_error(CHN_RX_FAIL);
            break;
        }
        bool cut = false;
        if (rc > 0) {
            // Keep the next message whole: the rest of this one is read and dropped.
            drv_drain(ctx->fd, band, rc);
            // Leftover control bytes alone don't mark the message as cut; lost data does.
            if (rc & QBDRV_MOREDATA) {
                ctx->anomaly(AN_RX_READ);
                cut = true;
            }
        }
        if (data_len < 0)
            data_len = 0;
        uint8_t status = 0;
        uint32_t msg_len = 0;
        const uint32_t prim = ctl_len >= 4 ? ctl.w[0] : 0;
        if (prim == DRV_DATA_IND) {
            ++ctx->st(ST_RECVDATA);
            msg_len = ctl.w[4];
            if (ctx->flags & FL_RXACK) {
                uint32_t ack[2] = {DRV_RX_ACK, ctl.w[6]};
                if (drv_put(ctx, ctx->fd, ack, DRV_CTL_RX_ACK, nullptr, -1) < 0)
                    ctx->anomaly(AN_RXACK_SEND);
                else
                    ++ctx->st(ST_SENDRXACK);
            }
        } else if (prim == DRV_ACK) {
            ++ctx->st(ST_RECVCTL);
            // On a character board word 7 carries the result of an earlier send, which chn_send
            // did not wait for; a nonzero low byte is delivered to the caller as a status message.
            status = static_cast<uint8_t>(ctl.w[7] & 0xFF);
            if (status == 0 && !ctx->streams())
                continue; // the acknowledgement of an earlier send: nothing to deliver
        } else if (prim == DRV_STATUS_IND) {
            ++ctx->st(ST_RECVCTL);
            status = 0xA1;
        } else if (prim == DRV_ERROR_ACK) {
            ++ctx->st(ST_RECVERROR);
            set_error(map_driver_error(ctl.w[5]));
            break;
        } else {
            ctx->anomaly(AN_RX_UNKNOWN);
            set_error(CHN_CORRUPT_MSG);
            break;
        }

        // A status reaches the caller as a 9-byte message built here, with the length in host
        // order and the status as the last byte. With a buffer of 8 it loses that byte: *length
        // still says 9 and the result is 1.
        if (status != 0) {
            uint8_t st_msg[9];
            uint16_t reserved = size >= 8 ? load_u16(buf + 6) : 0;
            store_u16(st_msg + 0, 0);
            store_u16(st_msg + 2, 0);
            store_u16(st_msg + 4, 9);
            store_u16(st_msg + 6, reserved);
            st_msg[8] = status;
            std::memcpy(buf, st_msg, static_cast<size_t>(std::min(size, 9)));
            *length = 9;
            result = size >= 9 ? 0 : 1;
            break;
        }
        // On a cut, *length reports the full size, beyond what was stored: a 200-byte message in a
        // 64-byte buffer gives 200 and result 1.
        if (cut) {
            *length = static_cast<uint16_t>(msg_len);
            result = 1;
        } else {
            *length = static_cast<uint16_t>(std::min<uint32_t>(msg_len, static_cast<uint32_t>(data_len)));
            result = 0;
        }
        // Undoes for received messages the swap that chn_send makes; a shorter message has no
        // complete length field.
        if (data_len >= 6)
            store_u16(buf + 4, qb::be16_to_host(load_u16(buf + 4)));
        break;
    }
    // A timeout and a cut message count as failures here too.
    if (result == 0) {
        ++ctx->st(ST_RX);
        ++ctx->st(ST_RXSUCC);
    } else {
        ++ctx->st(ST_RXFAIL);
        ctx->st(ST_RXLAST) = static_cast<uint32_t>(last_error());
    }
    return result;
}

int chn_get_data(ChannelHandle h, void *buffer, uint16_t *length) {
    int rc = chn_wait_msg(h, buffer, length, 0);
    // No message waiting is no error for this call: it returns 0 with a length of 0.
    if (rc == 2) {
        *length = 0;
        return 0;
    }
    return rc;
}

} // extern "C"
