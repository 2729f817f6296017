// hapair, the redundancy manager of a two-host pair: the declarations its parts share (settings,
// framework objects, events, the controller, the mate link and timers, the event log and console).
#ifndef HAPAIR_RMG_H
#define HAPAIR_RMG_H

#include "hmi_proto.h"
#include "hmisvc.h"
#include "orv.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------------------------
// Settings: written by the command line before any thread starts, only read afterwards.
extern int16_t RmgBoardNum;       // -b 1..8
extern int16_t RmgNodeNum;        // -n 1..2
extern char RmgMateNodeName[80];  // -m, empty: the local host
extern int16_t RmgLocalPort;      // -l
extern int16_t RmgRemotePort;     // -p
extern int16_t RmgTraceLvl;       // -t
extern int16_t RmgRequireQuit;    // -q
extern uint8_t RmgStandAlone;     // the ports are equal and no mate is named

// Framework objects.
extern OrvQueue CtlrFsmQueue;
extern OrvQueue UserIfQueue;
extern OrvContext CtlrFsmAsyncHd;  // "RMGASYN": board events
extern OrvContext CtlrFsmCmdHd;    // "RMGCMD": the controller's commands, its own events, traces
extern OrvContext UserIfCmdHd;     // "RMGUI": the console's commands and the task-name lookup

// ---------------------------------------------------------------------------------------------
// Controller events besides the HMI events (HMI_EVN_* of hmisvc.h). The mate message types
// (RmgMsgType) are the same numbers as their events.
enum : uint32_t {
    RMG_SHUTDN = 0x20002001,
    RMG_HALTCMD = 0x20002002,
    RMG_LOADCMD = 0x20002003,
    RMG_SWOVERCMD = 0x20002004,
    RMG_EXTRACTCMD = 0x20002005,
    RMG_T1 = 0x2000200a,
    RMG_T2 = 0x2000200b,
    RMG_T3 = 0x2000200c,
    RMG_T4 = 0x2000200d,
    RMG_HEARTBEAT = 0x20002011,
    RMG_FAILURE = 0x20002012,
    RMG_ACTVRQST = 0x20002021,
    RMG_ACTVCFM = 0x20002022,
    RMG_ACTVREJ = 0x20002023,
    RMG_SWOVERRQST = 0x20002031,
    RMG_SWOVERCFM = 0x20002032,
    RMG_SWOVERREJ = 0x20002033,
    RMG_TKOVERRQST = 0x20002041,
    RMG_TKOVERCFM = 0x20002042,
    RMG_TKOVERREJ = 0x20002043,
    RMG_UPTKOVRQST = 0x20002051,
    RMG_UPTKOVCFM = 0x20002052,
    RMG_UPTKOVREJ = 0x20002053,
    RMG_DNSWOVRQST = 0x20002061,
    RMG_DNSWOVCFM = 0x20002062,
    RMG_DNSWOVREJ = 0x20002063,
    RMG_STATECHANGE = 0x20002080,
    RMG_ERROR = 0x20002081,
    RMG_PROGRESS = 0x20002082,
    RMG_FREEZE = 0x20002083,
    RMG_ALL = 0x20002090,  // every row of the event table (TRACE SET ALL)
    RMG_EOL = 0x20002091
};

// Reason codes of the mate messages.
enum : uint8_t {
    RMG_RSN_SUCCESS = 0,
    RMG_RSN_NET_DOWN = 1,
    RMG_RSN_OPER_CMD = 2,
    RMG_RSN_REMAIN_PRI = 3,
    RMG_RSN_PRECEDENCE = 4,
    RMG_RSN_LOADING = 5,
    RMG_RSN_OOS = 6,
    RMG_RSN_EXTRACTING = 7,
    RMG_RSN_EXTRACTED = 8
};
// RmgErrorReasons name, "UNKNOWN" above 8; RmgcMsgFailReason text, "unknown reason" above 8.
const char *RmgReasonName(uint32_t reason);
const char *RmgReasonText(uint32_t reason);
// The reason of the last reject received from the mate (set by the receiver).
void RmgSetLastReason(uint8_t reason);
uint8_t RmgLastReason();

// ---------------------------------------------------------------------------------------------
// Controller states (RmgcStates: the state number is the row index).
enum RmgcStateId : int {
    RMGC_INITIAL = 0,
    RMGC_STARTING,
    RMGC_START_UP,
    RMGC_START_DOWN,
    RMGC_LOADING,
    RMGC_ACTIVE,
    RMGC_ACTIVE_SWRQ,
    RMGC_ACTIVE_DOWN,
    RMGC_BACKUP,
    RMGC_TKOV_RQST,
    RMGC_TKOV_UP,
    RMGC_OOS,
    RMGC_STANDALONE,
    RMGC_EXTRACTING,
    RMGC_EXTRACTED,
    RMGC_FROZEN,
    RMGC_NUM_STATES
};
typedef int (*RmgcStateHandler)(uint32_t event, uint32_t value);
struct RmgcStateRow {
    char name[16];
    RmgcStateHandler handler;
};
extern const RmgcStateRow RmgcStates[RMGC_NUM_STATES];

int RmgcStateInitial(uint32_t event, uint32_t value);
int RmgcStateStarting(uint32_t event, uint32_t value);
int RmgcStateStartUp(uint32_t event, uint32_t value);
int RmgcStateStartDown(uint32_t event, uint32_t value);
int RmgcStateLoading(uint32_t event, uint32_t value);
int RmgcStateActive(uint32_t event, uint32_t value);
int RmgcStateActiveSwrq(uint32_t event, uint32_t value);
int RmgcStateActiveDown(uint32_t event, uint32_t value);
int RmgcStateBackup(uint32_t event, uint32_t value);
int RmgcStateTkovRqst(uint32_t event, uint32_t value);
int RmgcStateTkovUp(uint32_t event, uint32_t value);
int RmgcStateOos(uint32_t event, uint32_t value);
int RmgcStateStandalone(uint32_t event, uint32_t value);
int RmgcStateExtracting(uint32_t event, uint32_t value);
int RmgcStateExtracted(uint32_t event, uint32_t value);
int RmgcStateFrozen(uint32_t event, uint32_t value);

// Controller variables: written by the controller thread, read by the console without a lock.
extern std::atomic<int> RmgState;
extern std::atomic<uint8_t> RmgNetworkStatus;  // 0 unknown, 1 up, 2 down
extern std::atomic<int16_t> RmgMateNodeNum;    // from the last mate datagram
extern std::atomic<uint8_t> RmgRequestRetry;   // bit 0 of the flags of the last request sent
extern std::atomic<uint32_t> RmgTxHeartbeats;
extern std::atomic<uint32_t> RmgRxHeartbeats;
extern std::atomic<bool> RmgcQuit;

void *RmgCfsmThread(void *arg);
int RmgcDispatchFsm(int state, uint32_t event, uint32_t value);
void RmgcInit();
// Starts RmgCfsmThread detached: 0 or the error number. RmgcWaitThreadEnd waits at most timeoutMs
// for the thread to end; false when it still runs.
int RmgcStartThread();
bool RmgcWaitThreadEnd(int timeoutMs);
void RmgcRequestExit();
void RmgcSetNetStatus(uint8_t status);
// 1 when the mate is to be primary, 0 when the local node is.
int RmgcPickPrimary(uint32_t value, int16_t operNode, int16_t currentNode, uint8_t *reason, const char **text);
// The calls of the controller's table besides RmgcOut: the report of an event that its cell refuses
// (stale or unexpected), the error it logs, and whether a timer event is the running arming's
// expiry. The daemon points at the real calls, the controller's tests at recorders.
struct RmgcTableCalls {
    void (*unexpected)(uint32_t event);                       // RmgcUnexpectedEvent
    void (*logError)(const char *function, const char *text);  // LogError
    bool (*timerExpired)(uint32_t event, uint32_t value);      // RmgcTimerExpired
};
extern RmgcTableCalls RmgcTable;

// Board commands on CtlrFsmCmdHd, each followed by RmgHmiResult.
void RmgHmiLoadBoard();
void RmgHmiHaltBoard();
void RmgHmiStop();
void RmgHmiStart();
void RmgHmiBackup();
void RmgHmiPrimary();
void RmgHmiStandalone();

// The HMI client calls as hapair makes them; tests put recorders in their place.
struct RmgHmiClient {
    int (*statusReq)(uint32_t context, HmiBoardStatus *status, int zero);
    int (*reset)(uint32_t context);
    int (*loadBoard)(uint32_t context);
    int (*haltBoard)(uint32_t context);
    int (*stop)(uint32_t context);
    int (*start)(uint32_t context);
    int (*backup)(uint32_t context);
    int (*primary)(uint32_t context);
    int (*standalone)(uint32_t context);
};
extern RmgHmiClient RmgHmi;

// What the controller does to the mate link, the timers and standard output; the daemon points at
// the real calls, the controller's tests at recorders.
struct RmgcOutputs {
    void (*send)(uint32_t type, uint8_t reason, uint32_t flags);  // RmgCommSend
    void (*startTimer)(int index);                                // RmgcStartTimer
    void (*cancelTimer)(int index);                               // RmgcCancelTimer
    void (*print)(const char *text);                              // standard output, flushed
};
extern RmgcOutputs RmgcOut;
// Formats one text and hands it to RmgcOut.print. Texts from outside are arguments, never formats.
void RmgPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------------------------
// Framework set-up. The one {service, manager} pair of orvInitialize, and the open record whose
// argument words RmgOpenHmiService sets before each open.
extern const OrvServiceName HmiServiceNames[1];
extern OrvOpenServiceRecord HmiOpenSvcLst;
int RmgParseArgs(int argc, char **argv);
void RmgUsage(const char *program);
int RmgQueueInit();
int RmgOpenHmiService(const char *name, uint32_t kind, uint32_t mode, OrvQueue queue, OrvContext *context);
void RmgDestroyQueues();
int RmgSendEvent(OrvContext context, uint32_t event, uint32_t value);

// ---------------------------------------------------------------------------------------------
// Mate link. The 16-byte datagram, little-endian type.
struct RmgMsg {
    char signature[4];  // "RGMR"
    uint32_t type;
    uint8_t version;  // 1
    uint8_t node;
    uint8_t reason;
    uint8_t netStatus;
    uint8_t extracting;
    uint8_t pad[3];
};
static_assert(sizeof(RmgMsg) == 16, "RmgMsg is 16 bytes");
enum : uint32_t { RMG_SEND_RETRY = 1, RMG_SEND_EXTRACTING = 2 };
bool RmgIsMsgType(uint32_t type);  // one of the 17 RmgMsgType values
int RmgCommInit();
void RmgCommCleanup();
void RmgCommSend(uint32_t type, uint8_t reason, uint32_t flags);

// What one received datagram (len bytes) is: the decoding of the receiver, kept apart from the
// socket. A datagram to post fills the message's fields and its event value.
enum RmgRxVerdict : int {
    RMG_RX_POST = 0,
    RMG_RX_SHORT,          // under 16 bytes
    RMG_RX_LONG,           // over 16 bytes
    RMG_RX_BAD_SIGNATURE,  // signature: the first four bytes as a host-order word
    RMG_RX_BAD_TYPE        // not one of the 17 message types
};
struct RmgRxMsg {
    uint32_t signature;
    uint32_t type;
    uint8_t node;
    uint8_t reason;
    uint32_t value;  // the mate's network status, + 0x10000 when it is extracting
};
RmgRxVerdict RmgMsgDecode(const uint8_t *data, size_t len, RmgRxMsg *msg);
// The 16 bytes of one datagram from this node.
void RmgMsgEncode(uint32_t type, uint8_t node, uint8_t reason, uint8_t netStatus, bool extracting,
                  uint8_t out[sizeof(RmgMsg)]);

// Where the receiver and the timer thread hand their events and warnings: RmgSendEvent on
// CtlrFsmCmdHd and RmgTrace in the daemon; tests put recorders in their place.
struct RmgCommOutputs {
    int (*post)(uint32_t event, uint32_t value);
    void (*trace)(uint32_t severity, const std::string &text);
};
extern RmgCommOutputs RmgCommOut;

// ---------------------------------------------------------------------------------------------
// Timers: four logical timers on one process timer.
enum { RMG_TIMER_T1 = 0, RMG_TIMER_T2, RMG_TIMER_T3, RMG_TIMER_T4, RMG_NUM_TIMERS };
struct RmgTimerRow {
    const char *name;
    uint32_t ms;
    std::atomic<uint32_t> handle;  // 0: not running
    uint32_t event;
};
extern RmgTimerRow Rmgc_timers[RMG_NUM_TIMERS];
uint32_t RmgStartTimer(uint32_t ms, uint32_t event, int reload);  // 55, or 0 on failure
void RmgStopTimer();
void RmgcStartTimer(int index);
void RmgcCancelTimer(int index);
void RmgcStopAllTimers();
// Whether a timer event is the expiry of the arming that still runs (the row then stops running);
// false for an expiry of an older arming, which the controller treats as stale.
bool RmgcTimerExpired(uint32_t event, uint32_t value);
void RmgcUnexpectedEvent(uint32_t event);  // the stale or the unexpected report
const RmgTimerRow *RmgGetTimerDesc(uint32_t event);
// The timer thread: started on the first RmgStartTimer; 0, or -1 when it cannot start.
int InstallITimer();
// For tests only: the process timer runs on a clock that moves only by RmgTimerStepClock, which
// returns once every expiry that the step reached has been posted.
void RmgTimerUseTestClock(bool on);
void RmgTimerStepClock(uint32_t ms);
// For tests only: while on, the timer's clock cannot be read, so that every arming fails.
void RmgTimerFailClock(bool on);

// ---------------------------------------------------------------------------------------------
// Event log, trace and error counters.
enum RmgErrorIndex : int {
    RMGERR_MESSAGE = 0,
    RMGERR_TIMER_START,
    RMGERR_TIMER_CANCEL,
    RMGERR_TIMER_STALE,
    RMGERR_UDP_COMMSEND,
    RMGERR_HMI_LOADBOARD,
    RMGERR_HMI_HALTBOARD,
    RMGERR_HMI_STOP,
    RMGERR_HMI_START,
    RMGERR_HMI_BACKUP,
    RMGERR_HMI_PRIMARY,
    RMGERR_HMI_STANDALONE,
    RMGERR_HMI_STATUS,
    RMGERR_COUNT
};
struct RmgErrorRow {
    std::atomic<uint32_t> count;
    std::atomic<uint32_t> last;
    std::atomic<uint32_t> info;
};
extern RmgErrorRow RmgError[RMGERR_COUNT];
void RmgCountError(int row, uint32_t last, uint32_t info);  // count + 1, last, info

void LogEntry(uint32_t event, int state, const char *function, const char *description);
uint32_t LogEvent(uint32_t event);
void LogStateChange(int state);
void LogError(const char *function, const char *text);
void LogProgress(const char *function, const char *text);
std::string LogNameEvent(uint32_t event);
std::string LogNameState(int state);

// One row of the event table: what the log does with each event (TRACE SET changes the flags).
struct LogEventRow {
    uint32_t event;
    char id[16];
    std::atomic<uint8_t> logStdOut;
    std::atomic<uint8_t> logMemory;
    std::atomic<uint8_t> triggerStop;
    std::atomic<uint8_t> freeze;
    char name[32];
};
enum { LOG_EVENT_ROWS = 49, LOG_RING_SIZE = 256 };
extern LogEventRow logEventInfo[LOG_EVENT_ROWS];

// One log record (event 0: empty).
struct RmgLogEntry {
    uint32_t event;
    uint8_t state;
    uint32_t time;
    char function[32];
    char description[80];
};

// The line of a record on standard output (RmgPrintf), in the form that fits what it carries.
void LogStdOut(uint32_t time, uint32_t event, int state, const char *function, const char *description);
// "MM/DD hh:mm:ss" of a time in local time.
std::string LogTimestamp(uint32_t time);
void LogShowEntry(const RmgLogEntry &entry);
void LogShowCurrent();
void LogShowCapture();
void LogClearCapture();
void LogShowConfig();
void LogSetEvent(uint32_t event, uint8_t logStdOut, uint8_t logMemory, uint8_t triggerStop, uint8_t freeze);
uint32_t LogGetEventId(const char *name, int reserved);
std::string LogNameEventID(uint32_t event);
std::string LogNetStatus(int status);
// Empties both rings and gives every row its flags of start-up (tests start from here).
void LogReset();

// Traces on CtlrFsmCmdHd, tag 0x4003: severity 0 debug, 1 alarm or warning, 2 error.
void RmgTrace(uint32_t severity, const std::string &text);
// "ERROR:   Internal Error %d: %s [%d]" traced, "%s [error %d (0x%X)]" logged under "INT_ERROR".
void RmgInternalError(int code, const char *text, int32_t info);
// "ALARM:   Unexpected event %s in state %s" traced, "event %s in state %s" under "UNEXPECTED".
void RmgReportUnexpected(uint32_t event, int state);
void RmgHmiResult(const char *function, int result, int counter);

// The console and the controller's task-name lookup share UserIfCmdHd: one transaction at a time.
// timeoutMs < 0 waits without limit; false when the wait ran out.
bool RmgUserIfLock(int timeoutMs);
void RmgUserIfUnlock();

int RmgCmdProc();
void RmgShowStatus(int zero);

#endif
