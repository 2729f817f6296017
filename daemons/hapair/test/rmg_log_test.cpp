// The event log: the table's flags, the printed forms, the rings and the capture, the task-name
// lookup on UserIfCmdHd, the failed HMI command report and the traces.
#include "rmg_log_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Checks the event log by driving its calls and comparing the exact text that comes out, either
// through the print hook that printed() collects or on the stdout of LogShowCurrent and
// LogShowCapture. An event passes through its row of the flag table, which decides whether it is
// printed, kept in the ring, triggers the capture or freezes the controller. The tests share the
// daemon's globals, such as RmgState and the RmgError counters, and the fixture's simulated HMI
// calls in hmi_. The stamps_out helper replaces the time stamps with TS where the real clock is
// used. The last tests cover the reports built on the log: failed HMI commands, internal errors
// and the last reject reason.
TEST(RmgLogNames, TimestampAndNameForms) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(LogTimestamp(1700000000u), "11/14 22:13:20");
    EXPECT_EQ(LogTimestamp(0), "01/01 00:00:00");

    // Names lose their prefix, and a number without a row is shown in hex instead of failing, so a
    // caller can print whatever arrives.
    EXPECT_EQ(LogNameEvent(HMI_EVN_TASKDEAD), "TASKDEAD");
    EXPECT_EQ(LogNameEvent(RMG_FREEZE), "FREEZE");
    EXPECT_EQ(LogNameEvent(0x2c2011), "Unknown [0x2c2011]") << "EXTRACT_READY has no controller name";
    EXPECT_EQ(LogNameEvent(RMG_EOL), "E O L") << "the closing row is a row of the table";
    EXPECT_EQ(LogNameEventID(RMG_ACTVREJ), "ACTVREJ");
    EXPECT_EQ(LogNameEventID(0x1234), "0x00001234]");
    EXPECT_EQ(LogNameState(RMGC_INITIAL), "INITIAL");
    EXPECT_EQ(LogNameState(RMGC_FROZEN), "FROZEN");
    EXPECT_EQ(LogNameState(16), "Unknown State[16]");
    EXPECT_EQ(LogNetStatus(0), "UNKNOWN");
    EXPECT_EQ(LogNetStatus(2), "DOWN");
    EXPECT_EQ(LogNetStatus(3), "Unknown Status[3]");

    // Reason 8 is the last one with a name. Beyond it the two lookups differ in their fallback:
    // RmgReasonName gives "UNKNOWN", RmgReasonText gives "unknown reason".
    EXPECT_STREQ(RmgReasonName(0), "SUCCESS");
    EXPECT_STREQ(RmgReasonName(8), "EXTRACTED");
    EXPECT_STREQ(RmgReasonName(9), "UNKNOWN");
    EXPECT_STREQ(RmgReasonText(5), "node's board is loading");
    EXPECT_STREQ(RmgReasonText(8), "node's board is extracted");
    EXPECT_STREQ(RmgReasonText(200), "unknown reason");

    // The reverse lookup takes the printed name without its prefix. It returns 0 when nothing
    // matches, so 0 cannot serve as an event id here.
    EXPECT_EQ(LogGetEventId("NETWORKDOWN", 0), 0x2c2014u);
    EXPECT_EQ(LogGetEventId("DNSWOVREJ", 0), 0x20002063u);
    EXPECT_EQ(LogGetEventId("NOSUCH", 0), 0u);
    EXPECT_EQ(LogGetEventId("connected", 0), 0u) << "ids compare exactly";
}

// The form follows from the event and from which of the two texts is null. With a function the
// line starts "Function:", with a text it ends in brackets, and with neither only the event name
// remains. TASKDEAD has its own form and takes the text as a task name of at most eight
// characters, so "LONGNAME9" prints as "LONGNAME".
TEST_F(RmgLogTest, StdOutFormsByWhatTheRecordCarries) {
    setenv("TZ", "UTC", 1);
    tzset();
    // The prefix of each line is read from these globals, so values other than 1 and 1 show that
    // neither number is fixed in the text.
    RmgNodeNum = 2;
    RmgBoardNum = 3;
    LogStdOut(1700000000u, HMI_EVN_TASKDEAD, 0, nullptr, "LONGNAME9");
    LogStdOut(1700000000u, RMG_ERROR, 0, "INT_ERROR", "bad thing");
    LogStdOut(1700000000u, RMG_PROGRESS, 0, "DEBUG", nullptr);
    LogStdOut(1700000000u, RMG_HALTCMD, 0, nullptr, "why");
    LogStdOut(1700000000u, RMG_HEARTBEAT, 0, nullptr, nullptr);
    EXPECT_EQ(printed(), "11/14 22:13:20 Node: 2, Board 3: Task [LONGNAME] failed\n"
                         "11/14 22:13:20 Node: 2, Board 3: Function:INT_ERROR ERROR [bad thing]\n"
                         "11/14 22:13:20 Node: 2, Board 3: Function:DEBUG PROGRESS\n"
                         "11/14 22:13:20 Node: 2, Board 3: HALTCMD [why]\n"
                         "11/14 22:13:20 Node: 2, Board 3: HEARTBEAT\n");
}

TEST_F(RmgLogTest, FlagsDecidePrintingKeepingAndFreezing) {
    // The four flags are print, keep, capture and freeze, in that order. This row prints only, so
    // the ring must stay empty.
    LogSetEvent(RMG_HEARTBEAT, 1, 0, 0, 0);
    EXPECT_EQ(LogEvent(RMG_HEARTBEAT), RMG_HEARTBEAT);
    EXPECT_EQ(stamps_out(printed()), "TS Node: 1, Board 1: HEARTBEAT\n");
    EXPECT_EQ(capture_stdout(LogShowCurrent), "No current log entries\n") << "printed, not kept";

    // RMG_ALL replaces the flags of all rows at once, so HEARTBEAT, which only printed before, is
    // now kept and no longer printed.
    LogSetEvent(RMG_ALL, 0, 1, 0, 0);
    LogEvent(RMG_T3);
    LogEvent(RMG_HEARTBEAT);
    // printed() accumulates over the test. Finding the same single line again proves that the two
    // later events added nothing.
    EXPECT_EQ(stamps_out(printed()), "TS Node: 1, Board 1: HEARTBEAT\n") << "ALL N Y N N prints nothing more";
    std::string shown = stamps_out(capture_stdout(LogShowCurrent));
    // An event without a text still gets its padded columns, hence the blanks at the end of both
    // rows.
    EXPECT_EQ(shown, "Timestamp      State        Event              Description\n"
                     "============== ============ ================== ================================\n"
                     "TS INITIAL      T3                 \n"
                     "TS INITIAL      HEARTBEAT          \n");

    // LogEvent returns the event that the caller is to handle. With the freeze flag set that is
    // RMG_FREEZE in place of the logged one, while HEARTBEAT above came back unchanged.
    LogSetEvent(RMG_LOADCMD, 0, 1, 0, 1);
    EXPECT_EQ(LogEvent(RMG_LOADCMD), RMG_FREEZE) << "a freezing row hands on FREEZE";

    EXPECT_EQ(capture_stdout([] { LogSetEvent(0x20002099, 1, 1, 1, 1); }),
              "LogSetEvent: unknown event [0x20002099]\n");
    // An id without a row is reported here through the print hook and with upper-case digits,
    // whereas LogSetEvent answers on stdout in lower case.
    LogEntry(0x2c2012, RMGC_INITIAL, nullptr, nullptr);
    EXPECT_NE(printed().find(" LogEntry: unknown event [0x2C2012]\n"), std::string::npos);
}

// Passes a function name and a text longer than a record holds, then changes the state between two
// records. Each record keeps the state it was logged with, so the error stays INITIAL although
// RmgState is BACKUP by the time the log is shown.
TEST_F(RmgLogTest, RecordTextsAreCutAndStateChangesSetTheState) {
    std::string longFn(40, 'f'), longText(100, 'd');
    LogSetEvent(RMG_ERROR, 0, 1, 0, 0);
    LogError(longFn.c_str(), longText.c_str());
    LogStateChange(RMGC_BACKUP);
    EXPECT_EQ(RmgState.load(), RMGC_BACKUP);
    LogProgress("DEBUG", "RMG Controller FSM started");
    std::string shown = stamps_out(capture_stdout(LogShowCurrent));
    // The newline directly after 79 letters proves the cut of the 100 given. The function name is
    // not part of the listing.
    EXPECT_NE(shown.find("TS INITIAL      ERROR              " + std::string(79, 'd') + "\n"), std::string::npos)
        << shown;
    // The record of the change itself already carries the new state.
    EXPECT_NE(shown.find("TS BACKUP       STATECHANGE        \n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("TS BACKUP       PROGRESS           RMG Controller FSM started\n"), std::string::npos);
}

// Of 300 records the ring drops the first 300 - 256 = 44, so the listing must run from record 44
// to record 299.
TEST_F(RmgLogTest, RingKeepsTheLatest256OldestFirst) {
    for (int i = 0; i < 300; ++i)
        LogEntry(RMG_PROGRESS, RMGC_ACTIVE, "F", ("record " + std::to_string(i)).c_str());
    std::string shown = capture_stdout(LogShowCurrent);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = shown.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(shown.substr(start, nl - start));
    // This must hold before the fixed indexes below are used. Two heading lines come first, so
    // record 44 is at index 2 and record 299 at index 2 + 255 = 257.
    ASSERT_EQ(lines.size(), 2u + 256u);
    EXPECT_EQ(stamps_out(lines[2]), "TS ACTIVE       PROGRESS           record 44");
    EXPECT_EQ(stamps_out(lines[257]), "TS ACTIVE       PROGRESS           record 299");
    // The number after the last blank must rise by one per line, which also catches a gap or a
    // swap in the middle that the two end checks would miss.
    for (size_t i = 2; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].substr(lines[i].rfind(' ') + 1), std::to_string(44 + i - 2));
}

// Sets no flags itself and so depends on the table's rows as they stand: LOADCMD is only kept,
// while HALTCMD, SHUTDN and FREEZE trigger. The capture holds the ring up to and including its
// trigger, and a later trigger does not replace it.
TEST_F(RmgLogTest, FirstTriggerCapturesTheRingUntilCleared) {
    EXPECT_EQ(capture_stdout(LogShowCapture), "No event log has been captured\n");
    LogEvent(RMG_LOADCMD);
    LogEvent(RMG_HALTCMD);
    LogEvent(RMG_T1);
    LogEvent(RMG_SHUTDN);  // a trigger too, but the capture is taken
    std::string captured = stamps_out(capture_stdout(LogShowCapture));
    EXPECT_EQ(captured, "Timestamp      State        Event              Description\n"
                        "============== ============ ================== ================================\n"
                        "TS INITIAL      LOADCMD            \n"
                        "TS INITIAL      HALTCMD            \n");
    // Clearing frees the capture but leaves the ring alone, so the next capture still contains the
    // SHUTDN that was logged before it.
    LogClearCapture();
    EXPECT_EQ(capture_stdout(LogShowCapture), "No event log has been captured\n");
    LogEvent(RMG_FREEZE);
    captured = stamps_out(capture_stdout(LogShowCapture));
    EXPECT_NE(captured.find("TS INITIAL      SHUTDN             \nTS INITIAL      FREEZE             \n"),
              std::string::npos)
        << captured;
}

TEST_F(RmgLogTest, TaskDeadNamesTheFailedTask) {
    // Print, keep and capture are on, so the looked-up name can be checked in both the printed
    // line and the captured record. Freeze is off, so LogEvent hands the event back as it is.
    LogSetEvent(HMI_EVN_TASKDEAD, 1, 1, 1, 0);
    hmi_.status.taskCount = 3;
    set_task(hmi_.status, 0, "MTP3", 1);
    // State 6 marks a failed task. Two tasks are in it, and the first in the table gives the name.
    set_task(hmi_.status, 1, "ISUPTASK", 6);  // eight characters, no NUL
    set_task(hmi_.status, 2, "SCCP", 6);
    EXPECT_EQ(LogEvent(HMI_EVN_TASKDEAD), static_cast<uint32_t>(HMI_EVN_TASKDEAD));
    EXPECT_EQ(stamps_out(printed()), "TS Node: 1, Board 1: Task [ISUPTASK] failed\n");
    EXPECT_EQ(hmi_.all(), std::vector<std::string>{"statusReq 77 0"}) << "on UserIfCmdHd, counters kept";
    std::string shown = stamps_out(capture_stdout(LogShowCapture));
    EXPECT_NE(shown.find("TS INITIAL      TASKDEAD           ISUPTASK\n"), std::string::npos) << shown;
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].count.load(), 0u);
}

// Two ways to end up with "Unknown": a good status answer without a failed task, which is no
// error, and a status request that fails, which is counted.
TEST_F(RmgLogTest, TaskDeadLookupFailuresGiveUnknown) {
    LogSetEvent(HMI_EVN_TASKDEAD, 1, 0, 0, 0);
    // No failed task among the first 32, whatever count the board claims.
    hmi_.status.taskCount = 200;
    for (int i = 0; i < HMI_MAX_TASKS; ++i)
        set_task(hmi_.status, i, "T", 1);
    LogEvent(HMI_EVN_TASKDEAD);
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].count.load(), 0u);

    hmi_.statusResult = HMI_ERR_CLOSED;
    LogEvent(HMI_EVN_TASKDEAD);
    // The two printed lines are identical. Only the error counter tells the failed request from
    // the empty search.
    EXPECT_EQ(stamps_out(printed()), "TS Node: 1, Board 1: Task [Unknown] failed\n"
                                     "TS Node: 1, Board 1: Task [Unknown] failed\n");
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].count.load(), 1u);
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].last.load(), static_cast<uint32_t>(HMI_ERR_CLOSED));
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].info.load(), 333u);
}

TEST_F(RmgLogTest, TaskDeadGivesUpOnABusyConsoleContextAfterASecond) {
    LogSetEvent(HMI_EVN_TASKDEAD, 1, 1, 0, 0);
    set_task(hmi_.status, 0, "ISUP", 6);
    hmi_.status.taskCount = 1;
    // The test holds the lock while another thread logs the event, so the lookup has to wait for
    // it and then go on without a name.
    ASSERT_TRUE(RmgUserIfLock(-1));  // the console in the middle of a long transaction
    auto t0 = std::chrono::steady_clock::now();
    std::thread controller([] { LogEvent(HMI_EVN_TASKDEAD); });
    controller.join();
    auto waited = std::chrono::steady_clock::now() - t0;
    RmgUserIfUnlock();
    // The lower bound leaves some slack below the second of waiting, and the upper one allows for
    // a loaded machine while still catching a wait without end.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    EXPECT_TRUE(hmi_.all().empty()) << "no second transaction on the context";
    EXPECT_EQ(stamps_out(printed()), "TS Node: 1, Board 1: Task [Unknown] failed\n");
    // Giving up on the lock counts as a failed status request, with the same info value as a
    // request that returns an error.
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].count.load(), 1u);
    EXPECT_EQ(RmgError[RMGERR_HMI_STATUS].info.load(), 333u);

    LogEvent(HMI_EVN_TASKDEAD);  // free again: the lookup runs
    // One request in total: this lookup made it, and the one that gave up made none.
    EXPECT_EQ(hmi_.all(), std::vector<std::string>{"statusReq 77 0"});
}

TEST_F(RmgLogTest, FailedHmiCommandIsLoggedCountedAndTracedOncePerNewResult) {
    TraceLog reports;
    RmgState = RMGC_ACTIVE;
    // A result of 0 is success and leaves no count and no record.
    RmgHmiResult("hmiPrimary", 0, RMGERR_HMI_PRIMARY);
    EXPECT_EQ(RmgError[RMGERR_HMI_PRIMARY].count.load(), 0u);
    EXPECT_EQ(capture_stdout(LogShowCurrent), "No current log entries\n");

    // Each failure is counted and logged, but the trace and the extra record with the error number
    // appear only when the result differs from the last one. The timeout gives two records, its
    // repeat one, and the new code two: three counts, five records, two traces.
    RmgHmiResult("hmiPrimary", HMI_ERR_TIMEOUT, RMGERR_HMI_PRIMARY);
    RmgHmiResult("hmiPrimary", HMI_ERR_TIMEOUT, RMGERR_HMI_PRIMARY);
    RmgHmiResult("hmiPrimary", 0x2c4009, RMGERR_HMI_PRIMARY);
    reports.stop();

    EXPECT_EQ(RmgError[RMGERR_HMI_PRIMARY].count.load(), 3u);
    EXPECT_EQ(RmgError[RMGERR_HMI_PRIMARY].last.load(), 0x2c4009u);
    EXPECT_EQ(RmgError[RMGERR_HMI_PRIMARY].info.load(), 0u);
    // A result with a known name is shown by name and another one as "error 0x...", which is why
    // the word appears twice. The brackets hold the result in decimal, 0x2C4009 being 2899977.
    EXPECT_EQ(reports.traces(),
              (std::vector<std::string>{
                  "severity 2: ERROR:   Internal Error 330: error HMI_ERR_TIMEOUT returned from hmiPrimary [2899970]",
                  "severity 2: ERROR:   Internal Error 330: error error 0x2C4009 returned from hmiPrimary [2899977]"}));
    EXPECT_EQ(reports.tags, (std::vector<uint32_t>{0x4003, 0x4003}));
    EXPECT_EQ(reports.contexts, (std::vector<uint32_t>{55, 55})) << "on CtlrFsmCmdHd";
    std::string shown = stamps_out(capture_stdout(LogShowCurrent));
    EXPECT_EQ(shown, "Timestamp      State        Event              Description\n"
                     "============== ============ ================== ================================\n"
                     "TS ACTIVE       ERROR              error HMI_ERR_TIMEOUT returned from hmiPrimary\n"
                     "TS ACTIVE       ERROR              error HMI_ERR_TIMEOUT returned from hmiPrimary [error 330 (0x14A)]\n"
                     "TS ACTIVE       ERROR              error HMI_ERR_TIMEOUT returned from hmiPrimary\n"
                     "TS ACTIVE       ERROR              error error 0x2C4009 returned from hmiPrimary\n"
                     "TS ACTIVE       ERROR              error error 0x2C4009 returned from hmiPrimary [error 330 (0x14A)]\n");
}

TEST_F(RmgLogTest, InternalErrorsAndUnexpectedEvents) {
    TraceLog reports;
    // Turns printing on for ERROR, since both reports reach the log as ERROR records and are
    // checked in their printed form.
    LogSetEvent(RMG_ERROR, 1, 1, 0, 0);
    RmgInternalError(260, "RMGC Wait Event Error", -5);
    RmgReportUnexpected(0x2c2011, RMGC_BACKUP);
    RmgTrace(0, "DEBUG:   %s %n");  // a text, never a format
    reports.stop();
    // The trace shows the passed value -5 in brackets, while the log record shows the error number
    // 260 in decimal and hex instead.
    EXPECT_EQ(reports.traces(), (std::vector<std::string>{
                                    "severity 2: ERROR:   Internal Error 260: RMGC Wait Event Error [-5]",
                                    "severity 1: ALARM:   Unexpected event Unknown [0x2c2011] in state BACKUP",
                                    "severity 0: DEBUG:   %s %n"}));
    // Only two lines are printed: RmgTrace writes a trace and no log record.
    EXPECT_EQ(stamps_out(printed()),
              "TS Node: 1, Board 1: Function:INT_ERROR ERROR [RMGC Wait Event Error [error 260 (0x104)]]\n"
              "TS Node: 1, Board 1: Function:UNEXPECTED ERROR [event Unknown [0x2c2011] in state BACKUP]\n");
}

TEST(RmgLastReason, KeptUntilTheNextReject) {
    RmgSetLastReason(4);
    EXPECT_EQ(RmgLastReason(), 4);
    // Storing 0 replaces the 4, and it also leaves the global at the success value for tests that
    // run later in the process.
    RmgSetLastReason(0);
    EXPECT_EQ(RmgLastReason(), 0);
}

} // namespace
