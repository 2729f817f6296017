// boardmond's process: the command line, detaching, the error log, hmi.cfg, the board records and
// threads, the main thread's wait loop and shutdown.
#include "bm.h"
#include "keyscan.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Starts, runs and ends the process. BmMain parses the options, detaches unless debugging and
// calls ServiceStart, which clears this array, initializes the dispatcher, reads hmi.cfg and
// creates the threads. mainLoop then serves events and timer wake-ups until a shutdown event or a
// failure, and shutDown ends the threads. The array is indexed by board number, so element 0 stays
// unused, and a non-zero board field marks a configured board.
BoardInfo boardInfo[BM_MAX_BOARDS + 1];
// Slot 0 holds the API thread, slot 1 the hot-swap thread, and the board threads follow from slot
// 2 in the order of their configuration keys.
HostWaitHandle *bmThreads[BM_THREAD_SLOTS];

// This and the settings below are atomic because HMReadConfig rewrites them on a reset while the
// other threads run.
std::atomic<uint8_t> bmAlarmLevel{0};
std::atomic<uint8_t> bmTraceLevel{0};
std::atomic<bool> bmHbTraceInhibit{false};
// Starting value; TIMER_HB replaces it when it is at least 100.
std::atomic<uint32_t> bmHbTime{1000};
// Starting value; TIMER_LOAD replaces it when it lies in 500..10000.
std::atomic<uint32_t> bmLoadTime{7500};
bool bmDebug = false;
std::string bmCfgPath;

namespace {

constexpr const char *kLogName = "HMIservice";
constexpr const char *kDefaultCfg = "/opt/velmora/qb/etc/hmi.cfg";
constexpr size_t kMaxCfgPath = 1023;

HostWaitHandle *g_stopEvent = nullptr;

// Positions in the wait list. mainLoop switches on the index the wait returns, so waitList must be
// filled by these names.
enum { kWaitMain, kWaitStop, kWaitAcceptor, kWaitHotswap, kWaitPipe, kWaitCount };

void bmLogRange(const char *name, long value, long low, long high, long deflt) {
    AddToMessageLog(bmFormat("WARNING: Parameter %s [%ld] out of range [%ld..%ld], using default %ld", name, value,
                             low, high, deflt)
                        .c_str());
}

// Reads an integer key; 0, or the library's result.
int cfgInt(const char *key, int32_t &value) { return HsK_GetCfg(CFG_TYPE_INT, key, &value, sizeof value); }

// One accepted TRACE word with the level and the heartbeat setting it stands for.
struct TraceSetting {
    const char *text;
    uint8_t level;
    bool inhibit;
};
constexpr TraceSetting kTraceSettings[] = {
    {"OFF", 0, false}, {"ON", 1, false}, {"LOUD", 2, false}, {"ON-NHB", 1, true}, {"LOUD-NHB", 2, true}};

// The range test comes first, so a number outside the array is never used as an index.
bool boardConfigured(int board) { return board >= 1 && board <= BM_MAX_BOARDS && boardInfo[board].board != 0; }

// Reads BOARD_NUMBER1, BOARD_NUMBER2 and so on up to the first missing key, so a gap ends the
// list: with keys 1 and 3 only, key 3 is never read. Each accepted board gets its record, its
// queue and its thread. It runs once, at start-up.
void readBoards() {
    int slot = 2;
    for (int n = 1;; ++n) {
        const std::string key = bmFormat("BOARD_NUMBER%d", n);
        int32_t board = 0;
        const int r = cfgInt(key.c_str(), board);
        if (r == HSK_EMPTY)
            break;
        if (r != 0) {
            AddToMessageLog(bmFormat("WARNING: Configuration parameter %s Invalid, board skipped", key.c_str()).c_str());
            continue;
        }
        if (board < 1 || board > BM_MAX_BOARDS) {
            AddToMessageLog(bmFormat("WARNING: Parameter %s [%ld] out of range [%ld..%ld], board skipped", key.c_str(),
                                     static_cast<long>(board), 1L, static_cast<long>(BM_MAX_BOARDS))
                                .c_str());
            continue;
        }
        // A repeated number would start a second thread on the same record.
        if (boardConfigured(board)) {
            AddToMessageLog(bmFormat("WARNING: Parameter %s [%ld] repeats a board, board skipped", key.c_str(),
                                     static_cast<long>(board))
                                .c_str());
            continue;
        }
        BoardInfo &b = boardInfo[board];
        b.board = static_cast<uint8_t>(board);
        b.channel = -1;
        // The load file is paired by key number, not board number: with BOARD_NUMBER2 = 5, board 5
        // takes SS7LOAD_FILE2. A missing key is no error and leaves the command empty.
        const std::string loadKey = bmFormat("SS7LOAD_FILE%d", n);
        char value[80] = "";
        const int lr = HsK_GetCfg(CFG_TYPE_WORD, loadKey.c_str(), value, sizeof value);
        if (lr == 0)
            std::snprintf(b.loadCommand, sizeof b.loadCommand, "%s", value);
        else if (lr != HSK_EMPTY)
            AddToMessageLog(
                bmFormat("WARNING: Configuration parameter %s Invalid, no load command", loadKey.c_str()).c_str());
        b.machId = BM_BRD0 + static_cast<uint32_t>(board);
        HostWaitHandle *queue = HsK_DispReg(b.machId);
        if (!queue) {
            bmLogInternal(false, 321, "HsK_DispReg() returned HSK_INVALID HANDLE for board", board);
            continue;
        }
        b.numWaitObjs = 1;
        b.waitObjs[1] = queue;
        uint32_t tid = 0;
        // The thread is handed &b, so the record must be filled before this call.
        bmThreads[slot] = CreateThread(nullptr, 0, HMbrdmMach, &b, 0, &tid);
        ++slot;
    }
}

// Hands the levels to the library; until then a change made by HMReadConfig has not reached it.
// The warning number tells a start (323) from a reset (324).
void applyLevels(int warning) {
    HsK_SetAlarmLvl(bmAlarmLevel);
    const int r = HsK_SetTraceLvl(bmTraceLevel);
    if (r != 0)
        bmLogInternal(false, warning, "Unable to set trace level", r);
}

int createTimerPipe(HostWaitHandle *&handle) {
    if (pipe(pipefds) != 0) {
        std::printf("Error creating pipe: %s (%d)\n", std::strerror(errno), errno);
        return -1;
    }
    // Both ends are made non-blocking, so neither a full pipe nor an empty one can stall its user.
    for (int fd : pipefds) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0) {
            std::printf("Error getting pipe information: %s (%d)\n", std::strerror(errno), errno);
            return -1;
        }
        if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            std::printf("Error setting pipe to NONBLOCK: %s (%d)\n", std::strerror(errno), errno);
            return -1;
        }
    }
    handle = CreateSemaphore(0, 0, nullptr, nullptr);
    if (!handle) {
        std::printf("Error creating pipe handle: %s (%d)\n", std::strerror(errno), errno);
        return -1;
    }
    // The semaphore is created only to obtain a handle; turning it into a descriptor handle on the
    // read end lets the main loop wait for the pipe together with events and threads.
    handle->type = HSK_HANDLE_DESCRIPTOR;
    handle->descriptor.fd = pipefds[0];
    return 0;
}

// The order matters: the machines are told to stop before their threads are destroyed, and the
// dispatcher stops only after that.
void shutDown() {
    HMSendShutdown();
    HMDestroyThreads();
    HsK_DispRemove(BM_MAIN);
    HsK_Stop();
    bmAlarm(3, BM_ALARM_INFO, "HMI exiting");
}

// Serves one wake-up at a time. A break goes back to the wait, while a return leads ServiceStart
// into shutDown.
void mainLoop(HostWaitHandle **waitList) {
    HostEvent ev;
    for (;;) {
        const int r = WaitForMultipleObjects(kWaitCount, waitList, 0, -1);
        switch (r) {
        case kWaitMain: {
            const int got = HsK_RetrieveEvent(BM_MAIN, &ev);
            // A wake-up without an event in the queue is harmless: wait again.
            if (got == HSK_EMPTY)
                break;
            if (got != 0) {
                bmLogInternal(true, 305, "MAIN Unable to retrieve event", got);
                return;
            }
            if (ev.code == HMAPI_EV_SHUTDN) {
                HsK_Trace(BM_MAIN, "MAIN", "SHUTDOWN");
                return;
            }
            if (ev.code == HMAPI_EV_RESET) {
                HsK_Trace(BM_MAIN, "MAIN", "RESET");
                // A reset re-reads levels and timers only; the boards and their threads stay as
                // they are.
                HMReadConfig(1);
                applyLevels(324);
                break;
            }
            // A machine id is four characters packed into 32 bits, the highest byte first, and is
            // printed as such: 0x484D4853 reads HMHS.
            const uint32_t s = ev.source;
            AddToMessageLog(bmFormat("WARNING: Internal Error %d: Unknown event %d from: %c%c%c%c to: %s", 332, ev.code,
                                     static_cast<int>(s >> 24 & 0xFF), static_cast<int>(s >> 16 & 0xFF),
                                     static_cast<int>(s >> 8 & 0xFF), static_cast<int>(s & 0xFF), "MAIN")
                                .c_str());
            break;
        }
        case kWaitPipe:
            TimerExp();
            break;
        case kWaitStop:
        case kWaitAcceptor:
        case kWaitHotswap:
            // None of these objects is signalled in normal running: a thread handle here means
            // that the thread has ended.
            bmLogInternal(true, 301, "Thread failed/waitEvent signaled, stopping HMI", r);
            return;
        default:
            bmLogInternal(true, 306, "MAIN Wait Object Error", GetLastError());
            return;
        }
    }
}

} // namespace

// --- log and messages ---

void OpenMessageLog(const char *ident) { openlog(ident, LOG_PID, LOG_USER); }

void AddToMessageLog(const char *text) {
    // Saved first, since the output calls may change errno. It is not reset afterwards, so the
    // next message can carry the same error text.
    const int e = errno;
    if (bmDebug) {
        if (e != 0)
            std::fprintf(stderr, "HMI System error: %s: errno(%d)\n", text, e);
        else
            std::fprintf(stderr, "HMI System error: %s\n", text);
        return;
    }
    if (e != 0)
        syslog(LOG_ERR, "HMI System error: %s: %m", text);
    else
        syslog(LOG_ERR, "HMI System error: %s", text);
}

std::string bmFormat(const char *format, ...) {
    // Longer text is cut to 1023 characters; vsnprintf still terminates it.
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// Logs under a fixed number that identifies the place in the code, with one value in brackets;
// error picks the ERROR or WARNING prefix.
void bmLogInternal(bool error, int number, const char *what, long value) {
    AddToMessageLog(bmFormat(error ? "ERROR:   Internal Error %d: %s [%ld]" : "WARNING: Internal Error %d: %s [%ld]",
                             number, what, value)
                        .c_str());
}

void bmLogChannelError(const char *call, const char *action, int board) {
    AddToMessageLog(bmFormat("ERROR:   %s error while %s QB board %d (%s)", call, action, board,
                             chn_get_error_str(chn_get_last_error()))
                        .c_str());
}

void bmAlarm(uint16_t level, int32_t code, const std::string &text) { HsK_Alarm(level, text.c_str(), code); }

// --- configuration ---

int HMReadConfig(int reset) {
    int32_t v = 0;
    int r;

    // Set to the default first, so a missing, unreadable or out-of-range key ends at 0, on a reset
    // too.
    bmAlarmLevel = 0;
    r = cfgInt("ALARM_LEVEL", v);
    if (r == 0) {
        if (v < 0 || v > 3)
            bmLogRange("ALARM_LEVEL", v, 0, 3, 0);
        else
            bmAlarmLevel = static_cast<uint8_t>(v);
    } else if (r != HSK_EMPTY) {
        bmAlarm(3, BM_ALARM_CONFIG,
                bmFormat("WARNING: Configuration parameter %s Invalid, Using default [%ld]", "ALARM_LEVEL", 0L));
    }

    bmTraceLevel = 0;
    bmHbTraceInhibit = false;
    char trace[80] = "";
    r = HsK_GetCfg(CFG_TYPE_WORD, "TRACE", trace, sizeof trace);
    if (r == 0) {
        // The word must match a table entry exactly, capitals included. LOUD-NHB, for example,
        // gives level 2 and keeps BMGR_EV_TXMON out of the machine trace.
        const TraceSetting *found = nullptr;
        for (const TraceSetting &t : kTraceSettings)
            if (std::strcmp(trace, t.text) == 0)
                found = &t;
        if (found) {
            bmTraceLevel = found->level;
            bmHbTraceInhibit = found->inhibit;
        } else {
            // Makes an unknown word count as a failed read, so that the test below reports both.
            r = -1;
        }
    }
    if (r != 0 && r != HSK_EMPTY)
        bmAlarm(3, BM_ALARM_CONFIG, bmFormat("WARNING: Configuration parameter %s Invalid, Using default [%s]", "TRACE", "Off"));

    if (cfgInt("TIMER_HB", v) == 0) {
        if (v >= 100)
            bmHbTime = static_cast<uint32_t>(v);
        else
            bmLogRange("Heart Beat", v, 100, 2147483647L, 1000);
    }
    if (cfgInt("TIMER_LOAD", v) == 0) {
        if (v >= 500 && v <= 10000)
            bmLoadTime = static_cast<uint32_t>(v);
        else
            bmLogRange("Load Time", v, 500, 10000, 7500);
    }
    // Boards are read at the first call only: readBoards also creates threads, which must not
    // happen twice.
    if (reset)
        return 0;
    readBoards();
    return 0;
}

// --- start-up, main loop, shutdown ---

void HMSendShutdown() {
    HostEvent ev{};
    ev.code = HMAPI_EV_SHUTDN;
    ev.length = 0;
    const int r = HsK_SendEvent(BM_MAIN, HSK_ALL_BUT_SENDER, &ev);
    if (r != 0)
        bmLogInternal(true, 302, "MAIN Unable to send event", r);
}

void HMDestroyThreads() {
    // Gives the threads time to act on the shutdown event and end by themselves before they are
    // destroyed.
    ThreadSleep(2);
    // Taken by reference because the call needs the address of the slot itself; slots that were
    // never filled are null and skipped.
    for (HostWaitHandle *&t : bmThreads)
        if (t)
            HsK_DestroyThread(&t, 1);
}

// Signals the main loop's stop object, which mainLoop answers by returning. Without an event,
// before start-up or after the end, it does nothing.
void ServiceStop() {
    if (g_stopEvent) {
        SetEvent(g_stopEvent);
        DestroyEvent(g_stopEvent);
        g_stopEvent = nullptr;
    }
}

static bool ReportStatusToSCMgr() { return true; }

// Returns 1 when a start-up step fails and 0 once the main loop has ended, whatever ended it.
int ServiceStart() {
    std::printf("HMI: SS7 Monitor version %s %s\n", "1.0", __DATE__);
    chn_init(0, nullptr);
    for (BoardInfo &b : boardInfo) {
        // Cleared field by field: other threads may look at the atomic ones at any time.
        b.board = 0;
        b.channel = 0;
        b.machId = 0;
        b.loadCommand[0] = '\0';
        b.runState = 0;
        b.linkState = 0;
        b.netState = 0;
        b.numWaitObjs = 0;
        b.hbTimer = b.loadTimer = nullptr;
        b.waitObjs[0] = b.waitObjs[1] = nullptr;
        b.loadThread = nullptr;
        b.ending = false;
        for (BmStatsWait &w : b.stats)
            w.requester = 0;
    }

    g_stopEvent = CreateEvent(nullptr, 1, 0, nullptr);
    if (!g_stopEvent || !ReportStatusToSCMgr())
        return 1;

    int r;
    // A path given with -c is tried alone. Without one, the default path comes first and then
    // hmi.cfg, a relative name; DaemonInit has already changed to the root directory by then,
    // unless -d was given.
    if (!bmCfgPath.empty()) {
        r = HsK_Init("HMI", bmCfgPath.c_str(), nullptr);
        if (r != 0) {
            AddToMessageLog(
                bmFormat("WARNING: Unable to initialize from config file (%s) [%ld]\n", bmCfgPath.c_str(), static_cast<long>(r))
                    .c_str());
            return 1;
        }
    } else {
        r = HsK_Init("HMI", kDefaultCfg, nullptr);
        if (r != 0) {
            AddToMessageLog(bmFormat("WARNING: Unable to initialize from default directory, retrying [%ld]\n",
                                     static_cast<long>(r))
                                .c_str());
            r = HsK_Init("HMI", "hmi.cfg", nullptr);
            if (r != 0) {
                AddToMessageLog(
                    bmFormat("ERROR: Unable to initialize dispatcher from local hmi.cfg [%ld]\n", static_cast<long>(r))
                        .c_str());
                return 1;
            }
        }
    }

    HostWaitHandle *waitList[kWaitCount] = {};
    waitList[kWaitMain] = HsK_DispReg(BM_MAIN);
    if (!waitList[kWaitMain]) {
        bmLogInternal(true, 304, "Unable to register MAIN machine", 0);
        return 1;
    }
    // Must come before the hot-swap thread is created: it registers the board queues, and an
    // insert event for an unregistered board would make that thread declare the board foreign.
    HMReadConfig(0);
    applyLevels(323);

    uint32_t tid = 0;
    bmThreads[0] = CreateThread(nullptr, 0, HMapiMach, nullptr, 0, &tid);
    if (!bmThreads[0]) {
        std::printf("Error %ld creating API thread\n", GetLastError());
        return 1;
    }
    bmThreads[1] = CreateThread(nullptr, 0, HMhotswapMach, nullptr, 0, &tid);
    if (!bmThreads[1]) {
        std::printf("Error %ld creating HOTSWAP thread\n", GetLastError());
        return 1;
    }

    HostWaitHandle *pipeHandle = nullptr;
    if (createTimerPipe(pipeHandle) != 0)
        return 1;
    // The remaining entries can be filled only now that every object exists; mainLoop waits on all
    // five.
    waitList[kWaitStop] = g_stopEvent;
    waitList[kWaitAcceptor] = bmThreads[0];
    waitList[kWaitHotswap] = bmThreads[1];
    waitList[kWaitPipe] = pipeHandle;

    mainLoop(waitList);
    shutDown();
    CloseHandle(pipeHandle);
    DestroyEvent(g_stopEvent);
    g_stopEvent = nullptr;
    // Done after shutDown, when the board threads that use these records have been destroyed.
    for (BoardInfo &b : boardInfo) {
        if (b.loadThread)
            CloseHandle(b.loadThread);
        b.loadThread = nullptr;
    }
    return 0;
}

// --- the program ---

namespace {

int usage() {
    std::fprintf(stderr, "Usage: %s <-d> <-v> <-c cfgfile> <-a alarmfile>\n", kLogName);
    AddToMessageLog("Invalid commandline parameter");
    return -1;
}

// Runs before any thread exists, which fork requires here because the child keeps only the calling
// thread. The parent exits with 0, and the child leaves the terminal's session through setsid.
int DaemonInit() {
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid > 0)
        std::exit(0);
    setsid();
    close(0);
    close(1);
    // open returns the lowest free descriptor, so these two calls put /dev/null on 0 and 1, which
    // were just closed.
    open("/dev/null", O_RDWR);
    open("/dev/null", O_RDWR);
    if (chdir("/") != 0)
        return -1;
    umask(022); // load commands must not create world-writable files
    return 0;
}

} // namespace

int BmMain(int argc, char **argv) {
    OpenMessageLog(kLogName);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    // Cleared so that a first log message does not carry an error left from before main.
    errno = 0;
    // Silences getopt's own messages; usage reports the mistake instead.
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, "dva:c:")) != -1) {
        switch (c) {
        case 'd':
            bmDebug = true;
            break;
        // Accepted without effect; -a still consumes its argument.
        case 'v':
        case 'a':
            break;
        case 'c':
            if (std::strlen(optarg) > kMaxCfgPath)
                return usage();
            bmCfgPath = optarg;
            break;
        default:
            return usage();
        }
    }
    if (!bmDebug && DaemonInit() != 0) {
        AddToMessageLog("Unable to daemonize");
        return -1;
    }
    const int r = ServiceStart();
    if (r != 0)
        return r;
    AddToMessageLog("Daemon returning");
    return 0;
}
