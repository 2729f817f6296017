// An application of the test's own for the tests of the service managers and API libraries: a
// simulator of its own (boards 1 and 2 with the SS7 data task), the framework initialised for one
// service, an event queue, a context, the report log, and the service's open and close with bounded
// waits for their events.
#ifndef APP_FIXTURE_H
#define APP_FIXTURE_H

#include "api_frame.h"
#include "orv.h"
#include "orv_reports.h"
#include "ss7_fixture.h"

#include <cstring>
#include <string>
#include <vector>

class AppFixture : public Ss7SimFixture {
protected:
    AppFixture(const char *service, const char *manager, uint16_t service_id)
        : service_(service), manager_(manager), service_id_(service_id) {}

    void SetUp() override {
        Ss7SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        reports_.install();
        OrvServiceName names[] = {{service_, manager_}};
        OrvInitRecord rec{};
        rec.size = sizeof rec;
        rec.compatLevel = 2;
        ASSERT_EQ(orvInitialize(names, 1, &rec), 0);
        ASSERT_EQ(orvCreateQueue(nullptr, 0, &queue_), 0);
        ASSERT_EQ(orvCreateContext(queue_, 0, "APPTEST", &context_), 0);
    }
    void TearDown() override {
        orvDestroyQueue(queue_);
        orvSetReportSink(nullptr, nullptr);
        orvSetTraceMask(0);
        Ss7SimFixture::TearDown();
    }

    OrvOpenServiceRecord record(const std::vector<uint32_t> &words) {
        OrvOpenServiceRecord r{};
        r.service = service_;
        r.manager = manager_;
        for (size_t i = 0; i < words.size() && i < ORV_SERVICE_ARGS; ++i)
            r.args.word[i] = words[i];
        return r;
    }
    // Opens the service with the open words and waits for the framework's completion: its value
    // (ORV_REASON_FINISHED or the failing code). opened_: the manager queued its open-done event.
    uint32_t open(const std::vector<uint32_t> &words, OrvContext context = 0) {
        OrvOpenServiceRecord r = record(words);
        EXPECT_EQ(orvOpenServices(context ? context : context_, &r, 1), 0);
        FrameworkEvent ev = next();
        opened_ = ev.id == ORVEVN_OPEN_SERVICE_DONE;
        if (opened_) {
            EXPECT_EQ(ev.value, ORV_REASON_FINISHED);
            EXPECT_EQ(ev.service, service_id_);
            ev = next();
        }
        EXPECT_EQ(ev.id, ORVEVN_OPEN_SERVICES_DONE);
        return ev.value;
    }
    // Closes the service; the close-done event must follow.
    void close(OrvContext context = 0) {
        OrvOpenServiceRecord r{};
        r.service = service_;
        ASSERT_EQ(orvCloseServices(context ? context : context_, &r, 1), 0);
        FrameworkEvent ev = next();
        EXPECT_EQ(ev.id, ORVEVN_CLOSE_SERVICE_DONE);
        EXPECT_EQ(ev.value, ORV_REASON_FINISHED);
    }

    FrameworkEvent next() { return orv_next_event(queue_); }
    bool nothing_queued() { return orv_nothing_queued(queue_); }
    // Takes every event waiting now; returns how many there were.
    size_t drain() {
        size_t n = 0;
        for (FrameworkEvent ev{}; orvWaitEvent(queue_, &ev, 0) == 0;)
            ++n;
        return n;
    }
    // The next event, which must be the one given (id and value).
    void expect_event(uint32_t id, uint32_t value) {
        const FrameworkEvent ev = next();
        EXPECT_EQ(ev.id, id);
        EXPECT_EQ(ev.value, value);
    }

    // A command of the service through the dispatcher, with the public calls' caller id.
    int command(uint32_t id, uint32_t size, void *buffer, uint32_t word4 = 0, DispatchCommand *out = nullptr) {
        return api::send_command(context_, id, size, buffer, word4, DISP_CALLER_API, service_id_, out);
    }

    // The API errors reported so far, "<function> <code>" each, and forgets them.
    std::vector<std::string> api_errors() {
        std::vector<std::string> out;
        for (const auto &e : reports_.of(ORV_REPORT_API_ERROR))
            out.push_back(e.function + " " + std::to_string(e.code));
        reports_.clear();
        return out;
    }

    const char *service_;
    const char *manager_;
    uint32_t service_id_;
    ReportLog reports_;
    OrvQueue queue_ = 0;
    OrvContext context_ = 0;
    bool opened_ = false;
};

#endif
