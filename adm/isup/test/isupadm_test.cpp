// libisupadm against a simulated board: the requests on the wire, the results of the transaction,
// the record conversion and what comes back into the caller's records.
#include "isup_tables.h"
#include "isupadm.h"
#include "layer_mgr.h"
#include "mgmt_request_bytes.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "recconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using qbsim::Bytes;
using qbsim::LayerMgrTask;
using qbsim::LmFault;

// A request as it reaches board 1 from entity 0x33; the body length word is 316, not 340.
Bytes request(uint8_t code, uint8_t cls, uint16_t element, uint16_t instance, bool get,
              std::vector<std::pair<size_t, std::string>> bytes = {}) {
    Bytes r = LayerRequest{352, 0x33, 0x14, 1}(code, cls, element, instance, get, std::move(bytes));
    // Must follow the build, since it overwrites the length the helper put there. 316 is the
    // 352-byte record less the 36 header bytes.
    qb::store_be16(&r[10], 316);
    return r;
}

// Runs each test against a fresh simulator holding only board 1, with a layer manager task on the
// ISUP channel and the library already initialised on that board. Tests inject faults and inspect
// requests through lm_.
class IsupSim : public ::testing::Test {
public:
    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        sim_->add_board(qbsim::TestSim::board(1));
        auto t = std::make_unique<LayerMgrTask>(qbsim::kIsupMgrChannel);
        // The plain pointer is taken before ownership moves to the simulator in set_task, as t is
        // empty after that.
        lm_ = t.get();
        sim_->set_task(1, qbsim::kIsupMgrChannel, std::move(t));
        ASSERT_TRUE(env_->start());
        ASSERT_EQ(isupInitMgmtAPI(1, 0x33), 0);
    }
    void TearDown() override {
        // Closes the channel while the simulator still runs. The result is ignored because a test
        // may have closed board 1 itself.
        isupTermMgmtAPI(1);
        env_.reset();
    }
    // Gives an empty buffer when nothing has arrived, so that a comparison fails on size instead
    // of reading past the end.
    Bytes last_request() {
        auto r = lm_->requests();
        return r.empty() ? Bytes{} : r.back();
    }
    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
    // Not owned; it must not be used after env_ is reset.
    LayerMgrTask *lm_ = nullptr;
};

// Pads are compared as well, which works because the Init functions clear the whole record first.
template <typename R> Bytes bytes_of(const R &r) {
    Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

void expect_bytes(const Bytes &got, const Bytes &want) {
    // Checked first so that the loop cannot index past want. A failed ASSERT leaves only this
    // helper, not the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(int{got[i]}, int{want[i]}) << "offset " << i;
}

// Hand-written board-order images of the default records (boards 1..32).
const char *const kGenBoard =
    "0001 0001 0020 0010 00000060 00000010 00010203 00 00 0003 0002 000a"
    "0258 0190 0384 02bc 04b0 03e8 0014 0019 000a 000f 0005 0008"
    "00 000000 0000000000000000000000000000000000000000"
    "0100000c 0100003c 0100000c 0100003c 0100000c 0100003c 0100000a 01000005 01000005"
    "0000 0000 2f 0000000000000000000000 00000200 000007d0 00 00 00 00 00 00 01 00 00 00 00 00";
// Instance 33 still shows as 21 hex here: conversion alone does not replace it, only isupNSapCfg
// does.
const char *const kNSapBoard =
    "0008 0000 0000000000000000000000000000000000000000000000000000000000000000 00000000"
    "02 15 21 00 0000 0000 00 20 000000000000";

// Runs each call once and compares the complete 352-byte request, so a stray byte outside the
// listed offsets fails too. Offsets in the table count from the start of the request: record
// offset 40 of the network SAP is byte 76.
TEST_F(IsupSim, RequestBytes) {
    IsupGenConfig g;
    isupInitGenCfg(&g, 0x010203);
    IsupUSapConfig u;
    isupInitUSapCfg(&u, ISUP_SW_ITU97);
    IsupNSapConfig n;
    isupInitNSapCfg(&n, ISUP_SW_ITU97);
    IsupCircConfig c;
    isupInitCircCfg(&c, 0x0a0b0c);
    // Both halves are non-zero and different, so swapped halves or bytes would show.
    c.circuitId = 0x00020005;
    c.cic = 7;
    IsupRouteConfig r;
    isupInitRouteCfg(&r);
    // Only two entries count, but all ten are filled below, so the row can show that the remaining
    // eight travel unconverted.
    r.dpcCount = 2;
    for (int i = 0; i < 10; ++i)
        r.dpc[i] = {0x01020300u + static_cast<uint32_t>(i), 0, static_cast<uint8_t>(i), {0, 0}};
    // Entries 2..9 as they are in memory.
    const std::string unconverted =
        qbsim::hex_text(Bytes(reinterpret_cast<const uint8_t *>(&r.dpc[2]), reinterpret_cast<const uint8_t *>(&r.dpc[10])));
    IsupNSapCounters nc;
    IsupCircCounters cc;
    IsupCircState cs;
    IsupCircConfig cout;
    // The call is stored and not made, so it runs inside its own row; the expected bytes are all
    // built before the first call.
    struct Golden {
        const char *name;
        std::function<MgmtResult()> call;
        Bytes want;
    };
    // Rows share the records above and run in order. The network SAP row changes n, and the Gets
    // overwrite g and r, so they stand after the sets that send those records.
    const std::vector<Golden> table = {
        {"general set", [&] { return isupGenCfg(1, &g); }, request(60, 1, 1, 0, false, {{36, kGenBoard}})},
        {"user SAP set", [&] { return isupUSapCfg(1, &u, 4); },
         request(60, 1, 0x22, 4, false,
                 {{36, "0008"}, {131, "14 000000 01"},
                  {136, "0100000f 00000000 0100012c 0100001e 01000019 0100000c 010000b4 0100000f 0100012c 00000000"
                        "0100000f 010000f0 010000f0 0100000f 00000000 01000004 0100000a"}})},
        {"network SAP set: instance 33 becomes the board", [&] { return isupNSapCfg(1, &n, 8); },
         request(60, 1, 3, 8, false, {{36, "0008"}, {76, "02 15 01"}, {85, "20"}})},
        {"circuit set", [&] { return isupCircCfg(1, &c); },
         request(60, 1, 0x23, 0, false,
                 {{36, "00020005 00000007 0003 0000 00000000 000a0b0c 000000000000 ff"},
                  {112, "00000000 0100000c 0100003c 0100000c 0100003c 0100001e 01000002 0100001e"}})},
        {"route set: two of ten DPCs converted", [&] { return isupRouteCfg(1, &r); },
         request(60, 1, 10, 0, false, {{62, "0002 01020300 00000000 01020301 00010000"}, {80, unconverted}})},
        {"general get", [&] { return isupGetGenCfg(1, &g); }, request(60, 1, 1, 0, true)},
        {"circuit get: the id at payload 0", [&] { return isupGetCircCfg(1, &cout, 0x01020304); },
         request(60, 1, 0x23, 0, true, {{36, "01020304"}})},
        {"route get", [&] { return isupGetRouteCfg(1, &r); }, request(60, 1, 10, 0, true)},
        {"reset circuit", [&] { return isupResetCircuit(1, 0x11223344); },
         request(76, 2, 0x23, 0, false, {{44, "04 01 0000 11223344"}})},
        {"validate circuit", [&] { return isupValidateCircuit(1, 9); },
         request(76, 2, 0x23, 0, false, {{44, "0d 01 0000 00000009"}})},
        {"block circuit: word 32 = 1", [&] { return isupBlockCircuit(1, 9); },
         request(76, 2, 0x23, 0, false, {{32, "0001"}, {44, "02 01 0000 00000009"}})},
        {"unblock circuit: word 32 = 1", [&] { return isupUnblockCircuit(1, 9); },
         request(76, 2, 0x23, 0, false, {{32, "0001"}, {44, "01 01 0000 00000009"}})},
        {"delete circuit", [&] { return isupDeleteCircuit(1, 9); },
         request(76, 2, 0x23, 0, false, {{44, "07 01 0000 00000009"}})},
        {"quiet reset", [&] { return isupQuietReset(1); }, request(76, 2, 0x23, 0, false, {{44, "10 03"}})},
        {"billing on", [&] { return isupBillingControl(1, 5); }, request(76, 2, 1, 0, false, {{44, "01 02"}})},
        {"billing off", [&] { return isupBillingControl(1, 0); }, request(76, 2, 1, 0, false, {{44, "02 02"}})},
        {"status on", [&] { return isupStatusControl(1, 1); }, request(76, 2, 1, 0, false, {{44, "01 03"}})},
        {"trace off with a mask", [&] { return isupTraceControl(1, 0, 0x1301); },
         request(76, 2, 1, 0, false, {{44, "02 04 0000 00001301"}})},
        {"NSAP statistics reset", [&] { return isupNSapStats(1, 3, &nc); }, request(68, 3, 3, 3, false)},
        {"NSAP statistics Ex keep", [&] { return isupNSapStatsEx(1, 3, &nc, 0); },
         request(68, 3, 3, 3, false, {{34, "0001"}})},
        {"NSAP statistics Ex reset", [&] { return isupNSapStatsEx(1, 3, &nc, 2); }, request(68, 3, 3, 3, false)},
        {"circuit statistics: the id's halves", [&] { return isupCircuitStats(1, 0x00020005, &cc); },
         request(68, 3, 0x23, 2, false, {{32, "0005"}})},
        {"circuit statistics Ex keep", [&] { return isupCircuitStatsEx(1, 0x00020005, &cc, 0); },
         request(68, 3, 0x23, 2, false, {{32, "0005 0001"}})},
        {"circuit status", [&] { return isupCircuitStatus(1, 0x00070008, &cs); },
         request(64, 4, 0x23, 7, false, {{32, "0008"}})},
    };
    for (const Golden &row : table) {
        SCOPED_TRACE(row.name);
        const size_t before = lm_->requests().size();
        EXPECT_EQ(row.call(), 0);
        // Exactly one request per call: a retry or an extra query would fail here.
        ASSERT_EQ(lm_->requests().size(), before + 1);
        expect_bytes(last_request(), row.want);
    }
    // isupNSapCfg left the board number in the caller's record.
    EXPECT_EQ(n.mtpInstance, 1);
}

// First compares the conversion alone with the hand-written images, then sends records through set
// and Get, which also shows that the two directions undo each other.
TEST_F(IsupSim, RecordsConvertToTheirBoardImages) {
    IsupGenConfig g;
    isupInitGenCfg(&g, 0x010203);
    Bytes b = bytes_of(g);
    adm::convert_record(isupadm::kGenCfg, b.data(), b.size(), adm::Dir::ToBoard);
    EXPECT_EQ(b, qbsim::hex_bytes(kGenBoard));
    IsupNSapConfig n;
    isupInitNSapCfg(&n, ISUP_SW_ITU97);
    b = bytes_of(n);
    adm::convert_record(isupadm::kNSapCfg, b.data(), b.size(), adm::Dir::ToBoard);
    EXPECT_EQ(b, qbsim::hex_bytes(kNSapBoard));
    // And every record comes back as it went, through the board's store.
    IsupUSapConfig u, u2;
    isupInitUSapCfg(&u, ISUP_SW_ANSI92);
    // Characters must come back in the same order, so this would catch text being swapped like a
    // number.
    std::memcpy(u.database, "db", 2);
    ASSERT_EQ(isupUSapCfg(1, &u, 2), 0);
    ASSERT_EQ(isupGetUSapCfg(1, &u2, 2), 0);
    EXPECT_EQ(bytes_of(u2), bytes_of(u));
    IsupCircConfig c, c2;
    isupInitCircCfg(&c, 0x112233);
    c.circuitId = 77;
    ASSERT_EQ(isupCircCfg(1, &c), 0);
    // A second circuit is stored so that the Get of 77 has to select by id; returning the latest
    // record would give 78.
    c.circuitId = 78;
    ASSERT_EQ(isupCircCfg(1, &c), 0);
    ASSERT_EQ(isupGetCircCfg(1, &c2, 77), 0);
    // c still holds 78 from the second set and must match the record being fetched.
    c.circuitId = 77;
    EXPECT_EQ(bytes_of(c2), bytes_of(c));
    // No general record was set in this test, so only the result is checked.
    ASSERT_EQ(isupGetGenCfg(1, &g), 0);
}

// The number of converted entries follows dpcCount but is held between 0 and 10: 12 converts ten
// and -1 converts none, while the count itself is sent unchanged.
TEST_F(IsupSim, RouteCountsAreBounded) {
    struct Case {
        int16_t count;
        int converted;
    };
    for (const Case k : {Case{0, 0}, Case{3, 3}, Case{10, 10}, Case{12, 10}, Case{-1, 0}}) {
        SCOPED_TRACE(k.count);
        IsupRouteConfig r;
        isupInitRouteCfg(&r);
        r.dpcCount = k.count;
        for (int i = 0; i < 10; ++i)
            r.dpc[i].dpc = 0x0a000000u + static_cast<uint32_t>(i);
        ASSERT_EQ(isupRouteCfg(1, &r), 0);
        // Looks at the bytes the board stored, before any conversion back could hide an error.
        const Bytes stored = *lm_->config(ISUP_ELEM_ROUTE, 0);
        EXPECT_EQ(static_cast<int16_t>(qb::load_be16(&stored[26])), k.count); // the count travels as given
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(qb::load_be32(&stored[28 + 8 * i]),
                      i < k.converted ? 0x0a000000u + i : qb::swap32(0x0a000000u + static_cast<uint32_t>(i)))
                << i;
        // The guard directly follows the record, so a Get that writes beyond it, for instance with
        // count 12, changes the 0xEE bytes.
        struct {
            IsupRouteConfig r;
            uint8_t guard[16];
        } out;
        std::memset(&out, 0xEE, sizeof out);
        ASSERT_EQ(isupGetRouteCfg(1, &out.r), 0);
        // Holds only if the Get stops converting at the same entry as the set; otherwise entries
        // past the count would come back swapped.
        EXPECT_EQ(bytes_of(out.r), bytes_of(r));
        EXPECT_EQ(Bytes(out.guard, out.guard + 16), Bytes(16, 0xEE));
    }
}

TEST_F(IsupSim, StatisticsAndStatusCopies) {
    // 296 bytes is the whole record: 16 + 132 + 16 + 132. Each byte holds its own offset modulo
    // 256, so the first counter, at 16, reads 0x10111213.
    Bytes nsap(296);
    for (size_t i = 0; i < nsap.size(); ++i)
        nsap[i] = static_cast<uint8_t>(i);
    lm_->set_counters(ISUP_ELEM_NSAP, 3, nsap);
    IsupNSapCounters out;
    // A fill that differs from the board's bytes 148..163, so that copying the gap would be
    // noticed.
    std::memset(&out, 0xAB, sizeof out);
    ASSERT_EQ(isupNSapStatsEx(1, 3, &out, 0), 0);
    EXPECT_EQ(Bytes(out.head, out.head + 16), Bytes(nsap.begin(), nsap.begin() + 16));
    EXPECT_EQ(out.counters1[0], 0x10111213u);
    // Counter 32 lies at 16 + 32 * 4 = 144, the last word before the gap.
    EXPECT_EQ(out.counters1[32], qb::load_be32(&nsap[144]));
    EXPECT_EQ(Bytes(out.gap, out.gap + 16), Bytes(16, 0xAB)); // bytes 148..163 keep what they held
    EXPECT_EQ(out.counters2[0], qb::load_be32(&nsap[164]));
    EXPECT_EQ(out.counters2[32], qb::load_be32(&nsap[292]));
    // The plain call resets the counters after answering.
    ASSERT_EQ(isupNSapStats(1, 3, &out), 0);
    EXPECT_EQ(out.counters1[0], 0x10111213u);
    // The previous plain call still returned the old values; only this second one sees the zeros.
    ASSERT_EQ(isupNSapStats(1, 3, &out), 0);
    EXPECT_EQ(out.counters1[0], 0u);
    // A confirm of 328 bytes ends at payload 292: the last counter is the request's (0), never what an
    // earlier confirm held.
    lm_->set_counters(ISUP_ELEM_NSAP, 3, nsap);
    // A full read first, so that an earlier confirm really held a non-zero last counter before the
    // short one arrives.
    ASSERT_EQ(isupNSapStatsEx(1, 3, &out, 0), 0);
    EXPECT_EQ(out.counters2[32], qb::load_be32(&nsap[292]));
    lm_->fault_next(LmFault::Short, 328);
    ASSERT_EQ(isupNSapStatsEx(1, 3, &out, 0), 0);
    // Counter 31 occupies payload 288..291, the last word that a confirm of 328 bytes still
    // carries after its 36 header bytes.
    EXPECT_EQ(out.counters2[31], qb::load_be32(&nsap[288]));
    EXPECT_EQ(out.counters2[32], 0u);

    Bytes circ(152, 0);
    qb::store_be32(&circ[16], 41);
    // Offset 148 is 16 + 33 * 4, the last of the 34 counters.
    qb::store_be32(&circ[148], 42);
    // Stored under the whole id, so the read succeeds only if the halves in the instance word and
    // word 32 are joined correctly.
    lm_->set_counters(ISUP_ELEM_CIRCUIT, 0x00020005, circ);
    IsupCircCounters cc;
    ASSERT_EQ(isupCircuitStatsEx(1, 0x00020005, &cc, 0), 0);
    EXPECT_EQ(cc.counters[0], 41u);
    EXPECT_EQ(cc.counters[33], 42u);
    lm_->set_status(ISUP_ELEM_CIRCUIT, 0x00020005, qbsim::hex_bytes("0102030405060708090a0b0c"));
    IsupCircState st;
    ASSERT_EQ(isupCircuitStatus(1, 0x00020005, &st), 0);
    // The state is plain bytes, so it must arrive in wire order with nothing swapped.
    EXPECT_EQ(bytes_of(st), qbsim::hex_bytes("0102030405060708090a0b0c"));
}

TEST_F(IsupSim, Results) {
    IsupGenConfig g;
    isupInitGenCfg(&g, 1);
    struct Case {
        const char *name;
        LmFault fault;
        int value;
        MgmtResult want;
    };
    // Only code 0xff counts as a refusal; other codes and the board's status word do not fail the
    // call. Lengths 327 and 328 fix the shortest confirm accepted, and a longer one is fine.
    const Case cases[] = {
        {"confirm code 0xff", LmFault::Code, 0xff, ISUP_MGMT_BAD_RESPONSE},
        {"any other confirm code", LmFault::Code, 0x00, 0},
        {"any board status", LmFault::Status, 0x1234, 0},
        {"the 9-byte driver status message", LmFault::Short, 9, ISUP_MGMT_BAD_RESPONSE},
        {"one byte short of the body", LmFault::Short, 327, ISUP_MGMT_BAD_RESPONSE},
        {"the body and no more", LmFault::Short, 328, 0},
        {"a confirm longer than the record", LmFault::Long, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fault applies to the next request only, so each case arms its own.
        lm_->fault_next(c.fault, c.value);
        EXPECT_EQ(isupGenCfg(1, &g), c.want);
    }
    // A failed Get leaves out untouched.
    IsupGenConfig out;
    std::memset(&out, 0x5a, sizeof out);
    lm_->fault_next(LmFault::Code, 0xff);
    EXPECT_EQ(isupGetGenCfg(1, &out), ISUP_MGMT_BAD_RESPONSE);
    EXPECT_EQ(bytes_of(out), Bytes(sizeof out, 0x5a));

    // Boards: above 32 refused, not open, Term twice.
    EXPECT_EQ(isupInitMgmtAPI(33, 0x33), ISUP_MGMT_BAD_BOARD);
    EXPECT_EQ(isupInitMgmtAPI(0xff, 0x33), ISUP_MGMT_BAD_BOARD);
    // Board 2 is within range but was never opened, which gives a different result from a number
    // above 32.
    EXPECT_EQ(isupGenCfg(2, &g), ISUP_MGMT_NOT_OPEN);
    EXPECT_EQ(isupTermMgmtAPI(2), ISUP_MGMT_NOT_OPEN);
    // SetUp added only board 1 to the simulator, so opening board 2 fails in the driver.
    EXPECT_EQ(isupInitMgmtAPI(2, 0x33), ISUP_MGMT_DRIVER); // no such board
    // The range is checked before the slot, so the result is not ISUP_MGMT_NOT_OPEN.
    EXPECT_EQ(isupGenCfg(33, &g), ISUP_MGMT_BAD_BOARD);
    // Init on an open board opens again, over the old channel closed first.
    EXPECT_EQ(isupInitMgmtAPI(1, 0x33), 0);
    EXPECT_EQ(isupInitMgmtAPI(1, 0x33), 0);
    // The reopened channel must work, not merely open.
    EXPECT_EQ(isupGenCfg(1, &g), 0);
    EXPECT_EQ(isupTermMgmtAPI(1), 0);
    EXPECT_EQ(isupTermMgmtAPI(1), ISUP_MGMT_NOT_OPEN);
    EXPECT_EQ(isupGenCfg(1, &g), ISUP_MGMT_NOT_OPEN);
}

TEST_F(IsupSim, NoConfirmWithinFiveSecondsAndNoStaleConfirmAfter) {
    IsupGenConfig g;
    isupInitGenCfg(&g, 1);
    // 5600 ms lies beyond the five-second wait, so the call gives up before its confirm is sent.
    lm_->fault_next(LmFault::Late, 5600);
    EXPECT_EQ(isupGenCfg(1, &g), ISUP_MGMT_DRIVER);
    // Waits until the late confirm has really gone out; without this the calls below could finish
    // before it and prove nothing.
    ASSERT_TRUE(lm_->wait_late_sent(1));
    // The late confirm of the general record is dropped; the next Get gets its own answer.
    IsupRouteConfig r;
    isupInitRouteCfg(&r);
    r.dpcCount = 1;
    r.dpc[0].dpc = 5;
    ASSERT_EQ(isupRouteCfg(1, &r), 0);
    IsupRouteConfig back;
    ASSERT_EQ(isupGetRouteCfg(1, &back), 0);
    // The value 5 can come only from the route record just set, so the answer belongs to this Get.
    EXPECT_EQ(back.dpc[0].dpc, 5u);
}

// The Init functions only fill memory, so this needs neither a simulator nor an open board.
TEST(IsupInit, Defaults) {
    IsupUSapConfig u;
    isupInitUSapCfg(&u, ISUP_SW_ITU97);
    EXPECT_EQ(u.t5.value, 300);
    EXPECT_EQ(u.t1.value, 15);
    // The same record is initialised again, so nothing of the ITU97 defaults may remain.
    isupInitUSapCfg(&u, ISUP_SW_ANSI92);
    EXPECT_EQ(u.t5.value, 60);
    EXPECT_EQ(u.tccr.value, 20);
    isupInitUSapCfg(&u, ISUP_SW_ITUBICC); // not of the ITU family for these timers
    EXPECT_EQ(u.t17.value, 60);
    IsupNSapConfig n;
    isupInitNSapCfg(&n, ISUP_SW_ANSI88);
    EXPECT_EQ(n.numResInd, 24);
    isupInitNSapCfg(&n, ISUP_SW_JNTT);
    EXPECT_EQ(n.numResInd, 32);
    // The same switch type that got the shorter t17 above gets 32 here, as the two choices use
    // different lists.
    isupInitNSapCfg(&n, ISUP_SW_ITUBICC);
    EXPECT_EQ(n.numResInd, 32);
    IsupRouteConfig r;
    // Filled with a non-zero pattern first, so a byte that Init misses would show.
    std::memset(&r, 0x33, sizeof r);
    isupInitRouteCfg(&r);
    EXPECT_EQ(bytes_of(r), Bytes(sizeof r, 0));
}

} // namespace
