// The frame every service-manager plug-in is built on: the entry point and the slots of the
// ServiceManagerTable, command dispatch and error reporting, the code texts, FormatMessage,
// SetTraceLevel and FormatTraceBuffer, the board frame header, the common commands' pieces and the
// close rule. A plug-in supplies its ManagerDef (names, code table, texts, trace rendering), its
// channel object and handlers, and writes its named slot functions as one-line entries into
// Frame<M>.
//
// A manager M derives from ManagerBase<M> and provides:
//   using Channel = ...;                         its ChannelObject, beginning with u32 size
//   static const ManagerDef &def();
//   static ManagerState &state();
//   static const ServiceManagerTable &table();   the table of its named slot functions
//   static void init_channel(Channel &, uint32_t context, DeviceObject *);
//   static const CommandHandler<Channel> commands[]; static constexpr size_t command_count;
// and, for the close rule, hides the ManagerBase hooks it needs.
#ifndef SVC_FRAME_H
#define SVC_FRAME_H

#include "orv.h"
#include "orv_text.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#define SVC_EXPORT __attribute__((visibility("default")))

// The exported start parameters of a manager that declares "NumTicks" and "Frequency" (every
// manager but SCCP's): _<p>StartDefaults, _<p>StartStructDef, _<p>StartParmDescr, _<p>ParmDescTable.
// The managers never read them.
#define SVC_TICKS_PARAMETERS(p, service_id)                                                              \
    extern "C" {                                                                                         \
    SVC_EXPORT extern const uint32_t _##p##StartDefaults[3];                                             \
    SVC_EXPORT extern const ServiceStructField _##p##StartStructDef[4];                                  \
    SVC_EXPORT extern const ServiceParmDescr _##p##StartParmDescr;                                       \
    SVC_EXPORT extern const ServiceParmDescr *const _##p##ParmDescTable[2];                              \
    const uint32_t _##p##StartDefaults[3] = {12, 2, 2};                                                  \
    const ServiceStructField _##p##StartStructDef[4] = {                                                 \
        {"START", 0, 12, 0, 0}, {"NumTicks", 4, 4, 2, 2}, {"Frequency", 8, 4, 2, 2}, {nullptr, 0, 0, 0, 0}}; \
    const ServiceParmDescr _##p##StartParmDescr = {(service_id) << 16 | 1, _##p##StartDefaults,          \
                                                   _##p##StartStructDef, 2};                             \
    const ServiceParmDescr *const _##p##ParmDescTable[2] = {&_##p##StartParmDescr, nullptr};             \
    }

namespace svc {

// --- codes ---

enum CodeClass : uint32_t { kErrors = 0x0000, kReasons = 0x1000, kEvents = 0x2000, kCommands = 0x3000, kTraces = 0x4000 };
constexpr uint32_t service_code(uint32_t service, uint32_t cls_n) { return service << 16 | cls_n; }
constexpr uint32_t kUnknownReason = 0x10ff;
constexpr uint32_t kDataEvent = 0x2001, kCongestionEvent = 0x2002;
constexpr uint32_t kTraceOpen = 0x4000, kTraceSend = 0x4001, kTraceClose = 0x4002, kTraceReceive = 0x4003;
constexpr uint32_t kQueueFlags = 0x1000; // the flags word of the managers' events

using orv::CodeName;

// --- objects ---

struct DeviceObject {
    uint32_t size; // 8
    uint32_t flag;
};

// --- trace rendering ---

enum class TraceKind { Open, Send, Close, Receive, Other, NullData };

// What FormatTraceBuffer read from a trace record; fields beyond the traced length are 0.
struct TraceFields {
    TraceKind kind;
    uint32_t tag;
    uint16_t value;   // open and close: (board << 8) + channel
    uint8_t b[4];     // send and receive: frame bytes 0-3
    uint32_t primitive;
    const char *name; // the primitive's name, "UNKNOWN" when it has none or lies beyond the record
    uint16_t length;  // the u16 at frame byte 4
};

// Where the send and receive traces find the primitive code.
enum class PrimitiveAt {
    HostStart, // frame byte 12 + start, start a host-order i16 at byte 8
    BigStart,  // frame byte 12 + start, start big-endian at byte 8
    Fixed,     // a fixed frame byte
};

// --- the manager's description ---

struct ManagerDef {
    uint32_t service_id;
    const char *service_name; // "SCCP"
    const char *manager_name; // "SCCPKIT"
    const char *prefix;       // of the function names: "sccp"
    const char *entry_name;   // the entry point as reported: "sccpInitializeManager"
    const char *source;       // "sccpbnd"
    const CodeName *codes;    // the service's codes
    size_t code_count;
    const char *unknown_event;   // "%sUnknown SCCP Event: *** (%08X)"
    const char *unknown_command; // "%sUnknown SCCP Command: *** (%08X)\n"
    const char *unknown_reason;  // printed for a reason without a name
    bool command_newline;        // a named command's text ends with "\n"
    uint32_t **trace_pointer;    // the exported trace pointer
    const ServiceParmDescr *const *parameters;
    uint32_t device_flag;
    // FormatTraceBuffer
    PrimitiveAt primitive_at;
    size_t primitive_offset; // for PrimitiveAt::Fixed
    const CodeName *primitives;
    size_t primitive_count;
    int unknown_tag_result;  // 0 or ORVERR_NOT_IMPLEMENTED
    // Renders a trace record in the manager's texts (NullData: a record without data).
    void (*render_trace)(char *out, size_t size, const TraceFields &f);
    // ProcessCommand: results returned without a report, and the text a report carries.
    bool (*unreported)(int result);
    const char *(*failure_text)(int result);
};

// Mutable state of a manager.
struct ManagerState {
    bool initialised = false;
    ServiceRevision manager_revision{};
    ServiceRevision service_revision{};
};

template <typename Channel>
using CommandHandler = int (*)(Channel *, DispatchCommand *);

// --- engines (svc_frame.cpp) ---

const char *get_text(const ManagerDef &d, uint32_t code);
int format_message(const ManagerDef &d, const void *record, char *out, uint32_t size, const char *indent);
int format_trace_buffer(const ManagerDef &d, uint32_t tag, const void *data, uint32_t length, char *out, uint32_t size);
// Copies n = min(size, strlen(text) + 1) bytes and ends them with a NUL; nothing when size is 0.
void copy_out(const char *text, char *out, uint32_t size);
void fill_revision(ServiceRevision &r);
// "<prefix><what>", for example "sccpProcessCommand".
const char *function_name(const ManagerDef &d, const char *what);
int report(const ManagerDef &d, uint32_t context, int code, const char *what, int line, const char *text = nullptr);
// Steps 1 to 3 of ProcessCommand around the handler call.
int dispatch(const ManagerDef &d, uint32_t context, DispatchCommand *cmd, size_t count,
             int (*call)(void *channel, size_t index, DispatchCommand *cmd), void *channel);

// The trace decision: the global mask or the channel's mask has the bit.
bool tracing(const ManagerDef &d, uint32_t channel_mask, uint32_t bit);
void trace(const ManagerDef &d, uint32_t context, uint32_t tag, const void *data, uint32_t length);
// Queues one of the service's events (ServiceId << 16 | n) or a framework event.
int queue_event(const ManagerDef &d, uint32_t context, uint32_t id, uint32_t value);

// The size of a command's buffer, without the output flag.
inline uint32_t buffer_size(const DispatchCommand &c) { return c.size & ~DISP_OUTPUT_BUFFER; }

// --- congestion (the board's level from the congestion callback, the application's from the
// congestion command) ---

// Rule A: each source keeps its own level; true when the event is due for the new level.
bool rule_a(uint8_t &own, uint8_t other, uint8_t level);

// Reported levels under one lock shared by the callback's and the command's threads. The event is
// due whenever the larger of the two sources' levels differs from the reported level, and carries
// that larger level. Events are queued outside the lock, by one thread at a time: a level decided
// while another thread is queueing is left to that thread, which queues the level reported by
// then (unless it is the one it just queued), so that events keep their order and the last one
// always shows the current level.
struct ReportedLevel {
    std::mutex *mu;
    uint8_t &reported;
    uint8_t &board;
    uint8_t &app;
    uint8_t &queueing; // a thread is queueing an event
    uint8_t &pending;  // a level was decided meanwhile
};
enum class Source { Board, App };
// Stores the level for its source and queues the service's congestion event when it is due.
// Returns 0 or the queueing result.
int report_level(const ManagerDef &d, uint32_t context, ReportedLevel r, Source s, uint8_t level);

// Closes a board path (svc_path.cpp): ss7ChnClose's result.
int close_board_path(uint32_t context, uint32_t path);

// --- the manager frame ---

// Default hooks of the close rule; a manager hides the ones it needs.
template <typename M>
struct ManagerBase {
    template <typename C>
    static int pre_close(C &) { return 0; } // a non-zero result is returned at once, unreported
    template <typename C>
    static bool bound(const C &) { return false; } // an unbind request is due
    template <typename C>
    static int send_unbind(C &, uint32_t) { return 0; }
    template <typename C>
    static void unbound(C &) {}
    template <typename C>
    static bool path_open(const C &c) { return c.path != 0; }
    // The close trace entry is written (a manager without traces returns false).
    template <typename C>
    static bool traces_close(const C &c) { return tracing(M::def(), c.traceMask, 0x1); }
    template <typename C>
    static uint16_t trace_value(const C &c) { return static_cast<uint16_t>((c.board << 8) + c.instance); }
    template <typename C>
    static uint32_t path_context(const C &c, uint32_t) { return c.context; }
    template <typename C>
    static void path_closed(C &c) { c.path = 0; }
    // The result of a failed ss7ChnClose as reported (context -1): the call's result.
    static int close_failure(int rc) { return rc; }
    // true: a failed ss7ChnClose is returned unreported, without the close-done event.
    static constexpr bool close_failure_returned = false;
};

template <typename M>
struct Frame {
    using Channel = typename M::Channel;

    static int initialize_manager() {
        const ManagerDef &d = M::def();
        ManagerState &s = M::state();
        if (s.initialised)
            return dispError(ORV_NO_CONTEXT, ORVERR_ALREADY_INITIALIZED, d.service_id, d.entry_name, d.source,
                             __LINE__, nullptr, 1);
        fill_revision(s.manager_revision);
        dispGetTracePointer(d.trace_pointer);
        if (int rc = dispRegisterServiceManager(d.manager_name, &M::table(), &s.manager_revision))
            return dispError(ORV_NO_CONTEXT, static_cast<uint32_t>(rc), d.service_id, d.entry_name, d.source,
                             __LINE__, nullptr, 1);
        s.initialised = true;
        return 0;
    }

    static int define_service() {
        const ManagerDef &d = M::def();
        ServiceRevision &r = M::state().service_revision;
        fill_revision(r);
        if (int rc = dispRegisterService(d.service_name, d.service_id, d.manager_name, &r, 0, 0, d.parameters, 0))
            return report(d, ORV_NO_CONTEXT, rc, "DefineService", __LINE__);
        return 0;
    }

    static int attach(uint32_t, uint32_t, void **device) {
        if (!device)
            return report(M::def(), ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "AttachServiceManager", __LINE__);
        *device = nullptr;
        auto *dev = new (std::nothrow) DeviceObject{sizeof(DeviceObject), M::def().device_flag};
        if (!dev)
            return report(M::def(), ORV_NO_CONTEXT, ORVERR_OUT_OF_MEMORY, "AttachServiceManager", __LINE__);
        *device = dev;
        return 0;
    }

    static int detach(uint32_t, void *device) {
        delete static_cast<DeviceObject *>(device);
        return 0;
    }

    static int open_manager(uint32_t context, void *device, void **channel) {
        if (channel)
            *channel = nullptr;
        Channel *c = device && channel ? new (std::nothrow) Channel{} : nullptr;
        if (!c)
            return report(M::def(), ORV_NO_CONTEXT, ORVERR_OUT_OF_MEMORY, "OpenServiceManager", __LINE__);
        M::init_channel(*c, context, static_cast<DeviceObject *>(device));
        *channel = c;
        return 0;
    }

    static int close_manager(uint32_t, void *channel) {
        delete static_cast<Channel *>(channel);
        return 0;
    }

    // Closing a service: the unbind when one is due, then the board path, then the close-done
    // event. A path that was opened is always closed and the event always queued, whatever the
    // unbind returned, so that no path outlives its channel object.
    static int close_service(uint32_t context, void *channel) {
        const ManagerDef &d = M::def();
        auto *c = static_cast<Channel *>(channel);
        if (!c)
            return report(d, ORV_NO_CONTEXT, ORVERR_BAD_ARGUMENT, "CloseService", __LINE__);
        if (int rc = M::pre_close(*c))
            return rc;
        if (M::bound(*c)) {
            int rc = M::send_unbind(*c, context);
            if (rc != 0)
                report(d, c->context, rc, "CloseService", __LINE__, d.failure_text ? d.failure_text(rc) : nullptr);
            M::unbound(*c);
        }
        if (M::path_open(*c)) {
            const uint16_t value = M::trace_value(*c);
            if (M::traces_close(*c))
                trace(d, c->context, kTraceClose, &value, sizeof value);
            int rc = close_board_path(M::path_context(*c, context), c->path);
            M::path_closed(*c);
            if (rc != 0 && M::close_failure_returned)
                return rc;
            if (rc != 0)
                report(d, ORV_NO_CONTEXT, M::close_failure(rc), "CloseService", __LINE__);
        }
        return queue_event(d, context, ORVEVN_CLOSE_SERVICE_DONE, ORV_REASON_FINISHED);
    }

    static int process_command(uint32_t context, void *channel, DispatchCommand *cmd) {
        return dispatch(M::def(), context, cmd, M::command_count, call, channel);
    }

    static const char *get_text(uint32_t code) { return svc::get_text(M::def(), code); }

    static int format_message(const void *record, char *out, uint32_t size, const char *indent) {
        return svc::format_message(M::def(), record, out, size, indent);
    }

    static int set_trace_level(uint32_t, void *channel, uint32_t, uint32_t mask) {
        if (!channel)
            return ORVERR_BAD_ARGUMENT;
        static_cast<Channel *>(channel)->traceMask = mask;
        return 0;
    }

    static int format_trace_buffer(uint32_t tag, const void *data, uint32_t length, char *out, uint32_t size) {
        return svc::format_trace_buffer(M::def(), tag, data, length, out, size);
    }

private:
    static int call(void *channel, size_t index, DispatchCommand *cmd) {
        return M::commands[index](static_cast<Channel *>(channel), cmd);
    }
};

} // namespace svc

#endif
