// isupsvc: the ISUP service manager ("ISUPKIT", service "ISUP"). For each application context it
// opens a board path to the ISUP layer of a board (entity 0x14), binds it when the open arguments
// ask for it, passes the application's ISUP messages to the board as frames, returns the board's
// messages to the ISUP API library, reports congestion and statistics. It writes no trace entries.
//
// The bind state and the congestion levels are shared by the board path's thread (the callbacks)
// and the dispatcher's (the commands): they are guarded by the channel's lock, which is never held
// while the data path or the framework is called.
#include "isupsvc.h"

#include "isup_msgbuf.h"
#include "isup_events.h"
#include "svc_commands.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

using svc::DeviceObject;

struct IsupChannel {
    uint32_t size;
    uint32_t context;
    uint32_t path;
    uint16_t depth;
    uint8_t board;
    uint8_t instance;
    uint8_t bindFlag;
    uint16_t bindIdB;
    uint16_t bindIdA;
    MsgBuffer rxBuffer; // the frame the receive callback reads while binding
    uint8_t bindPending;
    uint8_t boardCong;
    uint8_t appCong;
    DeviceObject *device;
    // Beyond the fields above: the lock and the reported level it guards with them.
    std::mutex lock;
    uint8_t reportedCong;
    uint8_t congQueueing, congPending;
};

constexpr uint32_t kChannelSize = 1644;

const orv::CodeName kCodes[] = {
    {ISUPEVN_DATA, "ISUPEVN_DATA"},           {ISUPEVN_CONG, "ISUPEVN_CONG"},
    {ISUPCMD_SEND_MSG, "ISUPCMD_SEND_MSG"},   {ISUPCMD_GET_MSG, "ISUPCMD_GET_MSG"},
    {ISUPCMD_CONG_MSG, "ISUPCMD_CONG_MSG"},   {ISUPCMD_STATS_REQ, "ISUPCMD_STATS_REQ"},
    {ISUPCMD_OPEN_DONE_IND, "ISUPCMD_OPEN_DONE_IND"},
};

void render_nothing(char *, size_t, const svc::TraceFields &) {}

} // namespace

// --- exported data ---

extern "C" {
SVC_EXPORT uint32_t *isupTracePointer = nullptr;
// Asks the framework to issue ISUPCMD_OPEN_DONE_IND to the service when the application's
// open-services call completes (event 0x10002102 with value 0x1001).
SVC_EXPORT extern const uint32_t rtcCondition[8];
SVC_EXPORT extern const uint32_t rtcAction[2];
const uint32_t rtcCondition[8] = {3, ORVEVN_OPEN_SERVICES_DONE, ORV_REASON_FINISHED, 0, 0, 0, 0, 0};
const uint32_t rtcAction[2] = {ISUP_SERVICE_ID, ISUPCMD_OPEN_DONE_IND};
}
SVC_TICKS_PARAMETERS(isup, ISUP_SERVICE_ID)

namespace {

const svc::ManagerDef kDef = {
    ISUP_SERVICE_ID,
    "ISUP",
    "ISUPKIT",
    "isup",
    "isupInitializeManager",
    "isupbnd",
    kCodes,
    sizeof kCodes / sizeof kCodes[0],
    "%sUnknown ISUP Event: *** (%08X)",
    "%sUnknown ISUP Command: *** (%08X)\n",
    "UNKNOWN",
    false,
    &isupTracePointer,
    _isupParmDescTable,
    0,
    svc::PrimitiveAt::BigStart,
    0,
    nullptr,
    0,
    0,
    render_nothing,
    nullptr,
    nullptr,
};

// The primitive code, taken off the front of the message with the codec: an empty message is
// refused.
int take_code(uint8_t *frame, uint16_t, uint32_t &word4) {
    uint8_t code = 0;
    if (SUnpkU8(&code, reinterpret_cast<MsgBuffer *>(frame)) != SMSG_OK)
        return ORVERR_DRIVER_RECEIVE_FAILED;
    word4 = code;
    return 0;
}

// The whole MsgBuffer at most; the message must lie inside the bytes read.
const svc::GetRow kGet = {MSGBUF_SIZE, 0, 12, true, 0, -1, take_code};

// The channel as the commands see it: no trace mask, sub-address 0.
svc::PathView view(const IsupChannel &c) { return {c.path, c.context, 0, c.instance, 0, c.board}; }

svc::ReportedLevel levels(IsupChannel &c) {
    return {&c.lock, c.reportedCong, c.boardCong, c.appCong, c.congQueueing, c.congPending};
}

bool binding(IsupChannel &c) {
    std::lock_guard<std::mutex> g(c.lock);
    return c.bindPending != 0;
}

// --- commands ---

int cmdSendMsg(IsupChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    return svc::send_message(kDef, svc::rows::kIsupSend, view(*c), cmd);
}

int cmdGetMsg(IsupChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    // While the bind is pending the receive callback reads the path: a get must not take the confirm.
    return svc::get_message(kDef, kGet, view(*c), cmd, binding(*c));
}

int cmdCongMsg(IsupChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    return svc::congestion_command(kDef, c->context, levels(*c), cmd);
}

int cmdStatsReq(IsupChannel *c, DispatchCommand *cmd) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    svc::Levels lv;
    {
        std::lock_guard<std::mutex> g(c->lock);
        lv = {c->reportedCong, c->appCong, 0};
    }
    return svc::statistics(kDef, svc::rows::kIsupStats, view(*c), cmd, lv);
}

int cmdOpenDoneInd(IsupChannel *c, DispatchCommand *cmd) {
    std::fputs("Entering isupCmdOpenDoneInd\n", stdout);
    std::fflush(stdout);
    if (!c || !cmd)
        return ORVERR_BAD_ARGUMENT;
    if (int rc = ss7ChnStart(c->context, c->path))
        return rc;
    return svc::queue_event(kDef, c->context, svc::kDataEvent, 0);
}

// --- board path callbacks ---

void onReceive(uint32_t, uint32_t, void *channel) {
    auto *c = static_cast<IsupChannel *>(channel);
    if (!binding(*c)) { // the frame waits on the path for the application's get
        svc::queue_event(kDef, c->context, svc::kDataEvent, 0);
        return;
    }
    if (svc::read_bind_frame(view(*c), &c->rxBuffer, MSGBUF_SIZE, 12, true) == 0)
        return;
    uint8_t code = 0;
    if (SUnpkU8(&code, &c->rxBuffer) != SMSG_OK || code != ISUP_BIND_CFM)
        return; // dropped while binding
    std::lock_guard<std::mutex> g(c->lock);
    c->bindPending = 0;
}

void onCongestion(uint32_t, uint8_t level, void *channel) {
    auto *c = static_cast<IsupChannel *>(channel);
    svc::report_level(kDef, c->context, levels(*c), svc::Source::Board, level);
}

struct Isup : svc::ManagerBase<Isup> {
    using Channel = IsupChannel;
    static const svc::ManagerDef &def() { return kDef; }
    static svc::ManagerState &state() {
        static svc::ManagerState s;
        return s;
    }
    static const ServiceManagerTable &table();
    static void init_channel(IsupChannel &c, uint32_t context, DeviceObject *device) {
        c.size = kChannelSize;
        c.context = context;
        c.instance = 255;
        c.device = device;
    }
    static const svc::CommandHandler<IsupChannel> commands[];
    static constexpr size_t command_count = 5;

    // The close rule: no unbind, no trace; the path is closed with the context argument.
    static bool traces_close(const IsupChannel &) { return false; }
    static uint32_t path_context(const IsupChannel &, uint32_t context) { return context; }
    static void path_closed(IsupChannel &c) {
        c.path = 0;
        std::lock_guard<std::mutex> g(c.lock);
        c.bindPending = 0;
    }
};

const svc::CommandHandler<IsupChannel> Isup::commands[] = {cmdSendMsg, cmdGetMsg, cmdCongMsg, cmdStatsReq,
                                                           cmdOpenDoneInd};
static_assert(sizeof Isup::commands / sizeof Isup::commands[0] == Isup::command_count, "command table");

using Frame = svc::Frame<Isup>;

// --- the slots ---

int isupDefineService() { return Frame::define_service(); }
int isupAttachServiceManager(uint32_t word, uint32_t x, void **device) { return Frame::attach(word, x, device); }
int isupDetachServiceManager(uint32_t x, void *device) { return Frame::detach(x, device); }
int isupOpenServiceManager(uint32_t context, void *device, void **channel) {
    return Frame::open_manager(context, device, channel);
}
int isupCloseServiceManager(uint32_t x, void *channel) { return Frame::close_manager(x, channel); }
int isupCloseService(uint32_t context, void *channel) { return Frame::close_service(context, channel); }
int isupProcessCommand(uint32_t context, void *channel, DispatchCommand *cmd) {
    return Frame::process_command(context, channel, cmd);
}
const char *isupGetText(uint32_t code) { return Frame::get_text(code); }
// The ISUP manager renders nothing and keeps no trace level.
int isupFormatMessage(const void *, char *, uint32_t, const char *) { return 0; }
int isupSetTraceLevel(uint32_t, void *, uint32_t, uint32_t) { return 0; }
int isupFormatTraceBuffer(uint32_t, const void *, uint32_t, char *, uint32_t) { return 0; }

int isupOpenService(uint32_t context, void *channel, uint32_t, uint32_t, uint32_t, const ServiceBlock *block) {
    auto *c = static_cast<IsupChannel *>(channel);
    if (!c || !block)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);
    const uint32_t *w = block->args.word;
    c->board = static_cast<uint8_t>(w[ISUP_ARG_BOARD]);
    c->instance = static_cast<uint8_t>(w[ISUP_ARG_INSTANCE]);
    c->bindFlag = static_cast<uint8_t>(w[ISUP_ARG_BIND]);
    c->bindIdB = static_cast<uint8_t>(w[ISUP_ARG_BIND_ID_B]);
    c->bindIdA = static_cast<uint8_t>(w[ISUP_ARG_BIND_ID_A]);
    const uint16_t depth = static_cast<uint16_t>(w[ISUP_ARG_DEPTH]);
    c->depth = depth < 32 || depth > 1024 ? 128 : depth;
    if (c->board > 16)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);
    if (int rc = ss7ChnOpen(context, c->board, c->instance, c->depth, onReceive, onCongestion, c, &c->path)) {
        c->path = 0;
        return svc::report(kDef, ORV_NO_CONTEXT, rc, "OpenService", __LINE__);
    }
    if (c->bindFlag) {
        MsgBuffer bind{};
        bind.start = bind.end = MSGBUF_GET_START;
        siPkLiSitBndReq(static_cast<int16_t>(c->bindIdA), static_cast<int16_t>(c->bindIdB), &bind);
        // Binding from before the request leaves: the confirm may come back at once.
        {
            std::lock_guard<std::mutex> g(c->lock);
            c->bindPending = 1;
        }
        DispatchCommand cmd{};
        cmd.id = ISUPCMD_SEND_MSG;
        cmd.context = context;
        cmd.size = sizeof bind;
        cmd.buffer = &bind;
        cmd.serviceId = ISUP_SERVICE_ID;
        if (int rc = cmdSendMsg(c, &cmd)) {
            // The framework frees the channel object after a failed open: no path may outlive it.
            ss7ChnClose(context, c->path);
            Isup::path_closed(*c);
            return svc::report(kDef, ORV_NO_CONTEXT, rc, "OpenService", __LINE__);
        }
    }
    return svc::queue_event(kDef, c->context, ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED);
}

const ServiceManagerTable kTable = {
    SERVICE_MANAGER_TABLE_SIZE,
    isupDefineService,
    isupAttachServiceManager,
    isupDetachServiceManager,
    isupOpenServiceManager,
    isupCloseServiceManager,
    isupOpenService,
    isupCloseService,
    nullptr,
    isupProcessCommand,
    nullptr,
    nullptr,
    isupGetText,
    isupFormatMessage,
    isupSetTraceLevel,
    isupFormatTraceBuffer,
    nullptr,
};

const ServiceManagerTable &Isup::table() { return kTable; }

} // namespace

extern "C" SVC_EXPORT int isuInitializeManager(void) { return Frame::initialize_manager(); }
