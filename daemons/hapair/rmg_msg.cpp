// The mate datagram's bytes: building one and deciding what a received one is. No socket and no
// shared state here, so that the fuzz target runs it alone.
#include "rmg.h"

#include "qb_bytes.h"

#include <cstring>

static const char kSignature[4] = {'R', 'G', 'M', 'R'};

bool RmgIsMsgType(uint32_t type)
{
    if (type == RMG_HEARTBEAT || type == RMG_FAILURE)
        return true;
    // ACTV, SWOVER, TKOVER, UPTKOV, DNSWOV: 0x200020x1 request, x2 confirm, x3 reject.
    const uint32_t group = (type >> 4) & 0xF, kind = type & 0xF;
    return (type & 0xFFFFFF00u) == 0x20002000u && group >= 2 && group <= 6 && kind >= 1 && kind <= 3;
}

void RmgMsgEncode(uint32_t type, uint8_t node, uint8_t reason, uint8_t netStatus, bool extracting,
                  uint8_t out[sizeof(RmgMsg)])
{
    std::memset(out, 0, sizeof(RmgMsg));
    std::memcpy(out + offsetof(RmgMsg, signature), kSignature, sizeof kSignature);
    qb::store_u32(out + offsetof(RmgMsg, type), type);
    out[offsetof(RmgMsg, version)] = 1;
    out[offsetof(RmgMsg, node)] = node;
    out[offsetof(RmgMsg, reason)] = reason;
    out[offsetof(RmgMsg, netStatus)] = netStatus;
    out[offsetof(RmgMsg, extracting)] = extracting ? 1 : 0;
}

RmgRxVerdict RmgMsgDecode(const uint8_t *data, size_t len, RmgRxMsg *msg)
{
    *msg = RmgRxMsg{};
    if (len < sizeof(RmgMsg))
        return RMG_RX_SHORT;
    if (len > sizeof(RmgMsg))
        return RMG_RX_LONG;
    msg->signature = qb::load_u32(data + offsetof(RmgMsg, signature));
    if (std::memcmp(data + offsetof(RmgMsg, signature), kSignature, sizeof kSignature) != 0)
        return RMG_RX_BAD_SIGNATURE;
    msg->type = qb::load_u32(data + offsetof(RmgMsg, type));
    if (!RmgIsMsgType(msg->type))
        return RMG_RX_BAD_TYPE;
    msg->node = data[offsetof(RmgMsg, node)];
    msg->reason = data[offsetof(RmgMsg, reason)];
    msg->value = data[offsetof(RmgMsg, netStatus)];
    if (data[offsetof(RmgMsg, extracting)] != 0)
        msg->value += 0x10000;
    return RMG_RX_POST;
}
