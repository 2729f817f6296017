// sccpsvc: the SCCP service manager ("SCCPKIT", service "SCCP"). For each application context it
// opens a board path to the SCCP layer of a board (entity 0x1e), binds it, forwards the
// application's SCCP primitives as frames, keeps what arrives before the bind is confirmed,
// returns received primitives to the SCCP API library, reports congestion and statistics.
//
// The held frames, the bind state and the congestion levels are shared by the board path's thread
// (the callbacks) and the dispatcher's (the commands): they are guarded by the channel's lock,
// which is never held while the data path or the framework is called.
#include "sccpsvc.h"

#include "qb_bytes.h"
#include "svc_commands.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

using svc::DeviceObject;

// Written as the entity in the header of every frame cmdSendMsg builds, so requests go to the SCCP
// layer whoever issued them.
constexpr uint8_t kEntity = 0x1e;
constexpr uint16_t kFrameStart = 32; // the message starts at frame byte 44
// Offset of the message in a frame, header included: 12 header bytes plus the start index 32 gives
// 44. A frame's total length is therefore its message length plus 44.
constexpr size_t kMessageAt = svc::kFrameData + kFrameStart;

// sccpOpenService moves kClosed to kBinding, and onReceive moves kBinding to kBound on the
// confirm. A bind request that cannot be sent goes back to kClosed; the unbound hook sets
// kUnbound. Only kBinding makes onReceive read the path itself and cmdGetMsg keep off it.
enum BindState : uint8_t { kClosed = 0, kBinding = 1, kBound = 2, kUnbound = 3 };

// A frame kept while the bind is awaited: the bytes as read (cur and end in front), its primitive.
struct HeldFrame {
    std::vector<uint8_t> bytes;
    uint8_t primitive = 0;
    // Such a frame is still queued, with primitive 0, so that the get which reaches it returns
    // SCCPERR_UNDERRUN in its turn.
    bool empty = false; // no message between its indexes
};

struct SccpChannel {
    uint32_t size;
    uint32_t context;
    uint32_t path;
    uint8_t board;
    uint8_t reportedCong;
    uint8_t boardCong;
    uint8_t appCong;
    // Passed to ss7ChnOpen and also the limit on held frames.
    uint16_t depth;
    uint8_t sourceSub;
    uint8_t instance;
    uint16_t bindIdB;
    uint16_t bindIdA;
    uint8_t bindArg6;
    uint8_t bindArg7;
    // Used by onReceive alone and filled without the lock; what must outlive the callback is
    // copied into a HeldFrame.
    SccpMsgBuf rxBuffer; // the frame the receive callback reads while binding
    int16_t heldLength;  // length of the oldest held frame, 0 = none
    uint8_t heldPrimitive;
    uint8_t bindState;
    DeviceObject *device;
    uint32_t traceMask;
    // Beyond the fields above: the lock and what it guards besides them.
    std::mutex lock;
    // Oldest in front. Whoever changes it holds the lock and calls mirror_oldest before letting
    // go, or heldLength and heldPrimitive go stale.
    std::deque<HeldFrame> held;
    uint32_t heldDropped; // frames beyond the depth while binding
    // Atomic because onReceive and cmdGetMsg both hand it to get_frame without holding the lock.
    std::atomic<uint32_t> badFrames; // frames dropped: their indexes do not fit what was delivered
    uint8_t congQueueing, congPending;
};

// Stored in the channel's size field as a fixed number. It is not sizeof SccpChannel, which also
// covers the lock, the deque and the counters.
constexpr uint32_t kChannelSize = 1464;

const orv::CodeName kCodes[] = {
    {0x260001, "SCCPERR_OVERRUN"},      {0x260002, "SCCPERR_UNDERRUN"},   {0x260003, "SCCPERR_UNBOUND"},
    {0x260004, "SCCPERR_BOARD"},        {0x260005, "SCCPERR_DRIVER"},     {0x260006, "SCCPERR_NOMSG"},
    {0x260007, "SCCPERR_NOTBOUND"},     {0x260008, "SCCPERR_RESOURCES"},  {0x260009, "SCCPERR_UNINIT"},
    {0x26000a, "SCCPERR_TOOMANY"},      {0x26000b, "SCCPERR_INSTANCE"},   {0x26000c, "SCCPERR_TIMEOUT"},
    {0x26000d, "SCCPERR_SWTYPE"},       {0x26000e, "SCCPERR_PARAM"},      {0x26000f, "SCCPERR_NOGENCFG"},
    {0x260010, "SCCPERR_NOTFOUND"},     {0x260011, "SCCPERR_EXCEEDMAXCFG"}, {0x260012, "SCCPERR_INTERNAL"},
    {0x260013, "SCCPERR_BUFLEN"},       {0x260014, "SCCPERR_BADDIGIT"},   {0x260015, "SCCPERR_MAXROUTES"},
    {0x260016, "SCCPERR_NULLPTR"},      {0x260017, "SCCPERR_TIMERVALUE"}, {0x260018, "SCCPERR_HOPCOUNT"},
    {0x260019, "SCCPERR_POINTCODE"},    {0x26001a, "SCCPERR_RANGE"},
    {0x261001, "SCCP_REASON_SPID_RANGE"}, {0x261002, "SCCP_REASON_SPID_UNDEF"}, {0x261003, "SCCP_REASON_NO_NSAP"},
    {0x2610ff, "SCCP_REASON_UNKNOWN"},
    {0x262001, "SCCPEVN_DATA"},         {0x262002, "SCCPEVN_CONGEST"},
    {0x263000, "SCCPCMD_SEND_MSG"},     {0x263001, "SCCPCMD_GET_MSG"},    {0x263002, "SCCPCMD_CONG_IND"},
    {0x263003, "SCCPCMD_GET_STATS"},
};

// The codes have gaps (192 is followed by 224 and 239), so a name has to be found by its code and
// not by its position.
const orv::CodeName kPrimitives[] = {
    {161, "BIND_REQ"},  {162, "UNBIND_REQ"}, {163, "UDATA_REQ"},   {164, "CRD_REQ"},     {165, "CRD_RSP"},
    {166, "STATE_REQ"}, {167, "CON_REQ"},    {168, "CON_RSP"},     {169, "DAT_REQ"},     {170, "EDAT_REQ"},
    {171, "RESET_REQ"}, {172, "RESET_RSP"},  {173, "DACK_REQ"},    {174, "DISC_REQ"},    {175, "CNST_REQ"},
    {176, "BIND_CFM"},  {177, "UDATA_IND"},  {178, "STA_IND"},     {179, "CRDIND"},      {180, "CRD_CFM"},
    {181, "STATE_IND"}, {182, "PCSTATE_IND"}, {183, "CON_IND"},    {184, "CON_CFM"},     {185, "DAT_IND"},
    {186, "EDAT_IND"},  {187, "RESET_IND"},  {188, "RESET_CFM"},   {189, "DACK_IND"},    {190, "DISC_IND"},
    {191, "CNST_IND"},  {192, "INACT_RSP"},  {224, "INACT_IND"},   {239, "RUNST_IND"},
};

// Turns one decoded trace record into a line of text; snprintf cuts a line that does not fit in
// size bytes and still ends it with a zero.
void render_trace(char *out, size_t size, const svc::TraceFields &f) {
    using svc::TraceKind;
    switch (f.kind) {
    case TraceKind::Open:
        // The value packs the board in the high byte and the instance in the low one, as
        // sccpOpenService builds it: board 2, instance 5 is 0x0205 and prints as Board 2, Channel
        // 5.
        std::snprintf(out, size, "SCCP Service Opening Board %d, Channel %d\n", f.value >> 8, f.value & 0xff);
        break;
    case TraceKind::Close:
        std::snprintf(out, size, "SCCP Service Closing Board %d, Channel %d\n", f.value >> 8, f.value & 0xff);
        break;
    case TraceKind::Send:
        std::snprintf(out, size, "SCCP Service Sending From %d(%d) To %d(%d) Event 0x%lx (%s), Len=%d\n", f.b[0],
                      f.b[1], f.b[2], f.b[3], static_cast<unsigned long>(f.primitive), f.name, f.length);
        break;
    case TraceKind::Receive:
        std::snprintf(out, size, "SCCP Service Event Received From %d(%d) To %d(%d) Event 0x%lx (%s), Len=%d\n",
                      f.b[0], f.b[1], f.b[2], f.b[3], static_cast<unsigned long>(f.primitive), f.name, f.length);
        break;
    case TraceKind::Other:
        std::snprintf(out, size, "SCCP Service Unknown Tracetag 0x%lx\n", static_cast<unsigned long>(f.tag));
        break;
    case TraceKind::NullData:
        std::snprintf(out, size, "SCCP Tracetag 0x%lx, NULL Data\n", static_cast<unsigned long>(f.tag));
        break;
    }
}

// An empty path is an ordinary answer to a get, also given while the bind is awaited, so it is
// told apart from real failures.
bool unreported(int rc) { return rc == SCCPERR_NOMSG; }
const char *failure_text(int rc) {
    return rc == ORVERR_DRIVER_RECEIVE_FAILED || rc == ORVERR_DRIVER_SEND_FAILED ? "Send Failure" : nullptr;
}

} // namespace

// --- exported data ---

extern "C" {
SVC_EXPORT uint32_t *sccpTracePointer = nullptr;
// A const object at namespace scope has internal linkage in C++, even inside extern "C". These
// extern declarations come first so that the definitions below get external linkage and can be
// exported.
SVC_EXPORT extern const uint32_t _sccpStartDefaults[2];
SVC_EXPORT extern const ServiceStructField _sccpStartStructDef[3];
SVC_EXPORT extern const ServiceParmDescr _sccpStartParmDescr;
SVC_EXPORT extern const ServiceParmDescr *const _sccpParmDescTable[2];

const uint32_t _sccpStartDefaults[2] = {8, 2};
const ServiceStructField _sccpStartStructDef[3] = {{"START", 0, 8, 0, 0}, {"DummyParm", 4, 4, 2, 2}, {nullptr, 0, 0, 0, 0}};
// The shift binds tighter than the or: the service id fills the upper half of the word and 1 the
// lower.
const ServiceParmDescr _sccpStartParmDescr = {SCCP_SERVICE_ID << 16 | 1, _sccpStartDefaults, _sccpStartStructDef, 1};
const ServiceParmDescr *const _sccpParmDescTable[2] = {&_sccpStartParmDescr, nullptr};
}

namespace {

// The initializers are positional, so their order must follow the members of ManagerDef. The last
// entries are the functions above, through which the shared service code gets this manager's trace
// text and error handling.
const svc::ManagerDef kDef = {
    SCCP_SERVICE_ID,
    "SCCP",
    "SCCPKIT",
    "sccp",
    "sccpInitializeManager",
    "sccpbnd",
    kCodes,
    sizeof kCodes / sizeof kCodes[0],
    "%sUnknown SCCP Event: *** (%08X)",
    "%sUnknown SCCP Command: *** (%08X)\n",
    "UNKNOWN",
    false,
    &sccpTracePointer,
    _sccpParmDescTable,
    0,
    svc::PrimitiveAt::HostStart,
    0,
    kPrimitives,
    sizeof kPrimitives / sizeof kPrimitives[0],
    0,
    render_trace,
    unreported,
    failure_text,
};

// Both sources of congestion, the board's callback and the application's command, go through this
// one view of the channel, so they work on the same levels and the same lock.
svc::ReportedLevel levels(SccpChannel &c) {
    return {&c.lock, c.reportedCong, c.boardCong, c.appCong, c.congQueueing, c.congPending};
}

// Keeps heldLength and heldPrimitive showing the oldest held frame (under the lock).
void mirror_oldest(SccpChannel &c) {
    // With nothing held both fields become 0. With a 65-byte UDATA_IND in front they become 65 and
    // 177.
    c.heldLength = c.held.empty() ? 0 : static_cast<int16_t>(c.held.front().bytes.size());
    c.heldPrimitive = c.held.empty() ? 0 : c.held.front().primitive;
}

// --- commands ---

int cmdSendMsg(SccpChannel *c, DispatchCommand *cmd) {
    if (!c || !cmd || !cmd->buffer)
        return ORVERR_BAD_ARGUMENT;
    const auto *m = static_cast<const uint8_t *>(cmd->buffer);
    // Read as signed numbers, so an index of 0x8000 or more turns negative and is refused by the
    // next check.
    const int16_t cur = static_cast<int16_t>(qb::load_u16(m)), end = static_cast<int16_t>(qb::load_u16(m + 2));
    // The order matters: end is known not to be negative before it is cast and added to 4. With
    // cur 10 and end 17 the buffer must have at least 21 bytes. Equal indexes pass and send a
    // frame with an empty message.
    if (cur < 0 || end < cur || end > SCCP_MSG_DATA || 4u + static_cast<uint32_t>(end) > svc::buffer_size(*cmd))
        return ORVERR_BAD_SIZE; // the indexes must lie inside the caller's buffer
    const uint16_t n = static_cast<uint16_t>(end - cur);
    void *buf = nullptr;
    // Taken only after the arguments have passed, so a refused command leaves no path buffer to
    // give back.
    if (ss7ChnAllocateBuffer(c->path, &buf) != 0)
        return SCCPERR_RESOURCES;
    auto *f = static_cast<uint8_t *>(buf);
    std::memcpy(f + kMessageAt, m + 4 + cur, n);
    // For a 7-byte message the header gets length 51, and the indexes below become 32 and 39.
    svc::write_header(f, c->instance, c->sourceSub, kEntity, c->board, static_cast<uint16_t>(n + kMessageAt));
    svc::set_indexes(f, kFrameStart, static_cast<uint16_t>(kFrameStart + n));
    // Traced while the indexes are still in host order, the same order in which lay_out traces a
    // received frame; the change to big-endian comes last before sending.
    if (svc::tracing(kDef, c->traceMask, 0x1))
        svc::trace(kDef, c->context, svc::kTraceSend, f, static_cast<uint32_t>(n + kMessageAt));
    svc::indexes_to_big(f);
    return svc::send_frame(c->path, f);
}

// Lays a frame read into a SccpMsgBuf out as a message: indexes to host order, the receive trace,
// cur and end. Returns false when it holds no message.
bool lay_out(SccpChannel &c, uint8_t *b, int16_t len) {
    svc::indexes_to_host(b);
    if (svc::tracing(kDef, c.traceMask, 0x2)) {
        // The length field comes from the frame itself, so the trace is limited to the bytes
        // really delivered.
        const uint16_t field = qb::load_u16(b + 4);
        svc::trace(kDef, c.context, svc::kTraceReceive, b, std::min<uint32_t>(field, static_cast<uint32_t>(len)));
    }
    // Frame data starts at byte 12 and the data of a SccpMsgBuf at byte 4, so the same byte has an
    // index 8 higher in the message. Start index 32 becomes cur 40, and 4 + 40 is frame byte 44.
    const int16_t cur = static_cast<int16_t>(svc::start_index(b) + 8);
    const int16_t end = static_cast<int16_t>(svc::end_index(b) + 8);
    // Overwrites the first four header bytes, so the trace above has to come earlier. The message
    // itself stays where it was read.
    qb::store_u16(b, static_cast<uint16_t>(cur));
    qb::store_u16(b + 2, static_cast<uint16_t>(end));
    return cur != end;
}

// Takes the primitive code at data[cur]: the message then reads from just past it.
void take_code(uint8_t *b, uint32_t &code) {
    // Needs a message that is not empty, so callers go by lay_out's result first. With cur 40 the
    // code is byte 44 and cur becomes 41; the application gets the code apart from the parameters.
    const uint16_t cur = qb::load_u16(b);
    code = b[4 + cur];
    qb::store_u16(b, static_cast<uint16_t>(cur + 1));
}

// Returns 1 with a message in the caller's buffer, otherwise an error code. Held frames go first,
// even while binding, because they arrived before anything still on the path; the path is read
// only when none is held and no bind is awaited.
int cmdGetMsg(SccpChannel *c, DispatchCommand *cmd) {
    if (!c || !cmd || !cmd->buffer)
        return ORVERR_BAD_ARGUMENT;
    const uint32_t size = svc::buffer_size(*cmd);
    auto *b = static_cast<uint8_t *>(cmd->buffer);
    {
        std::unique_lock<std::mutex> g(c->lock);
        if (!c->held.empty()) {
            // The size is compared before the frame is taken off, so a get with too small a buffer
            // loses nothing and can be repeated with a larger one.
            if (c->held.front().bytes.size() > size)
                return SCCPERR_BUFLEN; // kept for a buffer it fits
            // Moved out of the queue so that the copy to the caller can run without the lock.
            HeldFrame h = std::move(c->held.front());
            c->held.pop_front();
            mirror_oldest(*c);
            g.unlock();
            std::memcpy(b, h.bytes.data(), h.bytes.size());
            // The frame is already gone from the queue here: an empty one is reported once and the
            // next get goes on to its successor.
            if (h.empty)
                return SCCPERR_UNDERRUN;
            cmd->size = static_cast<uint32_t>(h.bytes.size());
            cmd->word4 = h.primitive;
            return 1;
        }
        // While binding, the receive callback reads the path: a get must not take the confirm.
        if (c->bindState == kBinding)
            return SCCPERR_NOMSG;
    }
    if (size == 0)
        return SCCPERR_BUFLEN;
    int16_t len = 0;
    // Two limits go in: the caller's buffer size and the size of a full SccpMsgBuf. The frame is
    // read straight into the caller's buffer, and lay_out then rewrites its front in place.
    switch (svc::get_frame(c->path, b, size, sizeof(SccpMsgBuf), len, c->badFrames)) {
    case svc::Got::Frame: break;
    case svc::Got::Nothing: return SCCPERR_NOMSG;
    case svc::Got::BadFrame: return SCCPERR_UNDERRUN;
    case svc::Got::Failed: return ORVERR_DRIVER_RECEIVE_FAILED;
    }
    if (!lay_out(*c, b, len))
        return SCCPERR_UNDERRUN;
    take_code(b, cmd->word4);
    return 1;
}

int cmdCongInd(SccpChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    return svc::congestion_command(kDef, c->context, levels(*c), cmd);
}

int cmdGetStats(SccpChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    svc::Levels lv;
    {
        // The levels are copied under the lock so that they belong together, and the lock is
        // released before the statistics are built.
        std::lock_guard<std::mutex> g(c->lock);
        lv = {c->reportedCong, c->appCong, 0};
    }
    return svc::statistics(kDef, svc::rows::kSccpStats, svc::view_of(*c, c->sourceSub), cmd, lv);
}

// --- board path callbacks ---

void onReceive(uint32_t, uint32_t, void *channel) {
    // The pointer given to ss7ChnOpen, so the channel must live as long as its path is open.
    auto *c = static_cast<SccpChannel *>(channel);
    bool binding;
    {
        std::lock_guard<std::mutex> g(c->lock);
        // Only a snapshot: the lock is let go before the path is read or an event is queued.
        binding = c->bindState == kBinding;
    }
    if (!binding) { // the frame waits on the path for the application's get
        svc::queue_event(kDef, c->context, svc::kDataEvent, 0);
        return;
    }
    auto *b = reinterpret_cast<uint8_t *>(&c->rxBuffer);
    int16_t len = 0;
    // Nothing waiting, a bad frame and a failed read all end here without an event, as there is
    // nothing for the application to fetch.
    if (svc::get_frame(c->path, b, SCCP_MSG_DATA, sizeof(SccpMsgBuf), len, c->badFrames) != svc::Got::Frame)
        return;
    HeldFrame h;
    h.empty = !lay_out(*c, b, len);
    // An empty frame has no code byte to take. Its primitive stays 0, so it cannot pass for the
    // bind confirm below.
    if (!h.empty) {
        uint32_t code;
        take_code(b, code);
        h.primitive = static_cast<uint8_t>(code);
    }
    // The confirm is used up here: it is neither held nor announced to the application.
    if (h.primitive == SCCP_BIND_CFM) {
        size_t waiting;
        {
            std::lock_guard<std::mutex> g(c->lock);
            c->bindState = kBound;
            // Counted in the same locked section that ends the binding state. Frames held until
            // now raised no event, so three waiting frames give three data events.
            waiting = c->held.size();
        }
        for (size_t i = 0; i < waiting; ++i) // the held frames are announced now, oldest first
            svc::queue_event(kDef, c->context, svc::kDataEvent, 0);
        return;
    }
    // Copies the whole frame with cur and end already in front. For a UDATA_IND with 20 parameter
    // bytes that is 65 bytes with cur 41 and end 61, and 4 + 61 is 65 again.
    h.bytes.assign(b, b + len);
    std::lock_guard<std::mutex> g(c->lock);
    // When the queue is full the newest frame is dropped and counted; the older ones keep their
    // order.
    if (c->held.size() >= c->depth) {
        ++c->heldDropped;
        return;
    }
    c->held.push_back(std::move(h));
    mirror_oldest(*c);
}

void onCongestion(uint32_t, uint8_t level, void *channel) {
    auto *c = static_cast<SccpChannel *>(channel);
    svc::report_level(kDef, c->context, levels(*c), svc::Source::Board, level);
}

// A request of the manager's own through the send handler.
int sendOwn(SccpChannel &c, uint32_t context, SccpMsgBuf &msg) {
    // Goes through cmdSendMsg so that bind and unbind get the same checks, header and trace as the
    // application's messages. The message may be a local of the caller, since its bytes are copied
    // into a path buffer before this returns.
    DispatchCommand cmd{};
    cmd.id = SCCPCMD_SEND_MSG;
    cmd.context = context;
    cmd.size = sizeof msg;
    cmd.buffer = &msg;
    cmd.serviceId = SCCP_SERVICE_ID;
    return cmdSendMsg(&c, &cmd);
}

// Prepends bytes in the order given, so that they read forward as given.
void prepend(SccpMsgBuf &m, std::initializer_list<uint8_t> bytes) {
    // Walks the list from its last byte to its first while cur moves down and end stays. Four
    // bytes put before cur = end = S take S-4 to S-1, with the first of them at the new cur. There
    // must be at least that much room below cur.
    for (auto it = bytes.end(); it != bytes.begin();)
        m.data[--m.cur] = *--it;
}

struct Sccp : svc::ManagerBase<Sccp> {
    using Channel = SccpChannel;
    static const svc::ManagerDef &def() { return kDef; }
    static svc::ManagerState &state() {
        // Built on the first call and shared by all later ones.
        static svc::ManagerState s;
        return s;
    }
    static const ServiceManagerTable &table();
    // Starting values for a new channel; sccpOpenService replaces board, depth and instance with
    // those of the service block.
    static void init_channel(SccpChannel &c, uint32_t context, DeviceObject *device) {
        c.size = kChannelSize;
        c.context = context;
        c.board = 1;
        c.depth = 100;
        c.instance = 255;
        c.device = device;
    }
    static const svc::CommandHandler<SccpChannel> commands[];
    static constexpr size_t command_count = 4;

    // The close rule's hooks: unbind while a bind was sent; a failed close reports 32.
    static bool bound(SccpChannel &c) {
        std::lock_guard<std::mutex> g(c.lock);
        // True while binding as well, so a close before the confirm also counts as bound.
        return c.bindState != kClosed;
    }
    static int send_unbind(SccpChannel &c, uint32_t) {
        SccpMsgBuf m{};
        m.cur = m.end = SCCP_MSG_START;
        // Four bytes: the request code, the high and low byte of bindIdB, and a zero. Unlike the
        // bind request it does not carry bindIdA.
        prepend(m, {SCCP_UNBIND_REQ, static_cast<uint8_t>(c.bindIdB >> 8), static_cast<uint8_t>(c.bindIdB), 0});
        return sendOwn(c, c.context, m);
    }
    static void unbound(SccpChannel &c) {
        std::lock_guard<std::mutex> g(c.lock);
        c.bindState = kUnbound;
        // Frames not yet fetched are discarded, so a later get finds none of them.
        c.held.clear();
        mirror_oldest(c);
    }
    static int close_failure(int) { return ORVERR_INVALID_HANDLE; }
};

// In the order of the command codes 0x263000 to 0x263003; a new handler belongs at the place its
// code has.
const svc::CommandHandler<SccpChannel> Sccp::commands[] = {cmdSendMsg, cmdGetMsg, cmdCongInd, cmdGetStats};
// The array is declared without a bound in the class, so its length can be checked against
// command_count only here, after the definition.
static_assert(sizeof Sccp::commands / sizeof Sccp::commands[0] == Sccp::command_count, "command table");

using Frame = svc::Frame<Sccp>;

// --- the slots ---

int sccpDefineService() { return Frame::define_service(); }
int sccpAttachServiceManager(uint32_t word, uint32_t x, void **device) { return Frame::attach(word, x, device); }
int sccpDetachServiceManager(uint32_t x, void *device) { return Frame::detach(x, device); }
// Like its neighbours, a plain function whose address can stand in kTable; the work is done by the
// shared Frame.
int sccpOpenServiceManager(uint32_t context, void *device, void **channel) {
    return Frame::open_manager(context, device, channel);
}
int sccpCloseServiceManager(uint32_t x, void *channel) { return Frame::close_manager(x, channel); }
int sccpCloseService(uint32_t context, void *channel) { return Frame::close_service(context, channel); }
int sccpProcessCommand(uint32_t context, void *channel, DispatchCommand *cmd) {
    return Frame::process_command(context, channel, cmd);
}
const char *sccpGetText(uint32_t code) { return Frame::get_text(code); }
int sccpFormatMessage(const void *record, char *out, uint32_t size, const char *indent) {
    return Frame::format_message(record, out, size, indent);
}
int sccpSetTraceLevel(uint32_t x, void *channel, uint32_t y, uint32_t mask) {
    return Frame::set_trace_level(x, channel, y, mask);
}
int sccpFormatTraceBuffer(uint32_t tag, const void *data, uint32_t length, char *out, uint32_t size) {
    return Frame::format_trace_buffer(tag, data, length, out, size);
}

int sccpOpenService(uint32_t context, void *channel, uint32_t, uint32_t, uint32_t, const ServiceBlock *block) {
    auto *c = static_cast<SccpChannel *>(channel);
    if (!c || !block)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);
    const uint32_t *w = block->args.word;
    c->board = static_cast<uint8_t>(w[SCCP_ARG_BOARD]);
    c->sourceSub = static_cast<uint8_t>(w[SCCP_ARG_SUBADDRESS]);
    c->instance = static_cast<uint8_t>(w[SCCP_ARG_INSTANCE]);
    c->bindIdB = static_cast<uint8_t>(w[SCCP_ARG_BIND_ID_B]);
    c->bindIdA = static_cast<uint8_t>(w[SCCP_ARG_BIND_ID_A]);
    c->bindArg6 = static_cast<uint8_t>(w[SCCP_ARG_BIND_6]);
    c->bindArg7 = static_cast<uint8_t>(w[SCCP_ARG_BIND_7]);
    const uint16_t depth = static_cast<uint16_t>(w[SCCP_ARG_DEPTH]);
    // Out-of-range depths fall back to 128: 31 and 1025 become 128, while 32 and 1024 are kept.
    c->depth = depth < 32 || depth > 1024 ? 128 : depth;
    if (c->board > 32)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_INVALID_BOARD, "OpenService", __LINE__);

    const uint16_t value = static_cast<uint16_t>((c->board << 8) + c->instance);
    if (svc::tracing(kDef, c->traceMask, 0x1))
        svc::trace(kDef, c->context, svc::kTraceOpen, &value, sizeof value);
    if (int rc = ss7ChnOpen(context, c->board, c->instance, c->depth, onReceive, onCongestion, c, &c->path)) {
        char text[48];
        // The caller gets the fixed ORVERR_DRIVER_OPEN_FAILED, so the path's own code survives
        // only in this text.
        std::snprintf(text, sizeof text, "ss7ChnOpen failed: %d\n", rc);
        c->path = 0;
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_DRIVER_OPEN_FAILED, "OpenService", __LINE__, text);
    }

    // Binding from before the request leaves: the confirm may come back at once.
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->bindState = kBinding;
    }
    SccpMsgBuf bind{};
    bind.cur = bind.end = SCCP_MSG_START;
    // Seven bytes: the request code, bindIdA and bindIdB with the high byte first, then the two
    // bind arguments. The frame that leaves is 44 + 7 = 51 bytes long.
    prepend(bind, {SCCP_BIND_REQ, static_cast<uint8_t>(c->bindIdA >> 8), static_cast<uint8_t>(c->bindIdA),
                   static_cast<uint8_t>(c->bindIdB >> 8), static_cast<uint8_t>(c->bindIdB), c->bindArg6,
                   c->bindArg7});
    // Without a bind request on its way no confirm can be expected, so the open is undone: the
    // path is closed, held frames are dropped and the state returns to kClosed, which makes
    // bound() false again.
    if (int rc = sendOwn(*c, context, bind)) {
        if (svc::tracing(kDef, c->traceMask, 0x1))
            svc::trace(kDef, c->context, svc::kTraceClose, &value, sizeof value);
        ss7ChnClose(context, c->path);
        c->path = 0;
        {
            std::lock_guard<std::mutex> g(c->lock);
            c->bindState = kClosed;
            c->held.clear();
            mirror_oldest(*c);
        }
        return svc::report(kDef, context, rc, "OpenService", __LINE__, failure_text(rc));
    }
    // Reported once the bind request has been sent, not once it is confirmed. Until the confirm
    // arrives, gets see only held frames or SCCPERR_NOMSG.
    return svc::queue_event(kDef, c->context, ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED);
}

// Positional like kDef: the nullptr entries mark slots this manager does not fill and must stay in
// place, or the functions after them move to the wrong slot.
const ServiceManagerTable kTable = {
    SERVICE_MANAGER_TABLE_SIZE,
    sccpDefineService,
    sccpAttachServiceManager,
    sccpDetachServiceManager,
    sccpOpenServiceManager,
    sccpCloseServiceManager,
    sccpOpenService,
    sccpCloseService,
    nullptr,
    sccpProcessCommand,
    nullptr,
    nullptr,
    sccpGetText,
    sccpFormatMessage,
    sccpSetTraceLevel,
    sccpFormatTraceBuffer,
    nullptr,
};

// Defined down here because kTable needs the slot functions, which in turn need Frame and so the
// Sccp class.
const ServiceManagerTable &Sccp::table() { return kTable; }

} // namespace

// The slot functions have internal linkage, so from outside they are reached through the addresses
// in kTable and not by name.
extern "C" SVC_EXPORT int sccInitializeManager(void) { return Frame::initialize_manager(); }
