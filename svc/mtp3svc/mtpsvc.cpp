// mtp3svc ("MTP3KIT", service "MTP3") and m3uasvc ("M3UAKIT", service "M3UA"), built from this one
// source: MTP_M3UA selects the service's row of mtp3svc.h and its exported names. For each
// application context the manager opens a board path to entity 0x15 of a board, binds it with the
// pack functions, sends the application's pack buffers as frames, reads the bind confirm itself,
// leaves every later frame on the path for the application's get, passes every board congestion
// report to the application and reports the path's statistics.
//
// The bind state is shared by the board path's thread (the receive callback) and the dispatcher's
// (the get): it is guarded by the channel's lock, never held across a data path or framework call.
#include "mtp3svc.h"
#include "mtppack.h"
#include "mtppack_msg.h"

#include "qb_bytes.h"
#include "svc_frame.h"
#include "svc_commands.h"
#include "svc_path.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#if MTP_M3UA
#define MTP_NAME "M3UA"
#define MTP_SYMBOL(s) m3ua##s
#define MTP_DATA(s) _m3ua##s
#define MTP_ENTRY m3uInitializeManager
#else
#define MTP_NAME "MTP3"
#define MTP_SYMBOL(s) mtp3##s
#define MTP_DATA(s) _mtp3##s
#define MTP_ENTRY mtpInitializeManager
#endif

namespace {

using svc::DeviceObject;

#if MTP_M3UA
constexpr const mtp::Service &kSvc = mtp::kM3ua;
constexpr const char *kPrefix = "m3ua", *kEntryName = "m3uInitializeManager", *kSource = "m3uabnd";
#else
constexpr const mtp::Service &kSvc = mtp::kMtp3;
constexpr const char *kPrefix = "mtp3", *kEntryName = "mtp3InitializeManager", *kSource = "mtp3bnd";
#endif

constexpr uint8_t kEntity = 0x15;
constexpr uint8_t kLastBoard = 16;
constexpr uint16_t kBindingRead = 272; // what the callback reads of a frame while binding
constexpr uint32_t kNoPath = UINT32_MAX; // the i32 path -1: never opened

struct MtpChannel {
    uint32_t size;
    uint32_t traceMask;
    uint32_t context;
    uint8_t board;
    uint32_t path; // kNoPath: never opened
    uint8_t opened;
    uint8_t bindByte;
    uint8_t instance;
    uint8_t sourceSub;
    uint8_t bindState; // 1 from the bind request until its confirm
    int16_t bindWord5;
    int16_t bindWord2;
    uint16_t depth;
    MsgBuffer rxBuffer; // the frame the receive callback reads while binding
    DeviceObject *device;
    // Beyond the fields above: the lock, and whether the path is open (path keeps its handle after
    // a close, so that the channel object never opens a second one).
    std::mutex lock;
    bool pathOpen;
};

const orv::CodeName kCodes[] = {
    {kSvc.code(0x0001), MTP_NAME "_NO_MSG"},       {kSvc.code(0x0002), MTP_NAME "_NOT_BOUND"},
    {kSvc.code(0x0003), MTP_NAME "_OSERROR"},      {kSvc.code(0x0004), MTP_NAME "_INVBOARD"},
    {kSvc.code(0x10ff), MTP_NAME "_REASON_UNKNOWN"}, {kSvc.code(0x2001), MTP_NAME "EVN_DATA"},
    {kSvc.code(0x2002), MTP_NAME "EVN_CONGEST"},   {kSvc.code(0x3000), MTP_NAME "CMD_SEND_MSG"},
    {kSvc.code(0x3001), MTP_NAME "CMD_GET_MSG"},
};

const orv::CodeName kPrimitives[] = {
    {MTP3_BIND_CFM, "Bind Confirm indication"},
    {MTP3_DATA_REQ, "Data request"},
    {MTP3_DATA_IND, "Signaling point state change indication"},
    {MTP3_FLOW_REQ, "Flow control request"},
    {MTP3_STATUS_IND, "Status indication"},
#if !MTP_M3UA
    {MTP3_XSTA_REQ, "Extended status request"},
    {MTP3_XSTA_IND, "Extended status indication"},
#endif
};

void render_trace(char *out, size_t size, const svc::TraceFields &f) {
    using svc::TraceKind;
    switch (f.kind) {
    case TraceKind::Open:
        std::snprintf(out, size, MTP_NAME " Service Opening Board %d, source channel number %d\n", f.value >> 8,
                      f.value & 0xff);
        break;
    case TraceKind::Close:
        std::snprintf(out, size, MTP_NAME " Service Closing Board %d, source channel number %d\n", f.value >> 8,
                      f.value & 0xff);
        break;
    case TraceKind::Send:
        std::snprintf(out, size, MTP_NAME " Service Sending From %d(%d) To %d(%d) Event 0x%x (%s), Len=%d\n", f.b[0],
                      f.b[1], f.b[2], f.b[3], f.primitive, f.name, f.length);
        break;
    case TraceKind::Receive:
        std::snprintf(out, size, MTP_NAME " Service Received From %d(%d) To %d(%d) Event 0x%x (%s), Len=%d\n",
                      f.b[0], f.b[1], f.b[2], f.b[3], f.primitive, f.name, f.length);
        break;
    case TraceKind::Other:
        std::snprintf(out, size, MTP_NAME " Service Unknown Tracetag 0x%x\n", f.tag);
        break;
    case TraceKind::NullData:
        std::snprintf(out, size, MTP_NAME " Service Tracetag 0x%x, NULL Data\n", f.tag);
        break;
    }
}

} // namespace

// --- exported data ---

extern "C" {
SVC_EXPORT uint32_t *MTP_SYMBOL(TracePointer) = nullptr;
SVC_EXPORT extern const uint32_t MTP_DATA(StartDefaults)[3];
SVC_EXPORT extern const ServiceStructField MTP_DATA(StartStructDef)[4];
SVC_EXPORT extern const ServiceParmDescr MTP_DATA(StartParmDescr);
SVC_EXPORT extern const ServiceParmDescr *const MTP_DATA(ParmDescTable)[2];

const uint32_t MTP_DATA(StartDefaults)[3] = {12, 2, 2};
const ServiceStructField MTP_DATA(StartStructDef)[4] = {
    {"START", 0, 12, 0, 0}, {"NumTicks", 4, 4, 2, 2}, {"Frequency", 8, 4, 2, 2}, {nullptr, 0, 0, 0, 0}};
const ServiceParmDescr MTP_DATA(StartParmDescr) = {kSvc.id << 16 | 1, MTP_DATA(StartDefaults),
                                                   MTP_DATA(StartStructDef), 2};
const ServiceParmDescr *const MTP_DATA(ParmDescTable)[2] = {&MTP_DATA(StartParmDescr), nullptr};
}

namespace {

const svc::ManagerDef kDef = {
    kSvc.id,
    kSvc.name,
    kSvc.manager,
    kPrefix,
    kEntryName,
    kSource,
    kCodes,
    sizeof kCodes / sizeof kCodes[0],
    "%sUnknown " MTP_NAME " Event: *** (%08X)",
    "%sUnknown " MTP_NAME " Command: *** (%08X)\n",
    "UNKNOWN",
    false,
    &MTP_SYMBOL(TracePointer),
    MTP_DATA(ParmDescTable),
    0,
    svc::PrimitiveAt::BigStart,
    0,
    kPrimitives,
    sizeof kPrimitives / sizeof kPrimitives[0],
    ORVERR_NOT_IMPLEMENTED,
    render_trace,
    nullptr,
    nullptr,
};

bool board_in_range(uint8_t board) { return board >= kSvc.first_board && board <= kLastBoard; }

// --- commands: the frame's engine over the service's rows ---

const svc::SendRow &kSendRow = MTP_M3UA ? svc::rows::kM3uaSend : svc::rows::kMtp3Send;
const svc::GetRow &kGetRow = MTP_M3UA ? svc::rows::kM3uaGet : svc::rows::kMtp3Get;
const svc::StatsRow &kStatsRow = MTP_M3UA ? svc::rows::kM3uaStats : svc::rows::kMtp3Stats;

svc::PathView view(const MtpChannel &c) { return svc::view_of(c, c.sourceSub); }

bool binding(MtpChannel &c) {
    std::lock_guard<std::mutex> g(c.lock);
    return c.bindState == 1;
}

int cmdSendMsg(MtpChannel *c, DispatchCommand *cmd) {
    return c ? svc::send_message(kDef, kSendRow, view(*c), cmd) : ORVERR_BAD_ARGUMENT;
}

// While binding the receive callback reads the path: a get takes nothing, so never the confirm.
int cmdGetMsg(MtpChannel *c, DispatchCommand *cmd) {
    return c ? svc::get_message(kDef, kGetRow, view(*c), cmd, binding(*c)) : ORVERR_BAD_ARGUMENT;
}

int cmdGetStats(MtpChannel *c, DispatchCommand *cmd) {
    return c ? svc::statistics(kDef, kStatsRow, view(*c), cmd, svc::Levels{}) : ORVERR_BAD_ARGUMENT;
}

// --- board path callbacks ---

void onReceive(uint32_t, uint32_t, void *channel) {
    auto *c = static_cast<MtpChannel *>(channel);
    if (!binding(*c)) { // the frame waits on the path for the application's get
        svc::queue_event(kDef, c->context, svc::kDataEvent, 0);
        return;
    }
    auto *b = reinterpret_cast<uint8_t *>(&c->rxBuffer);
    if (svc::read_bind_frame(view(*c), b, kBindingRead, svc::kFrameData, true) == 0)
        return; // nothing, a failure, or indexes outside what was read
    uint8_t primitive = 0, passed;
    const bool have = UnpackU8(&primitive, &c->rxBuffer) == 0;
    UnpackU8(&passed, &c->rxBuffer);
    const uint32_t traced = static_cast<uint32_t>(c->rxBuffer.end - c->rxBuffer.start);
    svc::indexes_to_big(b);
    if (svc::tracing(kDef, c->traceMask, 0x1))
        svc::trace(kDef, c->context, svc::kTraceReceive, b, traced);
    if (have && primitive == MTP3_BIND_CFM) {
        std::lock_guard<std::mutex> g(c->lock);
        c->bindState = 0;
    }
    // Any other frame before the confirm is dropped.
}

void onCongestion(uint32_t, uint8_t level, void *channel) {
    auto *c = static_cast<MtpChannel *>(channel);
    svc::queue_event(kDef, c->context, svc::kCongestionEvent, level);
}

// A request of the manager's own through the send handler, with the whole pack buffer.
int send_own(MtpChannel &c, uint32_t context, mtp::PackedMessage &msg) {
    if (!msg.begins_at(kSvc.msg_start))
        return ORVERR_BAD_SIZE;
    DispatchCommand cmd{};
    cmd.id = kSvc.code(0x3000);
    cmd.context = context;
    cmd.size = kSvc.msg_size;
    cmd.buffer = &msg.m;
    cmd.serviceId = static_cast<uint16_t>(kSvc.id);
    return cmdSendMsg(&c, &cmd);
}

struct Mtp : svc::ManagerBase<Mtp> {
    using Channel = MtpChannel;
    static const svc::ManagerDef &def() { return kDef; }
    static svc::ManagerState &state() {
        static svc::ManagerState s;
        return s;
    }
    static const ServiceManagerTable &table();
    static void init_channel(MtpChannel &c, uint32_t context, DeviceObject *device) {
        c.size = kSvc.channel_size;
        c.context = context;
        c.board = 1;
        c.path = kNoPath;
        c.bindByte = 0x85;
        c.instance = 32;
        c.sourceSub = 32;
        c.depth = 256;
        c.device = device;
    }
    static const svc::CommandHandler<MtpChannel> commands[];
    static constexpr size_t command_count = 3;

    // The close rule's hooks. Every close begins with its trace entry; a channel without an open
    // path closes nothing more and says why.
    static int pre_close(MtpChannel &c) {
        if (svc::tracing(kDef, c.traceMask, 0x1)) {
            const uint16_t value = trace_value(c);
            svc::trace(kDef, c.context, svc::kTraceClose, &value, sizeof value);
        }
        if (c.pathOpen)
            return 0;
        return static_cast<int>(board_in_range(c.board) ? kSvc.not_bound() : kSvc.invalid_board());
    }
    static bool bound(const MtpChannel &c) { return c.opened == 1; }
    static int send_unbind(MtpChannel &c, uint32_t) {
        mtp::PackedMessage unbind(kSvc.msg_start + 3); // [8][i16 bind word 5]
        unbind.s16(c.bindWord5).u8(MTP3_UNBIND_REQ);
        return send_own(c, c.context, unbind);
    }
    static bool path_open(const MtpChannel &c) { return c.pathOpen; }
    static bool traces_close(const MtpChannel &) { return false; } // traced by pre_close
    static void path_closed(MtpChannel &c) {
        c.pathOpen = false;
        std::lock_guard<std::mutex> g(c.lock);
        c.bindState = 0;
    }
    static constexpr bool close_failure_returned = true;
};

const svc::CommandHandler<MtpChannel> Mtp::commands[] = {cmdSendMsg, cmdGetMsg, cmdGetStats};
static_assert(sizeof Mtp::commands / sizeof Mtp::commands[0] == Mtp::command_count, "command table");

using Frame = svc::Frame<Mtp>;

// --- the slots ---

int defineService() { return Frame::define_service(); }
int attachServiceManager(uint32_t word, uint32_t x, void **device) { return Frame::attach(word, x, device); }
int detachServiceManager(uint32_t x, void *device) { return Frame::detach(x, device); }
int openServiceManager(uint32_t context, void *device, void **channel) {
    return Frame::open_manager(context, device, channel);
}
int closeServiceManager(uint32_t x, void *channel) { return Frame::close_manager(x, channel); }
int closeService(uint32_t context, void *channel) { return Frame::close_service(context, channel); }
int processCommand(uint32_t context, void *channel, DispatchCommand *cmd) {
    return Frame::process_command(context, channel, cmd);
}
const char *getText(uint32_t code) { return Frame::get_text(code); }
int formatMessage(const void *record, char *out, uint32_t size, const char *indent) {
    return Frame::format_message(record, out, size, indent);
}
int setTraceLevel(uint32_t x, void *channel, uint32_t y, uint32_t mask) {
    return Frame::set_trace_level(x, channel, y, mask);
}
int formatTraceBuffer(uint32_t tag, const void *data, uint32_t length, char *out, uint32_t size) {
    return Frame::format_trace_buffer(tag, data, length, out, size);
}

int openService(uint32_t context, void *channel, uint32_t, uint32_t, uint32_t, const ServiceBlock *block) {
    auto *c = static_cast<MtpChannel *>(channel);
    if (!c || !block)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);
    // A channel object opens its path once; the words of an open path are never overwritten, but
    // the board is checked first all the same.
    const uint32_t *w = block->args.word;
    if (c->pathOpen)
        return svc::report(kDef, ORV_NO_CONTEXT,
                           board_in_range(static_cast<uint8_t>(w[MTP3_ARG_BOARD])) ? ORVERR_BAD_ARGUMENT
                                                                                   : ORVERR_INVALID_BOARD,
                           "OpenService", __LINE__);
    c->board = static_cast<uint8_t>(w[MTP3_ARG_BOARD]);
    c->bindByte = static_cast<uint8_t>(w[MTP3_ARG_BIND_BYTE]);
    c->bindWord2 = static_cast<uint8_t>(w[MTP3_ARG_BIND_WORD2]);
    c->instance = static_cast<uint8_t>(w[MTP3_ARG_INSTANCE]);
    c->sourceSub = static_cast<uint8_t>(w[MTP3_ARG_SUBADDRESS]);
    c->bindWord5 = static_cast<int16_t>(w[MTP3_ARG_BIND_WORD5]);
    c->depth = static_cast<uint16_t>(w[MTP3_ARG_DEPTH]); // passed as given: 0 is the data path's default
    if (!board_in_range(c->board))
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_INVALID_BOARD, "OpenService", __LINE__);
    if (c->path != kNoPath)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);

    const uint16_t value = static_cast<uint16_t>((c->board << 8) + c->instance);
    if (svc::tracing(kDef, c->traceMask, 0x1))
        svc::trace(kDef, c->context, svc::kTraceOpen, &value, sizeof value);
    uint32_t path = 0;
    if (int rc = ss7ChnOpen(context, c->board, c->instance, c->depth, onReceive, onCongestion, c, &path))
        return svc::report(kDef, ORV_NO_CONTEXT, rc, "OpenService", __LINE__);
    c->path = path;
    c->pathOpen = true;

    // Binding from before the request leaves: the confirm may come back at once.
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->bindState = 1;
    }
    mtp::PackedMessage bind(kSvc.msg_start + 6); // [4][bind byte][i16 bind word 2][i16 bind word 5]
    bind.s16(c->bindWord5).s16(c->bindWord2).u8(c->bindByte).u8(MTP3_BIND_REQ);
    if (int rc = send_own(*c, context, bind)) {
        // No path outlives the channel object that the framework frees after a failed open.
        if (svc::tracing(kDef, c->traceMask, 0x1))
            svc::trace(kDef, c->context, svc::kTraceClose, &value, sizeof value);
        svc::close_board_path(context, path);
        c->path = kNoPath;
        Mtp::path_closed(*c);
        return svc::report(kDef, context, rc, "OpenService", __LINE__);
    }
    c->opened = 1;
    return svc::queue_event(kDef, c->context, ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED);
}

const ServiceManagerTable kTable = {
    SERVICE_MANAGER_TABLE_SIZE,
    defineService,
    attachServiceManager,
    detachServiceManager,
    openServiceManager,
    closeServiceManager,
    openService,
    closeService,
    nullptr,
    processCommand,
    nullptr,
    nullptr,
    getText,
    formatMessage,
    setTraceLevel,
    formatTraceBuffer,
    nullptr,
};

const ServiceManagerTable &Mtp::table() { return kTable; }

} // namespace

extern "C" SVC_EXPORT int MTP_ENTRY(void) { return Frame::initialize_manager(); }
