// Texts of codes, error reports and trace lines. Every report becomes one line: handed to the
// report sink of a test and appended to the log named by QB_ORV_LOG. Texts that callers pass are
// printed as data, with control characters shown as '.'.
#include "orv_internal.h"
#include "orv_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orv {
namespace {

// Base 0 lets the variable be decimal, hex or octal: 16, 0x10 and 020 give the same mask. Unset or
// non-numeric text gives 0.
uint32_t initial_mask() {
    const char *m = std::getenv("QB_ORV_TRACE_MASK");
    return m ? static_cast<uint32_t>(std::strtoul(m, nullptr, 0)) : 0;
}

// dispGetTracePointer hands out this word's address, so it has to stay in place for the life of
// the process.
alignas(4) uint32_t g_trace_mask = initial_mask();

// The mutex is recursive because a sink may itself report or replace the sink on the same thread
// while report() holds it.
struct Sink {
    std::recursive_mutex mu; // held while the sink runs, so that clearing it waits for a call under way
    OrvReportSink fn = nullptr;
    void *arg = nullptr;
    FILE *log = nullptr;
    bool log_checked = false;
};

// Never destroyed, so a report made during process exit still finds a live mutex.
Sink &sink() {
    static Sink *s = new Sink;
    return *s;
}

// A caller's text as one printable line: at most max bytes, control characters as '.', without
// the trailing newline.
std::string printable(const char *text, size_t max = 4096) {
    std::string out;
    if (!text)
        return out;
    // Reads at most max bytes, so a caller that passes its length as max needs no terminating
    // zero.
    size_t n = strnlen(text, max);
    // Only line ends at the tail are dropped; inner ones become dots, so "a\nb\n" gives "a.b".
    while (n && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text intact.
        out += (ch < 0x20 || ch == 0x7F) ? '.' : static_cast<char>(ch);
    }
    return out;
}

std::string context_word(uint32_t context) {
    return context == ORV_NO_CONTEXT ? std::string("-1") : std::to_string(context);
}

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

std::string hex2(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

std::string named(OrvContext context, uint32_t code) {
    const char *n = code_name(context, code);
    return std::string(n ? n : "UNKNOWN") + " (" + hex8(code) + ")";
}

} // namespace

// The upper 16 bits of a code select the service: 0x00050012 asks only the manager of service 5.
// With no such service, or upper bits of 0, the managers are tried in turn.
const char *code_name(OrvContext context, uint32_t code) {
    if (code >> 16 == 0)
        if (const char *n = framework_code_name(code))
            return n;
    // Managers are collected first and asked after the locks are released, so getText runs with
    // neither list_mu nor the global lock held by this function.
    std::vector<Manager *> order;
    if (Service *svc = code >> 16 ? find_service_by_id(code >> 16) : nullptr) {
        order.push_back(svc->manager);
    } else {
        // The context's own managers go first, so their name wins when several managers know the
        // code. find_context takes the global lock itself and must come before the lock below.
        if (auto c = context != ORV_NO_CONTEXT ? find_context(context) : nullptr) {
            std::lock_guard<std::mutex> g(c->list_mu);
            for (auto &o : c->services)
                order.push_back(o->service->manager);
        }
        std::lock_guard<std::mutex> g(state().mu);
        order.insert(order.end(), state().manager_order.begin(), state().manager_order.end());
    }
    for (Manager *m : order)
        if (m->table->getText)
            if (const char *n = m->table->getText(code))
                return n;
    return nullptr;
}

// The record borrows its strings, including text and the rendered line, so a sink must copy what
// it keeps beyond the call.
void report(uint32_t kind, uint32_t context, uint32_t code, uint32_t service, const char *function,
            const char *source, uint32_t line, const std::string &text) {
    OrvReport r{kind, context, code, service, function ? function : "", source ? source : "", line, text.c_str(),
                nullptr};
    // The line is built before the sink's mutex is taken, so name lookups do not run under it.
    std::string out;
    switch (r.kind) {
    case ORV_REPORT_ERROR:
        out = "dispError context=" + context_word(r.context) + " service=" + hex2(r.serviceId) + " " + r.function;
        if (*r.source)
            out += std::string(" (") + r.source + ":" + std::to_string(r.line) + ")";
        out += ": " + named(r.context, r.code);
        break;
    case ORV_REPORT_API_ERROR:
        out = "dispApiError context=" + context_word(r.context) + " " + r.function + ": " + named(r.context, r.code);
        break;
    default:
        out = "trace context=" + context_word(r.context) + " service=" + hex2(r.serviceId) + " tag=" + hex8(r.code);
        break;
    }
    if (*r.text)
        out += std::string(": ") + r.text;
    r.rendered = out.c_str();

    Sink &s = sink();
    std::lock_guard<std::recursive_mutex> g(s.mu);
    // The environment is read at the first report only; if the file cannot be opened, log stays
    // null and is not tried again.
    if (!s.log_checked) {
        s.log_checked = true;
        if (const char *path = std::getenv("QB_ORV_LOG"); path && *path)
            s.log = std::strcmp(path, "-") == 0 ? stderr : std::fopen(path, "a");
    }
    if (s.log) {
        std::fprintf(s.log, "%s\n", out.c_str());
        std::fflush(s.log);
    }
    if (s.fn)
        s.fn(&r, s.arg);
}

} // namespace orv

using namespace orv;

extern "C" {

// A short buffer gets a cut, terminated text: size 4 turns "UNKNOWN" into "UNK". An unknown code
// still fills the buffer, but returns ORVERR_NOT_FOUND.
int orvGetText(OrvContext context, uint32_t code, char *buffer, uint32_t size) {
    if (!buffer && size)
        return ORVERR_BAD_ARGUMENT;
    const char *name = code_name(context, code);
    const char *text = name ? name : "UNKNOWN";
    if (size) {
        size_t n = std::min<size_t>(std::strlen(text), size - 1);
        std::memcpy(buffer, text, n);
        buffer[n] = 0;
    }
    return name ? 0 : ORVERR_NOT_FOUND;
}

// Returns the reported code, not a status, so a caller can report and return the error in one
// statement.
int dispError(OrvContext context, uint32_t code, uint32_t serviceId, const char *function, const char *source,
              uint32_t line, const char *text, uint32_t) {
    report(ORV_REPORT_ERROR, context, code, serviceId, function, source, line, printable(text));
    return static_cast<int>(code);
}

int dispApiError(OrvContext context, uint32_t code, const char *function, uint32_t) {
    report(ORV_REPORT_API_ERROR, context, code, 0, function, nullptr, 0, "");
    return 0;
}

int dispGetTracePointer(uint32_t **pointer) {
    if (!pointer)
        return ORVERR_BAD_ARGUMENT;
    *pointer = &g_trace_mask;
    return 0;
}

int dispLogTrace(OrvContext context, uint32_t serviceId, uint32_t, uint32_t tag, const void *data, uint32_t length) {
    Service *svc = find_service_by_id(serviceId);
    // Zeroed, so an unknown service or a manager without a formatter yields a trace line with no
    // text part.
    char out[1024] = {};
    if (svc && svc->manager->table->formatTraceBuffer)
        svc->manager->table->formatTraceBuffer(tag, data, length, out, sizeof out);
    report(ORV_REPORT_TRACE, context, tag, serviceId, nullptr, nullptr, 0, printable(out, sizeof out));
    return 0;
}

int orvLogTrace(OrvContext context, uint32_t severity, uint32_t tag, const char *text, uint32_t length) {
    if (!text && length)
        return ORVERR_BAD_ARGUMENT;
    report(ORV_REPORT_TRACE, context, tag, 0, nullptr, nullptr, 0,
           "severity " + std::to_string(severity) + ": " + printable(text, length));
    return 0;
}

// Waits for a sink running on another thread, so once this returns the old arg is no longer in use
// there.
void orvSetReportSink(OrvReportSink fn, void *arg) {
    Sink &s = sink();
    std::lock_guard<std::recursive_mutex> g(s.mu);
    s.fn = fn;
    s.arg = arg;
}

// Relaxed order is enough for a lone word that publishes no other data.
void orvSetTraceMask(uint32_t mask) { __atomic_store_n(&g_trace_mask, mask, __ATOMIC_RELAXED); }

} // extern "C"
