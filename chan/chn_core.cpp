// Console poll core: one poll loop per thread over the keyboard and board channels, calling a
// handler per ready descriptor.
#include "chn_internal.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace chn {
namespace {

// Keeps a per-thread table of descriptors, each with a handler and its argument, and passes poll
// results to those handlers. qb_core_init must run first in each thread, since installing, polling
// and reading a line fail without the table. A descriptor is installed in the first free slot with
// no events, so qb_core_set_poll has to follow to choose them. The loop then runs until a handler
// returns non-zero, poll fails or the timeout passes.
constexpr int k_slots = 60;

struct ConsoleCore {
    QbCoreHandler handlers[k_slots];
    pollfd set[k_slots];
    intptr_t args[k_slots];
    int16_t count;
    FILE *input;
};

thread_local std::unique_ptr<ConsoleCore> t_core;

} // namespace
} // namespace chn

using namespace chn;

extern "C" {

int stdInput = 0;
int stdOutput = 1;
int stdError = 2;

int qb_core_init(void) {
    if (!t_core) {
        t_core.reset(new (std::nothrow) ConsoleCore);
        if (!t_core)
            return -5;
    }
    ConsoleCore &c = *t_core;
    // Runs on every call, so a second init forgets the handlers installed so far.
    for (int i = 0; i < k_slots; ++i) {
        c.handlers[i] = nullptr;
        c.set[i] = {-1, 0, 0};
        c.args[i] = -1;
    }
    c.count = 0;
    c.input = stdin;
    // Without a buffer, stdio cannot hold input that poll would no longer report on the
    // descriptor.
    setvbuf(stdin, nullptr, _IONBF, 0);
    setvbuf(stdout, nullptr, _IONBF, 0);
    return 0;
}

int qb_core_install_handler(int fd, intptr_t arg, QbCoreHandler handler) {
    if (!t_core)
        return -1;
    ConsoleCore &c = *t_core;
    for (int i = 0; i < k_slots; ++i) {
        if (c.set[i].fd == -1) {
            c.set[i] = {fd, 0, 0};
            c.args[i] = arg;
            c.handlers[i] = handler;
            ++c.count;
            return 0;
        }
        // Slots fill from the front, so a duplicate descriptor is met before the first free slot
        // and refused.
        if (c.set[i].fd == fd)
            return -1;
    }
    return -1;
}

int qb_core_set_poll(int fd, int16_t events) {
    if (!t_core)
        return -1;
    ConsoleCore &c = *t_core;
    for (int i = 0; i < c.count; ++i) {
        if (c.set[i].fd != fd)
            continue;
        if (!c.handlers[i])
            return 19;
        c.set[i].events = events;
        return 0;
    }
    return -1;
}

int qb_core_poll_loop(int32_t timeout) {
    if (!t_core)
        return -1;
    ConsoleCore &c = *t_core;
    for (;;) {
        int n = poll(c.set, static_cast<nfds_t>(c.count), timeout);
        if (n < 0)
            return set_error(errno), -1;
        if (n == 0)
            return set_error(62), -3; // ETIME
        // A handler may install further slots: the walk follows the current count.
        for (int i = 0; i < c.count; ++i) {
            if (c.set[i].revents == 0 || !c.handlers[i])
                continue;
            int rc = c.handlers[i](c.args[i], c.set[i].revents);
            if (rc != 0)
                return rc;
        }
    }
}

int qb_core_process_events(int revents, int mask) { return ((revents & mask) & 0xFFFF) != 0 ? 1 : 0; }

char *qb_core_gets(char *buffer, int16_t size) {
    if (!t_core || !buffer || size <= 1)
        return nullptr;
    std::memset(buffer, 0, static_cast<size_t>(size));
    if (!std::fgets(buffer, size, t_core->input))
        return nullptr;
    size_t n = std::strlen(buffer);
    // Strips the line end and other trailing control characters: "ab\r\n" becomes "ab", while a
    // trailing space stays.
    while (n > 0 && static_cast<signed char>(buffer[n - 1]) < 32)
        buffer[--n] = '\0';
    return buffer;
}

int qb_core_kbhit(void) { return 1; }

} // extern "C"
