// libbrdip: request bytes of the builders, and replies decoded from the board's byte order.
#include "brdip.h"
#include "brdip_tables.h"

#include "qb_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Buf = std::vector<uint8_t>;

// A zeroed, word-aligned message of n bytes with room behind it that must stay untouched.
struct Msg {
    // The buffer holds n / 4 + 8 whole words, so at least 29 guard bytes lie behind the message: n
    // = 112 gives 36 words, 144 bytes, 32 of them guard. The guard value goes over everything
    // first and the message is zeroed after it; the other order would overwrite the zeroes.
    explicit Msg(size_t n, uint8_t guard = 0xA5) : words(n / 4 + 8), size(n) {
        std::memset(words.data(), guard, words.size() * 4);
        std::memset(words.data(), 0, n);
    }
    uint8_t *p() { return reinterpret_cast<uint8_t *>(words.data()); }
    // be reads a field in the board's byte order, host reads it as a number of this machine. A
    // converted request field is therefore checked with be and a converted reply field with host;
    // put_be and put write in the same two ways.
    uint32_t be(size_t off) { return qb::load_be32(p() + off); }
    uint32_t host(size_t off) { return qb::load_u32(p() + off); }
    void put_be(size_t off, uint32_t v) { qb::store_be32(p() + off, v); }
    void put(size_t off, uint32_t v) { qb::store_u32(p() + off, v); }
    // Checks from byte size to the end of the words, so that a write even one byte behind the
    // message shows. The value is not stored, so a test that gave the constructor another guard
    // must pass the same one here.
    bool guard_intact(uint8_t guard = 0xA5) {
        for (size_t i = size; i < words.size() * 4; ++i)
            if (p()[i] != guard)
                return false;
        return true;
    }
    std::vector<uint32_t> words;
    size_t size;
};

AddressRecord ipv4(uint32_t a) {
    AddressRecord r{};
    r.tag = QBIP_ADDR_IPV4;
    r.address[0] = a;
    r.address[1] = 0x01020304; // not part of an IPv4 address: never converted
    return r;
}

// A null message makes a builder return its request size, even with its record pointers null as
// well. The sizes add up from the 44 header bytes: qbipRouteAdd has two address records of 32
// bytes and a word, 44 + 32 + 32 + 4 = 112; qbipPingStart has two records and 44 bytes of
// parameters, 152.
TEST(BrdipBuilders, RequestSizesOfEveryCommand) {
    struct Case {
        uint32_t size;
        uint32_t expect;
    } cases[] = {
        {qbipNetworkConfig(nullptr, 0, nullptr), 112}, {qbipNetworkInfo(nullptr, 0), 44},
        {qbipUdpSummary(nullptr, 0), 44},              {qbipUdpConfig(nullptr, 0, 0, nullptr), 92},
        {qbipUdpInfo(nullptr, 0, 0), 48},              {qbipUdpStats(nullptr, 0, 0, 0), 52},
        {qbipProtoSummary(nullptr, 0), 44},            {qbipProtoConfig(nullptr, 0, 0, nullptr), 92},
        {qbipProtoInfo(nullptr, 0, 0), 48},            {qbipProtoStats(nullptr, 0, 0, 0), 52},
        {qbipRouteTable(nullptr, 0), 44},              {qbipRouteAdd(nullptr, 0, nullptr, nullptr, 0), 112},
        {qbipRouteAddGw(nullptr, 0, nullptr, nullptr, nullptr), 140},
        {qbipRouteDelete(nullptr, 0, nullptr, nullptr, 0), 112},
        {qbipRouteDeleteGw(nullptr, 0, nullptr, nullptr, nullptr), 140},
        {qbipRouteGet(nullptr, 0, nullptr, nullptr), 108}, {qbipIfaceSummary(nullptr, 0), 44},
        {qbipIfaceConfig(nullptr, 0, 0, nullptr), 484}, {qbipIfaceInfo(nullptr, 0, 0), 48},
        {qbipIfaceStats(nullptr, 0, 0, 0), 52},        {qbipEthSummary(nullptr, 0), 44},
        {qbipEthConfig(nullptr, 0, 0, nullptr), 80},   {qbipEthInfo(nullptr, 0, 0), 48},
        {qbipEthStats(nullptr, 0, 0, 0), 52},          {qbipEthMonitor(nullptr, 0, 0, 0), 52},
        {qbipPingSummary(nullptr, 0), 44},             {qbipPingStart(nullptr, 0, nullptr, nullptr, nullptr), 152},
        {qbipPingStop(nullptr, 0, nullptr, nullptr), 108}, {qbipPingInfo(nullptr, 0, nullptr, nullptr), 108},
        {qbipPingStats(nullptr, 0, nullptr, nullptr, 0), 112},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].size, cases[i].expect) << "builder " << i;
}

TEST(BrdipBuilders, AddressFillsTheHeaderAndClearsTheRest) {
    Msg m(112, 0x77);
    // The message itself also starts as 0x77 here, so that a byte qbipAddress fails to clear
    // cannot pass for a cleared one.
    std::memset(m.p(), 0x77, 112);
    ASSERT_EQ(qbipAddress(m.p(), 112, 3, 0x10), 0u);
    // The header is three 16-bit numbers in host order: the last argument, the third argument in
    // the byte above 0xF2 (3 gives 0x03F2), and the message size.
    EXPECT_EQ(qb::load_u16(m.p()), 0x10);
    EXPECT_EQ(qb::load_u16(m.p() + 2), 0x03F2);
    EXPECT_EQ(qb::load_u16(m.p() + 4), 112);
    for (size_t i = 6; i < 112; ++i)
        ASSERT_EQ(m.p()[i], 0) << i;
    EXPECT_TRUE(m.guard_intact(0x77));

    EXPECT_EQ(qbipAddress(nullptr, 112, 3, 0x10), QBIP_NULL_POINTER);
    Msg n(16, 0x77);
    std::memset(n.p(), 0x77, 16);
    // Refused sizes are those below the 8-byte header, those beyond a 16-bit size field (65536
    // would be stored as 0) and negative ones. The loop below shows that a refused call writes
    // nothing.
    EXPECT_EQ(qbipAddress(n.p(), 7, 3, 0x10), QBIP_INVALID_SIZE);
    EXPECT_EQ(qbipAddress(n.p(), 65536, 3, 0x10), QBIP_INVALID_SIZE);
    EXPECT_EQ(qbipAddress(n.p(), -1, 3, 0x10), QBIP_INVALID_SIZE);
    for (size_t i = 0; i < 16; ++i)
        ASSERT_EQ(n.p()[i], 0x77) << "written at " << i;
}

TEST(BrdipBuilders, SizeAndPointerChecks) {
    Msg m(48);
    // Builders are given no length and go by the size that qbipAddress put in the header, so it
    // has to run first. A message that is too long is refused as well: the header says 48 where
    // qbipNetworkInfo needs 44.
    qbipAddress(m.p(), 48, 1, 3);
    EXPECT_EQ(qbipNetworkInfo(m.p(), 0), QBIP_INVALID_SIZE);
    Msg r(112);
    qbipAddress(r.p(), 112, 1, 3);
    const AddressRecord a = ipv4(0x0A000001);
    EXPECT_EQ(qbipRouteAdd(r.p(), 0, &a, nullptr, 1), QBIP_NULL_POINTER);
    EXPECT_EQ(qbipNetworkConfig(r.p(), 0, nullptr), QBIP_NULL_POINTER);
    // The first record is good, so the error can only come from the tag of the second one.
    AddressRecord bad = a;
    bad.tag = 0x12345678;
    EXPECT_EQ(qbipRouteAdd(r.p(), 0, &a, &bad, 1), QBIP_INVALID_TYPE);
}

TEST(BrdipBuilders, RouteAddBytes) {
    Msg m(112);
    qbipAddress(m.p(), 112, 2, 3);
    const AddressRecord a = ipv4(0xC0A80100), mask = ipv4(0xFFFFFF00);
    ASSERT_EQ(qbipRouteAdd(m.p(), 0x11223344, &a, &mask, 7), 0u);
    EXPECT_EQ(m.be(8), QBIP_ROUTE_ADD);
    EXPECT_EQ(m.be(12), 1u);
    EXPECT_EQ(m.host(16), 0x11223344u); // the caller tag as the caller wrote it
    for (size_t off = 20; off < 44; off += 4)
        EXPECT_EQ(m.be(off), 0u);
    // An address record's tag stays in host order while the address behind it becomes big-endian.
    // The second record starts at 44 + 32 = 76, which puts its address at 80, and the final word
    // follows both records at 108.
    EXPECT_EQ(m.host(44), QBIP_ADDR_IPV4);
    EXPECT_EQ(m.be(48), 0xC0A80100u);
    EXPECT_EQ(m.host(52), 0x01020304u); // behind the IPv4 address: as given
    EXPECT_EQ(m.be(80), 0xFFFFFF00u);
    EXPECT_EQ(m.be(108), 7u);
    EXPECT_TRUE(m.guard_intact());
}

TEST(BrdipBuilders, PingStartWithoutFirstAddressAndParameters) {
    Msg m(152);
    qbipAddress(m.p(), 152, 2, 3);
    const AddressRecord b = ipv4(0x0A000002);
    ASSERT_EQ(qbipPingStart(m.p(), 5, nullptr, &b, nullptr), 0u);
    // A missing first address is sent as 32 zero bytes, so the second record keeps its place at
    // 76. Missing parameters likewise leave 108 to 151 zero. Only the second address is required,
    // as the null-pointer result further down shows.
    for (size_t i = 44; i < 76; ++i)
        ASSERT_EQ(m.p()[i], 0) << i;
    EXPECT_EQ(m.be(80), 0x0A000002u);
    for (size_t i = 108; i < 152; ++i)
        ASSERT_EQ(m.p()[i], 0) << i;
    EXPECT_EQ(qbipPingStart(m.p(), 5, nullptr, nullptr, nullptr), QBIP_NULL_POINTER);

    PingParams pp{};
    pp.words[0] = 3;
    pp.bytes[0] = 0xAB;
    pp.words28[3] = 9;
    const AddressRecord a = ipv4(1);
    ASSERT_EQ(qbipPingStart(m.p(), 5, &a, &b, &pp), 0u);
    // The parameters start at 108: words[0] is there, bytes[0] at 108 + 20 = 128 and words28[3] at
    // 108 + 28 + 12 = 148. The byte array is copied as it is; only the words change order.
    EXPECT_EQ(m.be(48), 1u);
    EXPECT_EQ(m.be(108), 3u);
    EXPECT_EQ(m.p()[128], 0xAB);
    EXPECT_EQ(m.be(148), 9u);
}

TEST(BrdipBuilders, IfaceConfigConvertsItsRoutes) {
    Msg m(484);
    qbipAddress(m.p(), 484, 2, 3);
    IfaceConfigRecord rec{};
    rec.mask = 0x05;
    rec.route[0].kind = QBIP_ROUTE_IFACE;
    rec.route[0].destination = ipv4(0x0A000001);
    rec.route[0].via.iface.interface = 2;
    rec.route[0].via.iface.bytes[0] = 0x99;
    rec.options[2] = 1500;
    ASSERT_EQ(qbipIfaceConfig(m.p(), 0, 1, &rec), 0u);
    EXPECT_EQ(m.be(44), 1u);
    EXPECT_EQ(m.be(48), 5u);
    // The record starts at 48, behind the index word at 44, and its first route follows the mask
    // at 52. Within a route, the destination's address is at 16 and the via part at 76; the
    // interface bytes, 20 further on at 96, are not converted. The route's kind, like an address
    // tag, stays in host order.
    const size_t route = 52;
    EXPECT_EQ(m.host(route), QBIP_ROUTE_IFACE);
    EXPECT_EQ(m.be(route + 16), 0x0A000001u);
    EXPECT_EQ(m.be(route + 76), 2u);
    EXPECT_EQ(m.p()[route + 96], 0x99);
    EXPECT_EQ(m.be(48 + 356 + 8), 1500u);
}

// A reply as the board sends it: header (command, type, tag as given, code) and echoed request
// header, big-endian but for the tags, in a buffer of exactly len bytes plus a guard.
Msg reply(uint32_t command, size_t len, uint32_t type = 2, uint32_t code = 0, uint32_t tag = 0xCAFEF00D) {
    Msg m(len);
    // The two length checks keep a short reply from being written past its end. A field that does
    // not fit is left out and reads as zero, or as guard behind the message.
    if (len >= 44) {
        m.put_be(8, command);
        m.put_be(12, type);
        m.put(16, tag);
        m.put_be(20, code);
    }
    if (len >= 80) {
        m.put_be(44, command);
        m.put_be(48, 1);
        m.put(52, tag);
    }
    return m;
}

TEST(BrdipReply, HeaderChecks) {
    uint32_t status = 99;
    EXPECT_EQ(qbipReply(nullptr, 100, &status), nullptr);
    EXPECT_EQ(status, QBIP_NULL_POINTER);
    Msg m = reply(QBIP_ETH_MONITOR, 88);
    // Without a place for the status the call returns nullptr even for a good reply. The smallest
    // length that yields a header is 44, the PacketHeader and the command header together, so 43
    // bytes give nullptr and QBIP_TOO_SMALL.
    EXPECT_EQ(qbipReply(m.p(), 88, nullptr), nullptr);
    EXPECT_EQ(qbipReply(m.p(), 43, &status), nullptr);
    EXPECT_EQ(status, QBIP_TOO_SMALL);
    EXPECT_EQ(qbipReply(m.p(), -1, &status) != nullptr, true); // 65535 as unsigned: long enough

    struct Case {
        uint32_t command, type, code;
        uint32_t status;
    } cases[] = {
        {QBIP_ETH_MONITOR, 2, 0xCA, 0xCA},
        {QBIP_ETH_MONITOR, 3, 0, QBIP_UNKNOWN_COMMAND},
        {QBIP_ETH_MONITOR, 5, 0, QBIP_INVALID_TYPE},
        {0x77, 2, 0, QBIP_UNKNOWN_COMMAND},
        {QBIP_ETH_MONITOR, 2, 0, 0},
    };
    // Once the header is there, its pointer is returned whatever the status, with its words
    // converted and the caller tag as received. A nonzero completion code becomes the status
    // itself, here 0xCA; type 3 counts as an unknown command, type 5 as an invalid type.
    for (const Case &c : cases) {
        Msg r = reply(c.command, 88, c.type, c.code);
        r.put_be(80, 4); // the echoed index
        IpCommandHeader *h = qbipReply(r.p(), 88, &status);
        ASSERT_EQ(h, reinterpret_cast<IpCommandHeader *>(r.p() + 8));
        EXPECT_EQ(status, c.status) << std::hex << c.command << " " << c.type << " " << c.code;
        EXPECT_EQ(h->command, c.command);
        EXPECT_EQ(h->type, c.type);
        EXPECT_EQ(h->completion_code, c.code);
        EXPECT_EQ(h->caller_tag, 0xCAFEF00Du);
        // Data converted only for a good reply.
        EXPECT_EQ(r.host(80), c.status == 0 ? 4u : qb::host_to_be32(4)) << c.status;
    }
}

TEST(BrdipReply, EveryCommandShortAndFull) {
    size_t n = 0;
    const brdip::IpCommand *cmds = brdip::commands(n);
    ASSERT_EQ(n, 30u);
    for (size_t i = 0; i < n; ++i) {
        const auto &c = cmds[i];
        // reply_minimum leaves out the 8-byte PacketHeader, so the whole message is 8 bytes
        // longer. One byte less still returns the header, but with QBIP_TOO_SMALL.
        const size_t full = 8 + c.reply_minimum;
        uint32_t status = 0;
        Msg s = reply(c.number, full - 1);
        ASSERT_NE(qbipReply(s.p(), static_cast<int16_t>(full - 1), &status), nullptr);
        EXPECT_EQ(status, QBIP_TOO_SMALL) << c.name;
        EXPECT_EQ(s.be(80), 0u);

        // Full reply: data all zero (no addresses, routes of kind 0), pages of one entry.
        Msg f = reply(c.number, full);
        // A summary page needs a total above its start index, which is 0 here; with a total of 0
        // it would end in QBIP_INDEX_OUT_OF_RANGE instead of status 0.
        const bool page = c.number == QBIP_UDP_SUMMARY || c.number == QBIP_PROTO_SUMMARY ||
                          c.number == QBIP_IFACE_SUMMARY || c.number == QBIP_ETH_SUMMARY;
        if (page)
            f.put_be(80, 1);
        f.put_be(full - 4, 0x01020304); // the last word of each reply is a converted number
        IpCommandHeader *h = qbipReply(f.p(), static_cast<int16_t>(full), &status);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(status, 0u) << c.name;
        EXPECT_EQ(h->caller_tag, 0xCAFEF00Du);
        EXPECT_EQ(f.host(44), c.number) << c.name;
        EXPECT_EQ(f.host(48), 1u) << c.name;
        EXPECT_EQ(f.host(52), 0xCAFEF00Du) << c.name;
        // In these replies the last four bytes are not converted, so they must still be in
        // received order. In a page they lie in a slot behind the single valid entry; in PING_STOP
        // they end an address record whose zero tag names no address.
        const bool last_is_bytes = c.number == QBIP_NETWORK_INFO || c.number == QBIP_ROUTE_ADD_GW ||
                                   c.number == QBIP_ROUTE_DEL_GW || c.number == QBIP_PING_STOP || page;
        EXPECT_EQ(f.host(full - 4), last_is_bytes ? qb::host_to_be32(0x01020304) : 0x01020304u) << c.name;
        EXPECT_TRUE(f.guard_intact()) << c.name;
    }
}

TEST(BrdipReply, AddressTags) {
    // PING_STOP: two address records at 80 and 112.
    struct Case {
        uint32_t tag;
        size_t swapped; // words converted behind the tag
        uint32_t status;
    } cases[] = {{QBIP_ADDR_IPV4, 1, 0}, {QBIP_ADDR_IPV6, 4, 0}, {QBIP_ADDR_NONE, 0, 0},
                 {QBIP_ADDR_UNUSED, 0, 0}, {0x44444445, 0, QBIP_INVALID_TYPE}};
    // The tag decides how many of the seven words behind it are converted: one for IPv4, four for
    // IPv6, none for the two tags without an address. An unknown tag converts none and fails the
    // reply. The words all carry the same value, so each one shows by its byte order whether it
    // was touched.
    for (const Case &c : cases) {
        Msg m = reply(QBIP_PING_STOP, 144);
        m.put(80, c.tag);
        for (size_t off = 84; off < 112; off += 4)
            m.put_be(off, 0x0A0B0C0D);
        m.put(112, QBIP_ADDR_IPV4);
        m.put_be(116, 0x01020304);
        uint32_t status = 1;
        qbipReply(m.p(), 144, &status);
        EXPECT_EQ(status, c.status) << std::hex << c.tag;
        EXPECT_EQ(m.host(80), c.tag);
        for (size_t w = 0; w < 7; ++w)
            EXPECT_EQ(m.host(84 + 4 * w), w < c.swapped ? 0x0A0B0C0Du : qb::host_to_be32(0x0A0B0C0D)) << w;
        // The walk stops at a failing record: the second address stays as received.
        EXPECT_EQ(m.host(116), c.status ? qb::host_to_be32(0x01020304) : 0x01020304u);
    }
}

TEST(BrdipReply, RouteKinds) {
    // ROUTE_GET: addresses at 80 and 112, the route entry at 144.
    struct Case {
        uint32_t kind;
        uint32_t status;
    } cases[] = {{QBIP_ROUTE_IFACE, 0}, {QBIP_ROUTE_GATEWAY, 0}, {QBIP_ROUTE_NONE, 0}, {0x33333333, QBIP_INVALID_TYPE}};
    for (const Case &c : cases) {
        Msg m = reply(QBIP_ROUTE_GET, 320);
        // The route entry fills the rest of the reply, 144 to 319. Its part from 76 to 123 depends
        // on the kind: an interface number, four more words and raw bytes, or a gateway address
        // record of 32 bytes and four words.
        const size_t e = 144;
        m.put(e, c.kind);
        m.put_be(e + 4, 44);
        for (size_t off = e + 80; off < e + 124; off += 4)
            m.put_be(off, 0x0A0B0C0D);
        // A gateway entry has an address tag here, which the board sends back in host order; for
        // the other kinds the same place holds a big-endian number.
        m.put(e + 76, c.kind == QBIP_ROUTE_GATEWAY ? QBIP_ADDR_IPV4 : qb::host_to_be32(9));
        m.put_be(e + 160, 160);
        uint32_t status = 1;
        qbipReply(m.p(), 320, &status);
        EXPECT_EQ(status, c.status) << std::hex << c.kind;
        // The word at 4 comes before the part that depends on the kind, so it is converted even
        // when the kind is unknown. The word at 160 comes after it and stays as received once the
        // walk has failed.
        EXPECT_EQ(m.host(e + 4), 44u);
        const uint32_t be = qb::host_to_be32(0x0A0B0C0D), host = 0x0A0B0C0D;
        switch (c.kind) {
        case QBIP_ROUTE_IFACE:
            EXPECT_EQ(m.host(e + 76), 9u);
            EXPECT_EQ(m.host(e + 80), host);
            EXPECT_EQ(m.host(e + 92), host);
            EXPECT_EQ(m.host(e + 96), be); // 96..123 as received
            EXPECT_EQ(m.host(e + 120), be);
            break;
        case QBIP_ROUTE_GATEWAY:
            EXPECT_EQ(m.host(e + 80), host); // the gateway's IPv4 address
            EXPECT_EQ(m.host(e + 84), be);
            EXPECT_EQ(m.host(e + 108), host);
            EXPECT_EQ(m.host(e + 120), host);
            break;
        default:
            EXPECT_EQ(m.host(e + 76), qb::host_to_be32(9));
            EXPECT_EQ(m.host(e + 80), be);
            EXPECT_EQ(m.host(e + 120), be);
        }
        EXPECT_EQ(m.host(e + 160), c.status ? qb::host_to_be32(160) : 160u);
    }
}

TEST(BrdipReply, SummaryPages) {
    // converted is the smaller of slots and total - start: total 10 from start 8 fills 2 of 4
    // slots, total 20 from 0 fills all 8. A start equal to or above the total is out of range,
    // which also covers an empty list with total 0.
    struct Case {
        uint32_t command, total, start;
        size_t slots, slot_size;
        uint32_t status;
        size_t converted;
    } cases[] = {
        {QBIP_UDP_SUMMARY, 3, 0, 8, 144, 0, 3},   {QBIP_UDP_SUMMARY, 5, 5, 8, 144, QBIP_INDEX_OUT_OF_RANGE, 0},
        {QBIP_UDP_SUMMARY, 5, 7, 8, 144, QBIP_INDEX_OUT_OF_RANGE, 0},
        {QBIP_PROTO_SUMMARY, 20, 0, 8, 144, 0, 8}, {QBIP_PROTO_SUMMARY, 9, 8, 8, 144, 0, 1},
        {QBIP_IFACE_SUMMARY, 10, 8, 4, 424, 0, 2}, {QBIP_IFACE_SUMMARY, 10, 0, 4, 424, 0, 4},
        {QBIP_ETH_SUMMARY, 4, 1, 4, 348, 0, 3},    {QBIP_ETH_SUMMARY, 0, 0, 4, 348, QBIP_INDEX_OUT_OF_RANGE, 0},
    };
    for (const Case &c : cases) {
        // The 24 bytes from 80 to 103 are the page's own header and the slots follow at 104, so a
        // page of 8 slots of 144 bytes is 1256 bytes long.
        const size_t len = 104 + c.slots * c.slot_size;
        Msg m = reply(c.command, len);
        m.put_be(80, c.total);
        m.put_be(84, c.start);
        m.put_be(88, 88);
        for (size_t s = 0; s < c.slots; ++s)
            m.put_be(104 + s * c.slot_size + 4, 0x100 + static_cast<uint32_t>(s));
        uint32_t status = 1;
        qbipReply(m.p(), static_cast<int16_t>(len), &status);
        EXPECT_EQ(status, c.status) << c.command << " " << c.total << " " << c.start;
        // The page header is converted even when the index is out of range; only the slots are
        // then left alone.
        EXPECT_EQ(m.host(80), c.total);
        EXPECT_EQ(m.host(88), 88u);
        for (size_t s = 0; s < c.slots; ++s) {
            const uint32_t v = 0x100 + static_cast<uint32_t>(s);
            EXPECT_EQ(m.host(104 + s * c.slot_size + 4), s < c.converted ? v : qb::host_to_be32(v))
                << c.command << " slot " << s;
        }
    }
}

TEST(BrdipReply, RequestAndReplyShareTheMap) {
    // A request built here, echoed by the board, reads back as the caller filled it.
    Msg q(80);
    qbipAddress(q.p(), 80, 1, 3);
    EthConfigRecord e{};
    e.word0 = 4;
    e.bytes[0] = 0x5A;
    e.word16 = 0x112;
    ASSERT_EQ(qbipEthConfig(q.p(), 0xA1B2C3D4, 2, &e), 0u);
    Msg r = reply(QBIP_ETH_CONFIG, 116, 2, 0, 0xA1B2C3D4);
    // The request without its PacketHeader, 80 - 8 = 72 bytes, lands behind the 44 header bytes of
    // the reply, which makes 116 in all. Request data from byte 44 is thus found at 80, where the
    // same field table applies: the index at 80 and the record at 84.
    std::memcpy(r.p() + 44, q.p() + 8, 72); // the echoed header and data
    uint32_t status = 1;
    IpCommandHeader *h = qbipReply(r.p(), 116, &status);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(h->caller_tag, 0xA1B2C3D4u);
    EXPECT_EQ(r.host(48), 1u);
    EXPECT_EQ(r.host(80), 2u);
    EthConfigRecord back;
    std::memcpy(&back, r.p() + 84, sizeof back);
    EXPECT_EQ(back.word0, 4u);
    EXPECT_EQ(back.bytes[0], 0x5A);
    EXPECT_EQ(back.word16, 0x112u);
}

} // namespace
