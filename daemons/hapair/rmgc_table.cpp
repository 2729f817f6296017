// The controller's states: one table of state x event cells run by one engine. A cell is a list of
// operations of one small closed set; the state handlers are one-line entries into the engine.
#include "rmg.h"

#include <initializer_list>

namespace {

// ---------------------------------------------------------------------------------------------
// The controller's events as a dense column index, in the order of the event table.
enum RmgcEv : int {
    // Within each run of consecutive event codes the names keep the order of the codes, because
    // RmgcEventIndex maps a run by adding an offset to its first column. A name inserted inside a
    // run shifts the later columns of that run away from their codes.
    EV_CONNECTED = 0,
    EV_ISOLATED,
    EV_PRIMARY,
    EV_BACKUP,
    EV_TASKDEAD,
    EV_BRDDEAD,
    EV_HALTED,
    EV_STARTING,
    EV_CONFLICT,
    EV_STANDALONE,
    EV_LOADING,
    EV_DOWN,
    EV_NOBOARD,
    EV_INSERT,
    EV_EXTRACT,
    EV_STOP,
    EV_NETWORKUP,
    // This stays the last of the HMI columns: kHmiEvents is built as every bit from column 0 up to
    // this one, so a board event added further down would not belong to that set.
    EV_NETWORKDOWN,
    EV_SHUTDN,
    EV_HALTCMD,
    EV_LOADCMD,
    EV_SWOVERCMD,
    EV_EXTRACTCMD,
    EV_T1,
    EV_T2,
    EV_T3,
    EV_T4,
    EV_HEARTBEAT,
    EV_FAILURE,
    // The mate messages come as five triples of request, confirm and reject. RmgcEventIndex
    // computes the column as triple times 3 plus kind, so neither the order inside a triple nor
    // the order of the triples can change freely.
    EV_ACTVRQST,
    EV_ACTVCFM,
    EV_ACTVREJ,
    EV_SWOVERRQST,
    EV_SWOVERCFM,
    EV_SWOVERREJ,
    EV_TKOVERRQST,
    EV_TKOVERCFM,
    EV_TKOVERREJ,
    EV_UPTKOVRQST,
    EV_UPTKOVCFM,
    EV_UPTKOVREJ,
    EV_DNSWOVRQST,
    EV_DNSWOVCFM,
    EV_DNSWOVREJ,
    EV_STATECHANGE,
    EV_ERROR,
    EV_PROGRESS,
    EV_FREEZE,
    EV_OTHER,  // any event outside the table
    EV_COUNT
};

// Each group of codes is recognised by its bounds and mapped by its distance from the first code;
// whatever matches no group lands in EV_OTHER, so an unknown event still selects a cell. It is
// constexpr so that the assertions below can check it at build time.
constexpr int RmgcEventIndex(uint32_t event)
{
    if (event >= HMI_EVN_CONNECTED && event <= HMI_EVN_STOP)
        return EV_CONNECTED + int(event - HMI_EVN_CONNECTED);
    if (event == HMI_EVN_NETWORK_UP || event == HMI_EVN_NETWORK_DOWN)
        return EV_NETWORKUP + int(event - HMI_EVN_NETWORK_UP);
    if (event >= RMG_SHUTDN && event <= RMG_EXTRACTCMD)
        return EV_SHUTDN + int(event - RMG_SHUTDN);
    if (event >= RMG_T1 && event <= RMG_T4)
        return EV_T1 + int(event - RMG_T1);
    if (event == RMG_HEARTBEAT || event == RMG_FAILURE)
        return EV_HEARTBEAT + int(event - RMG_HEARTBEAT);
    if (event >= RMG_ACTVRQST && event <= RMG_DNSWOVREJ) {
        // Message codes advance by 16 per exchange, with the kind in the low four bits: 1 request,
        // 2 confirm, 3 reject. For RMG_DNSWOVREJ the pair is 4 and the kind 3, so the offset is 4
        // * 3 + 3 - 1 = 14, the last column of the five triples.
        const uint32_t pair = (event - RMG_ACTVRQST) >> 4, kind = event & 0xF;
        if (kind >= 1 && kind <= 3)
            return EV_ACTVRQST + int(pair * 3 + kind - 1);
        // A code inside the range whose low four bits are not 1, 2 or 3 falls in the gap between
        // two exchanges and would otherwise be counted into a neighbouring triple.
        return EV_OTHER;
    }
    if (event >= RMG_STATECHANGE && event <= RMG_FREEZE)
        return EV_STATECHANGE + int(event - RMG_STATECHANGE);
    return EV_OTHER;
}
// These assertions pin the last code of a run to its column, so a name added or lost inside the
// run, in the enum or in the codes, stops the build instead of silently shifting table cells.
static_assert(RmgcEventIndex(HMI_EVN_STOP) == EV_STOP, "HMI events");
static_assert(RmgcEventIndex(HMI_EVN_NETWORK_DOWN) == EV_NETWORKDOWN, "HMI network events");
static_assert(RmgcEventIndex(RMG_DNSWOVREJ) == EV_DNSWOVREJ, "mate messages");
static_assert(RmgcEventIndex(RMG_FREEZE) == EV_FREEZE, "log events");
// This one checks the opposite case: a defined board event that has no column must fall through to
// EV_OTHER and not be caught by one of the ranges.
static_assert(RmgcEventIndex(HMI_EVN_EXTRACT_READY) == EV_OTHER, "events without a column");

// ---------------------------------------------------------------------------------------------
// Operations of a cell.
enum RmgcOpCode : uint8_t {
    // Codes start at 1, so a zeroed slot of a cell is not an operation; RmgcApply would pass over
    // it.
    OP_HMI = 1,  // a: board command
    OP_SEND,     // a: low byte of the message type, b: reason (kPickReason: the pick's), c: flags
    OP_START,    // a: timer
    OP_CANCEL,   // a: timer
    OP_NET,      // a: network status
    OP_PRINT,    // a: text
    OP_LOG,      // "requested board does not exist" logged under the state's name
    OP_GO,       // a: next state
    OP_EXIT,     // RmgcRequestExit
    OP_QUIT,     // the quit flag
    OP_NA,       // "not allowed"
    OP_REPORT,   // stale or unexpected
    OP_IF,       // a: condition, b c: the pick's operator and current nodes; then, OP_ELSE, else, OP_ENDIF
    OP_ELSE,
    OP_ENDIF
};
// RmgcHmiCommand treats a value without a case of its own as HMI_STANDALONE, so a command added
// here needs a case there as well.
enum RmgcHmiCmd : uint8_t { HMI_LOAD, HMI_HALT, HMI_STOP, HMI_PRIMARY, HMI_BACKUP, HMI_STANDALONE };
// RmgcTest takes any condition it has no case for as COND_STANDALONE; a new condition needs its
// own case.
enum RmgcCond : uint8_t {
    COND_PICK_MATE,  // RmgcPickPrimary chooses the mate
    COND_FIRST,      // the first expiry of T1 (RmgRequestRetry clear)
    COND_STANDALONE  // RmgStandAlone
};
// The table is built at compile time, before the node numbers are known, so a pick names its nodes
// symbolically and RmgcNodeOf turns them into numbers when the cell runs.
enum RmgcNode : uint8_t { NODE_NONE, NODE_OWN, NODE_MATE };
// As the reason operand of OP_SEND this value is a marker, so 0xFF cannot be used as a fixed
// reason in a cell.
constexpr uint8_t kPickReason = 0xFF;

// The values index kTexts directly, so a new text goes to the same position in both lists.
enum RmgcText : uint8_t {
    TXT_SWITCHOVER,        // the pick's text
    TXT_CHANGEOVER,        // the pick's text
    TXT_CHANGEOVER_INTERNAL,
    TXT_CANT_TAKE_OVER,    // the last reason received
    TXT_REFUSED,           // the last reason received
    TXT_NO_RESPONSE_BACKUP,
    TXT_NO_RESPONSE_PRIMARY,
    TXT_NOT_HEARTBEATING,
    TXT_MATE_FAILED,
    TXT_NET_DOWN,
    TXT_NET_UP,
    TXT_LOAD_TIMEOUT,
    TXT_NO_BOARD  // the board number
};
// Tells RmgcPrint which single argument the format takes. The format's conversion must agree with
// it: %s for the pick, internal and reason texts, %d for the board number.
enum RmgcTextArg : uint8_t { ARG_NONE, ARG_PICK, ARG_INTERNAL, ARG_LAST_REASON, ARG_BOARD };
struct RmgcTextRow {
    const char *format;
    RmgcTextArg arg;
};
constexpr RmgcTextRow kTexts[] = {
    {"Switchover in progress (%s)\n", ARG_PICK},
    {"Changeover failed - %s\n", ARG_PICK},
    {"Changeover failed - %s\n", ARG_INTERNAL},
    {"Changeover failed - backup can't take over [%s]\n", ARG_LAST_REASON},
    {"Changeover failed - refused by primary [%s]\n", ARG_LAST_REASON},
    {"Changeover failed - no response from backup\n", ARG_NONE},
    {"Changeover failed - no response from primary\n", ARG_NONE},
    {"Switchover in progress (mate node not heartbeating)\n", ARG_NONE},
    {"Switchover in progress (mate node failed)\n", ARG_NONE},
    {"Switchover in progress (board network connection down)\n", ARG_NONE},
    {"Switchover in progress (local network up)\n", ARG_NONE},
    {"Timeout while loading board\n", ARG_NONE},
    {"ERROR: Board %d doesn't exist\n", ARG_BOARD},
};
// This checks the number of rows and not their order: two swapped rows would still compile and
// print each other's text. TXT_NO_BOARD has to stay the last text for the count to be right.
static_assert(sizeof kTexts / sizeof kTexts[0] == TXT_NO_BOARD + 1, "one row per text");
// Serves as the fixed argument of ARG_INTERNAL and as the pick text when the cell that prints
// evaluated no pick.
constexpr const char *kInternalDecision = "internal decision";

// Every operand is one byte, so timers, states, reasons, flags and text numbers must stay below
// 256. What a, b and c mean depends on the code, as listed at RmgcOpCode.
struct RmgcOp {
    uint8_t code, a, b, c;
};
// Bounds both a cell and the list RmgcRun selects from it. The three branch markers count too:
// STARTING on EV_ACTVRQST needs 3 markers, 4 operations for the mate's branch and 5 for the local
// one, 12 in all.
constexpr int kMaxOps = 14;
struct RmgcCell {
    RmgcOp op[kMaxOps];
    uint8_t n;
    bool keepTimer;  // "(not cancelled)": the state's timer survives the transition
};
// An empty tag type: it lets Keep stand among the parts given to C, where overload resolution
// picks the Add that sets the mark instead of adding an operation.
struct RmgcKeep {};

constexpr void Add(RmgcCell &c, RmgcOp o)
{
    // The cells of the table are constant expressions, in which reaching a throw is a compile
    // error. A cell that grows too long therefore fails the build and never overruns the array at
    // run time.
    if (c.n >= kMaxOps)
        throw "cell too long";
    c.op[c.n++] = o;
}
constexpr void Add(RmgcCell &c, const RmgcCell &s)
{
    // A nested cell is flattened into its operations, branch markers included, so the engine has
    // one plain list to walk.
    for (int i = 0; i < s.n; i++)
        Add(c, s.op[i]);
    // The mark belongs to the whole cell: one kept part is enough to keep the timer for the
    // complete cell, whichever branch is taken at run time.
    c.keepTimer = c.keepTimer || s.keepTimer;
}
constexpr void Add(RmgcCell &c, RmgcKeep) { c.keepTimer = true; }

// A cell from operations, other cells and the keep mark, in order.
template <class... P> constexpr RmgcCell C(const P &...parts)
{
    // The cell starts empty and without the keep mark. The comma fold runs from left to right, so
    // the operations execute in the order in which the parts are written.
    RmgcCell c{};
    (Add(c, parts), ...);
    return c;
}

constexpr RmgcOp Hmi(RmgcHmiCmd cmd) { return {OP_HMI, cmd, 0, 0}; }
// Stores just the low byte of the type; RmgcApply puts the common upper bytes back. The type must
// therefore be one of the messages that share them.
constexpr RmgcOp Send(uint32_t type, uint8_t reason = 0, uint8_t flags = 0)
{
    return {OP_SEND, uint8_t(type & 0xFF), reason, flags};
}
// Takes its reason from the pick made earlier in the same cell. In a cell without a pick the
// reason sent would be 0, the initial value of RmgcPick.
constexpr RmgcOp SendR(uint32_t type) { return Send(type, kPickReason); }
constexpr RmgcOp SendX(uint32_t type) { return Send(type, 0, RMG_SEND_EXTRACTING); }
constexpr RmgcOp Retry(uint32_t type) { return Send(type, 0, RMG_SEND_RETRY); }
constexpr RmgcOp Start(int timer) { return {OP_START, uint8_t(timer), 0, 0}; }
constexpr RmgcOp Cancel(int timer) { return {OP_CANCEL, uint8_t(timer), 0, 0}; }
constexpr RmgcOp Net(int status) { return {OP_NET, uint8_t(status), 0, 0}; }
constexpr RmgcOp Print(RmgcText text) { return {OP_PRINT, text, 0, 0}; }
constexpr RmgcOp Go(int state) { return {OP_GO, uint8_t(state), 0, 0}; }
constexpr RmgcOp kLogNoBoard{OP_LOG, 0, 0, 0};
constexpr RmgcOp kExit{OP_EXIT, 0, 0, 0};
constexpr RmgcOp kQuitFlag{OP_QUIT, 0, 0, 0};
constexpr RmgcKeep Keep{};

// Lays the two branches out flat as OP_IF, yes, OP_ELSE, no, OP_ENDIF. Since C merges the keep
// marks, a mark in one branch holds for the other too.
constexpr RmgcCell If(RmgcCond cond, RmgcNode o, RmgcNode c, const RmgcCell &yes, const RmgcCell &no)
{
    // RmgcRun tracks branches with a single flag. An inner OP_ENDIF would switch it back on inside
    // an outer branch that is being skipped, so nesting is refused at build time.
    for (const RmgcCell *s : {&yes, &no})
        for (int i = 0; i < s->n; i++)
            if (s->op[i].code == OP_IF)
                throw "branches do not nest";
    return C(RmgcOp{OP_IF, cond, o, c}, yes, RmgcOp{OP_ELSE, 0, 0, 0}, no, RmgcOp{OP_ENDIF, 0, 0, 0});
}
// Pick(o, c): the mate's branch, then the local node's.
constexpr RmgcCell Pick(RmgcNode o, RmgcNode c, const RmgcCell &mate, const RmgcCell &local)
{
    return If(COND_PICK_MATE, o, c, mate, local);
}
// Shapes the T1 cells of the requesting states: the first expiry sends the request once more and
// restarts T1, the second gives up in the way the state defines.
constexpr RmgcCell FirstExpiry(const RmgcCell &first, const RmgcCell &second)
{
    return If(COND_FIRST, NODE_NONE, NODE_NONE, first, second);
}
constexpr RmgcCell IfStandalone(const RmgcCell &alone, const RmgcCell &paired)
{
    return If(COND_STANDALONE, NODE_NONE, NODE_NONE, alone, paired);
}

constexpr RmgcNode NIL = NODE_NONE, OWN = NODE_OWN, MATE = NODE_MATE;

// The table's shorthands: A takes the primary role, A_ (A') as A with the board already primary;
// B takes the backup role, B_ (B') with the board already backup.
constexpr RmgcCell kIgnored = C();
constexpr RmgcCell kNa = C(RmgcOp{OP_NA, 0, 0, 0});
// Stale and unexpected run the same operation; RmgcUnexpectedEvent tells them apart by looking the
// event up among the timer rows. The two names only show in the table which case is meant.
constexpr RmgcCell kStale = C(RmgcOp{OP_REPORT, 0, 0, 0});
constexpr RmgcCell kUnexpected = C(RmgcOp{OP_REPORT, 0, 0, 0});
// The first heartbeat goes out on entry and does not wait for T3. A backup restarts T2 (3000 ms)
// on the heartbeats it accepts while an active node sends one per T3 (500 ms), so about six in a
// row must be lost before the backup takes over.
constexpr RmgcCell A = C(Hmi(HMI_PRIMARY), Start(RMG_TIMER_T3), Send(RMG_HEARTBEAT), Go(RMGC_ACTIVE));
// Leaves out the board command, for cells reached when the board already has the role, for example
// ACTIVE_SWRQ falling back to ACTIVE.
constexpr RmgcCell A_ = C(Start(RMG_TIMER_T3), Send(RMG_HEARTBEAT), Go(RMGC_ACTIVE));
constexpr RmgcCell B = C(Hmi(HMI_BACKUP), Start(RMG_TIMER_T2), Go(RMGC_BACKUP));
constexpr RmgcCell B_ = C(Start(RMG_TIMER_T2), Go(RMGC_BACKUP));
// Enters FROZEN and ends the program unless a quit command is required; in that case it stays
// frozen until EV_SHUTDN sets the quit flag.
constexpr RmgcCell Down = C(kExit, Go(RMGC_FROZEN));
// Sets the quit flag directly, without the RmgRequireQuit test that Down goes through, because
// this is the quit command itself.
constexpr RmgcCell Quit = C(kQuitFlag, Go(RMGC_FROZEN));
constexpr RmgcCell Freeze = C(Go(RMGC_FROZEN));
// Status 1 is up, 2 is down and 0 clears what was known. RmgcPickPrimary counts only 1 as up, so
// after N0 the local node competes like one whose network is down.
constexpr RmgcCell N0 = C(Net(0)), N1 = C(Net(1)), N2 = C(Net(2));
constexpr RmgcCell kSwitchover = C(Print(TXT_SWITCHOVER));
constexpr RmgcCell kChangeover = C(Print(TXT_CHANGEOVER));

// ---------------------------------------------------------------------------------------------
// Rows: one cell per event; an event that a row does not list is unexpected.
typedef uint64_t RmgcEvSet;
// There are 49 columns at present, so 15 more fit before the set type has to grow.
static_assert(EV_COUNT <= 64, "an event set is one word");
// The 1 is widened before the shift: columns beyond 31, such as EV_FREEZE at 47, could not be
// reached by shifting a plain 32-bit int.
template <class... E> constexpr RmgcEvSet Ev(E... ev) { return ((RmgcEvSet(1) << ev) | ...); }

constexpr RmgcEvSet kCommands = Ev(EV_SHUTDN, EV_HALTCMD, EV_LOADCMD, EV_SWOVERCMD, EV_EXTRACTCMD);
constexpr RmgcEvSet kTimers = Ev(EV_T1, EV_T2, EV_T3, EV_T4);
constexpr RmgcEvSet kRequests = Ev(EV_ACTVRQST, EV_SWOVERRQST, EV_TKOVERRQST, EV_UPTKOVRQST, EV_DNSWOVRQST);
constexpr RmgcEvSet kAnswers = Ev(EV_ACTVCFM, EV_ACTVREJ, EV_SWOVERCFM, EV_SWOVERREJ, EV_TKOVERCFM, EV_TKOVERREJ,
                                  EV_UPTKOVCFM, EV_UPTKOVREJ, EV_DNSWOVCFM, EV_DNSWOVREJ);
constexpr RmgcEvSet kMate = Ev(EV_HEARTBEAT, EV_FAILURE) | kRequests | kAnswers;
// EV_NETWORKDOWN is column 17, so this is (1 << 18) - 1: bits 0 to 17, every board and network
// event.
constexpr RmgcEvSet kHmiEvents = ((RmgcEvSet(1) << (EV_NETWORKDOWN + 1)) - 1);
constexpr RmgcEvSet kBoardFailed = Ev(EV_TASKDEAD, EV_BRDDEAD, EV_HALTED);

struct RmgcRow {
    RmgcCell cell[EV_COUNT];
};
struct RmgcEntry {
    RmgcEvSet events;
    RmgcCell cell;
};

// A row from a base row (or every event unexpected) and entries; an event listed twice is an error.
constexpr RmgcRow MakeRow(const RmgcRow *base, std::initializer_list<RmgcEntry> entries)
{
    // The base row is copied first and the entries then replace single cells, so a derived row
    // lists just its differences. Without a base, an event nobody listed ends up reported as
    // unexpected.
    RmgcRow r{};
    for (int i = 0; i < EV_COUNT; i++)
        r.cell[i] = base ? base->cell[i] : kUnexpected;
    // Collects the events of the entries alone, so overriding the base is allowed, while naming an
    // event in two entries stops the build; otherwise the later entry would silently win.
    RmgcEvSet seen = 0;
    for (const RmgcEntry &e : entries) {
        if (e.events & seen)
            throw "event listed twice in a row";
        seen |= e.events;
        for (int i = 0; i < EV_COUNT; i++)
            if (e.events & (RmgcEvSet(1) << i))
                r.cell[i] = e.cell;
    }
    return r;
}

constexpr RmgcCell kSendActvRqst = C(Send(RMG_ACTVRQST), Start(RMG_TIMER_T1), Go(RMGC_STARTING));
// Commands the load and lets T4 watch it. kStartLoading is the same without the command, for a
// board that reports by itself that it is already loading; commanding again would restart that
// load.
constexpr RmgcCell kLoadBoard = C(Hmi(HMI_LOAD), Start(RMG_TIMER_T4), Go(RMGC_LOADING));
constexpr RmgcCell kStartLoading = C(Start(RMG_TIMER_T4), Go(RMGC_LOADING));
constexpr RmgcCell kHalt = C(Hmi(HMI_HALT), Go(RMGC_OOS));
constexpr RmgcCell kGoStandalone = C(Go(RMGC_STANDALONE));
constexpr RmgcCell kGoExtracting = C(Go(RMGC_EXTRACTING));
// What a primary or requesting node does when its board fails, loads, is extracted or commanded.
constexpr RmgcCell kFailLoad =
    C(Hmi(HMI_LOAD), Send(RMG_FAILURE, RMG_RSN_LOADING), Start(RMG_TIMER_T4), Go(RMGC_LOADING));
// The FAILURE message lets a mate in BACKUP take over at once instead of waiting for T2 to run
// out.
constexpr RmgcCell kFailLoading = C(Send(RMG_FAILURE, RMG_RSN_LOADING), Start(RMG_TIMER_T4), Go(RMGC_LOADING));
constexpr RmgcCell kFailHalt = C(Send(RMG_FAILURE, RMG_RSN_OOS), Hmi(HMI_HALT), Go(RMGC_OOS));
// Asks the mate to become primary with the extracting flag set. EXTRACTING then repeats the
// request on each T1 until the mate confirms.
constexpr RmgcCell kExtractRqst = C(SendX(RMG_SWOVERRQST), Start(RMG_TIMER_T1), Go(RMGC_EXTRACTING));
// The answers of a node that cannot take part (loading, out of service, extracting, extracted).
constexpr RmgcEntry kConfirms = {Ev(EV_ACTVRQST), C(Send(RMG_ACTVCFM))};
// Activation, takeover and net-up takeover requests ask for the sender to be primary, which a node
// that cannot serve may grant. Switchover and net-down switchover ask the receiver to be primary,
// so such a node rejects them with the reason it is out.
constexpr RmgcEntry kConfirmTkover = {Ev(EV_TKOVERRQST), C(Send(RMG_TKOVERCFM))};
constexpr RmgcEntry kConfirmUptkov = {Ev(EV_UPTKOVRQST), C(Send(RMG_UPTKOVCFM))};
constexpr RmgcEntry RejectSwover(uint8_t reason) { return {Ev(EV_SWOVERRQST), C(Send(RMG_SWOVERREJ, reason))}; }
constexpr RmgcEntry RejectDnswov(uint8_t reason) { return {Ev(EV_DNSWOVRQST), C(Send(RMG_DNSWOVREJ, reason))}; }

// Waits under T4 for the board's first report; a board silent for 30 s is loaded like a failed
// one. A board that already reports primary or backup still sends the activation request, so that
// the roles are agreed with the mate. Messages from the mate are ignored until then.
constexpr RmgcRow kInitial = MakeRow(nullptr, {
    {Ev(EV_CONNECTED, EV_ISOLATED, EV_CONFLICT), kIgnored},
    {Ev(EV_PRIMARY, EV_BACKUP), kSendActvRqst},
    // Standalone, the activation request would go to nobody and T1 would retry it for ever.
    {Ev(EV_STARTING), IfStandalone(C(Hmi(HMI_STANDALONE), Go(RMGC_STANDALONE)), kSendActvRqst)},
    {kBoardFailed, kLoadBoard},
    {Ev(EV_STANDALONE), kGoStandalone},
    {Ev(EV_LOADING), kStartLoading},
    {Ev(EV_DOWN), Down},
    {Ev(EV_NOBOARD), C(Print(TXT_NO_BOARD), kLogNoBoard, Down)},
    {Ev(EV_EXTRACT), kGoExtracting},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD, EV_LOADCMD, EV_SWOVERCMD, EV_EXTRACTCMD), kNa},
    {Ev(EV_T1, EV_T2, EV_T3), kStale},
    {Ev(EV_T4), kLoadBoard},
    {kMate, kIgnored},
    {Ev(EV_FREEZE), Freeze},
});

// A failure or T4 timeout here halts the board and goes to OOS instead of loading again, so a
// board that cannot be loaded does not loop. The mate gets immediate answers meanwhile, which
// spares it the T1 retries.
constexpr RmgcRow kLoading = MakeRow(nullptr, {
    {Ev(EV_CONNECTED, EV_ISOLATED, EV_CONFLICT, EV_LOADING, EV_NETWORKUP, EV_NETWORKDOWN), kIgnored},
    {kBoardFailed, kHalt},
    {Ev(EV_STARTING), IfStandalone(C(Hmi(HMI_STANDALONE), Go(RMGC_STANDALONE)), kSendActvRqst)},
    {Ev(EV_STANDALONE), kGoStandalone},
    {Ev(EV_DOWN), Down},
    {Ev(EV_EXTRACT), kGoExtracting},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD), kHalt},
    {Ev(EV_LOADCMD, EV_SWOVERCMD, EV_EXTRACTCMD), kNa},
    {Ev(EV_T1, EV_T2, EV_T3), kStale},
    {Ev(EV_T4), C(Print(TXT_LOAD_TIMEOUT), kHalt)},
    {Ev(EV_HEARTBEAT, EV_FAILURE) | kAnswers, kIgnored},
    kConfirms, kConfirmTkover, kConfirmUptkov,
    RejectSwover(RMG_RSN_LOADING), RejectDnswov(RMG_RSN_LOADING),
    {Ev(EV_FREEZE), Freeze},
});

// Both nodes may be asking at once, so a request from the mate is settled by a pick instead of
// being refused. The pick's arguments follow the message: a SWOVERRQST means the mate is primary
// and its operator wants this node, hence OWN and MATE. If T1 (3000 ms) expires twice, the mate
// counts as absent and this node becomes primary.
constexpr RmgcRow kStarting = MakeRow(nullptr, {
    {Ev(EV_CONNECTED, EV_ISOLATED, EV_STARTING, EV_CONFLICT), kIgnored},
    {kBoardFailed, kFailLoad},
    {Ev(EV_LOADING), kFailLoading},
    {Ev(EV_DOWN), Down},
    {Ev(EV_EXTRACT), kExtractRqst},
    {Ev(EV_NETWORKUP), C(Keep, N1, Go(RMGC_START_UP))},
    {Ev(EV_NETWORKDOWN), C(Keep, N2, Go(RMGC_START_DOWN))},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD), kFailHalt},
    {Ev(EV_LOADCMD), kFailLoad},
    {Ev(EV_SWOVERCMD, EV_EXTRACTCMD), kNa},
    {Ev(EV_T1), FirstExpiry(C(Retry(RMG_ACTVRQST), Start(RMG_TIMER_T1)), A)},
    {Ev(EV_T2, EV_T3, EV_T4), kStale},
    {Ev(EV_HEARTBEAT, EV_FAILURE, EV_SWOVERCFM, EV_SWOVERREJ, EV_TKOVERCFM, EV_TKOVERREJ, EV_UPTKOVCFM,
        EV_UPTKOVREJ, EV_DNSWOVCFM, EV_DNSWOVREJ), kIgnored},
    {Ev(EV_ACTVRQST), Pick(NIL, NIL, C(Send(RMG_ACTVCFM), B), C(SendR(RMG_ACTVREJ), A))},
    {Ev(EV_ACTVCFM), A},
    {Ev(EV_ACTVREJ), B},
    {Ev(EV_SWOVERRQST), Pick(OWN, MATE, C(SendR(RMG_SWOVERREJ), B), C(Send(RMG_SWOVERCFM), A))},
    {Ev(EV_TKOVERRQST), Pick(MATE, NIL, C(Send(RMG_TKOVERCFM), B), C(SendR(RMG_TKOVERREJ), A))},
    {Ev(EV_UPTKOVRQST), Pick(NIL, NIL, C(Send(RMG_UPTKOVCFM), B), C(SendR(RMG_UPTKOVREJ), A))},
    {Ev(EV_DNSWOVRQST), Pick(NIL, MATE, C(SendR(RMG_DNSWOVREJ), B), C(Send(RMG_DNSWOVCFM), A))},
    {Ev(EV_FREEZE), Freeze},
});

// START_UP and START_DOWN: STARTING with the network's news.
#define RMGC_N0_THEN_STARTING(ev) {Ev(ev), C(N0, kStarting.cell[ev])}
// The macro entries clear the network status and then run STARTING's own cell. A rejected
// activation does not end in plain BACKUP here: since the local network is up, the node becomes
// backup and at once asks for the role with UPTKOVRQST, which the mate grants if its own network
// is not up.
constexpr RmgcRow kStartUp = MakeRow(&kStarting, {
    RMGC_N0_THEN_STARTING(EV_TASKDEAD), RMGC_N0_THEN_STARTING(EV_BRDDEAD), RMGC_N0_THEN_STARTING(EV_HALTED),
    RMGC_N0_THEN_STARTING(EV_LOADING), RMGC_N0_THEN_STARTING(EV_EXTRACT), RMGC_N0_THEN_STARTING(EV_HALTCMD),
    RMGC_N0_THEN_STARTING(EV_LOADCMD),
    {Ev(EV_STARTING), C(Keep, N0, Go(RMGC_STARTING))},
    {Ev(EV_NETWORKUP), N1},
    {Ev(EV_NETWORKDOWN), C(Keep, N2, Go(RMGC_START_DOWN))},
    {Ev(EV_ACTVREJ), C(Hmi(HMI_BACKUP), Start(RMG_TIMER_T1), Send(RMG_UPTKOVRQST), Go(RMGC_TKOV_UP))},
});

// The mirror case: when the mate confirms the activation although the local network is down, the
// node becomes primary and immediately offers the role back with DNSWOVRQST, waiting for the
// answer in ACTIVE_DOWN.
constexpr RmgcRow kStartDown = MakeRow(&kStarting, {
    RMGC_N0_THEN_STARTING(EV_TASKDEAD), RMGC_N0_THEN_STARTING(EV_BRDDEAD), RMGC_N0_THEN_STARTING(EV_HALTED),
    RMGC_N0_THEN_STARTING(EV_LOADING), RMGC_N0_THEN_STARTING(EV_EXTRACT), RMGC_N0_THEN_STARTING(EV_HALTCMD),
    RMGC_N0_THEN_STARTING(EV_LOADCMD),
    {Ev(EV_STARTING), C(Keep, N0, Go(RMGC_STARTING))},
    {Ev(EV_NETWORKUP), C(Keep, N1, Go(RMGC_START_UP))},
    {Ev(EV_NETWORKDOWN), N2},
    {Ev(EV_ACTVCFM), C(Hmi(HMI_PRIMARY), Send(RMG_DNSWOVRQST), Start(RMG_TIMER_T1), Go(RMGC_ACTIVE_DOWN))},
});
#undef RMGC_N0_THEN_STARTING

// A heartbeat received here means both nodes are primary. The pick has no operator and no current
// node, so network state and then node number decide; the loser becomes backup, the winner answers
// with a heartbeat so that the mate meets the same conflict and resolves it. Leaving for a board
// fault clears the network status before the mate is told.
constexpr RmgcRow kActive = MakeRow(nullptr, {
    {Ev(EV_CONNECTED, EV_ISOLATED, EV_PRIMARY, EV_CONFLICT), kIgnored},
    {Ev(EV_BACKUP), B_},
    {kBoardFailed, C(N0, kFailLoad)},
    {Ev(EV_LOADING), C(N0, kFailLoading)},
    {Ev(EV_DOWN), Down},
    {Ev(EV_EXTRACT), C(N0, kExtractRqst)},
    {Ev(EV_NETWORKUP), C(Keep, N1)},
    {Ev(EV_NETWORKDOWN), C(N2, Send(RMG_DNSWOVRQST), Start(RMG_TIMER_T1), Go(RMGC_ACTIVE_DOWN))},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD), C(N0, kFailHalt)},
    {Ev(EV_LOADCMD), C(N0, kFailLoad)},
    {Ev(EV_SWOVERCMD), C(Send(RMG_SWOVERRQST), Start(RMG_TIMER_T1), Go(RMGC_ACTIVE_SWRQ))},
    {Ev(EV_EXTRACTCMD), kNa},
    {Ev(EV_T1, EV_T2, EV_T4), kStale},
    {Ev(EV_T3), C(Send(RMG_HEARTBEAT), Start(RMG_TIMER_T3))},
    {Ev(EV_HEARTBEAT), Pick(NIL, NIL, C(kSwitchover, B), C(Start(RMG_TIMER_T3), Send(RMG_HEARTBEAT)))},
    {Ev(EV_FAILURE) | kAnswers, kIgnored},
    {Ev(EV_ACTVRQST), Pick(NIL, OWN, C(kSwitchover, Send(RMG_ACTVCFM), B), C(SendR(RMG_ACTVREJ)))},
    {Ev(EV_SWOVERRQST), Pick(OWN, NIL, C(kSwitchover, SendR(RMG_SWOVERREJ), B), C(Send(RMG_SWOVERCFM)))},
    {Ev(EV_TKOVERRQST), Pick(MATE, OWN, C(kSwitchover, Send(RMG_TKOVERCFM), B), C(SendR(RMG_TKOVERREJ)))},
    {Ev(EV_UPTKOVRQST), Pick(NIL, OWN, C(kSwitchover, Send(RMG_UPTKOVCFM), B), C(SendR(RMG_UPTKOVREJ)))},
    {Ev(EV_DNSWOVRQST), Pick(NIL, NIL, C(kSwitchover, SendR(RMG_DNSWOVREJ), B), C(Send(RMG_DNSWOVCFM)))},
    {Ev(EV_FREEZE), Freeze},
});

// The local operator asked for the mate, so most picks name MATE as the operator's node; when the
// mate's operator asks for the opposite, the two cancel and neither is named. T1 replaces T3, so
// no periodic heartbeats go out while the request is open. Refusal or silence leads back to ACTIVE
// through A_, as the board never left the primary role.
constexpr RmgcRow kActiveSwrq = MakeRow(nullptr, {
    {Ev(EV_CONNECTED, EV_ISOLATED, EV_PRIMARY, EV_CONFLICT), kIgnored},
    {Ev(EV_BACKUP), B_},
    {kBoardFailed, C(N0, kFailLoad)},
    {Ev(EV_LOADING), C(N0, kFailLoading)},
    {Ev(EV_DOWN), Down},
    {Ev(EV_EXTRACT), C(N0, kExtractRqst)},
    {Ev(EV_NETWORKUP), C(Keep, N1)},
    {Ev(EV_NETWORKDOWN), C(Keep, N2)},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD), C(N0, kFailHalt)},
    {Ev(EV_LOADCMD), C(N0, kFailLoad)},
    {Ev(EV_SWOVERCMD, EV_EXTRACTCMD), kNa},
    {Ev(EV_T1), FirstExpiry(C(Retry(RMG_SWOVERRQST), Start(RMG_TIMER_T1)), C(Print(TXT_NO_RESPONSE_BACKUP), A_))},
    {Ev(EV_T2, EV_T3, EV_T4), kStale},
    {Ev(EV_HEARTBEAT, EV_FAILURE, EV_ACTVCFM, EV_ACTVREJ, EV_TKOVERCFM, EV_TKOVERREJ, EV_UPTKOVCFM, EV_UPTKOVREJ,
        EV_DNSWOVCFM, EV_DNSWOVREJ), kIgnored},
    {Ev(EV_ACTVRQST), Pick(MATE, OWN, C(Send(RMG_ACTVCFM), B), C(kChangeover, SendR(RMG_ACTVREJ), A_))},
    {Ev(EV_SWOVERRQST), Pick(NIL, NIL, C(SendR(RMG_SWOVERREJ), B), C(kChangeover, Send(RMG_SWOVERCFM), A_))},
    {Ev(EV_SWOVERCFM), B},
    {Ev(EV_SWOVERREJ), C(Print(TXT_CANT_TAKE_OVER), A_)},
    {Ev(EV_TKOVERRQST), Pick(MATE, OWN, C(Send(RMG_TKOVERCFM), B), C(kChangeover, SendR(RMG_TKOVERREJ), A_))},
    {Ev(EV_UPTKOVRQST), Pick(MATE, OWN, C(Send(RMG_UPTKOVCFM), B), C(kChangeover, SendR(RMG_UPTKOVREJ), A_))},
    {Ev(EV_DNSWOVRQST),
     Pick(MATE, NIL, C(SendR(RMG_DNSWOVREJ), B), C(Print(TXT_CHANGEOVER_INTERNAL), Send(RMG_DNSWOVCFM), A_))},
    {Ev(EV_FREEZE), Freeze},
});

// Shares the fault and command cells of ACTIVE_SWRQ but waits for the DNSWOV answers, so late
// answers to a switchover request are ignored. If the mate refuses or stays silent, the node
// remains primary even with its network down.
constexpr RmgcRow kActiveDown = MakeRow(&kActiveSwrq, {
    {Ev(EV_SWOVERCMD), C(Send(RMG_SWOVERRQST), Start(RMG_TIMER_T1), Go(RMGC_ACTIVE_SWRQ))},
    {Ev(EV_T1), FirstExpiry(C(Retry(RMG_DNSWOVRQST), Start(RMG_TIMER_T1)), A_)},
    {Ev(EV_SWOVERCFM, EV_SWOVERREJ), kIgnored},
    {Ev(EV_ACTVRQST), Pick(NIL, OWN, C(kSwitchover, Send(RMG_ACTVCFM), B), C(SendR(RMG_ACTVREJ), A_))},
    {Ev(EV_SWOVERRQST), Pick(OWN, NIL, C(kSwitchover, SendR(RMG_SWOVERREJ), B), C(Send(RMG_SWOVERCFM), A_))},
    {Ev(EV_TKOVERRQST), Pick(MATE, OWN, C(kSwitchover, Send(RMG_TKOVERCFM), B), C(SendR(RMG_TKOVERREJ), A_))},
    {Ev(EV_UPTKOVRQST), Pick(NIL, OWN, C(kSwitchover, Send(RMG_UPTKOVCFM), B), C(SendR(RMG_UPTKOVREJ), A_))},
    {Ev(EV_DNSWOVRQST), Pick(NIL, NIL, C(kSwitchover, SendR(RMG_DNSWOVREJ), B), C(Send(RMG_DNSWOVCFM), A_))},
    {Ev(EV_DNSWOVCFM), C(Print(TXT_NET_DOWN), B)},
    {Ev(EV_DNSWOVREJ), A_},
});

// T2 is restarted whenever the mate is heard and keeps the primary role. With MATE as the current
// node a heartbeat is challenged only if the mate is extracting or only the local network is up;
// node precedence does not count while the mate's number is known. A failing backup reloads
// without sending FAILURE, since it does not hold the role.
constexpr RmgcRow kBackup = MakeRow(nullptr, {
    {Ev(EV_CONNECTED, EV_ISOLATED, EV_BACKUP, EV_CONFLICT), kIgnored},
    {Ev(EV_PRIMARY), A_},
    {kBoardFailed, C(N0, Start(RMG_TIMER_T4), Hmi(HMI_LOAD), Go(RMGC_LOADING))},
    {Ev(EV_LOADING), C(N0, kStartLoading)},
    {Ev(EV_DOWN), Down},
    {Ev(EV_EXTRACT), C(N0, kGoExtracting)},
    {Ev(EV_NETWORKUP), C(N1, Start(RMG_TIMER_T1), Send(RMG_UPTKOVRQST), Go(RMGC_TKOV_UP))},
    {Ev(EV_NETWORKDOWN), C(Keep, N2)},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD), C(N0, kHalt)},
    {Ev(EV_LOADCMD), C(N0, Start(RMG_TIMER_T4), Hmi(HMI_LOAD), Go(RMGC_LOADING))},
    {Ev(EV_SWOVERCMD), C(Start(RMG_TIMER_T1), Send(RMG_TKOVERRQST), Go(RMGC_TKOV_RQST))},
    {Ev(EV_EXTRACTCMD), kNa},
    {Ev(EV_T1, EV_T3, EV_T4), kStale},
    {Ev(EV_T2), C(Print(TXT_NOT_HEARTBEATING), A)},
    {Ev(EV_HEARTBEAT), Pick(NIL, MATE, C(Start(RMG_TIMER_T2)),
                            C(kSwitchover, Start(RMG_TIMER_T1), Send(RMG_UPTKOVRQST), Go(RMGC_TKOV_UP)))},
    {Ev(EV_FAILURE), C(Print(TXT_MATE_FAILED), A)},
    {Ev(EV_ACTVRQST), Pick(NIL, MATE, C(Send(RMG_ACTVCFM), Start(RMG_TIMER_T2)), C(kSwitchover, SendR(RMG_ACTVREJ), A))},
    {Ev(EV_SWOVERRQST),
     Pick(OWN, MATE, C(SendR(RMG_SWOVERREJ), Start(RMG_TIMER_T2)), C(kSwitchover, Send(RMG_SWOVERCFM), A))},
    {Ev(EV_TKOVERRQST),
     Pick(MATE, NIL, C(Send(RMG_TKOVERCFM), Start(RMG_TIMER_T2)), C(kSwitchover, SendR(RMG_TKOVERREJ), A))},
    {Ev(EV_UPTKOVRQST),
     Pick(NIL, NIL, C(Send(RMG_UPTKOVCFM), Start(RMG_TIMER_T2)), C(kSwitchover, SendR(RMG_UPTKOVREJ), A))},
    {Ev(EV_DNSWOVRQST),
     Pick(NIL, MATE, C(SendR(RMG_DNSWOVREJ), Start(RMG_TIMER_T2)), C(kSwitchover, Send(RMG_DNSWOVCFM), A))},
    {kAnswers, kIgnored},
    {Ev(EV_FREEZE), Freeze},
});

// The board keeps its backup role until the mate confirms or fails. A local fault does send
// FAILURE here, unlike in BACKUP: the mate may already have granted the request and become backup,
// and would otherwise notice after T2. Heartbeats are ignored, so T2 must be started afresh on the
// way back to BACKUP.
constexpr RmgcRow kTkovRqst = MakeRow(nullptr, {
    {Ev(EV_CONNECTED, EV_ISOLATED, EV_BACKUP, EV_CONFLICT), kIgnored},
    {Ev(EV_PRIMARY), A_},
    {kBoardFailed, C(N0, kFailLoad)},
    {Ev(EV_LOADING), C(N0, kFailLoading)},
    {Ev(EV_DOWN), Down},
    {Ev(EV_EXTRACT), C(N0, kGoExtracting)},
    {Ev(EV_NETWORKUP), C(Keep, N1)},
    {Ev(EV_NETWORKDOWN), C(Keep, N2)},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD), C(N0, kFailHalt)},
    {Ev(EV_LOADCMD), C(N0, kFailLoad)},
    {Ev(EV_SWOVERCMD, EV_EXTRACTCMD), kNa},
    {Ev(EV_T1), FirstExpiry(C(Retry(RMG_TKOVERRQST), Start(RMG_TIMER_T1)),
                            C(Start(RMG_TIMER_T2), Print(TXT_NO_RESPONSE_PRIMARY), Go(RMGC_BACKUP)))},
    {Ev(EV_T2, EV_T3, EV_T4), kStale},
    {Ev(EV_HEARTBEAT, EV_ACTVCFM, EV_ACTVREJ, EV_SWOVERCFM, EV_SWOVERREJ, EV_UPTKOVCFM, EV_UPTKOVREJ, EV_DNSWOVCFM,
        EV_DNSWOVREJ), kIgnored},
    {Ev(EV_FAILURE, EV_TKOVERCFM), A},
    {Ev(EV_TKOVERREJ), C(Start(RMG_TIMER_T2), Print(TXT_REFUSED), Go(RMGC_BACKUP))},
    {Ev(EV_ACTVRQST), Pick(OWN, NIL, C(kChangeover, Send(RMG_ACTVCFM), B_), C(SendR(RMG_ACTVREJ), A))},
    {Ev(EV_SWOVERRQST), Pick(NIL, MATE, C(kChangeover, SendR(RMG_SWOVERREJ), B_), C(Send(RMG_SWOVERCFM), A))},
    {Ev(EV_TKOVERRQST), Pick(NIL, NIL, C(kChangeover, Send(RMG_TKOVERCFM), B_), C(SendR(RMG_TKOVERREJ), A))},
    {Ev(EV_UPTKOVRQST), Pick(OWN, NIL, C(kChangeover, Send(RMG_UPTKOVCFM), B_), C(SendR(RMG_UPTKOVREJ), A))},
    {Ev(EV_DNSWOVRQST), Pick(OWN, MATE, C(kChangeover, SendR(RMG_DNSWOVREJ), B_), C(Send(RMG_DNSWOVCFM), A))},
    {Ev(EV_FREEZE), Freeze},
});

// The same wait for a request that the network state caused and no operator asked for: refusal or
// silence returns to BACKUP without a message. The picks name MATE as current or no node, so this
// node no longer has an operator's command on its side.
constexpr RmgcRow kTkovUp = MakeRow(&kTkovRqst, {
    {Ev(EV_SWOVERCMD), C(Start(RMG_TIMER_T1), Send(RMG_TKOVERRQST), Go(RMGC_TKOV_RQST))},
    {Ev(EV_T1), FirstExpiry(C(Retry(RMG_UPTKOVRQST), Start(RMG_TIMER_T1)), B_)},
    {Ev(EV_TKOVERCFM, EV_TKOVERREJ), kIgnored},
    {Ev(EV_FAILURE), C(Print(TXT_MATE_FAILED), A)},
    {Ev(EV_ACTVRQST), Pick(NIL, MATE, C(Send(RMG_ACTVCFM), B_), C(kSwitchover, SendR(RMG_ACTVREJ), A))},
    {Ev(EV_SWOVERRQST), Pick(OWN, MATE, C(SendR(RMG_SWOVERREJ), B_), C(kSwitchover, Send(RMG_SWOVERCFM), A))},
    {Ev(EV_TKOVERRQST), Pick(MATE, NIL, C(Send(RMG_TKOVERCFM), B_), C(kSwitchover, SendR(RMG_TKOVERREJ), A))},
    {Ev(EV_UPTKOVRQST), Pick(NIL, NIL, C(Send(RMG_UPTKOVCFM), B_), C(kSwitchover, SendR(RMG_UPTKOVREJ), A))},
    {Ev(EV_UPTKOVCFM), C(Print(TXT_NET_UP), A)},
    {Ev(EV_UPTKOVREJ), B_},
    {Ev(EV_DNSWOVRQST), Pick(NIL, MATE, C(SendR(RMG_DNSWOVREJ), B_), C(kSwitchover, Send(RMG_DNSWOVCFM), A))},
});

// Entered by a halt, so further board failures are expected and ignored. No timer runs, and a new
// load takes the operator's load command.
constexpr RmgcRow kOos = MakeRow(nullptr, {
    {Ev(EV_CONNECTED, EV_ISOLATED, EV_CONFLICT, EV_NETWORKUP, EV_NETWORKDOWN) | kBoardFailed, kIgnored},
    {Ev(EV_DOWN), Down},
    {Ev(EV_EXTRACT), kGoExtracting},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD, EV_SWOVERCMD, EV_EXTRACTCMD), kNa},
    {Ev(EV_LOADCMD), kLoadBoard},
    {kTimers, kStale},
    {Ev(EV_HEARTBEAT, EV_FAILURE) | kAnswers, kIgnored},
    kConfirms, kConfirmTkover, kConfirmUptkov,
    RejectSwover(RMG_RSN_OOS), RejectDnswov(RMG_RSN_OOS),
    {Ev(EV_FREEZE), Freeze},
});

// There is no partner here, so mate messages are unexpected rather than ignored, and a failed
// board is reloaded without telling anyone.
constexpr RmgcRow kStandalone = MakeRow(nullptr, {
    {Ev(EV_ISOLATED, EV_STANDALONE), kIgnored},
    {kBoardFailed, kLoadBoard},
    {Ev(EV_LOADING), kStartLoading},
    {Ev(EV_DOWN), Down},
    {Ev(EV_EXTRACT), kGoExtracting},
    {Ev(EV_NETWORKUP), N1},
    {Ev(EV_NETWORKDOWN), N2},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD), kHalt},
    {Ev(EV_LOADCMD), kLoadBoard},
    {Ev(EV_SWOVERCMD, EV_EXTRACTCMD), kNa},
    {kTimers, kStale},
    {kMate, kUnexpected},
    {Ev(EV_FREEZE), Freeze},
});

// T1 runs here only when the state was entered through kExtractRqst. The request is then repeated
// without a limit, even after a SWOVERREJ, until SWOVERCFM cancels the timer. Entered from BACKUP
// or LOADING there is no role to hand over and no request goes out. The operator's extract command
// stops the board, and EV_STOP completes the move.
constexpr RmgcRow kExtracting = MakeRow(nullptr, {
    {Ev(EV_CONNECTED, EV_ISOLATED, EV_PRIMARY, EV_BACKUP, EV_STARTING, EV_STANDALONE, EV_LOADING, EV_NETWORKUP,
        EV_NETWORKDOWN) | kBoardFailed, kIgnored},
    {Ev(EV_DOWN), Down},
    {Ev(EV_STOP), C(Go(RMGC_EXTRACTED))},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD, EV_LOADCMD, EV_SWOVERCMD), kNa},
    {Ev(EV_EXTRACTCMD), C(Keep, Hmi(HMI_STOP))},
    {Ev(EV_T1), C(SendX(RMG_SWOVERRQST), Start(RMG_TIMER_T1))},
    {Ev(EV_T2, EV_T3, EV_T4), kStale},
    {Ev(EV_HEARTBEAT, EV_FAILURE, EV_ACTVCFM, EV_ACTVREJ, EV_SWOVERREJ, EV_TKOVERCFM, EV_TKOVERREJ, EV_UPTKOVCFM,
        EV_UPTKOVREJ, EV_DNSWOVCFM, EV_DNSWOVREJ), kIgnored},
    {Ev(EV_SWOVERCFM), C(Cancel(RMG_TIMER_T1))},
    kConfirms, kConfirmTkover, kConfirmUptkov,
    RejectSwover(RMG_RSN_EXTRACTING), RejectDnswov(RMG_RSN_EXTRACTING),
    {Ev(EV_FREEZE), Freeze},
});

// EV_HALTED is the board event that ends this state: it starts a load. The insertion alone is
// ignored.
constexpr RmgcRow kExtracted = MakeRow(nullptr, {
    {Ev(EV_CONNECTED, EV_ISOLATED, EV_PRIMARY, EV_BACKUP, EV_TASKDEAD, EV_BRDDEAD, EV_STARTING, EV_STANDALONE,
        EV_LOADING, EV_INSERT, EV_NETWORKUP, EV_NETWORKDOWN), kIgnored},
    {Ev(EV_HALTED), kLoadBoard},
    {Ev(EV_DOWN), Down},
    {Ev(EV_SHUTDN), Quit},
    {Ev(EV_HALTCMD, EV_LOADCMD, EV_SWOVERCMD, EV_EXTRACTCMD), kNa},
    {kTimers, kStale},
    {Ev(EV_HEARTBEAT, EV_FAILURE) | kAnswers, kIgnored},
    kConfirms, kConfirmTkover, kConfirmUptkov,
    RejectSwover(RMG_RSN_EXTRACTED), RejectDnswov(RMG_RSN_EXTRACTED),
    {Ev(EV_FREEZE), Freeze},
});

// FROZEN by its rule: SHUTDN sets the quit flag, every named controller event is ignored, any
// other event is unexpected.
constexpr RmgcRow kFrozen = MakeRow(nullptr, {
    {Ev(EV_SHUTDN), C(kQuitFlag)},
    {(kHmiEvents | kCommands | kTimers | kMate | Ev(EV_FREEZE)) & ~Ev(EV_SHUTDN), kIgnored},
});

struct RmgcStateDef {
    const RmgcRow *row;
    // This is the timer RmgcRun cancels on leaving the state. A state that starts a different
    // timer than the one named here would leave it running after the transition.
    int timer;  // the timer that runs in the state, -1 for none
};
// Indexed by state number and therefore in the same order as RmgcStates; nothing checks that order
// at build time.
constexpr RmgcStateDef kStateDefs[RMGC_NUM_STATES] = {
    {&kInitial, RMG_TIMER_T4},    {&kStarting, RMG_TIMER_T1},   {&kStartUp, RMG_TIMER_T1},
    {&kStartDown, RMG_TIMER_T1},  {&kLoading, RMG_TIMER_T4},    {&kActive, RMG_TIMER_T3},
    {&kActiveSwrq, RMG_TIMER_T1}, {&kActiveDown, RMG_TIMER_T1}, {&kBackup, RMG_TIMER_T2},
    {&kTkovRqst, RMG_TIMER_T1},   {&kTkovUp, RMG_TIMER_T1},     {&kOos, -1},
    {&kStandalone, -1},           {&kExtracting, RMG_TIMER_T1}, {&kExtracted, -1},
    {&kFrozen, -1},
};

// ---------------------------------------------------------------------------------------------
// The engine.
struct RmgcPick {
    uint8_t reason = 0;
    const char *text = kInternalDecision;
};

int16_t RmgcNodeOf(uint8_t node)
{
    // 0 stands for no preference: RmgcPickPrimary skips a rule whose node is 0.
    return node == NODE_OWN ? RmgNodeNum : node == NODE_MATE ? int16_t(RmgMateNodeNum) : int16_t(0);
}

bool RmgcTest(const RmgcOp &op, uint32_t value, RmgcPick &pick)
{
    switch (op.a) {
    case COND_PICK_MATE:
        // Also fills the pick's reason and text, which the SendR and Print operations of the
        // chosen branch use afterwards.
        return RmgcPickPrimary(value, RmgcNodeOf(op.b), RmgcNodeOf(op.c), &pick.reason, &pick.text) == 1;
    case COND_FIRST:
        return RmgRequestRetry == 0;
    default:
        return RmgStandAlone != 0;
    }
}

void RmgcHmiCommand(uint8_t cmd)
{
    switch (cmd) {
    case HMI_LOAD: RmgHmiLoadBoard(); break;
    case HMI_HALT: RmgHmiHaltBoard(); break;
    case HMI_STOP: RmgHmiStop(); break;
    case HMI_PRIMARY: RmgHmiPrimary(); break;
    case HMI_BACKUP: RmgHmiBackup(); break;
    default: RmgHmiStandalone(); break;
    }
}

void RmgcPrint(uint8_t text, const RmgcPick &pick)
{
    const RmgcTextRow &t = kTexts[text];
    switch (t.arg) {
    case ARG_PICK: RmgPrintf(t.format, pick.text); break;
    case ARG_INTERNAL: RmgPrintf(t.format, kInternalDecision); break;
    case ARG_LAST_REASON: RmgPrintf(t.format, RmgReasonText(RmgLastReason())); break;
    case ARG_BOARD: RmgPrintf(t.format, RmgBoardNum); break;
    // Printed through %s, so a percent sign added to an argument-free text would not be read as a
    // conversion.
    default: RmgPrintf("%s", t.format); break;
    }
}

void RmgcApply(const RmgcOp &op, int state, uint32_t event, const RmgcPick &pick)
{
    switch (op.code) {
    case OP_HMI: RmgcHmiCommand(op.a); break;
    case OP_SEND: {
        // Rebuilds the full message type from the stored byte: 0x12 becomes 0x20002012.
        const uint32_t type = 0x20002000u | op.a;
        RmgcOut.send(type, op.b == kPickReason ? pick.reason : op.b, op.c);
        if (type == RMG_HEARTBEAT)
            RmgTxHeartbeats.fetch_add(1);
        break;
    }
    case OP_START: RmgcOut.startTimer(op.a); break;
    case OP_CANCEL: RmgcOut.cancelTimer(op.a); break;
    case OP_NET: RmgcSetNetStatus(op.a); break;
    case OP_PRINT: RmgcPrint(op.a, pick); break;
    case OP_LOG: RmgcTable.logError(RmgcStates[state].name, "requested board does not exist"); break;
    // The local state argument keeps its old value, so operations that follow in the cell still
    // log under the state that received the event.
    case OP_GO: LogStateChange(op.a); break;
    case OP_EXIT: RmgcRequestExit(); break;
    case OP_QUIT: RmgcQuit = true; break;
    case OP_NA: RmgPrintf("%s not allowed in %s state\n", LogNameEvent(event).c_str(), RmgcStates[state].name); break;
    case OP_REPORT: RmgcTable.unexpected(event); break;
    default: break;
    }
}

// Runs the cell of (state, event): the branch is chosen first, so that a transition out of the
// state cancels the state's timer before any action, unless the cell is that timer's own expiry or
// keeps it; a cell that stays keeps the timer unless it restarts or cancels it.
int RmgcRun(int state, uint32_t event, uint32_t value)
{
    if (state < 0 || state >= RMGC_NUM_STATES)
        return -1;
    const RmgcStateDef &def = kStateDefs[state];
    const int ev = RmgcEventIndex(event);
    // Points into the constant table; it is redirected to kStale when the expiry's generation does
    // not match the running timer. The timerExpired call also marks the timer as no longer
    // running, so it must be made once per expiry.
    const RmgcCell *cell = &def.row->cell[ev];
    // An expiry of an older arming is stale wherever it arrives (FROZEN ignores every timer).
    if (ev >= EV_T1 && ev <= EV_T4 && state != RMGC_FROZEN && !RmgcTable.timerExpired(event, value))
        cell = &kStale;

    RmgcPick pick;
    // As large as a whole cell, so the selected operations fit whatever the branches are.
    RmgcOp chosen[kMaxOps];
    int n = 0;
    bool take = true, leaving = false;
    for (int i = 0; i < cell->n; i++) {
        const RmgcOp &op = cell->op[i];
        if (op.code == OP_IF)
            take = RmgcTest(op, value, pick);
        else if (op.code == OP_ELSE)
            take = !take;
        else if (op.code == OP_ENDIF)
            take = true;
        else if (take) {
            chosen[n++] = op;
            // Going to the state the controller is already in does not count as leaving, so its
            // timer is kept.
            leaving = leaving || (op.code == OP_GO && op.a != state);
        }
    }
    // The cancel has to come first because the new state may use the same timer: START_UP on
    // ACTVREJ starts T1 for TKOV_UP, and a later cancel would stop that new arming. An expiry of
    // the state's own timer needs no cancel. The comparison relies on the timer indices following
    // the order of the EV_T columns: T3 in ACTIVE is EV_T1 + 2.
    if (leaving && def.timer >= 0 && !cell->keepTimer && ev != EV_T1 + def.timer)
        RmgcOut.cancelTimer(def.timer);
    // Conditions were all evaluated before this loop, so an operation that changes the network
    // status does not alter the branch already chosen.
    for (int i = 0; i < n; i++)
        RmgcApply(chosen[i], state, event, pick);
    return 0;
}

int RmgcHmiCall(int (*call)(uint32_t), const char *name, int counter)
{
    // Board commands go through the context opened in command mode. The result is handed to
    // RmgHmiResult under the given error counter.
    const int result = call(CtlrFsmCmdHd);
    RmgHmiResult(name, result, counter);
    return result;
}

}  // namespace

// The engine reaches these through pointers, so they can be replaced without touching the table.
RmgcTableCalls RmgcTable = {RmgcUnexpectedEvent, LogError, RmgcTimerExpired};

// Each handler passes its own fixed state and not RmgState, so calling a handler runs that state's
// row whatever the controller's current state is.
int RmgcStateInitial(uint32_t event, uint32_t value) { return RmgcRun(RMGC_INITIAL, event, value); }
int RmgcStateStarting(uint32_t event, uint32_t value) { return RmgcRun(RMGC_STARTING, event, value); }
int RmgcStateStartUp(uint32_t event, uint32_t value) { return RmgcRun(RMGC_START_UP, event, value); }
int RmgcStateStartDown(uint32_t event, uint32_t value) { return RmgcRun(RMGC_START_DOWN, event, value); }
int RmgcStateLoading(uint32_t event, uint32_t value) { return RmgcRun(RMGC_LOADING, event, value); }
int RmgcStateActive(uint32_t event, uint32_t value) { return RmgcRun(RMGC_ACTIVE, event, value); }
int RmgcStateActiveSwrq(uint32_t event, uint32_t value) { return RmgcRun(RMGC_ACTIVE_SWRQ, event, value); }
int RmgcStateActiveDown(uint32_t event, uint32_t value) { return RmgcRun(RMGC_ACTIVE_DOWN, event, value); }
int RmgcStateBackup(uint32_t event, uint32_t value) { return RmgcRun(RMGC_BACKUP, event, value); }
int RmgcStateTkovRqst(uint32_t event, uint32_t value) { return RmgcRun(RMGC_TKOV_RQST, event, value); }
int RmgcStateTkovUp(uint32_t event, uint32_t value) { return RmgcRun(RMGC_TKOV_UP, event, value); }
int RmgcStateOos(uint32_t event, uint32_t value) { return RmgcRun(RMGC_OOS, event, value); }
int RmgcStateStandalone(uint32_t event, uint32_t value) { return RmgcRun(RMGC_STANDALONE, event, value); }
int RmgcStateExtracting(uint32_t event, uint32_t value) { return RmgcRun(RMGC_EXTRACTING, event, value); }
int RmgcStateExtracted(uint32_t event, uint32_t value) { return RmgcRun(RMGC_EXTRACTED, event, value); }
int RmgcStateFrozen(uint32_t event, uint32_t value) { return RmgcRun(RMGC_FROZEN, event, value); }

// The position is the state number, which is also used to index the names for log texts; it must
// match the order of kStateDefs.
const RmgcStateRow RmgcStates[RMGC_NUM_STATES] = {
    {"INITIAL", RmgcStateInitial},       {"STARTING", RmgcStateStarting},
    {"START_UP", RmgcStateStartUp},      {"START_DOWN", RmgcStateStartDown},
    {"LOADING", RmgcStateLoading},       {"ACTIVE", RmgcStateActive},
    {"ACTIVE_SWRQ", RmgcStateActiveSwrq}, {"ACTIVE_DOWN", RmgcStateActiveDown},
    {"BACKUP", RmgcStateBackup},         {"TKOV_RQST", RmgcStateTkovRqst},
    {"TKOV_UP", RmgcStateTkovUp},        {"OOS", RmgcStateOos},
    {"STANDALONE", RmgcStateStandalone}, {"EXTRACTING", RmgcStateExtracting},
    {"EXTRACTED", RmgcStateExtracted},   {"FROZEN", RmgcStateFrozen},
};

void RmgcRequestExit()
{
    // With the quit command required, the request has no effect and the controller stays in the
    // FROZEN state that Down enters next.
    if (!RmgRequireQuit)
        RmgcQuit = true;
}

void RmgcSetNetStatus(uint8_t status)
{
    // Messages appear on a change only, so repeated network events stay quiet. A change to 0 is
    // silent, because it means the state is no longer known.
    if (status != RmgNetworkStatus) {
        if (status == 1)
            RmgPrintf("Board network connectivity UP\n");
        else if (status == 2)
            RmgPrintf("Board network connectivity DOWN\n");
        else if (status != 0)
            RmgPrintf("WARNING: Unknown network connectivity status [0x%X] reported\n", status);
    }
    // Stored even when unknown: a status of 3 is warned about once and then counts as not up.
    RmgNetworkStatus = status;
}

// Returns 1 for the mate and 0 for the local node. The rules run from strongest to weakest, and
// the first that decides wins: mate extracting, network, operator, current primary, node number.
// An operator's command thus cannot move the role to a node whose network is worse.
int RmgcPickPrimary(uint32_t value, int16_t operNode, int16_t currentNode, uint8_t *reason, const char **text)
{
    // The low byte of value is the mate's network status and bit 16 its extracting mark. Down and
    // unknown are treated alike: local 0 and mate 2 tie and pass to the next rule, while local 2
    // and mate 1 choose the mate.
    const bool mateUp = (value & 0xFF) == 1, localUp = RmgNetworkStatus == 1;
    const int16_t mate = RmgMateNodeNum;
    int pickMate;
    uint8_t why;
    const char *what;
    if (value & 0x10000) {
        // An extracting mate loses even with the better network: value 0x10001 selects the local
        // node although its low byte says the mate is up.
        pickMate = 0, why = RMG_RSN_EXTRACTING, what = "mate node is extracting";
    } else if (!mateUp && localUp) {
        pickMate = 0, why = RMG_RSN_NET_DOWN, what = "local node has better network connectivity";
    } else if (mateUp && !localUp) {
        pickMate = 1, why = RMG_RSN_NET_DOWN, what = "mate node has better network connectivity";
    } else if (operNode != 0) {
        pickMate = operNode == mate;
        why = RMG_RSN_OPER_CMD;
        what = pickMate ? "mate node primary due to operator" : "local node primary due to operator";
    } else if (currentNode != 0) {
        pickMate = currentNode == mate;
        why = RMG_RSN_REMAIN_PRI;
        what = pickMate ? "mate node remains primary" : "local node remains primary";
    } else {
        // The lower number wins, so both ends reach the same result on their own: node 1 sees mate
        // 2 and picks itself, node 2 sees mate 1 and picks the mate.
        pickMate = mate < RmgNodeNum;
        why = RMG_RSN_PRECEDENCE;
        what = pickMate ? "mate node has precedence" : "local node has precedence";
    }
    // Either output may be null when the caller wants the decision alone.
    if (reason)
        *reason = why;
    if (text)
        *text = what;
    return pickMate;
}

// These wrappers drop the result, so a failed board command does not stop the remaining operations
// of a cell; the state still changes.
void RmgHmiLoadBoard() { RmgcHmiCall(RmgHmi.loadBoard, "hmiLoadBoard", RMGERR_HMI_LOADBOARD); }
void RmgHmiHaltBoard() { RmgcHmiCall(RmgHmi.haltBoard, "hmiHaltBoard", RMGERR_HMI_HALTBOARD); }
void RmgHmiStop() { RmgcHmiCall(RmgHmi.stop, "hmiStop", RMGERR_HMI_STOP); }
void RmgHmiStart() { RmgcHmiCall(RmgHmi.start, "hmiStart", RMGERR_HMI_START); }
void RmgHmiBackup() { RmgcHmiCall(RmgHmi.backup, "hmiBackup", RMGERR_HMI_BACKUP); }
void RmgHmiPrimary() { RmgcHmiCall(RmgHmi.primary, "hmiPrimary", RMGERR_HMI_PRIMARY); }
void RmgHmiStandalone() { RmgcHmiCall(RmgHmi.standalone, "hmiStandalone", RMGERR_HMI_STANDALONE); }
