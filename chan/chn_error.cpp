// Per-thread last error, the error and driver-error tables and their texts.
#include "chn_internal.h"

#include <pthread.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace chn {
namespace {

struct ErrorBlock {
    int32_t last_error = 0;
    char text[48] = {};
};

pthread_once_t g_once = PTHREAD_ONCE_INIT;
pthread_key_t g_key;
bool g_key_ok = false;

void free_block(void *p) { delete static_cast<ErrorBlock *>(p); }
void make_key() { g_key_ok = pthread_key_create(&g_key, free_block) == 0; }

ErrorBlock *block() {
    if (!g_key_ok)
        return nullptr;
    return static_cast<ErrorBlock *>(pthread_getspecific(g_key));
}

struct CodeText {
    int code;
    const char *text;
};

// Searched in this order; ends with the row for 0.
constexpr CodeText chnerr_to_text[] = {
    {7000, "invalid handle provided [CHN_INVALID_HANDLE_PASSED]"},
    {7001, "channel number out of range [CHN_INVALID_CHANNEL]"},
    {7002, "unable to open connection to board [CHN_INVALID_BOARD]"},
    {7003, "invalid operation for channel mode [CHN_INVALID_MODE]"},
    {7004, "mismatch on length verification [CHN_LENGTHS_DONT_MATCH]"},
    {7005, "no channels available (all in use) [CHN_NO_OPEN_HANDLES]"},
    {7006, "buffer too small for RX msg [CHN_INSUFFICIENT_BUFFER_SIZE]"},
    {7007, "channel already in use [CHN_CHANNEL_IN_USE]"},
    {7008, "failure while registering channel [CHN_CHANREG_FAIL]"},
    {7009, "unable to deregister channel [CHN_CHANDEREG_FAIL]"},
    {7010, "insufficient memory to complete request [CHN_NO_MEMORY]"},
    {7011, "unsupported operation [CHN_UNSUPPORTED_OPER]"},
    {7012, "buffer size is too large for request [CHN_TOO_BIG]"},
    {7013, "interface not ready for operation [CHN_NOT_READY]"},
    {7014, "provided offset out of range [CHN_INVALID_OFFSET]"},
    {7015, "QB board has not been booted [CHN_NOT_BOOT]"},
    {7016, "QB board not currently in loading state [CHN_NOT_LOADING]"},
    {7017, "bootstrap code size is invalid [CHN_INVALID_BOOT_SIZE]"},
    {7018, "invalid LED value requested [CHN_INVALID_LED]"},
    {7019, "read operation has timed out [CHN_READ_TIMEOUT]"},
    {7020, "channel queue is currently full [CHN_QUEUE_FULL]"},
    {7021, "channel in invalid state for request [CHN_CHANNEL_STATE]"},
    {7022, "invalid argument provided in request [CHN_INVALID_ARGUMENT]"},
    {7023, "QB board in invalid state for request [CHN_BOARD_STATE]"},
    {7024, "an unsupported data type was requested [CHN_INVALID_DATA]"},
    {7025, "invalid buffer size associated with request [CHN_INVALID_SIZE]"},
    {7026, "unable to create contiguous block [CHN_NOT_CONTIGUOS]"},
    {7027, "no channel associated with connection [CHN_NO_CHANNEL]"},
    {7028, "no QB board associated with connection [CHN_NO_BOARD]"},
    {7029, "corrupted QB communication message detected [CHN_CORRUPT_MSG]"},
    {7030, "request rejected by the QB board [CHN_QB_REJECTED]"},
    {7031, "request failed due to reset of QB board [CHN_RESET]"},
    {7032, "error occurred related to helper thread [CHN_THREAD_FAIL]"},
    {7033, "communication error with driver [CHN_COMM_ERROR]"},
    {7034, "unknown communication message from driver [CHN_COMM_UNKNOWN]"},
    {7036, "received sequence number does not match expected [CHN_SEQNUM_MISMATCH]"},
    {7037, "unable to open QB device driver [CHN_DRIVER_OPEN]"},
    {7038, "error while attempting to receive message from driver [CHN_RX_FAIL]"},
    {0, "SUCCESS"},
    {0, nullptr},
};

struct DrvErr {
    uint32_t drv;
    int code;
};

// Driver error numbers (w5 of DRV_ERROR_ACK) and their codes; ends with {0, 0}.
constexpr DrvErr chndrverr_to_chn[] = {
    {1, 7021}, {2, 7010},  {3, 7022},  {4, 7023},  {5, 7024},  {6, 7025},  {7, 7026},  {8, 7007},
    {9, 7020}, {10, 7027}, {11, 7028}, {12, 7029}, {13, 7003}, {14, 7030}, {15, 7031}, {0, 0},
};

struct ErrnoName {
    int value;
    const char *name;
};

// Errno values the statistics print names (the board drivers' numbering).
constexpr ErrnoName chn_errno_totext[] = {
    {11, "EAGAIN"}, {9, "EBADF"}, {77, "EBADMSG"}, {14, "EFAULT"}, {4, "EINTR"},
    {22, "EINVAL"}, {60, "ENOSTR"}, {6, "ENXIO"},  {0, nullptr},
};

// Texts for codes without a row and unnamed errno values; per thread, so that threads without
// an error block get them too.
thread_local char t_text[48];
thread_local char t_errno_text[32];

} // namespace

int set_error(int code) {
    if (ErrorBlock *b = block())
        b->last_error = code;
    return code;
}

int last_error() {
    ErrorBlock *b = block();
    return b ? b->last_error : -1;
}

int map_driver_error(uint32_t drv_error) {
    for (const DrvErr *r = chndrverr_to_chn; r->drv != 0; ++r)
        if (r->drv == drv_error)
            return r->code;
    return static_cast<int>(drv_error);
}

void count_tx_failure(ChannelContext *ctx, int code) {
    switch (code) {
    case CHN_QUEUE_FULL: ++ctx->st(ST_TXFULL); break;
    case CHN_CHANNEL_STATE:
    case CHN_BOARD_STATE: ++ctx->st(ST_TXSTATE); break;
    case CHN_NO_CHANNEL:
    case CHN_NO_BOARD:
    case CHN_QB_REJECTED: ++ctx->st(ST_TXNOCHAN); break;
    case CHN_RESET: ++ctx->st(ST_TXCANCEL); break;
    default:
        ++ctx->st(ST_TXFAIL);
        ctx->st(ST_TXLAST) = static_cast<uint32_t>(code);
        break;
    }
}

// Creates the calling thread's error block: 0, CHN_NO_MEMORY or CHN_THREAD_FAIL.
int init_thread_block() {
    pthread_once(&g_once, make_key);
    if (!g_key_ok)
        return CHN_THREAD_FAIL;
    if (block())
        return 0;
    auto *b = new (std::nothrow) ErrorBlock;
    if (!b)
        return CHN_NO_MEMORY;
    int rc = pthread_setspecific(g_key, b);
    if (rc != 0) {
        delete b;
        return (rc == EAGAIN || rc == ENOMEM) ? CHN_NO_MEMORY : CHN_THREAD_FAIL;
    }
    return 0;
}

} // namespace chn

using namespace chn;

extern "C" {

int chn_get_last_error(void) { return last_error(); }
int __chn_geterr(void) { return last_error(); }
int __chn_seterr(int code) { return set_error(code); }

const char *chn_get_error_str(int code) {
    for (const CodeText *r = chnerr_to_text; r->text != nullptr; ++r)
        if (r->code == code)
            return r->text;
    std::snprintf(t_text, sizeof t_text, "unknown error code [%d]", code);
    return t_text;
}

const char *chn_errno_name(int value) {
    for (const ErrnoName *r = chn_errno_totext; r->name != nullptr; ++r) {
        if (r->value == value)
            return r->name;
        if (value < 0 && r->value == -value) {
            std::snprintf(t_errno_text, sizeof t_errno_text, "-%s", r->name);
            return t_errno_text;
        }
    }
    std::snprintf(t_errno_text, sizeof t_errno_text, "(?)$%08lX(?)",
                  static_cast<unsigned long>(static_cast<uint32_t>(value)));
    return t_errno_text;
}

int stricmp(const char *a, const char *b) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    for (;; ++p, ++q) {
        int d = std::tolower(*p) - std::tolower(*q);
        if (d != 0 || *p == '\0')
            return d;
    }
}

} // extern "C"
