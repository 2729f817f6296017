// The MTP3 records: Init defaults and the field-table conversion against board-order bytes written
// out by hand.
#include "mtp3_fixture.h"
#include "mtp3_tables.h"
#include "qb_bytes.h"

#include <cstring>

namespace {

// Converts a copy, so the caller's record stays in host order and can still be compared
// afterwards.
template <typename R> qbsim::Bytes to_board(const R &rec, const adm::FieldTable &t) {
    qbsim::Bytes b(sizeof rec);
    std::memcpy(b.data(), &rec, sizeof rec);
    adm::convert_record(t, b.data(), b.size(), adm::Dir::ToBoard);
    return b;
}
// The bytes are copied before the conversion, which works in place. The buffer has to hold at
// least sizeof(R) bytes, as that many are copied out whatever its length.
template <typename R> R to_host(const qbsim::Bytes &b, const adm::FieldTable &t) {
    qbsim::Bytes c = b;
    adm::convert_record(t, c.data(), c.size(), adm::Dir::ToHost);
    R r;
    std::memcpy(&r, c.data(), sizeof r);
    return r;
}
// Checks each direction against bytes written by hand. Converting there and back alone would not
// notice a field missing from the table, because leaving it unswapped twice also restores the
// record.
template <typename R> void expect_round_trip(const R &rec, const adm::FieldTable &t, const std::string &hex) {
    const qbsim::Bytes want = qbsim::hex_bytes(hex);
    // A failed size check leaves this helper before the loop can index past the shorter buffer; it
    // does not end the calling test.
    ASSERT_EQ(want.size(), sizeof rec);
    const qbsim::Bytes got = to_board(rec, t);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(int{got[i]}, int{want[i]}) << "offset " << i;
    const R back = to_host<R>(want, t);
    EXPECT_EQ(std::memcmp(&back, &rec, sizeof rec), 0);
}

// Compares only the tables' offsets with their record sizes, without converting anything. The size
// is printed to tell which table failed.
TEST(Mtp3Records, EveryTableLiesInsideItsRecord) {
    for (const adm::FieldTable *t :
         {&mtp3::kGenCfg, &mtp3::kNSapCfg, &mtp3::kLinkCfg, &mtp3::kLinkSetCfg, &mtp3::kRouteCfg, &mtp3::kGenState,
          &mtp3::kNSapState, &mtp3::kLinkState, &mtp3::kLinkSetState, &mtp3::kRouteState, &mtp3::kGenCounters,
          &mtp3::kLinkCounters, &mtp3::kLinkSetCounters, &mtp3::kRouteCounters})
        EXPECT_TRUE(adm::table_fits(*t)) << t->size;
}

TEST(Mtp3Records, GeneralRecordWithTwoRouteMasks) {
    Mtp3GenConfig g;
    std::memset(&g, 0xEE, sizeof g); // bytes that Init does not list stay as the caller had them
    ASSERT_EQ(Mtp3InitGenCfg(&g, 0x010203), 0);
    g.numRouteMasks = 2;
    g.routeMask[0] = 0x11223344;
    g.routeMask[1] = 0x55667788;
    g.routeMask[2] = 0xAABBCCDD; // beyond the count: travels as it is
    // The masks show the limit of the count: the first two are big-endian, while the third,
    // 0xAABBCCDD, appears as DDCCBBAA, its order in a little-endian host's memory. The EE inside
    // each timer is a byte that neither Init nor the conversion touches.
    expect_round_trip(g, mtp3::kGenCfg,
                      "00010203 00010203 01000101 0004 0002 0020 0001 0400 0200"
                      "11223344 55667788 DDCCBBAA 00000000 00000000 00000000 00000000 00000000"
                      "0001 0001 0001 0001"
                      "01EE001e 01EE0014 01EE012c 01EE0258 01EE012c 01EE012c 01EE012c 01EE0082 01EE001e 01EE4650"
                      "EEEEEEEE 0000 0000 00000000000000000002 EEEE 000000 EE");
}

TEST(Mtp3Records, DefaultItuLinkFive) {
    Mtp3LinkConfig l;
    std::memset(&l, 0, sizeof l);
    ASSERT_EQ(Mtp3InitLinkCfg(1, &l, 5, MTP3_LINK_ITU, 0x000A0B), 0);
    // A timer takes four bytes: 0100000a is a first byte of 1, an untouched zero and the value 10
    // as a big-endian halfword. The link number 5 turns up in several places because Init derives
    // more than one field from it.
    expect_round_trip(l, mtp3::kLinkCfg,
                      "0001 0000 00000000 00000a0b 00 01 0110 03 02 02 00 0010 0020 0040 0080 00 00 05 03"
                      "545354 00000000000000000000000000"
                      "0100000a 0100000a 0100000a 0100000a 0100000a 0100000a 01000014 01000258 0100000a 0100000a"
                      "0100001e 0100000a 01000960 01000960 01000028 0100000a 01000064 0100001e 01000258"
                      "0100001e 0100001e 0100001e 0100001e 0100001e"
                      "0000 16 01 00 00 02 00 00 00 0000 00 05 0005 00 00 00 00");
    EXPECT_EQ(l.ssf, 0);
    EXPECT_EQ(l.dpcLength, MTP3_DPC14);
    EXPECT_EQ(l.linkNumber, 5);
}

// The same record goes through Init twice without being cleared, so the second link type has to
// overwrite what the first one left behind.
TEST(Mtp3Records, AnsiDefaultsDifferByLinkType) {
    Mtp3LinkConfig l{};
    ASSERT_EQ(Mtp3InitLinkCfg(2, &l, 1, MTP3_LINK_ANSI88, 1), 0);
    EXPECT_EQ(l.ssf, 2);
    EXPECT_EQ(l.dpcLength, MTP3_DPC24);
    EXPECT_EQ(l.t22.value, 1100);
    EXPECT_EQ(l.board, 2);
    ASSERT_EQ(Mtp3InitLinkCfg(2, &l, 1, MTP3_LINK_JTTC, 1), 0);
    EXPECT_EQ(l.dpcLength, MTP3_DPC16);
    EXPECT_EQ(l.t23.value, 2400);
    // All three Init calls that take a link type must refuse the same values with the same result.
    for (uint8_t bad : {0, 4, 5, 6, 9}) {
        EXPECT_EQ(Mtp3InitLinkCfg(1, &l, 1, bad, 1), MTP3_BAD_LINK_TYPE) << int{bad};
        Mtp3NSapConfig n{};
        EXPECT_EQ(Mtp3InitNSapCfg(&n, bad), MTP3_BAD_LINK_TYPE);
        Mtp3RouteConfig r{};
        EXPECT_EQ(Mtp3InitRouteCfg(&r, 1, 1, bad), MTP3_BAD_LINK_TYPE);
    }
}

TEST(Mtp3Records, NSapRecord) {
    Mtp3NSapConfig n;
    std::memset(&n, 0, sizeof n);
    ASSERT_EQ(Mtp3InitNSapCfg(&n, MTP3_LINK_JNTT), 0);
    // The bytes of 0x00112233 all differ, so any wrong order in the last word of the record shows.
    n.opc = 0x00112233;
    expect_round_trip(n, mtp3::kNSapCfg, "0000 0200 0300 0380 07 00 0000 00 00 0000 02 000000 00112233");
}

TEST(Mtp3Records, Ansi88RouteIsFilledLikeAnsi) {
    Mtp3RouteConfig r;
    std::memset(&r, 0, sizeof r);
    ASSERT_EQ(Mtp3InitRouteCfg(&r, 7, 0x010203, MTP3_LINK_ANSI88), 0);
    expect_round_trip(r, mtp3::kRouteCfg,
                      "00010203 00000000 01 03 0007 01 01 00 02"
                      "0100000a 010001c2 010002a8 01000280 01000140 0100012c 01000276 01000140");
    ASSERT_EQ(Mtp3InitRouteCfg(&r, 7, 0x010203, MTP3_LINK_ITU), 0);
    EXPECT_EQ(r.ssf, 0);
}

// The count must be taken in host order in both directions. If it were read after its swap on the
// way to the board, 2 would become 0x0200 = 512 and the third route would be converted too.
TEST(Mtp3Records, LinkSetConvertsOnlyItsCountedRoutes) {
    auto s = std::make_unique<Mtp3LinkSetConfig>();
    std::memset(s.get(), 0, sizeof *s);
    ASSERT_EQ(Mtp3InitLinkSetCfg(s.get(), 3, 0x0a0b0c), 0);
    s->routeCount = 2;
    s->routes[0] = {0x0102, 5, 0};
    s->routes[1] = {0x0304, 6, 0};
    // This entry lies beyond the count, so it keeps its host order: 0x0506 is expected as 0605,
    // next to the swapped 0102 and 0304.
    s->routes[2] = {0x0506, 7, 0};
    const qbsim::Bytes b = to_board(*s, mtp3::kLinkSetCfg);
    // The first 28 bytes are the 16 bytes ahead of the list and three routes of 4 bytes, just
    // enough to include the uncounted one.
    EXPECT_EQ(qbsim::Bytes(b.begin(), b.begin() + 28),
              qbsim::hex_bytes("0003 0000 00000000 000a0b0c 0080 0002 0102 0500 0304 0600 0605 0700"));
    const auto back = to_host<Mtp3LinkSetConfig>(b, mtp3::kLinkSetCfg);
    EXPECT_EQ(std::memcmp(&back, s.get(), sizeof back), 0);
}

TEST(Mtp3Records, LinkSetCountAboveTheRecordStopsAtItsEnd) {
    // The record is allocated to its exact size: a walk past entry 255 would be caught.
    auto s = std::make_unique<Mtp3LinkSetConfig>();
    std::memset(s.get(), 0, sizeof *s);
    // 300 is more than the 256 entries of the record, so the size of the list has to limit the
    // walk and not the count.
    s->routeCount = 300;
    for (int i = 0; i < MTP3_MAX_LINKSET_ROUTES; ++i)
        s->routes[i].routeNumber = static_cast<uint16_t>(0x0100 + i);
    adm::convert_record(mtp3::kLinkSetCfg, reinterpret_cast<uint8_t *>(s.get()), sizeof *s, adm::Dir::ToBoard);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s.get());
    // Entry 255 was set to 0x0100 + 255 = 0x01FF, so its big-endian bytes are 01 and then FF.
    EXPECT_EQ(p[16 + 4 * 255], 0x01);
    EXPECT_EQ(p[16 + 4 * 255 + 1], 0xFF);
    // From the board: the count read after its swap, 0x2C01 = 11265, still stops at 256.
    adm::convert_record(mtp3::kLinkSetCfg, reinterpret_cast<uint8_t *>(s.get()), sizeof *s, adm::Dir::ToHost);
    // The count itself is kept as it was given: only the walk is limited, the field is not cut
    // down to 256.
    EXPECT_EQ(s->routeCount, 300);
    EXPECT_EQ(s->routes[255].routeNumber, 0x01FF);
}

TEST(Mtp3Records, StatusAndCounters) {
    qbsim::Bytes ls = qbsim::hex_bytes("0102030405060708090a 1234 5678 0e0f");
    auto lss = to_host<Mtp3LinkSetState>(ls, mtp3::kLinkSetState);
    EXPECT_EQ(lss.word10, 0x1234);
    EXPECT_EQ(lss.word12, 0x5678);
    EXPECT_EQ(lss.data[9], 0x0a);

    qbsim::Bytes rs = qbsim::hex_bytes("0001020304050607 00010203 00040506 1111 2222 aabbccdd");
    auto rss = to_host<Mtp3RouteState>(rs, mtp3::kRouteState);
    EXPECT_EQ(rss.dpc, 0x010203u);
    EXPECT_EQ(rss.opc, 0x040506u);
    EXPECT_EQ(rss.word16, 0x1111);
    EXPECT_EQ(rss.word18, 0x2222);
    EXPECT_EQ(rss.data20[0], 0xaa);

    // Every counter of the link statistics, the one at offset 140 included, in host order.
    qbsim::Bytes lc(sizeof(Mtp3LinkCounters));
    // The first 20 bytes hold their own offsets. They belong to byte arrays, so they must come
    // through unswapped, which the checks of head[15] and reset[3] confirm.
    for (size_t i = 0; i < 20; ++i)
        lc[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 50; ++i)
        qb::store_be32(&lc[20 + 4 * i], 0x01000000u + static_cast<uint32_t>(i));
    // After 50 counters from offset 20 the halfwords begin at 220, and the two last words follow
    // at 228 and 232, which fills the record of 236 bytes.
    for (int i = 0; i < 4; ++i)
        qb::store_be16(&lc[220 + 2 * i], static_cast<uint16_t>(0x0200 + i));
    qb::store_be32(&lc[228], 0x03000000);
    qb::store_be32(&lc[232], 0x04000000);
    auto c = to_host<Mtp3LinkCounters>(lc, mtp3::kLinkCounters);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(c.counter[i], 0x01000000u + static_cast<uint32_t>(i)) << i;
    // (140 - 20) / 4 is 30, or 0x1E, which is the low byte stored for that counter.
    EXPECT_EQ(c.counter[(140 - 20) / 4], 0x0100001Eu);
    EXPECT_EQ(c.word[3], 0x0203);
    EXPECT_EQ(c.value228, 0x03000000u);
    EXPECT_EQ(c.value232, 0x04000000u);
    EXPECT_EQ(c.head[15], 15);
    EXPECT_EQ(c.reset[3], 19);

    qbsim::Bytes rc(sizeof(Mtp3RouteCounters), 0);
    for (int i = 0; i < 15; ++i)
        qb::store_be32(&rc[20 + 4 * i], static_cast<uint32_t>(i * 3));
    auto r = to_host<Mtp3RouteCounters>(rc, mtp3::kRouteCounters);
    EXPECT_EQ(r.counter[14], 42u);
    qbsim::Bytes gc(sizeof(Mtp3GenCounters), 0);
    // Counters start at offset 20, so 44 is counter 6.
    qb::store_be32(&gc[44], 77);
    EXPECT_EQ(to_host<Mtp3GenCounters>(gc, mtp3::kGenCounters).counter[6], 77u);
    qbsim::Bytes sc(sizeof(Mtp3LinkSetCounters), 0);
    // 0x00010000 is not the same in both byte orders: left unswapped, it would read as 0x00000100
    // on a little-endian host.
    qb::store_be32(&sc[28], 0x00010000);
    EXPECT_EQ(to_host<Mtp3LinkSetCounters>(sc, mtp3::kLinkSetCounters).counter[2], 0x00010000u);
}

} // namespace
