// tupsvc: the TUP service manager ("TUPKIT", service "TUP"). It carries 340-byte TupSdu records
// between the TUP API library and the TUP layer of a board (entity 0x1d), binding first when the
// open arguments ask for it, and reports congestion and statistics. Driver failures are reported
// with the board channel library's text of its last error.
//
// The bind state and the congestion levels are shared by the board path's thread (the callbacks)
// and the dispatcher's (the commands): they are guarded by the channel's lock, which is never held
// while the data path or the framework is called.
#include "tupsvc.h"

#include "chn.h"
#include "qb_bytes.h"
#include "svc_commands.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

using svc::DeviceObject;

struct TupChannel {
    uint32_t size;
    uint32_t traceMask;
    uint32_t context;
    uint8_t board;
    uint32_t path;
    uint8_t reportedCong;
    uint8_t boardCong;
    uint8_t appCong;
    uint16_t depth;
    uint8_t instance;
    uint8_t bindFlag;
    uint16_t bindWord5;
    uint16_t bindWord4;
    TupSdu rxBuffer; // the frame the receive callback reads while binding
    uint8_t bindPending;
    DeviceObject *device;
    // Beyond the fields above: the lock and what it guards besides them.
    std::mutex lock;
    uint8_t congQueueing, congPending;
};

constexpr uint32_t kChannelSize = 396;

const orv::CodeName kCodes[] = {
    {TUP_BOARD, "TUP_BOARD"},           {TUP_DRIVER, "TUP_DRIVER"},         {TUP_NOMSG, "TUP_NOMSG"},
    {TUP_UNINIT, "TUP_UNINIT"},         {TUP_INDEX, "TUP_INDEX"},           {TUP_PARAM, "TUP_PARAM"},
    {TUP_OVERFLOW, "TUP_OVERFLOW"},     {TUPEVN_DATA, "TUPEVN_DATA"},       {TUPEVN_CONGEST, "TUPEVN_CONGEST"},
    {TUPCMD_SEND_MSG, "TUPCMD_SEND_MSG"}, {TUPCMD_GET_MSG, "TUPCMD_GET_MSG"}, {TUPCMD_CONG_IND, "TUPCMD_CONG_IND"},
    {TUPCMD_GET_STATS, "TUPCMD_GET_STATS"},
};

void render_trace(char *out, size_t size, const svc::TraceFields &f) {
    using svc::TraceKind;
    switch (f.kind) {
    case TraceKind::Open:
        std::snprintf(out, size, "TUP Service Opening Board %d, Channel %d\n", f.value >> 8, f.value & 0xff);
        break;
    case TraceKind::Close:
        std::snprintf(out, size, "TUP Service Closing Board %d, Channel %d\n", f.value >> 8, f.value & 0xff);
        break;
    case TraceKind::Send:
    case TraceKind::Receive:
        std::snprintf(out, size, "TUP Service %s From %d(%d) To %d(%d) Event 0x%lx, Len=%d\n",
                      f.kind == TraceKind::Send ? "Sending" : "Received", f.b[0], f.b[1], f.b[2], f.b[3],
                      static_cast<unsigned long>(f.primitive), f.length);
        break;
    case TraceKind::Other:
        std::snprintf(out, size, "TUP Service Unknown Tracetag 0x%lx\n", static_cast<unsigned long>(f.tag));
        break;
    case TraceKind::NullData:
        std::snprintf(out, size, "TUP Tracetag 0x%lx, NULL Data\n", static_cast<unsigned long>(f.tag));
        break;
    }
}

// Driver failures carry the board channel library's text of its last error.
const char *failure_text(int rc) {
    return rc == ORVERR_DRIVER_RECEIVE_FAILED || rc == ORVERR_DRIVER_SEND_FAILED
               ? chn_get_error_str(chn_get_last_error())
               : nullptr;
}

} // namespace

// --- exported data ---

extern "C" {
SVC_EXPORT uint32_t *tupTracePointer = nullptr;
}
SVC_TICKS_PARAMETERS(tup, TUP_SERVICE_ID)

namespace {

const svc::ManagerDef kDef = {
    TUP_SERVICE_ID,
    "TUP",
    "TUPKIT",
    "tup",
    "tupInitializeManager",
    "tupbnd",
    kCodes,
    sizeof kCodes / sizeof kCodes[0],
    "%sUnknown TUP Event: *** (%08X)",
    "%sUnknown TUP Command: *** (%08X)\n",
    "UNKNOWN",
    false,
    &tupTracePointer,
    _tupParmDescTable,
    0,
    svc::PrimitiveAt::Fixed,
    44,
    nullptr,
    0,
    ORVERR_NOT_IMPLEMENTED,
    render_trace,
    nullptr,
    failure_text,
};

svc::PathView view(const TupChannel &c) { return svc::view_of(c); }

svc::ReportedLevel levels(TupChannel &c) {
    return {&c.lock, c.reportedCong, c.boardCong, c.appCong, c.congQueueing, c.congPending};
}

bool binding(TupChannel &c) {
    std::lock_guard<std::mutex> g(c.lock);
    return c.bindPending != 0;
}

// --- commands ---

int cmdSendMsg(TupChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    return svc::send_message(kDef, svc::rows::kTupSend, view(*c), cmd);
}

int cmdGetMsg(TupChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    // While binding the receive callback reads the path: a get must not take the confirm.
    return svc::get_message(kDef, svc::rows::kTupGet, view(*c), cmd, binding(*c));
}

int cmdCongInd(TupChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    return svc::congestion_command(kDef, c->context, levels(*c), cmd);
}

int cmdGetStats(TupChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    svc::Levels lv;
    {
        std::lock_guard<std::mutex> g(c->lock);
        lv = {c->reportedCong, c->appCong, 0};
    }
    return svc::statistics(kDef, svc::rows::kTupStats, view(*c), cmd, lv);
}

// --- board path callbacks ---

void onReceive(uint32_t, uint32_t, void *channel) {
    auto *c = static_cast<TupChannel *>(channel);
    if (!binding(*c)) { // the frame waits on the path for the application's get
        svc::queue_event(kDef, c->context, svc::kDataEvent, 0);
        return;
    }
    auto *b = reinterpret_cast<uint8_t *>(&c->rxBuffer);
    const uint16_t n = svc::read_bind_frame(view(*c), b, TUP_SDU_SIZE, 12, false);
    if (n == 0)
        return;
    if (svc::tracing(kDef, c->traceMask, 0x1))
        svc::trace(kDef, c->context, svc::kTraceReceive, b, n);
    if (n <= 44 || b[44] != TUP_BIND_CFM)
        return; // dropped while binding
    std::lock_guard<std::mutex> g(c->lock);
    c->bindPending = 0;
}

void onCongestion(uint32_t, uint8_t level, void *channel) {
    auto *c = static_cast<TupChannel *>(channel);
    svc::report_level(kDef, c->context, levels(*c), svc::Source::Board, level);
}

struct Tup : svc::ManagerBase<Tup> {
    using Channel = TupChannel;
    static const svc::ManagerDef &def() { return kDef; }
    static svc::ManagerState &state() {
        static svc::ManagerState s;
        return s;
    }
    static const ServiceManagerTable &table();
    static void init_channel(TupChannel &c, uint32_t context, DeviceObject *device) {
        c.size = kChannelSize;
        c.context = context;
        c.instance = 255;
        c.device = device;
    }
    static const svc::CommandHandler<TupChannel> commands[];
    static constexpr size_t command_count = 4;

    // The close rule: no unbind; the path closed with the context argument.
    static uint32_t path_context(const TupChannel &, uint32_t context) { return context; }
    static void path_closed(TupChannel &c) {
        c.path = 0;
        std::lock_guard<std::mutex> g(c.lock);
        c.bindPending = 0;
    }
};

const svc::CommandHandler<TupChannel> Tup::commands[] = {cmdSendMsg, cmdGetMsg, cmdCongInd, cmdGetStats};
static_assert(sizeof Tup::commands / sizeof Tup::commands[0] == Tup::command_count, "command table");

using Frame = svc::Frame<Tup>;

// --- the slots ---

int tupDefineService() { return Frame::define_service(); }
int tupAttachServiceManager(uint32_t word, uint32_t x, void **device) { return Frame::attach(word, x, device); }
int tupDetachServiceManager(uint32_t x, void *device) { return Frame::detach(x, device); }
int tupOpenServiceManager(uint32_t context, void *device, void **channel) {
    return Frame::open_manager(context, device, channel);
}
int tupCloseServiceManager(uint32_t x, void *channel) { return Frame::close_manager(x, channel); }
int tupCloseService(uint32_t context, void *channel) { return Frame::close_service(context, channel); }
int tupProcessCommand(uint32_t context, void *channel, DispatchCommand *cmd) {
    return Frame::process_command(context, channel, cmd);
}
const char *tupGetText(uint32_t code) { return Frame::get_text(code); }
int tupFormatMessage(const void *record, char *out, uint32_t size, const char *indent) {
    return Frame::format_message(record, out, size, indent);
}
int tupSetTraceLevel(uint32_t x, void *channel, uint32_t y, uint32_t mask) {
    return Frame::set_trace_level(x, channel, y, mask);
}
int tupFormatTraceBuffer(uint32_t tag, const void *data, uint32_t length, char *out, uint32_t size) {
    return Frame::format_trace_buffer(tag, data, length, out, size);
}

int tupOpenService(uint32_t context, void *channel, uint32_t, uint32_t, uint32_t, const ServiceBlock *block) {
    auto *c = static_cast<TupChannel *>(channel);
    if (!c || !block)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);
    const uint32_t *w = block->args.word;
    c->board = static_cast<uint8_t>(w[TUP_ARG_BOARD]);
    c->instance = static_cast<uint8_t>(w[TUP_ARG_INSTANCE]);
    c->bindFlag = static_cast<uint8_t>(w[TUP_ARG_BIND]);
    c->bindWord4 = static_cast<uint8_t>(w[TUP_ARG_BIND_4]);
    c->bindWord5 = static_cast<uint8_t>(w[TUP_ARG_BIND_5]);
    c->depth = static_cast<uint16_t>(w[TUP_ARG_DEPTH]); // as given: 0 is the data path's default
    if (c->board > 16)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);
    const uint16_t value = Tup::trace_value(*c);
    if (svc::tracing(kDef, c->traceMask, 0x1))
        svc::trace(kDef, c->context, svc::kTraceOpen, &value, sizeof value);
    if (c->bindFlag) { // binding from before the path opens: the confirm may come back at once
        std::lock_guard<std::mutex> g(c->lock);
        c->bindPending = 1;
    }
    if (int rc = ss7ChnOpen(context, c->board, c->instance, c->depth, onReceive, onCongestion, c, &c->path)) {
        Tup::path_closed(*c);
        return svc::report(kDef, ORV_NO_CONTEXT, rc, "OpenService", __LINE__);
    }
    if (c->bindFlag) {
        TupSdu bind{};
        qb::store_u32(bind.tag, TUP_SDU_TAG);
        qb::store_be16(&bind.w28, c->bindWord4);
        qb::store_be16(&bind.w30, c->bindWord5);
        bind.primitive = TUP_BIND_REQ;
        DispatchCommand cmd{};
        cmd.id = TUPCMD_SEND_MSG;
        cmd.context = context;
        cmd.size = sizeof bind;
        cmd.buffer = &bind;
        cmd.serviceId = TUP_SERVICE_ID;
        if (int rc = cmdSendMsg(c, &cmd)) {
            // The framework frees the channel object after a failed open: no path may outlive it.
            if (svc::tracing(kDef, c->traceMask, 0x1))
                svc::trace(kDef, c->context, svc::kTraceClose, &value, sizeof value);
            ss7ChnClose(context, c->path);
            Tup::path_closed(*c);
            return svc::report(kDef, ORV_NO_CONTEXT, rc, "OpenService", __LINE__, failure_text(rc));
        }
    }
    return svc::queue_event(kDef, c->context, ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED);
}

const ServiceManagerTable kTable = {
    SERVICE_MANAGER_TABLE_SIZE,
    tupDefineService,
    tupAttachServiceManager,
    tupDetachServiceManager,
    tupOpenServiceManager,
    tupCloseServiceManager,
    tupOpenService,
    tupCloseService,
    nullptr,
    tupProcessCommand,
    nullptr,
    nullptr,
    tupGetText,
    tupFormatMessage,
    tupSetTraceLevel,
    tupFormatTraceBuffer,
    nullptr,
};

const ServiceManagerTable &Tup::table() { return kTable; }

} // namespace

extern "C" SVC_EXPORT int tupInitializeManager(void) { return Frame::initialize_manager(); }
