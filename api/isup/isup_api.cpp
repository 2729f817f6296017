// libisupuser's calls: the requests as one table over the codec's packers and one engine, the send
// and receive calls, the retrieve call over the table of indications, statistics and the BCD
// conversions.
#include "isupapi.h"

#include "api_frame.h"
#include "msg_dump.h"

#include <cstring>

extern "C" {
// Nonzero makes ISUPSSendMsg dump a message before it is sent and ISUPSRecvMsg dump the received
// bytes before it checks them; zero, the initial value, keeps both quiet.
ISUP_API uint16_t isupDumpTrace = 0;
}

namespace {

// --- requests ---

// The arguments of every request; each row's packer takes the ones it needs.
struct Request {
    // These four header values go to each packer in the table.
    int16_t h16;
    uint32_t h32a, h32b, h32c;
    // Read by the connect, status and raw request rows only; header() leaves it 0 for the rest.
    uint8_t h8;
    // Borrowed from the caller and untyped: the row that is chosen decides which record type it is
    // read as.
    const void *evnt;
    // Read by the connect status, status and facility rows, after request() has held it against
    // the row's max_type.
    uint8_t evntType;
    uint8_t trailer;
};

// The values are positions in kRequests, so a new request must be added at the same place in both
// lists; otherwise a record would be packed as another type.
enum Req : uint8_t { kConReq, kConRsp, kCnStReq, kRelReq, kRelRsp, kDatReq, kSuspReq, kResmReq, kStaReq, kFacReq, kRawReq };

// What request() must check before packing, and the packer to call. The packers differ in
// arguments and in their order, so each row wraps its own in a lambda of one common signature.
struct RequestRow {
    uint8_t primitive;
    // Signed and wider than the event type, so that -1 can stand beside limits up to 255. The
    // limit itself is accepted.
    int16_t max_type;   // the event type's limit (-1: no event type)
    bool record_needed; // a NULL record is refused
    // A nonzero result stops the request before anything is sent.
    int16_t (*pack)(const Request &r, MsgBuffer *m);
};

// The cast is unchecked: E must be the type that the Spi function for this row took as its evnt
// parameter.
template <typename E>
const E *rec(const Request &r) {
    return static_cast<const E *>(r.evnt);
}

const RequestRow kRequests[] = {
    {ISUP_PRIM_CON_REQ, -1, true,
     [](const Request &r, MsgBuffer *m) { return siPkLiSitConReq(r.h16, r.h32a, r.h32b, r.h8, r.h32c, rec<ConEvnt>(r), m); }},
    {ISUP_PRIM_CON_RSP, -1, true,
     [](const Request &r, MsgBuffer *m) { return siPkLiSitConRsp(r.h16, r.h32a, r.h32b, r.h32c, rec<ConEvnt>(r), m); }},
    {ISUP_PRIM_CNST_REQ, ISUP_CNST_EVNT_MAX, true,
     [](const Request &r, MsgBuffer *m) {
         return siPkLiSitCnStReq(r.h16, r.h32a, r.h32b, r.h32c, rec<CnStEvnt>(r), r.evntType, m);
     }},
    {ISUP_PRIM_REL_REQ, -1, true,
     [](const Request &r, MsgBuffer *m) { return siPkLiSitRelReq(r.h16, r.h32a, r.h32b, r.h32c, rec<RelEvnt>(r), m); }},
    {ISUP_PRIM_REL_RSP, -1, true,
     [](const Request &r, MsgBuffer *m) { return siPkLiSitRelRsp(r.h16, r.h32a, r.h32b, r.h32c, rec<RelEvnt>(r), m); }},
    {ISUP_PRIM_DAT_REQ, -1, true,
     [](const Request &r, MsgBuffer *m) { return siPkLiSitDatReq(r.h16, r.h32a, r.h32b, r.h32c, rec<DatEvnt>(r), m); }},
    {ISUP_PRIM_SUSP_REQ, -1, true,
     [](const Request &r, MsgBuffer *m) { return siPkLiSitSuspReq(r.h16, r.h32a, r.h32b, r.h32c, rec<SuspEvnt>(r), m); }},
    {ISUP_PRIM_RESM_REQ, -1, true,
     [](const Request &r, MsgBuffer *m) { return siPkLiSitResmReq(r.h16, r.h32a, r.h32b, r.h32c, rec<ResmEvnt>(r), m); }},
    {ISUP_PRIM_STA_REQ, ISUP_STA_EVNT_MAX, false,
     [](const Request &r, MsgBuffer *m) {
         // The status packer takes the event type before the record, the connect status and
         // facility packers after it. The record may be NULL here, as the row does not demand one.
         return siPkLiSitStaReq(r.h16, r.h32a, r.h32b, r.h8, r.h32c, r.evntType, rec<StaEvnt>(r), m);
     }},
    {ISUP_PRIM_FAC_REQ, ISUP_FAC_EVNT_MAX, true,
     [](const Request &r, MsgBuffer *m) {
         return siPkLiSitFacReq(r.h16, r.h32a, r.h32b, r.h32c, rec<FacEvnt>(r), r.evntType, m);
     }},
    {ISUP_PRIM_RAW_REQ, -1, true,
     [](const Request &r, MsgBuffer *m) {
         return siPkLiSitRawReq(r.h16, r.h32a, r.h32b, r.h8, r.h32c, rec<RawEvnt>(r), r.trailer, m);
     }},
};

// A MsgBuffer cleared, its message empty at start.
void clear(MsgBuffer &m, int16_t start) {
    // Clearing the whole buffer keeps stale stack bytes out of the message and its frame header.
    std::memset(&m, 0, sizeof m);
    m.start = m.end = start;
}

// The common path of all requests: check the arguments against the row, pack into a local buffer,
// send. The event type is tested first, so a bad type with a NULL record gives
// ISUPERR_BAD_EVENT_TYPE and not ORVERR_BAD_ARGUMENT.
int request(uint32_t context, Req which, const Request &r, uint16_t caller) {
    const RequestRow &row = kRequests[which];
    if (row.max_type >= 0 && r.evntType > row.max_type)
        return ISUPERR_BAD_EVENT_TYPE;
    if (row.record_needed && !r.evnt)
        return ORVERR_BAD_ARGUMENT;
    MsgBuffer m;
    clear(m, MSGBUF_API_START);
    if (int rc = row.pack(r, &m))
        return rc;
    // Sending through ISUPSSendMsg rather than the api call directly gives requests the trace dump
    // as well.
    return ISUPSSendMsg(context, &m, caller);
}

Request header(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const void *evnt) {
    // The empty braces zero h8, evntType and trailer; callers that need them set them afterwards.
    Request r{};
    r.h16 = h16;
    r.h32a = h32a;
    r.h32b = h32b;
    r.h32c = h32c;
    r.evnt = evnt;
    return r;
}

// --- retrieve ---

enum class Kind : uint8_t { Bind, Decode, Congestion };

// How one primitive from the board is handled. Only a Decode row has an unpacker; for the other
// kinds the pointer is null and must not be called.
struct IndicationRow {
    uint8_t primitive;
    Kind kind;
    int16_t (*unpack)(IsupEvent *area, IsupEventInfo *info, MsgBuffer *m);
};

// Found by primitive, so unlike kRequests the order of the rows does not matter. Each unpacker
// fills the area's member for its record; the connect status, facility and status rows also store
// the event type in info, and the status row h8 too.
const IndicationRow kIndications[] = {
    {ISUP_PRIM_BND_CFM, Kind::Bind, nullptr},
    {ISUP_PRIM_CON_CFM, Kind::Decode, [](IsupEvent *a, IsupEventInfo *, MsgBuffer *m) { return siUnpkCcLiSitConCfm(&a->con, m); }},
    {ISUP_PRIM_CON_IND, Kind::Decode, [](IsupEvent *a, IsupEventInfo *, MsgBuffer *m) { return siUnpkCcLiSitConInd(&a->con, m); }},
    {ISUP_PRIM_DAT_IND, Kind::Decode, [](IsupEvent *a, IsupEventInfo *, MsgBuffer *m) { return siUnpkCcLiSitDatInd(&a->dat, m); }},
    {ISUP_PRIM_RAW_IND, Kind::Decode, [](IsupEvent *a, IsupEventInfo *, MsgBuffer *m) { return siUnpkCcLiSitRawInd(&a->raw, m); }},
    {ISUP_PRIM_RESM_IND, Kind::Decode,
     [](IsupEvent *a, IsupEventInfo *, MsgBuffer *m) { return siUnpkCcLiSitResmInd(&a->resm, m); }},
    {ISUP_PRIM_SUSP_IND, Kind::Decode,
     [](IsupEvent *a, IsupEventInfo *, MsgBuffer *m) { return siUnpkCcLiSitSuspInd(&a->susp, m); }},
    {ISUP_PRIM_CNST_IND, Kind::Decode,
     [](IsupEvent *a, IsupEventInfo *i, MsgBuffer *m) { return siUnpkCcLiSitCnStInd(&i->evntType, &a->cnSt, m); }},
    {ISUP_PRIM_REL_CFM, Kind::Decode, [](IsupEvent *a, IsupEventInfo *, MsgBuffer *m) { return siUnpkCcLiSitRelCfm(&a->rel, m); }},
    {ISUP_PRIM_REL_IND, Kind::Decode, [](IsupEvent *a, IsupEventInfo *, MsgBuffer *m) { return siUnpkCcLiSitRelInd(&a->rel, m); }},
    {ISUP_PRIM_FAC_IND, Kind::Decode,
     [](IsupEvent *a, IsupEventInfo *i, MsgBuffer *m) { return siUnpkCcLiSitFacInd(&a->fac, &i->evntType, m); }},
    {ISUP_PRIM_STA_IND, Kind::Decode,
     [](IsupEvent *a, IsupEventInfo *i, MsgBuffer *m) { return siUnpkCcLiSitStaInd(&i->h8, &i->evntType, &a->sta, m); }},
    {ISUP_PRIM_CONG_IND, Kind::Congestion, nullptr},
};

// Returns null for a primitive that has no row, which the retrieve call turns into
// ISUPERR_BAD_PRIMITIVE.
const IndicationRow *indication(uint8_t primitive) {
    for (const IndicationRow &r : kIndications)
        if (r.primitive == primitive)
            return &r;
    return nullptr;
}

// The congestion command, with the level of the board's report.
int ISUPSCongInd(uint32_t context, uint8_t level, uint16_t caller) {
    return api::send_congestion(api::kIsup, context, level, caller);
}

// The dump of a message: data[start .. end) when its indexes hold, else nothing.
void dump_message(const MsgBuffer &m) {
    // With start 100 and end 114, 14 bytes from data[100] are dumped. Indexes that are negative,
    // reversed or past the data give length 0, so no pointer outside the buffer is formed.
    const bool fits = m.start >= 0 && m.start <= m.end && m.end <= MSGBUF_DATA_SIZE;
    dumpMsg(fits ? m.data + m.start : m.data, static_cast<int16_t>(fits ? m.end - m.start : 0));
}

} // namespace

extern "C" {

// --- Spi twins ---

int ISUPSpiConnectReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                      const ConEvnt *evnt, uint16_t caller) {
    Request r = header(h16, h32a, h32b, h32c, evnt);
    // header() has no parameter for h8 and has left it 0, so it must be set before the request is
    // packed.
    r.h8 = h8;
    return request(context, kConReq, r, caller);
}

int ISUPSpiConnectResp(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                       const ConEvnt *evnt, uint16_t caller) {
    return request(context, kConRsp, header(h16, h32a, h32b, h32c, evnt), caller);
}

int ISUPSpiConnectStatusReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                            const CnStEvnt *evnt, uint8_t evntType, uint16_t caller) {
    Request r = header(h16, h32a, h32b, h32c, evnt);
    r.evntType = evntType;
    return request(context, kCnStReq, r, caller);
}

int ISUPSpiReleaseReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                      const RelEvnt *evnt, uint16_t caller) {
    return request(context, kRelReq, header(h16, h32a, h32b, h32c, evnt), caller);
}

int ISUPSpiReleaseResp(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                       const RelEvnt *evnt, uint16_t caller) {
    return request(context, kRelRsp, header(h16, h32a, h32b, h32c, evnt), caller);
}

int ISUPSpiDataReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const DatEvnt *evnt,
                   uint16_t caller) {
    return request(context, kDatReq, header(h16, h32a, h32b, h32c, evnt), caller);
}

int ISUPSpiSuspendReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                      const SuspEvnt *evnt, uint16_t caller) {
    return request(context, kSuspReq, header(h16, h32a, h32b, h32c, evnt), caller);
}

int ISUPSpiResumeReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                     const ResmEvnt *evnt, uint16_t caller) {
    return request(context, kResmReq, header(h16, h32a, h32b, h32c, evnt), caller);
}

// The one request whose record may be NULL: its row leaves that case to the packer.
int ISUPSpiStatusReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                     uint8_t evntType, const StaEvnt *evnt, uint16_t caller) {
    Request r = header(h16, h32a, h32b, h32c, evnt);
    r.h8 = h8;
    r.evntType = evntType;
    return request(context, kStaReq, r, caller);
}

int ISUPSpiFacilityReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                       const FacEvnt *evnt, uint8_t evntType, uint16_t caller) {
    Request r = header(h16, h32a, h32b, h32c, evnt);
    r.evntType = evntType;
    return request(context, kFacReq, r, caller);
}

int ISUPSpiRawReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                  const RawEvnt *evnt, uint8_t trailer, uint16_t caller) {
    Request r = header(h16, h32a, h32b, h32c, evnt);
    r.h8 = h8;
    r.trailer = trailer;
    return request(context, kRawReq, r, caller);
}

// Sends a message that is already packed; the requests end here too. A NULL msg skips the dump and
// is handed on as it is, so the answer to it is send_message's.
int ISUPSSendMsg(uint32_t context, MsgBuffer *msg, uint16_t caller) {
    if (isupDumpTrace && msg)
        dump_message(*msg);
    return api::send_message(api::kIsup, context, msg, caller);
}

// Fetches one message, checks its indexes and takes off the common header, leaving msg at the body
// for the row's unpacker. The fourth parameter is not used.
int ISUPSRecvMsg(uint32_t context, IsupEventInfo *info, MsgBuffer *msg, uint8_t, uint16_t caller) {
    if (!info || !msg)
        return ORVERR_BAD_ARGUMENT;
    DispatchCommand out{};
    if (int rc = api::get_message(api::kIsup, context, msg, caller, &out))
        return rc;
    // Stored before the length is tested, so info->primitive is written even when the result is
    // ISUPERR_NO_MSG.
    info->primitive = static_cast<uint8_t>(out.word4);
    // A size that turns negative in 16 bits is refused by the len < 0 test below.
    const int16_t len = static_cast<int16_t>(out.size);
    if (len == 0)
        return ISUPERR_NO_MSG;
    if (isupDumpTrace)
        dumpMsg(msg, len);
    // The message must lie inside the bytes received.
    if (len < 0 || len > MSGBUF_SIZE || SChkMsg(msg) != SMSG_OK || MSGBUF_SIZE - MSGBUF_DATA_SIZE + msg->end > len)
        return ISUPERR_RECEIVE;
    // The header is 2 + 4 + 4 + 4 = 14 bytes, and the four reads must keep this order. Since end
    // has been checked against the length received, they cannot take leftover buffer bytes for
    // message content.
    if (int rc = SUnpkS16(&info->h16, msg))
        return rc;
    if (int rc = SUnpkU32(&info->h32a, msg))
        return rc;
    if (int rc = SUnpkU32(&info->h32b, msg))
        return rc;
    if (int rc = SUnpkU32(&info->h32c, msg))
        return rc;
    // Copied only once the whole header has been read, so a refused message leaves this field as
    // it was.
    info->hdrByte1 = msg->frameHdr[1];
    return 0;
}

// Takes one message and brings it to the caller as a header in info and a record in area. Once the
// get has succeeded the message is gone from the queue, even if its primitive is unknown or its
// body does not decode.
int ISUPSpiRetrieveMessage(uint32_t context, IsupEvent *area, IsupEventInfo *info, uint8_t unused, uint16_t caller) {
    if (!area || !info)
        return ORVERR_BAD_ARGUMENT; // before the get, so that the waiting message stays
    std::memset(area, 0, sizeof(ConEvnt));
    // Rows that do not deliver evntType or h8 thereby report them as 0 and not as leftovers of the
    // previous call.
    std::memset(info, 0, sizeof *info);
    MsgBuffer m;
    clear(m, MSGBUF_API_START);
    // Apart from ISUPERR_NO_MSG, every failure of the receive, a short header included, is folded
    // into ISUPERR_RECEIVE.
    if (int rc = ISUPSRecvMsg(context, info, &m, unused, caller))
        return rc == ISUPERR_NO_MSG ? rc : ISUPERR_RECEIVE;
    const IndicationRow *row = indication(info->primitive);
    if (!row)
        return ISUPERR_BAD_PRIMITIVE;
    switch (row->kind) {
    // Nothing is unpacked past the header: info alone carries the confirmation, and the area stays
    // cleared.
    case Kind::Bind: return 0;
    // The unpacker's own code is returned unchanged, so callers can see codes of the message layer
    // such as SMSG_BAD_CONTENT.
    case Kind::Decode: return row->unpack(area, info, &m);
    case Kind::Congestion: {
        // The level follows two 16-bit values, which are read only to step over them: the body 0,
        // 0, 0, 0, 2 gives level 2.
        uint16_t a, b;
        uint8_t level;
        if (SUnpkU16(&a, &m) || SUnpkU16(&b, &m) || SUnpkU8(&level, &m))
            return ISUPERR_RECEIVE; // a report cut short: no congestion command
        // The report is answered here and not shown as an event. Whatever the command returns, the
        // caller gets ISUPERR_NO_MSG, with info->primitive still naming the congestion indication.
        ISUPSCongInd(context, level, caller);
        return ISUPERR_NO_MSG;
    }
    }
    // Reached only by a row whose kind has no case above.
    return ISUPERR_BAD_PRIMITIVE;
}

int ISUPSpiGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller) {
    return api::get_statistics(api::kIsup, context, stats, reset, caller);
}

// --- public calls ---

int ISUPConnectReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                   const ConEvnt *evnt) {
    // The Spi twin's last parameter, the caller id, is not among these arguments; public_call has
    // to supply it. The others must stand in the twin's own order.
    return api::public_call("ISUPConnectReq", context, ISUPSpiConnectReq, h16, h32a, h32b, h8, h32c, evnt);
}

int ISUPConnectResp(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const ConEvnt *evnt) {
    return api::public_call("ISUPConnectResp", context, ISUPSpiConnectResp, h16, h32a, h32b, h32c, evnt);
}

int ISUPConnectStatusReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                         const CnStEvnt *evnt, uint8_t evntType) {
    return api::public_call("ISUPConnectStatusReq", context, ISUPSpiConnectStatusReq, h16, h32a, h32b, h32c, evnt,
                            evntType);
}

int ISUPReleaseReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const RelEvnt *evnt) {
    return api::public_call("ISUPReleaseReq", context, ISUPSpiReleaseReq, h16, h32a, h32b, h32c, evnt);
}

int ISUPReleaseResp(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const RelEvnt *evnt) {
    return api::public_call("ISUPReleaseResp", context, ISUPSpiReleaseResp, h16, h32a, h32b, h32c, evnt);
}

int ISUPDataReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const DatEvnt *evnt) {
    return api::public_call("ISUPDataReq", context, ISUPSpiDataReq, h16, h32a, h32b, h32c, evnt);
}

int ISUPSuspendReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const SuspEvnt *evnt) {
    return api::public_call("ISUPSuspendReq", context, ISUPSpiSuspendReq, h16, h32a, h32b, h32c, evnt);
}

int ISUPResumeReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const ResmEvnt *evnt) {
    return api::public_call("ISUPResumeReq", context, ISUPSpiResumeReq, h16, h32a, h32b, h32c, evnt);
}

int ISUPStatusReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                  uint8_t evntType, const StaEvnt *evnt) {
    return api::public_call("ISUPStatusReq", context, ISUPSpiStatusReq, h16, h32a, h32b, h8, h32c, evntType, evnt);
}

int ISUPFacilityReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const FacEvnt *evnt,
                    uint8_t evntType) {
    return api::public_call("ISUPFacilityReq", context, ISUPSpiFacilityReq, h16, h32a, h32b, h32c, evnt, evntType);
}

int ISUPRawReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
               const RawEvnt *evnt, uint8_t trailer) {
    return api::public_call("ISUPRawReq", context, ISUPSpiRawReq, h16, h32a, h32b, h8, h32c, evnt, trailer);
}

// ISUPERR_NO_MSG is named to the wrapper as the exception, because an empty queue is an ordinary
// result of polling.
int ISUPRetrieveMessage(uint32_t context, IsupEvent *area, IsupEventInfo *info, uint8_t unused) {
    return api::public_call_except("ISUPRetrieveMessage", ISUPERR_NO_MSG, context, ISUPSpiRetrieveMessage, area, info,
                                   unused);
}

int ISUPGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset) {
    return api::public_call("ISUPGetApiStats", context, ISUPSpiGetApiStats, stats, reset);
}

// --- BCD ---

uint8_t ISUPASCIItoBCD(const char *digits, uint8_t *out, uint8_t outLength) {
    // Packs two digits a byte, the first in the low nibble: "123" becomes 0x21, 0x03 and returns
    // 3. An empty string also returns 0, so 0 alone does not tell a failure from no digits.
    if (!digits || !out || outLength == 0)
        return 0;
    std::memset(out, 0, outLength);
    // Wider than the returned byte, so that a string of 256 digits is seen as too long instead of
    // wrapping to 0 or a small count.
    unsigned i = 0;
    for (; digits[i]; ++i) {
        const char ch = digits[i];
        // Tested before the write: with outLength 2 the fifth digit has i = 4 and fails. The
        // digits packed so far stay in out.
        if (i >= 2u * outLength || ch < '0' || ch > '9')
            return 0;
        // The OR relies on the clearing above, as each byte is written in two halves.
        out[i / 2] |= static_cast<uint8_t>((ch - '0') << (i % 2 ? 4 : 0));
    }
    return i > 255 ? 0 : static_cast<uint8_t>(i); // the count must fit its byte
}

// The reverse of ISUPASCIItoBCD: 0x21, 0x03 with count 3 gives "123". The result needs a byte for
// its terminator, so count 3 requires outLength 4 or more.
uint8_t ISUPBCDtoASCII(const uint8_t *bcd, uint8_t count, char *out, uint8_t outLength) {
    if (!bcd || !out || count == 0 || outLength == 0 || count >= outLength)
        return 0;
    // This also writes the terminating zero, since at most outLength - 1 characters follow.
    std::memset(out, 0, outLength);
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t nibble = i % 2 ? bcd[i / 2] >> 4 : bcd[i / 2] & 0x0f;
        // Nibbles 10 to 15 are not digits; the call fails, and out keeps the characters converted
        // before it.
        if (nibble > 9)
            return 0;
        out[i] = static_cast<char>('0' + nibble);
    }
    return count;
}

} // extern "C"
