// The framework as applications and managers see it, with a test manager loaded as "TUPKIT".
#include "orv.h"
#include "orv_reports.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the framework through its public calls and checks return codes, event order and trace
// lines against a plug-in manager loaded as TUPKIT. Each test gets a fresh queue, context and
// report log from the fixture, while the plug-in stays loaded for the process. Most service tests
// start with open_tup, which consumes the four events of a good open so that the next event
// belongs to the step under test. The later tests go below services, to wait objects, signal
// handlers and destroyed handles.
OrvInitRecord init_record(uint32_t flag = 0) {
    OrvInitRecord r{};
    r.size = sizeof r;
    r.flag = flag;
    r.compatLevel = 2;
    return r;
}

// word0 is what the test manager's open returns when it is not 0, so 20 makes the open fail with
// 20. word1 becomes the value of event 0x2f2001.
OrvOpenServiceRecord tup_record(uint32_t word0 = 0, uint32_t word1 = 0) {
    OrvOpenServiceRecord r{};
    r.service = "TUP";
    r.manager = "TUPKIT";
    r.args.word[0] = word0;
    r.args.word[1] = word1;
    return r;
}

// Holds one queue and one context per test. The report sink points at reports_, so it must be
// installed before the first call and removed before the fixture dies.
class OrvTest : public ::testing::Test {
protected:
    // Must run before the first orvInitialize, which reads the variable when it loads the plug-in;
    // the last argument replaces a value already set.
    static void SetUpTestSuite() { setenv("QB_PLUGIN_DIR", FAKE_PLUGIN_DIR, 1); }

    void SetUp() override {
        reports_.install();
        OrvServiceName names[] = {{"TUP", "TUPKIT"}};
        OrvInitRecord rec = init_record();
        // Only the first test loads the plug-in. Later calls find the manager registered and just
        // check the service.
        ASSERT_EQ(orvInitialize(names, 1, &rec), 0);
        ASSERT_EQ(orvCreateQueue(nullptr, 0, &queue_), 0);
        ASSERT_EQ(orvCreateContext(queue_, 0, "TEST", &context_), 0);
    }
    void TearDown() override {
        // The queue goes first so that reports made during its destruction still reach reports_;
        // only then is the sink taken away.
        orvDestroyQueue(queue_);
        orvSetReportSink(nullptr, nullptr);
    }

    FrameworkEvent next(int32_t timeout = 5000) {
        FrameworkEvent ev{};
        // A failed wait marks the test failed but does not stop it, and the caller receives a
        // zeroed event.
        EXPECT_EQ(orvWaitEvent(queue_, &ev, timeout), 0);
        return ev;
    }
    // Leaves the queue empty after a good open. An ASSERT here returns only from this helper, not
    // from the test that called it.
    void open_tup(uint32_t word1 = 0) {
        OrvOpenServiceRecord r = tup_record(0, word1);
        ASSERT_EQ(orvOpenServices(context_, &r, 1), 0);
        EXPECT_EQ(next().id, ORVEVN_OPEN_SERVICE_DONE);
        FrameworkEvent done = next();
        EXPECT_EQ(done.id, ORVEVN_OPEN_SERVICES_DONE);
        EXPECT_EQ(done.value, ORV_REASON_FINISHED);
        // The manager raised this event before its open-done, but it was deferred until the
        // completion was queued.
        EXPECT_EQ(next().id, 0x2f2001u);
        // Raised by the command of the plug-in's rtcCondition and rtcAction, which runs after the
        // open is completed.
        EXPECT_EQ(next().id, 0x2f2009u);
    }

    ReportLog reports_;
    OrvQueue queue_ = 0;
    OrvContext context_ = 0;
};

// Covers framework names, names only the manager knows, and numbers nobody knows, which give the
// text UNKNOWN together with ORVERR_NOT_FOUND.
TEST_F(OrvTest, TextsOfFrameworkAndServiceCodes) {
    struct Case {
        uint32_t code;
        const char *text;
        int rc;
    } cases[] = {
        {0, "SUCCESS", 0},
        {2, "ORVERR_FATAL", 0},
        {7, "ORVERR_BAD_ARGUMENT", 0},
        {30, "ORVERR_ALREADY_INITIALIZED", 0},
        {46, "ORVERR_DUPLICATE_WAITOBJ", 0},
        {71, "ORVERR_INCOMPATIBLE_SERVICES", 0},
        {0x1001, "ORV_REASON_FINISHED", 0},
        {0x100d, "ORV_REASON_NATIVE_COMPANION_RECORD_STOPPED", 0},
        {0x2f2001, "TUPEVN_DATA", 0}, // from the manager of service 0x2f
        {0x204, "TUP_BOARD", 0},      // a plain number only a manager knows
        {1, "UNKNOWN", ORVERR_NOT_FOUND},
        {54, "UNKNOWN", ORVERR_NOT_FOUND},
        {0x2f2002, "UNKNOWN", ORVERR_NOT_FOUND},
    };
    for (const Case &c : cases) {
        char buf[80];
        // Filling with x shows that the call writes the terminating zero itself.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(orvGetText(ORV_NO_CONTEXT, c.code, buf, sizeof buf), c.rc) << c.code;
        EXPECT_STREQ(buf, c.text) << c.code;
    }
    // Six bytes hold five characters and the zero, so ORVERR_BAD_ARGUMENT is cut to ORVER and the
    // call still succeeds.
    char small[6];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(orvGetText(context_, 7, small, sizeof small), 0);
    EXPECT_STREQ(small, "ORVER");
    char untouched = 'x';
    // With a size of 0 not even the terminator may be written.
    EXPECT_EQ(orvGetText(context_, 7, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
}

TEST_F(OrvTest, InitialisationChecksItsRecordAndNames) {
    OrvInitRecord rec = init_record();
    OrvServiceName unknown[] = {{"XYZ", "XYZKIT"}};
    EXPECT_EQ(orvInitialize(unknown, 1, &rec), ORVERR_BAD_NAME);
    // TUPKIT is loaded and known, but no such service was registered by it.
    OrvServiceName wrong_service[] = {{"SCCP", "TUPKIT"}};
    EXPECT_EQ(orvInitialize(wrong_service, 1, &rec), ORVERR_NOSVC_ON_SERVER);
    rec.compatLevel = 1;
    EXPECT_EQ(orvInitialize(nullptr, 0, &rec), ORVERR_WRONG_COMPATLEVEL);
    rec = init_record();
    // Differs from the record's real size, so the call refuses it before looking at other fields.
    rec.size = 28;
    EXPECT_EQ(orvInitialize(nullptr, 0, &rec), ORVERR_BAD_SIZE);
    rec = init_record(1);
    setenv("QB_ORV_NODAEMON", "1", 1);
    EXPECT_EQ(orvInitialize(nullptr, 0, &rec), ORV_DAEMON_ABSENT);
    // The variable is still set here, which shows that it has no effect without a flag.
    rec.flag = 0;
    EXPECT_EQ(orvInitialize(nullptr, 0, &rec), 0) << "without the daemon flags the call succeeds";
    unsetenv("QB_ORV_NODAEMON");
}

TEST_F(OrvTest, OpenQueuesManagerEventsThenCompletionThenTheRest) {
    open_tup(); // open-done, completion, the event raised during the open, the rtcAction's command
    auto traces = reports_.traces();
    ASSERT_FALSE(traces.empty());
    // Each test has a new queue, and devices are kept per queue, so the attach trace appears again
    // although the plug-in was loaded earlier.
    EXPECT_EQ(traces.front(), "attach (6 bytes)") << "the manager is attached at its first open";

    OrvOpenServiceRecord again = tup_record();
    EXPECT_EQ(orvOpenServices(context_, &again, 1), ORVERR_FUNCTION_ACTIVE);
    EXPECT_EQ(orvCloseServices(context_, &again, 1), 0);
    FrameworkEvent ev = next();
    EXPECT_EQ(ev.id, ORVEVN_CLOSE_SERVICE_DONE);
    EXPECT_EQ(ev.context, context_);
    EXPECT_EQ(ev.value, ORV_REASON_FINISHED);
    EXPECT_EQ(ev.service, 0x2fu);
    // The close event is raised by closeService, and this trace comes from closeServiceManager,
    // which frees the channel after it.
    EXPECT_EQ(reports_.traces().back(), "channel freed (13 bytes)") << "slot 5 follows slot 7";
    EXPECT_EQ(orvCloseServices(context_, &again, 1), ORVERR_FUNCTION_NOT_ACTIVE);
}

TEST_F(OrvTest, FailedOpenReportsTheCodeAndFreesTheChannel) {
    OrvOpenServiceRecord r = tup_record(20);
    // The call itself succeeds; the manager's 20 appears only in the completion event.
    ASSERT_EQ(orvOpenServices(context_, &r, 1), 0);
    FrameworkEvent ev = next();
    EXPECT_EQ(ev.id, ORVEVN_OPEN_SERVICES_DONE);
    EXPECT_EQ(ev.value, 20u);
    // The channel made before the failing openService is released, and no service remains to take
    // the command below.
    EXPECT_EQ(reports_.traces().back(), "channel freed (13 bytes)");
    DispatchCommand cmd{};
    cmd.id = 0x2f3000;
    cmd.context = context_;
    cmd.serviceId = 0x2f;
    EXPECT_EQ(dispSendCommand(&cmd), ORVERR_FUNCTION_NOT_ACTIVE);
}

TEST_F(OrvTest, SendCommandMapsZeroAndOneToSuccess) {
    open_tup();
    struct Case {
        uint32_t slot_result;
        // Only 0 and 1 become 0. Larger results, including one in the service's own range, come
        // back as they are.
        int expected;
    } cases[] = {{0, 0}, {1, 0}, {2, 2}, {23, 23}, {0x2f0005, 0x2f0005}};
    for (const Case &c : cases) {
        DispatchCommand cmd{};
        cmd.id = 0x2f3001;
        cmd.context = context_;
        // The slot overwrites this field with 77, which the check after the call uses as proof
        // that it ran.
        cmd.size = DISP_OUTPUT_BUFFER | 340;
        cmd.word4 = c.slot_result;
        cmd.callerId = DISP_CALLER_API;
        cmd.serviceId = 0x2f;
        EXPECT_EQ(dispSendCommand(&cmd), c.expected) << c.slot_result;
        EXPECT_EQ(cmd.size, 77u) << "the slot ran on this thread before the call returned";
    }
    DispatchCommand stale{};
    stale.context = 0x12345;
    stale.serviceId = 0x2f;
    EXPECT_EQ(dispSendCommand(&stale), ORVERR_INVALID_ORVHD);
    DispatchCommand other{};
    other.context = context_;
    // The context is valid but service 0x26 is not open on it, which is a different error from the
    // stale handle above.
    other.id = 0x263000;
    other.serviceId = 0x26;
    EXPECT_EQ(dispSendCommand(&other), ORVERR_FUNCTION_NOT_ACTIVE);
    EXPECT_EQ(dispSendCommand(nullptr), ORVERR_BAD_ARGUMENT);
}

TEST_F(OrvTest, DestroyingTheContextClosesItsServices) {
    open_tup();
    ASSERT_EQ(orvDestroyContext(context_), 0);
    // The queue outlives the context, so the close event can still be read after the context is
    // gone.
    FrameworkEvent ev = next();
    EXPECT_EQ(ev.id, ORVEVN_CLOSE_SERVICE_DONE);
    EXPECT_EQ(orvDestroyContext(context_), ORVERR_INVALID_ORVHD);
    FrameworkEvent stale{};
    stale.context = context_;
    EXPECT_EQ(orvQueueEvent(&stale), ORVERR_INVALID_ORVHD);
}

TEST_F(OrvTest, ReportsCarryTheirFieldsAndPrintTextAsData) {
    // The %s must stay as it is, since the text is data and not a format. The control byte is
    // shown as a dot and the trailing newline is dropped.
    EXPECT_EQ(dispError(context_, 0x2f2001, 0x2f, "tupProcessCommand", "tupbnd", 77, "bad %s\x01text\n", 1), 0x2f2001);
    EXPECT_EQ(dispApiError(context_, 7, "TUPSendMsg", 0), 0);
    auto all = reports_.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, static_cast<uint32_t>(ORV_REPORT_ERROR));
    EXPECT_EQ(all[0].code, 0x2f2001u);
    EXPECT_EQ(all[0].line, 77u);
    EXPECT_EQ(all[0].function, "tupProcessCommand");
    EXPECT_EQ(all[0].source, "tupbnd");
    EXPECT_EQ(all[0].text, "bad %s.text");
    // The name TUPEVN_DATA comes from the manager's text slot, although no service is open on this
    // context.
    EXPECT_EQ(all[0].rendered, "dispError context=" + std::to_string(context_) +
                                   " service=0x2F tupProcessCommand (tupbnd:77): TUPEVN_DATA (0x002F2001): bad %s.text");
    EXPECT_EQ(all[1].kind, static_cast<uint32_t>(ORV_REPORT_API_ERROR));
    EXPECT_EQ(all[1].rendered, "dispApiError context=" + std::to_string(context_) +
                                   " TUPSendMsg: ORVERR_BAD_ARGUMENT (0x00000007)");
}

TEST_F(OrvTest, TracesAreRenderedByTheManagerWithinTheirLength) {
    open_tup();
    // Only the first three of six bytes may be printed, so the length counts and not the
    // terminator.
    EXPECT_EQ(dispLogTrace(context_, 0x2f, 0, 0x2f4001, "abcdef", 3), 0);
    EXPECT_EQ(reports_.traces().back(), "abc (3 bytes)");
    EXPECT_EQ(orvSetTraceLevel(context_, "TUP", 5), 0);
    EXPECT_EQ(reports_.traces().back(), "mask 5 (6 bytes)");
    EXPECT_EQ(orvSetTraceLevel(context_, "SCCP", 5), ORVERR_FUNCTION_NOT_ACTIVE);
    // The line holds exactly ten bytes with the newline; the control byte becomes a dot and the
    // newline goes.
    EXPECT_EQ(orvLogTrace(context_, 1, 0x4003, "state\x02 up\n", 10), 0);
    EXPECT_EQ(reports_.traces().back(), "severity 1: state. up");

    // The pointer is fetched once and read after each change, which shows that it refers to the
    // live mask and not to a copy.
    uint32_t *mask = nullptr;
    ASSERT_EQ(dispGetTracePointer(&mask), 0);
    orvSetTraceMask(0x3);
    EXPECT_EQ(*mask, 0x3u);
    orvSetTraceMask(0);
    EXPECT_EQ(*mask, 0u);
}

TEST_F(OrvTest, WaitObjectCallbacksRunOnTheWaitingThreadAndMayQueueEvents) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct Seen {
        OrvContext context;
        std::thread::id thread;
        int calls = 0;
    } seen{context_, {}, 0};
    // Captures nothing, so it converts to a plain function pointer; its state travels through arg.
    auto cb = [](uint32_t, const OrvWaitObject *wo, void *arg) -> int {
        auto *s = static_cast<Seen *>(arg);
        char c;
        // Taking the byte out matters: left in the pipe, it would keep the descriptor readable and
        // call the callback again.
        EXPECT_EQ(read(static_cast<int>(wo->descriptor), &c, 1), 1);
        s->thread = std::this_thread::get_id();
        ++s->calls;
        return dispMakeAndQueueEvent(s->context, 0x20002001, static_cast<uint32_t>(c), 0, 0x1000);
    };
    OrvWaitObject wo{static_cast<uint32_t>(fds[0]), ORV_WAIT_DESCRIPTOR, 0};
    ASSERT_EQ(orvRegisterWaitObject(queue_, &wo, cb, &seen, 0), 0);
    // The same object is already registered, which the final argument 1 reports as a duplicate; 2
    // is refused as an argument.
    EXPECT_EQ(orvRegisterWaitObject(queue_, &wo, cb, &seen, 1), ORVERR_DUPLICATE_WAITOBJ);
    EXPECT_EQ(orvRegisterWaitObject(queue_, &wo, cb, &seen, 2), ORVERR_BAD_ARGUMENT);
    // Writing from another thread makes the later thread check meaningful: the callback must run
    // in the waiter, not in the writer.
    std::thread writer([&] { EXPECT_EQ(write(fds[1], "Q", 1), 1); });
    FrameworkEvent ev = next();
    writer.join();
    EXPECT_EQ(ev.id, 0x20002001u);
    EXPECT_EQ(ev.value, static_cast<uint32_t>('Q'));
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(orvUnregisterWaitObject(queue_, &wo), 0);
    EXPECT_EQ(orvUnregisterWaitObject(queue_, &wo), ORVERR_NOT_FOUND);
    // This byte stays unread in the pipe, so a callback still registered would have run and queued
    // an event.
    EXPECT_EQ(write(fds[1], "R", 1), 1);
    FrameworkEvent none{};
    EXPECT_EQ(orvWaitEvent(queue_, &none, 0), ORVERR_EVENT_TIMEOUT) << "no callback once unregistered";
    close(fds[0]);
    close(fds[1]);
}

// Signal handlers and an ordinary thread queue events on one context at the same time; every
// event arrives whole and each source's events keep their order.
std::atomic<OrvContext> g_sig_context{0};
// The handler takes no argument of ours, so its state is global, and atomic because the handler
// interrupts other code.
std::atomic<uint32_t> g_sig_seq{0};
std::atomic<int> g_sig_fail{0};
constexpr uint32_t kSignalEvent = 0x20002004, kThreadEvent = 0x20002005, kBurst = 8;

// The sender stores this in reserved and the receiver works it out again, so an event mixed from
// two writes shows up. For id 0x20002005 and value 0 it is 0x85A585A0.
uint32_t check_word(const FrameworkEvent &e) { return e.id ^ e.value ^ 0xA5A5A5A5u; }

// Counts failures instead of using test assertions, which are not safe inside a signal handler.
void on_signal(int) {
    for (uint32_t i = 0; i < kBurst; ++i) {
        FrameworkEvent ev{};
        ev.id = kSignalEvent;
        ev.context = g_sig_context.load();
        ev.size = 0x11223344;
        ev.value = g_sig_seq.fetch_add(1);
        ev.reserved = check_word(ev);
        if (orvQueueEvent(&ev) != 0)
            g_sig_fail.fetch_add(1);
    }
}

TEST_F(OrvTest, SignalHandlerBurstsArriveIntact) {
    g_sig_context = context_;
    g_sig_seq = 0;
    // With no flags set, SIGUSR1 is blocked while its handler runs, so bursts do not nest and
    // their sequence numbers stay in order.
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    struct sigaction old{};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    constexpr uint32_t kThreadEvents = 2000;
    std::atomic<bool> done{false};
    // Taken before the threads start, so the signals go to the thread that reads the queue.
    pthread_t self = pthread_self();
    std::thread worker([&] {
        for (uint32_t i = 0; i < kThreadEvents; ++i) {
            FrameworkEvent ev{};
            ev.id = kThreadEvent;
            ev.context = context_;
            ev.size = 0x11223344;
            ev.value = i;
            ev.reserved = check_word(ev);
            // A full queue is retried with the same event, so the values 0 to 1999 arrive without
            // a gap.
            while (orvQueueEvent(&ev) == ORVERR_OUT_OF_RESOURCES)
                std::this_thread::yield();
        }
        done = true;
    });
    std::thread signaller([&] {
        // Pending signals of one kind merge, so fewer than 300 handlers may run. The totals are
        // therefore compared with g_sig_seq and not with 300 times 8.
        for (int i = 0; i < 300; ++i)
            pthread_kill(self, SIGUSR1); // lands in this thread, inside orvWaitEvent or between calls
        done = true;
    });
    uint32_t thread_next = 0, signal_count = 0, last_signal = 0;
    bool first_signal = true;
    while (thread_next < kThreadEvents) {
        FrameworkEvent ev{};
        int rc = orvWaitEvent(queue_, &ev, 5000);
        // Signals land in this thread during the wait, so this result is retried and not taken as
        // a failure.
        if (rc == ORVERR_OS_INTERNAL_ERROR)
            continue;
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(ev.size, 0x11223344u);
        ASSERT_EQ(ev.reserved, check_word(ev));
        ASSERT_EQ(ev.context, context_);
        if (ev.id == kThreadEvent) {
            // Events from the worker must come in order with none missing, however the handler's
            // events fall between them.
            ASSERT_EQ(ev.value, thread_next);
            ++thread_next;
        } else {
            ASSERT_EQ(ev.id, kSignalEvent);
            // The first event may carry 0, the same as last_signal's start value, so it is exempt
            // from the comparison.
            ASSERT_TRUE(first_signal || ev.value > last_signal);
            first_signal = false;
            last_signal = ev.value;
            ++signal_count;
        }
    }
    // Both threads must have ended before the drain below, or events could still arrive after the
    // queue was found empty.
    worker.join();
    signaller.join();
    // What was raised after the last thread event is still on the queue.
    for (FrameworkEvent ev{}; orvWaitEvent(queue_, &ev, 0) == 0;) {
        ASSERT_EQ(ev.id, kSignalEvent);
        ASSERT_EQ(ev.reserved, check_word(ev));
        ++signal_count;
    }
    // Restored only after the signaller has been joined; the default action of SIGUSR1 would end
    // the process.
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(g_sig_fail.load(), 0);
    EXPECT_GT(signal_count, 0u);
    EXPECT_EQ(signal_count, g_sig_seq.load()) << "every event a handler queued arrived";
    // A handler queues eight events, so a remainder would mean that a burst arrived incomplete.
    EXPECT_EQ(signal_count % kBurst, 0u);
}

TEST_F(OrvTest, WaitTimesOutAndDestroyedQueuesAreRefused) {
    FrameworkEvent ev{};
    EXPECT_EQ(orvWaitEvent(queue_, &ev, 0), ORVERR_EVENT_TIMEOUT);
    // An altered handle must be refused as invalid and not be taken for a timeout.
    EXPECT_EQ(orvWaitEvent(queue_ + 0x10000, &ev, 0), ORVERR_INVALID_ORVQUEUEHD);
    OrvQueue q2;
    ASSERT_EQ(orvCreateQueue(nullptr, 0, &q2), 0);
    ASSERT_EQ(orvDestroyQueue(q2), 0);
    // A destroyed queue's handle is refused both for waiting and for creating a context.
    EXPECT_EQ(orvWaitEvent(q2, &ev, 0), ORVERR_INVALID_ORVQUEUEHD);
    OrvContext c;
    EXPECT_EQ(orvCreateContext(q2, 0, "X", &c), ORVERR_INVALID_ORVQUEUEHD);
}

} // namespace
