/*
 * Scales fixed waits down and the monotonic clock up by one divisor, so a loop that holds
 * tool_clock_s against an unscaled limit shortens by the same factor as its sleeps.
 */
#include "tool_time.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>

namespace qbtool {

uint32_t tool_time_divisor() {
    static const uint32_t d = [] {
        const char *s = std::getenv("QB_TOOL_TIME_DIVISOR");
        if (!s || !*s)
            return 1u;
        errno = 0;
        char *end = nullptr;
        const unsigned long v = std::strtoul(s, &end, 10);
        // Zero, trailing text or more than 1000000 gives 1, so tool_ms cannot divide by zero.
        return (errno || *end || v == 0 || v > 1000000) ? 1u : static_cast<uint32_t>(v);
    }();
    return d;
}

int32_t tool_ms(int32_t ms) {
    if (ms <= 0)
        return ms;
    const int32_t v = static_cast<int32_t>(ms / static_cast<int64_t>(tool_time_divisor()));
    return v < 1 ? 1 : v;
}

void tool_sleep_ms(int32_t ms) {
    const int32_t t = tool_ms(ms);
    if (t <= 0)
        return;
    timespec ts{t / 1000, static_cast<long>(t % 1000) * 1000000L};
    // An interrupted nanosleep leaves the remaining time in ts, so the loop sleeps just the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int64_t tool_clock_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return ms * tool_time_divisor();
}

int64_t tool_clock_s() { return tool_clock_ms() / 1000; }

} // namespace qbtool
