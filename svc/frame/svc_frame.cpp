// The engines of the service-manager frame: texts, message and trace formatting, command dispatch
// and reporting, traces, events and the congestion rules.
#include "svc_frame.h"

#include "qb_bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace svc {
namespace {

const char *name_in(const CodeName *table, size_t n, uint32_t code) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].code == code)
            return table[i].name;
    return nullptr;
}

} // namespace

const char *get_text(const ManagerDef &d, uint32_t code) {
    // Framework names are looked up first, so a manager's own table cannot rename a framework
    // code.
    if (const char *n = orv::framework_code_name(code))
        return n;
    return name_in(d.codes, d.code_count, code);
}

void copy_out(const char *text, char *out, uint32_t size) {
    // For "Event" and a size of 5, n is 5 and the last line turns the copied "t" into the NUL,
    // leaving "Even".
    const size_t n = std::min<size_t>(size, std::strlen(text) + 1);
    if (n == 0 || !out)
        return;
    std::memcpy(out, text, n);
    out[n - 1] = 0;
}

int format_message(const ManagerDef &d, const void *record, char *out, uint32_t size, const char *indent) {
    if (!record)
        return ORVERR_BAD_ARGUMENT;
    if (!indent)
        indent = "";
    char work[1024] = {};
    const uint32_t code = qb::load_u32(record);
    const char *name = get_text(d, code);
    // The class sits in bits 12 to 15: 0x252001 is an event, 0x253004 is not. Only an event's
    // record is read past its first word.
    if ((code & 0xf000) == kEvents) {
        const auto *ev = static_cast<const FrameworkEvent *>(record);
        if (name) {
            const char *reason = get_text(d, ev->value);
            std::snprintf(work, sizeof work, "%sEvent: %s  *** (%08X)  Reason: %s *** (%08X)\n", indent, name, code,
                          reason ? reason : d.unknown_reason, ev->value);
        } else {
            // The manager's text is itself the format, so it must take a string and then a 32-bit
            // number, in that order.
            std::snprintf(work, sizeof work, d.unknown_event, indent, code);
        }
    } else if (name) {
        std::snprintf(work, sizeof work, d.command_newline ? "%sCommand: %s  *** (%08X) \n" : "%sCommand: %s  *** (%08X) ",
                      indent, name, code);
    } else {
        std::snprintf(work, sizeof work, d.unknown_command, indent, code);
    }
    copy_out(work, out, size);
    return 0;
}

int format_trace_buffer(const ManagerDef &d, uint32_t tag, const void *data, uint32_t length, char *out,
                        uint32_t size) {
    char work[512] = {};
    TraceFields f{};
    f.tag = tag;
    f.name = "UNKNOWN";
    const auto *p = static_cast<const uint8_t *>(data);
    const uint32_t low = tag & 0xffff;
    const bool ours = tag >> 16 == d.service_id;
    int rc = 0;
    // A record without data gives result 0 whatever its tag, even one the manager does not know.
    if (!p) {
        f.kind = TraceKind::NullData;
    } else if (ours && (low == kTraceOpen || low == kTraceClose)) {
        f.kind = low == kTraceOpen ? TraceKind::Open : TraceKind::Close;
        if (length >= 2)
            f.value = qb::load_u16(p);
    } else if (ours && (low == kTraceSend || low == kTraceReceive)) {
        f.kind = low == kTraceSend ? TraceKind::Send : TraceKind::Receive;
        for (size_t i = 0; i < 4 && i < length; ++i)
            f.b[i] = p[i];
        if (length >= 6)
            f.length = qb::load_u16(p + 4);
        // The primitive byte, read only inside the traced record.
        long pos = -1;
        // With HostStart, a start of 40 gives byte 52 and needs 53 traced bytes; a start of -5
        // gives 7, inside the header, and the check below refuses it. BigStart is unsigned and can
        // only run past the end.
        switch (d.primitive_at) {
        case PrimitiveAt::HostStart:
            if (length >= 10)
                pos = 12 + static_cast<int16_t>(qb::load_u16(p + 8));
            break;
        case PrimitiveAt::BigStart:
            if (length >= 10)
                pos = 12 + static_cast<long>(qb::load_be16(p + 8));
            break;
        case PrimitiveAt::Fixed:
            pos = static_cast<long>(d.primitive_offset);
            break;
        }
        if (pos >= 12 && pos < static_cast<long>(length)) {
            f.primitive = p[pos];
            if (const char *n = name_in(d.primitives, d.primitive_count, f.primitive & 0xff))
                f.name = n;
        }
    } else {
        f.kind = TraceKind::Other;
        rc = d.unknown_tag_result;
    }
    d.render_trace(work, sizeof work, f);
    copy_out(work, out, size);
    return rc;
}

void fill_revision(ServiceRevision &r) {
    static const char date[] = __DATE__; // "Mmm dd yyyy", the day blank-padded
    r = ServiceRevision{};
    r.size = sizeof r;
    r.major = 1;
    r.minor = 0;
    std::memcpy(r.date, date, sizeof r.date);
    // A one-digit day comes blank-padded, so "Mmm  5 yyyy" becomes "Mmm 05 yyyy".
    if (r.date[4] == ' ')
        r.date[4] = '0';
    r.word6 = r.word7 = r.word8 = 1;
}

const char *function_name(const ManagerDef &d, const char *what) {
    // One buffer per thread: the text holds until the same thread's next call, so a caller that
    // keeps it must copy it.
    static thread_local char name[64];
    std::snprintf(name, sizeof name, "%s%s", d.prefix, what);
    return name;
}

int report(const ManagerDef &d, uint32_t context, int code, const char *what, int line, const char *text) {
    return dispError(context, static_cast<uint32_t>(code), d.service_id, function_name(d, what), d.source,
                     static_cast<uint32_t>(line), text, 1);
}

int dispatch(const ManagerDef &d, uint32_t context, DispatchCommand *cmd, size_t count,
             int (*call)(void *channel, size_t index, DispatchCommand *cmd), void *channel) {
    if (!cmd)
        return report(d, context, ORVERR_BAD_ARGUMENT, "ProcessCommand", __LINE__);
    // The low 12 bits alone choose the handler, so 0x253004 gives index 4; the class and service
    // bits are not compared with the manager's.
    const size_t index = cmd->id & 0xfff;
    if (index >= count)
        return report(d, context, ORVERR_NOT_IMPLEMENTED, "ProcessCommand", __LINE__);
    const int rc = call(channel, index, cmd);
    // Other results, such as a get row's nothing-waiting code, are reported as errors unless the
    // manager's unreported hook claims them.
    if (rc == 0 || rc == 1 || (d.unreported && d.unreported(rc)))
        return rc;
    return report(d, context, rc, "ProcessCommand", __LINE__, d.failure_text ? d.failure_text(rc) : nullptr);
}

bool tracing(const ManagerDef &d, uint32_t channel_mask, uint32_t bit) {
    const uint32_t *global = *d.trace_pointer;
    // The global mask counts as 0 while the pointer is null. The relaxed load suffices because no
    // other data is read on the strength of the mask.
    const uint32_t mask = global ? __atomic_load_n(global, __ATOMIC_RELAXED) : 0;
    return ((mask | channel_mask) & bit) != 0;
}

void trace(const ManagerDef &d, uint32_t context, uint32_t tag, const void *data, uint32_t length) {
    dispLogTrace(context, d.service_id, 0, service_code(d.service_id, tag), data, length);
}

int queue_event(const ManagerDef &d, uint32_t context, uint32_t id, uint32_t value) {
    // An id with anything in its upper half is taken as complete; otherwise the service is added,
    // so 0x2002 under service 0x25 becomes 0x252002.
    const uint32_t full = id >> 16 ? id : service_code(d.service_id, id);
    return dispMakeAndQueueEvent(context, full, value, d.service_id, kQueueFlags);
}

bool rule_a(uint8_t &own, uint8_t other, uint8_t level) {
    // A rise is due only above both levels, a fall only while the new level is not below the
    // other's. With own 3 and other 2, falling to 2 is due and falling to 1 is not.
    const bool due = (level > own && level > other) || (level < own && level >= other);
    own = level;
    return due;
}

int report_level(const ManagerDef &d, uint32_t context, ReportedLevel r, Source s, uint8_t level) {
    // r is a copy, but its members are references, so the writes below reach the manager's own
    // fields and need this lock.
    std::unique_lock<std::mutex> g(*r.mu);
    (s == Source::Board ? r.board : r.app) = level;
    const uint8_t top = std::max(r.board, r.app);
    // With board 2 and application 0 reported as 2, an application level of 1 changes nothing and
    // queues nothing.
    if (top == r.reported)
        return 0;
    r.reported = top;
    if (r.queueing) { // the thread queueing now queues it after its own
        r.pending = 1;
        return 0;
    }
    r.queueing = 1;
    uint8_t value = top;
    for (;;) {
        // The lock is released while the event is queued, so another thread can store a level
        // meanwhile; it finds queueing set and leaves pending behind.
        g.unlock();
        const int rc = queue_event(d, context, kCongestionEvent, value);
        g.lock();
        // If 2 was queued and the level went to 3 meanwhile, the loop queues 3; if it went to 3
        // and back to 2, nothing more is due. The flags are cleared under the same lock as this
        // test, or a level decided in between would be left to nobody.
        if (!r.pending || r.reported == value) {
            r.pending = 0;
            r.queueing = 0;
            return rc;
        }
        r.pending = 0;
        value = r.reported;
    }
}

} // namespace svc
