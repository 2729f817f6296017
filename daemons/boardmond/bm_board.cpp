// The board thread: the board manager's channel 25, the translation of its messages into events of
// the board's machine, the heartbeat and load timers, the statistics relay and the load.
#include "bm.h"
#include "bm_msg.h"

#include "qb_bytes.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

// Read when a request is sent, in milliseconds. A change applies to later requests, while
// deadlines already set stay as they are.
std::atomic<uint32_t> bmStatsTimeoutMs{10000};
std::atomic<bool> bmFailNextLoadThread{false}; // test hook: the next load thread cannot be created

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGraceMs = 250;

// The machine event for each board state of a status message (0 and above 6: none).
constexpr int16_t kBoardStateEvent[7] = {0, HMAPI_EV_STARTED, HMAPI_EV_NOWBACKUP, HMAPI_EV_NOWPRIMARY,
                                         HMAPI_EV_NOWSTANDALONE, BMGR_EV_SHUTDOWN, HMAPI_EV_TASKFAIL};

// Stops the timer first, so the new period replaces the running one. A null timer is ignored,
// which bmShutdown relies on after it has released the heartbeat timer.
void restart(HskTimer *t, uint32_t ms, uint8_t board, uint32_t event) {
    if (!t)
        return;
    HsK_StopTimer(t);
    HsK_StartTimer(t, ms, board, event, 0);
}
void stop(HskTimer *t) {
    if (t)
        HsK_StopTimer(t);
}

// Goes through the machine queue instead of calling EventBrdMgr, so the board thread handles it in
// its own turn even when the load thread is the sender.
void sendToSelf(BoardInfo *b, int16_t code, uint16_t result) {
    HostEvent ev{};
    ev.code = code;
    ev.length = 2;
    qb::store_u16(ev.data, result);
    HsK_SendEvent(b->machId, b->machId, &ev);
}

// Drops the last character of the id and compares the rest, so all ids of the command pool match,
// whichever digit they end in.
bool isRequester(MachID id) { return (id & 0xFFFFFF00u) == BM_CMD_MASK; }

// Heartbeat expiry with the channel open: a message that arrives within the grace time keeps the
// board alive (it is read on the next round); a hang-up is no message.
bool inputWithinGrace(BoardInfo *b) {
    const int fd = chn_wait_obj(b->channel);
    if (fd < 0)
        return false;
    const auto start = Clock::now();
    // The time left is worked out anew on each round, so signals do not stretch the grace time:
    // after an interruption at 100 ms the next poll gets 150. Once 250 ms are spent, poll is
    // called with 0 for a last look, and an interruption then ends the loop.
    for (;;) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        pollfd p{fd, POLLIN | POLLPRI, 0};
        const int r = poll(&p, 1, spent >= kGraceMs ? 0 : static_cast<int>(kGraceMs - spent));
        if (r < 0 && errno == EINTR && spent < kGraceMs)
            continue;
        return r > 0 && (p.revents & (POLLIN | POLLPRI));
    }
}

// With input waiting, the state machine is not told of the expiry: the timers are reset and the
// message is left for the next round. Otherwise the expiry goes to EventBrdMgr like any other
// event.
void heartbeatExpiry(BoardInfo *b, HostEvent *ev) {
    if (inputWithinGrace(b)) {
        HsK_Trace(b->machId, bmStateName(b->runState), "BMGR_EV_HBTIMER*");
        stop(b->loadTimer);
        restart(b->hbTimer, bmHbTime, b->board, BMGR_EV_HBTIMER);
        return;
    }
    EventBrdMgr(b, BMGR_EV_HBTIMER, ev);
}

bool statsWaiting(const BoardInfo *b) {
    for (const BmStatsWait &w : b->stats)
        if (w.requester)
            return true;
    return false;
}

// The grace argument is true when the board thread was also waiting on the channel, as there is
// something to poll only then. The timer is restarted last because bmStatsCheck runs just when the
// loop wakes: with no further event a deadline would pass unnoticed.
void handleEvent(BoardInfo *b, HostEvent *ev, bool grace) {
    if (ev->code == BMGR_EV_HBTIMER && grace)
        heartbeatExpiry(b, ev);
    else
        EventBrdMgr(b, ev->code, ev);
    // A statistics request still waiting needs a later check even where expiries are ignored.
    if (ev->code == BMGR_EV_HBTIMER && statsWaiting(b))
        restart(b->hbTimer, bmHbTime, b->board, BMGR_EV_HBTIMER);
}

// Runs the load command through the shell, its output to /dev/null; the 16-bit wait status.
int runLoadCommand(const char *command) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Must follow the open, since it makes descriptor 2 a copy of what descriptor 1 refers to at
    // that moment.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    char sh[] = "/bin/sh", dash_c[] = "-c";
    // argv needs writable character pointers, hence the copy of the command.
    std::string cmd = command;
    char *argv[] = {sh, dash_c, cmd.data(), nullptr};
    pid_t pid;
    const int r = posix_spawn(&pid, sh, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0)
        return 127 << 8; // as the shell reports a command it could not run
    int status = 0;
    // Waits for this child alone and tries again when a signal interrupts the call.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 127 << 8;
    }
    // The raw wait status, not the exit code: exit code 3 gives 3 * 256 = 768, and death by signal
    // 9 without a core dump gives 9. Zero means that the command exited with 0.
    return status & 0xFFFF;
}

} // namespace

// --- the channel ---

int BrdMgrOpenBoard(BoardInfo *b) {
    // Returns 1 on success and 0 on failure. The record is changed after both steps have
    // succeeded, so a failed open leaves the board as it was.
    const ChannelHandle ch = chna_open(b->board, b->board, BM_CHANNEL, ChnaRxNotif, ChnaTxNotif);
    if (ch < 0) {
        bmLogChannelError("chna_open", "opening channel to", b->board);
        return 0;
    }
    if (!HsK_GetHskFdHandle(ch, &b->waitObjs[0])) {
        AddToMessageLog("DEBUG:   HMI - HsK_GetHskFdHandle() failed");
        chn_close(ch);
        return 0;
    }
    b->channel = ch;
    // Tells the loop in HMbrdmMach to wait on the channel too; waitObjs[0] must be valid before
    // this becomes 2.
    b->numWaitObjs = 2;
    b->linkState = BM_LINK_ISOLATED;
    return 1;
}

// May be called with the channel already closed: it then stops the timer, resets link and net
// state and returns 1. If the close fails, the channel fields stay as they are and the loop keeps
// waiting on the channel.
int BrdMgrCloseBoard(BoardInfo *b) {
    stop(b->hbTimer);
    if (b->channel >= 0) {
        if (chn_close(b->channel) != 0) {
            bmLogChannelError("chn_close", "closing channel to", b->board);
            return 0;
        }
        // The loop goes back to waiting on waitObjs[1] alone, so the channel's wait handle can be
        // destroyed.
        b->numWaitObjs = 1;
        b->channel = -1;
        HsK_DestroyHandles(&b->waitObjs[0], 1);
    }
    b->linkState = BM_LINK_ISOLATED;
    b->netState = BM_NET_UNKNOWN;
    return 1;
}

// The buffer changes hands once chna_send returns 0, and ChnaTxNotif frees it later. Until then it
// belongs to this function, which frees it on a refusal.
int BrdMgrSendRunState(BoardInfo *b, uint8_t runState) {
    auto *msg = static_cast<uint8_t *>(std::malloc(BM_MSG_BUFFER));
    if (!msg)
        return -1;
    bmFillRunState(msg, b->board, runState);
    if (chna_send(b->channel, msg, 0) != 0) {
        bmLogChannelError("chna_send", "sending RUN state to", b->board);
        std::free(msg); // a refused message is not handed to the transmit callback
        return -1;
    }
    return 0;
}

// Frees the buffers sent by BrdMgrSendRunState and bmStatsReq, whatever the result passed in. Any
// message given to chna_send on this channel must therefore come from malloc.
void ChnaTxNotif(ChannelHandle, uint32_t, void *message, uint32_t, int) { std::free(message); }

// Turns a message from the board into an event and gives it straight to EventBrdMgr, not through
// the queue. The key is range-checked before it indexes boardInfo.
void ChnaRxNotif(ChannelHandle handle, uint32_t key) {
    if (key < 1 || key > BM_MAX_BOARDS || boardInfo[key].board != key)
        return;
    BoardInfo *b = &boardInfo[key];
    uint8_t buf[BM_MSG_BUFFER];
    // Goes in as the room in buf and comes back as the message length.
    int16_t len = BM_MSG_BUFFER;
    if (chna_get_data(handle, buf, &len) < 0) {
        bmLogChannelError("chna_get_data", "receiving mesage from", b->board);
        return;
    }
    size_t at = 0, n = 0;
    // The sign is tested before the cast, since a negative length would become a huge size_t. A
    // message without a proper body is dropped silently.
    if (len < 0 || !bmMsgBody(buf, static_cast<size_t>(len), &at, &n))
        return;
    HostEvent ev{};
    ev.source = b->machId;
    ev.code = BMGR_EV_TXMON;
    ev.length = static_cast<uint16_t>(n);
    // The body is moved to the front of the event, so the offsets used by bmTranslateMsg and
    // bmStatsRsp count from the body and not from the message header.
    std::memcpy(ev.data, buf + at, n);
    EventBrdMgr(b, BMGR_EV_TXMON, &ev);
}

// --- actions ---

int bmOpenBoard(BoardInfo *b, HostEvent *ev) {
    // The two results run opposite ways: BrdMgrOpenBoard gives 1 for success, while this action
    // gives 0.
    if (BrdMgrOpenBoard(b))
        return 0;
    if (isRequester(ev->source)) // a client that asked for the start hears the refusal
        bmReply(b, ev, 1);
    return 1;
}

// Stops the load timer as well, which BrdMgrCloseBoard leaves alone.
int bmCloseBoard(BoardInfo *b, HostEvent *) {
    stop(b->hbTimer);
    stop(b->loadTimer);
    BrdMgrCloseBoard(b);
    return 0;
}

// Differs from bmRestartTimer in that it also ends the load timer before the heartbeat starts.
int bmStartTimer(BoardInfo *b, HostEvent *) {
    stop(b->loadTimer);
    restart(b->hbTimer, bmHbTime, b->board, BMGR_EV_HBTIMER);
    return 0;
}
int bmStartLoadTimer(BoardInfo *b, HostEvent *) {
    restart(b->loadTimer, bmLoadTime, b->board, BMGR_EV_LOAD_TIMER);
    return 0;
}
int bmRestartTimer(BoardInfo *b, HostEvent *) {
    restart(b->hbTimer, bmHbTime, b->board, BMGR_EV_HBTIMER);
    return 0;
}
int bmStopTimer(BoardInfo *b, HostEvent *) {
    stop(b->hbTimer);
    return 0;
}
int bmStopLoadTimer(BoardInfo *b, HostEvent *) {
    stop(b->loadTimer);
    return 0;
}

// Compares a status message with the recorded state and raises an event for each difference it
// finds, and passes statistics on. The length tests cover the fixed offsets read below; messages
// of other types or too short are ignored.
int bmTranslateMsg(BoardInfo *b, HostEvent *ev) {
    if (ev->length < 1)
        return 0;
    const uint8_t type = ev->data[0];
    if (type == BM_MSG_STATSRSP && ev->length >= BM_STATS_BODY_MIN) {
        ev->data[0] = HMAPI_EV_STATSRSP;
        EventBrdMgr(b, HMAPI_EV_STATSRSP, ev);
    } else if (type == BM_MSG_STATUS && ev->length >= BM_STATUS_BODY_MIN) {
        // Any value other than connected is taken as isolated, so the comparison below has just
        // two cases.
        const uint8_t link = ev->data[8] == BM_LINK_CONNECTED ? BM_LINK_CONNECTED : BM_LINK_ISOLATED;
        const uint8_t state = ev->data[9], net = ev->data[10];
        // A changed run state is dealt with alone, and the return skips link and net for this
        // message. With runState 1 and a message saying 3, kBoardStateEvent[3] raises
        // HMAPI_EV_NOWPRIMARY; a state of 0 or 7 is merely logged.
        if (state != b->runState) {
            if (state >= 1 && state <= 6)
                EventBrdMgr(b, kBoardStateEvent[state], ev);
            else
                AddToMessageLog("DEBUG:   Unknown event from board");
            return 0;
        }
        if (link != b->linkState)
            EventBrdMgr(b, link == BM_LINK_CONNECTED ? HMAPI_EV_CONNECTED : HMAPI_EV_ISOLATED, ev);
        // Net values other than up and down raise nothing and leave the recorded state alone.
        if (net != b->netState && (net == BM_NET_UP || net == BM_NET_DOWN))
            EventBrdMgr(b, net == BM_NET_UP ? HMAPI_EV_NET_UP : HMAPI_EV_NET_DOWN, ev);
    }
    return 0;
}

// Sends a statistics request and notes who waits for the answer. It takes the first free slot
// without looking for the same requester, so two requests from one machine use two slots.
int bmStatsReq(BoardInfo *b, HostEvent *ev) {
    const MachID requester = ev->source;
    const uint8_t reset = ev->length >= 1 ? ev->data[0] : 0;
    BmStatsWait *slot = nullptr;
    for (BmStatsWait &w : b->stats)
        if (!w.requester && !slot)
            slot = &w;
    // Allocates only when a slot is free, so the one null test below covers both a full table and
    // a lack of memory.
    auto *msg = static_cast<uint8_t *>(slot ? std::malloc(BM_MSG_BUFFER) : nullptr);
    if (!msg) {
        bmReply(b, ev, 1);
        return 0;
    }
    bmFillStatsReq(msg, b->board, requester, reset);
    if (chna_send(b->channel, msg, 0) != 0) {
        bmLogChannelError("chna_send", "sending STATS request to", b->board);
        std::free(msg);
        bmReply(b, ev, 1); // no response will come: the requester hears the refusal now
        return 0;
    }
    // Filled in after the channel has accepted the message, so a refused request leaves no wait
    // behind to be answered a second time.
    slot->requester = requester;
    slot->deadline = Clock::now() + std::chrono::milliseconds(bmStatsTimeoutMs);
    return 0;
}

int bmStatsRsp(BoardInfo *b, HostEvent *ev) {
    if (ev->length < BM_STATS_BODY_MIN)
        return 0;
    // The response names its requester at offset 8 of the body. The id is read before
    // bmStatsToHost changes the body in place.
    const MachID to = qb::load_u32(ev->data + 8);
    BmStatsWait *waiting = nullptr;
    // The id comes from the board, so it has to be a command id with a slot waiting. An answer
    // that arrives after bmStatsCheck has given up finds no slot and is dropped.
    for (BmStatsWait &w : b->stats)
        if (w.requester && w.requester == to && isRequester(to) && !waiting)
            waiting = &w;
    if (!waiting) {
        bmAlarm(3, BM_ALARM_INFO, bmFormat("DEBUG:   Stats response without a request from board %d", b->board));
        return 0;
    }
    bmStatsToHost(ev->data, ev->length);
    bmAlarm(3, BM_ALARM_INFO, "DEBUG:   Stats received from board");
    ev->data[0] = HMAPI_EV_STATSRSP;
    ev->code = HMAPI_EV_STATSRSP;
    HsK_SendEvent(b->machId, to, ev);
    // Frees one slot per response; a second request from the same machine goes on waiting for its
    // own.
    waiting->requester = 0;
    return 0;
}

void bmStatsCheck(BoardInfo *b) {
    // With the channel closed, or the board halted or loading, no answer is to be expected, so all
    // waits are refused at once, whatever their deadlines.
    const bool lost = b->numWaitObjs != 2 || b->runState == HMRS_HALTED || b->runState == HMRS_LOADING;
    const auto now = Clock::now();
    for (BmStatsWait &w : b->stats) {
        if (!w.requester || (!lost && now < w.deadline))
            continue;
        // Uses the layout of the refusals made by the command stream: 8 bytes, 1 in byte 0 and the
        // board in byte 3. That stream adds the sequence and the marker.
        HostEvent r{};
        r.code = HMAPI_EV_STATSREQ;
        r.length = 8;
        r.data[0] = 1;
        r.data[3] = b->board;
        HsK_SendEvent(b->machId, w.requester, &r);
        w.requester = 0;
    }
}

int bmLoad(BoardInfo *b, HostEvent *ev) {
    ThreadSleep(1);
    b->linkState = BM_LINK_ISOLATED;
    b->netState = BM_NET_UNKNOWN;
    if (b->loadThread) {
        CloseHandle(b->loadThread); // the previous load thread has ended or runs on by itself
        b->loadThread = nullptr;
    }
    uint32_t tid = 0;
    if (!bmFailNextLoadThread)
        b->loadThread = CreateThread(nullptr, 0, brdLoadThread, b, 0, &tid);
    // Cleared on each load, so the flag affects one load at most.
    bmFailNextLoadThread = false;
    ev->code = HMAPI_EV_LOAD;
    if (!b->loadThread) {
        AddToMessageLog("DEBUG:   bmLoad: Unable to create thread");
        bmReply(b, ev, 1);
        sendToSelf(b, HMAPI_EV_LOADED, 1); // Loading then ends through the load timer
        return 0;
    }
    // Says that the load has started, not that it worked; the result follows as HMAPI_EV_LOADED
    // from the load thread.
    bmReply(b, ev, 0);
    return 0;
}

int bmShutdown(BoardInfo *b, HostEvent *) {
    stop(b->hbTimer);
    stop(b->loadTimer);
    BrdMgrCloseBoard(b);
    HsK_DeallocateTimer(b->hbTimer);
    // handleEvent may still try to restart this timer after the action returns, and the null
    // pointer makes restart skip it.
    b->hbTimer = nullptr;
    HsK_DispRemove(b->machId);
    b->ending = true; // the thread returns once the row is done
    return 1;
}

// --- the threads ---

void *brdLoadThread(void *record) {
    // Runs apart from the board thread because the load command blocks until it ends. The outcome
    // goes back through the queue, and this thread changes nothing in the record.
    BoardInfo *b = static_cast<BoardInfo *>(record);
    HostEvent ev{};
    ev.code = HMAPI_EV_ASYNC;
    // Nine bytes, so that byte 8 is sent as well. The event streams use byte 3 to pick out the
    // records of their board.
    ev.length = 9;
    ev.data[0] = HMAPI_EV_LOAD;
    ev.data[3] = b->board;
    ev.data[8] = HMAPI_EV_LOAD;
    HsK_BroadcastEvent(b->machId, BM_ASY_MASK, &ev);
    const int result = runLoadCommand(b->loadCommand);
    if (result != 0)
        bmLogInternal(false, 418, "Script exited with error value", result);
    // The status already fits in 16 bits, so the cast loses nothing: exit code 1 arrives as 256.
    sendToSelf(b, HMAPI_EV_LOADED, static_cast<uint16_t>(result));
    bmAlarm(3, BM_ALARM_INFO, "Brd Load thread exit");
    return nullptr;
}

int BrdMgrInit(BoardInfo *b) {
    b->linkState = BM_LINK_ISOLATED;
    b->netState = BM_NET_UNKNOWN;
    b->runState = HMRS_STOPPED;
    chn_init(0, nullptr);
    int r = HsK_AllocateTimer(b->machId, &b->hbTimer);
    // Skipped when the first allocation failed, so r keeps the first error for the log.
    if (r == 0)
        r = HsK_AllocateTimer(b->machId, &b->loadTimer);
    if (r != 0) {
        bmLogInternal(true, 401, "HsK_AllocateTimer() failed", r);
        return 0;
    }
    bmAlarm(3, BM_ALARM_INFO, bmFormat("BRD%d initialized", b->board));
    return 1;
}

// Expects the machine to be registered and its queue handle to be in waitObjs[1]; if the set-up
// fails, it removes that registration before it returns.
void *HMbrdmMach(void *record) {
    BoardInfo *b = static_cast<BoardInfo *>(record);
    if (!BrdMgrInit(b)) {
        HsK_DispRemove(b->machId);
        return nullptr;
    }
    HostEvent ev;
    for (;;) {
        // Looked at anew on each round, since the actions run by handleEvent open and close the
        // channel.
        if (b->numWaitObjs == 2) {
            const int r = WaitForMultipleObjects(2, b->waitObjs, 0, -1);
            if (r == 0) {
                chna_intr(b->channel);
            } else if (r == 1) {
                // An empty queue is no error and is passed over in silence; other failures are
                // logged and the loop goes on.
                const int got = HsK_RetrieveEvent(b->machId, &ev);
                if (got == 0)
                    handleEvent(b, &ev, true);
                else if (got != HSK_EMPTY)
                    AddToMessageLog(bmFormat("DEBUG:   HMI [2] could not retrieve event for board %d\n", b->board).c_str());
            } else {
                bmAlarm(3, BM_ALARM_INFO, bmFormat("error [2] = %ld", GetLastError()));
            }
        } else {
            // With one object in the wait, index 0 now means the machine queue. No grace is given
            // because there is no channel to poll.
            const int r = WaitForMultipleObjects(1, &b->waitObjs[1], 0, -1);
            if (r == 0) {
                const int got = HsK_RetrieveEvent(b->machId, &ev);
                if (got == 0)
                    handleEvent(b, &ev, false);
                else if (got != HSK_EMPTY)
                    AddToMessageLog(bmFormat("DEBUG:   HMI [1] could not retrieve event for board %d\n", b->board).c_str());
            } else {
                bmAlarm(3, BM_ALARM_INFO, bmFormat("error [1] = %ld", GetLastError()));
            }
        }
        // Tested before bmStatsCheck, because bmShutdown has already deregistered the machine that
        // would send the refusals.
        if (b->ending)
            return nullptr;
        bmStatsCheck(b);
    }
}
