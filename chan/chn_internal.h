// Internal state of libchn: channel contexts, statistics slots, driver access and reply routing.
#ifndef CHN_INTERNAL_H
#define CHN_INTERNAL_H

#include "chn.h"
#include "qbdrv.h"
#include "qbdrv_prim.h"
#include "qb_bytes.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace chn {

// Slots of ChannelStats (slot n is the n-th counter, slot 1 first).
enum Stat : int {
    ST_TX = 1, ST_TXSUCC = 2, ST_TXINPROG = 3, ST_TXQUEUED = 4, ST_TXFULL = 5, ST_TXSTATE = 6,
    ST_TXCANCEL = 7, ST_TXNOCHAN = 8, ST_TXFAIL = 9, ST_TXLAST = 10,
    ST_RX = 13, ST_RXSUCC = 14, ST_RXINPROG = 15, ST_RXQUEUED = 16, ST_RXTIMEOUT = 17, ST_RXSTATE = 18,
    ST_RXCANCEL = 19, ST_RXNOCHAN = 20, ST_RXFAIL = 21, ST_RXLAST = 22,
    ST_UPPERRECV = 25, ST_UPPERSUCC = 26, ST_UPPERFAIL = 27,
    ST_STATE = 29, ST_CONNECTION = 30,
    ST_INTERRUPT = 32, ST_DEFERRED = 33, ST_INTMAX = 34, ST_INTSTRAY = 35, ST_OUTSTATE = 36,
    ST_OUTMEM = 37, ST_ANOMALIES = 38, ST_ANOMALY = 39,
    ST_SENDDATA = 42, ST_SENDCTL = 43, ST_SENDRXACK = 44, ST_SENDBOOT = 45, ST_SENDTIME = 46,
    ST_RECVDATA = 49, ST_RECVCTL = 50, ST_RECVTXACK = 51, ST_RECVBOOT = 52, ST_RECVTIME = 53,
    ST_RECVERROR = 54, ST_RECVIGNORE = 55, ST_RECVINVALID = 56,
    ST_PUTERRNO = 59, ST_EXPECTSEQ = 60, ST_RXSEQ = 61, ST_GETERRNO = 62
};

// Anomaly codes recorded in the "anomaly" slot.
enum Anomaly : uint32_t {
    AN_CTL_UNSUPPORTED = 0x80000001,
    AN_CTL_SEND = 0x80000002,
    AN_CTL_READ = 0x80000003,
    AN_CTL_REPLY = 0x80000004,
    AN_DATA_TYPE = 0x80000009,
    AN_DATA_SEND = 0x8000000a,
    AN_DATA_ACK_READ = 0x8000000b,
    AN_DATA_ACK_SEQ = 0x8000000c,
    AN_DATA_ACK_KIND = 0x8000000d,
    AN_RX_READ = 0x8000000e,
    AN_RX_UNKNOWN = 0x8000000f,
    AN_RXACK_SEND = 0x80000011,
    AN_ASYNC_UNKNOWN = 0x80000012,
    AN_ASYNC_READ = 0x80000013,
    AN_TX_NOTIFY = 0x80000014,
    AN_ASYNC_FULL = 0x80000015,
    AN_POLL = 0x80000021,
    AN_CONNECTION = 0x80000022
};

// Channel states kept in the "state" slot.
enum : uint32_t { STATE_OPEN_SYNC = 5, STATE_OPEN_ASYNC = 6 };

// Context flags.
enum : uint32_t {
    FL_RXACK = 1u << 0,     // receive acknowledgements are sent
    FL_STREAMS = 1u << 1,   // STREAMS transfer calls; synchronous channels have a receiver thread
    FL_ATTACH_W5_0 = 1u << 2,
    FL_STREAMS_BOARD = FL_RXACK | FL_STREAMS | FL_ATTACH_W5_0
};

enum : uint32_t { MODE_ASYNC = 0, MODE_SYNC = 1 };

struct TransmitSlot {
    bool in_use = false;
    uint32_t value = 0;      // caller value of the send that holds it
    void *message = nullptr; // the message handed to chna_send
};

struct ChannelContext {
    int fd = -1;
    uint32_t mode = MODE_SYNC;
    uint32_t key = 0;
    uint32_t slot_count = 0;
    ChnRxNotify rx_notify = nullptr;
    ChnTxNotify tx_notify = nullptr;

    std::vector<TransmitSlot> slots;
    std::mutex slot_lock;
    std::deque<uint32_t> free_slots; // slot indexes
    std::atomic<uint32_t> tx_in_progress{0};

    std::mutex send_lock;

    // Receiver thread of a synchronous STREAMS channel and the pipe that stops it.
    std::thread receiver;
    int stop_pipe[2] = {-1, -1};
    bool broken = false; // the receiver thread ended: requests fail with CHN_RX_FAIL (reply lock)

    uint16_t channel = 0;
    uint16_t board = 0;
    uint32_t flags = 0;
    uint32_t attach_token = 0;
    int shadow_fd = -1;

    // Counters are changed by every thread that uses the channel and by its receiver thread.
    std::atomic<uint32_t> stats[CHN_STATS_SLOTS] = {};

    std::atomic<uint32_t> &st(Stat s) { return stats[s - 1]; }
    void anomaly(uint32_t code) {
        ++st(ST_ANOMALIES);
        st(ST_ANOMALY) = code;
    }
    bool streams() const { return (flags & FL_STREAMS) != 0; }
    bool sync_streams() const { return mode == MODE_SYNC && streams(); }
};

// Errors of the calling thread.
int set_error(int code);     // returns code
int last_error();            // -1 without an error block
int map_driver_error(uint32_t drv_error);
int init_thread_block(); // 0, CHN_NO_MEMORY or CHN_THREAD_FAIL
// Counts a failed transmit by class (txfull, txstate, txnochan, txcancel, else txfail and txlast).
void count_tx_failure(ChannelContext *ctx, int code);

// Handle table.
ChannelContext *get_context(ChannelHandle h);                // open handle of either mode
ChannelContext *get_context(ChannelHandle h, uint32_t mode); // open handle of that mode

// Handle table entries.
ChannelHandle new_descriptor(uint32_t mode, uint32_t key, uint32_t slots, ChnRxNotify rx, ChnTxNotify tx);
void free_descriptor(ChannelHandle h);

// Device-information cache: for each driver (1 character, 2 STREAMS) its entries by index (model
// 0 = empty) and count, for each board 1..32 its driver (0 = none) and entry.
struct DeviceSnapshot {
    int count[3] = {};
    ChnDeviceEntry entries[3][DRV_DEVICE_ENTRIES] = {};
    uint8_t board_driver[CHN_MAX_BOARDS + 1] = {};
    uint8_t board_entry[CHN_MAX_BOARDS + 1] = {};
    bool valid = false;
};
int build_device_cache(); // 0, or -1 with the last error set
int device_snapshot(DeviceSnapshot &out); // builds the cache if needed; -1 when it cannot be built
void invalidate_device_cache();
const char *node_of_board(int board, int *driver);
const char *node_path(int driver);

// Opening: the board's node, a descriptor attached to the board, and the control exchange
// (attach, bind, shadow link) on the descriptor given.
int choose_node(int board, const char **path, int *driver);
int open_attached(const char *path, int board);
int control_exchange(ChannelContext *ctx, uint32_t prim, uint32_t a, uint32_t b, int fd);

// Driver access with the library's retry rules.
int drv_put(ChannelContext *ctx, int fd, const void *ctl, int ctl_len, const void *data, int data_len);
// Receives one message; band_flags is QBDRV_MSG_BAND (band 1 and above), QBDRV_MSG_BAND0 or
// QBDRV_MSG_ANY. Repeats on EINTR (and EAGAIN when retry_again). Returns 0, a mask of
// QBDRV_MORECTL / QBDRV_MOREDATA, or -1 with errno. ctl_len/data_len receive the lengths.
int drv_get(int fd, int band_flags, void *ctl, int ctl_max, int *ctl_len, void *data, int data_max,
            int *data_len, bool retry_again = false);
// Reads and discards what is left of a message that did not fit.
void drv_drain(int fd, int band_flags, int more);
int drv_ioctl(int fd, int request, void *arg, int len); // -1 with errno, -22 for an unknown request

// Reply routing of synchronous STREAMS channels: a request registers the calling thread's node
// before it is sent, then waits for the receiver thread to fill it.
uint32_t thread_token();
struct ReplyNode;
ReplyNode *reply_register(ChannelContext *ctx); // NULL: the channel is broken or no memory
void reply_cancel(ReplyNode *node);             // the request was never sent
// Waits for the reply: copies the control part (and the data part when data != NULL). Returns 0,
// or -1 when the reply is missing, failed or too large for the caller's buffers.
int reply_wait(ReplyNode *node, void *ctl, int ctl_max, int *ctl_len, void *data, int data_max,
               int *data_len);
int start_receiver(ChannelContext *ctx);
void stop_receiver(ChannelContext *ctx);

// A request and its reply on the channel's own path: through the receiver thread on synchronous
// STREAMS channels, else by reading band 1 and above directly. Returns 0, -1 when the send failed
// (errno), -2 when no reply could be read (errno).
int request_reply(ChannelContext *ctx, DrvControl &req, int req_len, const void *data, int data_len,
                  DrvControl &reply, void *rdata, int rdata_max, int *rdata_len, bool retry_again);

} // namespace chn

#endif
