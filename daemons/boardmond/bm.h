// boardmond, the board health monitor: the board records, the settings, the board state machine and
// the threads of the daemon. The program's main is a thin entry into BmMain; tests run the same
// code in-process.
#ifndef BM_H
#define BM_H

#include "chn.h"
#include "hmi_proto.h"
#include "hsk.h"

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <string>

// Machine ids.
constexpr MachID bmMachId(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}
constexpr MachID BM_MAIN = bmMachId('M', 'A', 'I', 'N');
constexpr MachID BM_BRD0 = bmMachId('B', 'R', 'D', '0'); // + board number
constexpr MachID BM_BRD_MASK = bmMachId('B', 'R', 'D', 0);
constexpr MachID BM_ASY_MASK = bmMachId('A', 'S', 'Y', 0);
constexpr MachID BM_CMD_MASK = bmMachId('C', 'M', 'D', 0);
constexpr MachID BM_HMHS = bmMachId('H', 'M', 'H', 'S');

// Run states of a board machine.
enum {
    HMRS_STARTED = 1,
    HMRS_BACKUP = 2,
    HMRS_PRIMARY = 3,
    HMRS_STANDALONE = 4,
    HMRS_SHUTDOWN = 5,
    HMRS_FAILED = 6,
    HMRS_HALTED = 7,
    HMRS_LOADING = 8,
    HMRS_STOPPED = 9,
    HMRS_UNKNOWN = 10
};
enum { BM_LINK_CONNECTED = 1, BM_LINK_ISOLATED = 2 };
enum { BM_NET_UP = 1, BM_NET_DOWN = 2, BM_NET_UNKNOWN = 3 };

constexpr int BM_MAX_BOARDS = 32;
constexpr int BM_THREAD_SLOTS = 34; // 0 acceptor, 1 hot swap, 2..33 board threads
constexpr int BM_MSG_BUFFER = 1412;
constexpr int BM_CHANNEL = 25;       // the board manager's board-side channel
constexpr int BM_STATS_WAITERS = 16; // statistics requests outstanding at one board

// A statistics request sent to the board and not answered yet.
struct BmStatsWait {
    MachID requester; // 0: free
    std::chrono::steady_clock::time_point deadline;
};

// One board; index = board number. Only the board's own thread writes it once it runs.
struct BoardInfo {
    uint8_t board;          // 0: record not in use
    std::atomic<ChannelHandle> channel; // -1 when closed
    MachID machId;
    char loadCommand[128];  // as configured; empty: none
    // Written by the board's thread only; atomic so that other threads (and tests) may look.
    std::atomic<uint8_t> runState;
    std::atomic<uint8_t> linkState;
    std::atomic<uint8_t> netState;
    uint32_t numWaitObjs;   // 1: machine queue only; 2: channel and queue
    HskTimer *hbTimer;
    HskTimer *loadTimer;
    HostWaitHandle *waitObjs[2]; // channel, machine queue
    HostWaitHandle *loadThread;
    BmStatsWait stats[BM_STATS_WAITERS];
    bool ending;            // the shutdown row ran: the board thread returns
};

extern BoardInfo boardInfo[BM_MAX_BOARDS + 1];
extern HostWaitHandle *bmThreads[BM_THREAD_SLOTS];

// Settings: written at start-up and by a re-read, read by every thread (single words and bytes).
extern std::atomic<uint8_t> bmAlarmLevel;
extern std::atomic<uint8_t> bmTraceLevel;
extern std::atomic<bool> bmHbTraceInhibit;
extern std::atomic<uint32_t> bmHbTime;   // ms
extern std::atomic<uint32_t> bmLoadTime; // ms
extern bool bmDebug;
extern std::string bmCfgPath; // empty: the default places
// How long a statistics request waits for the board's response (ms). Tests shorten it.
extern std::atomic<uint32_t> bmStatsTimeoutMs;

// Log and messages. Texts are never format strings.
void OpenMessageLog(const char *ident);
void AddToMessageLog(const char *text);
std::string bmFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
void bmLogInternal(bool error, int number, const char *what, long value); // "ERROR:   Internal Error ..."
void bmLogChannelError(const char *call, const char *action, int board);  // "ERROR:   %s error while ..."
void bmAlarm(uint16_t level, int32_t code, const std::string &text);
constexpr int32_t BM_ALARM_INFO = 19506;
constexpr int32_t BM_ALARM_CONFIG = 19468;

// Start-up and main loop.
int BmMain(int argc, char **argv); // the program
int ServiceStart();                // 0 after shutdown, 1 when start-up failed
void ServiceStop();
int HMReadConfig(int reset);
void HMSendShutdown();
void HMDestroyThreads();
void *HMhotswapMach(void *);
// Loads the hot-swap library and opens its service: the service handle, 0 when hot swap is off.
uint32_t InitHotswapLib();
void *HMapiMach(void *); // the HMI acceptor

// Board thread and board manager (channel 25).
void *HMbrdmMach(void *record);
int BrdMgrInit(BoardInfo *b);
int BrdMgrOpenBoard(BoardInfo *b);
int BrdMgrCloseBoard(BoardInfo *b);
int BrdMgrSendRunState(BoardInfo *b, uint8_t runState);
void ChnaRxNotif(ChannelHandle handle, uint32_t key);
void ChnaTxNotif(ChannelHandle handle, uint32_t key, void *message, uint32_t value, int status);
void *brdLoadThread(void *record);
// Answers 1 to every statistics request of the board that can no longer get its response.
void bmStatsCheck(BoardInfo *b);

// The state machine.
void EventBrdMgr(BoardInfo *b, int16_t event, HostEvent *ev);
const char *bmStateName(int state);
extern const char *const events[36];
extern const char *const bmEvents[35];
// Test hook: called before each action of a row with the action's name; false skips the action.
extern bool (*bmActionHook)(BoardInfo *b, const char *action);

// Event forms that actions send.
void bmBroadcastStatus(BoardInfo *b, HostEvent *ev, uint8_t status);
void bmReply(BoardInfo *b, HostEvent *ev, uint8_t result);

#endif
