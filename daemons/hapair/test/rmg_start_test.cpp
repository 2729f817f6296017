// hapair's start-up in-process: the command line, the framework queues and the three contexts of the
// HMI service on a raw monitor, and the wait for an open's completion.
#include "rmg.h"

#include "hmi_raw_monitor.h"
#include "ips_testport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using hmitest::Bytes;
using hmitest::RawMonitor;

// Checks start-up by calling its steps directly in the test process. RmgParseArgs is run over a
// table of command lines, and RmgQueueInit and RmgOpenHmiService connect to a RawMonitor that
// plays the HMI service and shows the opening bytes of each connection. The settings are globals
// that the parser writes and the opens read, so this function puts them back before each case and
// around each queue test. The monitor must listen before an open is tried, and the queues must be
// destroyed before the framework is initialized again.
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

// The usage text is compared byte for byte, tabs included, so a new option or default has to be
// changed here too.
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
    // The words after the program name, which the loop puts in front.
    std::vector<std::string> args;
    int rc;
    // The exact stdout of the parse, empty when it succeeds.
    std::string out;
    // The settings after a successful parse.
    int board = 1, node = 1, local = 1700, remote = 1700, trace = 0, quit = 0;
    // Empty means that no mate was named.
    std::string mate = {};
};

TEST(HapairArgs, OptionsGluedOrInTheNextWordRangesAndUsage)
{
    // 79 characters is the longest mate name accepted. One more is refused, and the message shows
    // the first 79.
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
        // The parser changes only what the options name, so values from the previous case would
        // otherwise show up as wrong defaults.
        default_settings();
        std::vector<std::string> words = {"hapair"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        // The pointers go into the strings of words, so that vector must be complete before this
        // loop; growing it afterwards would leave them dangling.
        for (std::string &w : words)
            argv.push_back(&w[0]);
        // The closing null pointer, as main() gets it, is not counted in argc.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const int rc = RmgParseArgs(static_cast<int>(words.size()), argv.data());
        // Fetching the output also ends the capture. It comes before the ASSERT, which could
        // otherwise leave the test with stdout still redirected.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        ASSERT_EQ(rc, c.rc);
        // After a failed parse the settings are not checked, as options ahead of the bad one may
        // already have been stored.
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
        port_ = ipstest::use_free_port();
        ASSERT_NE(port_, 0);
        default_settings();
    }
    void TearDown() override
    {
        // Runs after a failed assertion too, and also after tests that have destroyed the queues
        // themselves, so a repeated call must do no harm.
        RmgDestroyQueues();
        // The environment belongs to the whole process, so the variable would otherwise reach the
        // tests that follow.
        unsetenv("QB_ORV_NODAEMON");
        default_settings();
    }
    // The framework's events of a queue until none comes within ms.
    static std::vector<FrameworkEvent> drain(OrvQueue q, int ms = 300)
    {
        std::vector<FrameworkEvent> out;
        FrameworkEvent ev{};
        // The wait starts afresh for each event, so the drain ends only once the queue has been
        // quiet for ms.
        while (orvWaitEvent(q, &ev, ms) == 0)
            out.push_back(ev);
        return out;
    }
    // For the tests that call RmgOpenHmiService directly and so do without the set-up that
    // RmgQueueInit makes.
    static bool init_framework()
    {
        OrvInitRecord rec{32, 1, 0, {0, 0, 0}, 2, 0};
        return orvInitialize(HmiServiceNames, 1, &rec) == 0;
    }

    uint16_t port_ = 0;
    // As a member the monitor outlives TearDown, so its connections are still there while the
    // queues are destroyed.
    RawMonitor mon_;
};

TEST_F(HapairQueues, ThreeContextsOnTheBoardEventsThenTwoCommandChannels)
{
    ASSERT_TRUE(mon_.listen(port_));
    // A board other than the default, so that the fourth byte of each opening shows that the
    // setting is used.
    RmgBoardNum = 3;
    testing::internal::CaptureStdout();
    ASSERT_EQ(RmgQueueInit(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // "RMGASYN" opens the board's events, "RMGCMD" and "RMGUI" command channels of the board.
    const Bytes events = {HMAPI_EV_ASYNC, 0, 0, 3, 'H', 'M', 0, 0};
    const Bytes commands = {HMAPI_EV_BRDEVENT, 0, 0, 3, 'H', 'M', 0, 0};
    Bytes opening;
    // The connections are accepted only after RmgQueueInit has returned, so the opens do not wait
    // for an answer from the monitor. The order of the three openings is part of the check.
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
    ASSERT_EQ(RmgSendEvent(CtlrFsmCmdHd, RMG_HALTCMD, 7), 0);
    ASSERT_EQ(RmgSendEvent(UserIfCmdHd, RMG_LOADCMD, 0), 0);
    auto ctlr = drain(CtlrFsmQueue);
    // Exactly one event means that each open took its own completion off the shared queue; a
    // leftover would reach the controller as an event.
    ASSERT_EQ(ctlr.size(), 1u) << "the opens left events behind";
    EXPECT_EQ(ctlr[0].id, uint32_t{RMG_HALTCMD});
    EXPECT_EQ(ctlr[0].context, CtlrFsmCmdHd);
    EXPECT_EQ(ctlr[0].value, 7u);
    // An event sent this way carries only its id and value, with no buffer for the receiver to
    // deal with.
    EXPECT_EQ(ctlr[0].size, 0u);
    EXPECT_EQ(ctlr[0].buffer, nullptr);
    auto ui = drain(UserIfQueue);
    ASSERT_EQ(ui.size(), 1u);
    EXPECT_EQ(ui[0].id, uint32_t{RMG_LOADCMD});
    EXPECT_EQ(ui[0].context, UserIfCmdHd);

    RmgDestroyQueues();
    EXPECT_EQ(CtlrFsmQueue, 0u);
    EXPECT_EQ(UserIfQueue, 0u);
    // Once the queues are gone a send must report failure, as there is nobody left to receive it.
    EXPECT_NE(RmgSendEvent(CtlrFsmCmdHd, RMG_SHUTDN, 0), 0);
}

TEST_F(HapairQueues, WithoutTheFrameworkDaemonTheWarningAndStartUpGoesOn)
{
    ASSERT_TRUE(mon_.listen(port_));
    // Makes the framework act as if its daemon were missing. That costs only the tracing, so the
    // result must still be 0.
    setenv("QB_ORV_NODAEMON", "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RmgQueueInit(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING, orvdaemon not running, tracing not available\n");
    // The console's context is opened last, so a handle here shows that start-up ran to its end.
    EXPECT_NE(UserIfCmdHd, 0u);
}

TEST_F(HapairQueues, FailedOpensPrintTheStreamKindAndTheText)
{
    // No monitor: the first open fails.
    testing::internal::CaptureStdout();
    EXPECT_EQ(RmgQueueInit(), HMI_ERR_INTERROR);
    // The number in brackets is the stream kind passed to the open, 0 for events and 1 for
    // commands.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR opening HMI service [0]: HMI_ERR_INTERROR\n");
    // The failed start has already set up the framework, which has to be taken down before
    // init_framework() below.
    RmgDestroyQueues();

    // A completion that reports a failure: a board beyond the command channels' range.
    ASSERT_TRUE(mon_.listen(port_));
    ASSERT_TRUE(init_framework());
    ASSERT_EQ(orvCreateQueue(nullptr, 0, &CtlrFsmQueue), 0);
    RmgBoardNum = 40;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RmgOpenHmiService("RMGCMD", 1, HMI_MODE_COMMANDS, CtlrFsmQueue, &CtlrFsmCmdHd), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR opening HMI service [1]: ORVERR_BAD_ARGUMENT\n");
    // A completion that reports failure must be taken off the queue just like a good one.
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
    // The handle of the event connection is kept, as the board's record is written to it further
    // down.
    const IpsHandle board = mon_.accept(opening);
    ASSERT_NE(board, 0u);

    // Events the manager raised already, another context's open-done among them, and one record
    // still on its way.
    ASSERT_EQ(RmgSendEvent(CtlrFsmAsyncHd, HMI_EVN_STARTING, 2), 0);
    // This completion belongs to the other context. An open that looked at the event id alone
    // would take it for its own and return too early.
    ASSERT_EQ(RmgSendEvent(CtlrFsmAsyncHd, ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED), 0);
    ASSERT_EQ(RmgSendEvent(CtlrFsmAsyncHd, HMI_EVN_CONNECTED, 2), 0);
    // The record may arrive during the open or after it. Either way it comes last, since the three
    // events above are already queued.
    ASSERT_TRUE(RawMonitor::write(board, RawMonitor::record(HMAPI_EV_NET_UP, 2)));

    ASSERT_EQ(RmgOpenHmiService("RMGCMD", 1, HMI_MODE_COMMANDS, CtlrFsmQueue, &CtlrFsmCmdHd), 0);
    ASSERT_NE(mon_.accept(opening), 0u);
    auto got = drain(CtlrFsmQueue);
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    for (const FrameworkEvent &ev : got) {
        // An event of CtlrFsmCmdHd here would be a leftover of the open that has just finished.
        EXPECT_EQ(ev.context, CtlrFsmAsyncHd) << std::hex << ev.id;
        ids.emplace_back(ev.id, ev.value);
    }
    // The raw record arrives as HMI_EVN_NETWORK_UP with the board number as its value, behind the
    // events queued before it.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{HMI_EVN_STARTING, 2},
                                                             {ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED},
                                                             {HMI_EVN_CONNECTED, 2},
                                                             {HMI_EVN_NETWORK_UP, 2}};
    EXPECT_EQ(ids, want);
}

} // namespace
