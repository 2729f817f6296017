// Field tables of the IP-interface records and the command table.
#include "brdip_tables.h"

#include <iterator>

namespace brdip {

using namespace qb::conv;

namespace {

// IPv4 uses only the first address word, so the other three are left as they are; the IPv6 rows
// convert all four.
constexpr FieldRow kIpv4Rows[] = {be32(4)};
constexpr FieldRow kIpv6Rows[] = {be32(4, 4)};
constexpr FieldTable kIpv4 = table(kIpv4Rows, 32), kIpv6 = table(kIpv6Rows, 32);
// A null table means that nothing behind the tag needs converting. Tag 0 is also what build()
// produces when it zero-fills an optional address. The tags themselves need no be32 row, as
// 0x44444444 reads the same in either byte order.
constexpr Choice kAddressTags[] = {
    {QBIP_ADDR_IPV4, &kIpv4}, {QBIP_ADDR_IPV6, &kIpv6}, {QBIP_ADDR_NONE, nullptr}, {QBIP_ADDR_UNUSED, nullptr}};
constexpr FieldRow kAddressRows[] = {select(0, kAddressTags)};
constexpr FieldTable kAddress = table(kAddressRows, sizeof(AddressRecord));
// Places one AddressRecord at byte off of an enclosing record, so that its tag picks the
// conversion there too.
constexpr FieldRow addr(uint16_t off) { return group(off, 1, sizeof(AddressRecord), &kAddress); }

constexpr FieldRow kNetCfgRows[] = {be32(0), addr(4), be32(36, 8)};
constexpr FieldTable kNetCfg = table(kNetCfgRows, sizeof(NetworkConfigRecord));

// Bytes 4 to 27 are the record's byte array and must not be swapped, hence the gap between the
// rows.
constexpr FieldRow kCfgRows[] = {be32(0), be32(28, 4)};
constexpr FieldTable kCfg = table(kCfgRows, sizeof(UdpConfigRecord));

// These offsets count from the start of the RouteEntry, not of its union, since the choice is made
// inside the whole entry. Bytes 96 to 123 of the interface form are plain bytes and get no row.
constexpr FieldRow kRouteIfaceRows[] = {be32(76), be32(80, 4)};
constexpr FieldRow kRouteGwRows[] = {addr(76), be32(108, 4)};
constexpr FieldTable kRouteIface = table(kRouteIfaceRows, sizeof(RouteEntry));
constexpr FieldTable kRouteGw = table(kRouteGwRows, sizeof(RouteEntry));
// The kind decides how the 48 union bytes at 76 are read. QBIP_ROUTE_NONE leaves them unconverted.
constexpr Choice kRouteKinds[] = {
    {QBIP_ROUTE_IFACE, &kRouteIface}, {QBIP_ROUTE_GATEWAY, &kRouteGw}, {QBIP_ROUTE_NONE, nullptr}};
// The kind at byte 0 has no be32 row because its values are byte palindromes. The select covers
// bytes 76 to 123, and the fixed words resume at 124.
constexpr FieldRow kRouteRows[] = {be32(4),  be32(8),     addr(12), addr(44), select(0, kRouteKinds),
                                   be32(124, 9), be32(160), be32(164, 3)};
constexpr FieldTable kRoute = table(kRouteRows, sizeof(RouteEntry));

// Two routes of 176 bytes from byte 4 end at 356, where the options begin.
constexpr FieldRow kIfaceCfgRows[] = {be32(0), group(4, 2, sizeof(RouteEntry), &kRoute), be32(356, 16), be32(420, 4)};
constexpr FieldTable kIfaceCfg = table(kIfaceCfgRows, sizeof(IfaceConfigRecord));

// Bytes 4 to 11 are a byte array and stay unswapped.
constexpr FieldRow kEthCfgRows[] = {be32(0), be32(12), be32(16), be32(20, 3)};
constexpr FieldTable kEthCfg = table(kEthCfgRows, sizeof(EthConfigRecord));

// The gap from 20 to 27 is the byte array between the two runs of words.
constexpr FieldRow kPingParamsRows[] = {be32(0, 5), be32(28, 4)};
constexpr FieldTable kPingParams = table(kPingParamsRows, sizeof(PingParams));
constexpr FieldRow kPingReplyRows[] = {be32(0), addr(4), be32(36, 4)};
constexpr FieldTable kPingReply = table(kPingReplyRows, sizeof(PingReplyEntry));
// Ten entries of 52 bytes from byte 12 end at 532.
constexpr FieldRow kPingTableRows[] = {be32(0, 3), group(12, 10, sizeof(PingReplyEntry), &kPingReply), be32(532),
                                       be32(536, 5)};
constexpr FieldTable kPingTable = table(kPingTableRows, sizeof(PingReplyTable));
// The parts follow each other without gaps: 64 + 44 = 108, 108 + 556 = 664, and four words reach
// 680.
constexpr FieldRow kPingInfoRows[] = {addr(0), addr(32), group(64, 1, sizeof(PingParams), &kPingParams),
                                      group(108, 1, sizeof(PingReplyTable), &kPingTable), be32(664, 4)};
constexpr FieldTable kPingInfo = table(kPingInfoRows, sizeof(PingInfo));
// Unlike PingInfo this has no PingParams, so the reply table moves up to 64 and the 34 counter
// words start at 620.
constexpr FieldRow kPingRunRows[] = {addr(0), addr(32), group(64, 1, sizeof(PingReplyTable), &kPingTable),
                                     be32(620, 34), be32(756, 4)};
constexpr FieldTable kPingRun = table(kPingRunRows, sizeof(PingRun));

// Summary pages: total, start and four words, then the entry slots.
constexpr FieldRow kUdpSlotRows[] = {be32(0), be32(4, 5), be32(24, 26), be32(128, 4)};
// The slot is one index word, a 5-word entry, the 26 counters and four words: 4 + 20 + 104 + 16 =
// 144. The interface and Ethernet slots follow the same plan with their own entry and counter
// sizes.
constexpr FieldTable kUdpSlot = table(kUdpSlotRows, 144);
constexpr FieldRow kIfaceSlotRows[] = {be32(0), be32(4, 5), be32(24, 96), be32(408, 4)};
constexpr FieldTable kIfaceSlot = table(kIfaceSlotRows, 424);
constexpr FieldRow kEthSlotRows[] = {be32(0), be32(4, 7), be32(32, 75), be32(332, 4)};
constexpr FieldTable kEthSlot = table(kEthSlotRows, 348);

// Command data, from byte 80 of a reply (byte 44 of a request: the same map up to its size).
constexpr FieldRow kNetConfigRows[] = {group(0, 1, sizeof(NetworkConfigRecord), &kNetCfg)};
constexpr FieldRow kNetInfoRows[] = {group(0, 1, sizeof(NetworkConfigRecord), &kNetCfg), be32(68, 14)};
constexpr FieldRow kUdpSummaryRows[] = {be32(0), be32(4), be32(8, 4), page(group(24, 8, 144, &kUdpSlot), 0)};
constexpr FieldRow kConfigRows[] = {be32(0), group(4, 1, sizeof(UdpConfigRecord), &kCfg)};
// A request carries only the leading index, while a reply continues with the config record, five
// entry words at 48 and four more at 68.
constexpr FieldRow kInfoRows[] = {be32(0), group(4, 1, sizeof(UdpConfigRecord), &kCfg), be32(48, 5), be32(68, 4)};
constexpr FieldRow kStatsRows[] = {be32(0), be32(4), be32(8, 26)};
// Six routes of 176 bytes from byte 8 end at 1064.
constexpr FieldRow kRouteTableRows[] = {be32(0), be32(4), group(8, 6, sizeof(RouteEntry), &kRoute), be32(1064, 4)};
constexpr FieldRow kRouteAddRows[] = {addr(0), addr(32), be32(64)};
constexpr FieldRow kRouteAddGwRows[] = {addr(0), addr(32), addr(64)};
// The request stops after the two addresses at byte 64; the route that follows exists only in the
// reply.
constexpr FieldRow kRouteGetRows[] = {addr(0), addr(32), group(64, 1, sizeof(RouteEntry), &kRoute)};
constexpr FieldRow kIfaceSummaryRows[] = {be32(0), be32(4), be32(8, 4), page(group(24, 4, 424, &kIfaceSlot), 0)};
constexpr FieldRow kIfaceConfigRows[] = {be32(0), group(4, 1, sizeof(IfaceConfigRecord), &kIfaceCfg)};
constexpr FieldRow kIfaceInfoRows[] = {be32(0), group(4, 1, sizeof(IfaceConfigRecord), &kIfaceCfg), be32(440, 5),
                                       be32(460, 4)};
constexpr FieldRow kIfaceStatsRows[] = {be32(0), be32(4), be32(8, 96)};
constexpr FieldRow kEthSummaryRows[] = {be32(0), be32(4), be32(8, 4), page(group(24, 4, 348, &kEthSlot), 0)};
constexpr FieldRow kEthConfigRows[] = {be32(0), group(4, 1, sizeof(EthConfigRecord), &kEthCfg)};
constexpr FieldRow kEthInfoRows[] = {be32(0), group(4, 1, sizeof(EthConfigRecord), &kEthCfg), be32(36, 7),
                                     be32(64, 4)};
constexpr FieldRow kEthStatsRows[] = {be32(0), be32(4), be32(8, 75)};
constexpr FieldRow kEthMonitorRows[] = {be32(0), be32(4)};
// The two runs are a plain group, not a page as in the other summaries, so both slots are
// converted as fixed parts of the record.
constexpr FieldRow kPingSummaryRows[] = {be32(0), be32(4), be32(8, 4), group(24, 2, sizeof(PingRun), &kPingRun)};
constexpr FieldRow kPingStartRows[] = {addr(0), addr(32), group(64, 1, sizeof(PingParams), &kPingParams)};
constexpr FieldRow kPingStopRows[] = {addr(0), addr(32)};
// The two addresses of the request come first, then a whole PingInfo that holds two address
// records of its own.
constexpr FieldRow kPingInfoReplyRows[] = {addr(0), addr(32), group(64, 1, sizeof(PingInfo), &kPingInfo)};
constexpr FieldRow kPingStatsRows[] = {addr(0), addr(32), be32(64), be32(68, 34)};

// Each size is the command's reply_minimum less 72, the two 36-byte headers: UDP_SUMMARY has 1248
// - 72 = 1176 = 24 + 8 * 144. Change a layout and its row in kCommands together.
constexpr FieldTable kNetConfig = table(kNetConfigRows, 68), kNetInfo = table(kNetInfoRows, 156),
                     kUdpSummary = table(kUdpSummaryRows, 24 + 8 * 144), kConfig = table(kConfigRows, 48),
                     kInfo = table(kInfoRows, 84), kStats = table(kStatsRows, 112),
                     kRouteTable = table(kRouteTableRows, 1080), kRouteAdd = table(kRouteAddRows, 68),
                     kRouteAddGw = table(kRouteAddGwRows, 96), kRouteGet = table(kRouteGetRows, 240),
                     kIfaceSummary = table(kIfaceSummaryRows, 24 + 4 * 424), kIfaceConfig = table(kIfaceConfigRows, 440),
                     kIfaceInfo = table(kIfaceInfoRows, 476), kIfaceStats = table(kIfaceStatsRows, 392),
                     kEthSummary = table(kEthSummaryRows, 24 + 4 * 348), kEthConfig = table(kEthConfigRows, 36),
                     kEthInfo = table(kEthInfoRows, 80), kEthStats = table(kEthStatsRows, 308),
                     kEthMonitor = table(kEthMonitorRows, 8), kPingSummary = table(kPingSummaryRows, 24 + 2 * 772),
                     kPingStart = table(kPingStartRows, 108), kPingStop = table(kPingStopRows, 64),
                     kPingInfoReply = table(kPingInfoReplyRows, 744), kPingStats = table(kPingStatsRows, 204);

// The size is also how far build() advances after the argument, so a word has to say 4.
constexpr ArgSpec W = {ArgKind::Word, 4};
constexpr ArgSpec NONE = {ArgKind::None, 0};
constexpr ArgSpec rec(uint16_t size) { return {ArgKind::Record, size}; }
// Differs from rec() only in that build() accepts a null pointer and sends zeros of the same size,
// which keeps the request length fixed.
constexpr ArgSpec opt(uint16_t size) { return {ArgKind::OptRecord, size}; }
constexpr ArgSpec ADDR = rec(sizeof(AddressRecord));
constexpr ArgSpec OPTADDR = opt(sizeof(AddressRecord));

// Columns: number, name, request size, reply minimum, arguments, data table. The request size
// counts the PacketHeader, the reply minimum does not. The request size must equal 44 plus the
// argument sizes, as in PING_START: 44 + 32 + 32 + 44 = 152. Commands with the same data layout
// share a table, such as ROUTE_ADD and ROUTE_DEL.
constexpr IpCommand kCommands[] = {
    {QBIP_NETWORK_CONFIG, "NETWORK_CONFIG", 112, 140, {rec(sizeof(NetworkConfigRecord)), NONE, NONE}, &kNetConfig},
    {QBIP_NETWORK_INFO, "NETWORK_INFO", 44, 228, {NONE, NONE, NONE}, &kNetInfo},
    {QBIP_UDP_SUMMARY, "UDP_SUMMARY", 44, 1248, {NONE, NONE, NONE}, &kUdpSummary},
    {QBIP_UDP_CONFIG, "UDP_CONFIG", 92, 120, {W, rec(sizeof(UdpConfigRecord)), NONE}, &kConfig},
    {QBIP_UDP_INFO, "UDP_INFO", 48, 156, {W, NONE, NONE}, &kInfo},
    {QBIP_UDP_STATS, "UDP_STATS", 52, 184, {W, W, NONE}, &kStats},
    {QBIP_PROTO_SUMMARY, "PROTO_SUMMARY", 44, 1248, {NONE, NONE, NONE}, &kUdpSummary},
    {QBIP_PROTO_CONFIG, "PROTO_CONFIG", 92, 120, {W, rec(sizeof(ProtoConfigRecord)), NONE}, &kConfig},
    {QBIP_PROTO_INFO, "PROTO_INFO", 48, 156, {W, NONE, NONE}, &kInfo},
    {QBIP_PROTO_STATS, "PROTO_STATS", 52, 184, {W, W, NONE}, &kStats},
    {QBIP_ROUTE_TABLE, "ROUTE_TABLE", 44, 1152, {NONE, NONE, NONE}, &kRouteTable},
    {QBIP_ROUTE_ADD, "ROUTE_ADD", 112, 140, {ADDR, ADDR, W}, &kRouteAdd},
    {QBIP_ROUTE_ADD_GW, "ROUTE_ADD_GW", 140, 168, {ADDR, ADDR, ADDR}, &kRouteAddGw},
    {QBIP_ROUTE_DEL, "ROUTE_DEL", 112, 140, {ADDR, ADDR, W}, &kRouteAdd},
    {QBIP_ROUTE_DEL_GW, "ROUTE_DEL_GW", 140, 168, {ADDR, ADDR, ADDR}, &kRouteAddGw},
    {QBIP_ROUTE_GET, "ROUTE_GET", 108, 312, {OPTADDR, ADDR, NONE}, &kRouteGet},
    {QBIP_IFACE_SUMMARY, "IFACE_SUMMARY", 44, 1792, {NONE, NONE, NONE}, &kIfaceSummary},
    {QBIP_IFACE_CONFIG, "IFACE_CONFIG", 484, 512, {W, rec(sizeof(IfaceConfigRecord)), NONE}, &kIfaceConfig},
    {QBIP_IFACE_INFO, "IFACE_INFO", 48, 548, {W, NONE, NONE}, &kIfaceInfo},
    {QBIP_IFACE_STATS, "IFACE_STATS", 52, 464, {W, W, NONE}, &kIfaceStats},
    {QBIP_ETH_SUMMARY, "ETH_SUMMARY", 44, 1488, {NONE, NONE, NONE}, &kEthSummary},
    {QBIP_ETH_CONFIG, "ETH_CONFIG", 80, 108, {W, rec(sizeof(EthConfigRecord)), NONE}, &kEthConfig},
    {QBIP_ETH_INFO, "ETH_INFO", 48, 152, {W, NONE, NONE}, &kEthInfo},
    {QBIP_ETH_STATS, "ETH_STATS", 52, 380, {W, W, NONE}, &kEthStats},
    {QBIP_ETH_MONITOR, "ETH_MONITOR", 52, 80, {W, W, NONE}, &kEthMonitor},
    {QBIP_PING_SUMMARY, "PING_SUMMARY", 44, 1640, {NONE, NONE, NONE}, &kPingSummary},
    {QBIP_PING_START, "PING_START", 152, 180, {OPTADDR, ADDR, opt(sizeof(PingParams))}, &kPingStart},
    {QBIP_PING_STOP, "PING_STOP", 108, 136, {OPTADDR, ADDR, NONE}, &kPingStop},
    {QBIP_PING_INFO, "PING_INFO", 108, 816, {OPTADDR, ADDR, NONE}, &kPingInfoReply},
    {QBIP_PING_STATS, "PING_STATS", 112, 276, {OPTADDR, ADDR, W}, &kPingStats},
};

// Skips bytes 8 to 11, the caller tag, so it comes back exactly as the caller gave it.
constexpr FieldRow kHeaderRows[] = {be32(0, 2), be32(12, 6)};

} // namespace

// Serves requests, replies and the request header echoed inside a reply.
const FieldTable kHeader = table(kHeaderRows, sizeof(IpCommandHeader));

// Searches row by row because the command numbers have gaps (2 is followed by 17) and cannot index
// the table. qbipReply relies on the null result to reject a number it does not know.
const IpCommand *find_command(uint32_t number) {
    for (const IpCommand &c : kCommands)
        if (c.number == number)
            return &c;
    return nullptr;
}

// Hands out the static table itself, so the pointer stays valid and must not be freed.
const IpCommand *commands(size_t &count) {
    count = std::size(kCommands);
    return kCommands;
}

// Turns a converter error into a library code. A bad tag shares QBIP_INVALID_TYPE with a wrong
// message type, so callers of qbipReply cannot tell the two apart by the status alone.
uint32_t conv_result(ConvError e) {
    switch (e) {
    case ConvError::None:
        return 0;
    case ConvError::BadTag:
        return QBIP_INVALID_TYPE;
    case ConvError::PageIndex:
        return QBIP_INDEX_OUT_OF_RANGE;
    }
    // Reached only by a value outside the cases above; it still counts as a failure, never as 0.
    return QBIP_INVALID_TYPE;
}

} // namespace brdip
