// Collects the framework's reports and trace lines for a test: install with orvSetReportSink. Also
// the two waits on an application's event queue that the tests of managers and libraries share.
#ifndef ORV_REPORTS_H
#define ORV_REPORTS_H

#include "orv.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

struct ReportLog {
    struct Entry {
        uint32_t kind, context, code, service, line;
        std::string function, source, text, rendered;
    };

    static void sink(const OrvReport *r, void *arg) {
        auto *log = static_cast<ReportLog *>(arg);
        std::lock_guard<std::mutex> g(log->mu_);
        log->entries_.push_back({r->kind, r->context, r->code, r->serviceId, r->line, r->function, r->source, r->text,
                                 r->rendered});
    }
    void install() { orvSetReportSink(sink, this); }

    std::vector<Entry> all() {
        std::lock_guard<std::mutex> g(mu_);
        return entries_;
    }
    std::vector<Entry> of(uint32_t kind) {
        std::vector<Entry> out;
        for (const Entry &e : all())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    // The texts of the trace lines.
    std::vector<std::string> traces() {
        std::vector<std::string> out;
        for (const Entry &e : of(ORV_REPORT_TRACE))
            out.push_back(e.text);
        return out;
    }
    // "<function> <code> <text>" of each dispError report.
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (const Entry &e : of(ORV_REPORT_ERROR))
            out.push_back(e.function + " " + std::to_string(e.code) + " " + e.text);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mu_);
        entries_.clear();
    }

private:
    std::mutex mu_;
    std::vector<Entry> entries_;
};

// The next event of a queue, failing the test when none comes within 5 s.
inline FrameworkEvent orv_next_event(OrvQueue queue) {
    FrameworkEvent ev{};
    EXPECT_EQ(orvWaitEvent(queue, &ev, 5000), 0);
    return ev;
}
// True when no event waits on the queue.
inline bool orv_nothing_queued(OrvQueue queue) {
    FrameworkEvent ev{};
    return orvWaitEvent(queue, &ev, 0) == ORVERR_EVENT_TIMEOUT;
}

#endif
