// The HMI API server of boardmond: the acceptor thread ('7API') and one thread per connection,
// which becomes an event stream, a command stream or an auxiliary stream by its opening message and
// relays between its client and the board machines.
#include "bm.h"

#include "ips.h"
#include "qb_bytes.h"

#include <netdb.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The acceptor's own machine id. A connection thread also uses it as both source and destination
// of its stream-release event, and as the trace id until it holds an id from a pool.
constexpr MachID BM_7API = bmMachId('7', 'A', 'P', 'I');
constexpr uint16_t kDefaultPort = 4801;
constexpr uint32_t kBuffer = 1033;
// Ids of a pool differ in one hex digit, so 16 is the upper limit. It allows 16 event streams at
// once, and 16 command and auxiliary streams taken together.
constexpr int kPool = 16;
constexpr int32_t kWarnIpc = 19457, kWarnEvent = 19458;

// A fixed set of machine ids, each lent to one connection thread at a time. The ids are written
// once by initPool; the section guards the used flags, which change with each connection.
struct IdPool {
    CRITICAL_SECTION section;
    MachID ids[kPool];
    bool used[kPool];
};
// Event streams draw from g_asy. Command and auxiliary streams share g_cmd, so an auxiliary stream
// takes a place that a command stream could have had.
IdPool g_asy, g_cmd;

// Counts event stream openings that no auxiliary stream has claimed yet: HMasyncHandler adds one
// and HMauxHandler takes one.
HostWaitHandle *aux_sem = nullptr;
// The event of the most recently opened event stream; an auxiliary stream holds a reference, so
// it never sets an event that its event stream has already let go of.
std::mutex g_auxLock;
std::shared_ptr<HostWaitHandle> _AuxEvent;

// Builds the ids from a common three-letter prefix and one digit: for 'A', 'S', 'Y' and i = 10 the
// id is made of the letters A, S, Y, A. It has to run before the first connection thread calls
// takeId.
void initPool(IdPool &p, char c0, char c1, char c2) {
    InitializeCriticalSection(&p.section);
    for (int i = 0; i < kPool; ++i) {
        p.ids[i] = bmMachId(c0, c1, c2, "0123456789ABCDEF"[i]);
        p.used[i] = false;
    }
}
// Hands out the lowest free id, or 0 when all are lent. The loop condition tests id as well, so it
// stops at the first hit and marks a single slot.
MachID takeId(IdPool &p) {
    EnterCriticalSection(&p.section);
    MachID id = 0;
    for (int i = 0; i < kPool && !id; ++i)
        if (!p.used[i]) {
            p.used[i] = true;
            id = p.ids[i];
        }
    LeaveCriticalSection(&p.section);
    return id;
}
// Call this after HsK_DispRemove: as soon as the flag is cleared another connection may take the
// id and register it again. An id that is not in the pool changes nothing.
void putId(IdPool &p, MachID id) {
    EnterCriticalSection(&p.section);
    for (int i = 0; i < kPool; ++i)
        if (p.ids[i] == id)
            p.used[i] = false;
    LeaveCriticalSection(&p.section);
}

// The state of one connection. It lives on the stack of HMstreamMach, which passes it by reference
// to the handler chosen, so one thread uses it and it needs no lock.
struct StreamCtx {
    MachID id = 0;
    IpsHandle stream = 0;
    HostWaitHandle *waits[2] = {}; // the stream, then the machine queue
    std::shared_ptr<HostWaitHandle> event;
    uint8_t buf[kBuffer] = {};
    // Taken from byte 3 of the opening. On an event stream 255 stands for all boards; a command
    // stream must name a configured one.
    uint8_t board = 0;
    // Byte 2 of the latest message from the client, copied into each reply so that the client can
    // match it to its request.
    uint8_t sequence = 0;
};

// Takes an id of the pool and registers it as the stream's machine; false (error logged) when none.
bool registerStream(StreamCtx &s, IdPool &pool, int error, const char *what);

// Traces against '7API' come from the acceptor and from connection threads before they have a
// machine of their own: they take turns, since a machine's trace state is one thread's.
std::mutex g_apiTraceLock;
void trace(MachID id, const char *label, const std::string &text) {
    if (id != BM_7API) {
        HsK_Trace(id, label, text.c_str());
        return;
    }
    std::lock_guard<std::mutex> g(g_apiTraceLock);
    HsK_Trace(id, label, text.c_str());
}

std::string ipsError(IpsHandle stream) {
    char text[32] = "";
    ipsIPCGetLastErrorString(stream, text, sizeof text);
    return text;
}

void warnAlarm(int number, const char *what, long value, int32_t code) {
    bmAlarm(2, code, bmFormat("WARNING: Internal Error %d: %s [%ld]", number, what, value));
}

// Codes below 36 index the events name table; a higher one is printed in hex, so 36 gives "Unknown
// [0x24]". The bound must stay in step with that table, because the code comes straight from the
// client.
void traceRequest(MachID id, uint8_t code) {
    if (code == BMGR_EV_TXMON && bmHbTraceInhibit)
        return;
    trace(id, "COMMAND", code < 36 ? std::string(events[code]) : bmFormat("Unknown [0x%0x]", static_cast<unsigned>(code)));
}

// Both the code and the sender must match. The same code from another machine is handled as an
// ordinary event by the stream loops.
bool shutdownEvent(const HostEvent &ev) { return ev.code == HMAPI_EV_SHUTDN && ev.source == BM_MAIN; }

// Requests that reach a board machine; every other code is answered 1 by the stream.
bool forwarded(uint8_t code) {
    switch (code) {
    case HMAPI_EV_RESET:
    case HMAPI_EV_STATSREQ:
    case HMAPI_EV_PRIMARY:
    case HMAPI_EV_BACKUP:
    case HMAPI_EV_LOAD:
    case HMAPI_EV_HALT:
    case HMAPI_EV_STANDALONE:
    case HMAPI_EV_STOP:
    case HMAPI_EV_START:
        return true;
    default:
        return false;
    }
}

// The board number comes from a client, so the range is tested before it is used as an index. An
// entry whose own number differs from its index counts as not configured.
bool configured(uint8_t board) { return board >= 1 && board <= BM_MAX_BOARDS && boardInfo[board].board == board; }

// Starts a read into the front of buf; its end is reported later through waits[0] and
// ipsIPCCommandComplete. Whatever is still needed from the previous message must be taken out of
// buf before this call.
int postRead(StreamCtx &s) { return ipsIPCReadStream(s.stream, s.buf, kBuffer, 0, 0); }

bool registerStream(StreamCtx &s, IdPool &pool, int error, const char *what) {
    s.id = takeId(pool);
    // Both steps must succeed. On true, the handler owes HsK_DispRemove and then putId before it
    // returns; on false, it owes nothing.
    if (s.id && (s.waits[1] = HsK_DispReg(s.id)))
        return true;
    bmLogInternal(true, error, what, 0);
    // The handlers return at once on false and skip their own clean-up, so an id already taken has
    // to go back here.
    if (s.id)
        putId(pool, s.id);
    return false;
}

// --- event stream ---

// Writes a status record for the stream's board; true when a write is now in progress.
bool writeRecord(StreamCtx &s, HostEvent &ev) {
    // A record needs 6 bytes to hold the board number in byte 3 and the marker in bytes 4 and 5. A
    // stream opened for board 3 drops a record of board 4 and returns false, leaving the caller
    // free to try the next event.
    if (ev.length < 6 || (ev.data[3] != s.board && s.board != 255))
        return false;
    ev.data[4] = 'H';
    ev.data[5] = 'M';
    const int r = ipsIPCWriteStream(s.stream, ev.data, ev.length, 0, 0);
    // A started write reports IPS_PENDING, and every other result, 0 included, is logged as an
    // error. The caller does not retrieve into ev again until the completion of the write has come
    // in.
    if (r == IPS_PENDING) {
        trace(s.id, "ASYNC", "NOWSENDING");
        return true;
    }
    AddToMessageLog(bmFormat("IPS WRITE ERROR %s", ipsError(s.stream).c_str()).c_str());
    bmLogInternal(false, 211, "Received a bad return from IPC", r);
    return false;
}

// Relays board events to the client, one write at a time. After the opening no read is posted, so
// a good completion on the stream means that the current write is done.
void HMasyncHandler(StreamCtx &s) {
    if (!registerStream(s, g_asy, 210, "Could not register the async machine"))
        return;
    s.board = s.buf[3];
    // The deleter destroys the event when the last holder lets go, which may be this thread, an
    // auxiliary stream, or _AuxEvent when a newer event stream replaces it.
    s.event.reset(CreateEvent(nullptr, 0, 0, nullptr), [](HostWaitHandle *h) { DestroyEvent(h); });
    {
        std::lock_guard<std::mutex> g(g_auxLock);
        _AuxEvent = s.event;
    }
    // The release must follow the assignment of _AuxEvent: an auxiliary thread admitted by the
    // semaphore reads that pointer at once and would otherwise get an older event or none.
    ReleaseSemaphore(aux_sem, 1, nullptr);
    // Announces this stream to its board machine, or by broadcast to the board machines when the
    // client gave 255.
    HostEvent ask{};
    ask.code = HMAPI_EV_ASYNC;
    if (s.board == 255)
        HsK_BroadcastEvent(s.id, BM_BRD_MASK, &ask);
    else
        HsK_SendEvent(s.id, BM_BRD0 + s.board, &ask);

    bool writing = false;
    int queued = 0; // events that came while a write was in progress
    HostEvent ev;
    for (bool run = true; run;) {
        const int w = WaitForMultipleObjects(2, s.waits, 0, -1);
        if (w == 1) {
            if (writing) {
                // The event stays in the machine queue and is merely counted. With two events
                // during a write, queued is 2; the first completion sends one and leaves 1, and
                // the next completion sends the other.
                ++queued;
                trace(s.id, "ASYNC", "SENDING");
                continue;
            }
            if (HsK_RetrieveEvent(s.id, &ev) != 0) {
                AddToMessageLog(bmFormat("HMI could not retrieve event for stream %u", s.stream).c_str());
                break;
            }
            if (shutdownEvent(ev))
                break;
            writing = writeRecord(s, ev);
        } else if (w == 0) {
            IpsCompletion c{};
            const int r = ipsIPCCommandComplete(s.stream, &c);
            if (r == IPS_CLOSED) {
                trace(s.id, "ASYNC", "STREAM CLOSED");
                break;
            }
            // Any other nonzero result, IPS_PENDING among them, is no proof that the write has
            // ended, so writing keeps its value.
            if (r != 0) {
                trace(s.id, "ASYNC", "IPS COMPLETE ERROR " + ipsError(s.stream));
                continue;
            }
            writing = false;
            // Goes on past events that start no write, such as those of another board, until a
            // write is under way or the count is used up. Stopping after one of those would leave
            // counted events with no completion to fetch them.
            while (!writing && queued > 0) {
                --queued;
                if (HsK_RetrieveEvent(s.id, &ev) != 0)
                    continue;
                if (shutdownEvent(ev)) {
                    // The break leaves just the inner loop; clearing run is what ends the outer
                    // one.
                    run = false;
                    break;
                }
                trace(s.id, "ASYNC", "IPCQUEUE");
                writing = writeRecord(s, ev);
            }
        } else {
            break;
        }
    }
    s.event.reset();
    // Deregister first and return the id second, so that the next holder of the id can register
    // it.
    HsK_DispRemove(s.id);
    putId(g_asy, s.id);
}

// --- command stream ---

void writeReply(StreamCtx &s, uint8_t *data, uint16_t length) {
    // Puts the sequence and the marker into the caller's bytes in place, so data must have room
    // for at least 6; the callers pass 8 or more. No read is posted here: the command loop does
    // that when the write completes.
    data[2] = s.sequence;
    data[4] = 'H';
    data[5] = 'M';
    const int r = ipsIPCWriteStream(s.stream, data, length, 0, 0);
    if (r != IPS_PENDING) {
        AddToMessageLog(bmFormat("IPS WRITE ERROR %s", ipsError(s.stream).c_str()).c_str());
        bmLogInternal(false, 216, "Received a bad return from IPC", r);
    }
}

void nextRead(StreamCtx &s, int warning) {
    const int r = postRead(s);
    // Both an immediate 0 and IPS_PENDING count as a started read. The warning argument is the
    // error number for the log.
    if (r != 0 && r != IPS_PENDING) {
        AddToMessageLog(bmFormat("IPS READ ERROR %s", ipsError(s.stream).c_str()).c_str());
        bmLogInternal(false, warning, "read stream error", r);
    }
}

// A request read from the client; false when the stream ends.
bool request(StreamCtx &s, uint32_t bytes) {
    // A request has an 8-byte header with the marker in bytes 4 and 5. A malformed one gets no
    // reply, so there will be no write completion to post the next read and it is posted here.
    if (bytes < 8 || s.buf[4] != 'H' || s.buf[5] != 'M') {
        trace(s.id, "COMMAND", "BAD SCKT RCV");
        nextRead(s, 218);
        return true;
    }
    // Kept in the context because the answer may come much later, from the board machine through
    // the queue.
    s.sequence = s.buf[2];
    const uint8_t code = s.buf[0], board = s.buf[3];
    traceRequest(s.id, code);
    // From a client this code ends its own stream alone: the false return breaks the command loop
    // and nothing is sent on to a board.
    if (code == HMAPI_EV_SHUTDN) {
        trace(s.id, "COMMAND", "SHUTDOWN");
        return false;
    }
    if (!forwarded(code) || !configured(board)) {
        uint8_t reply[8] = {1, 0, 0, board, 0, 0, 0, 0};
        writeReply(s, reply, sizeof reply);
        return true;
    }
    HostEvent ev{};
    ev.code = code;
    ev.length = 1;
    // The argument byte is optional: a 9-byte request supplies it at offset 8, an 8-byte request
    // gives 0.
    ev.data[0] = bytes > 8 ? s.buf[8] : 0;
    // When the event cannot be delivered no board machine will answer, so the stream sends the
    // refusal, with 1 in byte 0, itself.
    if (HsK_SendEvent(s.id, BM_BRD0 + board, &ev) != 0) {
        uint8_t reply[8] = {1, 0, 0, board, 0, 0, 0, 0};
        writeReply(s, reply, sizeof reply);
    } else if (code == HMAPI_EV_RESET) {
        nextRead(s, 218); // the board machine does not answer a reset
    }
    // For a forwarded request other than a reset no read is posted yet. The board's answer arrives
    // through the queue, and the completion of its write posts the next read.
    return true;
}

// Serves one client in turns of request and reply. The opening has to reach a configured board
// machine first; if it does not, the stream ends without a reply to the client.
void HMcommandHandler(StreamCtx &s) {
    if (!registerStream(s, g_cmd, 213, "Could not register the command machine"))
        return;
    s.board = s.buf[3];
    s.sequence = s.buf[2];
    HostEvent open{};
    open.code = HMAPI_EV_BRDEVENT; // whatever the opening's byte 0: nothing but the opening
    open.length = 0;
    // The opening is checked for just 6 bytes. As buf starts out zeroed, a shorter opening than 9
    // bytes gives 0 here.
    open.data[0] = s.buf[8];
    if (!configured(s.board) || HsK_SendEvent(s.id, BM_BRD0 + s.board, &open) != 0) {
        HsK_DispRemove(s.id);
        putId(g_cmd, s.id);
        bmLogInternal(true, 214, "Error sending event", s.board);
        return;
    }
    // Posted after the opening's bytes have been used, since this read writes over them.
    const int r0 = postRead(s);
    if (r0 != IPS_PENDING)
        bmLogInternal(false, 215, "read stream error", r0);
    HostEvent ev;
    for (;;) {
        const int w = WaitForMultipleObjects(2, s.waits, 0, -1);
        if (w == 0) {
            IpsCompletion c{};
            const int r = ipsIPCCommandComplete(s.stream, &c);
            if (r == IPS_CLOSED) {
                trace(s.id, "COMMAND", "STREAM CLOSED");
                break;
            }
            if (r != 0) {
                trace(s.id, "COMMAND", "IPS COMPLETE ERROR1 " + ipsError(s.stream));
                continue;
            }
            if (c.isRead && c.failed) {
                trace(s.id, "COMMAND", "HUH??");
                nextRead(s, 218);
            } else if (c.isRead) {
                if (!request(s, c.bytes))
                    break;
            } else {
                bmAlarm(3, BM_ALARM_INFO, "DEBUG:   Received a successful write notification");
                // The reply has gone out, so the client's next request can be taken.
                nextRead(s, 218);
            }
        } else if (w == 1) {
            if (HsK_RetrieveEvent(s.id, &ev) != 0) {
                AddToMessageLog(bmFormat("HMI could not retrieve event for stream %u", s.stream).c_str());
                break;
            }
            if (shutdownEvent(ev))
                break;
            // Makes a short event fill the whole reply header: an event of length 2 goes out as 8
            // bytes, which covers the sequence and the marker that writeReply sets.
            if (ev.length < 8)
                ev.length = 8;
            writeReply(s, ev.data, ev.length);
        } else {
            bmLogInternal(false, 219, "Wait returned abnormally", w);
            break;
        }
    }
    HsK_DispRemove(s.id);
    putId(g_cmd, s.id);
}

// --- auxiliary stream ---

void HMauxHandler(StreamCtx &s) {
    if (!registerStream(s, g_cmd, 220, "Could not register the aux stream"))
        return;
    // Before any reading, the thread waits until an event stream has been opened, or until its own
    // queue has an event, such as a shutdown. Index 0 means that it has used up one count of the
    // semaphore.
    HostWaitHandle *admit[2] = {aux_sem, s.waits[1]};
    HostEvent ev;
    bool run = WaitForMultipleObjects(2, admit, 0, -1) == 0;
    std::shared_ptr<HostWaitHandle> event;
    if (run) {
        // Copying the pointer under the lock takes a share in the event, which then outlives the
        // event stream's own thread if need be.
        std::lock_guard<std::mutex> g(g_auxLock);
        event = _AuxEvent;
    } else if (HsK_RetrieveEvent(s.id, &ev) == 0 && !shutdownEvent(ev)) {
        // Some other event ends the wait too. The stream then runs without a share in an event,
        // and the last step has nothing to set.
        run = true;
    }
    if (run) {
        const int r = postRead(s);
        if (r != IPS_PENDING)
            bmLogInternal(false, 221, "read stream error", r);
    }
    while (run) {
        const int w = WaitForMultipleObjects(2, s.waits, 0, -1);
        if (w == 0) {
            IpsCompletion c{};
            const int r = ipsIPCCommandComplete(s.stream, &c);
            if (r == IPS_CLOSED)
                break;
            if (r == 0)
                postRead(s); // what the client sends is discarded
        } else if (w == 1) {
            // Events other than the shutdown are taken out and dropped.
            if (HsK_RetrieveEvent(s.id, &ev) == 0 && shutdownEvent(ev))
                break;
        } else {
            break;
        }
    }
    // Reached from each way out of the loop, so whoever waits on this event learns that the
    // auxiliary stream has ended.
    if (event)
        SetEvent(event.get());
    HsK_DispRemove(s.id);
    putId(g_cmd, s.id);
}

// The stream handle travels by value inside the pointer argument. This thread does not destroy the
// stream: both ways out send freeEv, and the acceptor thread does it.
void *HMstreamMach(void *arg) {
    StreamCtx s;
    s.stream = static_cast<IpsHandle>(reinterpret_cast<uintptr_t>(arg));
    HostEvent freeEv{};
    freeEv.code = HMAPI_EV_FREE_STREAM;
    freeEv.length = 4;
    qb::store_u32(freeEv.data, s.stream);
    pollfd *wait = nullptr;
    if (ipsIPCGetWaitObject(s.stream, &wait) != 0 || !HsK_GetHskIpsHandle(wait, &s.waits[0])) {
        trace(BM_7API, "STREAM", "GET_HSKIPS_HANDLE ERROR");
        HsK_SendEvent(BM_7API, BM_7API, &freeEv);
        return nullptr;
    }
    const int r = postRead(s);
    bool opened = false;
    if (r != IPS_PENDING) {
        trace(BM_7API, "STREAM", bmFormat("READ ERROR [%d]", r));
    } else {
        // Waits without a time limit and on the stream alone, since no machine queue exists until
        // the opening has shown which handler is needed.
        ipsIPCWait(wait, -1);
        IpsCompletion c{};
        // The stream is opened solely by a good read of at least 6 bytes with the marker; 6 are
        // enough here, while later requests need 8. Every other outcome falls through to the
        // common clean-up.
        const int cr = ipsIPCCommandComplete(s.stream, &c);
        if (cr == IPS_CLOSED)
            trace(BM_7API, "STREAM", "STREAM CLOSED");
        else if (cr == IPS_PENDING)
            trace(BM_7API, "STREAM", "WOULD BLOCK");
        else if (cr == 0 && !c.failed && c.isRead && (c.bytes < 6 || s.buf[4] != 'H' || s.buf[5] != 'M'))
            trace(BM_7API, "STREAM", "BAD SCKT RCV1");
        else if (cr == 0 && !c.failed && c.isRead)
            opened = true;
    }
    if (opened) {
        if (s.buf[0] == HMAPI_EV_ASYNC)
            HMasyncHandler(s);
        else if (s.buf[0] == HMAPI_EV_NOTFILLED)
            HMauxHandler(s);
        else
            HMcommandHandler(s);
        trace(BM_7API, "STREAM", "THREAD EXIT");
    }
    // Comes after the handler, which waits on this handle, and before freeEv, after which the
    // acceptor may destroy the stream beneath it.
    HsK_DestroyHandles(&s.waits[0], 1);
    HsK_SendEvent(BM_7API, BM_7API, &freeEv);
    return nullptr;
}

uint16_t servicePort() {
    // s_port is in network byte order. On a little-endian host port 4801 (0x12C1) reads as 0xC112,
    // and the swap restores it.
    if (const servent *s = getservbyname("hm_api", nullptr))
        return static_cast<uint16_t>(qb::swap16(static_cast<uint16_t>(s->s_port)));
    bmAlarm(3, BM_ALARM_INFO, "DEBUG:   Could not find the service port number - using default");
    return kDefaultPort;
}

} // namespace

// The pools and the semaphore are set up before the acceptor exists, because each connection
// thread uses them. After that this thread accepts connections and destroys the streams that the
// connection threads hand back.
void *HMapiMach(void *) {
    initPool(g_asy, 'A', 'S', 'Y');
    initPool(g_cmd, 'C', 'M', 'D');
    aux_sem = CreateSemaphore(0, 0x7FFFFFFF, nullptr, nullptr);
    HostWaitHandle *waits[2] = {};
    waits[1] = HsK_DispReg(BM_7API);
    if (!waits[1]) {
        bmLogInternal(true, 202, "Could not register the API machine", 0);
        return nullptr;
    }
    const uint16_t port = servicePort();
    IpsHandle acceptor = 0, stream = 0;
    pollfd *wait = nullptr;
    if (ipsIPCCreateAcceptor(port, 1, &acceptor) != 0) {
        bmLogInternal(true, 203, "Could not create the acceptor", port);
        HsK_DispRemove(BM_7API);
        return nullptr;
    }
    if (ipsIPCGetWaitObject(acceptor, &wait) != 0 || !HsK_GetHskIpsHandle(wait, &waits[0]))
        bmLogInternal(true, 204, "Could not get HsK_HANDLE for the acceptor", 0);
    // An empty waits[0] means that the step before has failed and been logged, so it leads to the
    // same clean-up without a second message.
    if (!waits[0] || ipsIPCCreateAcceptorStream(acceptor, 0, &stream) != IPS_PENDING) {
        if (waits[0])
            bmLogInternal(true, 205, "Could not create acceptor stream", 0);
        ipsIPCDestroyAcceptor(acceptor);
        HsK_DispRemove(BM_7API);
        HsK_DestroyHandles(&waits[0], 1);
        return nullptr;
    }
    HostEvent ev;
    for (bool run = true; run;) {
        const int w = WaitForMultipleObjects(2, waits, 0, -1);
        if (w == 0) {
            IpsCompletion c{};
            const int r = ipsIPCCommandComplete(stream, &c);
            if (r == 0 && !c.failed) {
                trace(BM_7API, "API", "OPEN STREAM");
                uint32_t tid = 0;
                // The handle is passed by value because the variable is about to be given the next
                // stream. Closing the thread handle leaves the thread running; if there is no
                // thread, nobody would send the release event and the stream is destroyed here.
                HostWaitHandle *t = CreateThread(nullptr, 0, HMstreamMach, reinterpret_cast<void *>(uintptr_t{stream}), 0, &tid);
                if (t)
                    CloseHandle(t);
                else
                    ipsIPCDestroyStream(stream);
                // Prepares the stream for the next connection; the completion that the loop reads
                // next belongs to it.
                const int a = ipsIPCCreateAcceptorStream(acceptor, 0, &stream);
                if (a != IPS_PENDING)
                    bmLogInternal(false, 207, "Can't create acceptor stream", a);
            } else if (r != IPS_PENDING) {
                warnAlarm(208, "Received a bad return from IPC", r, kWarnIpc);
            }
        } else if (w == 1) {
            if (HsK_RetrieveEvent(BM_7API, &ev) != 0)
                continue;
            // The length is tested because the handle is read from the first 4 bytes. By now the
            // connection thread has finished with the stream.
            if (ev.code == HMAPI_EV_FREE_STREAM && ev.length >= 4) {
                trace(BM_7API, "API", "FREE STREAM");
                ipsIPCDestroyStream(qb::load_u32(ev.data));
            } else if (ev.code == HMAPI_EV_SHUTDN) {
                // Here the code is enough, whoever sent it; the connection threads also require
                // BM_MAIN as the sender.
                trace(BM_7API, "API", "SHUTDOWN EVENT");
                run = false;
            } else {
                const uint32_t src = ev.source;
                bmAlarm(2, kWarnEvent,
                        bmFormat("WARNING: Internal Error %d: Unknown event %d from: %c%c%c%c to: %s", 206, ev.code,
                                 static_cast<int>(src >> 24 & 0xFF), static_cast<int>(src >> 16 & 0xFF),
                                 static_cast<int>(src >> 8 & 0xFF), static_cast<int>(src & 0xFF), "7API"));
            }
        } else {
            bmLogInternal(false, 209, "Wait returned abnormally", w);
            run = false;
        }
    }
    trace(BM_7API, "API", "Clean Up");
    DestroySemaphore(aux_sem);
    aux_sem = nullptr;
    HsK_DispRemove(BM_7API);
    HsK_DestroyHandles(&waits[0], 1);
    ipsIPCDestroyAcceptor(acceptor);
    return nullptr;
}
