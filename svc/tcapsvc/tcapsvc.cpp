// tcapsvc: the TCAP service manager ("TCAPKIT", service "TCAP"). For each application context it
// opens a board path to the TCAP layer of a board (entity 0x17), binds it, sends the application's
// TcapMsg records as frames with their header words converted for the board, hands received frames
// to the TCAP API library as they came, reports congestion and statistics.
//
// The bind state and the congestion levels are shared by the board path's thread (the callbacks)
// and the dispatcher's (the commands): they are guarded by the channel's lock, which is never held
// while the data path or the framework is called.
#include "tcapsvc.h"

#include "qb_bytes.h"
#include "svc_commands.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

using svc::DeviceObject;

struct TcapChannel {
    uint32_t size;
    uint32_t traceMask;
    uint32_t context;
    uint32_t path;
    uint16_t depth;
    uint8_t board;
    uint8_t instance;
    uint8_t sourceSub;
    uint8_t traceChannel;
    uint8_t bindPending;
    uint16_t bindWord3;
    uint16_t bindWord4;
    uint8_t bindByte5;
    uint8_t boardCong;
    uint8_t appCong;
    uint8_t appCong2;
    TcapMsg rxBuffer; // the frame the receive callback reads while binding
    DeviceObject *device;
    // Beyond the fields above: the lock and the reported level it guards with them.
    std::mutex lock;
    uint8_t reportedCong;
    uint8_t congQueueing, congPending;
};

constexpr uint32_t kChannelSize = 1132;

const orv::CodeName kCodes[] = {
    {TCAP_BOARD, "TCAP_BOARD"},
    {TCAP_DRIVER, "TCAP_DRIVER"},
    {TCAP_UNINIT, "TCAP_UNINIT"},
    {TCAP_INDEX, "TCAP_INDEX"},
    {TCAP_NOMSG, "TCAP_NOMSG"},
    {TCAP_OVERFLOW, "TCAP_OVERFLOW"},
    {TCAP_PARAM, "TCAP_PARAM"},
    {TCAP_REASON_SPID_RANGE, "TCAP_REASON_SPID_RANGE"},
    {TCAP_REASON_SPID_UNDEF, "TCAP_REASON_SPID_UNDEF"},
    {TCAP_REASON_SCCP_SPID_RANGE, "TCAP_REASON_SCCP_SPID_RANGE"},
    {TCAP_REASON_SCCP_SPID_UNDEF, "TCAP_REASON_SCCP_SPID_UNDEF"},
    {TCAP_REASON_SCCP_NO_NSAP, "TCAP_REASON_SCCP_NO_NSAP"},
    {TCAP_REASON_UNKNOWN, "TCAP_REASON_UNKNOWN"},
    {TCAPEVN_DATA, "TCAPEVN_DATA"},
    {TCAPEVN_CONGEST, "TCAPEVN_CONGEST"},
    {TCAPCMD_SEND_MSG, "TCAPCMD_SEND_MSG"},
    {TCAPCMD_GET_MSG, "TCAPCMD_GET_MSG"},
    {TCAPCMD_CONG_MSG, "TCAPCMD_CONG_MSG"},
    {TCAPCMD_STATS_REQ, "TCAPCMD_STATS_REQ"},
};

const orv::CodeName kPrimitives[] = {
    {177, "Data (transaction) indication"},
    {178, "Status indication"},
    {179, "coordinated state change indication"},
    {180, "coordinated state change confirmation"},
    {181, "Subsystem state change indication"},
    {182, "Signaling point state change indication"},
    {184, "Bind Confirm indication"},
    {191, "Notice (sccp undeliverable) indication"},
};

void render_trace(char *out, size_t size, const svc::TraceFields &f) {
    using svc::TraceKind;
    switch (f.kind) {
    case TraceKind::Open:
        std::snprintf(out, size, "TCAP Service Opening Board %d, Channel %d\n", f.value >> 8, f.value & 0xff);
        break;
    case TraceKind::Close:
        std::snprintf(out, size, "TCAP Service Closing Board %d, Channel %d\n", f.value >> 8, f.value & 0xff);
        break;
    case TraceKind::Send:
    case TraceKind::Receive:
        std::snprintf(out, size, "TCAP Service %s From %d(%d) To %d(%d) Event 0x%lx (%s), Len=%d\n",
                      f.kind == TraceKind::Send ? "Sending" : "Received", f.b[0], f.b[1], f.b[2], f.b[3],
                      static_cast<unsigned long>(f.primitive), f.name, f.length);
        break;
    case TraceKind::Other:
        std::snprintf(out, size, "TCAP Service Unknown Tracetag 0x%lx\n", static_cast<unsigned long>(f.tag));
        break;
    case TraceKind::NullData:
        std::snprintf(out, size, "TCAP Tracetag 0x%lx, NULL Data\n", static_cast<unsigned long>(f.tag));
        break;
    }
}

} // namespace

// --- exported data ---

extern "C" {
SVC_EXPORT uint32_t *tcapTracePointer = nullptr;
}
SVC_TICKS_PARAMETERS(tcap, TCAP_SERVICE_ID)

namespace {

const svc::ManagerDef kDef = {
    TCAP_SERVICE_ID,
    "TCAP",
    "TCAPKIT",
    "tcap",
    "tcapInitializeManager",
    "tcapbnd",
    kCodes,
    sizeof kCodes / sizeof kCodes[0],
    "%sUnknown TCAP Event: *** (%08X)",
    "%sUnknown TCAP Command: *** (%08X)\n",
    "UNKNOWN",
    false,
    &tcapTracePointer,
    _tcapParmDescTable,
    1,
    svc::PrimitiveAt::Fixed,
    12,
    kPrimitives,
    sizeof kPrimitives / sizeof kPrimitives[0],
    ORVERR_NOT_IMPLEMENTED,
    render_trace,
    nullptr,
    nullptr,
};

svc::PathView view(const TcapChannel &c) { return svc::view_of(c, c.sourceSub); }

svc::ReportedLevel levels(TcapChannel &c) {
    return {&c.lock, c.reportedCong, c.boardCong, c.appCong, c.congQueueing, c.congPending};
}

bool binding(TcapChannel &c) {
    std::lock_guard<std::mutex> g(c.lock);
    return c.bindPending != 0;
}

// --- commands ---

int cmdSendMsg(TcapChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    return svc::send_message(kDef, svc::rows::kTcapSend, view(*c), cmd);
}

int cmdGetMsg(TcapChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    // While binding the receive callback reads the path: a get must not take the confirm.
    return svc::get_message(kDef, svc::rows::kTcapGet, view(*c), cmd, binding(*c));
}

int cmdCongMsg(TcapChannel *c, DispatchCommand *cmd) {
    if (!c || !cmd)
        return ORVERR_BAD_ARGUMENT;
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->appCong2 = static_cast<uint8_t>(cmd->word4);
    }
    return svc::congestion_command(kDef, c->context, levels(*c), cmd);
}

int cmdStatsReq(TcapChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    svc::Levels lv;
    {
        std::lock_guard<std::mutex> g(c->lock);
        lv = {c->reportedCong, c->appCong, c->appCong2};
    }
    return svc::statistics(kDef, svc::rows::kTcapStats, view(*c), cmd, lv);
}

// --- board path callbacks ---

// The header words of a frame from the board, in host order.
void header_to_host(uint8_t *f) {
    svc::indexes_to_host(f);
    for (size_t at : {16, 18, 22})
        qb::store_u16(f + at, qb::load_be16(f + at));
    qb::store_u32(f + 24, qb::load_be32(f + 24));
}

void onReceive(uint32_t, uint32_t, void *channel) {
    auto *c = static_cast<TcapChannel *>(channel);
    if (!binding(*c)) { // the frame waits on the path for the application's get
        svc::queue_event(kDef, c->context, svc::kDataEvent, 0);
        return;
    }
    auto *b = reinterpret_cast<uint8_t *>(&c->rxBuffer);
    const uint16_t n = svc::read_bind_frame(view(*c), b, TCAP_MAX_FRAME, 11, false);
    if (n < 13)
        return;
    header_to_host(b);
    if (svc::tracing(kDef, c->traceMask, 0x1))
        svc::trace(kDef, c->context, svc::kTraceReceive, b, n);
    if (b[12] != TCAP_BIND_CFM)
        return; // dropped while binding
    std::lock_guard<std::mutex> g(c->lock);
    c->bindPending = 0;
}

void onCongestion(uint32_t, uint8_t level, void *channel) {
    auto *c = static_cast<TcapChannel *>(channel);
    svc::report_level(kDef, c->context, levels(*c), svc::Source::Board, level);
}

// A request of the manager's own (bind, unbind) through the send handler: [code] and the words.
int sendOwn(TcapChannel &c, uint32_t context, uint8_t code, uint16_t w16, uint16_t w18, uint8_t b20) {
    TcapMsg m{};
    m.end = 21;
    m.primitive = code;
    m.id = w16;
    m.w18 = w18;
    m.b20 = b20;
    DispatchCommand cmd{};
    cmd.id = TCAPCMD_SEND_MSG;
    cmd.context = context;
    cmd.size = sizeof m;
    cmd.buffer = &m;
    cmd.serviceId = TCAP_SERVICE_ID;
    return cmdSendMsg(&c, &cmd);
}

struct Tcap : svc::ManagerBase<Tcap> {
    using Channel = TcapChannel;
    static const svc::ManagerDef &def() { return kDef; }
    static svc::ManagerState &state() {
        static svc::ManagerState s;
        return s;
    }
    static const ServiceManagerTable &table();
    static void init_channel(TcapChannel &c, uint32_t context, DeviceObject *device) {
        c.size = kChannelSize;
        c.context = context;
        c.instance = 33;
        c.bindWord3 = 33;
        c.traceChannel = 255;
        c.device = device;
    }
    static const svc::CommandHandler<TcapChannel> commands[];
    static constexpr size_t command_count = 4;

    // The close rule: an unbind for an open path, whatever it returns; the path closed with the
    // context argument.
    static bool bound(const TcapChannel &c) { return c.path != 0; }
    static int send_unbind(TcapChannel &c, uint32_t context) {
        return sendOwn(c, context, TCAP_UNBIND_REQ, c.bindWord4, 0, 0);
    }
    static uint16_t trace_value(const TcapChannel &c) { return static_cast<uint16_t>((c.board << 8) + c.traceChannel); }
    static uint32_t path_context(const TcapChannel &, uint32_t context) { return context; }
    static void path_closed(TcapChannel &c) {
        c.path = 0;
        std::lock_guard<std::mutex> g(c.lock);
        c.bindPending = 0;
    }
};

const svc::CommandHandler<TcapChannel> Tcap::commands[] = {cmdSendMsg, cmdGetMsg, cmdCongMsg, cmdStatsReq};
static_assert(sizeof Tcap::commands / sizeof Tcap::commands[0] == Tcap::command_count, "command table");

using Frame = svc::Frame<Tcap>;

// --- the slots ---

int tcapDefineService() { return Frame::define_service(); }
int tcapAttachServiceManager(uint32_t word, uint32_t x, void **device) { return Frame::attach(word, x, device); }
int tcapDetachServiceManager(uint32_t x, void *device) { return Frame::detach(x, device); }
int tcapOpenServiceManager(uint32_t context, void *device, void **channel) {
    return Frame::open_manager(context, device, channel);
}
int tcapCloseServiceManager(uint32_t x, void *channel) { return Frame::close_manager(x, channel); }
int tcapCloseService(uint32_t context, void *channel) { return Frame::close_service(context, channel); }
int tcapProcessCommand(uint32_t context, void *channel, DispatchCommand *cmd) {
    return Frame::process_command(context, channel, cmd);
}
const char *tcapGetText(uint32_t code) { return Frame::get_text(code); }
int tcapFormatMessage(const void *record, char *out, uint32_t size, const char *indent) {
    return Frame::format_message(record, out, size, indent);
}
int tcapSetTraceLevel(uint32_t x, void *channel, uint32_t y, uint32_t mask) {
    return Frame::set_trace_level(x, channel, y, mask);
}
int tcapFormatTraceBuffer(uint32_t tag, const void *data, uint32_t length, char *out, uint32_t size) {
    return Frame::format_trace_buffer(tag, data, length, out, size);
}

int tcapOpenService(uint32_t context, void *channel, uint32_t, uint32_t, uint32_t, const ServiceBlock *block) {
    auto *c = static_cast<TcapChannel *>(channel);
    if (!c || !block)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);
    const uint32_t *w = block->args.word;
    c->board = static_cast<uint8_t>(w[TCAP_ARG_BOARD]);
    c->instance = static_cast<uint8_t>(w[TCAP_ARG_INSTANCE]);
    c->sourceSub = static_cast<uint8_t>(w[TCAP_ARG_SUBADDRESS]);
    c->bindWord3 = static_cast<uint16_t>(w[TCAP_ARG_BIND_3]);
    c->bindWord4 = static_cast<uint16_t>(w[TCAP_ARG_BIND_4]);
    c->bindByte5 = static_cast<uint8_t>(w[TCAP_ARG_BIND_5]);
    const uint16_t depth = static_cast<uint16_t>(w[TCAP_ARG_DEPTH]);
    c->depth = depth < 32 || depth > 1024 ? 128 : depth;
    if (c->board > 16)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_INVALID_BOARD, "OpenService", __LINE__);
    const uint16_t value = Tcap::trace_value(*c);
    if (svc::tracing(kDef, c->traceMask, 0x1))
        svc::trace(kDef, c->context, svc::kTraceOpen, &value, sizeof value);
    // Binding from before the path opens: the confirm may come back at once.
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->bindPending = 1;
    }
    if (int rc = ss7ChnOpen(context, c->board, c->instance, c->depth, onReceive, onCongestion, c, &c->path)) {
        Tcap::path_closed(*c);
        return svc::report(kDef, ORV_NO_CONTEXT, rc, "OpenService", __LINE__);
    }
    if (int rc = sendOwn(*c, context, TCAP_BIND_REQ, c->bindWord4, c->bindWord3, c->bindByte5)) {
        // The framework frees the channel object after a failed open: no path may outlive it.
        if (svc::tracing(kDef, c->traceMask, 0x1))
            svc::trace(kDef, c->context, svc::kTraceClose, &value, sizeof value);
        ss7ChnClose(context, c->path);
        Tcap::path_closed(*c);
        return svc::report(kDef, ORV_NO_CONTEXT, rc, "OpenService", __LINE__);
    }
    return svc::queue_event(kDef, c->context, ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED);
}

const ServiceManagerTable kTable = {
    SERVICE_MANAGER_TABLE_SIZE,
    tcapDefineService,
    tcapAttachServiceManager,
    tcapDetachServiceManager,
    tcapOpenServiceManager,
    tcapCloseServiceManager,
    tcapOpenService,
    tcapCloseService,
    nullptr,
    tcapProcessCommand,
    nullptr,
    nullptr,
    tcapGetText,
    tcapFormatMessage,
    tcapSetTraceLevel,
    tcapFormatTraceBuffer,
    nullptr,
};

const ServiceManagerTable &Tcap::table() { return kTable; }

} // namespace

extern "C" SVC_EXPORT int tcaInitializeManager(void) { return Frame::initialize_manager(); }
