// libmtp3user and libm3uauser, built from this one source: MTP_M3UA selects the service's row of
// mtp3svc.h, its command senders and its public names. Every request is packed into a zeroed pack
// buffer so that it begins at the service's start index, and sent with the size word end + 12.
#include "mtp_decode.h"
#include "mtppack_msg.h"

#include "api_frame.h"

#if MTP_M3UA
#include "m3uaapi.h"
#define MTP_API_NAME "M3UA"
// Pasting builds the exported symbol, so MTP_PUBLIC(Flow) becomes M3UAFlow here and MTP3Flow in
// the other build. One body must therefore match the declarations of both API headers.
#define MTP_PUBLIC(n) M3UA##n
#define MTP_TWIN(n) M3UASpi##n
#else
#include "mtp3api.h"
#define MTP_API_NAME "MTP3"
#define MTP_PUBLIC(n) MTP3##n
#define MTP_TWIN(n) MTP3Spi##n
#endif

#include <cstring>

namespace {

#if MTP_M3UA
// The shared bodies below reach the service only through these two references, which must name the
// same service.
constexpr const mtp::Service &kSvc = mtp::kM3ua;
constexpr const api::Senders &kSenders = api::kM3ua;
#else
constexpr const mtp::Service &kSvc = mtp::kMtp3;
constexpr const api::Senders &kSenders = api::kMtp3;
#endif

constexpr int kFields = 14;                                  // [24][a][b][c][f][d][e]
constexpr int kDataAt = kSvc.msg_start + kFields;            // where the data of a data request goes
constexpr int kMaxData = static_cast<int>(kSvc.data_limit()) - kDataAt; // 1346 (1506)

// The packers write backwards from the index given to the constructor, so a message is complete
// only when its start has come down to exactly msg_start. A field list that disagrees with the
// reserved room is refused here and not sent. The 12 added to end is the header before the data
// area; the size also counts the unused bytes below msg_start.
int send(uint32_t context, mtp::PackedMessage &msg, uint16_t caller) {
    if (!msg.begins_at(kSvc.msg_start))
        return ORVERR_BAD_SIZE;
    return api::send_message(kSenders, context, &msg.m, caller, static_cast<uint32_t>(msg.m.end + 12));
}

// [56][a][flag]: MTP3's extended status registration.
[[maybe_unused]] int xsta(uint32_t context, int16_t a, uint8_t flag, uint16_t caller) {
    // Room for code, a and flag: 1 + 2 + 1 = 4 bytes.
    mtp::PackedMessage msg(kSvc.msg_start + 4);
    msg.u8(flag).s16(a).u8(MTP3_XSTA_REQ);
    return send(context, msg, caller);
}

} // namespace

// Ties the computed room to the limits that the public headers state as plain numbers.
static_assert(kMaxData == (MTP_M3UA ? 1506 : 1346), "the data request's room");

extern "C" {

int MTP_TWIN(SendData)(uint32_t context, int16_t a, uint32_t b, uint32_t c, uint8_t d, uint8_t e,
                       const uint8_t *data, int16_t length, uint8_t f, uint16_t caller) {
    // Must precede the copy: a negative length would turn into a huge size_t.
    if (length < 0 || length > kMaxData)
        return ORVERR_BAD_SIZE;
    if (!data && length > 0)
        return ORVERR_BAD_ARGUMENT;
    mtp::PackedMessage msg(kDataAt);
    if (length > 0)
        std::memcpy(msg.m.data + kDataAt, data, static_cast<size_t>(length));
    // Only end moves; start stays at kDataAt, so the fields go in directly before the data. With 3
    // data bytes, end is msg_start + 17 and the size sent is msg_start + 29.
    msg.m.end = static_cast<int16_t>(kDataAt + length);
    // Last field first, because each call prepends. On the wire f lies between c and d, although
    // it is the last parameter.
    msg.u8(e).u8(d).u8(f).u32(c).u32(b).s16(a).u8(MTP3_DATA_REQ);
    return send(context, msg, caller);
}

int MTP_PUBLIC(SendData)(uint32_t context, int16_t a, uint32_t b, uint32_t c, uint8_t d, uint8_t e,
                         const uint8_t *data, int16_t length, uint8_t f) {
    return api::public_call(MTP_API_NAME "SendData", context, MTP_TWIN(SendData), a, b, c, d, e, data, length, f);
}

int MTP_TWIN(Flow)(uint32_t context, int16_t a, int16_t flag, uint16_t caller) {
    mtp::PackedMessage msg(kSvc.msg_start + 5);
    // The flag is inverted on the wire: 0 sends 1, and any other value, such as 5, sends 0.
    msg.s16(flag == 0 ? 1 : 0).s16(a).u8(MTP3_FLOW_REQ);
    return send(context, msg, caller);
}

int MTP_PUBLIC(Flow)(uint32_t context, int16_t a, int16_t flag) {
    return api::public_call(MTP_API_NAME "Flow", context, MTP_TWIN(Flow), a, flag);
}

#if MTP_M3UA
int M3UASpiPcStatus(uint32_t context, int16_t a, uint32_t pointCode, uint16_t caller) {
    mtp::PackedMessage msg(kSvc.msg_start + 7);
    // 4 + 2 + 1 bytes fill the 7 reserved above.
    msg.u32(pointCode).s16(a).u8(M3UA_PCSTA_REQ);
    return send(context, msg, caller);
}

int M3UAPcStatus(uint32_t context, int16_t a, uint32_t pointCode) {
    return api::public_call("M3UAPcStatus", context, M3UASpiPcStatus, a, pointCode);
}
#else
int MTP3SpiRegXStaReq(uint32_t context, int16_t a, uint16_t caller) { return xsta(context, a, 1, caller); }
int MTP3SpiDeregXStaReq(uint32_t context, int16_t a, uint16_t caller) { return xsta(context, a, 0, caller); }

int MTP3RegXStaReq(uint32_t context, int16_t a) {
    return api::public_call("MTP3RegXStaReq", context, MTP3SpiRegXStaReq, a);
}
int MTP3DeregXStaReq(uint32_t context, int16_t a) {
    return api::public_call("MTP3DeregXStaReq", context, MTP3SpiDeregXStaReq, a);
}
#endif

int MTP_TWIN(GetApiStats)(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller) {
    return api::get_statistics(kSenders, context, stats, reset, caller);
}

int MTP_PUBLIC(GetApiStats)(uint32_t context, ApiStats *stats, uint8_t reset) {
    return api::public_call(MTP_API_NAME "GetApiStats", context, MTP_TWIN(GetApiStats), stats, reset);
}

int MTP_TWIN(RetrieveMessage)(uint32_t context, MtpEvent *event, int16_t *length, uint16_t caller) {
    if (!event || !length)
        return ORVERR_BAD_ARGUMENT; // before the get: the frame stays
    MsgBuffer m{};
    DispatchCommand out{};
    // The get's own error code is dropped here, so a caller cannot tell a failure from an empty
    // queue.
    if (api::get_message(kSenders, context, &m, caller, &out) != 0 || out.size == 0)
        return static_cast<int>(kSvc.no_msg());
    // out.size bounds the indexes found in the frame. For an unknown primitive *length may already
    // be written although the event is untouched.
    return mtp::decode_event(kSvc, m, out.size, *event, *length);
}

int MTP_PUBLIC(RetrieveMessage)(uint32_t context, MtpEvent *event, int16_t *length) {
    return api::public_call(MTP_API_NAME "RetrieveMessage", context, MTP_TWIN(RetrieveMessage), event, length);
}

} // extern "C"
