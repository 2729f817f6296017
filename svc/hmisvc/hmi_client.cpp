// The HMI client: see hmi_client.h. One lock guards the table, the hold counts and the sequence
// counter; it is never held across a call of libips, so that two threads may use the client.
#include "hmi_client.h"

#include <netdb.h>

#include <cstring>
#include <mutex>

// Runs requests and event streams to the monitor over a fixed table of connection rows.
// openConnection takes a free row, connects, sends an 8-byte opening message and, for an event
// row, posts the first read. Command rows then go through sendChecked and hmiTransact, which write
// a request and read until the reply with its sequence number arrives. Event rows go through
// hmiGetStatusEvent, which completes the posted read, posts the next and hands out records. A hold
// count keeps a row during an operation: a release while it is held only marks the row, and the
// last hold to go closes it.
HmiConnection hmiConnections[HMI_MAX_CONNECTIONS];
int32_t hmiWaitMs = 15000;

namespace {

std::mutex g_lock;
// Shared by all rows and wraps from 255 to 0; it only has to tell a reply from late replies to
// recent requests.
uint8_t g_sequence = 0;

constexpr uint8_t kKindCommand = 1, kKindEvent = 2;

// Headers and status records both carry the letters at bytes 4 and 5, so this serves for either;
// the caller must have at least 6 bytes.
bool hasMagic(const uint8_t *b) { return b[4] == 'H' && b[5] == 'M'; }

// Takes only a non-zero completion result: 0 would fall to the default and come back as
// HMI_ERR_INTERROR.
int mapComplete(int r) {
    switch (r) {
    case IPS_CLOSED: return HMI_ERR_CLOSED;
    case IPS_BAD_COMMAND: return HMI_ERR_BADCMD;
    case IPS_PENDING: return HMI_ERR_TIMEOUT;
    default: return HMI_ERR_INTERROR;
    }
}

// getservbyname gives the port in network byte order, hence the swap; the default is already in
// host order.
uint16_t lookupPort() {
    const servent *s = getservbyname("hm_api", nullptr);
    return s ? hmiNetToHostShort(static_cast<uint16_t>(s->s_port)) : HMI_DEFAULT_PORT;
}

bool inUse(uint16_t index) { return index < HMI_MAX_CONNECTIONS && hmiConnections[index].kind != 0; }

// Closes a row that nobody holds (lock held on entry, released around the destroy).
int closeRow(std::unique_lock<std::mutex> &lk, HmiConnection &row) {
    // The stream's state is copied out and the row freed before the lock is dropped:
    // hmiAllocConnection may give the row to another caller while the old stream is still being
    // destroyed, so only the local handle is used after that.
    const bool open = row.streamOpen;
    const IpsHandle stream = row.stream;
    row.streamOpen = 0;
    row.kind = 0;
    row.closePending = 0;
    row.stream = 0;
    row.wait = nullptr;
    if (!open)
        return 0;
    lk.unlock();
    const int r = ipsIPCDestroyStream(stream);
    lk.lock();
    return r != 0 ? HMI_ERR_INTERROR : 0;
}

// Waits for the next completion of the operation kind wanted (a read or a write); completions of
// the other kind that come first are late ones of an earlier request and are passed over.
int completeOne(HmiConnection &row, bool read, IpsCompletion &c) {
    // Each pass waits up to hmiWaitMs afresh, so completions that are passed over lengthen the
    // total wait.
    for (;;) {
        if (ipsIPCWait(row.wait, hmiWaitMs) != 0)
            return HMI_ERR_TIMEOUT;
        const int r = ipsIPCCommandComplete(row.stream, &c);
        if (r != 0)
            return mapComplete(r);
        if ((c.isRead != 0) == read)
            return 0;
    }
}

// Opens a connection of the kind with its opening message; the row index, or an error (< 0 means
// an HMI code in -result).
int openConnection(uint8_t kind, uint8_t code, uint8_t board, uint16_t *index, struct pollfd **wait) {
    const uint16_t port = lookupPort();
    const int idx = hmiAllocConnection(kind);
    if (idx < 0)
        return HMI_ERR_NOMEM;
    HmiConnection &row = hmiConnections[idx];
    // Held while the stream is being opened, so that a close arriving meanwhile only marks the
    // row.
    hmiHoldConnection(static_cast<uint16_t>(idx));
    IpsHandle stream = 0;
    const int r = ipsIPCCreateConnectorStream(0, port, 1, hmiWaitMs, &stream);
    int result = 0;
    if (r != 0) {
        result = r == IPS_NO_MEMORY ? HMI_ERR_NOMEM : r == IPS_PENDING ? HMI_ERR_TIMEOUT : HMI_ERR_INTERROR;
    } else {
        {
            // With streamOpen set, closeRow destroys the stream; after a failed connect it stays 0
            // and closeRow merely frees the row.
            std::lock_guard<std::mutex> g(g_lock);
            row.stream = stream;
            row.streamOpen = 1;
        }
        ipsIPCGetWaitObject(stream, &row.wait);
        HmiIpcHeader h{};
        h.code = code;
        h.board = board;
        h.magic[0] = 'H';
        h.magic[1] = 'M';
        std::memcpy(row.request, &h, sizeof h);
        IpsCompletion c{};
        // IPS_PENDING is the good result of posting an operation; any other value, 0 included,
        // counts as a failure.
        if (ipsIPCWriteStream(stream, row.request, sizeof h, 0, 0) != IPS_PENDING)
            result = HMI_ERR_INTERROR;
        else if (ipsIPCWait(row.wait, hmiWaitMs) != 0)
            result = HMI_ERR_TIMEOUT;
        else if (const int cr = ipsIPCCommandComplete(stream, &c); cr != 0)
            result = mapComplete(cr);
        else if (c.isRead)
            result = HMI_ERR_TIMEOUT;
        else if (c.failed)
            result = HMI_ERR_INTERROR;
        // From here on an event row keeps one read posted, so its wait object can signal a record
        // that nobody asked for.
        if (result == 0 && kind == kKindEvent) {
            row.replyLength = row.carryLength = row.carryOffset = 0;
            if (ipsIPCReadStream(stream, row.reply, HMI_REPLY_BUFFER, 0, 0) != IPS_PENDING)
                result = HMI_ERR_INTERROR;
        }
    }
    // The hold has to go first: while it counts, hmiReleaseConnection would only set closePending
    // and leave the stream open.
    hmiReleaseHold(static_cast<uint16_t>(idx));
    if (result != 0) {
        hmiReleaseConnection(static_cast<uint16_t>(idx));
        return result;
    }
    *index = static_cast<uint16_t>(idx);
    if (wait)
        *wait = row.wait;
    return 0;
}

int sendChecked(const HmiChannelObject *channel, uint8_t code, uint32_t payload, uint8_t payloadByte, uint8_t expected,
                IpsCompletion &c) {
    // A channel without a connection holds 10, which this range test turns away.
    if (!channel || channel->connection < 0 || channel->connection >= HMI_MAX_CONNECTIONS)
        return HMI_ERR_INVHANDLE;
    const uint16_t idx = static_cast<uint16_t>(channel->connection);
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!inUse(idx))
            return HMI_ERR_INVHANDLE;
    }
    hmiHoldConnection(idx);
    HmiConnection &row = hmiConnections[idx];
    // Only the code, the board and the optional byte after the header are set here; hmiTransact
    // adds the sequence number and the magic.
    row.request[0] = code;
    row.request[3] = channel->board;
    if (payload)
        row.request[8] = payloadByte;
    const int r = hmiTransact(idx, payload, &c, expected);
    hmiReleaseHold(idx);
    return r;
}

} // namespace

extern "C" {

// Swaps unconditionally, as a little-endian host needs: port 4801 (0x12C1) arrives as 0xC112 and
// becomes 0x12C1 again.
uint16_t hmiNetToHostShort(uint16_t value) { return static_cast<uint16_t>(value >> 8 | value << 8); }

// Only the kind is reset, which makes each row free; hmiAllocConnection resets the counts, flags
// and lengths when it takes a row.
void hmapiInitChans(void) {
    std::lock_guard<std::mutex> g(g_lock);
    for (HmiConnection &row : hmiConnections)
        row.kind = 0;
}

// Takes the first free row, or gives -1 when all are taken. A non-zero kind is what marks a row as
// taken, so the kind passed in must not be 0.
int hmiAllocConnection(uint8_t kind) {
    std::lock_guard<std::mutex> g(g_lock);
    for (int i = 0; i < HMI_MAX_CONNECTIONS; ++i) {
        HmiConnection &row = hmiConnections[i];
        if (row.kind == 0) {
            row.kind = kind;
            row.holds = 0;
            row.closePending = 0;
            row.streamOpen = 0;
            row.replyLength = row.carryLength = row.carryOffset = 0;
            return i;
        }
    }
    return -1;
}

int hmiHoldConnection(uint16_t index) {
    std::lock_guard<std::mutex> g(g_lock);
    if (index >= HMI_MAX_CONNECTIONS)
        return HMI_ERR_INVHANDLE;
    // Stops at 255 instead of wrapping to 0, which would make a row in use look unheld.
    if (hmiConnections[index].holds < 255)
        ++hmiConnections[index].holds;
    return 0;
}

int hmiReleaseHold(uint16_t index) {
    std::unique_lock<std::mutex> lk(g_lock);
    if (index >= HMI_MAX_CONNECTIONS)
        return HMI_ERR_INVHANDLE;
    HmiConnection &row = hmiConnections[index];
    // Going from 2 holds to 1 returns here; going from 1 to 0 falls through and carries out a
    // close that was put off.
    if (row.holds > 0 && --row.holds > 0)
        return 0;
    return row.closePending && row.kind ? closeRow(lk, row) : 0;
}

int hmiReleaseConnection(uint16_t index) {
    std::unique_lock<std::mutex> lk(g_lock);
    if (!inUse(index))
        return HMI_ERR_INTERROR;
    HmiConnection &row = hmiConnections[index];
    if (row.holds > 0) {
        // The caller gets 0 though the stream is still open: the hmiReleaseHold that drops the
        // last hold closes it and returns any error of the destroy.
        row.closePending = 1;
        return 0;
    }
    return closeRow(lk, row);
}

int hmiClose(uint16_t index) {
    if (index >= HMI_MAX_CONNECTIONS)
        return HMI_ERR_INVHANDLE;
    return hmiReleaseConnection(index);
}

int hmiOpen(uint16_t *index, struct pollfd **wait, uint8_t board) {
    if (!index)
        return HMI_ERR_INTERROR;
    // The opening code depends on the board: a numbered board opens with HMAPI_EV_BRDEVENT, board
    // 0 with HMAPI_EV_NOTFILLED. Both get a command row.
    return openConnection(kKindCommand, board ? HMAPI_EV_BRDEVENT : HMAPI_EV_NOTFILLED, board, index, wait);
}

int hmiRegStatusEvent(uint16_t *index, struct pollfd **wait, uint8_t board) {
    if (!index)
        return HMI_ERR_INTERROR;
    return openConnection(kKindEvent, HMAPI_EV_ASYNC, board, index, wait);
}

// Writes the request already laid out in the row and reads until its reply comes. Both buffers
// belong to the row and not to the call, so a row carries one request at a time.
int hmiTransact(uint16_t index, uint32_t payload, IpsCompletion *completion, uint8_t expected) {
    // The header takes 8 of the 1033 request bytes, so a payload may have at most 1025.
    if (index >= HMI_MAX_CONNECTIONS || payload > HMI_REQUEST_BUFFER - sizeof(HmiIpcHeader))
        return HMI_ERR_INVHANDLE;
    uint8_t s;
    {
        std::lock_guard<std::mutex> g(g_lock);
        s = g_sequence++;
    }
    hmiHoldConnection(index);
    HmiConnection &row = hmiConnections[index];
    IpsCompletion c{};
    row.request[2] = s;
    row.request[4] = 'H';
    row.request[5] = 'M';
    int result = 0;
    const int w = ipsIPCWriteStream(row.stream, row.request, 8 + payload, 0, 0);
    if (w != IPS_PENDING)
        result = w == IPS_CLOSED ? HMI_ERR_CLOSED : HMI_ERR_INTERROR;
    else
        result = completeOne(row, false, c);
    // With sequence number 7, a late reply numbered 6 is dropped and another read is posted; a
    // failed or timed-out operation ends the loop.
    while (result == 0) {
        const int r = ipsIPCReadStream(row.stream, row.reply, HMI_REPLY_BUFFER, 0, 0);
        if (r != IPS_PENDING) {
            result = r == IPS_CLOSED ? HMI_ERR_CLOSED : HMI_ERR_INTERROR;
            break;
        }
        result = completeOne(row, true, c);
        if (result != 0)
            break;
        row.replyLength = c.bytes;
        // Only a whole header of this request is its answer; anything else is skipped.
        if (c.failed == 0 && c.bytes >= 8 && row.reply[2] == s && hasMagic(row.reply)) {
            // A matching reply can still be a refusal: plain commands expect HMAPI_SUCCESS and the
            // statistics request HMAPI_EV_STATSRSP.
            result = row.reply[0] == expected ? 0 : HMI_ERR_REFUSED;
            break;
        }
    }
    if (completion)
        *completion = c;
    hmiReleaseHold(index);
    return result;
}

int hmiSendCommand(const HmiChannelObject *channel, uint8_t code) {
    IpsCompletion c{};
    const int r = sendChecked(channel, code, 0, 0, HMAPI_SUCCESS, c);
    if (r != 0)
        return r;
    return c.bytes < 8 ? HMI_ERR_INTERROR : 0;
}

int hmiSendStatsCommand(const HmiChannelObject *channel, void *destination, int reset) {
    if (!destination)
        return HMI_ERR_INTERROR;
    IpsCompletion c{};
    // The reset flag is a payload of one byte, which makes the request 9 bytes long.
    const int r = sendChecked(channel, HMAPI_EV_STATSREQ, 1, reset ? 1 : 0, HMAPI_EV_STATSRSP, c);
    if (r != 0)
        return r;
    // With fewer than 12 bytes the unsigned subtraction below would wrap to a huge length.
    if (c.bytes < 12)
        return HMI_ERR_INTERROR;
    const HmiConnection &row = hmiConnections[channel->connection];
    // What the board sent, at most the record; the rest of the record zero.
    size_t n = c.bytes - 12;
    // A reply of 400 bytes gives 388 to copy and 396 to zero; a full one of 1028 would give 1016
    // and is cut to 784.
    if (n > HMI_BOARD_STATUS_SIZE)
        n = HMI_BOARD_STATUS_SIZE;
    std::memcpy(destination, row.reply + 12, n);
    std::memset(static_cast<uint8_t *>(destination) + n, 0, HMI_BOARD_STATUS_SIZE - n);
    return 0;
}

int hmiTakeRecords(const uint8_t *bytes, uint32_t length, uint32_t *offset, uint8_t *codes, uint8_t *boards,
                   int capacity) {
    int n = 0;
    // The first test keeps the unsigned subtraction from wrapping. A tail shorter than a record
    // stays at *offset: 21 bytes from offset 0 are walked as two records and the walk stops at 18.
    while (*offset <= length && length - *offset >= HMI_RECORD_SIZE && n < capacity) {
        const uint8_t *rec = bytes + *offset;
        *offset += HMI_RECORD_SIZE;
        // A record without the magic is stepped over and takes no place in the arrays, so the
        // result may be 0 although the offset moved.
        if (!hasMagic(rec))
            continue;
        codes[n] = rec[0];
        boards[n] = rec[3];
        ++n;
    }
    return n;
}

int hmiGetStatusEvent(uint16_t index, uint8_t *codes, uint8_t *boards, int *count) {
    if (!count)
        return HMI_ERR_INTERROR;
    // On entry *count is the capacity of both arrays, on return the number of records taken; it is
    // 0 on an error.
    const int capacity = *count;
    *count = 0;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!inUse(index))
            return HMI_ERR_INVHANDLE;
    }
    hmiHoldConnection(index);
    HmiConnection &row = hmiConnections[index];
    int result = 0;
    // Whole records kept from the last call come first, without completing the read.
    if (row.carryLength - row.carryOffset < HMI_RECORD_SIZE) {
        IpsCompletion c{};
        // This does not wait, so the call belongs after the wait object has signalled: a read
        // still under way gives IPS_PENDING, returned as HMI_ERR_TIMEOUT.
        const int r = ipsIPCCommandComplete(row.stream, &c);
        if (r != 0)
            result = mapComplete(r);
        else if (c.failed || !c.isRead)
            result = HMI_ERR_INTERROR;
        if (result == 0) {
            // The tail of the last read, then this read; the next read is posted at once.
            std::memmove(row.carry, row.carry + row.carryOffset, row.carryLength - row.carryOffset);
            row.carryLength -= row.carryOffset;
            row.carryOffset = 0;
            // This always fits: the tail is at most 8 bytes and a read at most 1028, together 1036
            // of the 2056 in carry.
            std::memcpy(row.carry + row.carryLength, row.reply, c.bytes);
            row.carryLength += c.bytes;
            row.replyLength = c.bytes;
            // The reply buffer may take the next read only now that its bytes are in carry.
            if (ipsIPCReadStream(row.stream, row.reply, HMI_REPLY_BUFFER, 0, 0) != IPS_PENDING)
                result = HMI_ERR_INTERROR;
            else if (row.carryLength < HMI_RECORD_SIZE) {
                row.carryLength = 0; // a read shorter than a record is no record
                result = HMI_ERR_INTERROR;
            }
        }
    }
    if (result == 0)
        *count = hmiTakeRecords(row.carry, row.carryLength, &row.carryOffset, codes, boards, capacity);
    hmiReleaseHold(index);
    return result;
}

int hmiPendingRecords(uint16_t index) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!inUse(index))
        return 0;
    const HmiConnection &row = hmiConnections[index];
    // Eight bytes left are only a tail and give 0; the offset never passes the length, so the
    // difference cannot wrap.
    return row.carryLength - row.carryOffset >= HMI_RECORD_SIZE ? 1 : 0;
}

} // extern "C"
