// The controller's state table, run in-process: every row of every state, each event its own case,
// with the board commands, the mate datagrams, the timers and standard output recorded.
#include "rmg.h"
#include "rmg_post_recorder.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// The controller's events by name, as the event table gives them, and a few that no table has.
struct NamedEvent {
    const char *name;
    uint32_t code;
};
// The rows name events as text, and this list ties each name to the code that a handler is given.
// The codes are literals, so the cases do not follow a changed constant in the header. It holds 52
// entries; those that a state's rows leave out are run as unexpected in that state.
const NamedEvent kEvents[] = {
    {"CONNECTED", 0x2c2001},   {"ISOLATED", 0x2c2002},    {"PRIMARY", 0x2c2003},     {"BACKUP", 0x2c2004},
    {"TASKDEAD", 0x2c2005},    {"BRDDEAD", 0x2c2006},     {"HALTED", 0x2c2007},      {"STARTING", 0x2c2008},
    {"CONFLICT", 0x2c2009},    {"STANDALONE", 0x2c200a},  {"LOADING", 0x2c200b},     {"DOWN", 0x2c200c},
    {"NOBOARD", 0x2c200d},     {"INSERT", 0x2c200e},      {"EXTRACT", 0x2c200f},     {"STOP", 0x2c2010},
    {"NETWORKUP", 0x2c2013},   {"NETWORKDOWN", 0x2c2014}, {"SHUTDN", 0x20002001},    {"HALTCMD", 0x20002002},
    {"LOADCMD", 0x20002003},   {"SWOVERCMD", 0x20002004}, {"EXTRACTCMD", 0x20002005}, {"T1", 0x2000200a},
    {"T2", 0x2000200b},        {"T3", 0x2000200c},        {"T4", 0x2000200d},        {"HEARTBEAT", 0x20002011},
    {"FAILURE", 0x20002012},   {"ACTVRQST", 0x20002021},  {"ACTVCFM", 0x20002022},   {"ACTVREJ", 0x20002023},
    {"SWOVERRQST", 0x20002031}, {"SWOVERCFM", 0x20002032}, {"SWOVERREJ", 0x20002033}, {"TKOVERRQST", 0x20002041},
    {"TKOVERCFM", 0x20002042}, {"TKOVERREJ", 0x20002043}, {"UPTKOVRQST", 0x20002051}, {"UPTKOVCFM", 0x20002052},
    {"UPTKOVREJ", 0x20002053}, {"DNSWOVRQST", 0x20002061}, {"DNSWOVCFM", 0x20002062}, {"DNSWOVREJ", 0x20002063},
    {"STATECHANGE", 0x20002080}, {"ERROR", 0x20002081},   {"PROGRESS", 0x20002082},  {"FREEZE", 0x20002083},
    // Events outside the controller's names.
    {"EXTRACT_READY", 0x2c2011}, {"START", 0x2c2012},     {"0x20002024", 0x20002024}, {"0x12345678", 0x12345678},
};
// The events that FROZEN ignores: the HMI events with a controller name, the commands, the timers,
// the mate messages and FREEZE.
bool frozenIgnores(const std::string &name)
{
    // Finds the entry by name and decides by code range. A name that is not in the list gives
    // false, which the FROZEN test turns into an expected "unexpected".
    for (const NamedEvent &e : kEvents) {
        if (name != e.name)
            continue;
        const uint32_t c = e.code;
        // The ranges leave gaps on purpose: 0x2c2011 and 0x2c2012 lie between the two HMI parts,
        // and 0x20002024 is cut out of the mate messages. SHUTDN, 0x20002001, lies just below the
        // commands and is handled by the caller before this function is asked.
        return (c >= 0x2c2001 && c <= 0x2c2010) || c == 0x2c2013 || c == 0x2c2014 ||
               (c >= 0x20002002 && c <= 0x20002005) || (c >= 0x2000200a && c <= 0x2000200d) ||
               (c >= 0x20002011 && c <= 0x20002063 && c != 0x20002024) || c == 0x20002083;
    }
    return false;
}

// ADD_FAILURE records the error and lets the function go on, where FAIL would not compile in a
// function that returns a value. The 0 that follows keeps the run going with the test already
// failed.
uint32_t eventCode(const std::string &name)
{
    for (const NamedEvent &e : kEvents)
        if (name == e.name)
            return e.code;
    ADD_FAILURE() << "no event " << name;
    return 0;
}
// Turns a sent message type back into the name used by the rows. An unlisted code becomes eight
// hex digits, so it shows up in the trace comparison instead of being lost.
std::string eventName(uint32_t code)
{
    for (const NamedEvent &e : kEvents)
        if (code == e.code)
            return e.name;
    char text[16];
    snprintf(text, sizeof text, "0x%08X", code);
    return text;
}
// The four timer codes are consecutive, T1 at 0x2000200a to T4 at 0x2000200d, so a range check is
// enough.
bool isTimer(uint32_t code) { return code >= 0x2000200a && code <= 0x2000200d; }

// The position is the state's number: stateIndex turns a row's state into an index of RmgcStates
// with it. A test at the end of the file compares both orders, and kStateTimer must keep the same
// order too.
const char *const kStateNames[16] = {"INITIAL", "STARTING",   "START_UP",  "START_DOWN",  "LOADING",   "ACTIVE",
                                     "ACTIVE_SWRQ", "ACTIVE_DOWN", "BACKUP", "TKOV_RQST", "TKOV_UP",
                                     "OOS",      "STANDALONE", "EXTRACTING", "EXTRACTED", "FROZEN"};
// The timer that runs in each state ("" none); INITIAL's transitions cancel T4.
const char *const kStateTimer[16] = {"T4", "T1", "T1", "T1", "T4", "T3", "T1", "T1",
                                     "T2", "T1", "T1", "",   "",   "T1", "",   ""};
// An unknown name fails the test and then yields 0, which is INITIAL, so that callers still have a
// valid index.
int stateIndex(const std::string &name)
{
    for (int i = 0; i < 16; i++)
        if (name == kStateNames[i])
            return i;
    ADD_FAILURE() << "no state " << name;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Recorders.
std::vector<std::string> g_trace;
// What each recorded board command returns. SetUp makes it 0, and a test that wants the commands
// to fail sets another value.
int g_hmiResult = 0;
// The context passed to the latest board command. It is cleared before a call whose context is to
// be checked, or an earlier command's value could pass for the new one.
uint32_t g_hmiContext = 0;
// The answer that recTimerExpired gives for any event and generation. With true an expiry reaches
// the state's row, with false it must end as stale.
bool g_timerCurrent = true;

// Writes type, reason and flags in the layout that expect() builds, for example "send HEARTBEAT 0
// 0". The two must change together, as the traces are compared as text.
void recSend(uint32_t type, uint8_t reason, uint32_t flags)
{
    g_trace.push_back("send " + eventName(type) + " " + std::to_string(reason) + " " + std::to_string(flags));
}
// An index outside 0 to 3 becomes "T?", which no expected trace contains, so a wrong index fails
// the comparison without reading past the array.
const char *timerName(int i)
{
    static const char *const names[] = {"T1", "T2", "T3", "T4"};
    return i >= 0 && i < 4 ? names[i] : "T?";
}
void recStart(int i) { g_trace.push_back(std::string("start ") + timerName(i)); }
void recCancel(int i) { g_trace.push_back(std::string("cancel ") + timerName(i)); }
// The newline is taken off so that the rows can give the bare text. A line printed without one
// gets another prefix and so matches no expected step.
void recPrint(const char *text)
{
    std::string t = text;
    if (!t.empty() && t.back() == '\n')
        g_trace.push_back("print " + t.substr(0, t.size() - 1));
    else
        g_trace.push_back("print-without-newline " + t);
}
// Stands in for the one call that handles both outcomes and splits them by event code: a timer
// event is recorded as stale, anything else as unexpected.
void recUnexpected(uint32_t event) { g_trace.push_back(isTimer(event) ? "stale" : "unexpected"); }
// Gives "log INITIAL: requested board does not exist" for the NOBOARD row, so the function name
// passed must be the state's name.
void recLogError(const char *function, const char *text)
{
    g_trace.push_back(std::string("log ") + function + ": " + text);
}
bool recTimerExpired(uint32_t, uint32_t) { return g_timerCurrent; }

#define RMGC_REC_HMI(fn, word)                    \
    int fn(uint32_t context)                      \
    {                                             \
        g_hmiContext = context;                   \
        g_trace.push_back("hmi " word);           \
        return g_hmiResult;                       \
    }
RMGC_REC_HMI(recLoad, "load")
RMGC_REC_HMI(recHalt, "halt")
RMGC_REC_HMI(recStop, "stop")
RMGC_REC_HMI(recStartBoard, "start")
RMGC_REC_HMI(recBackup, "backup")
RMGC_REC_HMI(recPrimary, "primary")
RMGC_REC_HMI(recStandalone, "standalone")
#undef RMGC_REC_HMI
int recStatus(uint32_t, HmiBoardStatus *, int) { return 0; }
int recReset(uint32_t) { return 0; }

// Replaces the controller's three function tables with recorders, so a handler can be called
// directly and what it asks of the mate, the board, the timers and the output lands in g_trace in
// call order.
class RmgcTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tables are copied before they are overwritten, since TearDown has no other source
        // for the former entries.
        savedOut = RmgcOut;
        savedHmi = RmgHmi;
        savedTable = RmgcTable;
        RmgcOut = {recSend, recStart, recCancel, recPrint};
        // The entries are matched by position, and the seven made by the macro share one
        // signature. Two of them swapped would still compile and show only as wrong words in the
        // traces.
        RmgHmi = {recStatus, recReset, recLoad, recHalt, recStop, recStartBoard, recBackup, recPrimary, recStandalone};
        RmgcTable = {recUnexpected, recLogError, recTimerExpired};
        LogReset();  // the event log's flags of start-up: it prints none of the controller's records
        // An arbitrary context that differs from the 0 to which g_hmiContext is cleared, so a
        // command sent on no context or on another one is noticed.
        CtlrFsmCmdHd = 0x77;
        // The NOBOARD row of INITIAL expects "Board 1" in its text, and runCase passes 1 as the
        // value of the HMI events.
        RmgBoardNum = 1;
        g_hmiResult = 0;
        g_timerCurrent = true;
    }
    // The tables go back for other tests in the same process. The two option flags are cleared as
    // well, because the cases set them and they are globals.
    void TearDown() override
    {
        RmgcOut = savedOut;
        RmgHmi = savedHmi;
        RmgcTable = savedTable;
        RmgRequireQuit = 0;
        RmgStandAlone = 0;
    }
    RmgcOutputs savedOut;
    RmgHmiClient savedHmi;
    RmgcTableCalls savedTable;
};

// ---------------------------------------------------------------------------------------------
// The rows, transcribed. An action is a list of steps separated by ", ":
//   ignored | na | stale | unexpected | A | A' | B | B' | Down | Quit | N0 | N1 | N2
//   keep (the state's timer is not cancelled) | quit (the quit flag alone) | -> STATE
//   hmi load|halt|stop|primary|backup|standalone | start Tn | cancel Tn
//   send TYPE | send TYPE(n) | send TYPE(r) (the pick's reason) | send TYPE retry | send TYPE extracting
//   print TEXT | SW ("Switchover in progress (%s)" with the pick's text)
//   CHG ("Changeover failed - %s" with the pick's text)
//   log TEXT (logged under the state's name)
// A pick row has the mate's action and the local node's; a retry row the first and the second T1
// expiry; a standalone row the action with and without a mate.
enum RowKind { PLAIN, PICK, FIRST, ALONE };
// Holds plain pointers, so the text must outlive the row. Literals do, while the names that
// derive() makes at run time need storage of their own.
struct Row {
    const char *state;
    const char *events;
    RowKind kind;
    const char *o, *c;  // Pick(o, c): "own", "mate" or "-"
    const char *action;
    const char *other;  // the local node's, the second expiry's, the paired node's action
};
// The four short builders fix the kind, and the kind decides how expand() reads the last two
// fields. For a plain row the second action stays empty and is not used.
Row R(const char *s, const char *ev, const char *action) { return {s, ev, PLAIN, "", "", action, ""}; }
// The local action is taken when the pick keeps the local node as primary. o and c name the
// operator's node and the current primary that the handler is expected to pass to the pick.
Row P(const char *s, const char *ev, const char *o, const char *c, const char *mate, const char *local)
{
    return {s, ev, PICK, o, c, mate, local};
}
// Both actions are for the same T1 event and differ by RmgRequestRetry: 0 takes the first, which
// sends again with the retry flag, and 1 takes the second, which gives up waiting.
Row F(const char *s, const char *ev, const char *first, const char *second)
{
    return {s, ev, FIRST, "", "", first, second};
}
// The two actions differ by RmgStandAlone: with 1 the board goes to STANDALONE, with 0 the node
// first asks the mate.
Row S(const char *s, const char *ev, const char *alone, const char *paired)
{
    return {s, ev, ALONE, "", "", alone, paired};
}

// Writes out eleven states; allRows() derives four more from them, and FROZEN has a test of its
// own. The order of steps is part of the expectation, because traces are compared whole: STARTING
// loads the board before it starts T4, while BACKUP starts T4 first. The cancel on leaving a state
// is not written, as expect() adds it.
std::vector<Row> baseRows()
{
    return {
        // INITIAL (no timer runs; transitions cancel T4)
        R("INITIAL", "CONNECTED ISOLATED CONFLICT", "ignored"),
        R("INITIAL", "PRIMARY BACKUP", "send ACTVRQST, start T1, -> STARTING"),
        S("INITIAL", "STARTING", "hmi standalone, -> STANDALONE", "send ACTVRQST, start T1, -> STARTING"),
        R("INITIAL", "TASKDEAD BRDDEAD HALTED", "hmi load, start T4, -> LOADING"),
        R("INITIAL", "STANDALONE", "-> STANDALONE"),
        R("INITIAL", "LOADING", "start T4, -> LOADING"),
        R("INITIAL", "DOWN", "Down"),
        R("INITIAL", "NOBOARD",
          "print ERROR: Board 1 doesn't exist, log INITIAL: requested board does not exist, Down"),
        R("INITIAL", "EXTRACT", "-> EXTRACTING"),
        R("INITIAL", "SHUTDN", "Quit"),
        R("INITIAL", "HALTCMD LOADCMD SWOVERCMD EXTRACTCMD", "na"),
        R("INITIAL", "T1 T2 T3", "stale"),
        R("INITIAL", "T4", "hmi load, start T4, -> LOADING"),
        R("INITIAL", "HEARTBEAT FAILURE ACTVRQST ACTVCFM ACTVREJ SWOVERRQST SWOVERCFM SWOVERREJ TKOVERRQST TKOVERCFM "
                     "TKOVERREJ UPTKOVRQST UPTKOVCFM UPTKOVREJ DNSWOVRQST DNSWOVCFM DNSWOVREJ", "ignored"),
        R("INITIAL", "FREEZE", "-> FROZEN"),

        // LOADING (T4)
        R("LOADING", "CONNECTED ISOLATED CONFLICT LOADING NETWORKUP NETWORKDOWN", "ignored"),
        R("LOADING", "TASKDEAD BRDDEAD HALTED", "hmi halt, -> OOS"),
        S("LOADING", "STARTING", "hmi standalone, -> STANDALONE", "send ACTVRQST, start T1, -> STARTING"),
        R("LOADING", "STANDALONE", "-> STANDALONE"),
        R("LOADING", "DOWN", "Down"),
        R("LOADING", "EXTRACT", "-> EXTRACTING"),
        R("LOADING", "SHUTDN", "Quit"),
        R("LOADING", "HALTCMD", "hmi halt, -> OOS"),
        R("LOADING", "LOADCMD SWOVERCMD EXTRACTCMD", "na"),
        R("LOADING", "T1 T2 T3", "stale"),
        R("LOADING", "T4", "print Timeout while loading board, hmi halt, -> OOS"),
        R("LOADING", "HEARTBEAT FAILURE ACTVCFM ACTVREJ SWOVERCFM SWOVERREJ TKOVERCFM TKOVERREJ UPTKOVCFM UPTKOVREJ "
                     "DNSWOVCFM DNSWOVREJ", "ignored"),
        R("LOADING", "ACTVRQST", "send ACTVCFM"),
        R("LOADING", "TKOVERRQST", "send TKOVERCFM"),
        R("LOADING", "UPTKOVRQST", "send UPTKOVCFM"),
        R("LOADING", "SWOVERRQST", "send SWOVERREJ(5)"),
        R("LOADING", "DNSWOVRQST", "send DNSWOVREJ(5)"),
        R("LOADING", "FREEZE", "-> FROZEN"),

        // STARTING (T1)
        R("STARTING", "CONNECTED ISOLATED STARTING CONFLICT", "ignored"),
        R("STARTING", "TASKDEAD BRDDEAD HALTED", "hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("STARTING", "LOADING", "send FAILURE(5), start T4, -> LOADING"),
        R("STARTING", "DOWN", "Down"),
        R("STARTING", "EXTRACT", "send SWOVERRQST extracting, start T1, -> EXTRACTING"),
        R("STARTING", "NETWORKUP", "keep, N1, -> START_UP"),
        R("STARTING", "NETWORKDOWN", "keep, N2, -> START_DOWN"),
        R("STARTING", "SHUTDN", "Quit"),
        R("STARTING", "HALTCMD", "send FAILURE(6), hmi halt, -> OOS"),
        R("STARTING", "LOADCMD", "hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("STARTING", "SWOVERCMD EXTRACTCMD", "na"),
        F("STARTING", "T1", "send ACTVRQST retry, start T1", "hmi primary, start T3, send HEARTBEAT, -> ACTIVE"),
        R("STARTING", "T2 T3 T4", "stale"),
        R("STARTING", "HEARTBEAT FAILURE SWOVERCFM SWOVERREJ TKOVERCFM TKOVERREJ UPTKOVCFM UPTKOVREJ DNSWOVCFM "
                      "DNSWOVREJ", "ignored"),
        P("STARTING", "ACTVRQST", "-", "-", "send ACTVCFM, B", "send ACTVREJ(r), A"),
        R("STARTING", "ACTVCFM", "A"),
        R("STARTING", "ACTVREJ", "B"),
        P("STARTING", "SWOVERRQST", "own", "mate", "send SWOVERREJ(r), B", "send SWOVERCFM, A"),
        P("STARTING", "TKOVERRQST", "mate", "-", "send TKOVERCFM, B", "send TKOVERREJ(r), A"),
        P("STARTING", "UPTKOVRQST", "-", "-", "send UPTKOVCFM, B", "send UPTKOVREJ(r), A"),
        P("STARTING", "DNSWOVRQST", "-", "mate", "send DNSWOVREJ(r), B", "send DNSWOVCFM, A"),
        R("STARTING", "FREEZE", "-> FROZEN"),

        // ACTIVE (T3)
        R("ACTIVE", "CONNECTED ISOLATED PRIMARY CONFLICT", "ignored"),
        R("ACTIVE", "BACKUP", "B'"),
        R("ACTIVE", "TASKDEAD BRDDEAD HALTED", "N0, hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("ACTIVE", "LOADING", "N0, send FAILURE(5), start T4, -> LOADING"),
        R("ACTIVE", "DOWN", "Down"),
        R("ACTIVE", "EXTRACT", "N0, send SWOVERRQST extracting, start T1, -> EXTRACTING"),
        R("ACTIVE", "NETWORKUP", "keep, N1"),
        R("ACTIVE", "NETWORKDOWN", "N2, send DNSWOVRQST, start T1, -> ACTIVE_DOWN"),
        R("ACTIVE", "SHUTDN", "Quit"),
        R("ACTIVE", "HALTCMD", "N0, send FAILURE(6), hmi halt, -> OOS"),
        R("ACTIVE", "LOADCMD", "N0, hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("ACTIVE", "SWOVERCMD", "send SWOVERRQST, start T1, -> ACTIVE_SWRQ"),
        R("ACTIVE", "EXTRACTCMD", "na"),
        R("ACTIVE", "T1 T2 T4", "stale"),
        R("ACTIVE", "T3", "send HEARTBEAT, start T3"),
        P("ACTIVE", "HEARTBEAT", "-", "-", "SW, B", "start T3, send HEARTBEAT"),
        R("ACTIVE", "FAILURE ACTVCFM ACTVREJ SWOVERCFM SWOVERREJ TKOVERCFM TKOVERREJ UPTKOVCFM UPTKOVREJ DNSWOVCFM "
                    "DNSWOVREJ", "ignored"),
        P("ACTIVE", "ACTVRQST", "-", "own", "SW, send ACTVCFM, B", "send ACTVREJ(r)"),
        P("ACTIVE", "SWOVERRQST", "own", "-", "SW, send SWOVERREJ(r), B", "send SWOVERCFM"),
        P("ACTIVE", "TKOVERRQST", "mate", "own", "SW, send TKOVERCFM, B", "send TKOVERREJ(r)"),
        P("ACTIVE", "UPTKOVRQST", "-", "own", "SW, send UPTKOVCFM, B", "send UPTKOVREJ(r)"),
        P("ACTIVE", "DNSWOVRQST", "-", "-", "SW, send DNSWOVREJ(r), B", "send DNSWOVCFM"),
        R("ACTIVE", "FREEZE", "-> FROZEN"),

        // ACTIVE_SWRQ (T1)
        R("ACTIVE_SWRQ", "CONNECTED ISOLATED PRIMARY CONFLICT", "ignored"),
        R("ACTIVE_SWRQ", "BACKUP", "B'"),
        R("ACTIVE_SWRQ", "TASKDEAD BRDDEAD HALTED", "N0, hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("ACTIVE_SWRQ", "LOADING", "N0, send FAILURE(5), start T4, -> LOADING"),
        R("ACTIVE_SWRQ", "DOWN", "Down"),
        R("ACTIVE_SWRQ", "EXTRACT", "N0, send SWOVERRQST extracting, start T1, -> EXTRACTING"),
        R("ACTIVE_SWRQ", "NETWORKUP", "keep, N1"),
        R("ACTIVE_SWRQ", "NETWORKDOWN", "keep, N2"),
        R("ACTIVE_SWRQ", "SHUTDN", "Quit"),
        R("ACTIVE_SWRQ", "HALTCMD", "N0, send FAILURE(6), hmi halt, -> OOS"),
        R("ACTIVE_SWRQ", "LOADCMD", "N0, hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("ACTIVE_SWRQ", "SWOVERCMD EXTRACTCMD", "na"),
        F("ACTIVE_SWRQ", "T1", "send SWOVERRQST retry, start T1",
          "print Changeover failed - no response from backup, A'"),
        R("ACTIVE_SWRQ", "T2 T3 T4", "stale"),
        R("ACTIVE_SWRQ", "HEARTBEAT FAILURE ACTVCFM ACTVREJ TKOVERCFM TKOVERREJ UPTKOVCFM UPTKOVREJ DNSWOVCFM "
                         "DNSWOVREJ", "ignored"),
        P("ACTIVE_SWRQ", "ACTVRQST", "mate", "own", "send ACTVCFM, B", "CHG, send ACTVREJ(r), A'"),
        P("ACTIVE_SWRQ", "SWOVERRQST", "-", "-", "send SWOVERREJ(r), B", "CHG, send SWOVERCFM, A'"),
        R("ACTIVE_SWRQ", "SWOVERCFM", "B"),
        R("ACTIVE_SWRQ", "SWOVERREJ",
          "print Changeover failed - backup can't take over [node's network is not up], A'"),
        P("ACTIVE_SWRQ", "TKOVERRQST", "mate", "own", "send TKOVERCFM, B", "CHG, send TKOVERREJ(r), A'"),
        P("ACTIVE_SWRQ", "UPTKOVRQST", "mate", "own", "send UPTKOVCFM, B", "CHG, send UPTKOVREJ(r), A'"),
        P("ACTIVE_SWRQ", "DNSWOVRQST", "mate", "-", "send DNSWOVREJ(r), B",
          "print Changeover failed - internal decision, send DNSWOVCFM, A'"),
        R("ACTIVE_SWRQ", "FREEZE", "-> FROZEN"),

        // BACKUP (T2)
        R("BACKUP", "CONNECTED ISOLATED BACKUP CONFLICT", "ignored"),
        R("BACKUP", "PRIMARY", "A'"),
        R("BACKUP", "TASKDEAD BRDDEAD HALTED", "N0, start T4, hmi load, -> LOADING"),
        R("BACKUP", "LOADING", "N0, start T4, -> LOADING"),
        R("BACKUP", "DOWN", "Down"),
        R("BACKUP", "EXTRACT", "N0, -> EXTRACTING"),
        R("BACKUP", "NETWORKUP", "N1, start T1, send UPTKOVRQST, -> TKOV_UP"),
        R("BACKUP", "NETWORKDOWN", "keep, N2"),
        R("BACKUP", "SHUTDN", "Quit"),
        R("BACKUP", "HALTCMD", "N0, hmi halt, -> OOS"),
        R("BACKUP", "LOADCMD", "N0, start T4, hmi load, -> LOADING"),
        R("BACKUP", "SWOVERCMD", "start T1, send TKOVERRQST, -> TKOV_RQST"),
        R("BACKUP", "EXTRACTCMD", "na"),
        R("BACKUP", "T1 T3 T4", "stale"),
        R("BACKUP", "T2", "print Switchover in progress (mate node not heartbeating), A"),
        P("BACKUP", "HEARTBEAT", "-", "mate", "start T2", "SW, start T1, send UPTKOVRQST, -> TKOV_UP"),
        R("BACKUP", "FAILURE", "print Switchover in progress (mate node failed), A"),
        P("BACKUP", "ACTVRQST", "-", "mate", "send ACTVCFM, start T2", "SW, send ACTVREJ(r), A"),
        P("BACKUP", "SWOVERRQST", "own", "mate", "send SWOVERREJ(r), start T2", "SW, send SWOVERCFM, A"),
        P("BACKUP", "TKOVERRQST", "mate", "-", "send TKOVERCFM, start T2", "SW, send TKOVERREJ(r), A"),
        P("BACKUP", "UPTKOVRQST", "-", "-", "send UPTKOVCFM, start T2", "SW, send UPTKOVREJ(r), A"),
        P("BACKUP", "DNSWOVRQST", "-", "mate", "send DNSWOVREJ(r), start T2", "SW, send DNSWOVCFM, A"),
        R("BACKUP", "ACTVCFM ACTVREJ SWOVERCFM SWOVERREJ TKOVERCFM TKOVERREJ UPTKOVCFM UPTKOVREJ DNSWOVCFM DNSWOVREJ",
          "ignored"),
        R("BACKUP", "FREEZE", "-> FROZEN"),

        // TKOV_RQST (T1)
        R("TKOV_RQST", "CONNECTED ISOLATED BACKUP CONFLICT", "ignored"),
        R("TKOV_RQST", "PRIMARY", "A'"),
        R("TKOV_RQST", "TASKDEAD BRDDEAD HALTED", "N0, hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("TKOV_RQST", "LOADING", "N0, send FAILURE(5), start T4, -> LOADING"),
        R("TKOV_RQST", "DOWN", "Down"),
        R("TKOV_RQST", "EXTRACT", "N0, -> EXTRACTING"),
        R("TKOV_RQST", "NETWORKUP", "keep, N1"),
        R("TKOV_RQST", "NETWORKDOWN", "keep, N2"),
        R("TKOV_RQST", "SHUTDN", "Quit"),
        R("TKOV_RQST", "HALTCMD", "N0, send FAILURE(6), hmi halt, -> OOS"),
        R("TKOV_RQST", "LOADCMD", "N0, hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("TKOV_RQST", "SWOVERCMD EXTRACTCMD", "na"),
        F("TKOV_RQST", "T1", "send TKOVERRQST retry, start T1",
          "start T2, print Changeover failed - no response from primary, -> BACKUP"),
        R("TKOV_RQST", "T2 T3 T4", "stale"),
        R("TKOV_RQST", "HEARTBEAT ACTVCFM ACTVREJ SWOVERCFM SWOVERREJ UPTKOVCFM UPTKOVREJ DNSWOVCFM DNSWOVREJ",
          "ignored"),
        R("TKOV_RQST", "FAILURE TKOVERCFM", "A"),
        R("TKOV_RQST", "TKOVERREJ",
          "start T2, print Changeover failed - refused by primary [node's network is not up], -> BACKUP"),
        P("TKOV_RQST", "ACTVRQST", "own", "-", "CHG, send ACTVCFM, B'", "send ACTVREJ(r), A"),
        P("TKOV_RQST", "SWOVERRQST", "-", "mate", "CHG, send SWOVERREJ(r), B'", "send SWOVERCFM, A"),
        P("TKOV_RQST", "TKOVERRQST", "-", "-", "CHG, send TKOVERCFM, B'", "send TKOVERREJ(r), A"),
        P("TKOV_RQST", "UPTKOVRQST", "own", "-", "CHG, send UPTKOVCFM, B'", "send UPTKOVREJ(r), A"),
        P("TKOV_RQST", "DNSWOVRQST", "own", "mate", "CHG, send DNSWOVREJ(r), B'", "send DNSWOVCFM, A"),
        R("TKOV_RQST", "FREEZE", "-> FROZEN"),

        // OOS (no timer)
        R("OOS", "CONNECTED ISOLATED TASKDEAD BRDDEAD HALTED CONFLICT NETWORKUP NETWORKDOWN", "ignored"),
        R("OOS", "DOWN", "Down"),
        R("OOS", "EXTRACT", "-> EXTRACTING"),
        R("OOS", "SHUTDN", "Quit"),
        R("OOS", "HALTCMD SWOVERCMD EXTRACTCMD", "na"),
        R("OOS", "LOADCMD", "hmi load, start T4, -> LOADING"),
        R("OOS", "T1 T2 T3 T4", "stale"),
        R("OOS", "HEARTBEAT FAILURE ACTVCFM ACTVREJ SWOVERCFM SWOVERREJ TKOVERCFM TKOVERREJ UPTKOVCFM UPTKOVREJ "
                 "DNSWOVCFM DNSWOVREJ", "ignored"),
        R("OOS", "ACTVRQST", "send ACTVCFM"),
        R("OOS", "TKOVERRQST", "send TKOVERCFM"),
        R("OOS", "UPTKOVRQST", "send UPTKOVCFM"),
        R("OOS", "SWOVERRQST", "send SWOVERREJ(6)"),
        R("OOS", "DNSWOVRQST", "send DNSWOVREJ(6)"),
        R("OOS", "FREEZE", "-> FROZEN"),

        // STANDALONE (no timer)
        R("STANDALONE", "ISOLATED STANDALONE", "ignored"),
        R("STANDALONE", "TASKDEAD BRDDEAD HALTED", "hmi load, start T4, -> LOADING"),
        R("STANDALONE", "LOADING", "start T4, -> LOADING"),
        R("STANDALONE", "DOWN", "Down"),
        R("STANDALONE", "EXTRACT", "-> EXTRACTING"),
        R("STANDALONE", "NETWORKUP", "N1"),
        R("STANDALONE", "NETWORKDOWN", "N2"),
        R("STANDALONE", "SHUTDN", "Quit"),
        R("STANDALONE", "HALTCMD", "hmi halt, -> OOS"),
        R("STANDALONE", "LOADCMD", "hmi load, start T4, -> LOADING"),
        R("STANDALONE", "SWOVERCMD EXTRACTCMD", "na"),
        R("STANDALONE", "T1 T2 T3 T4", "stale"),
        R("STANDALONE", "HEARTBEAT FAILURE ACTVRQST ACTVCFM ACTVREJ SWOVERRQST SWOVERCFM SWOVERREJ TKOVERRQST "
                        "TKOVERCFM TKOVERREJ UPTKOVRQST UPTKOVCFM UPTKOVREJ DNSWOVRQST DNSWOVCFM DNSWOVREJ",
          "unexpected"),
        R("STANDALONE", "FREEZE", "-> FROZEN"),

        // EXTRACTING (T1)
        R("EXTRACTING", "CONNECTED ISOLATED PRIMARY BACKUP TASKDEAD BRDDEAD HALTED STARTING STANDALONE LOADING "
                        "NETWORKUP NETWORKDOWN", "ignored"),
        R("EXTRACTING", "DOWN", "Down"),
        R("EXTRACTING", "STOP", "-> EXTRACTED"),
        R("EXTRACTING", "SHUTDN", "Quit"),
        R("EXTRACTING", "HALTCMD LOADCMD SWOVERCMD", "na"),
        R("EXTRACTING", "EXTRACTCMD", "keep, hmi stop"),
        R("EXTRACTING", "T1", "send SWOVERRQST extracting, start T1"),
        R("EXTRACTING", "T2 T3 T4", "stale"),
        R("EXTRACTING", "HEARTBEAT FAILURE ACTVCFM ACTVREJ SWOVERREJ TKOVERCFM TKOVERREJ UPTKOVCFM UPTKOVREJ "
                        "DNSWOVCFM DNSWOVREJ", "ignored"),
        R("EXTRACTING", "SWOVERCFM", "cancel T1"),
        R("EXTRACTING", "ACTVRQST", "send ACTVCFM"),
        R("EXTRACTING", "TKOVERRQST", "send TKOVERCFM"),
        R("EXTRACTING", "UPTKOVRQST", "send UPTKOVCFM"),
        R("EXTRACTING", "SWOVERRQST", "send SWOVERREJ(7)"),
        R("EXTRACTING", "DNSWOVRQST", "send DNSWOVREJ(7)"),
        R("EXTRACTING", "FREEZE", "-> FROZEN"),

        // EXTRACTED (no timer)
        R("EXTRACTED", "CONNECTED ISOLATED PRIMARY BACKUP TASKDEAD BRDDEAD STARTING STANDALONE LOADING INSERT "
                       "NETWORKUP NETWORKDOWN", "ignored"),
        R("EXTRACTED", "HALTED", "hmi load, start T4, -> LOADING"),
        R("EXTRACTED", "DOWN", "Down"),
        R("EXTRACTED", "SHUTDN", "Quit"),
        R("EXTRACTED", "HALTCMD LOADCMD SWOVERCMD EXTRACTCMD", "na"),
        R("EXTRACTED", "T1 T2 T3 T4", "stale"),
        R("EXTRACTED", "HEARTBEAT FAILURE ACTVCFM ACTVREJ SWOVERCFM SWOVERREJ TKOVERCFM TKOVERREJ UPTKOVCFM "
                       "UPTKOVREJ DNSWOVCFM DNSWOVREJ", "ignored"),
        R("EXTRACTED", "ACTVRQST", "send ACTVCFM"),
        R("EXTRACTED", "TKOVERRQST", "send TKOVERCFM"),
        R("EXTRACTED", "UPTKOVRQST", "send UPTKOVCFM"),
        R("EXTRACTED", "SWOVERRQST", "send SWOVERREJ(8)"),
        R("EXTRACTED", "DNSWOVRQST", "send DNSWOVREJ(8)"),
        R("EXTRACTED", "FREEZE", "-> FROZEN"),
    };
}

// Splits at any run of white space, so event lists may be broken over several literals as long as
// a space stays at each joint.
std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A state written as a base state's rows with some events replaced.
void derive(std::vector<Row> &rows, const char *state, const char *base, const std::vector<Row> &overrides)
{
    // An event may stand in one row of a state only, and the table test fails on a second one. The
    // overridden events are therefore collected first and left out of the copies.
    std::set<std::string> replaced;
    for (const Row &o : overrides)
        for (const std::string &e : words(o.events))
            replaced.insert(e);
    // The copies are gathered apart because adding to rows inside the loop could move its storage
    // and leave the loop with dead references.
    std::vector<Row> copies;
    for (const Row &r : rows) {
        if (std::string(r.state) != base)
            continue;
        // A base row may list several events of which only some are overridden, so it is copied
        // event by event. STARTING's "CONNECTED ISOLATED STARTING CONFLICT" gives START_UP three
        // copies, without STARTING.
        for (const std::string &e : words(r.events)) {
            if (replaced.count(e))
                continue;
            Row c = r;
            c.state = state;
            // Appending to a deque leaves its existing elements where they are, so the pointers
            // taken with c_str() stay good. In a vector a growth would move the strings, and short
            // ones carry their text inside the object.
            static std::deque<std::string> names;  // one event a copy, as long as the program runs
            names.push_back(e);
            c.events = names.back().c_str();
            copies.push_back(c);
        }
    }
    rows.insert(rows.end(), copies.begin(), copies.end());
    rows.insert(rows.end(), overrides.begin(), overrides.end());
}

// Each derived state takes its base from baseRows() and not from another derived state, so the
// order of the four calls has no effect.
std::vector<Row> allRows()
{
    std::vector<Row> rows = baseRows();
    // START_UP is STARTING with the local network known to be up. Leaving for a state where that
    // no longer holds adds N0, and a mate's ACTVREJ leads to a takeover request through TKOV_UP
    // where STARTING would settle in BACKUP.
    derive(rows, "START_UP", "STARTING", {
        R("START_UP", "TASKDEAD BRDDEAD HALTED", "N0, hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("START_UP", "LOADING", "N0, send FAILURE(5), start T4, -> LOADING"),
        R("START_UP", "EXTRACT", "N0, send SWOVERRQST extracting, start T1, -> EXTRACTING"),
        R("START_UP", "HALTCMD", "N0, send FAILURE(6), hmi halt, -> OOS"),
        R("START_UP", "LOADCMD", "N0, hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("START_UP", "STARTING", "keep, N0, -> STARTING"),
        R("START_UP", "NETWORKUP", "N1"),
        R("START_UP", "NETWORKDOWN", "keep, N2, -> START_DOWN"),
        R("START_UP", "ACTVREJ", "hmi backup, start T1, send UPTKOVRQST, -> TKOV_UP"),
    });
    // START_DOWN mirrors START_UP with the network down. Here the mate's ACTVCFM is the special
    // case: the node becomes primary and at once asks, with DNSWOVRQST, to hand over, waiting in
    // ACTIVE_DOWN. In STARTING the same event leads straight to ACTIVE.
    derive(rows, "START_DOWN", "STARTING", {
        R("START_DOWN", "TASKDEAD BRDDEAD HALTED", "N0, hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("START_DOWN", "LOADING", "N0, send FAILURE(5), start T4, -> LOADING"),
        R("START_DOWN", "EXTRACT", "N0, send SWOVERRQST extracting, start T1, -> EXTRACTING"),
        R("START_DOWN", "HALTCMD", "N0, send FAILURE(6), hmi halt, -> OOS"),
        R("START_DOWN", "LOADCMD", "N0, hmi load, send FAILURE(5), start T4, -> LOADING"),
        R("START_DOWN", "STARTING", "keep, N0, -> STARTING"),
        R("START_DOWN", "NETWORKUP", "keep, N1, -> START_UP"),
        R("START_DOWN", "NETWORKDOWN", "N2"),
        R("START_DOWN", "ACTVCFM", "hmi primary, send DNSWOVRQST, start T1, -> ACTIVE_DOWN"),
    });
    // ACTIVE_DOWN: its own rows, the rest as ACTIVE_SWRQ.
    derive(rows, "ACTIVE_DOWN", "ACTIVE_SWRQ", {
        R("ACTIVE_DOWN", "SWOVERCMD", "send SWOVERRQST, start T1, -> ACTIVE_SWRQ"),
        R("ACTIVE_DOWN", "EXTRACTCMD", "na"),
        F("ACTIVE_DOWN", "T1", "send DNSWOVRQST retry, start T1", "A'"),
        R("ACTIVE_DOWN", "SWOVERCFM SWOVERREJ", "ignored"),
        P("ACTIVE_DOWN", "ACTVRQST", "-", "own", "SW, send ACTVCFM, B", "send ACTVREJ(r), A'"),
        P("ACTIVE_DOWN", "SWOVERRQST", "own", "-", "SW, send SWOVERREJ(r), B", "send SWOVERCFM, A'"),
        P("ACTIVE_DOWN", "TKOVERRQST", "mate", "own", "SW, send TKOVERCFM, B", "send TKOVERREJ(r), A'"),
        P("ACTIVE_DOWN", "UPTKOVRQST", "-", "own", "SW, send UPTKOVCFM, B", "send UPTKOVREJ(r), A'"),
        P("ACTIVE_DOWN", "DNSWOVRQST", "-", "-", "SW, send DNSWOVREJ(r), B", "send DNSWOVCFM, A'"),
        R("ACTIVE_DOWN", "DNSWOVCFM", "print Switchover in progress (board network connection down), B"),
        R("ACTIVE_DOWN", "DNSWOVREJ", "A'"),
    });
    // Takes over the network, load and halt rows of TKOV_RQST and replaces those about the pending
    // request. What waits here is UPTKOVRQST, so UPTKOVCFM makes the node active, UPTKOVREJ or a
    // second expiry returns it to BACKUP, and answers to TKOVERRQST are ignored.
    derive(rows, "TKOV_UP", "TKOV_RQST", {
        R("TKOV_UP", "SWOVERCMD", "start T1, send TKOVERRQST, -> TKOV_RQST"),
        R("TKOV_UP", "EXTRACTCMD", "na"),
        F("TKOV_UP", "T1", "send UPTKOVRQST retry, start T1", "B'"),
        R("TKOV_UP", "TKOVERCFM TKOVERREJ", "ignored"),
        R("TKOV_UP", "FAILURE", "print Switchover in progress (mate node failed), A"),
        P("TKOV_UP", "ACTVRQST", "-", "mate", "send ACTVCFM, B'", "SW, send ACTVREJ(r), A"),
        P("TKOV_UP", "SWOVERRQST", "own", "mate", "send SWOVERREJ(r), B'", "SW, send SWOVERCFM, A"),
        P("TKOV_UP", "TKOVERRQST", "mate", "-", "send TKOVERCFM, B'", "SW, send TKOVERREJ(r), A"),
        P("TKOV_UP", "UPTKOVRQST", "-", "-", "send UPTKOVCFM, B'", "SW, send UPTKOVREJ(r), A"),
        R("TKOV_UP", "UPTKOVCFM", "print Switchover in progress (local network up), A"),
        R("TKOV_UP", "UPTKOVREJ", "B'"),
        P("TKOV_UP", "DNSWOVRQST", "-", "mate", "send DNSWOVREJ(r), B'", "SW, send DNSWOVCFM, A"),
    });
    return rows;
}

// ---------------------------------------------------------------------------------------------
// One case: a state, an event, what the pick sees, and what must happen.
struct Case {
    // The label is empty for plain rows and otherwise names the variant, so a failure message
    // shows which of a row's cases broke.
    std::string state, event, label;
    // The handler's second argument for events that are not the HMI's. In the pick cases its low
    // byte is the mate's network status and 0x10000 says that the mate is extracting: 0x10001 is
    // an extracting mate whose network is up.
    uint32_t value = 0;
    uint8_t localNet = 3;  // a status no row sets, so that every N0..N2 shows in the result
    int16_t own = 1, mate = 2;
    // Loaded into RmgRequestRetry and RmgStandAlone before the call. Only the rows built with F
    // and S vary them.
    uint8_t retry = 0, alone = 0;
    uint8_t reason = 0;
    std::string text;  // the pick's
    std::string action;
};

// The pick's outcome for inputs where no network or extraction rule applies: operator node,
// then current primary node, then node precedence.
bool neutralPickIsMate(const std::string &o, const std::string &c, int16_t own, int16_t mate, uint8_t *reason,
                       std::string *text)
{
    // Turns a row's "own" or "mate" into a node number of the case; "-" gives 0, which the pick
    // takes as no node set.
    auto node = [&](const std::string &w) { return w == "own" ? own : w == "mate" ? mate : int16_t(0); };
    bool toMate;
    if (node(o) != 0) {
        // A set node is either the local one or the mate, so comparing with the mate alone
        // decides. Reason and text are written with the choice because the replies and printed
        // lines quote them.
        toMate = node(o) == mate;
        *reason = 2;
        *text = toMate ? "mate node primary due to operator" : "local node primary due to operator";
    } else if (node(c) != 0) {
        toMate = node(c) == mate;
        *reason = 3;
        *text = toMate ? "mate node remains primary" : "local node remains primary";
    } else {
        // The lower number wins. The comparison is strict, so equal numbers would keep the local
        // node.
        toMate = mate < own;
        *reason = 4;
        *text = toMate ? "mate node has precedence" : "local node has precedence";
    }
    return toMate;
}

// Makes one case per event for a plain row, two for a retry or standalone row and six for a pick
// row. The pick cases walk through the rules from the strongest down, so a handler that ignores
// the pick or swaps its two actions fails at least one of them.
std::vector<Case> expand(const Row &row)
{
    std::vector<Case> out;
    for (const std::string &ev : words(row.events)) {
        Case base;
        base.state = row.state;
        base.event = ev;
        switch (row.kind) {
        case PLAIN:
            base.action = row.action;
            out.push_back(base);
            break;
        case FIRST:
            base.label = "first expiry";
            base.action = row.action;
            out.push_back(base);
            base.label = "second expiry";
            // The same case object is changed and stored again, so the fields not named here carry
            // over from the first expiry.
            base.retry = 1;
            base.action = row.other;
            out.push_back(base);
            break;
        case ALONE:
            base.label = "standalone";
            // The flag is set to 1 for the first copy and must go back to 0 before the second,
            // since both come from the same object.
            base.alone = 1;
            base.action = row.action;
            out.push_back(base);
            base.label = "with a mate";
            base.alone = 0;
            base.action = row.other;
            out.push_back(base);
            break;
        case PICK: {
            Case c = base;
            c.label = "mate extracting";
            c.value = 0x10000;
            c.localNet = 0;
            c.reason = 7;
            c.text = "mate node is extracting";
            c.action = row.other;
            out.push_back(c);
            c = base;
            c.label = "extracting mate, mate's network up";
            // With the local status at 0, a mate whose network is up would win by connectivity.
            // The local action expected here shows that extraction is judged first.
            c.value = 0x10001;
            c.localNet = 0;
            c.reason = 7;
            c.text = "mate node is extracting";
            c.action = row.other;
            out.push_back(c);
            c = base;
            c.label = "mate's network up, local unknown";
            // The mate reports 1, up, against a local status of 0, so it wins whatever the row
            // names as operator's node or current primary. This case forces the row's mate action.
            c.value = 1;
            c.localNet = 0;
            c.reason = 1;
            c.text = "mate node has better network connectivity";
            c.action = row.action;
            out.push_back(c);
            c = base;
            c.label = "local network up, mate's down";
            // The reverse of the case before: the mate reports 2, down, while the local status is
            // 1, so the local action is due with the same reason number but the other text.
            c.value = 2;
            c.localNet = 1;
            c.reason = 1;
            c.text = "local node has better network connectivity";
            c.action = row.other;
            out.push_back(c);
            // Neither side is up here, so connectivity does not decide and the row's o and c come
            // into play. Running it as node 1 and as node 2 tells a fixed choice from one by
            // number: with "-" for both, node 1 stays local and node 2 yields to the mate.
            for (int16_t own : {1, 2}) {
                c = base;
                c.label = own == 1 ? "no network news, node 1" : "no network news, node 2";
                c.own = own;
                // Swaps the pair: own 1 gives mate 2, own 2 gives mate 1.
                c.mate = int16_t(3 - own);
                c.localNet = own == 1 ? 0 : 2;
                c.value = own == 1 ? 2 : 0;
                // The call also fills the case's reason and text, which expect() later puts in
                // place of (r), SW and CHG. For STARTING's SWOVERRQST, with the operator's node
                // "own", both rounds give reason 2 and the local action.
                c.action = neutralPickIsMate(row.o, row.c, c.own, c.mate, &c.reason, &c.text) ? row.action : row.other;
                out.push_back(c);
            }
            break;
        }
        }
    }
    return out;
}

// Cuts an action at each comma followed by a space. Steps keep their inner spaces, as in "send
// ACTVRQST retry", and are taken apart later.
std::vector<std::string> split(const std::string &action)
{
    std::vector<std::string> out;
    size_t at = 0;
    // An empty action still enters the loop once; the empty step is dropped and the missing comma
    // ends it.
    while (at <= action.size()) {
        size_t comma = action.find(", ", at);
        // A comma inside a printed text is not a separator: texts here have none.
        std::string step = action.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!step.empty())
            out.push_back(step);
        if (comma == std::string::npos)
            break;
        // Moves past both characters of the separator, so the next step starts at its first letter
        // and can be compared with the keywords directly.
        at = comma + 2;
    }
    return out;
}

// What runCase compares after the call: the calls in order, the state's name, the stored network
// status and the quit flag.
struct Expected {
    std::vector<std::string> trace;
    std::string state;
    uint8_t net;
    bool quit = false;
};

// Works out the expected result from the case's text alone, without calling the controller.
// Shorthands are opened into single steps first, then each step either adds a trace line or
// changes the state, network status or quit flag.
Expected expect(const Case &c)
{
    Expected e;
    e.state = c.state;
    // Starts from the status that runCase loads, so an action without N0, N1 or N2 also demands
    // that the handler leaves it unchanged.
    e.net = c.localNet;
    bool keep = false;
    std::vector<std::string> steps;
    // The shorthands of the tables.
    for (const std::string &s : split(c.action)) {
        // A and B include the command that tells the board its new role; the primed forms leave
        // out just that command. In all four the timer is started before the state changes, and
        // the trace shows that order only as far as the calls go.
        if (s == "A")
            for (const char *x : {"hmi primary", "start T3", "send HEARTBEAT", "-> ACTIVE"})
                steps.push_back(x);
        else if (s == "A'")
            for (const char *x : {"start T3", "send HEARTBEAT", "-> ACTIVE"})
                steps.push_back(x);
        else if (s == "B")
            for (const char *x : {"hmi backup", "start T2", "-> BACKUP"})
                steps.push_back(x);
        else if (s == "B'")
            for (const char *x : {"start T2", "-> BACKUP"})
                steps.push_back(x);
        else if (s == "Down")
            for (const char *x : {"exit", "-> FROZEN"})
                steps.push_back(x);
        else if (s == "Quit")
            for (const char *x : {"quit", "-> FROZEN"})
                steps.push_back(x);
        else
            steps.push_back(s);
    }
    for (const std::string &s : steps) {
        if (s == "ignored") {
        } else if (s == "keep") {
            // Remembered until the end, because whether a cancel is due depends on the final
            // state, which a later step may still set.
            keep = true;
        } else if (s == "na") {
            // The event's name from kEvents is part of the printed text, as in "HALTCMD not
            // allowed in INITIAL state", so the two spellings must agree.
            e.trace.push_back("print " + c.event + " not allowed in " + c.state + " state");
        } else if (s == "stale" || s == "unexpected") {
            e.trace.push_back(s);
        } else if (s == "quit" || s == "exit") {
            // Both words set the flag here because runCase clears RmgRequireQuit. With that option
            // on, DOWN leaves the flag clear, which has its own test.
            e.quit = true;
        } else if (s.rfind("-> ", 0) == 0) {
            e.state = s.substr(3);
        } else if (s == "N0" || s == "N1" || s == "N2") {
            // A line is printed only when the status changes, and N0 prints nothing in any case.
            // From the default 3, N1 prints the UP line and stores 1; a second N1 would add
            // nothing.
            const uint8_t n = uint8_t(s[1] - '0');
            if (n != e.net && n == 1)
                e.trace.push_back("print Board network connectivity UP");
            if (n != e.net && n == 2)
                e.trace.push_back("print Board network connectivity DOWN");
            e.net = n;
        } else if (s == "SW") {
            e.trace.push_back("print Switchover in progress (" + c.text + ")");
        } else if (s == "CHG") {
            e.trace.push_back("print Changeover failed - " + c.text);
        } else if (s.rfind("send ", 0) == 0) {
            // "ACTVREJ(r)" with a pick reason of 4 becomes "send ACTVREJ 4 0", and "SWOVERRQST
            // extracting" becomes "send SWOVERRQST 0 2". A step without brackets or flag word has
            // 0 for both numbers.
            std::vector<std::string> w = words(s.substr(5));
            std::string type = w[0], reason = "0", flags = "0";
            const size_t paren = type.find('(');
            if (paren != std::string::npos) {
                // Takes what stands between the brackets: "FAILURE(5)" has 10 characters with the
                // bracket at 7, which leaves 10 - 7 - 2 = 1 character, the 5.
                reason = type.substr(paren + 1, type.size() - paren - 2);
                type = type.substr(0, paren);
                if (reason == "r")
                    reason = std::to_string(c.reason);
            }
            // A retry is flag 1 and an extraction 2. A mistyped word gives "?", which recSend
            // cannot produce, so the case fails.
            if (w.size() > 1)
                flags = w[1] == "retry" ? "1" : w[1] == "extracting" ? "2" : "?";
            e.trace.push_back("send " + type + " " + reason + " " + flags);
        } else {
            e.trace.push_back(s);  // hmi, start, cancel, print, log
        }
    }
    // Leaving a state first cancels its timer, unless the event is that timer's expiry or the row
    // keeps it.
    const std::string timer = kStateTimer[stateIndex(c.state)];
    // The cancel goes in front of all other steps: BACKUP's HALTCMD is expected as "cancel T2 |
    // hmi halt". A T2 expiry in BACKUP adds none, as that timer has already run out, and an event
    // that stays in its state adds none either.
    if (e.state != c.state && !timer.empty() && !keep && c.event != timer)
        e.trace.insert(e.trace.begin(), "cancel " + timer);
    return e;
}

// Joins the steps into one line, so a mismatch shows both whole sequences. The order counts as
// much as the content.
std::string show(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += (s.empty() ? "" : " | ") + x;
    return s;
}

// Calls the handler from the state table directly, in the test's own thread, and compares all that
// it left behind with expect(). The state it reads and writes is global and the previous case has
// changed it, so the inputs are loaded anew each time.
void runCase(const Case &c)
{
    SCOPED_TRACE(c.state + " " + c.event + (c.label.empty() ? "" : " (" + c.label + ")") + ": " + c.action);
    const int state = stateIndex(c.state);
    RmgState = state;
    RmgNetworkStatus = c.localNet;
    RmgNodeNum = c.own;
    RmgMateNodeNum = c.mate;
    RmgRequestRetry = c.retry;
    RmgStandAlone = c.alone;
    RmgRequireQuit = 0;
    RmgcQuit = false;
    RmgTxHeartbeats = 0;
    // The reject rows print the text of the last reason, and their expectation is "node's network
    // is not up". A reason left by an earlier case would change that line.
    RmgSetLastReason(RMG_RSN_NET_DOWN);
    g_trace.clear();
    g_hmiContext = 0;
    const uint32_t code = eventCode(c.event);
    // HMI codes such as 0x2c2001 lie below 0x20000000, while the controller's own commands, timers
    // and mate messages lie above it and take the value of the case.
    const uint32_t value = code < 0x20000000 ? 1 : c.value;  // HMI events carry the board number
    EXPECT_EQ(RmgcStates[state].handler(code, value), 0);

    const Expected e = expect(c);
    EXPECT_EQ(show(g_trace), show(e.trace));
    // Compares by name and not by number, so a failure reads as two states.
    EXPECT_STREQ(RmgcStates[RmgState].name, e.state.c_str());
    EXPECT_EQ(int(RmgNetworkStatus), int(e.net));
    EXPECT_EQ(bool(RmgcQuit), e.quit);
    // Each expected HEARTBEAT must raise the transmit counter by one. The prefix ends in a space,
    // so only that message type matches, and the count starts from the 0 set above.
    size_t heartbeats = 0;
    for (const std::string &t : e.trace)
        heartbeats += t.rfind("send HEARTBEAT ", 0) == 0;
    EXPECT_EQ(RmgTxHeartbeats.load(), heartbeats);
    // Looks at the context only when the case expects a board command, because otherwise it stays
    // at the 0 it was cleared to.
    for (const std::string &t : e.trace) {
        if (t.rfind("hmi ", 0) == 0) {
            EXPECT_EQ(g_hmiContext, 0x77u) << "board commands go on the controller's command context";
        }
    }
}

TEST_F(RmgcTableTest, EveryRowOfEveryState)
{
    const std::vector<Row> rows = allRows();
    int cases = 0;
    // Stops before index 15, FROZEN, which ignores most events and is covered by the next test.
    for (int s = 0; s < 15; s++) {
        std::set<std::string> listed;
        for (const Row &r : rows) {
            if (kStateNames[s] != std::string(r.state))
                continue;
            for (const std::string &ev : words(r.events)) {
                // insert() reports false for an event already seen. This catches a derived state
                // that both inherits and overrides an event, which would otherwise run with two
                // contradicting actions.
                EXPECT_TRUE(listed.insert(ev).second) << kStateNames[s] << " lists " << ev << " twice";
            }
            for (const Case &c : expand(r)) {
                runCase(c);
                cases++;
            }
        }
        // Every event that a state's table does not list is unexpected.
        for (const NamedEvent &e : kEvents) {
            if (listed.count(e.name))
                continue;
            // The defaults stay in force: value 0, a local status of 3 and no retry. An unexpected
            // event must leave the state and that status as they are.
            Case c;
            c.state = kStateNames[s];
            c.event = e.name;
            c.label = "not listed";
            c.action = "unexpected";
            runCase(c);
            cases++;
        }
    }
    // Each of the 15 states runs all 52 events at least once, 780 cases, and the retry, standalone
    // and pick rows add more. A smaller number would mean that rows were skipped.
    EXPECT_GT(cases, 15 * 52);
}

TEST_F(RmgcTableTest, FrozenQuitsOnShutdownAndIgnoresEveryNamedEvent)
{
    for (const NamedEvent &e : kEvents) {
        Case c;
        c.state = "FROZEN";
        c.event = e.name;
        // SHUTDN sets the quit flag and leaves the state at FROZEN, so its step is the lower-case
        // "quit", which brings no transition with it.
        c.action = std::string(e.name) == "SHUTDN" ? "quit" : frozenIgnores(e.name) ? "ignored" : "unexpected";
        runCase(c);
    }
}

// An expiry of an older arming is stale in every state, never the state's row; FROZEN ignores it.
TEST_F(RmgcTableTest, ExpiryOfAnOlderArmingIsStale)
{
    // All expiries are now reported as belonging to an older arming. SetUp puts the flag back for
    // the next test.
    g_timerCurrent = false;
    // Except for OOS, which runs no timer, each pair is a state with its own timer. Those are the
    // expiries that would act if a handler did not ask first whether they are current: BACKUP's T2
    // would take over.
    const std::vector<std::pair<const char *, const char *>> expiries = {
        {"BACKUP", "T2"}, {"ACTIVE", "T3"}, {"STARTING", "T1"}, {"LOADING", "T4"}, {"INITIAL", "T4"},
        {"EXTRACTING", "T1"}, {"TKOV_UP", "T1"}, {"ACTIVE_SWRQ", "T1"}, {"OOS", "T2"},
    };
    for (const auto &x : expiries) {
        Case c;
        c.state = x.first;
        c.event = x.second;
        c.action = "stale";
        runCase(c);
    }
    // FROZEN has a different answer: the expiry is ignored without being counted as stale,
    // although the timer is reported as not current.
    Case frozen;
    frozen.state = "FROZEN";
    frozen.event = "T2";
    frozen.action = "ignored";
    runCase(frozen);
}

// With -q, DOWN freezes the controller without ending its thread.
TEST_F(RmgcTableTest, DownWithRequireQuitLeavesTheQuitFlagClear)
{
    for (const char *state : {"INITIAL", "ACTIVE", "BACKUP", "EXTRACTING"}) {
        SCOPED_TRACE(state);
        RmgState = stateIndex(state);
        // Set again for each state together with the quit flag, because the SHUTDN at the end of
        // the round leaves that flag true.
        RmgRequireQuit = 1;
        RmgcQuit = false;
        g_trace.clear();
        RmgcStates[RmgState].handler(0x2c200c, 1);
        EXPECT_EQ(RmgState.load(), RMGC_FROZEN);
        EXPECT_FALSE(RmgcQuit);
        // SHUTDN still sets the flag.
        RmgcStates[RMGC_FROZEN].handler(RMG_SHUTDN, 0);
        EXPECT_TRUE(RmgcQuit);
    }
}

// A failed board command is counted in its own counter and the transition completes.
TEST_F(RmgcTableTest, FailedBoardCommandIsCountedAndCompletesTheRow)
{
    for (RmgErrorRow &row : RmgError)
        row.count = row.last = row.info = 0;
    // Any value other than 0 counts as a failure. This one is looked for below as the counter's
    // last, which shows that the command's own result is stored.
    g_hmiResult = 0x2c4002;
    RmgState = RMGC_BACKUP;
    // Starts at 1 so that the reset to 0 on leaving BACKUP can be seen. The trace has no line for
    // it, since a change to 0 prints nothing.
    RmgNetworkStatus = 1;
    g_trace.clear();
    RmgcStates[RMGC_BACKUP].handler(RMG_HALTCMD, 0);
    EXPECT_EQ(show(g_trace), "cancel T2 | hmi halt");
    EXPECT_EQ(RmgState.load(), RMGC_OOS);
    EXPECT_EQ(RmgNetworkStatus.load(), 0);
    EXPECT_EQ(RmgError[RMGERR_HMI_HALTBOARD].count.load(), 1u);
    EXPECT_EQ(RmgError[RMGERR_HMI_HALTBOARD].last.load(), 0x2c4002u);

    RmgState = RMGC_OOS;
    RmgcStates[RMGC_OOS].handler(RMG_LOADCMD, 0);
    EXPECT_EQ(RmgState.load(), RMGC_LOADING);
    EXPECT_EQ(RmgError[RMGERR_HMI_LOADBOARD].count.load(), 1u);
    // Adds up all the counters. With one failed halt and one failed load the sum must be 2, so
    // neither failure was counted a second time elsewhere.
    int others = 0;
    for (int i = 0; i < RMGERR_COUNT; i++)
        others += RmgError[i].count;
    EXPECT_EQ(others, 2) << "each command counts in its own row only";
}

// Against the real timers: a T2 expiry queued behind the HEARTBEAT that restarted T2 is stale and
// the backup stays; the restarted T2's own expiry then makes it take over.
TEST_F(RmgcTableTest, DeadmanExpiryQueuedBehindAHeartbeatIsStale)
{
    for (RmgErrorRow &row : RmgError)
        row.count = row.last = row.info = 0;
    RmgTimerUseTestClock(true);
    // From here the printed lines land in this recorder and not in g_trace: the takeover's line is
    // checked in posted.printed(), while g_trace holds only the board command and the heartbeat.
    RmgPostRecorder posted;  // the expiries the timer thread posts, and the printed lines
    // Starts and cancels now reach the real timer rows and leave no trace entries, so the expected
    // traces below contain none. Board commands and sends are still recorded.
    RmgcOut.startTimer = RmgcStartTimer;
    RmgcOut.cancelTimer = RmgcCancelTimer;
    RmgcTable.timerExpired = RmgcTimerExpired;
    RmgcTable.unexpected = RmgcUnexpectedEvent;
    RmgState = RMGC_BACKUP;
    // As node 2 the local node would lose by precedence as well, so the heartbeat with no network
    // news keeps the mate as primary and the handler only restarts T2.
    RmgNodeNum = 2;
    RmgMateNodeNum = 1;
    RmgNetworkStatus = 0;
    g_trace.clear();

    // The state was set by assignment and no transition ran, so the timer that goes with BACKUP
    // has to be started by hand.
    RmgcStartTimer(RMG_TIMER_T2);  // as BACKUP was entered
    RmgTimerStepClock(3000);       // the deadman expires while a heartbeat waits in the queue
    const auto queued = posted.waitEvents(1);
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_EQ(queued[0].first, RMG_T2);
    RmgcStates[RMGC_BACKUP].handler(RMG_HEARTBEAT, 0);  // the mate remains primary: T2 restarts
    // The old expiry is delivered after the restart, in the order the queue would give. Its
    // generation no longer matches, so the state stays and only the stale counter moves.
    RmgcStates[RMGC_BACKUP].handler(queued[0].first, queued[0].second);
    EXPECT_EQ(RmgState.load(), RMGC_BACKUP);
    EXPECT_EQ(show(g_trace), "");
    EXPECT_EQ(posted.printed(), "");
    EXPECT_EQ(RmgError[RMGERR_TIMER_STALE].count.load(), 1u);
    EXPECT_EQ(RmgError[RMGERR_TIMER_STALE].last.load(), RMG_T2);

    // The heartbeat restarted T2 at 3000, so this step reaches 6000, exactly when the new arming
    // is due.
    RmgTimerStepClock(3000);
    const auto own = posted.waitEvents(2);
    ASSERT_EQ(own.size(), 2u);
    // The recorder still holds the first expiry at index 0, so the one of the current arming is at
    // index 1.
    RmgcStates[RMGC_BACKUP].handler(own[1].first, own[1].second);
    EXPECT_EQ(RmgState.load(), RMGC_ACTIVE);
    EXPECT_EQ(posted.printed(), "Switchover in progress (mate node not heartbeating)\n");
    EXPECT_EQ(show(g_trace), "hmi primary | send HEARTBEAT 0 0");
    EXPECT_EQ(Rmgc_timers[RMG_TIMER_T3].handle.load(), 55u) << "ACTIVE's heartbeat timer runs";
    RmgcStopAllTimers();
    RmgTimerUseTestClock(false);
}

// A reason above 8 in the last reject is named, not indexed past the table.
TEST_F(RmgcTableTest, RejectWithUnknownReasonPrintsUnknownReason)
{
    RmgState = RMGC_ACTIVE_SWRQ;
    // Calls the handler directly and not through runCase, which would set the last reason to its
    // own value before the call.
    RmgSetLastReason(200);
    g_trace.clear();
    RmgcStates[RMGC_ACTIVE_SWRQ].handler(RMG_SWOVERREJ, 0);
    EXPECT_EQ(show(g_trace), "cancel T1 | print Changeover failed - backup can't take over [unknown reason] | "
                             "start T3 | send HEARTBEAT 0 0");
    EXPECT_EQ(RmgState.load(), RMGC_ACTIVE);
}

// ---------------------------------------------------------------------------------------------
// The primary pick as a truth table.
struct PickCase {
    // The inputs are those of the pick and the three globals that it reads. For oper and current a
    // 0 means that no node is set; result is 1 for the mate and 0 for the local node.
    uint32_t value;
    uint8_t localNet;
    int16_t own, mate, oper, current;
    int result;
    uint8_t reason;
    const char *text;
};

TEST_F(RmgcTableTest, PickPrimaryTruthTable)
{
    // The groups follow the pick's order of rules, and many rows set a weaker rule against the one
    // under test. Only the low byte of value is the network status: 0x101 counts as 1, up, so the
    // mate wins, while 0x03 is neither up nor down and loses to a local 1.
    const PickCase cases[] = {
        // 1. The mate is extracting: local, whatever else holds.
        {0x10000, 0, 1, 2, 0, 0, 0, 7, "mate node is extracting"},
        {0x10001, 0, 2, 1, 1, 1, 0, 7, "mate node is extracting"},
        {0x10002, 2, 2, 1, 0, 0, 0, 7, "mate node is extracting"},
        // 2. Better network connectivity.
        {0, 1, 2, 1, 1, 1, 0, 1, "local node has better network connectivity"},
        {2, 1, 2, 1, 1, 1, 0, 1, "local node has better network connectivity"},
        {1, 0, 1, 2, 1, 1, 1, 1, "mate node has better network connectivity"},
        {1, 2, 1, 2, 0, 0, 1, 1, "mate node has better network connectivity"},
        // Equal networks fall through: both up, both down, both unknown.
        {1, 1, 1, 2, 0, 0, 0, 4, "local node has precedence"},
        {2, 2, 2, 1, 0, 0, 1, 4, "mate node has precedence"},
        // 3. The operator's node.
        {0, 0, 1, 2, 2, 1, 1, 2, "mate node primary due to operator"},
        {0, 0, 1, 2, 1, 2, 0, 2, "local node primary due to operator"},
        {1, 1, 2, 1, 1, 0, 1, 2, "mate node primary due to operator"},
        // 4. The current primary.
        {0, 0, 1, 2, 0, 2, 1, 3, "mate node remains primary"},
        {0, 0, 2, 1, 0, 2, 0, 3, "local node remains primary"},
        // 5. Node precedence: the lower node number.
        {0, 0, 1, 2, 0, 0, 0, 4, "local node has precedence"},
        {0, 0, 2, 1, 0, 0, 1, 4, "mate node has precedence"},
        // Equal node numbers: the local node.
        {0, 0, 1, 1, 0, 0, 0, 4, "local node has precedence"},
        // A network status above 2 from the mate is not "up".
        {0x03, 1, 2, 1, 0, 0, 0, 1, "local node has better network connectivity"},
        {0x101, 0, 1, 2, 0, 0, 1, 1, "mate node has better network connectivity"},
    };
    for (const PickCase &c : cases) {
        SCOPED_TRACE(c.text);
        RmgNetworkStatus = c.localNet;
        RmgNodeNum = c.own;
        RmgMateNodeNum = c.mate;
        // A reason that no rule gives, so a pick that left the word unwritten would fail the
        // comparison.
        uint8_t reason = 0xEE;
        const char *text = "internal decision";
        EXPECT_EQ(RmgcPickPrimary(c.value, c.oper, c.current, &reason, &text), c.result);
        EXPECT_EQ(reason, c.reason);
        EXPECT_STREQ(text, c.text);
    }
    // The out words are optional.
    RmgNetworkStatus = 0;
    RmgNodeNum = 2;
    RmgMateNodeNum = 1;
    // Uses precedence to get an answer that is not the default: mate 1 is lower than own 2, so the
    // result must be 1 even with nowhere to put reason and text.
    EXPECT_EQ(RmgcPickPrimary(0, 0, 0, nullptr, nullptr), 1);
}

TEST_F(RmgcTableTest, NetworkStatusPrintsOnChangeAndStores)
{
    // Each row gives the former status, the new one and the line due. Going to 0 is silent, an
    // unchanged value is silent, and an unknown value is warned about and still stored: 0xAB is
    // found again as the former status of the last row.
    const struct {
        uint8_t from, to;
        const char *printed;
    } cases[] = {
        {0, 1, "print Board network connectivity UP"},
        {1, 1, ""},
        {1, 2, "print Board network connectivity DOWN"},
        {2, 2, ""},
        {2, 0, ""},
        {0, 0, ""},
        {1, 7, "print WARNING: Unknown network connectivity status [0x7] reported"},
        {7, 0xAB, "print WARNING: Unknown network connectivity status [0xAB] reported"},
        {0xAB, 1, "print Board network connectivity UP"},
    };
    for (const auto &c : cases) {
        RmgNetworkStatus = c.from;
        g_trace.clear();
        RmgcSetNetStatus(c.to);
        EXPECT_EQ(show(g_trace), c.printed) << int(c.from) << " -> " << int(c.to);
        EXPECT_EQ(RmgNetworkStatus.load(), c.to);
    }
}

// The request is dropped while RmgRequireQuit is set and is not remembered: clearing the option
// does nothing by itself, and the second call is what sets the flag.
TEST_F(RmgcTableTest, RequestExitHonoursRequireQuit)
{
    RmgcQuit = false;
    RmgRequireQuit = 1;
    RmgcRequestExit();
    EXPECT_FALSE(RmgcQuit);
    RmgRequireQuit = 0;
    RmgcRequestExit();
    EXPECT_TRUE(RmgcQuit);
}

// Each board command goes to the controller's command context and reports its result.
TEST_F(RmgcTableTest, BoardCommandsUseTheControllerContext)
{
    const struct {
        void (*call)();
        const char *word;
    } cmds[] = {
        {RmgHmiLoadBoard, "hmi load"}, {RmgHmiHaltBoard, "hmi halt"},   {RmgHmiStop, "hmi stop"},
        {RmgHmiStart, "hmi start"},    {RmgHmiBackup, "hmi backup"},    {RmgHmiPrimary, "hmi primary"},
        {RmgHmiStandalone, "hmi standalone"},
    };
    for (const auto &c : cmds) {
        g_trace.clear();
        // Cleared for each command, because all of them should leave the same 0x77 and the value
        // from the previous round would hide one that passed another context.
        g_hmiContext = 0;
        c.call();
        EXPECT_EQ(show(g_trace), c.word);
        EXPECT_EQ(g_hmiContext, 0x77u);
    }
}

// Ties this file's state numbers to the controller's. stateIndex and kStateTimer rely on that
// order, so a state added or moved in RmgcStates must be added or moved in both lists here.
TEST(RmgcStates, NamesInStateOrder)
{
    for (int i = 0; i < RMGC_NUM_STATES; i++)
        EXPECT_STREQ(RmgcStates[i].name, kStateNames[i]);
}

}  // namespace
