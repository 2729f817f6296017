// The "RMGR>" console: fed through a pipe on standard input, its standard output captured; the HMI
// client calls are recorders.
#include "rmg_log_fixture.h"

#include <chrono>
#include <thread>

namespace {

// Compared character for character, tabs and closing blank line included, so a change to the
// console's wording has to be repeated here. The help is printed without a prompt after it, unlike
// the reply to a blank line or an unknown command.
const char kHelp[] = "Available commands:\n\n"
                     "[S]TATUS\tDisplays current board status/statistics\n"
                     "[C]HANGE\tSwaps current primary and backup, if possible\n"
                     "[H]ALT\t\tHalts the board, taking it out of service\n"
                     "[L]OAD\t\tReloads the board\n"
                     "[R]ESET\t\tResets the HMI service\n"
                     "[E]XTRACT\tIssues extract command\n"
                     "[T]RACE\t\tDisplays tracing info (or modifies tracing config)\n"
                     "[Q]UIT\t\tQuits this process, without disturbing boards\n\n";
// The reply to STATUS with an argument it does not take, such as "S X" or "status 1".
const char kStatusHelp[] = "Available STATUS commands:\n\n"
                           "[S]TATUS      - Show current status information\n"
                           "[S]TATUS ZERO - Show current status, then zero internal counters\n";
// The reply to an unknown TRACE subcommand, and to a SET with too few or too many words.
const char kTraceHelp[] = "Available TRACE commands:\n\n"
                          "[T]RACE [SHOW] - Shows current event trace log\n"
                          "[T]RACE ERROR  - Shows captured error (or trigger) log\n"
                          "[T]RACE CONFIG - Shows event trace configuration\n"
                          "[T]RACE CLEAR  - Clears captured error (or trigger) log\n"
                          "[T]RACE SET    - Sets event trace configuration:\n"
                          "   T SET <event> <log_stdout> <log_memory> <trigger_stop> <freeze>\n"
                          "     where:\n"
                          "       <event> = name of event to set (or ALL)\n"
                          "       <log_stdout>   = Y (log event to std out)           | N (no log)\n"
                          "       <log_memory>   = Y (log event to memory)            | N (no log)\n"
                          "       <trigger_stop> = Y (event triggers log stop)        | N (no stop)\n"
                          "       <freeze>       = Y (event freezes event processing) | N (no freeze)\n";
const std::string kDash = std::string(79, '-') + "\n";
const char kShowHeader[] = "Timestamp      State        Event              Description\n"
                           "============== ============ ================== ================================\n";

// One row of the T CONFIG listing; flags "Y" or "-" for std out, memory, trigger, freeze.
std::string config_line(const char *id, const char *flags, const char *name) {
    // Builds a row to the listing's column widths: the id padded to 16 characters, 8 characters
    // for each of the four flags, a space, then the name. An id longer than 16 would be cut by
    // resize().
    std::string out = id;
    out.resize(16, ' ');
    for (int i = 0; i < 4; ++i)
        out += flags[i] == 'Y' ? "   YES  " : "    -   ";
    return out + " " + name + "\n";
}

// The T CONFIG listing at start-up, written out from the event table's rows.
std::string config_listing() {
    struct Row {
        const char *id, *flags, *name;
    };
    // The rows stand in the order of the listing, which is compared whole. At start-up no event
    // goes to standard output or freezes; T3, HEARTBEAT and the end row are not kept in memory
    // either, and the trigger is set for TASKDEAD, SHUTDN, HALTCMD, ERROR and FREEZE.
    static const Row rows[] = {
        {"CONNECTED", "-Y--", "Board Connected"},      {"ISOLATED", "-Y--", "Board Isolated"},
        {"PRIMARY", "-Y--", "Now Primary"},            {"BACKUP", "-Y--", "Now Backup"},
        {"TASKDEAD", "-YY-", "Task Failed"},           {"BRDDEAD", "-Y--", "Board Failed"},
        {"HALTED", "-Y--", "Board Halted"},            {"STARTING", "-Y--", "Now Starting"},
        {"CONFLICT", "-Y--", "Board Conflict"},        {"STANDALONE", "-Y--", "Now Standalone"},
        {"LOADING", "-Y--", "Board Loading"},          {"DOWN", "-Y--", "HMI Stopped"},
        {"NOBOARD", "-Y--", "Board Not Present"},      {"INSERT", "-Y--", "Board Inserted"},
        {"EXTRACT", "-Y--", "Board Extract Pend"},     {"STOP", "-Y--", "Stop"},
        {"NETWORKUP", "-Y--", "Network Up"},           {"NETWORKDOWN", "-Y--", "Network Down"},
        {"SHUTDN", "-YY-", "Shutdown"},                {"HALTCMD", "-YY-", "Halt Cmd"},
        {"LOADCMD", "-Y--", "Load Cmd"},               {"SWOVERCMD", "-Y--", "Switch Cmd"},
        {"EXTRACTCMD", "-Y--", "Extract Cmd"},         {"T1", "-Y--", "T1:Response timer"},
        {"T2", "-Y--", "T2:Deadman timer"},            {"T3", "----", "T3:Heartbeat timer"},
        {"T4", "-Y--", "T4:Download timer"},           {"HEARTBEAT", "----", "Mate Heartbeat Msg"},
        {"FAILURE", "-Y--", "Mate Failed"},            {"ACTVRQST", "-Y--", "Activation Rqst"},
        {"ACTVCFM", "-Y--", "Activation Cfm"},         {"ACTVREJ", "-Y--", "Activation Rej"},
        {"SWOVERRQST", "-Y--", "Switchover Rqst"},     {"SWOVERCFM", "-Y--", "Switchover Cfm"},
        {"SWOVERREJ", "-Y--", "Switchover Rej"},       {"TKOVERRQST", "-Y--", "Takeover Rqst"},
        {"TKOVERCFM", "-Y--", "Takeover Cfm"},         {"TKOVERREJ", "-Y--", "Takeover Rej"},
        {"UPTKOVRQST", "-Y--", "NetUpTakeover Rqst"},  {"UPTKOVCFM", "-Y--", "NetUpTakeover Cfm"},
        {"UPTKOVREJ", "-Y--", "NetUpTakeover Rej"},    {"DNSWOVRQST", "-Y--", "NetDownSwover Rqst"},
        {"DNSWOVCFM", "-Y--", "NetDownSwover Cfm"},    {"DNSWOVREJ", "-Y--", "NetDownSwover Rej"},
        {"STATECHANGE", "-Y--", "State Change"},       {"ERROR", "-YY-", "ERROR!"},
        {"PROGRESS", "-Y--", "Tracing Progress"},      {"FREEZE", "-YY-", "Freeze Events"},
        {"E O L", "----", "END OF EVENT LIST"},
    };
    std::string out = "Event ID         Std Out Memory  Trigger Freeze  Name\n"
                      "================ ======= ======= ======= ======= ===============================\n";
    for (const Row &r : rows)
        out += config_line(r.id, r.flags, r.name);
    return out;
}

class RmgConsoleTest : public RmgLogTest {};

TEST_F(RmgConsoleTest, HelpsPromptsAndUnknownWords) {
    EXPECT_EQ(run_console("HELP\n?\nhelp\n"), std::string(kHelp) + kHelp + kHelp);
    // An empty line and one of mere blanks yield just a new prompt. For an unknown command the
    // first word is echoed in upper case and the rest of the line, here "bar", is left out.
    EXPECT_EQ(run_console("\n   \t \nfoo bar\n"), "RMGR>RMGR>\nUnknown command >>>> FOO\n\nRMGR>");
    EXPECT_EQ(run_console("S X\nstatus 1\n"), std::string(kStatusHelp) + kStatusHelp);
    // The two SET lines have six and eight words, one below and one above the seven that are
    // accepted.
    EXPECT_EQ(run_console("T FOO\nT SET ALL Y Y Y\nT SET ALL Y Y Y Y Y\n"),
              std::string(kTraceHelp) + kTraceHelp + kTraceHelp)
        << "SET takes exactly seven words";
    // Help and rejected input must not lead to a request to the board.
    EXPECT_TRUE(hmi_.all().empty());
}

TEST_F(RmgConsoleTest, QuitEndsTheConsoleInEitherCase) {
    // Empty output shows that the HELP behind the quit was never run. run_console() discards that
    // unread line, so it can't leak into the next run.
    EXPECT_EQ(run_console("q\nHELP\n"), "");
    EXPECT_EQ(run_console("Quit\nHELP\n"), "");
    EXPECT_EQ(run_console("HELP"), kHelp) << "a last line without its newline runs; then the input ends";
}

TEST_F(RmgConsoleTest, TheTailOfAnOverlongLineIsDropped) {
    // 255 characters are read; the "Q" after them must not run as a command.
    std::string line = std::string(200, ' ') + "ZZ" + std::string(53, ' ') + "Q\n";
    // 200 blanks, "ZZ" and 53 blanks make up the 255 characters, so "Q" is the 256th. If it ran as
    // a command the console would end there; the help printed for the "?" line shows that reading
    // resumes at the next line.
    EXPECT_EQ(run_console(line + "?\n"), std::string("\nUnknown command >>>> ZZ\n\nRMGR>") + kHelp);
}

TEST_F(RmgConsoleTest, CommandsArePostedToTheController) {
    OrvInitRecord rec{};
    rec.size = sizeof rec;
    rec.compatLevel = 2;
    OrvQueue queue = 0;
    OrvContext context = 0;
    ASSERT_EQ(orvInitialize(nullptr, 0, &rec), 0);
    ASSERT_EQ(orvCreateQueue(nullptr, 0, &queue), 0);
    ASSERT_EQ(orvCreateContext(queue, 0, "RMGCMD", &context), 0);
    // The console posts to this context. The fixture's TearDown sets it back to 0.
    CtlrFsmCmdHd = context;
    // The console has finished before the first event is fetched; the queue holds the eight events
    // meanwhile, in the order of the commands. Posting prints nothing.
    EXPECT_EQ(run_console("C\nH\nL\nE\nchange\nhalt\nload\nextract\n"), "");
    // The same four events twice: first for the single letters, then for the full words.
    const uint32_t expected[] = {RMG_SWOVERCMD, RMG_HALTCMD, RMG_LOADCMD, RMG_EXTRACTCMD,
                                 RMG_SWOVERCMD, RMG_HALTCMD, RMG_LOADCMD, RMG_EXTRACTCMD};
    for (uint32_t id : expected) {
        FrameworkEvent ev{};
        ASSERT_EQ(orvWaitEvent(queue, &ev, 5000), 0);
        EXPECT_EQ(ev.id, id);
        EXPECT_EQ(ev.context, context);
        EXPECT_EQ(ev.value, 0u);
    }
    FrameworkEvent ev{};
    // With a zero timeout the wait returns at once, which shows that no ninth event was posted.
    EXPECT_EQ(orvWaitEvent(queue, &ev, 0), ORVERR_EVENT_TIMEOUT);
    EXPECT_TRUE(hmi_.all().empty()) << "no HMI call of the console's own";
    orvDestroyQueue(queue);
}

TEST_F(RmgConsoleTest, TraceConfigAndSet) {
    EXPECT_EQ(run_console("T CONFIG\n"), config_listing());
    // Lower-case event names and flags are accepted. Only the first flag is y, so the row moves
    // from no flags at all to standard output alone.
    std::string out = run_console("t set heartbeat y n n n\nT CONFIG\n");
    EXPECT_NE(out.find(config_line("HEARTBEAT", "Y---", "Mate Heartbeat Msg")), std::string::npos)
        << out;
    EXPECT_EQ(run_console("T SET NOSUCH Y Y Y Y\n"),
              "No event named NOSUCH, use TRACE CONFIG to see list of events\n");

    // ALL reaches the rows at both ends of the table, CONNECTED and E O L, which is why those are
    // looked up below.
    out = run_console("T SET ALL N Y N Y\nT CONFIG\n");
    EXPECT_NE(out.find(config_line("CONNECTED", "-Y-Y", "Board Connected")), std::string::npos);
    EXPECT_NE(out.find(config_line("FREEZE", "-Y-Y", "Freeze Events")), std::string::npos);
    EXPECT_NE(out.find(config_line("E O L", "-Y-Y", "END OF EVENT LIST")), std::string::npos) << "every row";
    // LogEvent() returns RMG_FREEZE for an event whose freeze flag is set. T3 started with no
    // flags, so this shows that SET changes what the logger acts on and not just what the listing
    // prints. The fixture's reset puts the flags back for the next test.
    EXPECT_EQ(LogEvent(RMG_T3), RMG_FREEZE) << "every row set";
    EXPECT_EQ(LogEvent(HMI_EVN_CONNECTED), RMG_FREEZE);
}

TEST_F(RmgConsoleTest, TraceShowErrorAndClear) {
    EXPECT_EQ(run_console("T\nT SHOW\nT ERROR\n"),
              "No current log entries\nNo current log entries\nNo event log has been captured\n");
    // LOADCMD is logged to memory but is no trigger. HALTCMD is one, so it captures the log up to
    // and including itself. SHUTDN is a trigger too, but must not replace a capture that already
    // exists.
    LogEvent(RMG_LOADCMD);
    LogEvent(RMG_HALTCMD);  // the first trigger
    LogEvent(RMG_SHUTDN);
    std::string captured = std::string(kShowHeader) + "TS INITIAL      LOADCMD            \n" +
                           "TS INITIAL      HALTCMD            \n";
    EXPECT_EQ(stamps_out(run_console("T ERROR\n")), captured);
    // The current log runs on after the capture, so it has the SHUTDN row that T ERROR lacks.
    EXPECT_EQ(stamps_out(run_console("TRACE\n")), captured + "TS INITIAL      SHUTDN             \n");
    // CLEAR discards the capture and leaves the current log alone; hence the next capture, made by
    // the second SHUTDN, also contains the first one.
    EXPECT_EQ(run_console("T CLEAR\nT ERROR\n"), "No event log has been captured\n");
    LogEvent(RMG_SHUTDN);
    EXPECT_NE(stamps_out(run_console("T ERROR\n")).find("SHUTDN             \nTS INITIAL      SHUTDN"),
              std::string::npos)
        << "the next trigger captures again";
}

TEST_F(RmgConsoleTest, TraceShowListsTheLast256OldestFirst) {
    for (int i = 0; i < 300; ++i)
        LogProgress("F", ("step " + std::to_string(i)).c_str());
    std::string out = stamps_out(run_console("T SHOW\n"));
    std::string expected = kShowHeader;
    // 300 entries were logged and 256 are kept, so the oldest one left is step 44 (300 - 256).
    for (int i = 44; i < 300; ++i)
        expected += "TS INITIAL      PROGRESS           step " + std::to_string(i) + "\n";
    EXPECT_EQ(out, expected);
}

TEST_F(RmgConsoleTest, StatusShowsCountersAndTheBoard) {
    RmgBoardNum = 2;
    RmgState = RMGC_ACTIVE;
    RmgNetworkStatus = 1;
    RmgTxHeartbeats = 12;
    RmgRxHeartbeats = 11;
    // Two errors on one row: the count becomes 2, while type and info are those of the second
    // call. Reason 9 has no name and is shown as UNKNOWN.
    RmgCountError(RMGERR_MESSAGE, RMG_ACTVREJ, 4);
    RmgCountError(RMGERR_MESSAGE, RMG_SWOVERREJ, 9);
    // This row is printed as plain hex instead of names; 3000 appears as 0x00000BB8.
    RmgCountError(RMGERR_TIMER_STALE, RMG_T2, 3000);
    hmi_.status.heartbeatsSent = 100;
    hmi_.status.heartbeatsReceived = 99;
    hmi_.status.linkState = 1;
    hmi_.status.networkState = 7;
    hmi_.status.taskCount = 3;
    set_task(hmi_.status, 0, "MTP3", 3);
    set_task(hmi_.status, 1, "ISUPTASK", 6);
    // State 12 has no name, so it is expected as 0xC, where 3 and 6 read Primary and Failed. Task
    // names are right-aligned to eight characters.
    set_task(hmi_.status, 2, "X", 12);
    std::string board = "\nHMI Board 2 Status\n" + kDash +
                        "Heartbeats Sent: 100    Received: 99\n"
                        "Link State     : Connected\n"
                        "Network State  : 0x7\n"
                        "\n"
                        "    MTP3 State = Primary\n"
                        "ISUPTASK State = Failed\n"
                        "       X State = 0xC\n"
                        "\n";
    std::string head = "\nRMG Board 2 Status\n" + kDash +
                       "State          : ACTIVE\n"
                       "Network Status : UP\n";
    // Rows with a zero count are left out, so just the two rows counted above are listed.
    std::string errors = "\nController Errors\n" + kDash +
                         "RMG Message    : 0000000002 errors (last:  SWOVERREJ, info:    UNKNOWN)\n"
                         "Timer Stale    : 0000000001 errors (last: 0x2000200B, info: 0x00000BB8)\n";

    EXPECT_EQ(run_console("S\n"), head + "Heartbeats Sent: 12    Received: 11\n" + errors + board);
    // ZERO prints the old values first and clears them afterwards, so its output equals that of
    // the plain S before it.
    EXPECT_EQ(run_console("S ZERO\n"), head + "Heartbeats Sent: 12    Received: 11\n" + errors + board);
    // With the counters cleared, the whole Controller Errors section disappears. The board still
    // shows 100 and 99 because the recorder answers with the same record whatever the zero flag
    // says.
    EXPECT_EQ(run_console("s\n"), head + "Heartbeats Sent: 0    Received: 0\n" + board) << "zeroed";
    run_console("STATUS 0\n");
    // 77 is the context the fixture puts in UserIfCmdHd; the last number is the zero flag, 1 for
    // ZERO and for 0.
    EXPECT_EQ(hmi_.all(), (std::vector<std::string>{"statusReq 77 0", "statusReq 77 1", "statusReq 77 0",
                                                    "statusReq 77 1"}))
        << "ZERO and 0 ask the board to zero its counters too";
}

TEST_F(RmgConsoleTest, StatusTakesAtMost32TasksOfTheBoard) {
    // The board's own count is far above the number of entries in the record, so the console has
    // to stop at the record's limit instead of trusting the count.
    hmi_.status.taskCount = 255;
    for (int i = 0; i < HMI_MAX_TASKS; ++i)
        set_task(hmi_.status, i, "T", 1);
    std::string out = run_console("S\n");
    size_t lines = 0;
    // Stepping one character past each match lets find() move on to the next line instead of
    // finding the same one again.
    for (size_t p = 0; (p = out.find("       T State = Started\n", p)) != std::string::npos; ++p)
        ++lines;
    EXPECT_EQ(lines, 32u);
}

TEST_F(RmgConsoleTest, StatusRequestFailureIsCounted) {
    hmi_.statusResult = HMI_ERR_CLOSED;
    std::string out = run_console("S\n");
    // The error line takes the place of the board section and follows the counters directly: the
    // error table was printed before the request, so this failure is not in it yet.
    EXPECT_NE(out.find("Heartbeats Sent: 0    Received: 0\nError return 0x2c4000 from hmiStatusReq\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].count.load(), 1u);
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].last.load(), static_cast<uint32_t>(HMI_ERR_CLOSED));
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].info.load(), 285u);
    // The second S lists the first failure. It fails too, but only after its table is printed, so
    // the count shown is still 1. The info value 285 appears here as 0x0000011D.
    out = run_console("S\n");
    EXPECT_NE(out.find("HMI Status     : 0000000001 errors (last: 0x002C4000, info: 0x0000011D)\n"),
              std::string::npos)
        << out;
}

TEST_F(RmgConsoleTest, ResetReportsItsFailure) {
    EXPECT_EQ(run_console("R\n"), "");
    hmi_.resetResult = HMI_ERR_TIMEOUT;
    EXPECT_EQ(run_console("reset\n"), "Error return 0x2c4002 from hmiReset\n");
    // One call per command: a reset that timed out is not tried again.
    EXPECT_EQ(hmi_.all(), (std::vector<std::string>{"reset 77", "reset 77"}));
}

TEST_F(RmgConsoleTest, TaskDeadDuringAResetGivesUpAndNamesNoTask) {
    LogSetEvent(HMI_EVN_TASKDEAD, 1, 1, 1, 0);
    // The board has a failed task to name, so "[Unknown]" in the printed line can only mean that
    // its status was not asked for.
    hmi_.status.taskCount = 1;
    set_task(hmi_.status, 0, "ISUP", 6);
    hmi_.resetResult = HMI_ERR_TIMEOUT;
    std::atomic<bool> controllerDone{false};
    std::thread controller;
    // While the reset's transaction runs, the controller logs TASKDEAD: it must not start a second
    // transaction on the context, and gives up after its bounded wait.
    hmi_.duringReset = [&] {
        // LogEvent() runs on a thread of its own because the console's thread is busy inside the
        // reset call, as it is when the real controller logs during a reset.
        controller = std::thread([&] {
            LogEvent(HMI_EVN_TASKDEAD);
            controllerDone = true;
        });
        // Holds the reset open until LogEvent() has returned, so its wait has to run out while the
        // context is still taken. The 5-second limit keeps the test from hanging if it never gives
        // up.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!controllerDone && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    };
    EXPECT_EQ(run_console("R\n"), "Error return 0x2c4002 from hmiReset\n");
    // The thread uses locals of this test by reference, so it must have ended before they are
    // checked and go out of scope.
    controller.join();
    EXPECT_TRUE(controllerDone);
    // A second transaction would show up here as a "statusReq" entry.
    EXPECT_EQ(hmi_.all(), std::vector<std::string>{"reset 77"});
    EXPECT_EQ(stamps_out(printed()), "TS Node: 1, Board 1: Task [Unknown] failed\n");
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].info.load(), 333u);
}

} // namespace
