// The event log, the traces and the error reports: one table says for each controller event
// whether it is printed, kept in the ring, triggers the capture and freezes the controller.
#include "rmg.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

struct LogEventDefault {
    uint32_t event;
    // The word an operator types in TRACE SET and the one the logs print; name appears only in the
    // TRACE CONFIG listing.
    const char *id;
    uint8_t logStdOut, logMemory, triggerStop, freeze;
    const char *name;
};

// The table as it stands at start-up; TRACE SET changes the live copy (logEventInfo).
constexpr LogEventDefault logEventDefaults[LOG_EVENT_ROWS] = {
    {HMI_EVN_CONNECTED, "CONNECTED", 0, 1, 0, 0, "Board Connected"},
    {HMI_EVN_ISOLATED, "ISOLATED", 0, 1, 0, 0, "Board Isolated"},
    {HMI_EVN_NOWPRIMARY, "PRIMARY", 0, 1, 0, 0, "Now Primary"},
    {HMI_EVN_NOWBACKUP, "BACKUP", 0, 1, 0, 0, "Now Backup"},
    {HMI_EVN_TASKDEAD, "TASKDEAD", 0, 1, 1, 0, "Task Failed"},
    {HMI_EVN_BRDDEAD, "BRDDEAD", 0, 1, 0, 0, "Board Failed"},
    {HMI_EVN_HALTED, "HALTED", 0, 1, 0, 0, "Board Halted"},
    {HMI_EVN_STARTING, "STARTING", 0, 1, 0, 0, "Now Starting"},
    {HMI_EVN_CONFLICT, "CONFLICT", 0, 1, 0, 0, "Board Conflict"},
    {HMI_EVN_NOWSTANDALONE, "STANDALONE", 0, 1, 0, 0, "Now Standalone"},
    {HMI_EVN_LOADING, "LOADING", 0, 1, 0, 0, "Board Loading"},
    {HMI_EVN_SERVICE_DOWN, "DOWN", 0, 1, 0, 0, "HMI Stopped"},
    {HMI_EVN_NO_BOARD, "NOBOARD", 0, 1, 0, 0, "Board Not Present"},
    {HMI_EVN_INSERT, "INSERT", 0, 1, 0, 0, "Board Inserted"},
    {HMI_EVN_EXTRACT, "EXTRACT", 0, 1, 0, 0, "Board Extract Pend"},
    {HMI_EVN_STOP, "STOP", 0, 1, 0, 0, "Stop"},
    {HMI_EVN_NETWORK_UP, "NETWORKUP", 0, 1, 0, 0, "Network Up"},
    {HMI_EVN_NETWORK_DOWN, "NETWORKDOWN", 0, 1, 0, 0, "Network Down"},
    {RMG_SHUTDN, "SHUTDN", 0, 1, 1, 0, "Shutdown"},
    {RMG_HALTCMD, "HALTCMD", 0, 1, 1, 0, "Halt Cmd"},
    {RMG_LOADCMD, "LOADCMD", 0, 1, 0, 0, "Load Cmd"},
    {RMG_SWOVERCMD, "SWOVERCMD", 0, 1, 0, 0, "Switch Cmd"},
    {RMG_EXTRACTCMD, "EXTRACTCMD", 0, 1, 0, 0, "Extract Cmd"},
    {RMG_T1, "T1", 0, 1, 0, 0, "T1:Response timer"},
    {RMG_T2, "T2", 0, 1, 0, 0, "T2:Deadman timer"},
    {RMG_T3, "T3", 0, 0, 0, 0, "T3:Heartbeat timer"},
    {RMG_T4, "T4", 0, 1, 0, 0, "T4:Download timer"},
    {RMG_HEARTBEAT, "HEARTBEAT", 0, 0, 0, 0, "Mate Heartbeat Msg"},
    {RMG_FAILURE, "FAILURE", 0, 1, 0, 0, "Mate Failed"},
    {RMG_ACTVRQST, "ACTVRQST", 0, 1, 0, 0, "Activation Rqst"},
    {RMG_ACTVCFM, "ACTVCFM", 0, 1, 0, 0, "Activation Cfm"},
    {RMG_ACTVREJ, "ACTVREJ", 0, 1, 0, 0, "Activation Rej"},
    {RMG_SWOVERRQST, "SWOVERRQST", 0, 1, 0, 0, "Switchover Rqst"},
    {RMG_SWOVERCFM, "SWOVERCFM", 0, 1, 0, 0, "Switchover Cfm"},
    {RMG_SWOVERREJ, "SWOVERREJ", 0, 1, 0, 0, "Switchover Rej"},
    {RMG_TKOVERRQST, "TKOVERRQST", 0, 1, 0, 0, "Takeover Rqst"},
    {RMG_TKOVERCFM, "TKOVERCFM", 0, 1, 0, 0, "Takeover Cfm"},
    {RMG_TKOVERREJ, "TKOVERREJ", 0, 1, 0, 0, "Takeover Rej"},
    {RMG_UPTKOVRQST, "UPTKOVRQST", 0, 1, 0, 0, "NetUpTakeover Rqst"},
    {RMG_UPTKOVCFM, "UPTKOVCFM", 0, 1, 0, 0, "NetUpTakeover Cfm"},
    {RMG_UPTKOVREJ, "UPTKOVREJ", 0, 1, 0, 0, "NetUpTakeover Rej"},
    {RMG_DNSWOVRQST, "DNSWOVRQST", 0, 1, 0, 0, "NetDownSwover Rqst"},
    {RMG_DNSWOVCFM, "DNSWOVCFM", 0, 1, 0, 0, "NetDownSwover Cfm"},
    {RMG_DNSWOVREJ, "DNSWOVREJ", 0, 1, 0, 0, "NetDownSwover Rej"},
    {RMG_STATECHANGE, "STATECHANGE", 0, 1, 0, 0, "State Change"},
    {RMG_ERROR, "ERROR", 0, 1, 1, 0, "ERROR!"},
    {RMG_PROGRESS, "PROGRESS", 0, 1, 0, 0, "Tracing Progress"},
    {RMG_FREEZE, "FREEZE", 0, 1, 1, 0, "Freeze Events"},
    {RMG_EOL, "E O L", 0, 0, 0, 0, "END OF EVENT LIST"},
};

// Name tables, each indexed by its value.
constexpr const char *RmgErrorReasons[] = {"SUCCESS", "NET_DOWN",   "OPER_CMD",  "REMAIN_PRI", "PRECEDENCE",
                                           "LOADING", "OOS",        "EXTRACTING", "EXTRACTED"};
// Takes the same index as RmgErrorReasons, so the two must grow together: reason 4 is "PRECEDENCE"
// there and "node number precedence" here.
constexpr const char *RmgcMsgFailReason[] = {"no reason provided",          "node's network is not up",
                                             "operator control override",   "node is to remain primary",
                                             "node number precedence",      "node's board is loading",
                                             "node out of service",         "node's board is extracting",
                                             "node's board is extracted"};
// LogNetStatus tests against the literal 2, the last index here.
constexpr const char *logNetStatus[] = {"UNKNOWN", "UP", "DOWN"};
// Both texts are seven characters wide, which keeps the columns of LogShowConfig under their
// headings.
constexpr const char *logFlagName[] = {"   -   ", "  YES  "};
struct HmiErrorName {
    uint32_t result;
    const char *name;
};
constexpr HmiErrorName Rmgc_hmiError[] = {
    {HMI_ERR_CLOSED, "HMI_ERR_CLOSED"},   {HMI_ERR_BADCMD, "HMI_ERR_BADCMD"},
    {HMI_ERR_TIMEOUT, "HMI_ERR_TIMEOUT"}, {HMI_ERR_INTERROR, "HMI_ERR_INTERROR"},
    {HMI_ERR_INVHANDLE, "HMI_ERR_INVHANDLE"}, {HMI_ERR_REFUSED, "HMI_ERR_REFUSED"},
    {HMI_ERR_NOMEM, "HMI_ERR_NOMEM"}};

// The bound is deduced from the table itself, so adding a name needs no change here. The index is
// unsigned: a negative value becomes a huge one and yields the other text.
template <size_t N> const char *name_at(const char *const (&table)[N], uint32_t index, const char *other)
{
    return index < N ? table[index] : other;
}

// The index of "Failed" in the task state names that the console prints.
constexpr int HMI_TASK_FAILED = 6;
constexpr uint32_t TASK_LOOKUP_FAILED = 333;
constexpr int TASK_LOOKUP_WAIT_MS = 1000;
constexpr uint32_t HMI_RESULT_ERROR = 330;
constexpr uint32_t RMG_TRACE_TAG = 0x4003;

// The rings. Only the controller writes them; the console copies them out under this lock, which is
// held for the copy alone.
std::mutex logLock;
// A record whose event is 0 counts as empty; readers skip it or stop at it.
RmgLogEntry logCurrent[LOG_RING_SIZE];
// The slot written next. Once the ring has filled, this is also the oldest record, which is why
// readers start from here.
uint32_t logCurrent_next = 0;
RmgLogEntry logCapture[LOG_RING_SIZE];
// The event that caused the capture, or 0 when there is none. While it is not 0, later triggers
// leave the capture alone; LogClearCapture or LogReset sets it back.
uint32_t logCapture_event = 0;

std::atomic<uint8_t> lastReason{0};
// The UserIfCmdHd lock: a flag under a mutex, so that a wait can be bounded.
std::mutex userIfMutex;
std::condition_variable userIfFree;
bool userIfBusy = false;

// The row of an event (the closing E O L row is a row like the others).
LogEventRow *find_row(uint32_t event)
{
    // The pointer returned leads into the live table, so the caller sees flags changed by TRACE
    // SET. It is null for an event that has no row.
    for (LogEventRow &row : logEventInfo)
        if (row.event == event)
            return &row;
    return nullptr;
}

// The size must be at least 1. A null source gives an empty string, and a longer one is cut to
// size - 1 characters, so the result is terminated in each case.
void copy_text(char *to, size_t size, const char *from)
{
    if (!from)
        from = "";
    size_t n = strnlen(from, size - 1);
    memcpy(to, from, n);
    to[n] = '\0';
}

// The attribute lets the compiler check the arguments against the format string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Results longer than 511 characters are cut.
std::string format(const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

// The name of the first failed task the board reports, "Unknown" when the lookup fails or none
// has failed. The console may hold UserIfCmdHd through a whole client wait: the controller gives up
// after a second rather than stall.
std::string failed_task_name()
{
    if (!RmgUserIfLock(TASK_LOOKUP_WAIT_MS)) {
        // A lock that could not be had in time is counted under the same row and code as a
        // timed-out request. There is nothing to unlock on this path, since the lock was not
        // obtained.
        RmgCountError(RMGERR_HMI_STATUS, HMI_ERR_TIMEOUT, TASK_LOOKUP_FAILED);
        return "Unknown";
    }
    HmiBoardStatus status{};
    // The last argument is 0 here, so a lookup by the controller does not ask the board to zero
    // its counters as STATUS ZERO does.
    int result = RmgHmi.statusReq(UserIfCmdHd, &status, 0);
    RmgUserIfUnlock();
    if (result != 0) {
        RmgCountError(RMGERR_HMI_STATUS, static_cast<uint32_t>(result), TASK_LOOKUP_FAILED);
        return "Unknown";
    }
    int count = std::min<int>(status.taskCount, HMI_MAX_TASKS);
    for (int i = 0; i < count; ++i)
        if (status.tasks[i].state == HMI_TASK_FAILED)
            return std::string(status.tasks[i].name, strnlen(status.tasks[i].name, sizeof status.tasks[i].name));
    return "Unknown";
}

// The ring's records oldest first, empty ones skipped.
std::vector<RmgLogEntry> current_records()
{
    // Returns copies, so that LogShowCurrent can print without holding the lock that LogEntry
    // needs.
    std::vector<RmgLogEntry> out;
    std::lock_guard<std::mutex> g(logLock);
    for (uint32_t i = 0; i < LOG_RING_SIZE; ++i) {
        // With the next slot at 5, the walk goes 5, 6 and so on, wraps to 0 and ends at 4, the
        // newest. Before the ring has filled, the slots from 5 up are still empty and are skipped.
        const RmgLogEntry &e = logCurrent[(logCurrent_next + i) % LOG_RING_SIZE];
        if (e.event != 0)
            out.push_back(e);
    }
    return out;
}


// Its constructor fills the event table during static initialisation, before main runs.
// logEventInfo is defined further down, so its rows must not need a run-time constructor: that
// would run after LogReset and undo it.
struct LogInit {
    LogInit() { LogReset(); }
} logInit;

} // namespace

LogEventRow logEventInfo[LOG_EVENT_ROWS];

// Puts the start-up flags back, undoing any TRACE SET, and empties both rings.
void LogReset()
{
    for (int i = 0; i < LOG_EVENT_ROWS; ++i) {
        const LogEventDefault &d = logEventDefaults[i];
        LogEventRow &row = logEventInfo[i];
        row.event = d.event;
        copy_text(row.id, sizeof row.id, d.id);
        copy_text(row.name, sizeof row.name, d.name);
        row.logStdOut = d.logStdOut;
        row.logMemory = d.logMemory;
        row.triggerStop = d.triggerStop;
        row.freeze = d.freeze;
    }
    std::lock_guard<std::mutex> g(logLock);
    memset(logCurrent, 0, sizeof logCurrent);
    memset(logCapture, 0, sizeof logCapture);
    logCurrent_next = 0;
    logCapture_event = 0;
}

const char *RmgReasonName(uint32_t reason) { return name_at(RmgErrorReasons, reason, "UNKNOWN"); }
const char *RmgReasonText(uint32_t reason) { return name_at(RmgcMsgFailReason, reason, "unknown reason"); }
void RmgSetLastReason(uint8_t reason) { lastReason = reason; }
uint8_t RmgLastReason() { return lastReason; }

// A negative timeout waits without limit; otherwise false means that the time ran out. After false
// the caller does not own the handle and must not call RmgUserIfUnlock, or it would release
// another holder's lock.
bool RmgUserIfLock(int timeoutMs)
{
    std::unique_lock<std::mutex> g(userIfMutex);
    // Passed to both waits, so that a wake-up without a release just goes back to waiting.
    auto free = [] { return !userIfBusy; };
    if (timeoutMs < 0)
        userIfFree.wait(g, free);
    else if (!userIfFree.wait_for(g, std::chrono::milliseconds(timeoutMs), free))
        return false;
    userIfBusy = true;
    return true;
}

void RmgUserIfUnlock()
{
    {
        std::lock_guard<std::mutex> g(userIfMutex);
        userIfBusy = false;
    }
    // Signalled after the mutex is released, so the woken thread need not wait for it. One wake-up
    // is enough, since only one waiter can take the flag.
    userIfFree.notify_one();
}

// Local time without the year, 14 characters as in "03/07 09:05:02", the width of the Timestamp
// column in show_records. tm_mon counts from 0, so March is 2 and needs the 1 added.
std::string LogTimestamp(uint32_t time)
{
    time_t t = time;
    struct tm tm {};
    localtime_r(&t, &tm);
    return format("%02d/%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Gives the short id, not the long name. An event without a row yields its number in hex, so log
// lines stay readable for unknown values.
std::string LogNameEvent(uint32_t event)
{
    const LogEventRow *row = find_row(event);
    return row ? row->id : format("Unknown [0x%lx]", static_cast<unsigned long>(event));
}

std::string LogNameEventID(uint32_t event)
{
    const LogEventRow *row = find_row(event);
    return row ? row->id : format("0x%08X]", event);
}

std::string LogNameState(int state)
{
    if (state >= 0 && state < RMGC_NUM_STATES)
        return RmgcStates[state].name;
    return format("Unknown State[%d]", state);
}

std::string LogNetStatus(int status)
{
    if (status >= 0 && status <= 2)
        return logNetStatus[status];
    return format("Unknown Status[%d]", status);
}

// Goes through RmgPrintf, the controller's output, not straight to stdout like the TRACE listings.
// The state argument is accepted but not used.
void LogStdOut(uint32_t time, uint32_t event, int, const char *function, const char *description)
{
    std::string stamp = LogTimestamp(time);
    const char *ts = stamp.c_str();
    // Null and empty are treated alike, so a caller may pass either to leave out the function or
    // the description.
    bool fn = function && *function;
    bool desc = description && *description;
    // Tested first because for this event the description is the failed task's name, put there by
    // LogEvent, and gets a sentence of its own.
    if (event == HMI_EVN_TASKDEAD)
        RmgPrintf("%s Node: %d, Board %d: Task [%.8s] failed\n", ts, RmgNodeNum, RmgBoardNum,
                  desc ? description : "");
    else if (fn && desc)
        RmgPrintf("%s Node: %d, Board %d: Function:%s %s [%s]\n", ts, RmgNodeNum, RmgBoardNum, function,
                  LogNameEvent(event).c_str(), description);
    else if (fn)
        RmgPrintf("%s Node: %d, Board %d: Function:%s %s\n", ts, RmgNodeNum, RmgBoardNum, function,
                  LogNameEvent(event).c_str());
    else if (desc)
        RmgPrintf("%s Node: %d, Board %d: %s [%s]\n", ts, RmgNodeNum, RmgBoardNum, LogNameEvent(event).c_str(),
                  description);
    else
        RmgPrintf("%s Node: %d, Board %d: %s\n", ts, RmgNodeNum, RmgBoardNum, LogNameEvent(event).c_str());
}

// Applies three of the event's four flags: print, keep in the ring, trigger the capture. The
// fourth, freeze, is left to LogEvent. The flags are independent, so an event may be kept without
// being printed, as most are at start-up.
void LogEntry(uint32_t event, int state, const char *function, const char *description)
{
    uint32_t now = static_cast<uint32_t>(::time(nullptr));
    const LogEventRow *row = find_row(event);
    if (!row) {
        RmgPrintf("%s LogEntry: unknown event [0x%X]\n", LogTimestamp(now).c_str(), event);
        return;
    }
    // Done before logLock is taken, so a slow output does not hold up a console that is copying
    // the rings.
    if (row->logStdOut)
        LogStdOut(now, event, state, function, description);

    std::lock_guard<std::mutex> g(logLock);
    if (row->logMemory) {
        RmgLogEntry &e = logCurrent[logCurrent_next];
        e.event = event;
        e.state = static_cast<uint8_t>(state);
        e.time = now;
        copy_text(e.function, sizeof e.function, function);
        copy_text(e.description, sizeof e.description, description);
        logCurrent_next = (logCurrent_next + 1) % LOG_RING_SIZE;
    }
    // Comes after the store above, so the triggering event is the newest record in its own capture
    // if it is kept in memory. The first trigger wins: if TASKDEAD has made a capture, a later
    // HALTCMD does not replace it until TRACE CLEAR.
    if (logCapture_event == 0 && row->triggerStop) {
        logCapture_event = event;
        memset(logCapture, 0, sizeof logCapture);
        // Counts the records copied, not the slots visited, so the capture is packed from index 0
        // in time order. LogShowCapture depends on that.
        uint32_t n = 0;
        for (uint32_t i = 0; i < LOG_RING_SIZE; ++i) {
            const RmgLogEntry &e = logCurrent[(logCurrent_next + i) % LOG_RING_SIZE];
            if (e.event != 0)
                logCapture[n++] = e;
        }
    }
}

// Logs an event and returns the one to go on with: the same event, or RMG_FREEZE in its place when
// the row's freeze flag is set. An event without a row comes back unchanged.
uint32_t LogEvent(uint32_t event)
{
    std::string description;
    // Looked up before LogEntry takes logLock, because this may wait for the handle and then for
    // the board.
    if (event == HMI_EVN_TASKDEAD)
        description = failed_task_name();
    LogEntry(event, RmgState, nullptr, description.empty() ? nullptr : description.c_str());
    const LogEventRow *row = find_row(event);
    return row && row->freeze ? RMG_FREEZE : event;
}

// The new state is passed in explicitly because RmgState still holds the old one while the record
// is written.
void LogStateChange(int state)
{
    LogEntry(RMG_STATECHANGE, state, nullptr, nullptr);
    RmgState = state;
}

// RMG_ERROR has its trigger flag on at start-up, so the first error logged also takes the capture;
// RMG_PROGRESS does not.
void LogError(const char *function, const char *text) { LogEntry(RMG_ERROR, RmgState, function, text); }
void LogProgress(const char *function, const char *text) { LogEntry(RMG_PROGRESS, RmgState, function, text); }

// The widths 12 and 18 must match the header in show_records. The record's function field is not
// part of the listing.
void LogShowEntry(const RmgLogEntry &entry)
{
    printf("%s %-12.12s %-18.18s %s\n", LogTimestamp(entry.time).c_str(), LogNameState(entry.state).c_str(),
           LogNameEvent(entry.event).c_str(), entry.description);
}

// The records under the column header, or the text that says there are none.
static void show_records(const std::vector<RmgLogEntry> &records, const char *none)
{
    if (records.empty()) {
        fputs(none, stdout);
        return;
    }
    fputs("Timestamp      State        Event              Description\n"
          "============== ============ ================== ================================\n",
          stdout);
    for (const RmgLogEntry &e : records)
        LogShowEntry(e);
}

void LogShowCurrent()
{
    show_records(current_records(), "No current log entries\n");
}

void LogShowCapture()
{
    // Copied under the lock and printed after it, as for the current ring.
    std::vector<RmgLogEntry> records;
    {
        std::lock_guard<std::mutex> g(logLock);
        if (logCapture_event != 0)
            for (const RmgLogEntry &e : logCapture) {
                // LogEntry packs the capture from the front, so the first empty record marks the
                // end.
                if (e.event == 0)
                    break;
                records.push_back(e);
            }
    }
    show_records(records, "No event log has been captured\n");
}

// Also makes the trigger ready again, so the next event with its trigger flag set takes a new
// capture. The current ring is left as it is.
void LogClearCapture()
{
    std::lock_guard<std::mutex> g(logLock);
    memset(logCapture, 0, sizeof logCapture);
    logCapture_event = 0;
}

void LogShowConfig()
{
    fputs("Event ID         Std Out Memory  Trigger Freeze  Name\n"
          "================ ======= ======= ======= ======= ===============================\n",
          stdout);
    // A flag above 1 shows as UNKNOWN instead of indexing past the two texts.
    auto flag = [](uint8_t v) { return name_at(logFlagName, v, "UNKNOWN"); };
    for (const LogEventRow &row : logEventInfo)
        printf("%-16.16s %s %s %s %s %s\n", row.id, flag(row.logStdOut), flag(row.logMemory), flag(row.triggerStop),
               flag(row.freeze), row.name);
}

// Replaces the four flags together; a caller that wants to change one must pass the other three as
// they are. RMG_ALL applies them to the whole table, the closing row included.
void LogSetEvent(uint32_t event, uint8_t logStdOut, uint8_t logMemory, uint8_t triggerStop, uint8_t freeze)
{
    bool found = false;
    for (LogEventRow &row : logEventInfo) {
        if (event != RMG_ALL && row.event != event)
            continue;
        row.logStdOut = logStdOut;
        row.logMemory = logMemory;
        row.triggerStop = triggerStop;
        row.freeze = freeze;
        found = true;
    }
    if (!found)
        printf("LogSetEvent: unknown event [0x%X]\n", event);
}

// Returns 0 when the name is null or has no row, so 0 must not be the number of a real event. The
// match is exact, and the second argument is not used.
uint32_t LogGetEventId(const char *name, int)
{
    if (!name)
        return 0;
    for (const LogEventRow &row : logEventInfo)
        if (strcmp(row.id, name) == 0)
            return row.event;
    return 0;
}

void RmgTrace(uint32_t severity, const std::string &text)
{
    // The length is passed along, so the call does not depend on a terminator.
    orvLogTrace(CtlrFsmCmdHd, severity, RMG_TRACE_TAG, text.data(), static_cast<uint32_t>(text.size()));
}

// Reports twice: to the trace with the info value, and to the event log with the code in decimal
// and hex. Code 330 ends the log text as "[error 330 (0x14A)]".
void RmgInternalError(int code, const char *text, int32_t info)
{
    if (!text)
        text = "";
    RmgTrace(2, format("ERROR:   Internal Error %d: %s [%d]", code, text, info));
    LogError("INT_ERROR", format("%s [error %d (0x%X)]", text, code, static_cast<unsigned>(code)).c_str());
}

// Only reports; the event is neither handled nor put back here.
void RmgReportUnexpected(uint32_t event, int state)
{
    std::string name = LogNameEvent(event), stateName = LogNameState(state);
    RmgTrace(1, format("ALARM:   Unexpected event %s in state %s", name.c_str(), stateName.c_str()));
    LogError("UNEXPECTED", format("event %s in state %s", name.c_str(), stateName.c_str()).c_str());
}

// Meant to be called with the result of an HMI call, whatever it was: 0 returns at once. A failure
// is logged and counted, and if its code differs from the last one in that row it is reported as
// an internal error as well.
void RmgHmiResult(const char *function, int result, int counter)
{
    if (result == 0)
        return;
    uint32_t code = static_cast<uint32_t>(result);
    std::string error;
    for (const HmiErrorName &e : Rmgc_hmiError)
        if (e.result == code)
            error = e.name;
    // Codes missing from the table are given in hex.
    if (error.empty())
        error = format("error 0x%X", code);
    std::string text = format("error %s returned from %s", error.c_str(), function ? function : "");
    // The state's name takes the place of the function name in this record.
    LogError(LogNameState(RmgState).c_str(), text.c_str());
    // Must come before RmgCountError, which stores the code in last and would make this test fail
    // from then on. For results A, A, B in one row, the first and third are reported while the
    // count rises to 3. STATUS ZERO clears last, so a repeated code is then reported once more.
    if (counter >= 0 && counter < RMGERR_COUNT && RmgError[counter].last != code)
        RmgInternalError(HMI_RESULT_ERROR, text.c_str(), result);
    RmgCountError(counter, code, 0);
}
