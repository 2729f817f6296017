// boardmond's hot-swap thread ('HMHS'): tells each board machine when its board is present, tells
// the hot-swap library which inserted boards the monitor takes over, and announces extraction
// requests to the HMI event streams. Without the library every configured board is present.
#include "bm.h"
#include "hotswap.h"

#include <cstdio>
#include <cstring>

namespace {

// Runs the hot-swap thread. HMhotswapMach registers its queue, then InitHotswapLib loads the
// library, fills the shared table hs and returns a handle, or 0 on failure. With a handle,
// insertPresentBoards first reports the boards already in place, and followMessages then serves
// the library until its wait fails. With 0, the thread broadcasts one insert event to the board
// machines and after that only waits on its queue.
constexpr const char *kHotswapLibrary = "libhotswap.so";

// The library and the addresses of its entry points (only this thread uses them).
struct HotswapEntries {
    // The addresses below hold only while this library stays loaded, which is why unload clears
    // them together with it.
    void *library;
    // Resolved ahead of the others, because its result decides whether the rest are looked up at
    // all.
    void *initialize;
    void *boardUnprepared, *extractBoard, *getErrorText, *getMessageName, *getStateName, *insertBoard,
        *prepareBoardFailed, *printMessage, *queryNegotiationState, *querySlotByIdentData, *setOutput, *boardPrepared,
        *getMessage, *foreignBoard, *close, *querySlotInfo;
} hs;

// Pairs a symbol name with the hs member that receives its address, so that one loop can resolve
// the whole list.
struct LibEntry {
    void **slot;
    const char *name;
};
// Resolved in this order after hotswapInitialize; all must exist.
const LibEntry libentry[] = {
    {&hs.boardUnprepared, "hotswapBoardUnprepared"},
    {&hs.extractBoard, "hotswapExtractBoard"},
    {&hs.getErrorText, "hotswapGetErrorText"},
    {&hs.getMessageName, "hotswapGetMessageName"},
    {&hs.getStateName, "hotswapGetStateName"},
    {&hs.insertBoard, "hotswapInsertBoard"},
    {&hs.prepareBoardFailed, "hotswapPrepareBoardFailed"},
    {&hs.printMessage, "hotswapPrintMessage"},
    {&hs.queryNegotiationState, "hotswapQueryNegotiationState"},
    {&hs.querySlotByIdentData, "hotswapQuerySlotByIdentData"},
    {&hs.setOutput, "hotswapSetOutput"},
    {&hs.boardPrepared, "hotswapBoardPrepared"},
    {&hs.getMessage, "hotswapGetMessage"},
    {&hs.foreignBoard, "hotswapForeignBoard"},
    {&hs.close, "hotswapClose"},
    {&hs.querySlotInfo, "hotswapQuerySlotInfo"},
};
// A new entry point needs a member in hs, a row in libentry and a higher number here.
static_assert(sizeof libentry / sizeof libentry[0] == 16, "16 entry points besides hotswapInitialize");
static_assert(sizeof(HotswapIdentData) == 516, "ident data is 516 bytes");

// An entry point as the function it is.
template <class F> F entry(void *address) { return reinterpret_cast<F>(address); }

// Zeroing the whole table leaves no address pointing into the unloaded library, even when only
// some entries had been resolved.
void unload() {
    FreeLibrary(hs.library);
    std::memset(&hs, 0, sizeof hs);
}

// Event 26 to one board machine; the send's result.
int sendInsert(int board) {
    HostEvent ev{};
    ev.code = HMAPI_EV_INSERT;
    ev.length = 0;
    // The machine id is BM_BRD0 plus the board number, the same sum readBoards registers: board 3
    // is reached at BM_BRD0 + 3.
    return HsK_SendEvent(BM_HMHS, BM_BRD0 + static_cast<uint32_t>(board), &ev);
}

// Boards present at start: those whose slot is in negotiation state 7.
void insertPresentBoards(HotswapHandle h) {
    const auto queryByIdent = entry<decltype(&hotswapQuerySlotByIdentData)>(hs.querySlotByIdentData);
    const auto queryState = entry<decltype(&hotswapQueryNegotiationState)>(hs.queryNegotiationState);
    // readBoards has filled boardInfo before ServiceStart creates this thread, so the list of
    // configured boards is complete here.
    for (int board = 1; board <= BM_MAX_BOARDS; ++board) {
        if (boardInfo[board].board == 0)
            continue;
        HotswapIdentData ident{};
        ident.board = static_cast<uint32_t>(board);
        std::snprintf(ident.driver, sizeof ident.driver, "%s", "qbpci");
        // Preset so that a lookup that succeeds without naming a slot can be told from one that
        // found the board.
        uint32_t slot = HOTSWAP_NO_SLOT;
        if (queryByIdent(h, &ident, &slot) != 0) {
            AddToMessageLog(bmFormat("hotswapQuerySlotByIdentData() failed for board %d", board).c_str());
            // A failed query costs only this board its insert event; the loop goes on with the
            // next one.
            continue;
        }
        if (slot == HOTSWAP_NO_SLOT)
            continue;
        HotswapNegotiationState state{};
        if (queryState(h, slot, &state) != 0) {
            AddToMessageLog(bmFormat("hotswapQueryNegotiationState() failed for board %d", board).c_str());
            continue;
        }
        if (state.state != HOTSWAP_STATE_READY)
            continue;
        const int r = sendInsert(board);
        if (r != 0)
            AddToMessageLog(bmFormat("Error %d sending HMAPI_EV_INSERT to board %d", r, board).c_str());
    }
}

// The extraction request of a board, as the status record the board machines broadcast.
void broadcastExtract(uint32_t board) {
    // Same layout as bmBroadcastStatus builds: the status in bytes 0 and 8, the board number in
    // byte 3, length 9.
    HostEvent ev{};
    ev.code = HMAPI_EV_ASYNC;
    ev.length = 9;
    ev.data[0] = HMAPI_EV_EXTRACT;
    ev.data[2] = 0;
    ev.data[3] = static_cast<uint8_t>(board);
    ev.data[8] = HMAPI_EV_EXTRACT;
    HsK_BroadcastEvent(BM_HMHS, BM_ASY_MASK, &ev);
}

// Follows the library's messages until its wait fails.
void followMessages(HotswapHandle h) {
    const auto getMessage = entry<decltype(&hotswapGetMessage)>(hs.getMessage);
    const auto querySlotInfo = entry<decltype(&hotswapQuerySlotInfo)>(hs.querySlotInfo);
    const auto prepared = entry<decltype(&hotswapBoardPrepared)>(hs.boardPrepared);
    const auto foreign = entry<decltype(&hotswapForeignBoard)>(hs.foreignBoard);
    HotswapMessage msg{};
    // The wait has no time limit, so this thread does not look at its own event queue while it
    // follows the library.
    while (getMessage(h, &msg, HOTSWAP_WAIT_FOREVER) == 0) {
        HotswapSlotInfo info{};
        if (querySlotInfo(h, msg.slot, &info) != 0) {
            // Without its slot information the message names no board: skipped.
            HsK_Trace(BM_HMHS, "HMHS", "hotswapQuerySlotInfo failed");
            AddToMessageLog("hotswapQuerySlotInfo() failed");
            continue;
        }
        if (msg.kind == HOTSWAP_MSG_INSERTED) {
            ThreadSleep(3);
            HostEvent ev{};
            ev.code = HMAPI_EV_INSERT;
            ev.length = 0;
            const int r = HsK_SendEvent(BM_HMHS, BM_BRD0 + info.board, &ev);
            // The send doubles as the test for a configured board: readBoards registers a queue
            // only for boards in hmi.cfg. Any result other than HSK_UNREGISTERED, another error
            // included, takes the prepared branch.
            if (r == HSK_UNREGISTERED)
                foreign(h, msg.slot); // not a configured board
            else
                prepared(h, msg.slot);
        } else if (msg.kind == HOTSWAP_MSG_EXTRACT) {
            broadcastExtract(info.board);
        }
    }
    // Reached only when the wait fails. The caller then returns, the thread ends, and the main
    // loop, which waits on this thread, stops the whole process.
    HsK_Trace(BM_HMHS, "HMHS", "hotswapGetMessage failed");
    AddToMessageLog("hotswapGetMessage() failed");
    entry<decltype(&hotswapClose)>(hs.close)(h);
    bmAlarm(3, BM_ALARM_INFO, "HOTSWAP thread exiting");
}

} // namespace

uint32_t InitHotswapLib() {
    hs.library = LoadLibrary(kHotswapLibrary);
    if (!hs.library) {
        AddToMessageLog("Unable to load hotswap.dll, HotSwap functionality disabled");
        return 0;
    }
    hs.initialize = GetProcAddress(hs.library, "hotswapInitialize");
    if (!hs.initialize) {
        AddToMessageLog("GetProcAddress(hotswapInitialize) failed");
        unload();
        return 0;
    }
    // Only the first two parameter bytes are set; the initializer makes the others zero.
    const uint8_t params[HOTSWAP_PARAM_BYTES] = {HOTSWAP_P0_NOTIFY, HOTSWAP_P1_CLAIM};
    HotswapHandle handle = 0;
    if (entry<decltype(&hotswapInitialize)>(hs.initialize)("HMI", &handle, params, 0) != 0) {
        AddToMessageLog("Hot Swap Service not available (hotswapInitialize)");
        unload();
        return 0;
    }
    for (const LibEntry &e : libentry) {
        *e.slot = GetProcAddress(hs.library, e.name);
        // One missing name gives up the whole library, so followMessages and insertPresentBoards
        // can call their entry points without checking for null.
        if (!*e.slot) {
            AddToMessageLog(bmFormat("GetProcAddress(%s) failed", e.name).c_str());
            unload();
            return 0;
        }
    }
    return handle;
}

void *HMhotswapMach(void *) {
    HostWaitHandle *queue = HsK_DispReg(BM_HMHS);
    if (!queue) {
        AddToMessageLog("HsK_DispReg() returned HSK_INVALID HANDLE");
        return nullptr;
    }
    const HotswapHandle h = InitHotswapLib();
    // No library to ask, so each board machine gets the insert event at once instead of slot by
    // slot.
    if (h == 0) {
        HostEvent ev{};
        ev.code = HMAPI_EV_INSERT;
        ev.length = 0;
        const int r = HsK_BroadcastEvent(BM_HMHS, BM_BRD_MASK, &ev);
        if (r != 0)
            AddToMessageLog(bmFormat("Error %d sending HMAPI_EV_INSERT", r).c_str());
        // The thread must stay alive here, because the main loop takes its end as a failure and
        // shuts down. It leaves once its queue is signalled, as by the shutdown event of
        // HMSendShutdown.
        while (WaitForMultipleObjects(1, &queue, 0, -1) != 0) {
        }
        std::printf("HMI hotswap mgr inithotswap lib thread exit\n");
        return nullptr;
    }
    insertPresentBoards(h);
    followMessages(h);
    return nullptr;
}
