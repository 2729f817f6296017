/* libbrdip: the request and reply messages of a QB board's IP task (board-side channel 0xF2).
 * A request is a PacketHeader, an IpCommandHeader and the command's data; a reply carries its own
 * header, the echoed request header and data, then the reply data. Every multi-byte number travels
 * big-endian: the builders convert a request after filling it, qbipReply converts a reply in place.
 * Tags of address records and route entries are byte palindromes and never converted. */
#ifndef BRDIP_H
#define BRDIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRDIP_API __attribute__((visibility("default")))

#define QBIP_CHANNEL 0xF2

/* Result codes of the library. */
#define QBIP_TOO_SMALL 0x1C000001u
#define QBIP_INVALID_TYPE 0x1C000002u
#define QBIP_UNKNOWN_COMMAND 0x1C000003u
#define QBIP_INDEX_OUT_OF_RANGE 0x1C000004u
#define QBIP_INVALID_SIZE 0x1C000005u
#define QBIP_NULL_POINTER 0x1C000006u

/* Message types. */
#define QBIP_TYPE_REQUEST 1
#define QBIP_TYPE_REPLY 2
#define QBIP_TYPE_UNKNOWN 3

/* Command numbers. */
enum {
    QBIP_NETWORK_CONFIG = 1, QBIP_NETWORK_INFO = 2,
    QBIP_UDP_SUMMARY = 17, QBIP_UDP_CONFIG = 18, QBIP_UDP_INFO = 19, QBIP_UDP_STATS = 20,
    QBIP_PROTO_SUMMARY = 33, QBIP_PROTO_CONFIG = 34, QBIP_PROTO_INFO = 35, QBIP_PROTO_STATS = 36,
    QBIP_ROUTE_TABLE = 49, QBIP_ROUTE_ADD = 50, QBIP_ROUTE_ADD_GW = 51, QBIP_ROUTE_DEL = 52,
    QBIP_ROUTE_DEL_GW = 53, QBIP_ROUTE_GET = 54,
    QBIP_IFACE_SUMMARY = 65, QBIP_IFACE_CONFIG = 66, QBIP_IFACE_INFO = 67, QBIP_IFACE_STATS = 68,
    QBIP_ETH_SUMMARY = 81, QBIP_ETH_CONFIG = 82, QBIP_ETH_INFO = 83, QBIP_ETH_STATS = 84, QBIP_ETH_MONITOR = 85,
    QBIP_PING_SUMMARY = 97, QBIP_PING_START = 98, QBIP_PING_STOP = 99, QBIP_PING_INFO = 100, QBIP_PING_STATS = 101
};

/* Address record tags and route kinds. */
#define QBIP_ADDR_NONE 0u
#define QBIP_ADDR_UNUSED 0xEEEEEEEEu
#define QBIP_ADDR_IPV4 0x44444444u
#define QBIP_ADDR_IPV6 0x66666666u
#define QBIP_ROUTE_NONE 0u
#define QBIP_ROUTE_IFACE 0x11111111u
#define QBIP_ROUTE_GATEWAY 0x22222222u

/* The 36 bytes behind the PacketHeader of every IP-interface message. */
typedef struct IpCommandHeader {
    uint32_t command;
    uint32_t type;            /* 1 request, 2 reply, 3 reply to a command the board does not know */
    uint32_t caller_tag;      /* echoed by the board, never converted */
    uint32_t completion_code; /* 0 on success */
    uint32_t word4;
    uint32_t reserved[4];
} IpCommandHeader;

/* An IPv4 or IPv6 address, or none, by its tag. */
typedef struct AddressRecord {
    uint32_t tag;
    uint32_t address[4]; /* IPv4: address[0] */
    uint8_t spare[12];
} AddressRecord;

typedef struct NetworkConfigRecord {
    uint32_t flags;
    AddressRecord address;
    uint32_t words[8];
} NetworkConfigRecord;

typedef struct UdpConfigRecord {
    uint32_t word0;
    uint8_t bytes[24];
    uint32_t words[4];
} UdpConfigRecord, ProtoConfigRecord;

/* Counter blocks and summary entries: runs of u32 words. */
typedef struct NetworkInfoBlock { uint32_t words[14]; } NetworkInfoBlock;
typedef struct UdpEntry { uint32_t words[5]; } UdpEntry, ProtoEntry, IfaceEntry;
typedef struct UdpStatsBlock { uint32_t words[26]; } UdpStatsBlock, ProtoStatsBlock;
typedef struct IfaceStatsBlock { uint32_t words[96]; } IfaceStatsBlock;
typedef struct EthEntry { uint32_t words[7]; } EthEntry;
typedef struct EthStatsBlock { uint32_t words[75]; } EthStatsBlock;
typedef struct PingStatsBlock { uint32_t words[34]; } PingStatsBlock;

typedef struct RouteEntry {
    uint32_t kind; /* QBIP_ROUTE_NONE, QBIP_ROUTE_IFACE or QBIP_ROUTE_GATEWAY */
    uint32_t word4;
    uint32_t word8;
    AddressRecord destination;
    AddressRecord mask;
    union {
        struct {
            uint32_t interface;
            uint32_t words[4];
            uint8_t bytes[28];
        } iface;
        struct {
            AddressRecord gateway;
            uint32_t words[4];
        } gw;
        uint8_t raw[48];
    } via;
    uint32_t words124[9];
    uint32_t word160;
    uint32_t words164[3];
} RouteEntry;

typedef struct IfaceConfigRecord {
    uint32_t mask;
    RouteEntry route[2];
    uint32_t options[16]; /* bytes 356..419 */
    uint32_t words420[4];
} IfaceConfigRecord;

typedef struct EthConfigRecord {
    uint32_t word0;
    uint8_t bytes[8];
    uint32_t word12;
    uint32_t word16;
    uint32_t words20[3];
} EthConfigRecord;

typedef struct PingParams {
    uint32_t words[5];
    uint8_t bytes[8];
    uint32_t words28[4];
} PingParams;

typedef struct PingReplyEntry {
    uint32_t word0;
    AddressRecord address;
    uint32_t words[4];
} PingReplyEntry;

typedef struct PingReplyTable {
    uint32_t words[3];
    PingReplyEntry entries[10];
    uint32_t word532;
    uint32_t words536[5];
} PingReplyTable;

typedef struct PingInfo {
    AddressRecord first;
    AddressRecord second;
    PingParams params;
    PingReplyTable replies;
    uint32_t words[4];
} PingInfo;

typedef struct PingRun {
    AddressRecord first;
    AddressRecord second;
    PingReplyTable replies;
    PingStatsBlock stats;
    uint32_t words[4];
} PingRun;

/* Clears size bytes of the message and fills its PacketHeader in host order: source = host
 * channel, destination = (board << 8) | 0xF2, length = size. QBIP_INVALID_SIZE for a size below 8
 * or above 65535 (nothing written). */
BRDIP_API uint32_t qbipAddress(void *message, int32_t size, uint8_t board, uint16_t host_channel);

/* Builders: with a NULL message they return the command's request size; otherwise they check the
 * PacketHeader length and the pointers, fill and convert the request and return 0 or an error. */
BRDIP_API uint32_t qbipNetworkConfig(void *message, uint32_t tag, const NetworkConfigRecord *config);
BRDIP_API uint32_t qbipNetworkInfo(void *message, uint32_t tag);
BRDIP_API uint32_t qbipUdpSummary(void *message, uint32_t tag);
BRDIP_API uint32_t qbipUdpConfig(void *message, uint32_t tag, uint32_t index, const UdpConfigRecord *config);
BRDIP_API uint32_t qbipUdpInfo(void *message, uint32_t tag, uint32_t index);
BRDIP_API uint32_t qbipUdpStats(void *message, uint32_t tag, uint32_t index, uint32_t word);
BRDIP_API uint32_t qbipProtoSummary(void *message, uint32_t tag);
BRDIP_API uint32_t qbipProtoConfig(void *message, uint32_t tag, uint32_t index, const ProtoConfigRecord *config);
BRDIP_API uint32_t qbipProtoInfo(void *message, uint32_t tag, uint32_t index);
BRDIP_API uint32_t qbipProtoStats(void *message, uint32_t tag, uint32_t index, uint32_t word);
BRDIP_API uint32_t qbipRouteTable(void *message, uint32_t tag);
BRDIP_API uint32_t qbipRouteAdd(void *message, uint32_t tag, const AddressRecord *address, const AddressRecord *mask,
                                uint32_t interface);
BRDIP_API uint32_t qbipRouteAddGw(void *message, uint32_t tag, const AddressRecord *address, const AddressRecord *mask,
                                  const AddressRecord *gateway);
BRDIP_API uint32_t qbipRouteDelete(void *message, uint32_t tag, const AddressRecord *address,
                                   const AddressRecord *mask, uint32_t interface);
BRDIP_API uint32_t qbipRouteDeleteGw(void *message, uint32_t tag, const AddressRecord *address,
                                     const AddressRecord *mask, const AddressRecord *gateway);
BRDIP_API uint32_t qbipRouteGet(void *message, uint32_t tag, const AddressRecord *address, const AddressRecord *mask);
BRDIP_API uint32_t qbipIfaceSummary(void *message, uint32_t tag);
BRDIP_API uint32_t qbipIfaceConfig(void *message, uint32_t tag, uint32_t index, const IfaceConfigRecord *config);
BRDIP_API uint32_t qbipIfaceInfo(void *message, uint32_t tag, uint32_t index);
BRDIP_API uint32_t qbipIfaceStats(void *message, uint32_t tag, uint32_t index, uint32_t word);
BRDIP_API uint32_t qbipEthSummary(void *message, uint32_t tag);
BRDIP_API uint32_t qbipEthConfig(void *message, uint32_t tag, uint32_t index, const EthConfigRecord *config);
BRDIP_API uint32_t qbipEthInfo(void *message, uint32_t tag, uint32_t index);
BRDIP_API uint32_t qbipEthStats(void *message, uint32_t tag, uint32_t index, uint32_t word);
BRDIP_API uint32_t qbipEthMonitor(void *message, uint32_t tag, uint32_t index, uint32_t word);
BRDIP_API uint32_t qbipPingSummary(void *message, uint32_t tag);
BRDIP_API uint32_t qbipPingStart(void *message, uint32_t tag, const AddressRecord *first, const AddressRecord *second,
                                 const PingParams *params);
BRDIP_API uint32_t qbipPingStop(void *message, uint32_t tag, const AddressRecord *first, const AddressRecord *second);
BRDIP_API uint32_t qbipPingInfo(void *message, uint32_t tag, const AddressRecord *first, const AddressRecord *second);
BRDIP_API uint32_t qbipPingStats(void *message, uint32_t tag, const AddressRecord *first, const AddressRecord *second,
                                 uint32_t word);

/* Checks and converts a received reply of length bytes (as received) in place. Returns its
 * IpCommandHeader, or NULL when status is NULL, the message is NULL or shorter than 44 bytes;
 * *status tells what is valid (0: a good reply of a known command, its data converted). No byte
 * at or beyond length is touched. */
BRDIP_API IpCommandHeader *qbipReply(void *message, int16_t length, uint32_t *status);

#ifdef __cplusplus
}

static_assert(sizeof(IpCommandHeader) == 36, "IpCommandHeader is 36 bytes");
static_assert(sizeof(AddressRecord) == 32, "AddressRecord is 32 bytes");
static_assert(sizeof(NetworkConfigRecord) == 68, "NetworkConfigRecord is 68 bytes");
static_assert(sizeof(UdpConfigRecord) == 44, "UdpConfigRecord is 44 bytes");
static_assert(sizeof(NetworkInfoBlock) == 56 && sizeof(UdpEntry) == 20 && sizeof(UdpStatsBlock) == 104 &&
                  sizeof(IfaceStatsBlock) == 384 && sizeof(EthEntry) == 28 && sizeof(EthStatsBlock) == 300 &&
                  sizeof(PingStatsBlock) == 136,
              "counter blocks");
static_assert(sizeof(RouteEntry) == 176, "RouteEntry is 176 bytes");
static_assert(__builtin_offsetof(RouteEntry, via) == 76 && __builtin_offsetof(RouteEntry, words124) == 124 &&
                  __builtin_offsetof(RouteEntry, word160) == 160,
              "RouteEntry offsets");
static_assert(sizeof(IfaceConfigRecord) == 436 && __builtin_offsetof(IfaceConfigRecord, options) == 356,
              "IfaceConfigRecord is 436 bytes");
static_assert(sizeof(EthConfigRecord) == 32, "EthConfigRecord is 32 bytes");
static_assert(sizeof(PingParams) == 44, "PingParams is 44 bytes");
static_assert(sizeof(PingReplyEntry) == 52, "PingReplyEntry is 52 bytes");
static_assert(sizeof(PingReplyTable) == 556, "PingReplyTable is 556 bytes");
static_assert(sizeof(PingInfo) == 680 && __builtin_offsetof(PingInfo, replies) == 108, "PingInfo is 680 bytes");
static_assert(sizeof(PingRun) == 772 && __builtin_offsetof(PingRun, stats) == 620, "PingRun is 772 bytes");
#endif

#endif
