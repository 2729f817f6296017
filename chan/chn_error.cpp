// Per-thread last error, the error and driver-error tables and their texts.
#include "chn_internal.h"
#include "chn_error_text.h"

#include <pthread.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace chn {
namespace {

// Keeps one last-error code per thread and translates driver error numbers, library codes and
// errno values into codes, counters or text. init_thread_block must have run in a thread before
// its errors are kept: until then set_error still returns the code but stores nothing, and
// last_error gives -1. The key is created once for the process, and its destructor deletes a
// thread's block when the thread exits. The lookups walk small tables to an end row and fall back
// to the number itself or to text built in a per-thread buffer.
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
    // Driver error 13 becomes 7003. A number without a row, such as 40, is returned unchanged.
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
        // Only failures outside the classes above leave their code in the last-failure slot.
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
    // A repeated call keeps the existing block and the error stored in it.
    if (block())
        return 0;
    auto *b = new (std::nothrow) ErrorBlock;
    if (!b)
        return CHN_NO_MEMORY;
    int rc = pthread_setspecific(g_key, b);
    if (rc != 0) {
        // The key never took the block, so its destructor would not free it.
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
    // The text lives in a buffer of the calling thread and is overwritten by that thread's next
    // unknown code.
    return t_text;
}

const char *chn_errno_name(int value) {
    for (const ErrnoName *r = chn_errno_totext; r->name != nullptr; ++r) {
        if (r->value == value)
            return r->name;
        // A negated errno is named with a minus sign: -11 gives "-EAGAIN". A value without a name
        // is printed in hex, so 5 gives "(?)$00000005(?)".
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
    // tolower needs values in the unsigned char range, so plain char bytes that may be negative
    // are read as unsigned.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    for (;; ++p, ++q) {
        int d = std::tolower(*p) - std::tolower(*q);
        // At equal characters, a zero in the first string means that both strings end here, so the
        // result is 0.
        if (d != 0 || *p == '\0')
            return d;
    }
}

} // extern "C"
