// libsccpuser's calls: the requests and their Spi twins, the send and statistics calls, and the
// retrieve call. Each request is encoded by the codec's request table into a message on the stack
// and sent with the send command; nothing is sent when encoding fails.
#include "sccp_codec.h"

#include "api_frame.h"

#include <cstring>

namespace {

using sccpu::RequestArgs;

// The common path of all requests. The buffer may start uninitialised because encode_request
// clears it before it writes; a failure in encoding returns before the send, so the manager never
// sees a partial message.
int request(uint32_t context, uint8_t code, const RequestArgs &args, uint16_t caller) {
    SccpMsgBuf msg;
    if (int rc = sccpu::encode_request(code, args, msg))
        return rc;
    return api::send_message(api::kSccp, context, &msg, caller);
}

// Sets only the id. A caller that forgets a pointer its request needs gets SCCPERR_NULLPTR from
// encode_request, which checks the pointers against the request's table row.
RequestArgs with_id(uint16_t id) {
    RequestArgs a;
    a.id = id;
    return a;
}

// The pointer is stored, not the ConnId, which is fine because the request is encoded before the
// call returns.
RequestArgs with_conn(const ConnId *conn) {
    RequestArgs a;
    a.conn = conn;
    return a;
}

} // namespace

extern "C" {

// --- Spi twins ---

int SCCPSpiUDataRqst(uint32_t context, uint16_t id, const SccpEventData *ev, uint16_t caller) {
    // A null record is not tested here: the table row for this code uses record bytes, so the
    // codec refuses it with SCCPERR_NULLPTR.
    RequestArgs a = with_id(id);
    a.rec = ev;
    return request(context, SCCP_UDATA_REQ, a, caller);
}

// Exactly one byte is read through value; a null pointer is refused by the codec.
int SCCPSpiCoordRqst(uint32_t context, uint16_t id, const uint8_t *value, uint16_t caller) {
    RequestArgs a = with_id(id);
    a.value = value;
    return request(context, SCCP_CRD_REQ, a, caller);
}

int SCCPSpiCoordResp(uint32_t context, uint16_t id, const uint8_t *value, uint16_t caller) {
    RequestArgs a = with_id(id);
    a.value = value;
    return request(context, SCCP_CRD_RSP, a, caller);
}

// Takes no pointers, so the null check cannot refuse it. The wire carries the id, then x, then y.
int SCCPSpiStateRqst(uint32_t context, uint16_t id, uint8_t x, uint8_t y, uint16_t caller) {
    RequestArgs a = with_id(id);
    a.a = x;
    a.b = y;
    return request(context, SCCP_STATE_REQ, a, caller);
}

// Sends both addresses of the record, the fields between and after them, and the data if there is
// any.
int SCCPSpiConnectRqst(uint32_t context, const ConnId *connId, const SccpEventData *ev, uint16_t caller) {
    RequestArgs a = with_conn(connId);
    a.rec = ev;
    return request(context, SCCP_CON_REQ, a, caller);
}

// Unlike the request, the response carries only the address at record byte 4; the one at byte 56
// is ignored.
int SCCPSpiConnectResp(uint32_t context, const ConnId *connId, const SccpEventData *ev, uint16_t caller) {
    RequestArgs a = with_conn(connId);
    a.rec = ev;
    return request(context, SCCP_CON_RSP, a, caller);
}

// A data block marked absent or of length 0 is not an error: the message then ends after the fixed
// fields.
int SCCPSpiDataRqst(uint32_t context, const ConnId *connId, const SccpData *data, uint16_t caller) {
    RequestArgs a = with_conn(connId);
    a.data = data;
    return request(context, SCCP_DAT_REQ, a, caller);
}

// Differs from the plain data request by its code and by having no zero byte between the
// connection id and the data.
int SCCPSpiEDataRqst(uint32_t context, const ConnId *connId, const SccpData *data, uint16_t caller) {
    RequestArgs a = with_conn(connId);
    a.data = data;
    return request(context, SCCP_EDAT_REQ, a, caller);
}

// The byte read through value is followed by a fixed 1 on the wire; the response sends a fixed 0
// in place of the value.
int SCCPSpiResetRqst(uint32_t context, const ConnId *connId, const uint8_t *value, uint16_t caller) {
    RequestArgs a = with_conn(connId);
    a.value = value;
    return request(context, SCCP_RESET_REQ, a, caller);
}

int SCCPSpiResetResp(uint32_t context, const ConnId *connId, uint16_t caller) {
    return request(context, SCCP_RESET_RSP, with_conn(connId), caller);
}

// The unnamed pointer is ignored and may be null; the message holds just the code and the
// connection id.
int SCCPSpiDAckRqst(uint32_t context, const ConnId *connId, const void *, uint16_t caller) {
    return request(context, SCCP_DACK_REQ, with_conn(connId), caller);
}

// Reads a different part of the record from the connect calls: one address at byte 4, the byte at
// offset 1 and the data block at byte 60.
int SCCPSpiReleaseRqst(uint32_t context, const ConnId *connId, const SccpEventData *rel, uint16_t caller) {
    RequestArgs a = with_conn(connId);
    a.rec = rel;
    return request(context, SCCP_DISC_REQ, a, caller);
}

// The connection id is followed by four zero bytes, so the caller supplies nothing else.
int SCCPSpiConnAuditRqst(uint32_t context, const ConnId *connId, uint16_t caller) {
    return request(context, SCCP_CNST_REQ, with_conn(connId), caller);
}

int SCCPSpiInactResp(uint32_t context, const ConnId *connId, uint16_t caller) {
    return request(context, SCCP_INACT_RSP, with_conn(connId), caller);
}

// Does not go through the codec: no message is built, and the request goes straight to the shared
// statistics call.
int SCCPSpiGetStats(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller) {
    return api::get_statistics(api::kSccp, context, stats, reset, caller);
}

// Gets one waiting message, decodes it into the two records, and deals with congestion reports
// itself. The caller may use the records only when the result is 0.
int SCCPSpiRetrieveMessage(uint32_t context, SccpEventData *ev, SccpEventInfo *info, uint8_t, uint16_t caller) {
    if (!ev || !info)
        return SCCPERR_NULLPTR; // before the get, so that the waiting message is not lost
    SccpMsgBuf msg;
    std::memset(&msg, 0, sizeof msg); // never decode what an earlier get left
    DispatchCommand out{};
    if (int rc = api::get_message(api::kSccp, context, &msg, caller, &out))
        return rc;
    // The primitive code comes with the command, not in the message bytes. It is stored before
    // decoding, so it is set even when the decode fails, and a code the codec does not know
    // returns 0 with nothing but this field filled in.
    info->primitive = static_cast<uint8_t>(out.word4);
    bool congestion = false;
    // Fields decoded before the message ran short stay written when this returns an error.
    if (int rc = sccpu::decode_indication(info->primitive, msg, *ev, *info, &congestion))
        return rc;
    if (!congestion)
        return 0;
    // The board's congestion report goes back to the manager as the application's level; the
    // application sees only the manager's congestion event.
    if (int rc = api::send_congestion(api::kSccp, context, ev->raw[2], caller))
        return rc;
    // The report has been consumed and its level, decoded into raw[2], passed on, so the caller is
    // told that there was no message, although both records have been written to.
    return SCCPERR_NOMSG;
}

// Sends a message that the caller has already encoded; neither its content nor its indexes are
// checked here.
int SendSccpEvt(uint32_t context, SccpMsgBuf *msg, uint16_t caller) {
    return api::send_message(api::kSccp, context, msg, caller);
}

// --- public calls ---

int SCCPUDataRqst(uint32_t context, uint16_t id, const SccpEventData *ev) {
    // The public calls share this pattern: public_call gets the public name, the Spi twin and the
    // twin's arguments. The caller id is absent from the public signature and has to be supplied
    // by public_call.
    return api::public_call("SCCPUDataRqst", context, SCCPSpiUDataRqst, id, ev);
}

int SCCPCoordRqst(uint32_t context, uint16_t id, const uint8_t *value) {
    return api::public_call("SCCPCoordRqst", context, SCCPSpiCoordRqst, id, value);
}

int SCCPCoordResp(uint32_t context, uint16_t id, const uint8_t *value) {
    return api::public_call("SCCPCoordResp", context, SCCPSpiCoordResp, id, value);
}

int SCCPStateRqst(uint32_t context, uint16_t id, uint8_t a, uint8_t b) {
    return api::public_call("SCCPStateRqst", context, SCCPSpiStateRqst, id, a, b);
}

int SCCPConnectRqst(uint32_t context, const ConnId *connId, const SccpEventData *ev) {
    return api::public_call("SCCPConnectRqst", context, SCCPSpiConnectRqst, connId, ev);
}

int SCCPConnectResp(uint32_t context, const ConnId *connId, const SccpEventData *ev) {
    return api::public_call("SCCPConnectResp", context, SCCPSpiConnectResp, connId, ev);
}

int SCCPDataRqst(uint32_t context, const ConnId *connId, const SccpData *data) {
    return api::public_call("SCCPDataRqst", context, SCCPSpiDataRqst, connId, data);
}

int SCCPEDataRqst(uint32_t context, const ConnId *connId, const SccpData *data) {
    return api::public_call("SCCPEDataRqst", context, SCCPSpiEDataRqst, connId, data);
}

int SCCPResetRqst(uint32_t context, const ConnId *connId, const uint8_t *value) {
    return api::public_call("SCCPResetRqst", context, SCCPSpiResetRqst, connId, value);
}

int SCCPResetResp(uint32_t context, const ConnId *connId) {
    return api::public_call("SCCPResetResp", context, SCCPSpiResetResp, connId);
}

// The last pointer is handed on only to match the twin's signature; the twin ignores it.
int SCCPDAckRqst(uint32_t context, const ConnId *connId, const void *unused) {
    return api::public_call("SCCPDAckRqst", context, SCCPSpiDAckRqst, connId, unused);
}

int SCCPReleaseRqst(uint32_t context, const ConnId *connId, const SccpEventData *rel) {
    return api::public_call("SCCPReleaseRqst", context, SCCPSpiReleaseRqst, connId, rel);
}

int SCCPConnAuditRqst(uint32_t context, const ConnId *connId) {
    return api::public_call("SCCPConnAuditRqst", context, SCCPSpiConnAuditRqst, connId);
}

int SCCPInactResp(uint32_t context, const ConnId *connId) {
    return api::public_call("SCCPInactResp", context, SCCPSpiInactResp, connId);
}

int SCCPGetStats(uint32_t context, ApiStats *stats, uint8_t reset) {
    return api::public_call("SCCPGetStats", context, SCCPSpiGetStats, stats, reset);
}

// The last argument is likewise passed through and ignored. Null records are refused by the twin
// before a message is taken.
int SCCPRetrieveMessage(uint32_t context, SccpEventData *ev, SccpEventInfo *info, uint8_t unused) {
    return api::public_call("SCCPRetrieveMessage", context, SCCPSpiRetrieveMessage, ev, info, unused);
}

} // extern "C"
