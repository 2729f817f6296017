// libhotswap stand-in: the hot-swap service of the board simulator. Each call is one request line
// on the simulator's control socket, "hslib <session> <call> <arguments...>", answered
// "ok <result> [values...]"; the simulator keeps the slots, their states, the messages of each
// session and the log of the calls. hotswapGetMessage asks again and again (each ask waits a
// little at the simulator) until a message comes, the wait is failed or its time is up; it is a
// cancellation point throughout.
#include "hotswap.h"
#include "hotswap_answer.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Turns each library call into a text line, sends it over a fresh connection to the simulator and
// converts the answer into a result code and values. A local table maps the caller's handles to
// the simulator's session numbers and holds each session's output stream; its lock covers table
// access, not the exchange with the simulator. hotswapInitialize must come first to obtain a
// handle. Calls with an unknown handle are still sent, under session 0, before an error is
// returned. The name lookups need no session and answer from local tables.
#define HS_EXPORT __attribute__((visibility("default")))

static_assert(sizeof(HotswapIdentData) == 516, "ident data: board, driver[256], 256 reserved");
static_assert(sizeof(HotswapNegotiationState) == 16 && sizeof(HotswapMessage) == 16, "16-byte records");
static_assert(sizeof(HotswapSlotInfo) == 268, "slot information: three words and the driver name");

namespace {

// Handles run from 1 to this number, each one above its table index, which leaves 0 to mean no
// session.
constexpr size_t kMaxSessions = 8;
constexpr size_t kMaxAnswer = 4096;

struct Session {
    bool used = false;
    uint32_t id = 0; // the simulator's session number
    FILE *out = nullptr;
};

std::mutex g_lock; // the session table
Session g_sessions[kMaxSessions];

// Has the signature that pthread_cleanup_push requires and takes the address of the descriptor.
void closeFd(void *fd) { close(*static_cast<int *>(fd)); }

// One request line to the simulator; its answer, "" when there is none.
std::string ask(const std::string &line) {
    const char *dir = std::getenv("QB_SIM_DIR");
    if (!dir || !*dir)
        return "";
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const std::string path = std::string(dir) + "/control";
    // The terminating NUL must fit as well, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof sa.sun_path)
        return "";
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    const std::string req = line + "\n";
    std::string answer;
    // Declared, like answer, before the cleanup block so that both outlive it. Push and pop must
    // pair up in one scope, so failures inside set this flag instead of returning.
    bool ok = false;
    // The descriptor goes also when the thread is cancelled in a read below.
    pthread_cleanup_push(closeFd, &fd);
    ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    for (size_t off = 0; ok && off < req.size();) {
        // MSG_NOSIGNAL makes a closed peer show up as an error here; otherwise SIGPIPE could end
        // the process.
        const ssize_t n = send(fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        // A send may take only part of the line, so the loop goes on from the first unsent byte.
        off += ok ? static_cast<size_t>(n) : 0;
    }
    if (ok) {
        // Ends the sending side so the simulator sees the end of the request, while the answer can
        // still be read.
        shutdown(fd, SHUT_WR);
        char buf[512];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // Reading stops at end of stream, on an error, or at a chunk that would take the
            // answer past kMaxAnswer; what was gathered before that is kept.
            if (n <= 0 || answer.size() + static_cast<size_t>(n) > kMaxAnswer)
                break;
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    // The argument 1 runs closeFd now, so the normal path closes the descriptor through the same
    // handler as cancellation.
    pthread_cleanup_pop(1);
    return ok ? answer : std::string();
}

// The result of a request and so many values after it; NOSERVICE without an answer.
int call(const std::string &line, std::vector<uint32_t> &values, size_t count) {
    return hotswapParseAnswer(ask(line), values, count);
}

// Gives the table entry of a handle, or nullptr for 0, a number above kMaxSessions or a closed
// session. Handle 1 is entry 0.
Session *find(HotswapHandle h) {
    std::lock_guard<std::mutex> g(g_lock);
    return h >= 1 && h <= kMaxSessions && g_sessions[h - 1].used ? &g_sessions[h - 1] : nullptr;
}

// Starts a request line. Without a session the number is 0, so a close on a bad handle goes out as
// "hslib 0 hotswapClose".
std::string prefix(const Session *s, const char *name) {
    return "hslib " + std::to_string(s ? s->id : 0) + " " + name;
}

// Common path of the calls that carry just a slot number. The request goes out even when the
// handle is unknown; the simulator's result is then replaced by HOTSWAP_ERR_HANDLE.
int slotCall(HotswapHandle h, const char *name, uint32_t slot) {
    Session *s = find(h);
    std::vector<uint32_t> v;
    const int r = call(prefix(s, name) + " " + std::to_string(slot), v, 0);
    return s ? r : HOTSWAP_ERR_HANDLE;
}

// Words of the caller's text for the call log: printable, without blanks.
std::string word(const char *text, size_t max) {
    std::string w;
    // Blanks, control characters and bytes outside ASCII become '_', since a blank would split the
    // argument in two: "my app" is sent as "my_app".
    for (size_t i = 0; text && text[i] && i < max; ++i)
        w += text[i] > ' ' && text[i] < 0x7f ? text[i] : '_';
    // An empty or NULL text is sent as "-", so the arguments after it keep their places.
    return w.empty() ? "-" : w;
}

// Sends a line under session 0 and drops the answer, so the lookups that use it work without a
// simulator too.
void report(const std::string &line) {
    ask("hslib 0 " + line);
}

struct Name {
    uint32_t value;
    const char *name;
};
constexpr Name kStates[] = {{HOTSWAP_STATE_EMPTY, "EMPTY"},
                            {HOTSWAP_STATE_INSERTED, "INSERTED"},
                            {HOTSWAP_STATE_READY, "READY"},
                            {HOTSWAP_STATE_EXTRACTING, "EXTRACTING"}};
constexpr Name kKinds[] = {{HOTSWAP_MSG_INSERTED, "BOARD_INSERTED"}, {HOTSWAP_MSG_EXTRACT, "EXTRACTION_REQUESTED"}};
constexpr Name kErrors[] = {{HOTSWAP_OK, "success"},
                            {HOTSWAP_ERR_NOSERVICE, "hot-swap service not available"},
                            {HOTSWAP_ERR_HANDLE, "not a session"},
                            {HOTSWAP_ERR_ARG, "bad argument"},
                            {HOTSWAP_ERR_SLOT, "no such slot"},
                            {HOTSWAP_ERR_FAILED, "the service failed the call"},
                            {HOTSWAP_ERR_TIMEOUT, "timed out"}};
// Returns the name in the first matching row, or none. The names are string literals, so callers
// must not free them.
template <size_t N> const char *nameOf(const Name (&table)[N], uint32_t v, const char *none) {
    for (const Name &n : table)
        if (n.value == v)
            return n.name;
    return none;
}

} // namespace

extern "C" {

// Opens a session at the simulator first and then takes the first free table entry for it. The
// handle is set to 0 before the request and stays 0 on a later failure. Exactly
// HOTSWAP_PARAM_BYTES bytes are read from params.
HS_EXPORT int hotswapInitialize(const char *client, HotswapHandle *handle, const uint8_t *params, uint32_t reserved) {
    if (!handle || !params)
        return HOTSWAP_ERR_ARG;
    *handle = 0;
    std::string hex;
    for (int i = 0; i < HOTSWAP_PARAM_BYTES; ++i) {
        // Two hex digits and the NUL; a byte of value 4 is sent as "04", so the parameters have a
        // fixed width.
        char b[4];
        std::snprintf(b, sizeof b, "%02x", params[i]);
        hex += b;
    }
    std::vector<uint32_t> v;
    const int r = call("hslib 0 hotswapInitialize " + word(client, 64) + " " + hex + " " + std::to_string(reserved), v, 1);
    if (r != 0)
        return r;
    std::lock_guard<std::mutex> g(g_lock);
    for (size_t i = 0; i < kMaxSessions; ++i) {
        if (!g_sessions[i].used) {
            // A zero result comes with the one value asked for, the simulator's session number.
            // Output goes to stdout until hotswapSetOutput changes it.
            g_sessions[i] = Session{true, v[0], stdout};
            *handle = static_cast<HotswapHandle>(i + 1);
            return 0;
        }
    }
    return HOTSWAP_ERR_FAILED;
}

HS_EXPORT int hotswapClose(HotswapHandle h) {
    Session *s = find(h);
    std::vector<uint32_t> v;
    const int r = call(prefix(s, "hotswapClose"), v, 0);
    if (!s)
        return HOTSWAP_ERR_HANDLE;
    std::lock_guard<std::mutex> g(g_lock);
    // The entry is freed whatever the simulator answered, so the handle is invalid afterwards even
    // if r is an error.
    s->used = false;
    return r;
}

HS_EXPORT int hotswapSetOutput(HotswapHandle h, FILE *out) {
    Session *s = find(h);
    std::vector<uint32_t> v;
    call(prefix(s, "hotswapSetOutput") + (out ? " stream" : " none"), v, 0);
    if (!s)
        return HOTSWAP_ERR_HANDLE;
    // NULL is accepted and turns printing off for the session. The simulator's answer has no
    // influence on this.
    s->out = out;
    return 0;
}

HS_EXPORT int hotswapQuerySlotByIdentData(HotswapHandle h, const HotswapIdentData *ident, uint32_t *slot) {
    Session *s = find(h);
    std::vector<uint32_t> v;
    if (!ident || !slot) {
        // The call is still sent, with "-" for the missing arguments. Here a bad argument is
        // reported ahead of a bad handle, the reverse of the two queries below.
        call(prefix(s, "hotswapQuerySlotByIdentData") + " -", v, 0);
        return HOTSWAP_ERR_ARG;
    }
    const int r = call(prefix(s, "hotswapQuerySlotByIdentData") + " " + std::to_string(ident->board) + " " +
                           word(ident->driver, sizeof ident->driver),
                       v, 1);
    if (!s)
        return HOTSWAP_ERR_HANDLE;
    if (r == 0)
        *slot = v[0];
    return r;
}

HS_EXPORT int hotswapQueryNegotiationState(HotswapHandle h, uint32_t slot, HotswapNegotiationState *state) {
    Session *s = find(h);
    std::vector<uint32_t> v;
    const int r = call(prefix(s, "hotswapQueryNegotiationState") + " " + std::to_string(slot), v, 1);
    if (!s)
        return HOTSWAP_ERR_HANDLE;
    if (!state)
        return HOTSWAP_ERR_ARG;
    // The slot is the caller's own number and only the state comes from the answer. On an error
    // the record is left untouched.
    if (r == 0)
        *state = HotswapNegotiationState{slot, v[0], {0, 0}};
    return r;
}

HS_EXPORT int hotswapQuerySlotInfo(HotswapHandle h, uint32_t slot, HotswapSlotInfo *info) {
    Session *s = find(h);
    std::vector<uint32_t> v;
    const int r = call(prefix(s, "hotswapQuerySlotInfo") + " " + std::to_string(slot), v, 2);
    if (!s)
        return HOTSWAP_ERR_HANDLE;
    if (!info)
        return HOTSWAP_ERR_ARG;
    if (r == 0) {
        // Clears the record first, so the rest of the driver name after its terminator is zero as
        // well.
        std::memset(info, 0, sizeof *info);
        info->slot = slot;
        info->board = v[0];
        info->state = v[1];
        // The driver name is fixed here; the answer supplies only the board and the state.
        std::snprintf(info->driver, sizeof info->driver, "%s", "qbpci");
    }
    return r;
}

// Waits for the session's next message. A negative timeout waits without limit, 0 asks once, and a
// positive one is in milliseconds. The first request carries the timeout; repeats are sent as
// "wait".
HS_EXPORT int hotswapGetMessage(HotswapHandle h, HotswapMessage *message, int32_t timeout) {
    Session *s = find(h);
    const std::string first = prefix(s, "hotswapGetMessage") + " " + std::to_string(timeout);
    const std::string again = prefix(s, "wait");
    // A negative timeout gives a deadline of now, which the check at the end of the loop ignores.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
    std::vector<uint32_t> v;
    for (bool asked = false;; asked = true) {
        // Gives a cancellation request a place to act in each round, even if ask returns before it
        // reaches a blocking call.
        pthread_testcancel();
        // "ok 0 SLOT KIND STATE" for a message; "ok 6" when nothing came within the simulator's
        // short wait.
        const int r = call(asked ? again : first, v, 3);
        if (!s)
            return HOTSWAP_ERR_HANDLE;
        if (r == 0) {
            if (!message)
                return HOTSWAP_ERR_ARG;
            *message = HotswapMessage{v[0], v[1], v[2], 0};
            return 0;
        }
        // Only a timeout leads to another round; a missing service or a failed wait ends the call
        // at once.
        if (r != HOTSWAP_ERR_TIMEOUT)
            return r;
        // Tested after the request, so at least one is always made. With a timeout of 250 and
        // rounds of 100 ms, the third round ends at 300 and returns, so the call can overrun by
        // part of a round.
        if (timeout >= 0 && std::chrono::steady_clock::now() >= end)
            return HOTSWAP_ERR_TIMEOUT;
    }
}

#ifndef HOTSWAP_WITHOUT_PRINT
HS_EXPORT int hotswapPrintMessage(HotswapHandle h, const HotswapMessage *message) {
    Session *s = find(h);
    std::vector<uint32_t> v;
    call(prefix(s, "hotswapPrintMessage") +
             (message ? " " + std::to_string(message->slot) + " " + std::to_string(message->kind) : " -"),
         v, 0);
    if (!s)
        return HOTSWAP_ERR_HANDLE;
    if (!message)
        return HOTSWAP_ERR_ARG;
    // Without a stream the two name lookups are skipped, and so are the request lines they send.
    // With one, a typical line is "hotswap: slot 101 BOARD_INSERTED (READY)".
    if (s->out) {
        const char *kind = hotswapGetMessageName(message->kind);
        const char *state = hotswapGetStateName(message->state);
        std::fprintf(s->out, "hotswap: slot %u %s (%s)\n", static_cast<unsigned>(message->slot), kind, state);
    }
    return 0;
}
#endif

// This call and the five after it differ only in the name sent; the slot number is passed on as
// given.
HS_EXPORT int hotswapBoardPrepared(HotswapHandle h, uint32_t slot) { return slotCall(h, "hotswapBoardPrepared", slot); }
HS_EXPORT int hotswapBoardUnprepared(HotswapHandle h, uint32_t slot) {
    return slotCall(h, "hotswapBoardUnprepared", slot);
}
HS_EXPORT int hotswapPrepareBoardFailed(HotswapHandle h, uint32_t slot) {
    return slotCall(h, "hotswapPrepareBoardFailed", slot);
}
HS_EXPORT int hotswapForeignBoard(HotswapHandle h, uint32_t slot) { return slotCall(h, "hotswapForeignBoard", slot); }
HS_EXPORT int hotswapInsertBoard(HotswapHandle h, uint32_t slot) { return slotCall(h, "hotswapInsertBoard", slot); }
HS_EXPORT int hotswapExtractBoard(HotswapHandle h, uint32_t slot) { return slotCall(h, "hotswapExtractBoard", slot); }

HS_EXPORT const char *hotswapGetErrorText(int code) {
    report("hotswapGetErrorText " + std::to_string(code));
    // The table holds unsigned values, so the code is converted for the comparison; -1 is looked
    // up as 4294967295.
    return nameOf(kErrors, static_cast<uint32_t>(code), "unknown error");
}
HS_EXPORT const char *hotswapGetMessageName(uint32_t kind) {
    report("hotswapGetMessageName " + std::to_string(kind));
    return nameOf(kKinds, kind, "UNKNOWN");
}
HS_EXPORT const char *hotswapGetStateName(uint32_t state) {
    report("hotswapGetStateName " + std::to_string(state));
    return nameOf(kStates, state, "UNKNOWN");
}

} // extern "C"
