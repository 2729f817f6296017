// The service-manager frame, driven through a manager of the test's own registered with the
// framework ("TESTKIT", service "TEST", id 0x25).
#include "svc_frame.h"
#include "svc_path.h"

#include "orv_reports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives svc::Frame through a small manager whose hooks return what a test tells them to. kDef
// holds its names, codes and texts, TestManager the hooks, and kTable the entry points that
// registration makes known to the framework. The tests mostly call those entry points directly and
// look at three outlets: the return code, the reports caught by ReportLog and the events drained
// from the queue. Registration is done once and lasts for the process, while queue, context and
// report log are new for each test.
constexpr uint32_t kId = 0x25;

// The upper half of a code is the manager's id 0x25. The lower half tells the kinds apart: 0x2001
// is an event, 0x3000 a command.
const orv::CodeName kCodes[] = {{0x250005, "TEST_NOMSG"}, {0x252001, "TESTEVN_DATA"}, {0x253000, "TESTCMD_SEND"},
                                {0x2510ff, "TEST_REASON_UNKNOWN"}};
const orv::CodeName kPrims[] = {{177, "Data indication"}, {184, "Bind Confirm"}};

void render(char *out, size_t size, const svc::TraceFields &f) {
    using svc::TraceKind;
    switch (f.kind) {
    case TraceKind::Open: std::snprintf(out, size, "open %d/%d\n", f.value >> 8, f.value & 0xff); break;
    case TraceKind::Close: std::snprintf(out, size, "close %d/%d\n", f.value >> 8, f.value & 0xff); break;
    case TraceKind::Send:
    case TraceKind::Receive:
        // The four bytes print as two pairs, so header bytes 33, 2, 23, 4 become "33(2) 23(4)".
        std::snprintf(out, size, "%s %d(%d) %d(%d) 0x%x (%s) %d\n", f.kind == TraceKind::Send ? "send" : "recv",
                      f.b[0], f.b[1], f.b[2], f.b[3], f.primitive, f.name, f.length);
        break;
    case TraceKind::Other: std::snprintf(out, size, "tag 0x%x\n", f.tag); break;
    case TraceKind::NullData: std::snprintf(out, size, "null 0x%x\n", f.tag); break;
    }
}

uint32_t *g_trace = nullptr;
// This code still goes back to the caller; it just makes no report.
bool unreported(int rc) { return rc == 0x250005; }
// A null text leaves the report's text empty, as the cases for 23 and 0x250002 expect.
const char *text_of(int rc) { return rc == 22 ? "Receive trouble" : nullptr; }

// The 4 and the 2 are the entry counts of kCodes and kPrims and must change with those tables. The
// 12 is the frame byte that holds the primitive.
const svc::ManagerDef kDef = {kId,          "TEST",  "TESTKIT", "test", "testInitializeManager", "testbnd", kCodes,
                              4,            "%sUnknown TEST Event: *** (%08X)", "%sUnknown TEST Command: *** (%08X)\n",
                              "UNKNOWN",    false,   &g_trace,  nullptr, 1, svc::PrimitiveAt::Fixed, 12, kPrims, 2,
                              ORVERR_NOT_IMPLEMENTED, render, unreported, text_of};

// The frame itself changes path and traceMask: closing sets path to 0, and set_trace_level stores
// the mask. The last three fields steer the hooks below and count their calls.
struct Channel {
    uint32_t size;
    uint32_t context;
    uint32_t path;
    uint8_t board;
    uint8_t instance;
    uint32_t traceMask;
    int unbind_result;
    int unbinds;
    bool pre_close_refuses;
};

int handler_result = 0;
int cmd_zero(Channel *, DispatchCommand *) { return handler_result; }
// The command carries its own result, so one handler can play success, an unreported code and
// failures.
int cmd_one(Channel *, DispatchCommand *cmd) { return static_cast<int>(cmd->word4); }

struct TestManager : svc::ManagerBase<TestManager> {
    using Channel = ::Channel;
    static const svc::ManagerDef &def() { return kDef; }
    // One static state serves the whole process, which is why a second registration is refused
    // even in a later test.
    static svc::ManagerState &state() {
        static svc::ManagerState s;
        return s;
    }
    // Only declared here: kTable takes its entries from F, and F is built on this class.
    static const ServiceManagerTable &table();
    // The odd values let a test see that the hook ran; board 3 and instance 7 come back in the
    // close trace as "close 3/7".
    static void init_channel(Channel &c, uint32_t context, svc::DeviceObject *) {
        c.size = 99;
        c.context = context;
        c.board = 3;
        c.instance = 7;
    }
    static const svc::CommandHandler<Channel> commands[];
    static constexpr size_t command_count = 2;
    // A nonzero result ends the close at once: the caller gets the code and no event is queued.
    static int pre_close(Channel &c) { return c.pre_close_refuses ? 0x250002 : 0; }
    // Being always bound makes a close go through send_unbind.
    static bool bound(const Channel &) { return true; }
    static int send_unbind(Channel &c, uint32_t) {
        ++c.unbinds;
        return c.unbind_result;
    }
    // Whatever code the path's close gives, the report carries this one.
    static int close_failure(int) { return ORVERR_INVALID_HANDLE; }
};
// The low digits of a command id are the index here: 0x253000 runs cmd_zero and 0x253001 cmd_one.
// command_count must match the number of entries.
const svc::CommandHandler<Channel> TestManager::commands[] = {cmd_zero, cmd_one};
using F = svc::Frame<TestManager>;

// The entries go by position, so the nullptr slots have to stay for the later functions to land in
// their places.
const ServiceManagerTable kTable = {68,
                                    F::define_service,
                                    F::attach,
                                    F::detach,
                                    F::open_manager,
                                    F::close_manager,
                                    nullptr,
                                    F::close_service,
                                    nullptr,
                                    F::process_command,
                                    nullptr,
                                    nullptr,
                                    F::get_text,
                                    F::format_message,
                                    F::set_trace_level,
                                    F::format_trace_buffer,
                                    nullptr};
const ServiceManagerTable &TestManager::table() { return kTable; }

class FrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool registered = false; // once per process: a second entry point call is refused
        if (registered)
            return;
        ASSERT_EQ(F::initialize_manager(), 0);
        ASSERT_EQ(F::define_service(), 0);
        registered = true;
    }
    void SetUp() override {
        reports_.install();
        ASSERT_EQ(orvCreateQueue(nullptr, 0, &queue_), 0);
        ASSERT_EQ(orvCreateContext(queue_, 0, "T", &context_), 0);
    }
    void TearDown() override {
        orvDestroyQueue(queue_);
        // reports_ ends with the fixture, so the sink must be removed before that.
        orvSetReportSink(nullptr, nullptr);
    }
    std::vector<FrameworkEvent> events() {
        std::vector<FrameworkEvent> out;
        // A wait of 0 takes what is queued already and stops at the first failure. The queue is
        // empty afterwards, so the next call returns new events only.
        for (FrameworkEvent ev{}; orvWaitEvent(queue_, &ev, 0) == 0;)
            out.push_back(ev);
        return out;
    }
    std::string message(const void *record, uint32_t size = 200, const char *indent = "  ") {
        char out[256];
        // The fill makes a missing NUL show up as trailing x characters in the comparison.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(F::format_message(record, out, size, indent), 0);
        return out;
    }
    std::string trace_text(uint32_t tag, const void *data, uint32_t length, int rc = 0) {
        // The buffer starts zeroed, so a call that writes nothing yields an empty string.
        char out[256] = {};
        EXPECT_EQ(F::format_trace_buffer(tag, data, length, out, sizeof out), rc);
        return out;
    }

    ReportLog reports_;
    OrvQueue queue_ = 0;
    OrvContext context_ = 0;
};

TEST_F(FrameTest, SecondEntryPointCallLeavesTheRegistrationAlone) {
    // The suite's setup made the first call, so this one is refused and leaves a single report.
    EXPECT_EQ(F::initialize_manager(), ORVERR_ALREADY_INITIALIZED);
    auto all = reports_.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].function, "testInitializeManager");
    EXPECT_EQ(all[0].context, ORV_NO_CONTEXT);
    EXPECT_EQ(orvGetManagerTable("TESTKIT"), &kTable);
    ASSERT_NE(g_trace, nullptr) << "the trace pointer was set at the first call";
    const ServiceRevision &r = TestManager::state().manager_revision;
    EXPECT_EQ(r.size, 36u);
    EXPECT_EQ(r.major, 1u);
    EXPECT_EQ(r.minor, 0u);
    EXPECT_EQ(std::strlen(r.date), 11u);
    EXPECT_EQ(r.date[3], ' ');
    // The compiler's __DATE__ puts a blank before a one-digit day; the revision date must not have
    // one there.
    EXPECT_NE(r.date[4], ' ') << "Mmm dd yyyy";
}

TEST_F(FrameTest, TextsOfFrameworkAndServiceCodes) {
    EXPECT_STREQ(F::get_text(0), "SUCCESS");
    EXPECT_STREQ(F::get_text(64), "ORVERR_LOAD_LIB");
    EXPECT_STREQ(F::get_text(0x1009), "ORV_REASON_NO_VIDEO");
    EXPECT_STREQ(F::get_text(0x252001), "TESTEVN_DATA");
    EXPECT_EQ(F::get_text(1), nullptr);
    EXPECT_EQ(F::get_text(54), nullptr);
    // An unnamed code gives a null pointer, not a fallback text. 0x252002 is the congestion event,
    // which kCodes does not list.
    EXPECT_EQ(F::get_text(0x252002), nullptr);
}

TEST_F(FrameTest, FormatMessageTexts) {
    FrameworkEvent ev{};
    ev.id = 0x252001;
    // An event's value is looked up as a reason: 0x1001 has a framework name, while 0x1234 falls
    // back to kDef's UNKNOWN.
    ev.value = 0x1001;
    EXPECT_EQ(message(&ev), "  Event: TESTEVN_DATA  *** (00252001)  Reason: ORV_REASON_FINISHED *** (00001001)\n");
    ev.value = 0x1234;
    EXPECT_EQ(message(&ev), "  Event: TESTEVN_DATA  *** (00252001)  Reason: UNKNOWN *** (00001234)\n");
    ev.id = 0x252002;
    EXPECT_EQ(message(&ev), "  Unknown TEST Event: *** (00252002)");
    // The same function takes events and commands, and the id in the record decides which text is
    // used. A null indent counts as an empty one.
    DispatchCommand cmd{};
    cmd.id = 0x253000;
    EXPECT_EQ(message(&cmd, 200, nullptr), "Command: TESTCMD_SEND  *** (00253000) ");
    cmd.id = 0x253001;
    EXPECT_EQ(message(&cmd), "  Unknown TEST Command: *** (00253001)\n");
    // Size 10 leaves nine characters and the NUL.
    EXPECT_EQ(message(&cmd, 10), "  Unknown") << "cut to the size, NUL-ended";

    char one[2] = {'x', 'x'};
    EXPECT_EQ(F::format_message(&cmd, one, 1, ""), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], 'x') << "size 1 writes only the NUL";
    char none = 'x';
    EXPECT_EQ(F::format_message(&cmd, &none, 0, ""), 0);
    EXPECT_EQ(none, 'x') << "size 0 writes nothing";
}

TEST_F(FrameTest, FormatTraceBufferStaysInsideTheRecord) {
    // Open and close records pack the board in the high byte and the instance in the low one:
    // 0x0307 is 3/7.
    const uint16_t value = (3 << 8) + 7;
    EXPECT_EQ(trace_text(0x254000, &value, 2), "open 3/7\n");
    EXPECT_EQ(trace_text(0x254002, &value, 2), "close 3/7\n");
    EXPECT_EQ(trace_text(0x254002, &value, 1), "close 0/0\n") << "a value beyond the record reads 0";

    uint8_t frame[20] = {33, 2, 0x17, 4, 20, 0, 0, 0, 0, 0, 0, 8, 177};
    EXPECT_EQ(trace_text(0x254001, frame, 20), "send 33(2) 23(4) 0xb1 (Data indication) 20\n");
    // 13 bytes just reach the primitive at byte 12. The 20 printed is the length word in the
    // header, not the 13 bytes given.
    EXPECT_EQ(trace_text(0x254003, frame, 13), "recv 33(2) 23(4) 0xb1 (Data indication) 20\n");
    EXPECT_EQ(trace_text(0x254003, frame, 12), "recv 33(2) 23(4) 0x0 (UNKNOWN) 20\n") << "primitive beyond the record";
    // The length word takes bytes 4 and 5, so a record of 5 bytes cuts it and it reads 0.
    EXPECT_EQ(trace_text(0x254003, frame, 5), "recv 33(2) 23(4) 0x0 (UNKNOWN) 0\n");
    frame[12] = 99;
    EXPECT_EQ(trace_text(0x254001, frame, 20), "send 33(2) 23(4) 0x63 (UNKNOWN) 20\n");
    EXPECT_EQ(trace_text(0x254001, nullptr, 20), "null 0x254001\n");
    // An unknown tag is still rendered, but the call returns the error that kDef names.
    EXPECT_EQ(trace_text(0x254009, frame, 20, ORVERR_NOT_IMPLEMENTED), "tag 0x254009\n");
    EXPECT_EQ(trace_text(0x264001, frame, 20, ORVERR_NOT_IMPLEMENTED), "tag 0x264001\n") << "another service's tag";
}

TEST_F(FrameTest, ProcessCommandIndexesAndReports) {
    Channel c{};
    DispatchCommand cmd{};
    cmd.id = 0x253002; // index 2 = the table size
    EXPECT_EQ(F::process_command(context_, &c, &cmd), ORVERR_NOT_IMPLEMENTED);
    auto all = reports_.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].context, context_);
    EXPECT_EQ(all[0].code, static_cast<uint32_t>(ORVERR_NOT_IMPLEMENTED));
    EXPECT_EQ(all[0].function, "testProcessCommand");
    EXPECT_EQ(all[0].source, "testbnd");

    struct Case {
        int result;
        bool reported;
        const char *text;
    } cases[] = {{0, false, ""}, {1, false, ""}, {0x250005, false, ""}, {22, true, "Receive trouble"}, {23, true, ""},
                 {0x250002, true, ""}};
    // 0x253001 selects cmd_one, which returns word4, so each case sets its result there.
    cmd.id = 0x253001;
    for (const Case &k : cases) {
        // Without this the count would include the reports of earlier cases.
        reports_.clear();
        cmd.word4 = static_cast<uint32_t>(k.result);
        EXPECT_EQ(F::process_command(context_, &c, &cmd), k.result);
        all = reports_.all();
        ASSERT_EQ(all.size(), k.reported ? 1u : 0u) << k.result;
        if (k.reported) {
            EXPECT_EQ(all[0].text, k.text);
        }
    }
}

TEST_F(FrameTest, CongestionRuleAQueuesOnRisesAboveAndFallsToTheOther) {
    struct Case {
        uint8_t own, other, level;
        bool due;
    } cases[] = {{0, 0, 1, true}, {1, 0, 1, false}, {2, 3, 2, false}, {1, 3, 2, false},
                 {3, 1, 2, true}, {3, 2, 2, true},  {3, 2, 1, false}, {0, 2, 3, true}};
    for (const Case &k : cases) {
        // rule_a takes its own level by reference and stores the new one whether or not an event
        // is due, so the case is copied first.
        uint8_t own = k.own;
        // A fall from 3 to 1 with the other side at 2 is not due, although the larger level drops
        // to 2. report_level, tested next, does queue an event for that.
        EXPECT_EQ(svc::rule_a(own, k.other, k.level), k.due) << int(k.own) << " " << int(k.other) << " " << int(k.level);
        EXPECT_EQ(own, k.level);
    }
}

TEST_F(FrameTest, CongestionReportsTheLargerLevelWheneverItChanges) {
    std::mutex mu;
    uint8_t reported = 0, board = 0, app = 0;
    uint8_t queueing = 0, pending = 0;
    // The record refers to the locals above, so a call changes them and the test can read the new
    // levels directly.
    svc::ReportedLevel r{&mu, reported, board, app, queueing, pending};
    using S = svc::Source;
    struct Step {
        S source;
        uint8_t level;
        int event; // the value queued, -1 none
    } steps[] = {
        {S::Board, 2, 2}, {S::App, 1, -1}, {S::App, 3, 3},
        {S::App, 1, 2}, // below the board's level, which is below the reported one: the board's is reported
        {S::Board, 0, 1}, {S::App, 0, 0},  {S::Board, 2, 2}, {S::App, 2, -1}, {S::Board, 1, -1}, {S::App, 1, 1},
    };
    for (const Step &s : steps) {
        // An event is due when max(board, app) changes. With the board at 2, the application's 3
        // to 1 moves it from 3 to 2; later the board's 2 to 1 leaves it at 2 because the
        // application holds 2.
        ASSERT_EQ(svc::report_level(kDef, context_, r, s.source, s.level), 0);
        auto ev = events();
        if (s.event < 0) {
            EXPECT_TRUE(ev.empty()) << int(s.level);
        } else {
            ASSERT_EQ(ev.size(), 1u) << int(s.level);
            EXPECT_EQ(ev[0].id, 0x252002u);
            EXPECT_EQ(ev[0].value, static_cast<uint32_t>(s.event));
        }
        EXPECT_EQ(reported, std::max(board, app));
    }
}

TEST_F(FrameTest, CongestionFromTwoThreadsKeepsOrderAndEndsOnTheCurrentLevel) {
    std::mutex mu;
    uint8_t reported = 0, board = 0, app = 0, queueing = 0, pending = 0;
    svc::ReportedLevel r{&mu, reported, board, app, queueing, pending};
    auto run = [&](svc::Source s, unsigned seed) {
        for (int i = 0; i < 300; ++i) { // fewer events than the queue holds
            // Each thread steps its own seed, so its 300 levels from 0 to 3 are the same in every
            // run; just the interleaving varies.
            seed = seed * 1103515245u + 12345u;
            svc::report_level(kDef, context_, r, s, static_cast<uint8_t>(seed >> 16 & 3));
        }
    };
    std::thread a(run, svc::Source::Board, 1u), b(run, svc::Source::App, 2u);
    // Both threads must be done before board and app are read, since the test reads them without
    // the mutex.
    a.join();
    b.join();
    std::vector<uint32_t> values;
    for (const FrameworkEvent &ev : events())
        values.push_back(ev.value);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), std::max(board, app)) << "the last event shows the current level";
    // Two equal values in a row would mean an event was queued without a change, or that two
    // events changed places on the way to the queue.
    for (size_t i = 1; i < values.size(); ++i)
        ASSERT_NE(values[i], values[i - 1]) << "no event repeats the one before it, at " << i;
}

TEST_F(FrameTest, CloseAlwaysClosesAnOpenedPathAndQueuesCloseDone) {
    void *dev = nullptr;
    ASSERT_EQ(F::attach(queue_, 0, &dev), 0);
    EXPECT_EQ(static_cast<svc::DeviceObject *>(dev)->size, 8u);
    EXPECT_EQ(static_cast<svc::DeviceObject *>(dev)->flag, 1u);
    void *ch = nullptr;
    ASSERT_EQ(F::open_manager(context_, dev, &ch), 0);
    auto *c = static_cast<Channel *>(ch);
    EXPECT_EQ(c->size, 99u);
    EXPECT_EQ(c->context, context_);
    c->path = 12345; // never opened with the data path: its close fails and is reported
    // The unbind fails as well as the path's close, yet the close must run to its end, return 0
    // and queue the done event.
    c->unbind_result = ORVERR_DRIVER_SEND_FAILED;
    // This mask lets the close trace through, which becomes the second report below.
    c->traceMask = 1;

    EXPECT_EQ(F::close_service(context_, c), 0);
    EXPECT_EQ(c->unbinds, 1);
    EXPECT_EQ(c->path, 0u) << "the path is given up";
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].id, ORVEVN_CLOSE_SERVICE_DONE);
    EXPECT_EQ(ev[0].value, ORV_REASON_FINISHED);
    std::vector<uint32_t> codes;
    for (auto &r : reports_.all())
        codes.push_back(r.code);
    // The order matters: unbinding needs the path, so it comes before the path is closed.
    EXPECT_EQ(codes, (std::vector<uint32_t>{23, 0x254002, ORVERR_INVALID_HANDLE}))
        << "the unbind failure, the close trace, the close failure";
    EXPECT_EQ(reports_.traces(), (std::vector<std::string>{"close 3/7"}));

    // With the refusal the close returns the hook's code before it queues anything.
    c->pre_close_refuses = true;
    EXPECT_EQ(F::close_service(context_, c), 0x250002);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(F::set_trace_level(0, nullptr, 0, 1), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(F::set_trace_level(0, c, 0, 6), 0);
    EXPECT_EQ(c->traceMask, 6u);
    EXPECT_EQ(F::close_manager(0, c), 0);
    EXPECT_EQ(F::close_manager(0, nullptr), 0);
    EXPECT_EQ(F::detach(0, dev), 0);
    // A pointer that is not null shows that the failed open clears the caller's variable.
    void *none = reinterpret_cast<void *>(1);
    EXPECT_EQ(F::open_manager(context_, nullptr, &none), ORVERR_OUT_OF_MEMORY);
    EXPECT_EQ(none, nullptr);
}

TEST_F(FrameTest, TraceDecisionUsesTheGlobalAndTheChannelMask) {
    EXPECT_FALSE(svc::tracing(kDef, 0, 1));
    EXPECT_TRUE(svc::tracing(kDef, 1, 1));
    // The mask is tested by bit, so 2 does not switch on kind 1.
    EXPECT_FALSE(svc::tracing(kDef, 2, 1));
    orvSetTraceMask(1);
    EXPECT_TRUE(svc::tracing(kDef, 0, 1));
    EXPECT_FALSE(svc::tracing(kDef, 0, 2));
    // The global mask outlives the test. Left at 1, it would add trace reports to tests that count
    // them.
    orvSetTraceMask(0);
}

TEST_F(FrameTest, FrameHeaderIndexesConvertInPlace) {
    uint8_t f[16] = {};
    svc::write_header(f, 1, 2, 0x1e, 4, 0x0134);
    svc::set_indexes(f, 32, 0x0102);
    EXPECT_EQ(svc::start_index(f), 32);
    svc::indexes_to_big(f);
    // 0x0134 stays 34 01, as the conversion touches bytes 8 to 11 only. Start 32 becomes 00 20 and
    // end 01 02.
    const uint8_t want[12] = {1, 2, 0x1e, 4, 0x34, 0x01, 0, 0, 0, 32, 0x01, 0x02};
    EXPECT_EQ(std::memcmp(f, want, 12), 0);
    svc::indexes_to_host(f);
    EXPECT_EQ(svc::end_index(f), 0x0102);
}

} // namespace
