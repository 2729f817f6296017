// The controller thread and its dispatch: one event at a time from the controller's queue, counted,
// traced, announced, logged and handed to the handler of the current state.
#include "rmg.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

// Board and mate news: the line printed on standard output for each such event.
struct RmgcNews {
    uint32_t event;
    const char *text;
};
constexpr RmgcNews kNews[] = {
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

const char *news_text(uint32_t event)
{
    for (const RmgcNews &n : kNews)
        if (n.event == event)
            return n.text;
    return nullptr;
}

// The trace fold: repeats of the periodic events in one state are traced once, and the next line
// traced starts with "*" to show that lines were left out.
struct TraceFold {
    const char *prefix = " ";
    uint32_t event = 0;
    int state = -1;
} g_fold;

// The end of the controller thread, for the process that waits for it before it destroys the queues.
// It lives as long as the process: the detached thread may still be leaving when the process ends.
struct ThreadEnd {
    std::mutex mu;
    std::condition_variable cv;
    bool running = false;
};
ThreadEnd &g_end = *new ThreadEnd;

} // namespace

void RmgcInit()
{
    RmgcQuit = false;
    RmgRequestRetry = 0;
    RmgTxHeartbeats = 0;
    RmgRxHeartbeats = 0;
    g_fold = TraceFold{};
    LogStateChange(RMGC_INITIAL);
}

int RmgcDispatchFsm(int state, uint32_t event, uint32_t value)
{
    if (state < 0 || state >= RMGC_NUM_STATES) {
        RmgInternalError(900, "RMGC invalid state", state);
        return -1;
    }
    if (event == RMG_HEARTBEAT)
        ++RmgRxHeartbeats;

    if ((event == RMG_HEARTBEAT || event == RMG_T3) && event == g_fold.event && state == g_fold.state) {
        g_fold.prefix = "*";
    } else {
        char line[128];
        std::snprintf(line, sizeof line, "%sRMGC State: %-12.12s  Event: %-18.18s", g_fold.prefix,
                      RmgcStates[state].name, LogNameEvent(event).c_str());
        RmgTrace(0, line);
        g_fold.prefix = " ";
        g_fold.event = event;
        g_fold.state = state;
    }

    if (const char *news = news_text(event))
        RmgPrintf("Board %d, Node %d  %s\n", RmgBoardNum, RmgNodeNum, news);

    event = LogEvent(event);
    return RmgcStates[state].handler(event, value);
}

void *RmgCfsmThread(void *)
{
    RmgTrace(0, "DEBUG:   RMG Controller FSM started");
    LogProgress("DEBUG", "RMG Controller FSM started");
    RmgcInit();
    while (!RmgcQuit) {
        FrameworkEvent ev{};
        const int rc = orvWaitEvent(CtlrFsmQueue, &ev, -1);
        if (rc != 0) {
            RmgInternalError(260, "RMGC Wait Event Error", rc);
            if (!RmgRequireQuit)
                RmgcQuit = true;
            continue;
        }
        const int result = RmgcDispatchFsm(RmgState, ev.id, ev.value);
        if (result < 0) {
            char text[64];
            std::snprintf(text, sizeof text, "error (%d) returned from RmgcDispatchFsm", result);
            LogError("RmgCfsmThread", text);
            if (!RmgRequireQuit)
                RmgcQuit = true;
        }
    }
    RmgcStopAllTimers();
    std::lock_guard<std::mutex> g(g_end.mu);
    g_end.running = false;
    g_end.cv.notify_all();
    return nullptr;
}

int RmgcStartThread()
{
    {
        std::lock_guard<std::mutex> g(g_end.mu);
        g_end.running = true;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, RmgCfsmThread, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::lock_guard<std::mutex> g(g_end.mu);
        g_end.running = false;
    }
    return rc;
}

bool RmgcWaitThreadEnd(int timeoutMs)
{
    std::unique_lock<std::mutex> g(g_end.mu);
    return g_end.cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [] { return !g_end.running; });
}
