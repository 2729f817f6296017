// The HMI manager as an application reaches it: loaded by the framework, opened on contexts as event
// and command channels, driven with the client calls. Against the real boardmond on simulated
// boards, and against a raw monitor of the test's own for bytes boardmond never sends.
#include "hmiclient.h"
#include "hmisvc.h"

#include "hmi_raw_monitor.h"
#include "ips_testport.h"
#include "orv.h"
#include "orv_reports.h"
#include "qbsim_testenv.h"
#include "tasks/board_mgr.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using qbsim::Bytes;
using Event = std::pair<uint32_t, uint32_t>; // id, value

// The framework with the HMI service, a queue and contexts of the test's own.
class HmiApp : public ::testing::Test {
protected:
    void SetUp() override {
        // The port is chosen before the framework starts, and the report sink is installed before
        // orvInitialize so that reports made during initialization are caught too.
        port_ = ipstest::use_free_port();
        ASSERT_NE(port_, 0);
        reports_.install();
        OrvServiceName names[] = {{"HMI", "HMIKIT"}};
        OrvInitRecord rec{};
        rec.size = sizeof rec;
        rec.compatLevel = 2;
        ASSERT_EQ(orvInitialize(names, 1, &rec), 0);
        ASSERT_EQ(orvCreateQueue(nullptr, 0, &queue_), 0);
    }
    void TearDown() override {
        orvDestroyQueue(queue_);
        // reports_ is a member and dies with the fixture, so the sink is taken out before then.
        orvSetReportSink(nullptr, nullptr);
    }

    OrvContext context() {
        OrvContext c = 0;
        EXPECT_EQ(orvCreateContext(queue_, 0, ("HMITEST" + std::to_string(contexts_++)).c_str(), &c), 0);
        return c;
    }
    static OrvOpenServiceRecord record(uint32_t board, uint32_t mode) {
        OrvOpenServiceRecord r{};
        r.service = "HMI";
        r.manager = "HMIKIT";
        r.args.word[HMI_ARG_KIND] = 1;
        r.args.word[HMI_ARG_BOARD] = board;
        r.args.word[HMI_ARG_MODE] = mode;
        return r;
    }
    // Opens the service and waits for the framework's completion: its value (ORV_REASON_FINISHED or
    // the failing code). Events of other contexts that come meanwhile are kept for events().
    uint32_t open(OrvContext c, uint32_t board, uint32_t mode) {
        // orvOpenServices only starts the open; the outcome comes as events on the queue.
        // ORVEVN_OPEN_SERVICE_DONE of this context is dropped, and ORVEVN_OPEN_SERVICES_DONE ends
        // the wait with its value.
        OrvOpenServiceRecord r = record(board, mode);
        EXPECT_EQ(orvOpenServices(c, &r, 1), 0);
        for (;;) {
            FrameworkEvent ev{};
            // This value stands for no completion within 5 s and differs from ORV_REASON_FINISHED
            // and the error codes that the tests expect.
            if (orvWaitEvent(queue_, &ev, 5000) != 0)
                return 0xFFFFFFFF;
            if (ev.context == c && ev.id == ORVEVN_OPEN_SERVICES_DONE)
                return ev.value;
            // Other events of this same context are kept as well, since the channel's first HMI
            // events may come before the completion.
            if (ev.context != c || ev.id != ORVEVN_OPEN_SERVICE_DONE)
                kept_.push_back(ev);
        }
    }
    // Waits for the close to complete. Whatever else arrives, late HMI events of this context
    // included, goes to kept_.
    void close(OrvContext c) {
        OrvOpenServiceRecord r{};
        r.service = "HMI";
        ASSERT_EQ(orvCloseServices(c, &r, 1), 0);
        for (;;) {
            FrameworkEvent ev{};
            ASSERT_EQ(orvWaitEvent(queue_, &ev, 5000), 0);
            if (ev.context == c && ev.id == ORVEVN_CLOSE_SERVICE_DONE)
                return;
            kept_.push_back(ev);
        }
    }
    // The HMI events of a context until pred holds of what came (or ms pass).
    template <class Pred>
    std::vector<Event> events(OrvContext c, Pred pred, int ms = 5000) {
        // All contexts share one queue, so events set aside by earlier calls are taken first and
        // those of other contexts go back to kept_. All kept events of c are returned, even if
        // fewer would satisfy pred.
        std::vector<Event> out;
        auto take = [&](const FrameworkEvent &ev) {
            if (ev.context == c)
                out.emplace_back(ev.id, ev.value);
        };
        std::vector<FrameworkEvent> other;
        for (const FrameworkEvent &ev : kept_)
            ev.context == c ? take(ev) : other.push_back(ev);
        kept_ = other;
        // One deadline covers the whole loop, and each wait gets only the time left. On timeout
        // the events so far are returned, so the caller has to check what it got.
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!pred(out)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                break;
            FrameworkEvent ev{};
            if (orvWaitEvent(queue_, &ev, static_cast<int32_t>(left)) != 0)
                break;
            ev.context == c ? take(ev) : kept_.push_back(ev);
        }
        return out;
    }
    // Also serves to prove silence: asking for one event and getting an empty list means that
    // nothing came within ms. A count that is never reached collects everything that arrives in
    // that time.
    std::vector<Event> events_n(OrvContext c, size_t n, int ms = 5000) {
        return events(c, [n](const std::vector<Event> &v) { return v.size() >= n; }, ms);
    }
    static bool has(const std::vector<Event> &v, Event e) { return std::find(v.begin(), v.end(), e) != v.end(); }

    // "<function> <code> <source> <line>" of each dispError report, and forgets them.
    std::vector<std::string> errors() {
        // An entry looks like "hmiProcessCommand 11 hmibnd": function, code and source. Clearing
        // the log makes the next call return only later reports.
        std::vector<std::string> out;
        for (const auto &e : reports_.of(ORV_REPORT_ERROR))
            out.push_back(e.function + " " + std::to_string(e.code) + " " + e.source);
        reports_.clear();
        return out;
    }

    uint16_t port_ = 0;
    ReportLog reports_;
    OrvQueue queue_ = 0;
    int contexts_ = 0;
    // Events read from the queue while waiting for something else, in order of arrival, until
    // events() asks for their context.
    std::vector<FrameworkEvent> kept_;
};

// --- against boardmond ---

class HmiOnBoardmond : public HmiApp {
protected:
    void SetUp() override {
#ifndef BOARDMOND_PATH
        // The skip ends SetUp early, but the framework still calls TearDown, which finds pid_ at
        // -1 and has no process to stop.
        GTEST_SKIP() << "boardmond is not built in this tree";
#else
        HmiApp::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be
        // looked for here before going on.
        if (HasFatalFailure())
            return;
        ts_.sim().set_registered_task(qbsim::kBoardMgrChannel, true);
        for (uint32_t b : {1u, 2u})
            ASSERT_TRUE(ts_.sim().add_board(qbsim::TestSim::board(b)));
        ASSERT_TRUE(ts_.start());
        // The configuration names the same two boards, 1 and 2, that were added to the simulator
        // above.
        const std::string cfg = ts_.dir() + "/hmi.cfg";
        std::ofstream(cfg) << "ALARM_LEVEL 3\nBOARD_NUMBER1 1\nBOARD_NUMBER2 2\n";
        const std::string out = ts_.dir() + "/out";
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        // The child only redirects its output to a file and becomes boardmond. If execl fails,
        // _exit ends it at once, so it neither goes on with the tests nor runs the parent's exit
        // handlers.
        if (pid_ == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execl(BOARDMOND_PATH, "boardmond", "-d", "-c", cfg.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // The monitor is up once an event channel opens; both boards once each reports Started.
        all_ = context();
        const auto end = Clock::now() + std::chrono::seconds(10);
        uint32_t r = 0;
        while ((r = open(all_, HMI_ALL_BOARDS, HMI_MODE_EVENTS)) != ORV_REASON_FINISHED && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // boardmond still starting: retry
        ASSERT_EQ(r, ORV_REASON_FINISHED) << "no HMI server";
        // Opens tried before boardmond was listening may have left error reports. They are dropped
        // so that a test's first errors() shows only its own.
        reports_.clear();
        // These events are now off the queue and will not come again, so they are stored for tests
        // that look at the whole startup sequence.
        startup_ = events(all_, [](const std::vector<Event> &v) {
            return has(v, {HMI_EVN_STARTING, 1}) && has(v, {HMI_EVN_STARTING, 2});
        }, 10000);
        ASSERT_TRUE(has(startup_, {HMI_EVN_STARTING, 1}) && has(startup_, {HMI_EVN_STARTING, 2}));
#endif
    }
    void TearDown() override {
        stop_monitor();
        HmiApp::TearDown();
    }
    void stop_monitor() {
        // MonitorStoppedDownsEventChannelsAndClosesCommands stops the process itself and TearDown
        // calls this again; pid_ at -1 makes the second call do nothing. The test also keeps -1
        // away from kill, where it would address every process that may be signalled. waitpid
        // reaps the child.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    std::string sim(const std::string &line) { return ts_.sim().command(line); }

    qbsim::TestSim ts_;
    pid_t pid_ = -1;
    OrvContext all_ = 0;
    std::vector<Event> startup_;
};

TEST_F(HmiOnBoardmond, EventChannelOfAllBoardsGetsTheStateThenChanges) {
    // Connected and network up follow Started for each board (the board reports them at once).
    auto ev = events(all_, [](const std::vector<Event> &v) {
        return has(v, {HMI_EVN_NETWORK_UP, 1}) && has(v, {HMI_EVN_NETWORK_UP, 2});
    });
    // SetUp has already taken part of the events off the queue, so both parts are joined before
    // the check. Their order is not checked.
    std::vector<Event> seen = startup_;
    seen.insert(seen.end(), ev.begin(), ev.end());
    for (uint32_t b : {1u, 2u})
        for (uint32_t e : {HMI_EVN_STARTING, HMI_EVN_CONNECTED, HMI_EVN_NETWORK_UP})
            EXPECT_TRUE(has(seen, {e, b})) << std::hex << e << " " << b;
    // A board-only channel gets its board's state, and the changes of its board only.
    OrvContext two = context();
    ASSERT_EQ(open(two, 2, HMI_MODE_EVENTS), ORV_REASON_FINISHED);
    // Board 2 started before this channel was opened, so HMI_EVN_STARTING can reach it only as the
    // state delivered on opening.
    auto first = events(two, [](const std::vector<Event> &v) { return has(v, {HMI_EVN_NETWORK_UP, 2}); });
    EXPECT_TRUE(has(first, {HMI_EVN_STARTING, 2}));
    for (const Event &e : first)
        EXPECT_EQ(e.second, 2u);
    // Both boards change, so a channel that did not filter by board would show board 1's change as
    // well.
    sim("bm 1 status 2 1 2");
    sim("bm 2 status 2 1 2");
    auto later = events(two, [](const std::vector<Event> &v) { return has(v, {HMI_EVN_ISOLATED, 2}); });
    EXPECT_TRUE(has(later, {HMI_EVN_ISOLATED, 2}));
    auto later_all = events(all_, [](const std::vector<Event> &v) {
        return has(v, {HMI_EVN_ISOLATED, 1}) && has(v, {HMI_EVN_ISOLATED, 2});
    });
    EXPECT_TRUE(has(later_all, {HMI_EVN_ISOLATED, 1}));
    EXPECT_TRUE(has(later_all, {HMI_EVN_ISOLATED, 2}));
    // A hundred events are not expected: the count keeps the call collecting for the full 200 ms,
    // and whatever comes must be for board 2.
    for (const Event &e : events_n(two, 100, 200))
        EXPECT_EQ(e.second, 2u);
    EXPECT_TRUE(errors().empty());
    close(two);
    close(all_);
}

TEST_F(HmiOnBoardmond, CommandsAndTheirResults) {
    OrvContext cmd = context();
    ASSERT_EQ(open(cmd, 1, HMI_MODE_COMMANDS), ORV_REASON_FINISHED);
    EXPECT_EQ(hmiStandalone(cmd), 0);
    // The result 0 says only that the request was accepted. The event is awaited so that the board
    // is in Standalone before Primary is tried.
    auto ev = events(all_, [](const std::vector<Event> &v) { return has(v, {HMI_EVN_NOWSTANDALONE, 1}); });
    EXPECT_TRUE(has(ev, {HMI_EVN_NOWSTANDALONE, 1}));
    reports_.clear();
    // Primary on a Standalone board: refused, and reported.
    EXPECT_EQ(hmiPrimary(cmd), HMI_ERR_REFUSED);
    auto errs = reports_.of(ORV_REPORT_ERROR);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].function, "hmiProcessCommand");
    EXPECT_EQ(errs[0].source, "hmibnd");
    EXPECT_EQ(errs[0].code, static_cast<uint32_t>(HMI_ERR_REFUSED));
    reports_.clear();

    // The status record: the simulator's counters and task names.
    sim("bm 1 counters 7 8 2 1");
    // The two task lines give the taskCount of 2 checked below. Task 1's last number and name come
    // back as state 6 and "SCCP", and the third counter as linkState 2.
    sim("bm 1 task 0 1 2 3 4 TCAP");
    sim("bm 1 task 1 5 6 7 6 SCCP");
    HmiBoardStatus st{};
    ASSERT_EQ(hmiStatusReq(cmd, &st, 0), 0);
    EXPECT_GE(st.heartbeatsSent, 7u) << "counted on from 7";
    EXPECT_EQ(st.linkState, 2u);
    EXPECT_EQ(st.taskCount, 2);
    EXPECT_EQ(std::string(st.tasks[1].name, 4), "SCCP");
    EXPECT_EQ(st.tasks[1].state, 6);

    // The size of the command's buffer: at most the record, at least 4.
    struct Case {
        uint32_t size;
        int result;
        uint32_t returned; // the size word after the call
        size_t written;
    };
    // 100 is returned as asked, 1000 is cut to the 784 bytes of the record, 4 is the smallest size
    // accepted, and 2 fails with nothing written.
    for (const Case &k : {Case{100, 0, 100, 100}, Case{2, ORVERR_BAD_SIZE, 0, 0}, Case{1000, 0, 784, 784},
                          Case{4, 0, 4, 4}}) {
        // The buffer is larger than the record and filled with 0xEE, so a write beyond the
        // permitted size shows even in the 1000-byte case.
        std::vector<uint8_t> buf(1000, 0xEE);
        DispatchCommand out{};
        DispatchCommand c{};
        c.id = HMICMD_STATUS;
        c.context = cmd;
        // The size word carries a flag along with the length. After a successful call it holds the
        // plain number of bytes, such as 784 for a request of 1000.
        c.size = DISP_OUTPUT_BUFFER | k.size;
        c.buffer = buf.data();
        c.callerId = DISP_CALLER_API;
        c.serviceId = HMI_SERVICE_ID;
        EXPECT_EQ(dispSendCommand(&c), k.result) << k.size;
        out = c;
        if (k.result == 0) {
            EXPECT_EQ(out.size, k.returned) << k.size;
            // The link state and task count, and task 1's name, where they fit (the counters move).
            if (k.written >= 16) {
                // Bytes 8 to 15 hold the link state and the task count, which stand still between
                // the two requests. Bytes 0 to 7 are left out because the counters go on.
                EXPECT_EQ(std::memcmp(buf.data() + 8, reinterpret_cast<const uint8_t *>(&st) + 8, 8), 0) << k.size;
            }
            if (k.written >= 60) {
                // Task 1's name takes bytes 56 to 59, so it is compared only where at least 60
                // bytes were written.
                EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf.data()) + 56, 4), "SCCP") << k.size;
            }
            EXPECT_EQ(buf[k.written], 0xEE) << "nothing beyond " << k.written;
        }
    }
    // Of the four sizes only 2 fails, so there is exactly one report; 11 is ORVERR_BAD_SIZE.
    EXPECT_EQ(errors(), std::vector<std::string>{"hmiProcessCommand 11 hmibnd"});

    // On an event channel every command is refused at once, unreported.
    EXPECT_EQ(hmiReset(all_), HMI_ERR_BADCMD);
    EXPECT_TRUE(errors().empty());
    // A command index beyond the table.
    DispatchCommand c{};
    // HMICMD_START, 0x2c3009, is the last command, so this is the first code past the table.
    // dispSendCommand is used directly because no client call sends it.
    c.id = 0x2c300a;
    c.context = cmd;
    c.callerId = DISP_CALLER_API;
    c.serviceId = HMI_SERVICE_ID;
    EXPECT_EQ(dispSendCommand(&c), ORVERR_NOT_IMPLEMENTED);
    EXPECT_EQ(errors(), std::vector<std::string>{"hmiProcessCommand 9 hmibnd"});

    // Halt is accepted in Standalone, and the board reports it.
    EXPECT_EQ(hmiHaltBoard(cmd), 0);
    // The return value covers the acceptance only; that the board really halted is seen from its
    // event on the all-boards channel.
    ev = events(all_, [](const std::vector<Event> &v) { return has(v, {HMI_EVN_HALTED, 1}); });
    EXPECT_TRUE(has(ev, {HMI_EVN_HALTED, 1}));
    close(cmd);
}

TEST_F(HmiOnBoardmond, MonitorStoppedDownsEventChannelsAndClosesCommands) {
    OrvContext one = context(), cmd = context();
    ASSERT_EQ(open(one, 1, HMI_MODE_EVENTS), ORV_REASON_FINISHED);
    ASSERT_EQ(open(cmd, 2, HMI_MODE_COMMANDS), ORV_REASON_FINISHED);
    // The opening state is taken off first, so that the later check on this channel is about the
    // stopped monitor.
    events(one, [](const std::vector<Event> &v) { return has(v, {HMI_EVN_STARTING, 1}); });
    stop_monitor();
    // The value of HMI_EVN_SERVICE_DOWN is the board the channel was opened for: 255 on the
    // all-boards channel and 1 on the channel of board 1.
    auto is_down = [](const std::vector<Event> &v) { return has(v, {HMI_EVN_SERVICE_DOWN, HMI_ALL_BOARDS}); };
    auto a = events(all_, is_down);
    auto b = events(one, [](const std::vector<Event> &v) { return has(v, {HMI_EVN_SERVICE_DOWN, 1}); });
    EXPECT_EQ(std::count(a.begin(), a.end(), Event{HMI_EVN_SERVICE_DOWN, HMI_ALL_BOARDS}), 1);
    EXPECT_EQ(std::count(b.begin(), b.end(), Event{HMI_EVN_SERVICE_DOWN, 1}), 1);
    // Down: no more events.
    EXPECT_TRUE(events_n(all_, 1, 300).empty());
    // 10 ms are enough here: the 300 ms wait above read the shared queue, and an event for this
    // context would have been put in kept_, which is looked at first.
    EXPECT_TRUE(events_n(one, 1, 10).empty());
    reports_.clear();
    // The command channel's loss of its connection is seen when the next command is sent, which
    // fails and is reported.
    EXPECT_EQ(hmiReset(cmd), HMI_ERR_CLOSED);
    EXPECT_EQ(errors(), std::vector<std::string>{"hmiProcessCommand " + std::to_string(HMI_ERR_CLOSED) + " hmibnd"});
    close(one);
    close(cmd);
    close(all_);
}

// --- against a raw monitor ---

class RawMonitor : public HmiApp {
protected:
    void SetUp() override {
        HmiApp::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(mon_.listen(port_));
    }
    void TearDown() override {
        // The server thread looks at stop_ at least every 100 ms while idle. It has to be joined
        // before the fixture goes, since destroying a joinable std::thread ends the process.
        stop_ = true;
        if (server_.joinable())
            server_.join();
        HmiApp::TearDown();
    }
    // The next connection and its opening message.
    IpsHandle accept(Bytes &opening) {
        // The stream stays owned by mon_, which destroys it with the others, so tests do not
        // destroy it themselves.
        IpsHandle s = mon_.accept(opening);
        EXPECT_NE(s, 0u) << "no connection";
        return s;
    }
    static Bytes read(IpsHandle s, int &result, int ms = 5000) { return hmitest::RawMonitor::read(s, result, ms); }
    static void write(IpsHandle s, const Bytes &b) { ASSERT_TRUE(hmitest::RawMonitor::write(s, b)); }
    // Answers every request on the stream with success (a status request with a status reply
    // whose record begins 1 2 3 4), recording each request.
    void serve(IpsHandle s) {
        // One thread serves one stream, and server_ has room for one thread, so a test may call
        // this once. The opening must have been read before, or it would be recorded as a request.
        server_ = std::thread([this, s] {
            while (!stop_) {
                int r = 0;
                Bytes req = read(s, r, 100);
                // -1 means only that nothing came within 100 ms, so stop_ is looked at again. A
                // stream error or a message shorter than a header ends the thread.
                if (r == -1)
                    continue;
                if (r != 0 || req.size() < 8)
                    return;
                {
                    std::lock_guard<std::mutex> g(mu_);
                    // The request is recorded before its reply is written, so once a client call
                    // has returned, its request is in the list.
                    requests_.push_back(req);
                }
                // The sequence number and board are copied from the request, because the client
                // skips replies with another number.
                Bytes reply = {0, 0, req[2], req[3], 'H', 'M', 0, 0};
                if (req[0] == HMAPI_EV_STATSREQ) {
                    reply[0] = HMAPI_EV_STATSRSP;
                    // A status reply is 12 bytes followed by the record of 784, 796 in all. The
                    // rest of the record stays zero.
                    reply.resize(12 + HMI_BOARD_STATUS_SIZE, 0);
                    for (int i = 0; i < 4; ++i)
                        reply[12 + i] = static_cast<uint8_t>(i + 1);
                }
                write(s, reply);
            }
        });
    }
    std::vector<Bytes> requests() {
        // The lock is shared with the server thread, and a copy is returned so that the caller can
        // look at it without holding the lock.
        std::lock_guard<std::mutex> g(mu_);
        return requests_;
    }
    static Bytes rec(uint8_t code, uint8_t board) { return hmitest::RawMonitor::record(code, board); }

    hmitest::RawMonitor mon_;
    std::thread server_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<Bytes> requests_;
};

TEST_F(RawMonitor, OpeningMessagesAndRequestBytesPerCommand) {
    OrvContext ev = context(), cmd = context(), aux = context();
    Bytes opening;
    // The open completes before the monitor has accepted anything, so the opening message needs no
    // answer.
    ASSERT_EQ(open(ev, 7, HMI_MODE_EVENTS), ORV_REASON_FINISHED);
    accept(opening);
    ASSERT_EQ(opening.size(), 8u);
    EXPECT_EQ(opening[0], 13);
    EXPECT_EQ(opening[2], 0);
    EXPECT_EQ(opening[3], 7);
    EXPECT_EQ(opening[4], 'H');
    EXPECT_EQ(opening[5], 'M');
    ASSERT_EQ(open(aux, 0, 'X'), ORV_REASON_FINISHED); // any mode but 'E' is a command channel
    accept(opening);
    ASSERT_EQ(opening.size(), 8u);
    EXPECT_EQ(opening[0], 24);
    EXPECT_EQ(opening[3], 0);
    ASSERT_EQ(open(cmd, 5, HMI_MODE_COMMANDS), ORV_REASON_FINISHED);
    IpsHandle s = accept(opening);
    ASSERT_EQ(opening.size(), 8u);
    EXPECT_EQ(opening[0], 21);
    EXPECT_EQ(opening[2], 0);
    EXPECT_EQ(opening[3], 5);
    serve(s);

    // Each call: its request code, the board, one sequence number more each time.
    struct Call {
        int (*call)(uint32_t);
        uint8_t code;
    };
    const Call calls[] = {{hmiReset, 15},  {hmiBackup, 18}, {hmiPrimary, 17}, {hmiStandalone, 23},
                          {hmiLoadBoard, 19}, {hmiHaltBoard, 20}, {hmiStop, 25}, {hmiStart, 29}};
    for (const Call &c : calls)
        EXPECT_EQ(c.call(cmd), 0) << int{c.code};
    HmiBoardStatus st{};
    // The record begins 1 2 3 4, which read as a little-endian 32-bit word gives the 0x04030201
    // checked next.
    EXPECT_EQ(hmiStatusReq(cmd, &st, 0), 0);
    EXPECT_EQ(st.heartbeatsSent, 0x04030201u);
    // Any value other than 0 asks for the reset: the 5 given here goes out as 1 in the last byte
    // of the request, as checked at the end.
    EXPECT_EQ(hmiStatusReq(cmd, &st, 5), 0);
    auto req = requests();
    ASSERT_EQ(req.size(), 10u);
    for (size_t i = 0; i < req.size(); ++i) {
        // The first eight requests are those of the table, a header alone. The two status requests
        // follow with a ninth byte for the reset flag.
        const uint8_t code = i < 8 ? calls[i].code : uint8_t{HMAPI_EV_STATSREQ};
        ASSERT_EQ(req[i].size(), i < 8 ? 8u : 9u) << i;
        EXPECT_EQ(req[i][0], code) << i;
        // Numbers are compared with the first request's, since other tests in the process may have
        // moved the counter. The cast lets the sequence wrap from 255 to 0.
        EXPECT_EQ(req[i][2], static_cast<uint8_t>(req[0][2] + i)) << i;
        EXPECT_EQ(req[i][3], 5) << i;
        EXPECT_EQ(req[i][4], 'H');
        EXPECT_EQ(req[i][5], 'M');
    }
    EXPECT_EQ(req[8][8], 0) << "reset flag";
    EXPECT_EQ(req[9][8], 1) << "reset flag";
    EXPECT_TRUE(errors().empty());
    close(cmd);
    close(aux);
    close(ev);
}

TEST_F(RawMonitor, RecordsOfOneReadEveryOneAnEvent) {
    OrvContext ev = context();
    Bytes opening;
    ASSERT_EQ(open(ev, HMI_ALL_BOARDS, HMI_MODE_EVENTS), ORV_REASON_FINISHED);
    IpsHandle s = accept(opening);
    ASSERT_EQ(opening.size(), 8u);
    EXPECT_EQ(opening[3], HMI_ALL_BOARDS);

    // Every status code and its event.
    const std::pair<uint8_t, uint32_t> table[] = {
        {1, HMI_EVN_NOWPRIMARY},  {2, HMI_EVN_NOWBACKUP},  {3, HMI_EVN_NOWSTANDALONE}, {4, HMI_EVN_TASKDEAD},
        {5, HMI_EVN_BRDDEAD},     {6, HMI_EVN_CONNECTED},  {7, HMI_EVN_ISOLATED},      {8, HMI_EVN_NETWORK_UP},
        {9, HMI_EVN_NETWORK_DOWN}, {10, HMI_EVN_CONFLICT}, {11, HMI_EVN_STARTING},     {19, HMI_EVN_LOADING},
        {20, HMI_EVN_HALTED},     {24, HMI_EVN_NO_BOARD},  {25, HMI_EVN_STOP},         {26, HMI_EVN_INSERT},
        {27, HMI_EVN_EXTRACT},    {28, HMI_EVN_EXTRACT_READY}, {29, HMI_EVN_START}};
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
        // Each record gets its own board number, i + 1, so the event's value shows that it belongs
        // to this record. Waiting for it before the next write keeps the pairs apart.
        write(s, rec(table[i].first, static_cast<uint8_t>(i + 1)));
        EXPECT_EQ(events_n(ev, 1), (std::vector<Event>{{table[i].second, i + 1}})) << int{table[i].first};
    }

    // Two records in one write.
    write(s, [] {
        Bytes b = rec(6, 3), c = rec(7, 4);
        b.insert(b.end(), c.begin(), c.end());
        return b;
    }());
    EXPECT_EQ(events_n(ev, 2), (std::vector<Event>{{HMI_EVN_CONNECTED, 3}, {HMI_EVN_ISOLATED, 4}}));

    // 14 between two records: reported, and the record after it still comes.
    reports_.clear();
    {
        // Code 14 has no entry in the table above. Standing in the middle of 27 bytes sent at
        // once, it shows that one unknown code does not end the processing of the read.
        Bytes b = rec(1, 1), m = rec(14, 1), c = rec(2, 2);
        b.insert(b.end(), m.begin(), m.end());
        b.insert(b.end(), c.begin(), c.end());
        write(s, b);
    }
    EXPECT_EQ(events_n(ev, 2), (std::vector<Event>{{HMI_EVN_NOWPRIMARY, 1}, {HMI_EVN_NOWBACKUP, 2}}));
    auto errs = reports_.of(ORV_REPORT_ERROR);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].function, "hmiFetchAndProcess");
    EXPECT_EQ(errs[0].source, "hmiutils");
    EXPECT_EQ(errs[0].code, static_cast<uint32_t>(ORVERR_BAD_ARGUMENT));
    // The report's line is part of the expectation, so the same error reported from another place
    // fails here.
    EXPECT_EQ(errs[0].line, 133u);
    // The report is not tied to the context whose channel received the record.
    EXPECT_EQ(errs[0].context, ORV_NO_CONTEXT);
    reports_.clear();

    // 16, then 17 records in one read: every one, and no SERVICE_DOWN.
    for (int n : {16, 17}) {
        // The client hands out at most 16 records for a room of 16, so 16 fills one round exactly
        // and 17 leaves one over: 17 times 9 is 153 bytes in one write.
        Bytes b;
        for (int i = 0; i < n; ++i) {
            Bytes r = rec(6, static_cast<uint8_t>(i + 1));
            b.insert(b.end(), r.begin(), r.end());
        }
        write(s, b);
        auto got = events_n(ev, static_cast<size_t>(n));
        ASSERT_EQ(got.size(), static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(got[i], (Event{HMI_EVN_CONNECTED, static_cast<uint32_t>(i + 1)}));
        // The silence shows that nothing came twice and that the full round was not taken for a
        // lost connection.
        EXPECT_TRUE(events_n(ev, 1, 200).empty()) << n;
    }
    // The connection still reads.
    write(s, rec(8, 9));
    EXPECT_EQ(events_n(ev, 1), (std::vector<Event>{{HMI_EVN_NETWORK_UP, 9}}));
    EXPECT_TRUE(errors().empty());
    close(ev);
}

TEST_F(RawMonitor, OpenFailuresAndTheEleventhContext) {
    OrvContext c = context();
    struct Case {
        uint32_t board, mode;
    };
    // 33 is just above the highest board and 254 just below the all-boards value. 255 itself is
    // valid for events but not for commands.
    for (const Case &k : {Case{33, HMI_MODE_EVENTS}, Case{254, HMI_MODE_EVENTS}, Case{33, HMI_MODE_COMMANDS},
                          Case{HMI_ALL_BOARDS, HMI_MODE_COMMANDS}}) {
        EXPECT_EQ(open(c, k.board, k.mode), static_cast<uint32_t>(ORVERR_BAD_ARGUMENT)) << k.board;
        // 7 is ORVERR_BAD_ARGUMENT. The log is emptied each round, so every case has to produce
        // its own single report.
        EXPECT_EQ(errors(), std::vector<std::string>{"hmiOpenService 7 hmibnd"}) << k.board;
    }
    // Ten channels at once; the eleventh has no slot.
    std::vector<OrvContext> open_ones;
    Bytes opening;
    for (int i = 0; i < 10; ++i) {
        // Each channel has a context of its own, and all ten stay open until the eleventh has been
        // tried.
        open_ones.push_back(context());
        ASSERT_EQ(open(open_ones.back(), 1, HMI_MODE_COMMANDS), ORV_REASON_FINISHED) << i;
        accept(opening);
    }
    OrvContext eleventh = context();
    EXPECT_EQ(open(eleventh, 1, HMI_MODE_COMMANDS), static_cast<uint32_t>(ORVERR_OUT_OF_MEMORY));
    auto errs = errors();
    ASSERT_FALSE(errs.empty());
    // Only the first report is compared; 6 is ORVERR_OUT_OF_MEMORY.
    EXPECT_EQ(errs[0], "hmiOpenServiceManager 6 hmibnd");
    for (OrvContext o : open_ones)
        close(o);
    // Closed, the slots are free again.
    EXPECT_EQ(open(eleventh, 1, HMI_MODE_COMMANDS), ORV_REASON_FINISHED);
    close(eleventh);
}

// --- texts ---

class HmiTexts : public HmiApp {
protected:
    const ServiceManagerTable *t() {
        const ServiceManagerTable *t = orvGetManagerTable("HMIKIT");
        EXPECT_NE(t, nullptr);
        // This may be null: EXPECT records the failure without leaving the function, so each test
        // asserts the pointer again before using it.
        return t;
    }
};

TEST_F(HmiTexts, TableAndNames) {
    const ServiceManagerTable *tab = t();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->size, 68u);
    struct Row {
        uint32_t code;
        const char *name;
    };
    for (const Row &r : {Row{HMICMD_STATUS, "HMICMD_STATUS"}, Row{HMICMD_START, "HMICMD_START"},
                         Row{HMI_EVN_CONNECTED, "HMI_EVN_CONNECTED"}, Row{HMI_EVN_NETWORK_DOWN, "HMI_EVN_NETWORK_DOWN"},
                         Row{HMI_EVN_SERVICE_DOWN, "HMI_EVN_SERVICE_DOWN"}, Row{HMI_ERR_CLOSED, "HMI_ERR_CLOSED"},
                         Row{HMI_ERR_NOMEM, "HMI_ERR_NOMEM"}, Row{0, "SUCCESS"}}) {
        const char *n = tab->getText(r.code);
        ASSERT_NE(n, nullptr) << std::hex << r.code;
        EXPECT_STREQ(n, r.name);
    }
    // These are the first codes after the last command, 0x2c3009, and the last event, 0x2c2014. An
    // unknown code gives null, not an empty text.
    EXPECT_EQ(tab->getText(0x2c300a), nullptr);
    EXPECT_EQ(tab->getText(0x2c2015), nullptr);
}

TEST_F(HmiTexts, FormatMessage) {
    const ServiceManagerTable *tab = t();
    ASSERT_NE(tab, nullptr);
    struct Row {
        uint32_t code, value;
        const char *text;
    };
    // The manager's table also names framework codes. The text is fetched and not written out
    // here, and the row with a null text below builds its expected line from it.
    const std::string finished = tab->getText(ORV_REASON_FINISHED);
    // 0x2c1077 has no name, so the first row has an empty name between "Reason:" and the stars.
    // The unknown event's line has no newline, while the unknown command's line has one.
    for (const Row &r :
         {Row{HMI_EVN_CONNECTED, 0x2c1077, "  Event: HMI_EVN_CONNECTED  *** (002C2001)  Reason:  *** (002C1077)\n"},
          Row{HMI_EVN_CONNECTED, ORV_REASON_FINISHED, nullptr},
          Row{0x2c2077, 0, "  Unknown HMI Event: *** (002C2077)"},
          Row{HMICMD_RESET, 0, "  Command: HMICMD_RESET  *** (002C3001) \n"},
          Row{HMI_ERR_REFUSED, 0, "  Command: HMI_ERR_REFUSED  *** (002C4005) \n"},
          Row{0x2c3077, 0, "  Unknown HMI Command: *** (002C3077)\n"}}) {
        FrameworkEvent ev{};
        ev.id = r.code;
        ev.value = r.value;
        char out[200];
        ASSERT_EQ(tab->formatMessage(&ev, out, sizeof out, "  "), 0);
        const std::string want = r.text ? r.text
                                        : "  Event: HMI_EVN_CONNECTED  *** (002C2001)  Reason: " + finished +
                                              " *** (00001001)\n";
        EXPECT_EQ(out, want);
    }
    // Cut to the size.
    FrameworkEvent ev{};
    ev.id = HMICMD_RESET;
    char small[8];
    // Eight bytes hold seven characters and the terminating zero, which leaves "Command". Cutting
    // the text still counts as success.
    ASSERT_EQ(tab->formatMessage(&ev, small, sizeof small, ""), 0);
    EXPECT_STREQ(small, "Command");
}

TEST_F(HmiTexts, FormatTraceBuffer) {
    const ServiceManagerTable *tab = t();
    ASSERT_NE(tab, nullptr);
    char out[600];
    // Byte 0 is the type, 0x11 = 17, byte 2 the sequence number 5 and byte 3 the board 3.
    const uint8_t hdr[8] = {0x11, 0x00, 0x05, 0x03, 'H', 'M', 0, 0};
    ASSERT_EQ(tab->formatTraceBuffer(0x2c4000, hdr, sizeof hdr, out, sizeof out), 0);
    EXPECT_STREQ(out, "HMI Service CMD seqNo(5) Type:(17) Board(3) ");
    ASSERT_EQ(tab->formatTraceBuffer(0x2c4001, hdr, sizeof hdr, out, sizeof out), 0);
    EXPECT_STREQ(out, "HMI Service RSP seqno(5) Type:(17) Board(3) ");
    // With a length of 2 only the type lies within the record. The sequence number and the board
    // are shown as 0, although the array behind the pointer holds 5 and 3.
    ASSERT_EQ(tab->formatTraceBuffer(0x2c4000, hdr, 2, out, sizeof out), 0);
    EXPECT_STREQ(out, "HMI Service CMD seqNo(0) Type:(17) Board(0) ") << "nothing read beyond the record";

    // 392 is 8 bytes followed by three texts of 128 bytes, at 8, 136 and 264. The client ID is
    // read from byte 4.
    std::vector<uint8_t> st(392, 0);
    st[4] = 42;
    std::memcpy(&st[8], "IDLE", 4);
    std::memcpy(&st[136], "ACTIVE", 6);
    std::memcpy(&st[264], "hapair", 6);
    ASSERT_EQ(tab->formatTraceBuffer(0x2c4002, st.data(), 392, out, sizeof out), 0);
    EXPECT_STREQ(out, "HMI Service ClientID(42) PrevState:(IDLE) CurrentState(ACTIVE) Agent(hapair).\n");
    // Texts without their end: at most 127 characters each.
    std::fill(st.begin() + 8, st.end(), 'x');
    ASSERT_EQ(tab->formatTraceBuffer(0x2c4002, st.data(), 392, out, sizeof out), 0);
    // No field has a terminating zero now, so each must stop at 127 characters by itself.
    // Otherwise the first text would run into the second, and the last past the end of the record.
    const std::string x(127, 'x');
    EXPECT_EQ(std::string(out),
              "HMI Service ClientID(42) PrevState:(" + x + ") CurrentState(" + x + ") Agent(" + x + ").\n");
    // A record too short for its texts, and unknown tags.
    EXPECT_EQ(tab->formatTraceBuffer(0x2c4002, st.data(), 391, out, sizeof out), ORVERR_NOT_IMPLEMENTED);
    // The output is emptied on failure too, so text from the previous call does not stay in the
    // buffer.
    EXPECT_STREQ(out, "");
    EXPECT_EQ(tab->formatTraceBuffer(0x2c4003, hdr, sizeof hdr, out, sizeof out), ORVERR_NOT_IMPLEMENTED);
    EXPECT_STREQ(out, "");
}

} // namespace
