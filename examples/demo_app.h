// What the demo applications share: their options, the framework's start with one service opened
// on a context, the wait for the indications, and the printing of a failure with the code's name.
#ifndef DEMO_APP_H
#define DEMO_APP_H

#include "orv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace demo {

// [-b board] [-i instance] [-n indications] [-t milliseconds]
struct Options {
    unsigned board = 1, instance = 1, count = 1;
    int timeout_ms = 5000;
};

inline bool parse_number(const char *text, unsigned long max, unsigned long &out) {
    if (!text || !*text)
        return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (*end || v > max)
        return false;
    out = v;
    return true;
}

// Boards min_board..max_board are accepted.
inline bool parse_options(int argc, char **argv, Options &o, unsigned min_board, unsigned max_board) {
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (a[0] != '-' || !a[1] || std::strchr("bint", a[1]) == nullptr)
            return false;
        const char *v = a[2] ? a + 2 : (i + 1 < argc ? argv[++i] : nullptr);
        unsigned long n = 0;
        switch (a[1]) {
        case 'b':
            if (!parse_number(v, max_board, n) || n < min_board)
                return false;
            o.board = static_cast<unsigned>(n);
            break;
        case 'i':
            if (!parse_number(v, 255, n))
                return false;
            o.instance = static_cast<unsigned>(n);
            break;
        case 'n':
            if (!parse_number(v, 1000, n))
                return false;
            o.count = static_cast<unsigned>(n);
            break;
        case 't':
            if (!parse_number(v, 600000, n))
                return false;
            o.timeout_ms = static_cast<int>(n);
            break;
        }
    }
    return true;
}

// "<program>: <what> failed: 0x<code> <name>" on standard error.
inline void print_error(const char *program, const char *what, int rc) {
    char name[80] = "";
    orvGetText(ORV_NO_CONTEXT, static_cast<uint32_t>(rc), name, sizeof name);
    std::fprintf(stderr, "%s: %s failed: 0x%x %s\n", program, what, static_cast<unsigned>(rc), name);
}

// Starts the framework with one service, creates a queue and a context and opens the service with
// the open words; 0 once the open completed, else the failing code (printed).
inline int open_service(const char *program, const char *service, const char *manager,
                        const std::vector<uint32_t> &words, int timeout_ms, OrvQueue &queue, OrvContext &ctx) {
    OrvServiceName names[] = {{service, manager}};
    OrvInitRecord init{};
    init.size = sizeof init;
    init.compatLevel = 2;
    int rc = orvInitialize(names, 1, &init);
    if (rc == 0)
        rc = orvCreateQueue(nullptr, 0, &queue);
    if (rc == 0)
        rc = orvCreateContext(queue, 0, program, &ctx);
    if (rc != 0) {
        print_error(program, "framework start", rc);
        return rc;
    }
    OrvOpenServiceRecord open{};
    open.service = service;
    open.manager = manager;
    for (size_t i = 0; i < words.size() && i < ORV_SERVICE_ARGS; ++i)
        open.args.word[i] = words[i];
    rc = orvOpenServices(ctx, &open, 1);
    FrameworkEvent ev{};
    while (rc == 0) {
        rc = orvWaitEvent(queue, &ev, timeout_ms);
        if (rc == 0 && ev.id == ORVEVN_OPEN_SERVICES_DONE) {
            rc = ev.value == ORV_REASON_FINISHED ? 0 : static_cast<int>(ev.value);
            break;
        }
    }
    if (rc != 0) {
        const std::string what = std::string("opening the ") + service + " service";
        print_error(program, what.c_str(), rc);
    }
    return rc;
}

// Waits for o.count indications, each within the timeout: a congestion event prints its level, a
// data event goes to data(status), which retrieves the message, prints it, sets status to 1 on a
// failure and returns whether it counts as an indication. The exit status: 1 when an indication
// did not come in time or status was set, else 0.
template <typename Data>
int wait_indications(const char *program, OrvQueue queue, const Options &o, uint32_t congestion_event,
                     uint32_t data_event, Data data) {
    unsigned got = 0;
    int status = 0;
    FrameworkEvent ev{};
    while (got < o.count) {
        if (orvWaitEvent(queue, &ev, o.timeout_ms) != 0) {
            std::printf("%s: %u of %u indications came\n", program, got, o.count);
            status = 1;
            break;
        }
        if (ev.id == congestion_event)
            std::printf("congestion: level %u\n", ev.value);
        else if (ev.id == data_event && data(status))
            ++got;
        std::fflush(stdout);
    }
    return status;
}

} // namespace demo

#endif
