// Handle table, device-information cache, driver access, the control-request exchange, and the
// synchronous open and close.
#include "chn_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace chn {

namespace {

std::mutex g_lib_lock; // guards the handle table
ChannelContext *g_handles[CHN_MAX_HANDLES] = {};

DeviceSnapshot g_cache; // the process's DeviceInfoCache
std::mutex g_cache_lock;

// Indexed by driver number: the cache build tries 1 and 2, and chn_open treats 2 as the STREAMS
// driver. Entry 0 is what node_path gives for a number out of range.
constexpr const char *k_nodes[3] = {"/dev/qbNotUsed", "/dev/qbpex", "/dev/qbpci"};
// 34 attempts have 33 pauses of 100 ms between them, so drv_put gives up after about 3.3 seconds.
constexpr int k_send_attempts = 34;
constexpr auto k_retry_pause = std::chrono::milliseconds(100);

// Maps a device id to the model number kept in the cache. Ids without a case of their own are cut
// to 16 bits, so 0x1234 becomes 4660 and 0x9000 comes out negative, as -28672.
int16_t model_of(uint32_t device_id) {
    if (device_id == 0x3430 || device_id == 0x3431)
        return 7150;
    if (device_id == 0x500E)
        return 8150;
    return static_cast<int16_t>(device_id);
}

// The ioctl requests and the fixed length of their argument blocks.
struct IoctlRow {
    int request;
    int len;
};
constexpr IoctlRow k_ioctls[] = {
    {DRV_IOC_FORCE_BOOT, DRV_IOC_LEN_FORCE_BOOT},   {DRV_IOC_BOARD_ID, DRV_IOC_LEN_BOARD_ID},
    {DRV_IOC_ATTACH, DRV_IOC_LEN_ATTACH},           {DRV_IOC_READ_CONTROL, DRV_IOC_LEN_CONTROL},
    {DRV_IOC_WRITE_CONTROL, DRV_IOC_LEN_CONTROL},   {DRV_IOC_NMI, DRV_IOC_LEN_NMI},
    {DRV_IOC_SET_CPID, DRV_IOC_LEN_SET_CPID},       {DRV_IOC_DEVICE_INFO, DRV_IOC_LEN_DEVICE_INFO},
    {DRV_IOC_DRIVER_STATS, DRV_IOC_LEN_DRIVER_STATS}, {DRV_IOC_CHAR_ASYNC, DRV_IOC_LEN_CHAR_ASYNC},
    {DRV_IOC_BOOT_STATE, DRV_IOC_LEN_BOOT_STATE},
};

} // namespace

ChannelContext *get_context(ChannelHandle h) {
    if (h < 0 || h >= CHN_MAX_HANDLES)
        return nullptr;
    std::lock_guard<std::mutex> g(g_lib_lock);
    return g_handles[h];
}

ChannelContext *get_context(ChannelHandle h, uint32_t mode) {
    ChannelContext *ctx = get_context(h);
    return (ctx && ctx->mode == mode) ? ctx : nullptr;
}

// Takes the first free index and sets up its context; -1 when none is free or memory is short.
ChannelHandle new_descriptor(uint32_t mode, uint32_t key, uint32_t slots, ChnRxNotify rx, ChnTxNotify tx) {
    // The unique_ptr deletes the context if the table turns out to be full; release() hands it
    // over to the table once an index is found.
    std::unique_ptr<ChannelContext> ctx(new (std::nothrow) ChannelContext);
    if (!ctx)
        return -1;
    ctx->mode = mode;
    ctx->key = key;
    ctx->slot_count = slots;
    ctx->rx_notify = rx;
    ctx->tx_notify = tx;
    ctx->slots.resize(slots);
    for (uint32_t i = 0; i < slots; ++i)
        ctx->free_slots.push_back(i);
    // The context is filled in before it enters the table, because get_context can hand it to
    // another thread as soon as the lock is released.
    std::lock_guard<std::mutex> g(g_lib_lock);
    for (int h = 0; h < CHN_MAX_HANDLES; ++h) {
        if (!g_handles[h]) {
            g_handles[h] = ctx.release();
            return h;
        }
    }
    return -1;
}

// Does no range check, so h must come from new_descriptor. Close the descriptors and join the
// receiver thread first: destroying a std::thread that is still joinable terminates the process.
void free_descriptor(ChannelHandle h) {
    ChannelContext *ctx;
    {
        std::lock_guard<std::mutex> g(g_lib_lock);
        ctx = g_handles[h];
        g_handles[h] = nullptr;
    }
    delete ctx;
}

// Asks each driver for its device table and builds the board lookup. One answering driver is
// enough for success; a failed build leaves g_cache as it was, so the next call tries again.
int build_device_cache() {
    std::lock_guard<std::mutex> g(g_cache_lock);
    if (g_cache.valid)
        return 0;
    DeviceSnapshot c;
    bool failed[3] = {true, false, false};
    int build_errno = 0;
    for (int d = 1; d <= 2; ++d) {
        int fd = qbdrv_open(k_nodes[d], O_RDWR);
        if (fd < 0) {
            failed[d] = true;
            continue;
        }
        DrvDeviceEntry e[DRV_DEVICE_ENTRIES] = {};
        if (drv_ioctl(fd, DRV_IOC_DEVICE_INFO, e, sizeof e) < 0) {
            build_errno = errno;
            std::fputs("Couldn't get device information\n", stderr);
            set_error(build_errno);
            failed[d] = true;
            qbdrv_close(fd);
            continue;
        }
        qbdrv_close(fd);
        for (int i = 0; i < DRV_DEVICE_ENTRIES; ++i) {
            if (e[i].device_id == 0)
                continue;
            ++c.count[d];
            // Entries keep the driver's index, gaps included: with devices at 0 and 2 the count is
            // 2, yet the second device is at index 2.
            c.entries[d][i] = {static_cast<int16_t>(e[i].board & 0xFFFF), model_of(e[i].device_id),
                               static_cast<int16_t>(e[i].word3), static_cast<int16_t>(e[i].word4)};
            // A board number outside 1..32 is counted but cannot be opened.
            if (e[i].board >= 1 && e[i].board <= CHN_MAX_BOARDS) {
                // The pair of driver and entry index leads from a board number to its device. If
                // both drivers list the same board, driver 2 is read later and wins.
                c.board_driver[e[i].board] = static_cast<uint8_t>(d);
                c.board_entry[e[i].board] = static_cast<uint8_t>(i);
            }
        }
    }
    if (failed[1] && failed[2])
        return set_error(CHN_NO_BOARD), -1;
    c.valid = true;
    g_cache = c;
    return 0;
}

int device_snapshot(DeviceSnapshot &out) {
    if (build_device_cache() < 0)
        return -1;
    std::lock_guard<std::mutex> g(g_cache_lock);
    out = g_cache;
    return 0;
}

const char *node_path(int driver) { return k_nodes[driver >= 0 && driver <= 2 ? driver : 0]; }

// The tables stay in place and stay readable; the next build_device_cache call queries the drivers
// again.
void invalidate_device_cache() {
    std::lock_guard<std::mutex> g(g_cache_lock);
    g_cache.valid = false;
}

// The board indexes the array unchecked, so it must already lie in 1 to CHN_MAX_BOARDS, as
// choose_node makes sure.
const char *node_of_board(int board, int *driver) {
    std::lock_guard<std::mutex> g(g_cache_lock);
    int d = g_cache.board_driver[board];
    *driver = d;
    return k_nodes[d];
}

// Sends one message, retrying while the stream is short of room or the call is interrupted. A null
// data pointer sends no data part at all. ctx may be null; it serves to record the error.
int drv_put(ChannelContext *ctx, int fd, const void *ctl, int ctl_len, const void *data, int data_len) {
    qbdrv_strbuf c{0, ctl_len, const_cast<void *>(ctl)};
    qbdrv_strbuf d{0, data_len, const_cast<void *>(data)};
    for (int attempt = 1;; ++attempt) {
        int rc = qbdrv_putpmsg(fd, &c, data ? &d : nullptr, 0, 0);
        if (rc >= 0)
            return 0;
        int e = errno;
        if ((e == EINTR || e == EAGAIN || e == ENOSR) && attempt < k_send_attempts) {
            std::this_thread::sleep_for(k_retry_pause);
            continue;
        }
        if (ctx)
            ctx->st(ST_PUTERRNO) = static_cast<uint32_t>(e);
        errno = e;
        return -1;
    }
}

// Reads one message and returns the driver's result: negative on error, 0 for a whole message,
// positive when part of it is still queued, which the caller must drain. A length of -1 means that
// the part was absent. EAGAIN is retried without a pause when retry_again is set.
int drv_get(int fd, int band_flags, void *ctl, int ctl_max, int *ctl_len, void *data, int data_max,
            int *data_len, bool retry_again) {
    for (;;) {
        qbdrv_strbuf c{ctl_max, -1, ctl};
        qbdrv_strbuf d{data_max, -1, data};
        int band = (band_flags == QBDRV_MSG_BAND) ? 1 : 0;
        int flags = band_flags;
        int rc = qbdrv_getpmsg(fd, &c, data ? &d : nullptr, &band, &flags);
        if (rc < 0 && (errno == EINTR || (retry_again && errno == EAGAIN)))
            continue;
        if (ctl_len)
            *ctl_len = c.len;
        if (data_len)
            *data_len = data ? d.len : -1;
        return rc;
    }
}

void drv_drain(int fd, int band_flags, int more) {
    char scratch[2048];
    while (more > 0) {
        int ctl_len, data_len;
        more = drv_get(fd, band_flags, scratch, sizeof scratch, &ctl_len, scratch, sizeof scratch, &data_len);
    }
}

int drv_ioctl(int fd, int request, void *arg, int len) {
    for (const IoctlRow &r : k_ioctls) {
        if (r.request != request)
            continue;
        // The shorter of the two lengths is passed, so the driver is not told of more bytes than
        // the caller's buffer has. The -1 means wait without a time limit.
        qbdrv_strioctl s{request | DRV_IOC_STR_FLAG, -1, r.len < len ? r.len : len, arg};
        return qbdrv_ioctl(fd, QBDRV_I_STR, &s);
    }
    return -22;
}

// Sends a request and gets its reply: 0 on success, -1 if the put failed, -2 if no usable reply
// came, with errno set for the caller to record. A channel with a receiver thread waits on a reply
// node; others read the reply from the descriptor themselves.
int request_reply(ChannelContext *ctx, DrvControl &req, int req_len, const void *data, int data_len,
                  DrvControl &reply, void *rdata, int rdata_max, int *rdata_len, bool retry_again) {
    std::memset(&reply, 0, sizeof reply);
    int ctl_len = 0;
    if (ctx->sync_streams()) {
        // The token travels in word 3, and the receiver reads it from the same place in the reply
        // to find the waiting thread.
        req.w[3] = thread_token();
        // Registered before the put, because the receiver may get the reply before drv_put returns
        // and would drop one with no waiter.
        ReplyNode *node = reply_register(ctx);
        if (!node) {
            errno = EPIPE;
            return -2;
        }
        if (drv_put(ctx, ctx->fd, &req, req_len, data, data_len) < 0) {
            int e = errno;
            reply_cancel(node);
            errno = e;
            return -1;
        }
        if (reply_wait(node, &reply, sizeof reply, &ctl_len, rdata, rdata_max, rdata_len) < 0) {
            errno = EPIPE;
            return -2;
        }
        return 0;
    }
    if (drv_put(ctx, ctx->fd, &req, req_len, data, data_len) < 0)
        return -1;
    int data_got = -1;
    int rc = drv_get(ctx->fd, QBDRV_MSG_BAND, &reply, sizeof reply, &ctl_len, rdata, rdata_max, &data_got,
                     retry_again);
    if (rc < 0)
        return -2;
    if (rc > 0) {
        // The reply did not fit: drop what is left so that it is not taken for the next reply.
        drv_drain(ctx->fd, QBDRV_MSG_BAND, rc);
        errno = EMSGSIZE;
        return -2;
    }
    if (rdata_len)
        *rdata_len = data_got;
    return 0;
}

// Attach, bind and shadow link: sends the control part and waits for DRV_ACK or DRV_ERROR_ACK.
int control_exchange(ChannelContext *ctx, uint32_t prim, uint32_t a, uint32_t b, int fd) {
    DrvControl req{};
    int len = DRV_CTL_FULL;
    switch (prim) {
    case DRV_ATTACH_REQ:
    case DRV_BIND_REQ:
        req.w[4] = a;
        req.w[5] = b;
        break;
    case DRV_SHADOW_LINK_REQ:
        req.w[2] = a;
        len = DRV_CTL_SHADOW_LINK;
        break;
    default:
        ctx->anomaly(AN_CTL_UNSUPPORTED);
        return set_error(CHN_UNSUPPORTED_OPER), -1;
    }
    req.w[0] = prim;
    DrvControl reply;
    int rc;
    // On the channel's own descriptor a receiver thread may be reading replies, so the exchange
    // has to go through request_reply.
    if (fd == ctx->fd) {
        rc = request_reply(ctx, req, len, nullptr, -1, reply, nullptr, 0, nullptr, false);
    } else {
        // The shadow stream: its reply is read from that stream itself.
        rc = drv_put(ctx, fd, &req, len, nullptr, -1);
        if (rc == 0) {
            int cl;
            int more = drv_get(fd, QBDRV_MSG_BAND, &reply, sizeof reply, &cl, nullptr, 0, nullptr);
            if (more > 0)
                drv_drain(fd, QBDRV_MSG_BAND, more);
            // An overlong reply on this path is drained and still judged by its control part;
            // request_reply turns the same case into an error.
            rc = more < 0 ? -2 : 0;
        } else {
            rc = -1;
        }
    }
    if (rc == -1) {
        ctx->anomaly(AN_CTL_SEND);
        return set_error(CHN_COMM_ERROR), -1;
    }
    if (rc == -2) {
        ctx->st(ST_GETERRNO) = static_cast<uint32_t>(errno);
        ctx->anomaly(AN_CTL_READ);
        return set_error(CHN_RX_FAIL), -1;
    }
    if (reply.w[0] == DRV_ACK) {
        if (prim == DRV_ATTACH_REQ)
            ctx->attach_token = reply.w[8];
        return 0;
    }
    if (reply.w[0] == DRV_ERROR_ACK)
        return set_error(map_driver_error(reply.w[5])), -1;
    ctx->anomaly(AN_CTL_REPLY);
    return set_error(CHN_CORRUPT_MSG), -1;
}

// Finds the board's node: 0 with the node's path and driver, or -1 with the last error set.
int choose_node(int board, const char **path, int *driver) {
    if (board < 1 || board > CHN_MAX_BOARDS)
        return set_error(CHN_INVALID_BOARD), -1;
    if (build_device_cache() < 0)
        return -1;
    *path = node_of_board(board, driver);
    return 0;
}

// Opens the node of a board and attaches the descriptor to it: the descriptor, or -1 with 7002.
int open_attached(const char *path, int board) {
    // On success the descriptor belongs to the caller; when the attach fails it is closed here.
    int fd = qbdrv_open(path, O_RDWR);
    if (fd < 0)
        return set_error(CHN_INVALID_BOARD), -1;
    uint32_t arg[2] = {static_cast<uint32_t>(board), 0};
    if (drv_ioctl(fd, DRV_IOC_ATTACH, arg, sizeof arg) < 0) {
        qbdrv_close(fd);
        return set_error(CHN_INVALID_BOARD), -1;
    }
    return fd;
}

} // namespace chn

using namespace chn;

extern "C" {

int chn_init(int, char **text) {
    int rc = init_thread_block();
    if (text && *text)
        *text = const_cast<char *>("");
    return rc;
}

ChannelHandle chn_open(int address, int, int) {
    // The address packs board and channel: 0x0203 is board 2, channel 3. Board 0 and boards above
    // CHN_MAX_BOARDS are refused by choose_node.
    int board = (address >> 8) & 0xFF;
    int channel = address & 0xFF;
    const char *path;
    int driver;
    if (choose_node(board, &path, &driver) < 0)
        return -1;
    ChannelHandle h = new_descriptor(MODE_SYNC, 0, 16, nullptr, nullptr);
    if (h < 0)
        return set_error(CHN_NO_OPEN_HANDLES), -1;
    ChannelContext *ctx = get_context(h);
    int fd = open_attached(path, board);
    if (fd < 0) {
        free_descriptor(h);
        return -1;
    }
    // The flags and fd must be in place before the receiver starts, since the thread polls ctx->fd
    // from its first pass.
    ctx->flags = (driver == 2) ? uint32_t{FL_STREAMS_BOARD} : 0u;
    ctx->fd = fd;
    ctx->channel = static_cast<uint16_t>(channel);
    ctx->board = static_cast<uint16_t>(board);
    // The receiver has to run before the first exchange: on a STREAMS board the attach reply
    // reaches request_reply through this thread.
    if (ctx->streams() && start_receiver(ctx) < 0) {
        qbdrv_close(fd);
        free_descriptor(h);
        return set_error(CHN_THREAD_FAIL), -1;
    }
    uint32_t attach_w5 = ctx->streams() ? 0 : DRV_ATTACH_CHAR_SYNC;
    if (control_exchange(ctx, DRV_ATTACH_REQ, static_cast<uint32_t>(board), attach_w5, fd) < 0 ||
        control_exchange(ctx, DRV_BIND_REQ, static_cast<uint32_t>(channel), 0, fd) < 0) {
        // Saved because the teardown may set another last error.
        int e = last_error();
        if (ctx->streams())
            stop_receiver(ctx);
        qbdrv_close(fd);
        free_descriptor(h);
        set_error(e);
        return -1;
    }
    ctx->st(ST_STATE) = STATE_OPEN_SYNC;
    ctx->st(ST_CONNECTION) = 0;
    return h;
}

int chn_close(ChannelHandle h) {
    ChannelContext *ctx = get_context(h);
    if (!ctx)
        return set_error(CHN_INVALID_MODE), -1;
    // The thread is joined before the descriptor is closed; otherwise it could poll a number the
    // system has already given to another file.
    if (ctx->sync_streams())
        stop_receiver(ctx);
    if (ctx->mode == MODE_ASYNC && ctx->shadow_fd >= 0)
        qbdrv_close(ctx->shadow_fd);
    qbdrv_close(ctx->fd);
    free_descriptor(h);
    return 0;
}

int chn_wait_obj(ChannelHandle h) {
    ChannelContext *ctx = get_context(h);
    if (!ctx)
        return set_error(CHN_INVALID_HANDLE_PASSED), -1;
    return ctx->fd;
}

int chn_get_board(ChannelHandle h, uint8_t *board, uint8_t *channel) {
    ChannelContext *ctx = get_context(h);
    if (!ctx)
        return set_error(CHN_INVALID_MODE), -1;
    if (!board || !channel)
        return set_error(CHN_INVALID_ARGUMENT), -1;
    *board = static_cast<uint8_t>(ctx->board & 0xFF);
    *channel = static_cast<uint8_t>(ctx->channel & 0xFF);
    return 0;
}

uint32_t chna_chkey(ChannelHandle h) {
    ChannelContext *ctx = get_context(h, MODE_ASYNC);
    if (!ctx)
        return set_error(CHN_INVALID_MODE), 0;
    return ctx->key;
}

} // extern "C"
