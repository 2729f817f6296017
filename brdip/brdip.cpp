// libbrdip: the builders and the reply decoder, thin entries over the command table.
#include "brdip.h"
#include "brdip_tables.h"

#include "qb_bytes.h"

#include <cstring>
#include <initializer_list>

using namespace brdip;
using qb::conv::convert;
using qb::conv::Dir;

namespace {

// One builder argument: a record (or NULL) or a word, as the command's row reads it.
struct Value {
    // Null for a word argument, and for a record the caller left out. The kind in the command's
    // row decides which of the two fields build() reads.
    const void *record;
    uint32_t word;
};
Value r(const void *p) { return {p, 0}; }
Value w(uint32_t v) { return {nullptr, v}; }

// Shared body of the builders. The values must come in the order of the row's args, because each
// one is matched to its ArgSpec by position alone. Both checks run before the first write, so a
// rejected size or pointer leaves the message as it was.
uint32_t build(uint32_t number, void *message, uint32_t tag, std::initializer_list<Value> values) {
    // Used without a null test: each number the builders pass has a row in the command table. A
    // new builder needs its row first.
    const IpCommand *c = find_command(number);
    if (!message)
        return c->request_size;
    uint8_t *m = static_cast<uint8_t *>(message);
    // The length is still in host order here, as qbipAddress stored it. So qbipAddress has to run
    // first, with exactly the size this builder returned for a NULL message.
    if (qb::load_u16(m + 4) != c->request_size)
        return QBIP_INVALID_SIZE;
    const Value *v = values.begin();
    // Only ArgKind::Record insists on a pointer. An OptRecord may be null and is zero-filled
    // below.
    for (size_t i = 0; i < values.size(); ++i)
        if (c->args[i].kind == ArgKind::Record && !v[i].record)
            return QBIP_NULL_POINTER;

    // Zeroed so that the completion code, word4 and the reserved words go out as 0.
    IpCommandHeader h{};
    h.command = c->number;
    h.type = QBIP_TYPE_REQUEST;
    h.caller_tag = tag;
    std::memcpy(m + kPacketHeader, &h, sizeof h);
    size_t at = kRequestData;
    // Packs the arguments back to back from byte 44. For UDP_CONFIG the index lands at 44 and the
    // 44-byte record at 48, ending at 92, the row's request size. Nothing here checks the end, so
    // the sizes in a row must add up to its request size.
    for (size_t i = 0; i < values.size(); ++i) {
        const ArgSpec &a = c->args[i];
        if (a.kind == ArgKind::Word)
            qb::store_u32(m + at, v[i].word);
        else if (v[i].record)
            std::memcpy(m + at, v[i].record, a.size);
        else
            std::memset(m + at, 0, a.size); // an optional record left out: no address, no parameters
        at += a.size;
    }
    // Conversion comes last because it works in place on the values just stored in host order. The
    // PacketHeader is left in host order.
    convert(kHeader, m + kPacketHeader, sizeof h, Dir::ToBoard);
    // An error here comes after the message has been filled and its command header converted, so
    // the buffer is no longer in its earlier state.
    return conv_result(convert(*c->data, m + kRequestData, c->request_size - kRequestData, Dir::ToBoard));
}

} // namespace

extern "C" {

uint32_t qbipAddress(void *message, int32_t size, uint8_t board, uint16_t host_channel) {
    if (!message)
        return QBIP_NULL_POINTER;
    // The cast keeps the comparison signed, so a negative size is refused instead of turning into
    // a huge unsigned one. The upper limit is what the 16-bit length field can hold.
    if (size < static_cast<int32_t>(kPacketHeader) || size > 0xFFFF)
        return QBIP_INVALID_SIZE;
    std::memset(message, 0, static_cast<size_t>(size));
    uint8_t *m = static_cast<uint8_t *>(message);
    qb::store_u16(m, host_channel);
    // Board 3 gives 0x03F2.
    qb::store_u16(m + 2, static_cast<uint16_t>(board << 8 | QBIP_CHANNEL));
    qb::store_u16(m + 4, static_cast<uint16_t>(size));
    return 0;
}

uint32_t qbipNetworkConfig(void *m, uint32_t tag, const NetworkConfigRecord *config) {
    return build(QBIP_NETWORK_CONFIG, m, tag, {r(config)});
}
uint32_t qbipNetworkInfo(void *m, uint32_t tag) { return build(QBIP_NETWORK_INFO, m, tag, {}); }
uint32_t qbipUdpSummary(void *m, uint32_t tag) { return build(QBIP_UDP_SUMMARY, m, tag, {}); }
// The index goes before the record, as in the other indexed config commands.
uint32_t qbipUdpConfig(void *m, uint32_t tag, uint32_t index, const UdpConfigRecord *config) {
    return build(QBIP_UDP_CONFIG, m, tag, {w(index), r(config)});
}
uint32_t qbipUdpInfo(void *m, uint32_t tag, uint32_t index) { return build(QBIP_UDP_INFO, m, tag, {w(index)}); }
uint32_t qbipUdpStats(void *m, uint32_t tag, uint32_t index, uint32_t word) {
    return build(QBIP_UDP_STATS, m, tag, {w(index), w(word)});
}
uint32_t qbipProtoSummary(void *m, uint32_t tag) { return build(QBIP_PROTO_SUMMARY, m, tag, {}); }
uint32_t qbipProtoConfig(void *m, uint32_t tag, uint32_t index, const ProtoConfigRecord *config) {
    return build(QBIP_PROTO_CONFIG, m, tag, {w(index), r(config)});
}
uint32_t qbipProtoInfo(void *m, uint32_t tag, uint32_t index) { return build(QBIP_PROTO_INFO, m, tag, {w(index)}); }
uint32_t qbipProtoStats(void *m, uint32_t tag, uint32_t index, uint32_t word) {
    return build(QBIP_PROTO_STATS, m, tag, {w(index), w(word)});
}
uint32_t qbipRouteTable(void *m, uint32_t tag) { return build(QBIP_ROUTE_TABLE, m, tag, {}); }
// Address at byte 44, mask at 76, interface at 108: 112 bytes in all.
uint32_t qbipRouteAdd(void *m, uint32_t tag, const AddressRecord *address, const AddressRecord *mask,
                      uint32_t interface) {
    return build(QBIP_ROUTE_ADD, m, tag, {r(address), r(mask), w(interface)});
}
uint32_t qbipRouteAddGw(void *m, uint32_t tag, const AddressRecord *address, const AddressRecord *mask,
                        const AddressRecord *gateway) {
    return build(QBIP_ROUTE_ADD_GW, m, tag, {r(address), r(mask), r(gateway)});
}
uint32_t qbipRouteDelete(void *m, uint32_t tag, const AddressRecord *address, const AddressRecord *mask,
                         uint32_t interface) {
    return build(QBIP_ROUTE_DEL, m, tag, {r(address), r(mask), w(interface)});
}
uint32_t qbipRouteDeleteGw(void *m, uint32_t tag, const AddressRecord *address, const AddressRecord *mask,
                           const AddressRecord *gateway) {
    return build(QBIP_ROUTE_DEL_GW, m, tag, {r(address), r(mask), r(gateway)});
}
// The address may be NULL and is then sent as a record with tag 0; the mask is required.
uint32_t qbipRouteGet(void *m, uint32_t tag, const AddressRecord *address, const AddressRecord *mask) {
    return build(QBIP_ROUTE_GET, m, tag, {r(address), r(mask)});
}
uint32_t qbipIfaceSummary(void *m, uint32_t tag) { return build(QBIP_IFACE_SUMMARY, m, tag, {}); }
uint32_t qbipIfaceConfig(void *m, uint32_t tag, uint32_t index, const IfaceConfigRecord *config) {
    return build(QBIP_IFACE_CONFIG, m, tag, {w(index), r(config)});
}
uint32_t qbipIfaceInfo(void *m, uint32_t tag, uint32_t index) { return build(QBIP_IFACE_INFO, m, tag, {w(index)}); }
uint32_t qbipIfaceStats(void *m, uint32_t tag, uint32_t index, uint32_t word) {
    return build(QBIP_IFACE_STATS, m, tag, {w(index), w(word)});
}
uint32_t qbipEthSummary(void *m, uint32_t tag) { return build(QBIP_ETH_SUMMARY, m, tag, {}); }
uint32_t qbipEthConfig(void *m, uint32_t tag, uint32_t index, const EthConfigRecord *config) {
    return build(QBIP_ETH_CONFIG, m, tag, {w(index), r(config)});
}
uint32_t qbipEthInfo(void *m, uint32_t tag, uint32_t index) { return build(QBIP_ETH_INFO, m, tag, {w(index)}); }
uint32_t qbipEthStats(void *m, uint32_t tag, uint32_t index, uint32_t word) {
    return build(QBIP_ETH_STATS, m, tag, {w(index), w(word)});
}
uint32_t qbipEthMonitor(void *m, uint32_t tag, uint32_t index, uint32_t word) {
    return build(QBIP_ETH_MONITOR, m, tag, {w(index), w(word)});
}
uint32_t qbipPingSummary(void *m, uint32_t tag) { return build(QBIP_PING_SUMMARY, m, tag, {}); }
// Only second is required. A NULL first or params is sent as zeros, and the request keeps its full
// 152 bytes.
uint32_t qbipPingStart(void *m, uint32_t tag, const AddressRecord *first, const AddressRecord *second,
                       const PingParams *params) {
    return build(QBIP_PING_START, m, tag, {r(first), r(second), r(params)});
}
uint32_t qbipPingStop(void *m, uint32_t tag, const AddressRecord *first, const AddressRecord *second) {
    return build(QBIP_PING_STOP, m, tag, {r(first), r(second)});
}
uint32_t qbipPingInfo(void *m, uint32_t tag, const AddressRecord *first, const AddressRecord *second) {
    return build(QBIP_PING_INFO, m, tag, {r(first), r(second)});
}
uint32_t qbipPingStats(void *m, uint32_t tag, const AddressRecord *first, const AddressRecord *second, uint32_t word) {
    return build(QBIP_PING_STATS, m, tag, {r(first), r(second), w(word)});
}

// Since the conversion is in place, pass each received message only once: on a little-endian host
// a second call would swap the numbers back. From the header conversion on, the header is returned
// even with an error status, so the caller can still read its tag and codes.
IpCommandHeader *qbipReply(void *message, int16_t length, uint32_t *status) {
    if (!status)
        return nullptr;
    *status = 0;
    if (!message) {
        *status = QBIP_NULL_POINTER;
        return nullptr;
    }
    // Going through uint16_t recovers lengths above 32767: a length of 40000 arrives as -25536 and
    // becomes 40000 again.
    const size_t len = static_cast<uint16_t>(length);
    if (len < kRequestData) {
        *status = QBIP_TOO_SMALL;
        return nullptr;
    }
    uint8_t *m = static_cast<uint8_t *>(message);
    IpCommandHeader *h = reinterpret_cast<IpCommandHeader *>(m + kPacketHeader);
    // Must precede the loads below, which expect host order.
    convert(kHeader, m + kPacketHeader, sizeof(IpCommandHeader), Dir::ToHost);
    const uint32_t command = qb::load_u32(m + kPacketHeader), type = qb::load_u32(m + kPacketHeader + 4);
    const uint32_t code = qb::load_u32(m + kPacketHeader + 12);
    // The board's own error outranks the type and size checks. On this and the other early returns
    // below, everything behind the first command header stays unconverted.
    if (code != 0) {
        *status = code;
        return h;
    }
    if (type == QBIP_TYPE_UNKNOWN) {
        *status = QBIP_UNKNOWN_COMMAND;
        return h;
    }
    if (type != QBIP_TYPE_REPLY) {
        *status = QBIP_INVALID_TYPE;
        return h;
    }
    const IpCommand *c = find_command(command);
    if (!c) {
        *status = QBIP_UNKNOWN_COMMAND;
        return h;
    }
    // reply_minimum does not count the 8-byte PacketHeader, so NETWORK_CONFIG with 140 needs 148
    // received bytes. The smallest minimum in the table is 80, which also guarantees that the
    // echoed header is complete and that len - kReplyData cannot wrap.
    if (len - kPacketHeader < c->reply_minimum) {
        *status = QBIP_TOO_SMALL;
        return h;
    }
    // The echoed request header lies at bytes 44 to 79. The echoed request data is not converted
    // separately; the command's table covers what starts at byte 80.
    convert(kHeader, m + kRequestData, sizeof(IpCommandHeader), Dir::ToHost);
    *status = conv_result(convert(*c->data, m + kReplyData, len - kReplyData, Dir::ToHost));
    return h;
}

} // extern "C"
