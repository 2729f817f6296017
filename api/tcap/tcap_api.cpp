// libtcapuser's calls: the simple requests, the transaction builders and request, the retrieve
// call over the table of indications, statistics. Records travel with their big-endian fields
// converted by the field tables below; only copies are converted, never the caller's records.
#include "tcapapi.h"

#include "api_fields.h"
#include "api_frame.h"

#include <algorithm>
#include <cstring>

namespace {

using api::BeField;

// Turns calls into TCAP messages and received messages into events. A request is laid out in a
// local TcapMsg, converted and sent; the builders prepare a larger message in the caller's memory,
// TCAPInitTrans first and then TCAPAddComp for each component, for TCAPTransRqst to send. In that
// message the copied records are already big-endian while the offsets, counts and end stay in host
// order until sending. The retrieve call converts a received message in place and fills the event
// from it, and TCAPGetComp then walks its components. Public calls wrap the Spi twins.
constexpr BeField kTransInfoFields[] = {{4, 2}, {18, 2}, {70, 2}, {8, 4}, {12, 4}, {24, 4}, {76, 4}, {0, 0}};
// Each table lists byte offset and width of the multi-byte fields and ends with {0, 0}. These four
// words lie 68 bytes apart.
constexpr BeField kUserInfoFields[] = {{8, 2}, {76, 2}, {144, 2}, {212, 2}, {0, 0}};
constexpr BeField kCompFields[] = {{12, 2}, {0, 0}};
// Used when the first byte of the transaction information is below 6: the word at 20 is then
// converted as well.
constexpr BeField kCompFieldsBelow6[] = {{12, 2}, {20, 2}, {0, 0}};
// The offsets and counts of a transaction (bytes 156-166).
constexpr BeField kAreaFields[] = {{156, 2}, {158, 2}, {160, 2}, {162, 2}, {164, 2}, {166, 2}, {0, 0}};
// The header words, which the manager converts for the board and leaves as received from it.
constexpr BeField kHeaderFields[] = {{8, 2}, {10, 2}, {16, 2}, {18, 2}, {22, 2}, {24, 4}, {0, 0}};

// An end index counts from message byte 11, so 21 means a message of 21 + 11 = 32 bytes.
constexpr uint16_t kFixedEnd = 21;  // the end of a message of the fixed fields only
// 157 + 11 = 168, the byte right after the last offset word at 166.
constexpr uint16_t kVarEnd = 157;   // the end index of the variable area's first byte
constexpr size_t kIndexBase = 11;   // message byte of index 0
constexpr int kCompRoom = 1065;     // room for components: 1065 - end
constexpr size_t kCompBytes = sizeof(TcapComp);

uint8_t *bytes(TcapMsg *m) { return reinterpret_cast<uint8_t *>(m); }
const uint8_t *bytes(const TcapMsg *m) { return reinterpret_cast<const uint8_t *>(m); }

// The deciding byte comes before the first field of kTransInfoFields, so it reads the same whether
// or not the transaction information has been converted. Adding and reading components must use
// the same choice.
const BeField *comp_fields(const TcapMsg &m) { return m.transInfo[0] < 6 ? kCompFieldsBelow6 : kCompFields; }

int send(uint32_t context, TcapMsg &m, uint16_t caller) { return api::send_message(api::kTcap, context, &m, caller); }

// A message of the fixed fields: [code][u16 a at 16][b at 20][u16 c at 22], end 21.
int simple(uint32_t context, uint8_t code, uint16_t a, uint8_t b, uint16_t c, uint16_t caller) {
    TcapMsg m;
    // Clears the whole message, so that fields the request does not use go out as zero and not as
    // leftovers of the stack.
    std::memset(&m, 0, sizeof m);
    m.end = kFixedEnd;
    m.primitive = code;
    m.id = a;
    m.b20 = b;
    m.w22 = c;
    return send(context, m, caller);
}

// --- retrieve ---

void decode_dat(const TcapMsg &m, size_t received, TcapEvent &ev) {
    auto &d = ev.dat;
    d.l24 = m.l24;
    std::memcpy(&d.transInfo, m.transInfo, sizeof d.transInfo);
    // Converts the event's copy; the transaction information inside the message stays big-endian.
    api::fields_to_host(reinterpret_cast<uint8_t *>(&d.transInfo), kTransInfoFields);
    d.compCount = m.compCount;
    // The user information and the parameters are taken only where they lie inside the variable
    // area and inside the bytes received.
    const auto inside = [&](size_t off, size_t len) {
        // Both ends are tested, as a short message may carry offsets that point past what arrived.
        // With 200 bytes received, offset 20 and length 12 just fit, since 168 + 32 = 200. The
        // sums are made in size_t, so two 16-bit values cannot wrap.
        return off + len <= TCAP_VAR_SIZE && offsetof(TcapMsg, var) + off + len <= received;
    };
    if (m.userInfoLength == TCAP_USER_INFO_SIZE && inside(m.userInfoOffset, TCAP_USER_INFO_SIZE)) {
        std::memcpy(&d.userInfo, m.var + m.userInfoOffset, TCAP_USER_INFO_SIZE);
        api::fields_to_host(reinterpret_cast<uint8_t *>(&d.userInfo), kUserInfoFields);
    } else {
        d.userInfo.b0[0] = 255; // absent
    }
    if (m.paramLength && inside(m.paramOffset, m.paramLength)) {
        d.paramLength = m.paramLength;
        // Points into the caller's message and copies nothing, so the parameters last as long as
        // that message is neither changed nor reused. If they do not fit, the pointer stays null
        // and the length 0 from the clearing of the event.
        ev.param = m.var + m.paramOffset;
    }
}

} // namespace

extern "C" {

// --- Spi twins ---

int TCAPSpiCoordReq(uint32_t context, uint16_t a, uint8_t b, uint16_t caller) {
    return simple(context, TCAP_COORD_REQ, a, b, 0, caller);
}

int TCAPSpiCoordResp(uint32_t context, uint16_t a, uint8_t b, uint16_t caller) {
    return simple(context, TCAP_COORD_RSP, a, b, 0, caller);
}

int TCAPSpiStateReq(uint32_t context, uint16_t a, uint8_t b, uint8_t c, uint16_t caller) {
    return simple(context, TCAP_STATE_REQ, a, b, c, caller);
}

int TCAPSpiTransRqst(uint32_t context, uint16_t id, const TcapMsg *msg, uint16_t caller) {
    if (!msg || msg->primitive != TCAP_TRANS_REQ)
        return TCAP_PARAM;
    TcapMsg m = *msg; // sent as a copy: the caller's message can be sent again as it is
    m.id = id;
    // Just the offsets and counts are still in host order here; the builders converted the
    // transaction and user information, and a second conversion would swap them back.
    api::fields_to_big(bytes(&m), kAreaFields);
    return send(context, m, caller);
}

int TCAPSpiRetainTrans(uint32_t context, uint16_t id, const TcapTransInfo *info, uint16_t caller) {
    if (!info)
        return TCAP_PARAM;
    TcapMsg m;
    std::memset(&m, 0, sizeof m);
    // The message ends where the variable area would begin: it carries the transaction information
    // and nothing after it.
    m.end = kVarEnd;
    m.primitive = TCAP_RETAIN_REQ;
    m.id = id;
    std::memcpy(m.transInfo, info, sizeof m.transInfo);
    api::fields_to_big(m.transInfo, kTransInfoFields);
    return send(context, m, caller);
}

int TCAPSpiGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller) {
    return api::get_statistics(api::kTcap, context, stats, reset, caller);
}

int TCAPSpiRetrieveMessage(uint32_t context, TcapMsg *msg, TcapEvent *ev, uint16_t caller) {
    if (!msg || !ev)
        return TCAP_PARAM; // before the get, so that the waiting message stays
    // Whatever the message does not supply reads as zero or null in the event, which decode_dat
    // relies on.
    std::memset(ev, 0, sizeof *ev);
    DispatchCommand out{};
    if (int rc = api::get_message(api::kTcap, context, msg, caller, &out))
        return rc == TCAP_NOMSG ? TCAP_NOMSG : TCAP_DRIVER; // an empty queue is no driver failure
    if (out.size == 0)
        return TCAP_NOMSG;
    // The size is in the low 16 bits, and is capped so that a larger value cannot extend the
    // checks in decode_dat past the message.
    const size_t received = std::min<size_t>(out.size & 0xffff, TCAP_MSG_SIZE);
    // Done in place, before any header word is read; TCAPGetComp later needs end in host order
    // too.
    api::fields_to_host(bytes(msg), kHeaderFields);
    ev->primitive = msg->primitive;
    ev->w18 = msg->w18;
    const uint8_t w22lo = static_cast<uint8_t>(msg->w22);
    switch (msg->primitive) {
    case TCAP_DAT_IND:
        // A data indication is the one primitive whose offsets and counts are used, here and by
        // TCAPGetComp, so it alone has them converted.
        api::fields_to_host(bytes(msg), kAreaFields);
        decode_dat(*msg, received, *ev);
        break;
    case TCAP_STA_IND:
        ev->sta.w22 = msg->w22;
        ev->sta.w18 = msg->w18;
        break;
    case TCAP_COORD_IND:
    case TCAP_COORD_CFM:
        ev->coord.b20 = msg->b20;
        ev->coord.b21 = msg->b21;
        break;
    case TCAP_SSN_STATE:
        ev->ssn.b20 = msg->b20;
        ev->ssn.b21 = msg->b21;
        ev->ssn.w22lo = w22lo;
        ev->ssn.l24 = msg->l24;
        ev->ssn.l28 = msg->l28;
        break;
    case TCAP_PC_STATE:
        ev->pc.w22lo = w22lo;
        ev->pc.l24 = msg->l24;
        ev->pc.l28 = msg->l28;
        break;
    case TCAP_RUN_STATE: ev->run.w22lo = w22lo; break;
    case TCAP_CONG_IND:
        // The board's congestion report goes to the manager as the application's level.
        api::send_congestion(api::kTcap, context, w22lo, caller, static_cast<uint8_t>(msg->w22 >> 8));
        // The report has been consumed, so the caller is told that there is no message, although
        // the event's primitive is already set.
        return TCAP_NOMSG;
    case TCAP_NOT_IND:
        std::memcpy(&ev->notice.transInfo, msg->transInfo, sizeof ev->notice.transInfo);
        api::fields_to_host(reinterpret_cast<uint8_t *>(&ev->notice.transInfo), kTransInfoFields);
        ev->notice.w22lo = w22lo;
        break;
    // An unknown primitive has also left the queue by now; the caller sees it as no message.
    default: return TCAP_NOMSG;
    }
    return 0;
}

// --- public calls ---

int TCAPCoordReq(uint32_t context, uint16_t a, uint8_t b) {
    return api::public_call("TCAPCoordReq", context, TCAPSpiCoordReq, a, b);
}

int TCAPCoordResp(uint32_t context, uint16_t a, uint8_t b) {
    return api::public_call("TCAPCoordResp", context, TCAPSpiCoordResp, a, b);
}

int TCAPStateReq(uint32_t context, uint16_t a, uint8_t b, uint8_t c) {
    return api::public_call("TCAPStateReq", context, TCAPSpiStateReq, a, b, c);
}

int TCAPTransRqst(uint32_t context, uint16_t id, const TcapMsg *msg) {
    return api::public_call("TCAPTransRqst", context, TCAPSpiTransRqst, id, msg);
}

int TCAPRetainTrans(uint32_t context, uint16_t id, const TcapTransInfo *info) {
    return api::public_call("TcapRetainTrans", context, TCAPSpiRetainTrans, id, info);
}

int TCAPGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset) {
    return api::public_call("TCAPGetApiStats", context, TCAPSpiGetApiStats, stats, reset);
}

int TCAPRetrieveMessage(uint32_t context, TcapMsg *msg, TcapEvent *ev) {
    return api::public_call_except("TCAPRetrieveMessage", TCAP_NOMSG, context, TCAPSpiRetrieveMessage, msg, ev);
}

// --- builders ---

int TCAPInitTrans(TcapMsg *msg, const TcapTransInfo *info, const TcapUserInfo *user, uint16_t paramLength,
                  const uint8_t *params) {
    if (!msg || !info)
        return TCAP_PARAM;
    // Parameters that do not fit are refused before missing ones.
    const uint16_t userLength = user ? TCAP_USER_INFO_SIZE : 0;
    // User information and parameters share the variable area, so the room for parameters shrinks
    // when user information is given.
    if (paramLength > TCAP_VAR_SIZE - userLength)
        return TCAP_OVERFLOW;
    if (paramLength && !params)
        return TCAP_PARAM;
    std::memset(msg, 0, sizeof *msg);
    msg->primitive = TCAP_TRANS_REQ;
    std::memcpy(msg->transInfo, info, sizeof msg->transInfo);
    // Converted in the message, so the caller's record keeps its host order.
    api::fields_to_big(msg->transInfo, kTransInfoFields);
    if (user) {
        std::memcpy(msg->var, user, TCAP_USER_INFO_SIZE);
        api::fields_to_big(msg->var, kUserInfoFields);
    }
    msg->userInfoLength = userLength;
    if (paramLength) {
        msg->paramOffset = userLength;
        msg->paramLength = paramLength;
        std::memcpy(msg->var + userLength, params, paramLength);
    }
    // Components follow the parameters. With no user information and 3 parameter bytes the offset
    // is 3 and the end 160, so the first component is written at byte 160 + 11 = 171.
    msg->compOffset = static_cast<uint16_t>(userLength + paramLength);
    msg->end = static_cast<uint16_t>(kVarEnd + msg->compOffset);
    return 0;
}

int TCAPAddComp(TcapMsg *msg, const TcapComp *comp, uint16_t paramLength, const uint8_t *params) {
    if (!msg)
        return TCAP_PARAM;
    // The message must have been started by TCAPInitTrans, which sets this primitive and the end
    // that the code below builds on.
    if (msg->primitive != TCAP_TRANS_REQ)
        return TCAP_UNINIT;
    const int room = kCompRoom - msg->end;
    // Checked before the pointers, so a full message gives TCAP_OVERFLOW even when comp is null.
    if (room <= static_cast<int>(kCompBytes))
        return TCAP_OVERFLOW;
    if (!comp || (paramLength && !params))
        return TCAP_PARAM;
    if (paramLength >= room - static_cast<int>(kCompBytes))
        return TCAP_OVERFLOW;
    // The end index is that of the first free byte, so adding the base gives the place to write.
    uint8_t *at = bytes(msg) + msg->end + kIndexBase;
    std::memcpy(at, comp, kCompBytes);
    api::fields_to_big(at, comp_fields(*msg));
    qb::store_be16(at + kCompBytes, paramLength);
    if (paramLength)
        std::memcpy(at + kCompBytes + 2, params, paramLength);
    // Odd parameters get a zero byte after them. The stored length does not count it, but end
    // does, and TCAPGetComp steps over it by the same rule.
    if (paramLength & 1)
        at[kCompBytes + 2 + paramLength] = 0;
    // With 3 parameter bytes the end moves by the component, 2 for the length, 3 for the bytes and
    // 1 for the padding.
    msg->end = static_cast<uint16_t>(msg->end + kCompBytes + 2 + paramLength + (paramLength & 1));
    ++msg->compCount;
    return 0;
}

int TCAPGetComp(const TcapMsg *msg, uint8_t index, TcapComp *comp, uint16_t *length, uint8_t *buffer) {
    if (!msg)
        return TCAP_PARAM;
    if (msg->primitive != TCAP_DAT_IND)
        return TCAP_UNINIT;
    if (!comp)
        return TCAP_PARAM;
    if (index >= msg->compCount)
        return TCAP_INDEX;
    // The walk stays inside the message: its last byte is end + 11.
    const size_t limit = std::min<size_t>(size_t(msg->end) + kIndexBase, TCAP_MSG_SIZE);
    // The offset must already be in host order, as a retrieve leaves it. Components vary in
    // length, so reaching one means stepping over those before it.
    size_t at = offsetof(TcapMsg, var) + msg->compOffset;
    for (unsigned i = 0;; ++i) {
        // The length word is read after it is known to lie inside the message. A count larger than
        // the components present thus ends in TCAP_INDEX, not in a read past the end.
        if (at + kCompBytes + 2 > limit)
            return TCAP_INDEX;
        const size_t plen = qb::load_be16(bytes(msg) + at + kCompBytes);
        if (at + kCompBytes + 2 + plen > limit)
            return TCAP_INDEX;
        if (i == index) {
            std::memcpy(comp, bytes(msg) + at, kCompBytes);
            api::fields_to_host(reinterpret_cast<uint8_t *>(comp), comp_fields(*msg));
            // Without both a length and a buffer the caller gets the component alone, and no word
            // of its parameters.
            if (!length || !buffer)
                return 0;
            // The length holds the buffer's size on entry and the full parameter length on return.
            // With 64 on entry and 100 bytes of parameters, 64 are copied, the length becomes 100
            // and the result is TCAP_OVERFLOW, with the component filled in.
            const size_t n = std::min<size_t>(*length, plen);
            std::memcpy(buffer, bytes(msg) + at + kCompBytes + 2, n);
            *length = static_cast<uint16_t>(plen);
            return n < plen ? TCAP_OVERFLOW : 0;
        }
        at += kCompBytes + 2 + plen + (plen & 1);
    }
}

} // extern "C"
