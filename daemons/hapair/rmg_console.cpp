// The operator console "RMGR>" on standard input and the status display. Its own output goes to
// standard output directly; the controller's lines go through RmgPrintf.
#include "rmg.h"

#include "cfg_console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Excludes the terminator: RmgCmdProc adds one byte for it when it sizes its buffer.
constexpr size_t RMG_LINE_MAX = 255;
// The longest form accepted has seven words, TRACE SET with its five arguments. The room above
// that lets a surplus word show in the count: "T SET T1 Y N N N X" counts 8, so cmd_trace prints
// the help instead of setting flags.
constexpr size_t RMG_MAX_WORDS = 11;
// Goes into the info field of the RMGERR_HMI_STATUS row. The controller's own lookup in
// rmg_log.cpp writes a different number to the same row, so info tells which of the two requests
// failed last.
constexpr uint32_t STATUS_LOOKUP_FAILED = 285;
const char RMG_PROMPT[] = "RMGR>";
const char DASH_LINE[] =
    "-------------------------------------------------------------------------------\n";

const char HELP_COMMANDS[] = "Available commands:\n\n"
                             "[S]TATUS\tDisplays current board status/statistics\n"
                             "[C]HANGE\tSwaps current primary and backup, if possible\n"
                             "[H]ALT\t\tHalts the board, taking it out of service\n"
                             "[L]OAD\t\tReloads the board\n"
                             "[R]ESET\t\tResets the HMI service\n"
                             "[E]XTRACT\tIssues extract command\n"
                             "[T]RACE\t\tDisplays tracing info (or modifies tracing config)\n"
                             "[Q]UIT\t\tQuits this process, without disturbing boards\n\n";
const char HELP_STATUS[] = "Available STATUS commands:\n\n"
                           "[S]TATUS      - Show current status information\n"
                           "[S]TATUS ZERO - Show current status, then zero internal counters\n";
const char HELP_TRACE[] = "Available TRACE commands:\n\n"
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

// Indexed by the board's raw state value. The bound 5 is written out as a literal in
// show_board_status, for this table and the next, so a name added here must be matched there.
constexpr const char *HmiLinkStateNames[] = {"Not Used", "Connected", "Isolated", "Standalone", "Unknown"};
constexpr const char *HmiNetStateNames[] = {"Not Used", "Connected", "Isolated", "Not Reported", "Unknown"};
// Eleven entries, matching the literal 11 in show_board_status. Index 6, "Failed", is the state
// that failed_task_name in rmg_log.cpp looks for.
constexpr const char *HmiTaskStateNames[] = {"Not Used", "Started", "Backup", "Primary", "Standalone", "Shutdown",
                                             "Failed",   "0x07",    "0x08",   "0x09",    "UNKNOWN"};

// The result of a command: go on reading, or end the console.
enum class Next { Read, Quit };

// Indexed by the RMGERR_ row number, so the order must follow those constants. A row added without
// a label would leave a null pointer here for printf's %s.
constexpr const char *ErrorLabels[RMGERR_COUNT] = {
    "RMG Message    ", "Timer Start    ", "Timer Cancel   ", "Timer Stale    ", "UDP CommSend   ",
    "HMI LoadBoard  ", "HMI HaltBoard  ", "HMI Stop       ", "HMI Start      ", "HMI Backup     ",
    "HMI Primary    ", "HMI Standalone ", "HMI Status     "};

bool is(const char *word, const char *name) { return strcmp(word, name) == 0; }

// Only ends the read loop in RmgCmdProc; no event is posted to the controller.
Next cmd_quit(int, char **) { return Next::Quit; }

// Words after the second are ignored, so "S 0 X" zeroes the counters just as "S 0" does. Any other
// second word gets the help text and shows no status.
Next cmd_status(int argc, char **argv)
{
    if (argc == 1)
        RmgShowStatus(0);
    else if (is(argv[1], "ZERO") || is(argv[1], "0"))
        RmgShowStatus(1);
    else
        fputs(HELP_STATUS, stdout);
    return Next::Read;
}

// The event is a template argument so that a board command fits the plain function pointer in
// RmgCommands. The handler only posts the event on the controller's handle and prints nothing, so
// what becomes of the command has to be looked up with STATUS or TRACE.
template <uint32_t Event> Next cmd_post(int, char **)
{
    RmgSendEvent(CtlrFsmCmdHd, Event, 0);
    return Next::Read;
}

// Unlike the commands made by cmd_post, this one calls the HMI client directly from the console
// instead of going through the controller's events.
Next cmd_reset(int, char **)
{
    // UserIfCmdHd is also used by the controller when it looks up a failed task, hence the lock
    // around the call. With -1 the wait has no limit and cannot fail, so the result needs no test.
    RmgUserIfLock(-1);
    int result = RmgHmi.reset(UserIfCmdHd);
    RmgUserIfUnlock();
    // The step through uint32_t stops a negative result from being sign-extended where long has 64
    // bits: -1 prints as 0xffffffff, not as sixteen digits.
    if (result != 0)
        printf("Error return 0x%lx from %s\n", static_cast<unsigned long>(static_cast<uint32_t>(result)), "hmiReset");
    return Next::Read;
}

// Whatever is not exactly "Y" counts as off, so a mistyped flag clears the setting rather than
// being refused.
uint8_t flag_of(const char *word) { return is(word, "Y") ? 1 : 0; }

Next cmd_trace(int argc, char **argv)
{
    // A bare TRACE is handled as TRACE SHOW.
    const char *sub = argc > 1 ? argv[1] : "SHOW";
    if (is(sub, "SHOW"))
        LogShowCurrent();
    else if (is(sub, "ERROR"))
        LogShowCapture();
    else if (is(sub, "CONFIG"))
        LogShowConfig();
    else if (is(sub, "CLEAR"))
        LogClearCapture();
    else if (is(sub, "SET") && argc == 7) {
        // ALL is tested before the name lookup because it is not an event id in the table.
        // LogGetEventId answers 0 for an unknown name, which is what the next test relies on. For
        // "T SET T3 Y Y N N" the flags are argv[3] to argv[6]: print and keep in memory on,
        // trigger and freeze off.
        uint32_t event = is(argv[2], "ALL") ? RMG_ALL : LogGetEventId(argv[2], 0);
        if (event == 0)
            printf("No event named %s, use TRACE CONFIG to see list of events\n", argv[2]);
        else
            LogSetEvent(event, flag_of(argv[3]), flag_of(argv[4]), flag_of(argv[5]), flag_of(argv[6]));
    } else
        fputs(HELP_TRACE, stdout);
    return Next::Read;
}

Next cmd_help(int, char **)
{
    fputs(HELP_COMMANDS, stdout);
    return Next::Read;
}

struct RmgCommand {
    // Either spelling has to match in full; a part such as "STAT" is an unknown command.
    const char *word;
    const char *shortForm;
    // Receives the whole line's words, with the command itself as argv[0], so the first argument
    // is argv[1].
    Next (*run)(int argc, char **argv);
};
// Searched from the top, and the first match is run, so a short form used twice would hide the
// later row. A new command needs a row here and a line in HELP_COMMANDS.
constexpr RmgCommand RmgCommands[] = {
    {"QUIT", "Q", cmd_quit},
    {"STATUS", "S", cmd_status},
    {"CHANGE", "C", cmd_post<RMG_SWOVERCMD>},
    {"HALT", "H", cmd_post<RMG_HALTCMD>},
    {"LOAD", "L", cmd_post<RMG_LOADCMD>},
    {"RESET", "R", cmd_reset},
    {"EXTRACT", "E", cmd_post<RMG_EXTRACTCMD>},
    {"TRACE", "T", cmd_trace},
    {"HELP", "?", cmd_help},
};

// Works directly in the caller's buffer, which is handed over writable, so the text should not be
// relied on after this call.
Next run_line(char *line)
{
    cfgl::strip_trailing(line);
    char *words[RMG_MAX_WORDS];
    int count = static_cast<int>(cfgl::tokenize(line, words, RMG_MAX_WORDS));
    if (count == 0) {
        // The prompt is printed only for an empty line and after an unknown command; a command
        // that was found prints none.
        fputs(RMG_PROMPT, stdout);
        return Next::Read;
    }
    for (const RmgCommand &c : RmgCommands)
        if (is(words[0], c.word) || is(words[0], c.shortForm))
            return c.run(count, words);
    printf("\nUnknown command >>>> %s\n\n", words[0]);
    fputs(RMG_PROMPT, stdout);
    return Next::Read;
}

// A name of at most 8 characters, not NUL-terminated when 8 long.
std::string task_name(const HmiTaskEntry &task) { return std::string(task.name, strnlen(task.name, sizeof task.name)); }

void show_board_status(const HmiBoardStatus &status)
{
    printf("\nHMI Board %d Status\n", RmgBoardNum);
    fputs(DASH_LINE, stdout);
    printf("Heartbeats Sent: %lu    Received: %lu\n", static_cast<unsigned long>(status.heartbeatsSent),
           static_cast<unsigned long>(status.heartbeatsReceived));
    if (status.linkState < 5)
        printf("Link State     : %s\n", HmiLinkStateNames[status.linkState]);
    else
        printf("Link State     : 0x%X\n", status.linkState);
    if (status.networkState < 5)
        printf("Network State  : %s\n", HmiNetStateNames[status.networkState]);
    else
        printf("Network State  : 0x%X\n", status.networkState);
    fputs("\n", stdout);
    // The count comes from the board's reply. Limiting it to HMI_MAX_TASKS keeps the loop inside
    // the tasks array.
    int count = std::min<int>(status.taskCount, HMI_MAX_TASKS);
    for (int i = 0; i < count; ++i) {
        const HmiTaskEntry &task = status.tasks[i];
        std::string name = task_name(task);
        if (task.state < 11)
            printf("%8.8s State = %s\n", name.c_str(), HmiTaskStateNames[task.state]);
        else
            printf("%8.8s State = 0x%X\n", name.c_str(), task.state);
    }
    fputs("\n", stdout);
}

} // namespace

// Runs until QUIT or until read_line reports no further line, as at end of input; both ways return
// 0.
int RmgCmdProc()
{
    char line[RMG_LINE_MAX + 1];
    // A longer line keeps its first 255 characters; the rest of it is dropped, never run.
    while (cfgl::read_line(stdin, line, sizeof line)) {
        Next next = run_line(line);
        // The prompt ends without a newline, so without this flush it could stay in the buffer
        // while the next read waits.
        fflush(stdout);
        if (next == Next::Quit)
            break;
    }
    return 0;
}

// Shows the controller's own figures first, then the board's, and zeroes last, so that STATUS ZERO
// still displays the values it is about to clear.
void RmgShowStatus(int zero)
{
    printf("\nRMG Board %u Status\n", static_cast<unsigned>(RmgBoardNum));
    fputs(DASH_LINE, stdout);
    printf("State          : %s\n", LogNameState(RmgState).c_str());
    printf("Network Status : %s\n", LogNetStatus(RmgNetworkStatus).c_str());
    printf("Heartbeats Sent: %lu    Received: %lu\n", static_cast<unsigned long>(RmgTxHeartbeats.load()),
           static_cast<unsigned long>(RmgRxHeartbeats.load()));

    // With no error counted, the whole section is left out, heading included.
    bool any = std::any_of(std::begin(RmgError), std::end(RmgError), [](const RmgErrorRow &r) { return r.count != 0; });
    if (any) {
        fputs("\nController Errors\n", stdout);
        fputs(DASH_LINE, stdout);
        for (int i = 0; i < RMGERR_COUNT; ++i) {
            const RmgErrorRow &row = RmgError[i];
            // Each field is read once into a local, so the zero test and the printed number agree
            // even if the controller counts another error meanwhile.
            uint32_t count = row.count, last = row.last, info = row.info;
            if (count == 0)
                continue;
            // In this row last holds an event id and info a reason code, so both are shown by
            // name; the other rows print them in hex. The count is padded with zeros to ten
            // digits, the width of the largest 32-bit value: 3 prints as 0000000003.
            if (i == RMGERR_MESSAGE)
                printf("%s: %10.10u errors (last: %10.10s, info: %10.10s)\n", ErrorLabels[i], count,
                       LogNameEventID(last).c_str(), RmgReasonName(info));
            else
                printf("%s: %10.10u errors (last: 0x%08X, info: 0x%08X)\n", ErrorLabels[i], count, last, info);
        }
    }

    HmiBoardStatus status{};
    // Held for the request alone, not for the printing, because the controller waits only a
    // limited time for the same handle.
    RmgUserIfLock(-1);
    int result = RmgHmi.statusReq(UserIfCmdHd, &status, zero);
    RmgUserIfUnlock();
    if (result != 0) {
        printf("Error return 0x%lx from %s\n", static_cast<unsigned long>(static_cast<uint32_t>(result)),
               "hmiStatusReq");
        // Counted after the error table was printed, so this failure shows up in the next STATUS.
        // With zero set, the loop below clears it again.
        RmgCountError(RMGERR_HMI_STATUS, static_cast<uint32_t>(result), STATUS_LOOKUP_FAILED);
    } else
        show_board_status(status);

    // Clears the controller's counters even when the board request failed. The board was asked to
    // zero its own through the zero argument of statusReq.
    if (zero) {
        RmgTxHeartbeats = 0;
        RmgRxHeartbeats = 0;
        for (RmgErrorRow &row : RmgError) {
            row.count = 0;
            row.last = 0;
            row.info = 0;
        }
    }
}
