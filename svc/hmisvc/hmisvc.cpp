// hmisvc: the HMI service manager ("HMIKIT", service "HMI"). A context opens it as an event
// channel, which turns boardmond's status records for one board (or all) into HMI events, or as a
// command channel, which carries the board-control commands to boardmond and returns their results.
// The IPC to boardmond is the HMI client (hmi_client.h).
#include "hmisvc.h"

#include "svc_frame.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Presents the monitor's connections as a service with event and command channels.
// hmiAttachServiceManager makes a device with ten channel slots, hmiOpenServiceManager fills a
// slot, and hmiOpenService gives the channel its mode, board and client connection. An event
// channel also registers its wait object, and hmiFetchAndProcess then turns status records into
// queued events; a command channel passes commands through the frame to the handler table, whose
// handlers call the client. Whatever closes a connection must unregister its wait object before
// hmiClose, because the object goes with the stream.
constexpr size_t kChannels = 10;
// One past the last table index, so hmiClose and the client's send operations refuse it as out of
// range.
constexpr int16_t kNoConnection = HMI_MAX_CONNECTIONS;
// The records taken in one client call, not a limit on a read: a read of 17 goes out as 16 and
// then 1.
constexpr int kMaxRecords = 16;
constexpr const char *kCallbackSource = "hmiutils";

// The HMI device object: the dispatcher word of the attach and the ten channels.
struct HmiDevice {
    uint32_t size; // 48
    uint32_t dispatcher;
    // A null entry is a free slot; an entry's index is the slot number kept in its channel object.
    HmiChannelObject *channel[kChannels];
};
// Written as a number because sizeof depends on the pointer width: two words and ten 4-byte
// pointers make 48, while 8-byte pointers would give 88.
constexpr uint32_t kDeviceSize = 48;

const orv::CodeName kCodes[] = {
    {HMICMD_STATUS, "HMICMD_STATUS"},
    {HMICMD_RESET, "HMICMD_RESET"},
    {HMICMD_SHUTDOWN, "HMICMD_SHUTDOWN"},
    {HMICMD_BACKUP, "HMICMD_BACKUP"},
    {HMICMD_PRIMARY, "HMICMD_PRIMARY"},
    {HMICMD_STANDALONE, "HMICMD_STANDALONE"},
    {HMICMD_LOAD, "HMICMD_LOAD"},
    {HMICMD_HALT, "HMICMD_HALT"},
    {HMICMD_STOP, "HMICMD_STOP"},
    {HMICMD_START, "HMICMD_START"},
    {HMI_EVN_CONNECTED, "HMI_EVN_CONNECTED"},
    {HMI_EVN_ISOLATED, "HMI_EVN_ISOLATED"},
    {HMI_EVN_NOWPRIMARY, "HMI_EVN_NOWPRIMARY"},
    {HMI_EVN_NOWBACKUP, "HMI_EVN_NOWBACKUP"},
    {HMI_EVN_TASKDEAD, "HMI_EVN_TASKDEAD"},
    {HMI_EVN_BRDDEAD, "HMI_EVN_BRDDEAD"},
    {HMI_EVN_HALTED, "HMI_EVN_HALTED"},
    {HMI_EVN_STARTING, "HMI_EVN_STARTING"},
    {HMI_EVN_CONFLICT, "HMI_EVN_CONFLICT"},
    {HMI_EVN_NOWSTANDALONE, "HMI_EVN_NOWSTANDALONE"},
    {HMI_EVN_LOADING, "HMI_EVN_LOADING"},
    {HMI_EVN_SERVICE_DOWN, "HMI_EVN_SERVICE_DOWN"},
    {HMI_EVN_NO_BOARD, "HMI_EVN_NO_BOARD"},
    {HMI_EVN_INSERT, "HMI_EVN_INSERT"},
    {HMI_EVN_EXTRACT, "HMI_EVN_EXTRACT"},
    {HMI_EVN_STOP, "HMI_EVN_STOP"},
    {HMI_EVN_EXTRACT_READY, "HMI_EVN_EXTRACT_READY"},
    {HMI_EVN_START, "HMI_EVN_START"},
    {HMI_EVN_NETWORK_UP, "HMI_EVN_NETWORK_UP"},
    {HMI_EVN_NETWORK_DOWN, "HMI_EVN_NETWORK_DOWN"},
    {HMI_ERR_CLOSED, "HMI_ERR_CLOSED"},
    {HMI_ERR_BADCMD, "HMI_ERR_BADCMD"},
    {HMI_ERR_TIMEOUT, "HMI_ERR_TIMEOUT"},
    {HMI_ERR_INTERROR, "HMI_ERR_INTERROR"},
    {HMI_ERR_INVHANDLE, "HMI_ERR_INVHANDLE"},
    {HMI_ERR_REFUSED, "HMI_ERR_REFUSED"},
    {HMI_ERR_NOMEM, "HMI_ERR_NOMEM"},
};

// The monitor's status codes and the HMI event each becomes.
struct StatusEvent {
    uint8_t code;
    uint32_t event;
};
// Codes without a row here, such as HMAPI_EV_RESET or HMAPI_EV_ASYNC, produce no event.
constexpr StatusEvent kStatusEvents[] = {
    {HMAPI_EV_NOWPRIMARY, HMI_EVN_NOWPRIMARY},
    {HMAPI_EV_NOWBACKUP, HMI_EVN_NOWBACKUP},
    {HMAPI_EV_NOWSTANDALONE, HMI_EVN_NOWSTANDALONE},
    {HMAPI_EV_TASKFAIL, HMI_EVN_TASKDEAD},
    {HMAPI_EV_BRDFAIL, HMI_EVN_BRDDEAD},
    {HMAPI_EV_CONNECTED, HMI_EVN_CONNECTED},
    {HMAPI_EV_ISOLATED, HMI_EVN_ISOLATED},
    {HMAPI_EV_NET_UP, HMI_EVN_NETWORK_UP},
    {HMAPI_EV_NET_DOWN, HMI_EVN_NETWORK_DOWN},
    {HMAPI_EV_CONFLICT, HMI_EVN_CONFLICT},
    {HMAPI_EV_STARTED, HMI_EVN_STARTING},
    {HMAPI_EV_LOAD, HMI_EVN_LOADING},
    {HMAPI_EV_HALT, HMI_EVN_HALTED},
    {HMAPI_EV_NOTFILLED, HMI_EVN_NO_BOARD},
    {HMAPI_EV_STOP, HMI_EVN_STOP},
    {HMAPI_EV_INSERT, HMI_EVN_INSERT},
    {HMAPI_EV_EXTRACT, HMI_EVN_EXTRACT},
    {HMAPI_EV_EXTRACT_READY, HMI_EVN_EXTRACT_READY},
    {HMAPI_EV_START, HMI_EVN_START},
};
static_assert(sizeof kStatusEvents / sizeof kStatusEvents[0] == 19, "status-code table");

// Returns 0 for a code that is not in the table, so no row may map to an event of 0.
uint32_t event_of_status(uint8_t code) {
    for (const StatusEvent &e : kStatusEvents)
        if (e.code == code)
            return e.event;
    return 0;
}

// Not reached: the HMI trace records are rendered by hmiFormatTraceBuffer, which has texts of its own.
void render_trace(char *out, size_t size, const svc::TraceFields &) {
    if (size)
        out[0] = 0;
}

} // namespace

// --- exported data ---

extern "C" {
// While this is null, newly opened channels get a trace mask of 0.
SVC_EXPORT uint32_t *hmiTracePointer = nullptr;
}
SVC_TICKS_PARAMETERS(hmi, HMI_SERVICE_ID)

namespace {

// The initialiser is positional, so its entries must stay in the order of the fields of
// svc::ManagerDef. It holds the address of hmiTracePointer and not its value, so a pointer set
// later is seen as well.
const svc::ManagerDef kDef = {
    HMI_SERVICE_ID,
    "HMI",
    "HMIKIT",
    "hmi",
    "hmiInitializeManager",
    "hmibnd",
    kCodes,
    sizeof kCodes / sizeof kCodes[0],
    "%sUnknown HMI Event: *** (%08X)",
    "%sUnknown HMI Command: *** (%08X)\n",
    "", // a reason without a name
    true,
    &hmiTracePointer,
    _hmiParmDescTable,
    0,
    svc::PrimitiveAt::Fixed,
    0,
    nullptr,
    0,
    ORVERR_NOT_IMPLEMENTED,
    render_trace,
    nullptr,
    nullptr,
};

// The dispatcher gets the client's own pollfd under another type, not a copy made here, so the
// registration must end before the stream that owns it is destroyed.
const OrvWaitObject *wait_object(const HmiChannelObject &c) { return reinterpret_cast<const OrvWaitObject *>(c.wait); }
HmiDevice *device_of(const HmiChannelObject &c) { return static_cast<HmiDevice *>(c.device); }

// May be called repeatedly: the flag is set only after a successful registration and cleared here,
// so a second call does nothing.
void unregister_wait(HmiChannelObject &c) {
    if (!c.waitRegistered)
        return;
    dispUnregisterWaitObject(device_of(c)->dispatcher, wait_object(c));
    c.waitRegistered = 0;
}

// --- commands ---

// A plain command: the request code sent to the monitor.
template <uint8_t Code>
int plain_command(HmiChannelObject *c, DispatchCommand *cmd) {
    if (!c || !cmd)
        return ORVERR_BAD_ARGUMENT;
    // Counted before sending, so commands that are refused or time out count too.
    ++c->commands;
    // The client's result goes back unchanged: 0 when the monitor answered HMAPI_SUCCESS,
    // HMI_ERR_REFUSED when it answered with another code.
    return hmiSendCommand(c, Code);
}

// Fetches the board status and copies as much of it as the caller's buffer takes. Its size and
// pointer are checked before anything is sent, so a bad buffer costs no request and is not
// counted.
int hmiCmdStatusReq(HmiChannelObject *c, DispatchCommand *cmd) {
    if (!c || !cmd)
        return ORVERR_BAD_ARGUMENT;
    uint32_t length = svc::buffer_size(*cmd);
    if (length > HMI_BOARD_STATUS_SIZE)
        length = HMI_BOARD_STATUS_SIZE;
    if (length < 4)
        return ORVERR_BAD_SIZE;
    if (!cmd->buffer)
        return ORVERR_BAD_ARGUMENT;
    ++c->commands;
    // The client fills all 784 bytes on success, so it gets a whole local record even when the
    // caller's buffer is smaller.
    HmiBoardStatus status{};
    // A non-zero word4 becomes the reset flag of the request.
    if (int rc = hmiSendStatsCommand(c, &status, static_cast<int>(cmd->word4)))
        return rc;
    std::memcpy(cmd->buffer, &status, length);
    // Tells the caller how much was written: a buffer of 1000 bytes gets 784, one of 100 gets the
    // first 100 bytes of the record.
    cmd->size = length;
    // Success is 1 here, where the plain commands return 0.
    return 1;
}

// What svc::Frame needs to know of this service, given as static members because the frame takes
// it as a template argument.
struct Hmi {
    using Channel = HmiChannelObject;
    static const svc::ManagerDef &def() { return kDef; }
    // One state for the whole process, constructed on the first call and so independent of the
    // order in which other statics are initialised.
    static svc::ManagerState &state() {
        static svc::ManagerState s;
        return s;
    }
    // Only declared here: the table names the slot functions, which are defined further down and
    // themselves use the frame.
    static const ServiceManagerTable &table();
    static const svc::CommandHandler<HmiChannelObject> commands[];
    static constexpr size_t command_count = 10;
};

// The order must stay that of the commands named beside the entries; the assertion below checks
// only their number.
const svc::CommandHandler<HmiChannelObject> Hmi::commands[] = {
    hmiCmdStatusReq,                          // HMICMD_STATUS
    plain_command<HMAPI_EV_RESET>,            // HMICMD_RESET
    plain_command<HMAPI_EV_SHUTDN>,           // HMICMD_SHUTDOWN
    plain_command<HMAPI_EV_BACKUP>,           // HMICMD_BACKUP
    plain_command<HMAPI_EV_PRIMARY>,          // HMICMD_PRIMARY
    plain_command<HMAPI_EV_STANDALONE>,       // HMICMD_STANDALONE
    plain_command<HMAPI_EV_LOAD>,             // HMICMD_LOAD
    plain_command<HMAPI_EV_HALT>,             // HMICMD_HALT
    plain_command<HMAPI_EV_STOP>,             // HMICMD_STOP
    plain_command<HMAPI_EV_START>,            // HMICMD_START
};
static_assert(sizeof Hmi::commands / sizeof Hmi::commands[0] == Hmi::command_count, "command table");

using Frame = svc::Frame<Hmi>;

// --- the event callback ---

int report_callback(uint32_t code, int line) {
    return dispError(ORV_NO_CONTEXT, code, HMI_SERVICE_ID, "hmiFetchAndProcess", kCallbackSource,
                     static_cast<uint32_t>(line), nullptr, 1);
}

// The event connection's wait object signalled: its records become HMI events. A failed
// connection leaves the channel down after one SERVICE_DOWN event.
int hmiFetchAndProcess(uint32_t, const OrvWaitObject *object, void *device) {
    auto *dev = static_cast<HmiDevice *>(device);
    if (!dev || !object)
        return 0;
    HmiChannelObject *c = nullptr;
    // The callback gets the device and not the channel, so the channel is found by its descriptor.
    // Command channels are left out, as their wait objects are not registered.
    for (HmiChannelObject *ch : dev->channel)
        if (ch && ch->mode == HMI_MODE_EVENTS && ch->wait && static_cast<uint32_t>(ch->wait->fd) == object->descriptor)
            c = ch;
    // A signal that belongs to no open event channel is ignored and not treated as an error.
    if (!c || c->connection == kNoConnection)
        return 0;
    const uint16_t index = static_cast<uint16_t>(c->connection);
    // The client keeps the records of a read beyond the capacity: they are taken before returning,
    // as the stream's next read need not have finished.
    do {
        uint8_t codes[kMaxRecords], boards[kMaxRecords];
        // Set again on each pass, because the call replaces the capacity with the number of
        // records taken.
        int count = kMaxRecords;
        if (hmiGetStatusEvent(index, codes, boards, &count) != 0) {
            // No record names a board here, so the event carries the one the channel was opened
            // for.
            dispMakeAndQueueEvent(c->context, HMI_EVN_SERVICE_DOWN, c->board, HMI_SERVICE_ID, svc::kQueueFlags);
            // Unregistering comes before hmiClose, which destroys the stream and the wait object
            // with it.
            unregister_wait(*c);
            hmiClose(index);
            // With the connection marked as none, a later hmiCloseService skips the client's close
            // and still queues its close-done event.
            c->connection = kNoConnection;
            c->wait = nullptr;
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            const uint32_t event = event_of_status(codes[i]);
            if (event == 0) { // reported, and the records after it still go out
                report_callback(ORVERR_BAD_ARGUMENT, 133);
                continue;
            }
            // The board comes from the record and not from the channel, so a channel open for all
            // boards still shows which one each event concerns.
            if (int rc = dispMakeAndQueueEvent(c->context, event, boards[i], HMI_SERVICE_ID, svc::kQueueFlags))
                return rc;
        }
    } while (hmiPendingRecords(index));
    return 0;
}

// --- the slots ---

int hmiDefineService() { return Frame::define_service(); }

int hmiAttachServiceManager(uint32_t word, uint32_t, void **device) {
    if (!device)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "AttachServiceManager", __LINE__);
    // The braces zero the whole object, and a null entry is what hmiOpenServiceManager takes for a
    // free slot. Without memory, nothrow yields null, which the test below reports.
    auto *dev = new (std::nothrow) HmiDevice{};
    *device = dev;
    if (!dev)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_OUT_OF_MEMORY, "AttachServiceManager", __LINE__);
    dev->size = kDeviceSize;
    dev->dispatcher = word;
    return 0;
}

// Channels point back to the device and use it when they are destroyed, so they have to be closed
// before this.
int hmiDetachServiceManager(uint32_t, void *device) {
    delete static_cast<HmiDevice *>(device);
    return 0;
}

int hmiOpenServiceManager(uint32_t context, void *device, void **channel) {
    auto *dev = static_cast<HmiDevice *>(device);
    if (channel)
        *channel = nullptr;
    // kChannels means that no slot was found. The loop stops at the first free one and does not
    // run at all without a device.
    size_t slot = kChannels;
    for (size_t i = 0; dev && i < kChannels && slot == kChannels; ++i)
        if (!dev->channel[i])
            slot = i;
    // A missing device, a full table, a null channel pointer and a failed allocation all end up as
    // a null object, and so as the same out-of-memory report.
    auto *c = slot < kChannels && channel ? new (std::nothrow) HmiChannelObject{} : nullptr;
    if (!c)
        return svc::report(kDef, ORV_NO_CONTEXT, ORVERR_OUT_OF_MEMORY, "OpenServiceManager", __LINE__);
    c->size = HMI_CHANNEL_OBJECT_SIZE;
    c->created = static_cast<uint32_t>(std::time(nullptr));
    c->context = context;
    c->slot = static_cast<uint32_t>(slot);
    // The mask is copied once, at opening; a later change of the word behind hmiTracePointer does
    // not reach this field by itself.
    c->traceMask = hmiTracePointer ? __atomic_load_n(hmiTracePointer, __ATOMIC_RELAXED) : 0;
    // Must be set explicitly: the object starts zeroed and 0 is a valid table index, so destroying
    // an unopened channel would close row 0, which may be another channel's.
    c->connection = kNoConnection;
    c->device = dev;
    dev->channel[slot] = c;
    *channel = c;
    return 0;
}

// Frees a channel object: its slot, its wait object and its connection go with it.
int hmiDestroyChannelObject(HmiChannelObject *c) {
    if (!c)
        return ORVERR_BAD_ARGUMENT;
    HmiDevice *dev = device_of(*c);
    // The slot is cleared only if it still points to this object, so that another channel's entry
    // is not lost.
    if (dev && c->slot < kChannels && dev->channel[c->slot] == c)
        dev->channel[c->slot] = nullptr;
    if (dev)
        unregister_wait(*c);
    hmiClose(static_cast<uint16_t>(c->connection)); // none: HMI_ERR_INVHANDLE, nothing to do
    delete c;
    return 0;
}

int hmiCloseServiceManager(uint32_t, void *channel) {
    return hmiDestroyChannelObject(static_cast<HmiChannelObject *>(channel));
}

// Opens the client connection for the mode and board in the block; a mode word other than
// HMI_MODE_EVENTS makes a command channel. The open-done event is queued last, when the connection
// and any registration are in place.
int hmiOpenService(uint32_t context, void *channel, uint32_t, uint32_t, uint32_t, const ServiceBlock *block) {
    auto *c = static_cast<HmiChannelObject *>(channel);
    if (!c || !block)
        return svc::report(kDef, context, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);
    const uint32_t board = block->args.word[HMI_ARG_BOARD];
    uint16_t index = 0;
    struct pollfd *wait = nullptr;
    if (block->args.word[HMI_ARG_MODE] == HMI_MODE_EVENTS) {
        // Tested before the board is narrowed to a byte, where 257 would turn into board 1.
        if (board > 32 && board != HMI_ALL_BOARDS)
            return svc::report(kDef, context, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);
        c->mode = HMI_MODE_EVENTS;
        c->board = static_cast<uint8_t>(board);
        if (int rc = hmiRegStatusEvent(&index, &wait, c->board))
            return svc::report(kDef, context, rc, "OpenService", __LINE__);
        // Stored before the registration, so that if that fails, closing or destroying the channel
        // still finds the connection and closes it.
        c->connection = static_cast<int16_t>(index);
        c->wait = wait;
        if (int rc = dispRegisterWaitObject(device_of(*c)->dispatcher, wait_object(*c), hmiFetchAndProcess, c->device))
            return svc::report(kDef, context, rc, "OpenService", __LINE__);
        // Set only after the registration succeeded, so unregister_wait does not remove one that
        // was never made.
        c->waitRegistered = 1;
    } else {
        if (board > 32)
            return svc::report(kDef, context, ORVERR_BAD_ARGUMENT, "OpenService", __LINE__);
        c->mode = HMI_MODE_COMMANDS;
        c->board = static_cast<uint8_t>(board);
        if (int rc = hmiOpen(&index, &wait, c->board))
            return svc::report(kDef, context, rc, "OpenService", __LINE__);
        c->connection = static_cast<int16_t>(index);
        // Kept but not registered: on a command connection hmiTransact does the waiting itself,
        // inside the call.
        c->wait = wait;
    }
    if (int rc = svc::queue_event(kDef, context, ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED))
        return svc::report(kDef, context, rc, "OpenService", __LINE__);
    return 0;
}

// Unregisters the wait object, closes the connection and queues the close-done event; a failed
// close is reported and the channel is closed all the same, so that the application's close
// completes.
int hmiCloseService(uint32_t context, void *channel) {
    auto *c = static_cast<HmiChannelObject *>(channel);
    if (!c)
        return svc::report(kDef, context, ORVERR_BAD_ARGUMENT, "CloseService", __LINE__);
    unregister_wait(*c); // first: the wait object goes with the stream
    if (c->connection != kNoConnection) {
        const int rc = hmiClose(static_cast<uint16_t>(c->connection));
        c->connection = kNoConnection;
        c->wait = nullptr;
        if (rc != 0)
            svc::report(kDef, context, rc, "CloseService", __LINE__);
    }
    if (int rc = svc::queue_event(kDef, context, ORVEVN_CLOSE_SERVICE_DONE, ORV_REASON_FINISHED))
        return svc::report(kDef, context, rc, "CloseService", __LINE__);
    return 0;
}

int hmiProcessCommand(uint32_t context, void *channel, DispatchCommand *cmd) {
    auto *c = static_cast<HmiChannelObject *>(channel);
    // An event connection delivers records and takes no requests, so commands are refused before
    // they reach the handlers. A null channel is not caught here and goes on to the frame.
    if (c && c->mode == HMI_MODE_EVENTS)
        return HMI_ERR_BADCMD;
    return Frame::process_command(context, channel, cmd);
}

const char *hmiGetText(uint32_t code) { return Frame::get_text(code); }

int hmiFormatMessage(const void *record, char *out, uint32_t size, const char *indent) {
    return Frame::format_message(record, out, size, indent);
}

int hmiSetTraceLevel(uint32_t x, void *channel, uint32_t y, uint32_t mask) {
    return Frame::set_trace_level(x, channel, y, mask);
}

// Copies at most 127 characters of a traced text that ends anywhere inside its 128 bytes.
void traced_text(const uint8_t *p, char (&out)[128]) {
    size_t n = 0;
    // The limit is tested before the byte is read. At most 127 characters are counted, which
    // leaves out[127] for the terminator even when the text fills its 128 bytes.
    while (n < sizeof out - 1 && p[n])
        ++n;
    std::memcpy(out, p, n);
    out[n] = 0;
}

// The HMI trace records: a request and a reply header, and a client's state change. The state
// change shows its texts only when the record holds all three.
int hmiFormatTraceBuffer(uint32_t tag, const void *data, uint32_t length, char *out, uint32_t size) {
    // Starts out empty, so an unknown tag or a record that is too short yields an empty text along
    // with the error.
    char work[512] = {};
    const auto *p = static_cast<const uint8_t *>(data);
    int rc = 0;
    if (tag == 0x2c4000 || tag == 0x2c4001) {
        uint8_t h[4] = {}; // header bytes beyond the traced length show as 0
        for (uint32_t i = 0; p && i < sizeof h && i < length; ++i)
            h[i] = p[i];
        // The bytes are picked as HmiIpcHeader lays them out: sequence at 2, code at 0, board at
        // 3. A traced request of 16, 0, 5, 3 reads "seqNo(5) Type:(16) Board(3)".
        std::snprintf(work, sizeof work,
                      tag == 0x2c4000 ? "HMI Service CMD seqNo(%d) Type:(%d) Board(%d) "
                                      : "HMI Service RSP seqno(%d) Type:(%d) Board(%d) ",
                      h[2], h[0], h[3]);
    } else if (tag == 0x2c4002 && p && length >= 392) {
        // The 392 bytes are 8 in front and three texts of 128, at 8, 136 and 264. The client
        // number is copied out with memcpy because the record need not be aligned for a 32-bit
        // read.
        uint32_t client;
        std::memcpy(&client, p + 4, sizeof client);
        char prev[128], cur[128], agent[128];
        traced_text(p + 8, prev);
        traced_text(p + 136, cur);
        traced_text(p + 264, agent);
        // The longest result fits into work: 60 fixed characters, 11 for the number and three
        // texts of 127 make 452.
        std::snprintf(work, sizeof work, "HMI Service ClientID(%d) PrevState:(%s) CurrentState(%s) Agent(%s).\n",
                      static_cast<int>(client), prev, cur, agent);
    } else {
        rc = ORVERR_NOT_IMPLEMENTED;
    }
    // Reached on the error path too, so the caller's buffer is passed on for filling whatever the
    // tag was.
    svc::copy_out(work, out, size);
    return rc;
}

// The entries are positional: each function must stay in its slot, and a null marks an operation
// this service does not provide.
const ServiceManagerTable kTable = {
    SERVICE_MANAGER_TABLE_SIZE,
    hmiDefineService,
    hmiAttachServiceManager,
    hmiDetachServiceManager,
    hmiOpenServiceManager,
    hmiCloseServiceManager,
    hmiOpenService,
    hmiCloseService,
    nullptr,
    hmiProcessCommand,
    nullptr,
    nullptr,
    hmiGetText,
    hmiFormatMessage,
    hmiSetTraceLevel,
    hmiFormatTraceBuffer,
    nullptr,
};

// Defined only here, after kTable, which in turn had to follow the slot functions it lists.
const ServiceManagerTable &Hmi::table() { return kTable; }

} // namespace

// Everything above sits in an unnamed namespace except the exported data, so this is the function
// by which a loader reaches the service.
extern "C" SVC_EXPORT int hmiInitializeManager(void) { return Frame::initialize_manager(); }
