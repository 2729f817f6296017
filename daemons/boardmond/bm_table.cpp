// The board state machine: ten state records, one row per event in each, walked by one engine.
// A row holds up to three actions, run in order, and the state that follows (0: stay). An action
// that returns non-zero ends its row there and the state stays.
#include "bm.h"

#include <cstring>

namespace {

using BmActionFn = int (*)(BoardInfo *, HostEvent *);

// Drives one board's life cycle from tables. EventBrdMgr takes a board record, an event number and
// the event, picks the state record by runState and the row by event, runs the row's actions and
// then stores the next state. The actions share that one event: broadcasts and replies overwrite
// its fields and send it on, so their order within a row matters. bmAction results steer the
// engine, since a non-zero one leaves the state unchanged.
struct BmAction {
    const char *name;
    BmActionFn fn;
};

// Unused action places are null and are skipped by the engine.
struct BmRow {
    const BmAction *action[3];
    int16_t next;
};

// rows[0] belongs to firstEvent, so the array needs lastEvent - firstEvent + 1 rows. The engine
// checks an event against this range and nothing else.
struct BmStateRec {
    int16_t firstEvent;
    int16_t lastEvent;
    const char *name;
    const BmRow *rows;
};

// State numbers start at firstState, so run state 1 is states[0]. eventNames is different: it is
// indexed by the event number itself.
struct BmTable {
    int16_t firstState;
    int16_t stateCount;
    const char *name;
    const BmStateRec *states;
    const char *const *eventNames;
};

// --- actions of this file; the board-manager ones live with the board thread ---

int bmSEE(BoardInfo *b, HostEvent *) {
    HsK_Trace(b->machId, "SEE", "!!!");
    return 0;
}
// For events that a state accepts in silence, without the !!! mark of bmSEE.
int bmNOP(BoardInfo *, HostEvent *) { return 0; }

// Makes an action that broadcasts one fixed status and returns 0, so it can never hold back the
// state change of its row.
#define BM_BROADCAST_ACTION(fn, status) \
    int fn(BoardInfo *b, HostEvent *ev) { bmBroadcastStatus(b, ev, status); return 0; }
BM_BROADCAST_ACTION(bmInsert, HMAPI_EV_INSERT)
BM_BROADCAST_ACTION(bmNowPrimary, HMAPI_EV_NOWPRIMARY)
BM_BROADCAST_ACTION(bmNowBackup, HMAPI_EV_NOWBACKUP)
BM_BROADCAST_ACTION(bmNowStandalone, HMAPI_EV_NOWSTANDALONE)
BM_BROADCAST_ACTION(bmNowFailed, HMAPI_EV_TASKFAIL)
BM_BROADCAST_ACTION(bmNowStopped, HMAPI_EV_STOP)
BM_BROADCAST_ACTION(bmNowHalted, HMAPI_EV_HALT)
BM_BROADCAST_ACTION(bmNowStarted, HMAPI_EV_STARTED)
BM_BROADCAST_ACTION(bmNowShutdown, HMAPI_EV_SHUTDN)
BM_BROADCAST_ACTION(bmConflict, HMAPI_EV_CONFLICT)
#undef BM_BROADCAST_ACTION

int bmBoardFail(BoardInfo *b, HostEvent *ev) {
    // Nothing more is known of a failed board, so link and network fall back before the broadcast;
    // a later bmStatus then reports it isolated and sends no network record.
    b->linkState = BM_LINK_ISOLATED;
    b->netState = BM_NET_UNKNOWN;
    bmBroadcastStatus(b, ev, HMAPI_EV_BRDFAIL);
    return 0;
}
int bmConnected(BoardInfo *b, HostEvent *ev) {
    // Stored as well as broadcast, because bmStatus answers later queries from this field.
    b->linkState = BM_LINK_CONNECTED;
    bmBroadcastStatus(b, ev, HMAPI_EV_CONNECTED);
    return 0;
}
int bmIsolated(BoardInfo *b, HostEvent *ev) {
    b->linkState = BM_LINK_ISOLATED;
    bmBroadcastStatus(b, ev, HMAPI_EV_ISOLATED);
    return 0;
}
int bmNetUp(BoardInfo *b, HostEvent *ev) {
    b->netState = BM_NET_UP;
    bmBroadcastStatus(b, ev, HMAPI_EV_NET_UP);
    return 0;
}
int bmNetDown(BoardInfo *b, HostEvent *ev) {
    b->netState = BM_NET_DOWN;
    bmBroadcastStatus(b, ev, HMAPI_EV_NET_DOWN);
    return 0;
}
// Refuses a request: result 1 in the reply, and no change to the board.
int bmConflictRsp(BoardInfo *b, HostEvent *ev) {
    bmReply(b, ev, 1);
    return 0;
}
// Accepts a request, also one that is already fulfilled, such as a backup request in the backup
// state.
int bmSuccessRsp(BoardInfo *b, HostEvent *ev) {
    bmReply(b, ev, 0);
    return 0;
}

// The status records of bmStatus, by run state.
constexpr uint8_t kRunStatus[11] = {0,
                                    HMAPI_EV_STARTED,
                                    HMAPI_EV_NOWBACKUP,
                                    HMAPI_EV_NOWPRIMARY,
                                    HMAPI_EV_NOWSTANDALONE,
                                    HMAPI_EV_SHUTDN,
                                    HMAPI_EV_TASKFAIL,
                                    HMAPI_EV_HALT,
                                    HMAPI_EV_LOAD,
                                    HMAPI_EV_STOP,
                                    HMAPI_EV_HALT};

// Sends to one machine and builds its own record, so the event being handled keeps its contents
// and source for the next call.
void bmStatusTo(BoardInfo *b, MachID to, uint8_t status) {
    HostEvent rec{};
    rec.code = HMAPI_EV_ASYNC;
    rec.length = 9;
    rec.data[0] = status;
    rec.data[3] = b->board;
    rec.data[8] = status;
    HsK_SendEvent(b->machId, to, &rec);
}

// Answers the requester alone with separate records for run state, link and network. The network
// record is left out while the network state is unknown, so a requester gets two or three.
int bmStatus(BoardInfo *b, HostEvent *ev) {
    const MachID to = ev->source;
    // The bound keeps the index inside the eleven entries. Run state 3 gives HMAPI_EV_NOWPRIMARY;
    // the unknown state, and any number above it, is reported as halted.
    bmStatusTo(b, to, b->runState <= HMRS_UNKNOWN ? kRunStatus[b->runState] : uint8_t{HMAPI_EV_HALT});
    bmStatusTo(b, to, b->linkState == BM_LINK_CONNECTED ? HMAPI_EV_CONNECTED : HMAPI_EV_ISOLATED);
    if (b->netState == BM_NET_UP || b->netState == BM_NET_DOWN)
        bmStatusTo(b, to, b->netState == BM_NET_UP ? HMAPI_EV_NET_UP : HMAPI_EV_NET_DOWN);
    return 0;
}

int bmHalt(BoardInfo *b, HostEvent *ev) {
    bmBroadcastStatus(b, ev, HMAPI_EV_HALT);
    // A failed reboot is logged but does not stop the action: link and network are reset and the
    // reply is sent all the same.
    if (chn_force_bs(b->channel) != 0)
        bmLogChannelError("chn_force_bs", "rebooting", b->board);
    b->linkState = BM_LINK_ISOLATED;
    b->netState = BM_NET_UNKNOWN;
    bmReply(b, ev, 0);
    return 0;
}

// Answers first and then passes the role to the board. runState is not touched here: the rows that
// use this stay in their state, and the change comes when the board itself reports its new role.
int bmRunStateAction(BoardInfo *b, HostEvent *ev, uint8_t role) {
    bmReply(b, ev, 0);
    BrdMgrSendRunState(b, role);
    return 0;
}
// The role numbers are the run state numbers of the enum below: 3 is PRI, 2 is BAK and 4 is SAL.
int bmPrimary(BoardInfo *b, HostEvent *ev) { return bmRunStateAction(b, ev, 3); }
int bmBackup(BoardInfo *b, HostEvent *ev) { return bmRunStateAction(b, ev, 2); }
int bmStandalone(BoardInfo *b, HostEvent *ev) { return bmRunStateAction(b, ev, 4); }

} // namespace

// Actions of the board thread's file.
int bmOpenBoard(BoardInfo *b, HostEvent *ev);
// These declarations stay outside the unnamed namespace; inside it they would name functions local
// to this file and not the ones defined elsewhere.
int bmCloseBoard(BoardInfo *b, HostEvent *ev);
int bmTranslateMsg(BoardInfo *b, HostEvent *ev);
int bmStartTimer(BoardInfo *b, HostEvent *ev);
int bmStartLoadTimer(BoardInfo *b, HostEvent *ev);
int bmRestartTimer(BoardInfo *b, HostEvent *ev);
int bmStopTimer(BoardInfo *b, HostEvent *ev);
int bmStopLoadTimer(BoardInfo *b, HostEvent *ev);
int bmStatsReq(BoardInfo *b, HostEvent *ev);
int bmStatsRsp(BoardInfo *b, HostEvent *ev);
int bmLoad(BoardInfo *b, HostEvent *ev);
int bmShutdown(BoardInfo *b, HostEvent *ev);

namespace {

// BM_ACTION(Halt) defines a record Halt holding the text bmHalt and the function bmHalt, so the
// name given to bmActionHook cannot drift from the code it stands for.
#define BM_ACTION(n) constexpr BmAction n{"bm" #n, bm##n}
constexpr BmAction SEE{"bmSEE", bmSEE};
constexpr BmAction NOP{"bmNOP", bmNOP};
BM_ACTION(OpenBoard);
BM_ACTION(CloseBoard);
BM_ACTION(TranslateMsg);
BM_ACTION(StartTimer);
BM_ACTION(StartLoadTimer);
BM_ACTION(RestartTimer);
BM_ACTION(StopTimer);
BM_ACTION(StopLoadTimer);
BM_ACTION(Status);
BM_ACTION(Insert);
BM_ACTION(NowPrimary);
BM_ACTION(NowBackup);
BM_ACTION(NowStandalone);
BM_ACTION(NowFailed);
BM_ACTION(NowStopped);
BM_ACTION(NowHalted);
BM_ACTION(BoardFail);
BM_ACTION(NowStarted);
BM_ACTION(NowShutdown);
BM_ACTION(Connected);
BM_ACTION(Isolated);
BM_ACTION(NetUp);
BM_ACTION(NetDown);
BM_ACTION(Conflict);
BM_ACTION(ConflictRsp);
BM_ACTION(SuccessRsp);
BM_ACTION(Halt);
BM_ACTION(Primary);
BM_ACTION(Backup);
BM_ACTION(Standalone);
BM_ACTION(Shutdown);
BM_ACTION(StatsReq);
BM_ACTION(StatsRsp);
BM_ACTION(Load);
#undef BM_ACTION

// The overloads fill the unused places with null. A row keeps only pointers, so the actions must
// outlive the tables, which the namespace-level records above do.
constexpr BmRow R(int16_t next, const BmAction &a) { return {{&a, nullptr, nullptr}, next}; }
constexpr BmRow R(int16_t next, const BmAction &a, const BmAction &b) { return {{&a, &b, nullptr}, next}; }
constexpr BmRow R(int16_t next, const BmAction &a, const BmAction &b, const BmAction &c) { return {{&a, &b, &c}, next}; }

// These values are stored in runState and index bmStates after subtracting 1, so their order must
// match that array and kRunStatus. 0 is kept free because it means stay in a row.
enum : int16_t { STA = 1, BAK, PRI, SAL, SHU, FAI, HAL, LOA, STO, UNK };

// The position of a row decides its event; the number behind it is only a reading aid, so a row
// may not be dropped or inserted in the middle. Event 1, the report of the primary role, moves to
// PRI and restarts the timer, while event 17, the request for that role, stays here until the
// report comes. Event 32 restarts the timer, and event 31, its expiry, fails the board into HAL.
const BmRow bmeStarted[32] = {
    R(PRI, NowPrimary, RestartTimer), /* 1 */
    R(BAK, NowBackup, RestartTimer), /* 2 */
    R(SAL, NowStandalone, RestartTimer), /* 3 */
    R(FAI, NowFailed), /* 4 */
    R(0, SEE), /* 5 */
    R(0, Connected), /* 6 */
    R(0, Isolated), /* 7 */
    R(0, NetUp), /* 8 */
    R(0, NetDown), /* 9 */
    R(0, SEE), /* 10 */
    R(0, SEE), /* 11 */
    R(0, StatsRsp), /* 12 */
    R(0, Status), /* 13 */
    R(0, Shutdown), /* 14 */
    R(0, SEE), /* 15 */
    R(0, StatsReq), /* 16 */
    R(0, Primary), /* 17 */
    R(0, Backup), /* 18 */
    R(LOA, StopTimer, Load), /* 19 */
    R(HAL, Halt, StopTimer), /* 20 */
    R(0, NOP), /* 21 */
    R(0, NOP), /* 22 */
    R(0, Standalone), /* 23 */
    R(0, SEE), /* 24 */
    R(STO, CloseBoard, SuccessRsp, NowStopped), /* 25 */
    R(0, SEE), /* 26 */
    R(0, SEE), /* 27 */
    R(STO, CloseBoard), /* 28 */
    R(0, SuccessRsp), /* 29 */
    R(SHU, NowShutdown), /* 30 */
    R(HAL, BoardFail), /* 31 */
    R(0, RestartTimer, TranslateMsg), /* 32 */
};
// Backup and primary swap on the board's own reports. A standalone report does not fit a board in
// a pair, so it is broadcast as a conflict and the state stays. Of the role requests, 17 goes to
// the board, 18 is already met and succeeds at once, and 23 is refused.
const BmRow bmeBackup[32] = {
    R(PRI, NowPrimary, RestartTimer), /* 1 */
    R(0, SEE), /* 2 */
    R(0, Conflict), /* 3 */
    R(FAI, NowFailed), /* 4 */
    R(0, SEE), /* 5 */
    R(0, Connected), /* 6 */
    R(0, Isolated), /* 7 */
    R(0, NetUp), /* 8 */
    R(0, NetDown), /* 9 */
    R(0, SEE), /* 10 */
    R(STA, NowStarted, StartTimer), /* 11 */
    R(0, StatsRsp), /* 12 */
    R(0, Status), /* 13 */
    R(0, Shutdown), /* 14 */
    R(0, SEE), /* 15 */
    R(0, StatsReq), /* 16 */
    R(0, Primary), /* 17 */
    R(0, SuccessRsp), /* 18 */
    R(LOA, StopTimer, Load), /* 19 */
    R(HAL, Halt, StopTimer), /* 20 */
    R(0, NOP), /* 21 */
    R(0, NOP), /* 22 */
    R(0, ConflictRsp), /* 23 */
    R(0, SEE), /* 24 */
    R(STO, CloseBoard, SuccessRsp, NowStopped), /* 25 */
    R(0, SEE), /* 26 */
    R(0, SEE), /* 27 */
    R(STO, CloseBoard), /* 28 */
    R(0, SuccessRsp), /* 29 */
    R(SHU, NowShutdown), /* 30 */
    R(HAL, BoardFail), /* 31 */
    R(0, RestartTimer, TranslateMsg), /* 32 */
};
// Mirror of the backup table: event 2 moves to BAK, request 17 succeeds at once because the role
// is already held, and request 18 is passed to the board.
const BmRow bmePrimary[32] = {
    R(0, SEE), /* 1 */
    R(BAK, NowBackup, RestartTimer), /* 2 */
    R(0, Conflict), /* 3 */
    R(FAI, NowFailed), /* 4 */
    R(0, SEE), /* 5 */
    R(0, Connected), /* 6 */
    R(0, Isolated), /* 7 */
    R(0, NetUp), /* 8 */
    R(0, NetDown), /* 9 */
    R(0, SEE), /* 10 */
    R(STA, NowStarted, StartTimer), /* 11 */
    R(0, StatsRsp), /* 12 */
    R(0, Status), /* 13 */
    R(0, Shutdown), /* 14 */
    R(0, SEE), /* 15 */
    R(0, StatsReq), /* 16 */
    R(0, SuccessRsp), /* 17 */
    R(0, Backup), /* 18 */
    R(LOA, StopTimer, Load), /* 19 */
    R(HAL, Halt, StopTimer), /* 20 */
    R(0, NOP), /* 21 */
    R(0, NOP), /* 22 */
    R(0, ConflictRsp), /* 23 */
    R(0, SEE), /* 24 */
    R(STO, CloseBoard, SuccessRsp, NowStopped), /* 25 */
    R(0, SEE), /* 26 */
    R(0, SEE), /* 27 */
    R(STO, CloseBoard), /* 28 */
    R(0, SuccessRsp), /* 29 */
    R(SHU, NowShutdown), /* 30 */
    R(HAL, BoardFail), /* 31 */
    R(0, RestartTimer, TranslateMsg), /* 32 */
};
// Neither role of a pair can be taken from here: reports 1 and 2 broadcast a conflict, and
// requests 17 and 18 are refused. The board has to report a start (11) first, which leads to STA,
// where these events are accepted.
const BmRow bmeStandalone[32] = {
    R(0, Conflict), /* 1 */
    R(0, Conflict), /* 2 */
    R(0, SEE), /* 3 */
    R(FAI, NowFailed), /* 4 */
    R(0, SEE), /* 5 */
    R(0, Connected), /* 6 */
    R(0, Isolated), /* 7 */
    R(0, NetUp), /* 8 */
    R(0, NetDown), /* 9 */
    R(0, SEE), /* 10 */
    R(STA, NowStarted, StartTimer), /* 11 */
    R(0, StatsRsp), /* 12 */
    R(0, Status), /* 13 */
    R(0, Shutdown), /* 14 */
    R(0, SEE), /* 15 */
    R(0, StatsReq), /* 16 */
    R(0, ConflictRsp), /* 17 */
    R(0, ConflictRsp), /* 18 */
    R(LOA, StopTimer, Load), /* 19 */
    R(HAL, Halt, StopTimer), /* 20 */
    R(0, NOP), /* 21 */
    R(0, NOP), /* 22 */
    R(0, SuccessRsp), /* 23 */
    R(0, SEE), /* 24 */
    R(STO, CloseBoard, SuccessRsp, NowStopped), /* 25 */
    R(0, SEE), /* 26 */
    R(0, SEE), /* 27 */
    R(STO, CloseBoard), /* 28 */
    R(0, SuccessRsp), /* 29 */
    R(SHU, NowShutdown), /* 30 */
    R(HAL, BoardFail), /* 31 */
    R(0, RestartTimer, TranslateMsg), /* 32 */
};
// The board may come back by itself, so reports 1 to 3 and 11 leave this state, and they use
// StartTimer where the running states restart it. Role and statistics requests are refused until
// then.
const BmRow bmeShutdown[32] = {
    R(PRI, NowPrimary, StartTimer), /* 1 */
    R(BAK, NowBackup, StartTimer), /* 2 */
    R(SAL, NowStandalone, StartTimer), /* 3 */
    R(FAI, NowFailed), /* 4 */
    R(0, SEE), /* 5 */
    R(0, Connected), /* 6 */
    R(0, Isolated), /* 7 */
    R(0, NetUp), /* 8 */
    R(0, NetDown), /* 9 */
    R(0, SEE), /* 10 */
    R(STA, NowStarted, StartTimer), /* 11 */
    R(0, StatsRsp), /* 12 */
    R(0, Status), /* 13 */
    R(0, Shutdown), /* 14 */
    R(0, SEE), /* 15 */
    R(0, ConflictRsp), /* 16 */
    R(0, ConflictRsp), /* 17 */
    R(0, ConflictRsp), /* 18 */
    R(LOA, StopTimer, Load), /* 19 */
    R(HAL, Halt, StopTimer), /* 20 */
    R(0, NOP), /* 21 */
    R(0, SEE), /* 22 */
    R(0, ConflictRsp), /* 23 */
    R(0, SEE), /* 24 */
    R(STO, CloseBoard, SuccessRsp, NowStopped), /* 25 */
    R(0, NOP), /* 26 */
    R(0, SEE), /* 27 */
    R(STO, CloseBoard), /* 28 */
    R(0, SuccessRsp), /* 29 */
    R(SHU, NowShutdown), /* 30 */
    R(HAL, BoardFail), /* 31 */
    R(0, RestartTimer, TranslateMsg), /* 32 */
};
// Only a start report (11) brings the board back to running; role reports count as conflicts.
// Further failure reports and the heartbeat expiry (31) are ignored, since the failure has already
// been announced, but statistics can still be requested.
const BmRow bmeFailed[32] = {
    R(0, Conflict), /* 1 */
    R(0, Conflict), /* 2 */
    R(0, Conflict), /* 3 */
    R(0, NOP), /* 4 */
    R(0, NOP), /* 5 */
    R(0, Connected), /* 6 */
    R(0, Isolated), /* 7 */
    R(0, NetUp), /* 8 */
    R(0, NetDown), /* 9 */
    R(0, SEE), /* 10 */
    R(STA, NowStarted, StartTimer), /* 11 */
    R(0, StatsRsp), /* 12 */
    R(0, Status), /* 13 */
    R(0, SEE), /* 14 */
    R(0, SEE), /* 15 */
    R(0, StatsReq), /* 16 */
    R(0, ConflictRsp), /* 17 */
    R(0, ConflictRsp), /* 18 */
    R(LOA, StopTimer, Load), /* 19 */
    R(HAL, Halt, StopTimer), /* 20 */
    R(0, NOP), /* 21 */
    R(0, SEE), /* 22 */
    R(0, ConflictRsp), /* 23 */
    R(0, SEE), /* 24 */
    R(STO, CloseBoard, SuccessRsp, NowStopped), /* 25 */
    R(0, SEE), /* 26 */
    R(0, SEE), /* 27 */
    R(UNK, CloseBoard), /* 28 */
    R(0, SuccessRsp), /* 29 */
    R(SHU, NowShutdown), /* 30 */
    R(0, NOP), /* 31 */
    R(0, RestartTimer, TranslateMsg), /* 32 */
};
// A second halt request (20) succeeds without another reboot, and the heartbeat expiry is ignored.
// A load (19) or a start report (11) leads out; statistics and role requests are refused.
const BmRow bmeHalted[32] = {
    R(0, Conflict), /* 1 */
    R(0, Conflict), /* 2 */
    R(0, Conflict), /* 3 */
    R(0, NOP), /* 4 */
    R(0, NOP), /* 5 */
    R(0, Connected), /* 6 */
    R(0, Isolated), /* 7 */
    R(0, NetUp), /* 8 */
    R(0, NetDown), /* 9 */
    R(0, SEE), /* 10 */
    R(STA, NowStarted, StartTimer), /* 11 */
    R(0, SEE), /* 12 */
    R(0, Status), /* 13 */
    R(0, SEE), /* 14 */
    R(0, SEE), /* 15 */
    R(0, ConflictRsp), /* 16 */
    R(0, ConflictRsp), /* 17 */
    R(0, ConflictRsp), /* 18 */
    R(LOA, StopTimer, Load), /* 19 */
    R(0, SuccessRsp), /* 20 */
    R(0, NOP), /* 21 */
    R(0, SEE), /* 22 */
    R(0, ConflictRsp), /* 23 */
    R(0, SEE), /* 24 */
    R(STO, CloseBoard, SuccessRsp, NowStopped), /* 25 */
    R(0, SEE), /* 26 */
    R(0, SEE), /* 27 */
    R(0, SEE), /* 28 */
    R(0, SuccessRsp), /* 29 */
    R(SHU, NowShutdown), /* 30 */
    R(0, NOP), /* 31 */
    R(0, RestartTimer, TranslateMsg), /* 32 */
};
// This table has a 33rd row for the load timer: if it expires, the board has failed. The reports
// that end a load, 1 to 4 and 11, therefore also stop that timer. Requests for a load, a halt, a
// role or statistics are refused meanwhile, and event 32 is ignored because row 19 of the other
// states stopped the heartbeat timer. Event 22 starts the load timer and moves to UNK, to wait for
// the board's first report.
const BmRow bmeLoading[33] = {
    R(PRI, NowPrimary, StartTimer, StopLoadTimer), /* 1 */
    R(BAK, NowBackup, StartTimer, StopLoadTimer), /* 2 */
    R(SAL, NowStandalone, StartTimer, StopLoadTimer), /* 3 */
    R(FAI, NowFailed, StopLoadTimer), /* 4 */
    R(FAI, BoardFail, StopLoadTimer), /* 5 */
    R(0, Connected), /* 6 */
    R(0, Isolated), /* 7 */
    R(0, NetUp), /* 8 */
    R(0, NetDown), /* 9 */
    R(0, Conflict), /* 10 */
    R(STA, NowStarted, StartTimer, StopLoadTimer), /* 11 */
    R(0, StatsRsp), /* 12 */
    R(0, Status), /* 13 */
    R(0, SEE), /* 14 */
    R(0, SEE), /* 15 */
    R(0, ConflictRsp), /* 16 */
    R(0, ConflictRsp), /* 17 */
    R(0, ConflictRsp), /* 18 */
    R(0, ConflictRsp), /* 19 */
    R(0, ConflictRsp), /* 20 */
    R(0, NOP), /* 21 */
    R(UNK, StartLoadTimer), /* 22 */
    R(0, ConflictRsp), /* 23 */
    R(0, SEE), /* 24 */
    R(STO, CloseBoard, SuccessRsp, NowStopped), /* 25 */
    R(0, SEE), /* 26 */
    R(0, SEE), /* 27 */
    R(STO, CloseBoard, StopLoadTimer), /* 28 */
    R(0, SuccessRsp), /* 29 */
    R(SHU, NowShutdown, StopLoadTimer), /* 30 */
    R(0, NOP), /* 31 */
    R(0, NOP), /* 32 */
    R(FAI, BoardFail), /* 33 */
};
// The channel is closed here, so requests to the board are refused. Insertion (26) and a start
// request (29) open it; if OpenBoard returns non-zero, the row ends there, nothing is announced or
// answered by it, and the board stays stopped. A repeated stop (25) just succeeds.
const BmRow bmeStopped[32] = {
    R(0, SEE), /* 1 */
    R(0, SEE), /* 2 */
    R(0, SEE), /* 3 */
    R(0, SEE), /* 4 */
    R(0, SEE), /* 5 */
    R(0, Connected), /* 6 */
    R(0, Isolated), /* 7 */
    R(0, NetUp), /* 8 */
    R(0, NetDown), /* 9 */
    R(0, SEE), /* 10 */
    R(0, SEE), /* 11 */
    R(0, SEE), /* 12 */
    R(0, Status), /* 13 */
    R(0, SEE), /* 14 */
    R(0, SEE), /* 15 */
    R(0, ConflictRsp), /* 16 */
    R(0, ConflictRsp), /* 17 */
    R(0, ConflictRsp), /* 18 */
    R(0, ConflictRsp), /* 19 */
    R(0, ConflictRsp), /* 20 */
    R(0, NOP), /* 21 */
    R(0, SEE), /* 22 */
    R(0, ConflictRsp), /* 23 */
    R(0, SEE), /* 24 */
    R(STO, SuccessRsp), /* 25 */
    R(UNK, OpenBoard, Insert, NowHalted), /* 26 */
    R(0, SEE), /* 27 */
    R(0, SEE), /* 28 */
    R(UNK, OpenBoard, SuccessRsp), /* 29 */
    R(0, SEE), /* 30 */
    R(0, NOP), /* 31 */
    R(0, NOP), /* 32 */
};
// The board is open but its role is not known yet. Its first report decides: 1 to 3 and 11 lead to
// the matching state and start the heartbeat timer. Row 33 covers the load timer that the loading
// state started on event 22: without a report in time, the board is treated as failed and goes to
// HAL.
const BmRow bmeUnknown[33] = {
    R(PRI, NowPrimary, StartTimer), /* 1 */
    R(BAK, NowBackup, StartTimer), /* 2 */
    R(SAL, NowStandalone, StartTimer), /* 3 */
    R(FAI, NowFailed), /* 4 */
    R(0, SEE), /* 5 */
    R(0, Connected), /* 6 */
    R(0, Isolated), /* 7 */
    R(0, NetUp), /* 8 */
    R(0, NetDown), /* 9 */
    R(0, SEE), /* 10 */
    R(STA, NowStarted, StartTimer), /* 11 */
    R(0, StatsRsp), /* 12 */
    R(0, Status), /* 13 */
    R(0, Shutdown), /* 14 */
    R(0, SEE), /* 15 */
    R(0, ConflictRsp), /* 16 */
    R(0, ConflictRsp), /* 17 */
    R(0, ConflictRsp), /* 18 */
    R(LOA, StopTimer, Load), /* 19 */
    R(HAL, Halt, StopTimer), /* 20 */
    R(0, NOP), /* 21 */
    R(0, SEE), /* 22 */
    R(0, ConflictRsp), /* 23 */
    R(0, SEE), /* 24 */
    R(STO, CloseBoard, SuccessRsp, NowStopped), /* 25 */
    R(0, NOP), /* 26 */
    R(0, SEE), /* 27 */
    R(STO, CloseBoard), /* 28 */
    R(0, SuccessRsp), /* 29 */
    R(SHU, NowShutdown), /* 30 */
    R(HAL, BoardFail), /* 31 */
    R(0, RestartTimer, TranslateMsg), /* 32 */
    R(HAL, BoardFail), /* 33 */
};

// The last event must equal the number of rows in the table named beside it: 32 here, 33 for the
// loading and unknown states, which also handle the load timer. A larger number would let the
// engine read past the array.
const BmStateRec bmsStarted{1, 32, "HMRS_STARTED", bmeStarted};
const BmStateRec bmsBackup{1, 32, "HMRS_BACKUP", bmeBackup};
const BmStateRec bmsPrimary{1, 32, "HMRS_PRIMARY", bmePrimary};
const BmStateRec bmsStandalone{1, 32, "HMRS_STANDALONE", bmeStandalone};
const BmStateRec bmsShutdown{1, 32, "HMRS_SHUTDOWN", bmeShutdown};
const BmStateRec bmsFailed{1, 32, "HMRS_FAILED", bmeFailed};
const BmStateRec bmsHalted{1, 32, "HMRS_HALTED", bmeHalted};
const BmStateRec bmsLoading{1, 33, "HMRS_LOADING", bmeLoading};
const BmStateRec bmsStopped{1, 32, "HMRS_STOPPED", bmeStopped};
const BmStateRec bmsUnknown{1, 33, "HMRS_UNKNOWN", bmeUnknown};

// Ordered by run state number: a board in LOA (8) uses element 7, which is bmsLoading.
const BmStateRec bmStates[10] = {bmsStarted, bmsBackup,  bmsPrimary, bmsStandalone, bmsShutdown,
                                 bmsFailed,  bmsHalted,  bmsLoading, bmsStopped,    bmsUnknown};

} // namespace

// Event names, padded to 22 characters: for the stream traces and for the machine trace.
const char *const events[36] = {
    "HMAPI_SUCCESS         ", "HMAPI_EV_NOWPRIMARY   ", "HMAPI_EV_NOWBACKUP    ", "HMAPI_EV_NOWSTANDALONE",
    "HMAPI_EV_TASKFAIL     ", "HMAPI_EV_BRDFAIL      ", "HMAPI_EV_CONNECTED    ", "HMAPI_EV_ISOLATED     ",
    "HMAPI_EV_NET_UP       ", "HMAPI_EV_NET_DOWN     ", "HMAPI_EV_CONFLICT     ", "HMAPI_EV_STARTED      ",
    "HMAPI_EV_STATSRSP     ", "HMAPI_EV_ASYNC        ", "HMAPI_EV_SHUTDN       ", "HMAPI_EV_RESET        ",
    "HMAPI_EV_STATSREQ     ", "HMAPI_EV_PRIMARY      ", "HMAPI_EV_BACKUP       ", "HMAPI_EV_LOAD         ",
    "HMAPI_EV_HALT         ", "HMAPI_EV_BRDEVENT     ", "HMAPI_EV_LOADED       ", "HMAPI_EV_STANDALONE   ",
    "HMAPI_EV_NOTFILLED    ", "HMAPI_EV_STOP         ", "HMAPI_EV_INSERT       ", "HMAPI_EV_EXTRACT      ",
    "HMAPI_EV_EXTRACT_READY", "HMAPI_EV_START        ", "BMGR_EV_SHUTDOWN      ", "BMGR_EV_HBTIMER       ",
    "BMGR_EV_TXMON         ", "BMGR_EV_LOAD_TIMER    ", "HMAPI_EV_FREE_STREAM  ", "ERROR - high event    "};

// Indexed by event number, so its order must follow the row numbers above. The texts at 0 and 34
// are fillers: the engine refuses events below 1 or above 33 before it looks up a name.
const char *const bmEvents[35] = {
    "ERROR - low event     ", "HMAPI_EV_NOWPRIMARY   ", "HMAPI_EV_NOWBACKUP    ", "HMAPI_EV_NOWSTANDALONE",
    "HMAPI_EV_TASKFAIL     ", "HMAPI_EV_BRDFAIL      ", "HMAPI_EV_CONNECTED    ", "HMAPI_EV_ISOLATED     ",
    "HMAPI_EV_NET_UP       ", "HMAPI_EV_NET_DOWN     ", "HMAPI_EV_CONFLICT     ", "HMAPI_EV_STARTED      ",
    "HMAPI_EV_STATSRSP     ", "HMAPI_EV_ASYNC        ", "HMAPI_EV_SHUTDN       ", "HMAPI_EV_RESET        ",
    "HMAPI_EV_STATSREQ     ", "HMAPI_EV_PRIMARY      ", "HMAPI_EV_BACKUP       ", "HMAPI_EV_LOAD         ",
    "HMAPI_EV_HALT         ", "HMAPI_EV_BRDEVENT     ", "HMAPI_EV_LOADED       ", "HMAPI_EV_STANDALONE   ",
    "HMAPI_EV_NOTFILLED    ", "HMAPI_EV_STOP         ", "HMAPI_EV_INSERT       ", "HMAPI_EV_EXTRACT      ",
    "HMAPI_EV_EXTRACT_READY", "HMAPI_EV_START        ", "BMGR_EV_SHUTDOWN      ", "BMGR_EV_HBTIMER       ",
    "BMGR_EV_TXMON         ", "BMGR_EV_LOAD_TIMER    ", "ERROR - high event    "};

static const BmTable bmTable{1, 10, "BMGR", bmStates, bmEvents};

// Called with each action's name before it runs, when set. Returning false skips that action only:
// the following actions and the state change still take place.
bool (*bmActionHook)(BoardInfo *b, const char *action) = nullptr;

// Gives a text for any number, so callers can print a run state without checking it; 0 and 11 both
// give UNKNOWN STATE.
const char *bmStateName(int state) {
    if (state < bmTable.firstState || state >= bmTable.firstState + bmTable.stateCount)
        return "UNKNOWN STATE";
    return bmTable.states[state - bmTable.firstState].name;
}

// Handles one event to its end. With run state 1 and event 19 it takes states[0] and rows[18],
// runs StopTimer and Load, and sets runState to 8 if both return 0. ev must point to a real event,
// because many actions write to it and answer its source.
void EventBrdMgr(BoardInfo *b, int16_t event, HostEvent *ev) {
    // ServiceStart clears runState to 0, so events are dropped without a trace until the board has
    // been given a first state.
    if (b->runState < bmTable.firstState || b->runState >= bmTable.firstState + bmTable.stateCount)
        return;
    const BmStateRec &st = bmTable.states[b->runState - bmTable.firstState];
    // The limit depends on the state: event 33 is handled while loading or unknown and is only
    // traced in the others.
    if (event < st.firstEvent || event > st.lastEvent) {
        const std::string text = bmFormat("Unknown [0x%0x]", static_cast<unsigned>(static_cast<uint16_t>(event)));
        HsK_Trace(b->machId, st.name, text.c_str());
        return;
    }
    // Only the trace line is left out for this frequent event; its row still runs and restarts the
    // heartbeat timer.
    if (!(event == BMGR_EV_TXMON && bmHbTraceInhibit))
        HsK_Trace(b->machId, st.name, bmTable.eventNames[event]);
    const BmRow &row = st.rows[event - st.firstEvent];
    for (const BmAction *a : row.action) {
        if (!a)
            continue;
        if (bmActionHook && !bmActionHook(b, a->name))
            continue;
        // Leaving here skips the remaining actions as well as the state change, but what earlier
        // actions did or sent stays done.
        if (a->fn(b, ev) != 0)
            return;
    }
    if (row.next != 0) {
        HsK_Trace(b->machId, "----->", bmStateName(row.next));
        // Written last, so the actions of the row still see the state the event arrived in.
        b->runState = static_cast<uint8_t>(row.next);
    }
}

// Reuses the caller's event: code, length and three data bytes are replaced, while source is not
// written here. What the request carried in those bytes is lost to later actions of the row.
void bmBroadcastStatus(BoardInfo *b, HostEvent *ev, uint8_t status) {
    ev->code = HMAPI_EV_ASYNC;
    ev->length = 9;
    ev->data[0] = status;
    ev->data[3] = b->board;
    ev->data[8] = status;
    HsK_BroadcastEvent(b->machId, BM_ASY_MASK, ev);
}

// Sends the request back to its source with its code unchanged; data byte 0 holds the result, 0
// for success and 1 for a conflict. In the stop rows it runs before the broadcast, which would
// replace that code with HMAPI_EV_ASYNC.
void bmReply(BoardInfo *b, HostEvent *ev, uint8_t result) {
    ev->length = 8;
    ev->data[0] = result;
    ev->data[3] = b->board;
    HsK_SendEvent(b->machId, ev->source, ev);
}
