// libmtp3adm against a simulated board: the requests on the wire, the results of the transaction,
// and what comes back into the caller's records.
#include "mtp3_fixture.h"
#include "mgmt_request_bytes.h"
#include "qb_bytes.h"

#include <cstring>
#include <functional>
#include <future>

namespace {

using qbsim::Bytes;
using qbsim::LayerMgrTask;
using qbsim::LmFault;

// A request as it reaches board 1.
const LayerRequest request{1076, 0x15, 0x15, 1};

// One row of the request table. The call is stored and not run, so the test can take the request
// count just before it, and want holds the complete message, not only the bytes that matter to the
// row.
struct Golden {
    const char *name;
    std::function<MgmtResult()> call;
    Bytes want;
};

// Each row is compared over the whole message, so a stray byte outside the listed patches fails as
// surely as a wrong field. The lambdas write into locals declared ahead of the table, which
// therefore outlive every call.
TEST_F(Mtp3Sim, RequestBytes) {
    Mtp3NSapConfig n{};
    Mtp3InitNSapCfg(&n, MTP3_LINK_ITU);
    // The record starts at message offset 36 and opc lies at 20 within it, so this value is
    // expected at 56 as 00001234.
    n.opc = 0x1234;
    Mtp3LinkSetConfig ls{};
    Mtp3InitLinkSetCfg(&ls, 0x0102, 0x030405);
    // With one route counted, the expected bytes end in 0001 for the count and 0a0b 0900 for the
    // entry: the route number is swapped, while the two single bytes after it keep their places.
    ls.routeCount = 1;
    ls.routes[0] = {0x0a0b, 9, 0};
    Mtp3GenState gs;
    Mtp3RouteState rs;
    Mtp3RouteCounters rc;
    Mtp3LinkCounters lc;
    Mtp3GenConfig g;
    // Offsets in the patches count from the start of the message. The statistics rows show the
    // reset argument turned round: 0 sends the word 0001 and 1 sends 0000. Route rows use instance
    // 0, because the point codes in the body select the route.
    const std::vector<Golden> table = {
        {"NSAP set", [&] { return Mtp3SetNSapCfg(1, &n, 7); },
         request(60, 1, 3, 7, false, {{36, "0000 0200 0300 0380 02"}, {52, "00 000000 00001234"}})},
        {"link set set", [&] { return Mtp3SetLinkSetCfg(1, &ls); },
         request(60, 1, 0x21, 0x0102, false, {{36, "0102 0000 00000000 00030405 0080 0001 0a0b 0900"}})},
        {"gen get", [&] { return Mtp3GetGenCfg(1, &g); }, request(60, 1, 1, 0, true)},
        {"route get", [&] {
             // Left uninitialised on purpose of the comparison: the expected bytes are fixed, so
             // nothing that happens to be in the caller's record may show up in a Get request.
             Mtp3RouteConfig r;
             return Mtp3GetRouteCfg(1, &r, 0x010203, 0x040506);
         },
         request(60, 1, 10, 0, true, {{36, "00010203 00040506 00000000 01"}})},
        {"control 121 on link set 3", [] { return Mtp3MgmtCtrl(1, 3, 121); },
         request(76, 2, 0x21, 3, false, {{44, "0b01"}})},
        {"control 110", [] { return Mtp3MgmtCtrl(1, 0, 110); }, request(76, 2, 1, 0, false, {{44, "0204"}})},
        {"route test", [] { return Mtp3RouteTest(1, 0x0a0b0c); },
         request(76, 2, 10, 0, false, {{44, "0501"}, {48, "000a0b0c"}})},
        {"gen status", [&] { return Mtp3GenStatus(1, &gs); }, request(64, 4, 1, 0, false)},
        {"route status", [&] { return Mtp3RouteStatus(1, 0x11, 0x22, &rs); },
         request(64, 4, 10, 0, false, {{44, "00000011 00000022"}})},
        {"link stats keep", [&] { return Mtp3LinkStats(1, 4, &lc, 0); },
         request(68, 3, 5, 4, false, {{52, "0001"}})},
        {"route stats reset", [&] { return Mtp3RouteStats(1, 0x11, 0x22, &rc, 1); },
         request(68, 3, 10, 0, false, {{52, "0000"}, {56, "00000011 00000022"}})},
    };
    for (const Golden &g2 : table) {
        SCOPED_TRACE(g2.name);
        // The count is taken anew for each row. Without the check after the call, a call that sent
        // nothing would be compared with the previous row's request.
        const size_t before = lm_->requests().size();
        g2.call();
        ASSERT_EQ(lm_->requests().size(), before + 1);
        const Bytes got = last_request();
        // Equal sizes must be settled first, as the loop indexes both buffers by the length of
        // got.
        ASSERT_EQ(got.size(), g2.want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(int{got[i]}, int{g2.want[i]}) << "offset " << i;
    }
}

// Ties each action number to the element at offset 28 and to the two bytes at 44 and 45, then
// checks that the numbers around them are refused before anything is sent.
TEST_F(Mtp3Sim, EveryControlActionAndNoOther) {
    struct Row {
        int action, element, action_byte, sub;
    };
    // Values are decimal except the link set element. Action 121, for example, gives 11 and 1, the
    // same 0b01 that RequestBytes expects at offset 44.
    const Row rows[] = {{101, 1, 1, 3},  {102, 1, 2, 3},  {103, 1, 14, 3}, {104, 1, 15, 3}, {109, 1, 1, 4},
                        {110, 1, 2, 4},  {111, 5, 1, 1},  {112, 5, 2, 1},  {113, 5, 8, 1},  {114, 5, 9, 1},
                        {115, 5, 10, 1}, {116, 5, 7, 1},  {117, 5, 27, 1}, {118, 5, 28, 1}, {119, 5, 25, 1},
                        {120, 5, 26, 1}, {121, 0x21, 11, 1}, {122, 0x21, 12, 1}, {123, 5, 1, 4}, {124, 5, 2, 4}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.action);
        // The two bytes of 0x0203 differ, so an instance sent in the wrong byte order would read
        // back as 0x0302.
        EXPECT_EQ(Mtp3MgmtCtrl(1, 0x0203, static_cast<uint8_t>(r.action)), 0);
        const Bytes got = last_request();
        ASSERT_EQ(got.size(), 1076u);
        EXPECT_EQ(got[12], 76);
        EXPECT_EQ(got[18], 2);
        EXPECT_EQ(qb::load_be16(&got[28]), r.element);
        EXPECT_EQ(qb::load_be16(&got[30]), 0x0203);
        EXPECT_EQ(got[44], r.action_byte);
        EXPECT_EQ(got[45], r.sub);
    }
    const size_t sent = lm_->requests().size();
    // These are the neighbours of the accepted numbers: 100 and 125 just outside, 105 to 108 in
    // the gap between 104 and 109, and 0 and 255 at the ends of the byte.
    for (int a : {0, 100, 105, 106, 107, 108, 125, 255})
        EXPECT_EQ(Mtp3MgmtCtrl(1, 1, static_cast<uint8_t>(a)), MTP3_BAD_ACTION) << a;
    EXPECT_EQ(lm_->requests().size(), sent);
}

// All five Sets are done before the first Get, so a record stored under another element's key
// would show up as a mismatch. The comparisons cover whole records, including bytes without a
// conversion.
TEST_F(Mtp3Sim, ConfigurationRoundTrips) {
    Mtp3GenConfig g{};
    Mtp3InitGenCfg(&g, 0x0a0b0c);
    g.numRouteMasks = 3;
    // Index 2 is the last mask inside a count of 3, so the conversion has to reach the end of the
    // counted range and not just its first entry.
    g.routeMask[2] = 0xFFFF00;
    ASSERT_EQ(Mtp3SetGenCfg(1, &g), 0);
    Mtp3LinkConfig l{};
    Mtp3InitLinkCfg(1, &l, 9, MTP3_LINK_ANSI, 0x010102);
    l.t44.value = 1234;
    ASSERT_EQ(Mtp3SetLinkCfg(1, &l), 0);
    Mtp3NSapConfig n{};
    Mtp3InitNSapCfg(&n, MTP3_LINK_JTTC);
    ASSERT_EQ(Mtp3SetNSapCfg(1, &n, 2), 0);
    Mtp3LinkSetConfig s{};
    Mtp3InitLinkSetCfg(&s, 4, 0x010102);
    s.routeCount = 3;
    s.routes[2] = {0x1234, 3, 0};
    ASSERT_EQ(Mtp3SetLinkSetCfg(1, &s), 0);
    Mtp3RouteConfig r{};
    Mtp3InitRouteCfg(&r, 6, 0x070707, MTP3_LINK_ITU);
    // The opc is half of a route's key: the Get further down finds this record only by 0x070707
    // together with 0x55.
    r.opc = 0x55;
    ASSERT_EQ(Mtp3SetRouteCfg(1, &r), 0);

    // The caller's records stay in host order and read back equal.
    Mtp3GenConfig g2{};
    ASSERT_EQ(Mtp3GetGenCfg(1, &g2), 0);
    EXPECT_EQ(std::memcmp(&g, &g2, sizeof g), 0);
    Mtp3LinkConfig l2{};
    ASSERT_EQ(Mtp3GetLinkCfg(1, &l2, 9), 0);
    EXPECT_EQ(std::memcmp(&l, &l2, sizeof l), 0);
    Mtp3NSapConfig n2{};
    ASSERT_EQ(Mtp3GetNSapCfg(1, &n2, 2), 0);
    EXPECT_EQ(std::memcmp(&n, &n2, sizeof n), 0);
    Mtp3LinkSetConfig s2{};
    ASSERT_EQ(Mtp3GetLinkSetCfg(1, &s2, 4), 0);
    EXPECT_EQ(std::memcmp(&s, &s2, sizeof s), 0);
    Mtp3RouteConfig r2{};
    ASSERT_EQ(Mtp3GetRouteCfg(1, &r2, 0x070707, 0x55), 0);
    EXPECT_EQ(std::memcmp(&r, &r2, sizeof r), 0);

    // What the board holds is in its own byte order.
    auto stored = lm_->config(MTP3_ELEM_LINK, 9);
    ASSERT_TRUE(stored);
    // Offset 142 is the value of t44 inside the link record. 1234 is 0x04D2, so the board must
    // hold the bytes 04 D2.
    EXPECT_EQ(qb::load_be16(&(*stored)[142]), 1234);

    // A Get of something never set: the board's status, and out untouched.
    Mtp3LinkConfig l3;
    // A fill pattern makes a single written byte visible; a zeroed record would hide a write of
    // zeros.
    std::memset(&l3, 0x5A, sizeof l3);
    EXPECT_EQ(Mtp3GetLinkCfg(1, &l3, 10), static_cast<MgmtResult>(qbsim::kLmStatusNotConfigured));
    for (size_t i = 0; i < sizeof l3; ++i)
        ASSERT_EQ(reinterpret_cast<uint8_t *>(&l3)[i], 0x5A);
}

TEST_F(Mtp3Sim, LinkSetReadBackWithAnOversizedCount) {
    // The board answers a route count of 0xFFFF: only the record's 256 entries are converted.
    Bytes rec(1040, 0);
    // The buffer is in board order: the id at 0, the count at 14 and 256 entries of 4 bytes from
    // 16, which together make 1040 bytes.
    qb::store_be16(&rec[0], 8);
    qb::store_be16(&rec[14], 0xFFFF);
    for (int i = 0; i < 256; ++i)
        qb::store_be16(&rec[16 + 4 * i], static_cast<uint16_t>(i + 1));
    Mtp3LinkSetConfig s{};
    Mtp3InitLinkSetCfg(&s, 8, 1);
    ASSERT_EQ(Mtp3SetLinkSetCfg(1, &s), 0);
    // Replace what the board stored by the bad record: set it through a Set of raw bytes.
    auto bad = std::make_unique<Mtp3LinkSetConfig>();
    // The copy brings in board-order bytes, so the id, the count and the route numbers are then
    // put into host order. Everything else is zero and reads the same either way, which lets the
    // Set reproduce rec exactly.
    std::memcpy(bad.get(), rec.data(), rec.size());
    // Host order of the bad record: the count as the board sent it would read back 0xFFFF.
    for (int i = 0; i < 256; ++i)
        bad->routes[i].routeNumber = qb::load_be16(&rec[16 + 4 * i]);
    bad->linkSetId = 8;
    bad->routeCount = 0xFFFF;
    ASSERT_EQ(Mtp3SetLinkSetCfg(1, bad.get()), 0);
    auto stored = lm_->config(MTP3_ELEM_LINKSET, 8);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, rec);
    auto out = std::make_unique<Mtp3LinkSetConfig>();
    ASSERT_EQ(Mtp3GetLinkSetCfg(1, out.get(), 8), 0);
    EXPECT_EQ(out->routeCount, 0xFFFF);
    EXPECT_EQ(out->routes[0].routeNumber, 1);
    // Entry 255 is the last in the record. Its 256 is 0x0100, which would read as 1 if the
    // conversion had stopped short of it.
    EXPECT_EQ(out->routes[255].routeNumber, 256);
}

TEST_F(Mtp3Sim, StatisticsHonourTheInvertedResetWord) {
    Bytes c(236, 0);
    // The counters fill offsets 20 to 219, each with its own value, so one read from a
    // neighbouring offset cannot pass.
    for (int i = 0; i < 50; ++i)
        qb::store_be32(&c[20 + 4 * i], static_cast<uint32_t>(1000 + i));
    lm_->set_counters(MTP3_ELEM_LINK, 3, c);
    Mtp3LinkCounters out{};
    ASSERT_EQ(Mtp3LinkStats(1, 3, &out, 0), 0);
    EXPECT_EQ(out.counter[0], 1000u);
    EXPECT_EQ(out.counter[30], 1030u);
    // The reset field is a byte array that the conversion leaves alone, hence the explicit
    // big-endian load.
    EXPECT_EQ(qb::load_be16(out.reset), 1); // the board echoes the reset word: keep
    ASSERT_EQ(Mtp3LinkStats(1, 3, &out, 1), 0);
    // A resetting read still delivers the old values; the zero appears only in the read after it.
    EXPECT_EQ(out.counter[49], 1049u);
    EXPECT_EQ(qb::load_be16(out.reset), 0); // reset
    ASSERT_EQ(Mtp3LinkStats(1, 3, &out, 0), 0);
    EXPECT_EQ(out.counter[49], 0u);

    Bytes rc(80, 0);
    qb::store_be32(&rc[28], 99);
    lm_->set_counters(MTP3_ELEM_ROUTE, LayerMgrTask::route_key(0x0a, 0x0b), rc);
    Mtp3RouteCounters r{};
    ASSERT_EQ(Mtp3RouteStats(1, 0x0a, 0x0b, &r, 0), 0);
    EXPECT_EQ(r.counter[0], 0x0au);
    // The block stored above has zeros at offsets 20 and 24, so these two values come from the
    // point codes of the request. Offset 28 is 20 + 4 * 2 and thus counter 2.
    EXPECT_EQ(r.counter[1], 0x0bu);
    EXPECT_EQ(r.counter[2], 99u);
}

TEST_F(Mtp3Sim, StatusRecords) {
    lm_->set_status(MTP3_ELEM_LINKSET, 2, qbsim::hex_bytes("0102030405060708090a 1234 5678 0e0f"));
    Mtp3LinkSetState s{};
    ASSERT_EQ(Mtp3LinkSetStatus(1, 2, &s), 0);
    EXPECT_EQ(s.word10, 0x1234);
    EXPECT_EQ(s.word12, 0x5678);
    EXPECT_EQ(s.data[0], 1);
    lm_->set_status(MTP3_ELEM_LINK, 6, qbsim::hex_bytes("000102030405060708090a0b0c0d0e0f10111213"));
    Mtp3LinkState l{};
    ASSERT_EQ(Mtp3LinkStatus(1, 6, &l), 0);
    EXPECT_EQ(l.data[19], 0x13);
    // The eight zero bytes in the middle lie where dpc and opc are read, yet the result shows 5
    // and 6: the point codes of the request replace them.
    lm_->set_status(MTP3_ELEM_ROUTE, LayerMgrTask::route_key(5, 6), qbsim::hex_bytes("aa000000000000bb 0000000000000000 0102 0304 00000000"));
    Mtp3RouteState r{};
    ASSERT_EQ(Mtp3RouteStatus(1, 5, 6, &r), 0);
    EXPECT_EQ(r.dpc, 5u);
    EXPECT_EQ(r.opc, 6u);
    EXPECT_EQ(r.word16, 0x0102);
    EXPECT_EQ(r.word18, 0x0304);
    EXPECT_EQ(r.data[0], 0xaa);
    Mtp3NSapState n{};
    // No status was set for this SAP, nor for the general element below, and the call must still
    // succeed.
    EXPECT_EQ(Mtp3NSapStatus(1, 1, &n), 0);
    Mtp3GenState g{};
    EXPECT_EQ(Mtp3GenStatus(1, &g), 0);
}

// What a faulty confirm gives, and that out stays as it was.
TEST_F(Mtp3Sim, ConfirmResults) {
    struct Row {
        const char *name;
        LmFault fault;
        int value;
        MgmtResult want;
    };
    // A status is taken as a signed 16-bit number, so 0xFFFE comes back as -2, while 0x0123 passes
    // unchanged. The short confirms are all below the full 1076 bytes and give the same result
    // wherever they are cut.
    const Row rows[] = {
        {"wrong confirm code", LmFault::WrongCode, 0, MTP3_BAD_RESPONSE},
        {"board status", LmFault::Status, 0x0123, 0x0123},
        {"negative board status", LmFault::Status, 0xFFFE, -2},
        {"confirm cut before the record", LmFault::Short, 1000, MTP3_BAD_RESPONSE},
        {"confirm of the header only", LmFault::Short, 36, MTP3_BAD_RESPONSE},
        {"confirm of 9 bytes", LmFault::Short, 9, MTP3_BAD_RESPONSE},
        {"over-long confirm", LmFault::Long, 40, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        lm_->fault_next(r.fault, r.value);
        Mtp3GenCounters out;
        // Refilled in every round, because the good request that ends each round overwrites the
        // record.
        std::memset(&out, 0x77, sizeof out);
        EXPECT_EQ(Mtp3GenStats(1, &out, 0), r.want);
        for (size_t i = 0; i < sizeof out; ++i)
            ASSERT_EQ(reinterpret_cast<uint8_t *>(&out)[i], 0x77);
        // The next request is answered normally.
        EXPECT_EQ(Mtp3GenStats(1, &out, 0), 0);
    }
}

TEST_F(Mtp3Sim, DriverStatusMessageIsNotAConfirm) {
    lm_->fault_next(LmFault::Silent);
    const size_t before = lm_->requests().size();
    // The launch policy matters: a deferred call would start only at get(), and the wait below
    // would never see its request.
    auto result = std::async(std::launch::async, [] {
        Mtp3GenState g;
        return Mtp3GenStatus(1, &g);
    });
    // The status message may go in only once the request has arrived, so that it reaches a caller
    // already waiting for its confirm.
    ASSERT_TRUE(lm_->wait_requests(before + 1));
    ASSERT_TRUE(sim_->inject_status(1, kEntity));
    EXPECT_EQ(result.get(), MTP3_BAD_RESPONSE);
}

TEST_F(Mtp3Sim, SilentBoardTimesOutAndItsLateConfirmIsNotTakenForTheNextOne) {
    // The first request is answered 5.3 s late, with a status the second request would not get.
    lm_->fault_next(LmFault::Late, 5300);
    Mtp3GenState g;
    EXPECT_EQ(Mtp3GenStatus(1, &g), MTP3_NO_RESPONSE);
    // The late confirm must have been sent before the second request goes out; otherwise the test
    // would not show that a stale answer is skipped.
    ASSERT_TRUE(lm_->wait_late_sent(1));
    lm_->fault_next(LmFault::Status, 0x0042);
    EXPECT_EQ(Mtp3GenStatus(1, &g), 0x0042);
    // A third call with its own normal answer shows that the confirms have not slipped by one.
    EXPECT_EQ(Mtp3GenStatus(1, &g), 0);
}

TEST_F(Mtp3Sim, CharacterNodeBoard) {
    // SetUp opens only board 1, so this test opens board 2 itself.
    ASSERT_EQ(Mtp3MgmtInit(2, kEntity, 0), 0);
    Mtp3RouteConfig r{};
    Mtp3InitRouteCfg(&r, 1, 0x020202, MTP3_LINK_ANSI);
    Bytes want(48);
    EXPECT_EQ(Mtp3SetRouteCfg(2, &r), 0);
    // The key has opc 0, since the record was zeroed and no opc was given.
    EXPECT_TRUE(lm2_->config(MTP3_ELEM_ROUTE, LayerMgrTask::route_key(0x020202, 0)));
    EXPECT_EQ(last_request(lm2_)[3], 2);
    EXPECT_EQ(last_request(lm2_)[25], 2);
}

// The steps build on each other: the board is open from SetUp, is closed near the end and then
// opened again with other arguments, so their order cannot be changed freely.
TEST_F(Mtp3Sim, InitAndTerm) {
    EXPECT_TRUE(bMtp3MgmtInitialized);
    auto opens = [&] {
        size_t n = 0;
        for (auto &e : sim_->log())
            if (e.kind == "open")
                ++n;
        return n;
    };
    const size_t opened = opens();
    // Open already: 0 without a second open.
    EXPECT_EQ(Mtp3MgmtInit(1, kEntity, 0), 0);
    EXPECT_EQ(opens(), opened);
    // Valid boards are 1 to 32, and 33 is the first number above them.
    for (int b : {0, 33, 255}) {
        EXPECT_EQ(Mtp3MgmtInit(static_cast<uint8_t>(b), kEntity, 0), MTP3_BAD_BOARD) << b;
        EXPECT_EQ(Mtp3MgmtTerm(static_cast<uint8_t>(b)), MTP3_BAD_BOARD) << b;
    }
    Mtp3GenState g;
    EXPECT_EQ(Mtp3GenStatus(0, &g), MTP3_BAD_BOARD);
    EXPECT_EQ(Mtp3GenStatus(33, &g), MTP3_BAD_BOARD);
    // A board that no driver reports.
    EXPECT_EQ(Mtp3MgmtInit(9, kEntity, 0), MTP3_DRIVER_ERROR);
    EXPECT_EQ(Mtp3GenStatus(9, &g), MTP3_NOT_OPEN);
    // Never opened: no traffic at all.
    const size_t log_size = sim_->log().size();
    // Board 5 is within the range, so the answer is "not open" and not "bad board".
    EXPECT_EQ(Mtp3GenStatus(5, &g), MTP3_NOT_OPEN);
    EXPECT_EQ(Mtp3MgmtTerm(5), MTP3_NOT_OPEN);
    EXPECT_EQ(sim_->log().size(), log_size);
    // After Term.
    EXPECT_EQ(Mtp3MgmtTerm(1), 0);
    EXPECT_EQ(Mtp3GenStatus(1, &g), MTP3_NOT_OPEN);
    EXPECT_EQ(Mtp3MgmtTerm(1), MTP3_NOT_OPEN);
    // And open again; the stored instance is 0 whatever was given.
    EXPECT_EQ(Mtp3MgmtInit(1, 0x22, 7), 0);
    EXPECT_EQ(Mtp3GenStatus(1, &g), 0);
    EXPECT_EQ(last_request()[0], 0x22);
    EXPECT_EQ(last_request()[1], 0);
}

} // namespace
