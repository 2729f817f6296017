// hapair's start-up in-process: the command line, the framework queues and the three contexts of the
// HMI service on a raw monitor, the wait for an open's completion, the controller thread and the first
// steps of its dispatch (with recorders in place of the board, the mate link and standard output).
#include "rmg.h"

#include "hmi_raw_monitor.h"
#include "ips_testport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using hmitest::Bytes;
using hmitest::RawMonitor;

// Three groups of tests drive the program's own entry points and compare what they print, queue or
// return with exact expectations. The argument tests walk a table through RmgParseArgs; the queue
// tests open services against a monitor played by the test; the controller tests call
// RmgcDispatchFsm directly or feed its thread through a queue. All of them work on the program's
// global settings and handles, so the tests put the defaults back before and after use. A monitor
// must listen before an open can succeed, and the output hooks must be replaced before a
// controller thread starts.
void default_settings()
{
    RmgBoardNum = 1;
    RmgNodeNum = 1;
    RmgMateNodeName[0] = '\0';
    RmgLocalPort = 1700;
    RmgRemotePort = 1700;
    RmgTraceLvl = 0;
    RmgRequireQuit = 0;
    RmgStandAlone = 0;
}

// What the controller printed, and the board commands it made, from any thread.
struct Recorder {
    // Guards both the text and the call list, because the controller thread appends while the test
    // thread reads or clears.
    std::mutex mu;
    std::string printed;
    std::vector<std::string> hmi;

    // The hooks receive no object of their own, so they reach the one recorder through this
    // function-local static.
    static Recorder &get()
    {
        static Recorder r;
        return r;
    }
    // Returns a copy made under the lock, so the caller can search it while the controller thread
    // goes on printing.
    std::string text()
    {
        std::lock_guard<std::mutex> g(mu);
        return printed;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(mu);
        printed.clear();
        hmi.clear();
    }
    static void print(const char *t)
    {
        std::lock_guard<std::mutex> g(get().mu);
        get().printed += t;
    }
    // The zero result lets a hook pass it straight on as the command's success code.
    static int call(const char *name)
    {
        std::lock_guard<std::mutex> g(get().mu);
        get().hmi.push_back(name);
        return 0;
    }
};

void install_recorders()
{
    // The recorder lives as long as the process, so text and calls of an earlier test are dropped
    // first.
    Recorder::get().clear();
    RmgcOut.send = [](uint32_t, uint8_t, uint32_t) {};
    // With both timer hooks doing nothing, a timer event reaches the controller only when a test
    // dispatches it by hand.
    RmgcOut.startTimer = [](int) {};
    RmgcOut.cancelTimer = [](int) {};
    RmgcOut.print = Recorder::print;
    // The call adds 0, so the hook's result is HMI_ERR_CLOSED: the status request is recorded but
    // fails, and the status record stays unfilled. The other board commands succeed.
    RmgHmi.statusReq = [](uint32_t, HmiBoardStatus *, int) { return Recorder::call("status") + HMI_ERR_CLOSED; };
    RmgHmi.reset = [](uint32_t) { return Recorder::call("reset"); };
    RmgHmi.loadBoard = [](uint32_t) { return Recorder::call("load"); };
    RmgHmi.haltBoard = [](uint32_t) { return Recorder::call("halt"); };
    RmgHmi.stop = [](uint32_t) { return Recorder::call("stop"); };
    RmgHmi.start = [](uint32_t) { return Recorder::call("start"); };
    RmgHmi.backup = [](uint32_t) { return Recorder::call("backup"); };
    RmgHmi.primary = [](uint32_t) { return Recorder::call("primary"); };
    RmgHmi.standalone = [](uint32_t) { return Recorder::call("standalone"); };
}

const char kUsage[] = "Usage: \n\n"
                      "  hapair [ -b <board number> ]\t\t\tdefault: 1\n"
                      "         [ -n <my node number> ]\t\tdefault: 1\n"
                      "         [ -m <mate node name/IP address> ]\tdefault: local\n"
                      "         [ -l <local UDP port> ]\t\tdefault: 1700\n"
                      "         [ -p <remote UDP port> ]\t\tdefault: 1700\n"
                      "         [ -t ] turns tracing on\t\tdefault: off\n"
                      "         [ -q ] require quit cmd to exit\tdefault: auto-exit\n";

// --- the command line ---

struct ArgCase {
    // The words after the program name, which the test puts in front itself.
    std::vector<std::string> args;
    int rc;
    // The whole of standard output, compared exactly; empty for a successful parse.
    std::string out;
    // The settings after a successful parse.
    int board = 1, node = 1, local = 1700, remote = 1700, trace = 0, quit = 0;
    // Being last in the aggregate, a mate name can only be given after all six numbers, which is
    // why those cases spell out defaults such as 1700 and 0.
    std::string mate = {};
};

TEST(HapairArgs, OptionsGluedOrInTheNextWordRangesAndUsage)
{
    // The longest name accepted and one a character longer, which is refused with its first 79
    // characters shown.
    const std::string m79(79, 'm'), m80(80, 'n');
    const ArgCase cases[] = {
        {{}, 0, ""},
        {{"-b3", "-n2", "-l1701", "-p1702", "-t", "-q", "-mhostb"}, 0, "", 3, 2, 1701, 1702, 1, 1, "hostb"},
        {{"-b", "3", "-n", "2", "-l", "1701", "-p", "1702", "-m", "10.1.2.3"}, 0, "", 3, 2, 1701, 1702, 0, 0,
         "10.1.2.3"},
        // Words that are not options are skipped; a value that is not glued comes from the next word.
        {{"word", "-b", "4", "other"}, 0, "", 4},
        {{"-bx", "5"}, 0, "", 5},
        {{"-m10.1.2.3", "mate2"}, 0, "", 1, 1, 1700, 1700, 0, 0, "mate2"},
        {{"-m" + m79}, 0, "", 1, 1, 1700, 1700, 0, 0, m79},
        {{"-b9"}, -1, "Board number [9] must be in range 1..8\n"},
        {{"-b0"}, -1, "Board number [0] must be in range 1..8\n"},
        {{"-b", "65537"}, -1, "Board number [65537] must be in range 1..8\n"},
        {{"-b", "-n", "2"}, -1, "Board number [0] must be in range 1..8\n"},
        {{"-n3"}, -1, "Node number [3] must be in range 1..2\n"},
        {{"-l0"}, -1, "Local port [0] must be in range 1..32766\n"},
        {{"-l", "70000"}, -1, "Local port [70000] must be in range 1..32766\n"},
        {{"-p32767"}, -1, "Remote port [32767] must be in range 1..32766\n"},
        {{"-m", m80}, -1, "Mate name [" + std::string(79, 'n') + "...] is longer than 79 characters\n"},
        {{"-b"}, -1, kUsage},
        {{"-m10.1.2.3"}, -1, kUsage},
        {{"-x"}, -1, kUsage},
        {{"-c"}, -1, kUsage},
        {{"-s"}, -1, kUsage},
        {{"-a"}, -1, kUsage},
        {{"-"}, -1, kUsage},
        {{"-B3"}, -1, kUsage},
    };
    for (const ArgCase &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        // The parser writes to globals, so without this a case would inherit the settings of the
        // one before.
        default_settings();
        std::vector<std::string> words = {"hapair"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        // These pointers lead into the strings of words, which must not grow or change from here
        // until the parse is over.
        for (std::string &w : words)
            argv.push_back(&w[0]);
        // Ends the array as main's argv ends; the count passed below leaves this entry out.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const int rc = RmgParseArgs(static_cast<int>(words.size()), argv.data());
        // Fetching the text also ends the capture, so it comes before the assertion that may leave
        // the test.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        ASSERT_EQ(rc, c.rc);
        // A refused command line may have stored some options already, so its settings are not
        // compared.
        if (rc != 0)
            continue;
        EXPECT_EQ(RmgBoardNum, c.board);
        EXPECT_EQ(RmgNodeNum, c.node);
        EXPECT_EQ(RmgLocalPort, c.local);
        EXPECT_EQ(RmgRemotePort, c.remote);
        EXPECT_EQ(RmgTraceLvl, c.trace);
        EXPECT_EQ(RmgRequireQuit, c.quit);
        EXPECT_EQ(std::string(RmgMateNodeName), c.mate);
    }
    default_settings();
}

// --- the framework queues and the HMI contexts ---

class HapairQueues : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the port is chosen here. Each test starts the monitor itself, so one can leave it
        // down to make an open fail.
        port_ = ipstest::use_free_port();
        ASSERT_NE(port_, 0);
        default_settings();
    }
    void TearDown() override
    {
        // Also runs after tests that have destroyed the queues themselves, so it has to cope with
        // handles that are already 0.
        RmgDestroyQueues();
        // The variable belongs to the process and would otherwise carry over into later tests.
        unsetenv("QB_ORV_NODAEMON");
        default_settings();
    }
    // The framework's events of a queue until none comes within ms.
    static std::vector<FrameworkEvent> drain(OrvQueue q, int ms = 300)
    {
        std::vector<FrameworkEvent> out;
        FrameworkEvent ev{};
        // The time limit applies to each wait, not to the whole drain: an empty queue costs ms
        // once, and every event that arrives starts a new wait.
        while (orvWaitEvent(q, &ev, ms) == 0)
            out.push_back(ev);
        return out;
    }
    // For tests that call RmgOpenHmiService on their own instead of going through RmgQueueInit.
    static bool init_framework()
    {
        OrvInitRecord rec{32, 1, 0, {0, 0, 0}, 2, 0};
        return orvInitialize(HmiServiceNames, 1, &rec) == 0;
    }

    uint16_t port_ = 0;
    // Destroyed after TearDown has run, so the monitor outlives the queues and contexts connected
    // to it.
    RawMonitor mon_;
};

TEST_F(HapairQueues, ThreeContextsOnTheBoardEventsThenTwoCommandChannels)
{
    ASSERT_TRUE(mon_.listen(port_));
    // Differs from the default 1, so the 3 in the fourth opening byte must come from this setting.
    RmgBoardNum = 3;
    testing::internal::CaptureStdout();
    ASSERT_EQ(RmgQueueInit(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // "RMGASYN" opens the board's events, "RMGCMD" and "RMGUI" command channels of the board.
    const Bytes events = {HMAPI_EV_ASYNC, 0, 0, 3, 'H', 'M', 0, 0};
    // Differs from the events' opening in the first byte only.
    const Bytes commands = {HMAPI_EV_BRDEVENT, 0, 0, 3, 'H', 'M', 0, 0};
    Bytes opening;
    // Connections are accepted in the order they were made, so the sequence events, commands,
    // commands also checks the order of the opens.
    ASSERT_NE(mon_.accept(opening), 0u);
    EXPECT_EQ(opening, events);
    ASSERT_NE(mon_.accept(opening), 0u);
    EXPECT_EQ(opening, commands);
    ASSERT_NE(mon_.accept(opening), 0u);
    EXPECT_EQ(opening, commands);
    EXPECT_EQ(mon_.accept(opening, 200), 0u) << "a fourth connection";

    // The two controller contexts share the controller's queue; the console's context has its own.
    ASSERT_NE(CtlrFsmQueue, 0u);
    ASSERT_NE(UserIfQueue, 0u);
    EXPECT_NE(CtlrFsmQueue, UserIfQueue);
    EXPECT_NE(CtlrFsmAsyncHd, CtlrFsmCmdHd);
    // One event goes to each of two contexts, with different ids, so an event delivered to the
    // wrong queue shows up below.
    ASSERT_EQ(RmgSendEvent(CtlrFsmCmdHd, RMG_HALTCMD, 7), 0);
    ASSERT_EQ(RmgSendEvent(UserIfCmdHd, RMG_LOADCMD, 0), 0);
    auto ctlr = drain(CtlrFsmQueue);
    ASSERT_EQ(ctlr.size(), 1u) << "the opens left events behind";
    EXPECT_EQ(ctlr[0].id, uint32_t{RMG_HALTCMD});
    EXPECT_EQ(ctlr[0].context, CtlrFsmCmdHd);
    EXPECT_EQ(ctlr[0].value, 7u);
    // An event from RmgSendEvent carries its number in value and has no data attached.
    EXPECT_EQ(ctlr[0].size, 0u);
    EXPECT_EQ(ctlr[0].buffer, nullptr);
    auto ui = drain(UserIfQueue);
    ASSERT_EQ(ui.size(), 1u);
    EXPECT_EQ(ui[0].id, uint32_t{RMG_LOADCMD});
    EXPECT_EQ(ui[0].context, UserIfCmdHd);

    RmgDestroyQueues();
    EXPECT_EQ(CtlrFsmQueue, 0u);
    EXPECT_EQ(UserIfQueue, 0u);
    // The context handle still holds its old number, but the context went with its queue, so the
    // send must report an error.
    EXPECT_NE(RmgSendEvent(CtlrFsmCmdHd, RMG_SHUTDN, 0), 0);
}

TEST_F(HapairQueues, WithoutTheFrameworkDaemonTheWarningAndStartUpGoesOn)
{
    ASSERT_TRUE(mon_.listen(port_));
    setenv("QB_ORV_NODAEMON", "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RmgQueueInit(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING, orvdaemon not running, tracing not available\n");
    // The console's context exists, so the opens were carried out after the warning.
    EXPECT_NE(UserIfCmdHd, 0u);
}

TEST_F(HapairQueues, FailedOpensPrintTheStreamKindAndTheText)
{
    // No monitor: the first open fails.
    testing::internal::CaptureStdout();
    // Nothing listens on the port, so the failure comes from connecting. The bracketed 0 in the
    // text is the number of the stream.
    EXPECT_EQ(RmgQueueInit(), HMI_ERR_INTERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR opening HMI service [0]: HMI_ERR_INTERROR\n");
    // Clears what the failed start left, so that the framework can be started again below.
    RmgDestroyQueues();

    // A completion that reports a failure: a board beyond the command channels' range.
    ASSERT_TRUE(mon_.listen(port_));
    ASSERT_TRUE(init_framework());
    ASSERT_EQ(orvCreateQueue(nullptr, 0, &CtlrFsmQueue), 0);
    RmgBoardNum = 40;
    testing::internal::CaptureStdout();
    // The second argument, 1, is the number that appears in brackets in the printed line.
    EXPECT_EQ(RmgOpenHmiService("RMGCMD", 1, HMI_MODE_COMMANDS, CtlrFsmQueue, &CtlrFsmCmdHd), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR opening HMI service [1]: ORVERR_BAD_ARGUMENT\n");
    // The failed open has taken its own completion off the queue as well.
    EXPECT_TRUE(drain(CtlrFsmQueue, 100).empty());
}

// The board's records on "RMGASYN" that came while "RMGCMD" opened stay for the controller, in the
// order they came; of the opened context only the open's own events are taken.
TEST_F(HapairQueues, EventsThatComeWhileACommandChannelOpensStayInOrder)
{
    ASSERT_TRUE(mon_.listen(port_));
    RmgBoardNum = 2;
    ASSERT_TRUE(init_framework());
    ASSERT_EQ(orvCreateQueue(nullptr, 0, &CtlrFsmQueue), 0);
    ASSERT_EQ(RmgOpenHmiService("RMGASYN", 0, HMI_MODE_EVENTS, CtlrFsmQueue, &CtlrFsmAsyncHd), 0);
    Bytes opening;
    // Keeps the board's side of the events connection, on which the test writes a record below.
    const IpsHandle board = mon_.accept(opening);
    ASSERT_NE(board, 0u);

    // Events the manager raised already, another context's open-done among them, and one record
    // still on its way.
    ASSERT_EQ(RmgSendEvent(CtlrFsmAsyncHd, HMI_EVN_STARTING, 2), 0);
    // Has the same id as the completion the next open waits for but belongs to the other context.
    // An open that matched by id alone would swallow it.
    ASSERT_EQ(RmgSendEvent(CtlrFsmAsyncHd, ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED), 0);
    ASSERT_EQ(RmgSendEvent(CtlrFsmAsyncHd, HMI_EVN_CONNECTED, 2), 0);
    ASSERT_TRUE(RawMonitor::write(board, RawMonitor::record(HMAPI_EV_NET_UP, 2)));

    // Has to pass over the foreign events to find its own completion, then leave them on the queue
    // as they were.
    ASSERT_EQ(RmgOpenHmiService("RMGCMD", 1, HMI_MODE_COMMANDS, CtlrFsmQueue, &CtlrFsmCmdHd), 0);
    ASSERT_NE(mon_.accept(opening), 0u);
    auto got = drain(CtlrFsmQueue);
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    for (const FrameworkEvent &ev : got) {
        // An event of CtlrFsmCmdHd here would be a remnant of the open.
        EXPECT_EQ(ev.context, CtlrFsmAsyncHd) << std::hex << ev.id;
        ids.emplace_back(ev.id, ev.value);
    }
    // The three raised events come first; the record from the wire follows, turned from
    // HMAPI_EV_NET_UP into HMI_EVN_NETWORK_UP.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{HMI_EVN_STARTING, 2},
                                                             {ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED},
                                                             {HMI_EVN_CONNECTED, 2},
                                                             {HMI_EVN_NETWORK_UP, 2}};
    EXPECT_EQ(ids, want);
}

// --- the controller: dispatch and thread ---

class HapairController : public ::testing::Test {
protected:
    void SetUp() override
    {
        default_settings();
        // Must come before install_recorders, or TearDown would restore the recorders instead of
        // the real hooks.
        saved_out_ = RmgcOut;
        saved_hmi_ = RmgHmi;
        install_recorders();
        OrvInitRecord rec{32, 0, 0, {0, 0, 0}, 2, 0};
        // No service is named, so these tests need no monitor; events come from the tests
        // themselves.
        ASSERT_EQ(orvInitialize(nullptr, 0, &rec), 0);
        ASSERT_EQ(orvCreateQueue(nullptr, 0, &CtlrFsmQueue), 0);
        ASSERT_EQ(orvCreateContext(CtlrFsmQueue, 0, "RMGCMD", &CtlrFsmCmdHd), 0);
        RmgcInit();
    }
    void TearDown() override
    {
        // A test that failed half-way may leave the thread running. It has to end before the queue
        // it waits on is destroyed and the hooks it calls are put back.
        if (started_ && !RmgcWaitThreadEnd(0)) {
            RmgSendEvent(CtlrFsmCmdHd, RMG_SHUTDN, 0);
            EXPECT_TRUE(RmgcWaitThreadEnd(5000));
        }
        RmgDestroyQueues();
        RmgcOut = saved_out_;
        RmgHmi = saved_hmi_;
        default_settings();
    }
    void start()
    {
        ASSERT_EQ(RmgcStartThread(), 0);
        // Reached only if the thread started, since the assertion above returns from this
        // function; TearDown then knows there is a thread to wait for.
        started_ = true;
    }
    // Waits (bounded) until the controller printed the text.
    static bool printed(const std::string &text, int ms = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Recorder::get().text().find(text) == std::string::npos) {
            // Checked only after a search has failed, so text that is already there counts even
            // with ms at 0.
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    RmgcOutputs saved_out_{};
    RmgHmiClient saved_hmi_{};
    bool started_ = false;
};

TEST_F(HapairController, BoardAndMateNewsOneLineEach)
{
    // Neither number is the default, so the prefix "Board 2, Node 2" has to come from the
    // settings.
    RmgBoardNum = 2;
    RmgNodeNum = 2;
    const std::pair<uint32_t, const char *> news[] = {
        {HMI_EVN_CONNECTED, "Connected to mate board"},
        {HMI_EVN_ISOLATED, "Isolated from mate board"},
        {HMI_EVN_NOWPRIMARY, "Now operating as primary"},
        {HMI_EVN_NOWBACKUP, "Now operating as backup"},
        {HMI_EVN_TASKDEAD, "Task has failed"},
        {HMI_EVN_BRDDEAD, "Board has failed"},
        {HMI_EVN_HALTED, "Board halted"},
        {HMI_EVN_STARTING, "Now starting"},
        {HMI_EVN_CONFLICT, "Board conflict reported"},
        {HMI_EVN_NOWSTANDALONE, "Operating in standalone mode"},
        {HMI_EVN_LOADING, "Loading board..."},
        {HMI_EVN_SERVICE_DOWN, "HMI service has shutdown"},
        {HMI_EVN_NO_BOARD, "Board not present"},
        {HMI_EVN_INSERT, "Board has been inserted"},
        {HMI_EVN_EXTRACT, "Board extraction pending..."},
        {HMI_EVN_STOP, "HMI stop indicated"},
        {RMG_FAILURE, "Mate failed"},
    };
    // In FROZEN the state ignores them all: what shows is the news itself.
    for (const auto &n : news) {
        // Emptied for each event, so the comparison also catches a second line or a missing one.
        Recorder::get().clear();
        EXPECT_GE(RmgcDispatchFsm(RMGC_FROZEN, n.first, 2), 0);
        EXPECT_EQ(Recorder::get().text(), std::string("Board 2, Node 2  ") + n.second + "\n") << std::hex << n.first;
    }
    // Events that must print nothing: network changes, heartbeats, a timer, a request and a
    // command.
    for (uint32_t quiet : {uint32_t{HMI_EVN_NETWORK_UP}, uint32_t{HMI_EVN_NETWORK_DOWN}, uint32_t{RMG_HEARTBEAT},
                           uint32_t{RMG_T1}, uint32_t{RMG_ACTVRQST}, uint32_t{RMG_HALTCMD}}) {
        Recorder::get().clear();
        RmgcDispatchFsm(RMGC_FROZEN, quiet, 0);
        EXPECT_EQ(Recorder::get().text(), "") << std::hex << quiet;
    }
}

TEST_F(HapairController, HeartbeatsCountedAndAnInvalidStateRefused)
{
    for (int i = 0; i < 3; ++i)
        RmgcDispatchFsm(RMGC_FROZEN, RMG_HEARTBEAT, 0);
    // A timer event among the heartbeats must leave the count at 3.
    RmgcDispatchFsm(RMGC_FROZEN, RMG_T3, 0);
    EXPECT_EQ(RmgRxHeartbeats.load(), 3u);
    // Tries the first number past the valid states; the next line tries the one below 0.
    EXPECT_EQ(RmgcDispatchFsm(RMGC_NUM_STATES, RMG_HEARTBEAT, 0), -1);
    // This event would print "Now starting" if it were announced, so the empty text below proves
    // the state is checked first.
    EXPECT_EQ(RmgcDispatchFsm(-1, HMI_EVN_STARTING, 0), -1);
    EXPECT_EQ(RmgRxHeartbeats.load(), 3u) << "an event in no state is not counted";
    EXPECT_EQ(Recorder::get().text(), "") << "nor announced";
    // SHUTDN goes to the state's handler, which ends the controller.
    EXPECT_FALSE(RmgcQuit);
    RmgcDispatchFsm(RMGC_INITIAL, RMG_SHUTDN, 0);
    EXPECT_TRUE(RmgcQuit);
    // RmgcInit starts afresh in INITIAL.
    RmgRequestRetry = 1;
    // Gives the fields values other than their starting ones, so that the reset shows; the
    // received count is still 3 and RmgcQuit still true from above.
    RmgTxHeartbeats = 4;
    RmgState = RMGC_BACKUP;
    RmgcInit();
    EXPECT_FALSE(RmgcQuit);
    EXPECT_EQ(RmgRequestRetry.load(), 0);
    EXPECT_EQ(RmgTxHeartbeats.load(), 0u);
    EXPECT_EQ(RmgRxHeartbeats.load(), 0u);
    EXPECT_EQ(RmgState.load(), RMGC_INITIAL);
}

TEST_F(HapairController, TheThreadTakesEachEventUntilShutdown)
{
    // Queued before the thread exists, so the thread must also find events that were already
    // waiting.
    RmgSendEvent(CtlrFsmCmdHd, HMI_EVN_CONNECTED, 1);
    start();
    ASSERT_TRUE(printed("Board 1, Node 1  Connected to mate board\n"));
    RmgSendEvent(CtlrFsmCmdHd, HMI_EVN_ISOLATED, 1);
    ASSERT_TRUE(printed("Board 1, Node 1  Isolated from mate board\n"));
    EXPECT_FALSE(RmgcWaitThreadEnd(50)) << "the controller ended without SHUTDN";
    RmgSendEvent(CtlrFsmCmdHd, RMG_SHUTDN, 0);
    EXPECT_TRUE(RmgcWaitThreadEnd(2000));
    EXPECT_TRUE(RmgcQuit);
    // Comparing the whole text shows that each event was handled once and in order, and that
    // SHUTDN printed nothing.
    EXPECT_EQ(Recorder::get().text(),
              "Board 1, Node 1  Connected to mate board\nBoard 1, Node 1  Isolated from mate board\n");
}

TEST_F(HapairController, AFailedWaitEndsTheThread)
{
    start();
    // Shows the thread is running and gives it 50 ms to settle into its wait before the queue
    // goes.
    EXPECT_FALSE(RmgcWaitThreadEnd(50));
    // Makes the thread's wait return an error; no SHUTDN is sent, so that error alone must end it.
    ASSERT_EQ(orvDestroyQueue(CtlrFsmQueue), 0);
    // Keeps RmgDestroyQueues in TearDown from being handed a queue that is already gone.
    CtlrFsmQueue = 0;
    EXPECT_TRUE(RmgcWaitThreadEnd(2000));
    EXPECT_TRUE(RmgcQuit);
}

} // namespace
