/* libchn: board channels of the QB boards: open, send, receive and control, statistics, per-thread
 * error codes and the console poll core. */
#ifndef CHN_H
#define CHN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets one C interface in which a small integer handle stands for an open channel. Synchronous
   channels are opened by one address, while asynchronous ones take board and channel apart and
   report through two callbacks. An asynchronous caller opens, sends, calls chna_intr to have
   queued driver messages turned into callbacks, and fetches an announced message with
   chna_get_data. A failed asynchronous send, interrupt or read call returns -1 and leaves its code
   as the calling thread's last error. */
#define CHN_API __attribute__((visibility("default")))

/* Index of an open channel (0..255); -1 reports a failure. */
typedef int ChannelHandle;

/* (board << 8) | board-side channel, board 1..32. */
typedef uint16_t ChannelAddress;
/* The channel is masked to 8 bits so that it cannot spill into the board byte: board 2, channel 5
   gives 0x0205. The board is not masked; the cast drops whatever lies above bit 15. */
#define CHN_ADDRESS(board, channel) ((ChannelAddress)(((board) << 8) | ((channel) & 0xFF)))
#define CHN_MAX_BOARDS 32
#define CHN_MAX_HANDLES 256

/* The 8 bytes in front of every board message; filled in host order by callers. */
typedef struct PacketHeader {
    uint16_t source;
    uint16_t destination;
    /* Sits at byte offset 4, where chna_send reads it. The swap is done in the library's own copy,
       so the caller's header stays in host order; 12 bytes of payload make this field 20. */
    uint16_t length; /* total length, header included; big-endian on the wire */
    uint16_t reserved;
} PacketHeader;

/* Error codes: the calling thread's last error. */
enum {
    CHN_INVALID_HANDLE_PASSED = 7000,
    CHN_INVALID_CHANNEL = 7001,
    CHN_INVALID_BOARD = 7002,
    CHN_INVALID_MODE = 7003,
    CHN_LENGTHS_DONT_MATCH = 7004,
    CHN_NO_OPEN_HANDLES = 7005,
    CHN_INSUFFICIENT_BUFFER_SIZE = 7006,
    CHN_CHANNEL_IN_USE = 7007,
    CHN_CHANREG_FAIL = 7008,
    CHN_CHANDEREG_FAIL = 7009,
    CHN_NO_MEMORY = 7010,
    CHN_UNSUPPORTED_OPER = 7011,
    CHN_TOO_BIG = 7012,
    CHN_NOT_READY = 7013,
    CHN_INVALID_OFFSET = 7014,
    CHN_NOT_BOOT = 7015,
    CHN_NOT_LOADING = 7016,
    CHN_INVALID_BOOT_SIZE = 7017,
    CHN_INVALID_LED = 7018,
    CHN_READ_TIMEOUT = 7019,
    CHN_QUEUE_FULL = 7020,
    CHN_CHANNEL_STATE = 7021,
    CHN_INVALID_ARGUMENT = 7022,
    CHN_BOARD_STATE = 7023,
    CHN_INVALID_DATA = 7024,
    CHN_INVALID_SIZE = 7025,
    CHN_NOT_CONTIGUOS = 7026,
    CHN_NO_CHANNEL = 7027,
    CHN_NO_BOARD = 7028,
    CHN_CORRUPT_MSG = 7029,
    CHN_QB_REJECTED = 7030,
    CHN_RESET = 7031,
    CHN_THREAD_FAIL = 7032,
    CHN_COMM_ERROR = 7033,
    CHN_COMM_UNKNOWN = 7034,
    CHN_UNKNOWN_DRIVER_ERROR = 7035,
    CHN_SEQNUM_MISMATCH = 7036,
    CHN_DRIVER_OPEN = 7037,
    CHN_RX_FAIL = 7038,
    CHN_LOCK_FAIL = 7039,
    CHN_IN_PROGRESS = 7040,
    CHN_NOT_INITIALIZED = 7041,
    CHN_OVERFLOW = 7042,
    CHN_UNDERRUN = 7043
};

/* Library initialisation for the calling thread (reserved: 0; text: NULL or set to ""). */
CHN_API int chn_init(int reserved, char **text);

/* Error codes. */
CHN_API int chn_get_last_error(void);
CHN_API int __chn_geterr(void);
CHN_API int __chn_seterr(int code);
CHN_API const char *chn_get_error_str(int code);
CHN_API const char *chn_errno_name(int value);

/* Synchronous channels. */
CHN_API ChannelHandle chn_open(int address, int unused1, int unused2);
CHN_API int chn_close(ChannelHandle handle);
CHN_API int chn_wait_obj(ChannelHandle handle);
CHN_API int chn_get_board(ChannelHandle handle, uint8_t *board, uint8_t *channel);
CHN_API int chn_send(ChannelHandle handle, void *message);
CHN_API int chn_wait_msg(ChannelHandle handle, void *buffer, uint16_t *length, int32_t timeout);
CHN_API int chn_get_data(ChannelHandle handle, void *buffer, uint16_t *length);

/* Asynchronous channels. The key and the caller value are 32-bit words handed back unchanged. */
typedef void (*ChnRxNotify)(ChannelHandle handle, uint32_t key);
/* Status is 0 for an acknowledged send and -1 for a refused one, whose code is then the last error
   of the thread running the callback. The message pointer comes back here, so the caller can
   release or reuse the message. */
typedef void (*ChnTxNotify)(ChannelHandle handle, uint32_t key, void *message, uint32_t value, int status);

/* Parameter record of chnx_open. */
typedef struct ChnxOpenParams {
    uint16_t board;
    uint16_t channel;
    uint32_t slots; /* transmit slots, 1..256 */
    /* Fills the record up to byte 48, so the callback pointers that follow need no padding with
       either 4-byte or 8-byte pointers. chnx_open does not read these bytes. */
    uint8_t reserved[40];
    ChnRxNotify rx_notify;
    ChnTxNotify tx_notify;
    uintptr_t spare;
} ChnxOpenParams;

CHN_API ChannelHandle chna_open(uint32_t key, uint16_t board, uint16_t channel, ChnRxNotify rx, ChnTxNotify tx);
CHN_API ChannelHandle chnx_open(uint32_t key, const ChnxOpenParams *params);
/* The message pointer is kept until the transmit callback hands it back. When the call itself
   returns -1 no callback follows for it, and the message stays with the caller. */
CHN_API int chna_send(ChannelHandle handle, void *message, uint32_t value);
CHN_API int chna_intr(ChannelHandle handle);
/* On entry *length is the capacity of the buffer, on success the length of the message. A failed
   call leaves *length as it was. */
CHN_API int chna_get_data(ChannelHandle handle, void *buffer, int16_t *length);
CHN_API uint32_t chna_chkey(ChannelHandle handle);

/* Board control. */
typedef struct ChnDeviceEntry {
    int16_t board;
    int16_t model; /* 7150, 8150 or the device id */
    int16_t word3;
    int16_t word4;
} ChnDeviceEntry;
#define CHN_DEV_INFO_MAX 64

CHN_API int chn_read_dpr(ChannelHandle handle, void *buffer, uint32_t address, int16_t length);
CHN_API int chn_write_dpr(ChannelHandle handle, void *buffer, uint32_t address, int16_t length);
CHN_API int chn_read_control(ChannelHandle handle, uint16_t first, uint16_t count, uint32_t *values, int16_t *done);
CHN_API int chn_write_control(ChannelHandle handle, uint16_t first, uint16_t count, uint32_t *values, int16_t *done);
CHN_API int chn_force_bs(ChannelHandle handle);
CHN_API int chn_check_bs(ChannelHandle handle, int16_t out[4]);
CHN_API int chn_nmi(ChannelHandle handle, int32_t flag);
CHN_API int chn_get_dev_info(ChnDeviceEntry *entries, uint16_t *count);
CHN_API int chn_get_resources(int16_t count, uint32_t out[]);
CHN_API int chn_set_cpid(int16_t type, uint16_t word3, uint16_t word4, uint32_t value);

/* Statistics. */
#define CHN_STATS_SLOTS 128
#define CHN_STATS_ROWS 65
#define CHN_STATS_NAME_LEN 40
typedef struct ChannelStats {
    uint32_t selector;
    uint8_t zero[28];
    /* Both views share the same storage, sized by the larger one: 65 names of 40 characters take
       2600 bytes, while the 128 counters fill just the first 512. */
    union {
        uint32_t values[CHN_STATS_SLOTS];
        char names[CHN_STATS_ROWS][CHN_STATS_NAME_LEN];
    } data;
} ChannelStats;

CHN_API int chn_stats(ChannelHandle handle, uint32_t selector, ChannelStats *out);
CHN_API int chn_show_stats(uint32_t values[CHN_STATS_SLOTS]);
CHN_API const char *chn_qbstats_state(uint32_t state);
CHN_API const char *chn_qbstats_connection(uint32_t connection);

/* Console poll core. */
typedef int (*QbCoreHandler)(intptr_t arg, int revents);
CHN_API extern int stdInput;
CHN_API extern int stdOutput;
CHN_API extern int stdError;
CHN_API int qb_core_init(void);
CHN_API int qb_core_install_handler(int fd, intptr_t arg, QbCoreHandler handler);
CHN_API int qb_core_set_poll(int fd, int16_t events);
CHN_API int qb_core_poll_loop(int32_t timeout);
CHN_API int qb_core_process_events(int revents, int mask);
CHN_API char *qb_core_gets(char *buffer, int16_t size);
CHN_API int qb_core_kbhit(void);

/* Compares two texts without regard to letter case. */
CHN_API int stricmp(const char *a, const char *b);

#ifdef __cplusplus
}

/* Checked in C++ builds alone, as they stand inside the __cplusplus block. A changed field in one
   of these records stops the build here instead of shifting data at run time. */
static_assert(sizeof(PacketHeader) == 8, "PacketHeader is 8 bytes");
static_assert(sizeof(ChnDeviceEntry) == 8, "device entry is 8 bytes");
static_assert(sizeof(ChannelStats) == 32 + 2600, "ChannelStats is 32 + 2600 bytes");
#endif

#endif
