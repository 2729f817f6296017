// libtupadm against a simulated board: every call's request bytes, what the records map to on the
// wire and back, the transaction's results and the trace of requests and confirms.
#include "layer_mgr.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "tupadm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using qbsim::Bytes;
using qbsim::LayerMgrTask;
using qbsim::LmFault;

// Fixture that gives each test a running simulator with board 1, a LayerMgrTask on the TUP manager
// channel and an API channel already opened from entity 0x40. Tests prime the task through lm_,
// make a library call, then look at the recorded request or the result.
class TupSim : public ::testing::Test {
public:
    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        sim_->add_board(qbsim::TestSim::board(1));
        // The raw pointer is taken before the move below, because t is empty once the simulator
        // has the task.
        auto t = std::make_unique<LayerMgrTask>(qbsim::kTupMgrChannel);
        lm_ = t.get();
        sim_->set_task(1, qbsim::kTupMgrChannel, std::move(t));
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // against a half-built simulator.
        ASSERT_TRUE(env_->start());
        ASSERT_EQ(TUPInitMgmtAPI(1, 0x40), 0);
    }
    // dataTrace is a process-wide global, so it is cleared here or the trace test would leave
    // dumps switched on for the tests after it. The channel is closed while the simulator still
    // exists. The result is ignored because a test may have closed the channel itself.
    void TearDown() override {
        dataTrace = 0;
        TUPTermMgmtAPI(1);
        env_.reset();
    }
    // With no request recorded this gives an empty vector, which expect_bytes rejects by size
    // before it compares any offset.
    Bytes last_request() {
        auto r = lm_->requests();
        return r.empty() ? Bytes{} : r.back();
    }
    // env_ owns the simulator. sim_ and lm_ are borrowed from it and must not be used after
    // env_.reset().
    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
    LayerMgrTask *lm_ = nullptr;
};

// A TUP request as it reaches board 1 from entity 0x40: the envelope, the magic, the operation and
// element, then the bytes given at their offsets.
Bytes request(uint8_t op, uint8_t element, std::vector<std::pair<size_t, std::string>> bytes = {}) {
    Bytes r(340, 0);
    r[0] = 0x40;
    r[2] = 0x1d;
    r[3] = 1;
    qb::store_be16(&r[4], 340);
    // The body length leaves out the 12-byte envelope: 340 - 12 = 328.
    qb::store_be16(&r[10], 328);
    r[12] = 0x7b;
    std::memcpy(&r[16], "!MDU", 4);
    r[38] = op;
    r[39] = element;
    // The hex strings are laid over the zeroed record in list order, so a later pair wins where
    // two overlap. Each must end within the 340 bytes, since the copy does not grow the vector.
    for (auto &[off, hex] : bytes) {
        const Bytes b = qbsim::hex_bytes(hex);
        std::copy(b.begin(), b.end(), r.begin() + static_cast<long>(off));
    }
    return r;
}

// The sizes must agree before the loop may index both. A failed ASSERT returns from this helper
// alone, so the caller's table loop goes on to its next row. The casts to int make gtest print
// numbers instead of characters.
void expect_bytes(const Bytes &got, const Bytes &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(int{got[i]}, int{want[i]}) << "offset " << i;
}

// Compares a record by its raw bytes, padding and unlisted fields included, so both sides must
// have been cleared before they were filled. R has to be trivially copyable.
template <typename R> Bytes bytes_of(const R &r) {
    Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

// Each call's complete 340 bytes are compared, so a field that should stay off the wire shows up
// as a nonzero byte where the expected record has zero.
TEST_F(TupSim, RequestBytes) {
    TupGenConfig g;
    TUPInitGenCfg(&g);
    g.b157 = g.b158 = 0x77; // not sent
    g.pad136[0] = 0x66;     // not sent
    TupUSapConfig u;
    TUPInitUSapCfg(&u);
    TupNSapConfig n;
    TUPInitNSapCfg(&n, 5, 6, 0x01020304);
    TupCircConfig c;
    TUPInitCircCfg(&c, 0x0a0b0c0d, 7, 8);
    TupRouteConfig rt;
    TUPInitRouteCfg(&rt);
    rt.count = 3;
    // Sixteen codes are filled although count is 3, so that codes 3 to 15 would be seen if they
    // were sent.
    for (int i = 0; i < 16; ++i)
        rt.pcs[i].pc = 0x010100u + static_cast<uint32_t>(i);
    TupNSapStats ns;
    TupCircStats cs;
    TupGrpStats gs;
    TupCircStatus cst;
    TupGrpStatus gst;
    TupGrpConfig gc;
    TupCircConfig cout;
    // The general record on the wire: the listed fields only.
    std::string gen_timers;
    // The default timer values are written out again here, not taken from the record, so a changed
    // default in the library fails the test. Each becomes enable 1, a zero byte and a 16-bit
    // value: 15 gives 0100000f.
    const int gv[21] = {5, 15, 60, 5, 5, 15, 60, 15, 60, 5, 5, 15, 60, 15, 60, 5, 5, 15, 60, 15, 60};
    char t[16];
    for (int v : gv) {
        std::snprintf(t, sizeof t, "0100%04x", v);
        gen_timers += t;
    }
    std::string circ_timers;
    // The circuit's twenty defaults, in the same form: 300 gives 0100012c.
    const int cv[20] = {15, 30, 15, 15, 60, 15, 60, 2, 10, 180, 300, 15, 60, 60, 15, 60, 60, 15, 60, 300};
    for (int v : cv) {
        std::snprintf(t, sizeof t, "0100%04x", v);
        circ_timers += t;
    }
    // The call is held as a function so that it runs inside the loop, between the two counts of
    // recorded requests, and not while the table is built.
    struct Golden {
        const char *name;
        std::function<MgmtResult()> call;
        Bytes want;
    };
    // Offsets are written as 40 plus the offset in the payload. In the general record the timers
    // sit at 52 because grp starts at 28 and its timers 24 bytes further on. The lambdas capture
    // the records above by reference, so those must outlive the table.
    const std::vector<Golden> table = {
        {"general set", [&] { return TUPSetGenCfg(1, &g); },
         request(1, 1, {{40, "0001 0001 00000060 00000bb8 0020 0010 0010 0010 0001 0000 0000 000a"},
                        {40 + 52, gen_timers}, {40 + 152, "00000010 00 000000 01 00 0002"}})},
        {"general get", [&] { TupGenConfig o; return TUPGetGenCfg(1, &o); }, request(2, 1)},
        {"status control", [&] { return TUPStatusControl(1); }, request(5, 1)},
        {"trace on", [&] { return TUPTraceControl(1, 3, 0x01020304); },
         request(6, 1, {{24, "01020304"}, {48, "0104 0000 01020304"}})},
        {"trace off", [&] { return TUPTraceControl(1, 0, 5); }, request(6, 1, {{24, "00000005"}, {48, "0204 0000 00000005"}})},
        {"alarm level", [&] { return TUPAlarmControl(1, 2); }, request(15, 1, {{24, "00000002"}})},
        {"user SAP set", [&] { return TUPSetUSapCfg(1, &u, 9); },
         request(1, 4, {{28, "0009"}, {40, "0001 0020 0010 0040 0030 0060 0050"}})},
        {"user SAP get", [&] { TupUSapConfig o; return TUPGetUSapCfg(1, &o, 9); }, request(2, 4, {{28, "0009"}})},
        {"network SAP set: the key from the record", [&] { return TUPSetNSapCfg(1, &n); },
         request(1, 3, {{28, "0005"}, {40, "0005 0006 0001 02 00 01020304"}})},
        {"network SAP get", [&] { TupNSapConfig o; return TUPGetNSapCfg(1, &o, 5); }, request(2, 3, {{28, "0005"}})},
        {"network SAP statistics", [&] { return TUPGetNSapStats(1, 5, &ns, 0); }, request(4, 3, {{28, "0005"}})},
        {"network SAP statistics and reset", [&] { return TUPGetNSapStats(1, 5, &ns, 1); }, request(16, 3, {{28, "0005"}})},
        {"circuit set", [&] { return TUPSetCircCfg(1, &c, 2); },
         request(1, 0x23, {{28, "0002"}, {32, "0a0b0c0d"}, {40, "0a0b0c0d 0000 0000 00000007 00000008 0000 0001 0001 0000"},
                           {40 + 24, circ_timers}})},
        {"circuit get", [&] { return TUPGetCircCfg(1, &cout, 0x0a0b0c0d); }, request(2, 0x23, {{32, "0a0b0c0d"}})},
        {"circuit reset", [&] { return TUPResetCircuit(1, 4); }, request(3, 0x23, {{32, "00000004"}})},
        {"circuit block", [&] { return TUPBlockCircuit(1, 4); }, request(8, 0x23, {{32, "00000004"}})},
        {"circuit unblock", [&] { return TUPUnblockCircuit(1, 4); }, request(11, 0x23, {{32, "00000004"}})},
        {"circuit delete", [&] { return TUPDeleteCircuit(1, 4, 0x0102); }, request(14, 0x23, {{32, "00000004 0102"}})},
        {"circuit statistics", [&] { return TUPGetCircStats(1, 4, &cs, 0); }, request(4, 0x23, {{32, "00000004"}})},
        {"circuit statistics and reset", [&] { return TUPGetCircStats(1, 4, &cs, 2); }, request(16, 0x23, {{32, "00000004"}})},
        {"circuit status", [&] { return TUPGetCircStatus(1, 4, &cst); }, request(5, 0x23, {{32, "00000004"}})},
        {"group status", [&] { return TUPGetGrpStatus(1, 6, &gst); }, request(5, 0x24, {{30, "0006"}})},
        {"group get", [&] { return TUPGetGrpCfg(1, 6, &gc); }, request(2, 0x24, {{30, "0006"}})},
        {"group reset", [&] { return TUPResetGroup(1, 6); }, request(3, 0x24, {{30, "0006"}})},
        {"group delete", [&] { return TUPDeleteGroup(1, 6); }, request(14, 0x24, {{30, "0006"}})},
        {"group block: the caller's operation", [&] { return TUPBlockGroup(1, 6, 9); }, request(9, 0x24, {{30, "0006"}})},
        {"group unblock", [&] { return TUPUnblockGroup(1, 6, 12); }, request(12, 0x24, {{30, "0006"}})},
        {"group statistics and reset", [&] { return TUPGetGrpStats(1, 6, &gs, 1); }, request(16, 0x24, {{30, "0006"}})},
        {"quiet reset", [&] { return TUPQuietReset(1); }, request(17, 1)},
        {"route set: three point codes packed", [&] { return TUPSetRouteCfg(1, &rt, 3); },
         request(1, 10, {{28, "0003"}, {40 + 24, "0003 0000 00010100 00010101 00010102"}})},
        {"route get", [&] { TupRouteConfig o; return TUPGetRouteCfg(1, &o, 3); }, request(2, 10, {{28, "0003"}})},
    };
    // No row sets a group, so the simulated board is given a 108-byte record for group 6 before
    // the group get row asks for it.
    lm_->set_config(TUP_ELEM_GROUP, LayerMgrTask::key(6), Bytes(108, 0));
    for (const Golden &row : table) {
        SCOPED_TRACE(row.name);
        const size_t before = lm_->requests().size();
        EXPECT_EQ(row.call(), 0);
        // Exactly one new request per call. Stopping here matters: without a new request,
        // last_request() would return the one from the row before.
        ASSERT_EQ(lm_->requests().size(), before + 1);
        expect_bytes(last_request(), row.want);
    }
}

TEST_F(TupSim, RecordsBackFromTheBoard) {
    // General: what was sent comes back, byte 156 replaced by 157 and 158.
    TupGenConfig g;
    TUPInitGenCfg(&g);
    // Byte 156 is sent by the set but not read by the get, so the 9 must come back as 0.
    g.b156 = 9;
    ASSERT_EQ(TUPSetGenCfg(1, &g), 0);
    // Bytes 157 and 158 are not sent by the set, so they are planted in the board's stored copy to
    // show that the get reads them.
    Bytes stored = *lm_->config(TUP_ELEM_GEN, 0);
    stored[157] = 0x11;
    stored[158] = 0x22;
    lm_->set_config(TUP_ELEM_GEN, LayerMgrTask::key(0), stored);
    TupGenConfig back;
    // The filler shows that the get overwrites the whole struct: a field outside the read map must
    // come back as 0, not as 0x5a.
    std::memset(&back, 0x5a, sizeof back);
    ASSERT_EQ(TUPGetGenCfg(1, &back), 0);
    TupGenConfig want = g;
    // Record bytes 28 to 51, the head of grp, are in neither general map, so these fields are
    // expected as zero whatever the caller had in them.
    std::memset(want.grp.pad10, 0, 2);
    want.grp.d0 = want.grp.d4 = want.grp.d12 = 0;
    want.b156 = 0;
    want.b157 = 0x11;
    want.b158 = 0x22;
    EXPECT_EQ(bytes_of(back), bytes_of(want));

    // User SAP: its first word only.
    TupUSapConfig u;
    TUPInitUSapCfg(&u);
    ASSERT_EQ(TUPSetUSapCfg(1, &u, 2), 0);
    TupUSapConfig uback;
    std::memset(&uback, 0x5a, sizeof uback);
    ASSERT_EQ(TUPGetUSapCfg(1, &uback, 2), 0);
    // The set sends seven words, but the read map lists only the first, so the other six and the
    // rest of the record are zero.
    TupUSapConfig uwant{};
    uwant.h[0] = 1;
    EXPECT_EQ(bytes_of(uback), bytes_of(uwant));

    // Circuit and network SAP round trips.
    TupCircConfig c, cback;
    TUPInitCircCfg(&c, 77, 1, 2);
    ASSERT_EQ(TUPSetCircCfg(1, &c, 1), 0);
    ASSERT_EQ(TUPGetCircCfg(1, &cback, 77), 0);
    // A byte-for-byte match is possible because the init function clears the record first, and the
    // bytes without a map row are therefore zero on both sides.
    EXPECT_EQ(bytes_of(cback), bytes_of(c));
    TupNSapConfig n, nback;
    TUPInitNSapCfg(&n, 4, 5, 6);
    ASSERT_EQ(TUPSetNSapCfg(1, &n), 0);
    ASSERT_EQ(TUPGetNSapCfg(1, &nback, 4), 0);
    EXPECT_EQ(bytes_of(nback), bytes_of(n));

    // Group configuration as the board gives it.
    Bytes grp(108, 0);
    // The fields are placed by hand at their record offsets. The first timer starts at 24, so its
    // enable byte is there and its value two bytes later, at 26.
    qb::store_be32(&grp[0], 0x01020304);
    qb::store_be16(&grp[20], 6);
    grp[18] = 3;
    grp[24] = 1;
    qb::store_be16(&grp[26], 5);
    lm_->set_config(TUP_ELEM_GROUP, LayerMgrTask::key(6), grp);
    TupGrpConfig gc;
    ASSERT_EQ(TUPGetGrpCfg(1, 6, &gc), 0);
    EXPECT_EQ(gc.d0, 0x01020304u);
    EXPECT_EQ(gc.group, 6);
    EXPECT_EQ(gc.b18, 3);
    EXPECT_EQ(gc.timers[0].enable, 1);
    EXPECT_EQ(gc.timers[0].value, 5);
}

// The count and the number of codes carried are separate: 17 travels as 17 with 16 codes, and -2
// travels as -2 with none.
TEST_F(TupSim, RoutePointCodesByTheirCount) {
    struct Case {
        int16_t count;
        size_t sent;
    };
    for (const Case k : {Case{0, 0}, Case{3, 3}, Case{16, 16}, Case{17, 16}, Case{-2, 0}}) {
        SCOPED_TRACE(k.count);
        TupRouteConfig r;
        TUPInitRouteCfg(&r);
        r.count = k.count;
        for (int i = 0; i < 16; ++i)
            r.pcs[i].pc = 0x020000u + static_cast<uint32_t>(i);
        ASSERT_EQ(TUPSetRouteCfg(1, &r, 1), 0);
        const Bytes stored = *lm_->config(TUP_ELEM_ROUTE, 1);
        EXPECT_EQ(static_cast<int16_t>(qb::load_be16(&stored[24])), k.count);
        // The codes are packed four bytes apart on the wire, from 28 to 91 for sixteen of them.
        // Positions past the sent count must be zero even though the caller's record had codes
        // there.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(qb::load_be32(&stored[28 + 4 * i]), i < k.sent ? 0x020000u + i : 0u) << i;
        // The guard lies right behind the 156-byte record. Its sixteen entries of 8 bytes from
        // offset 28 end at 156, so a seventeenth code for count 17 would land in the guard.
        struct {
            TupRouteConfig r;
            uint8_t guard[16];
        } out;
        std::memset(&out, 0xEE, sizeof out);
        ASSERT_EQ(TUPGetRouteCfg(1, &out.r, 1), 0);
        TupRouteConfig want{};
        want.count = k.count;
        for (size_t i = 0; i < k.sent; ++i)
            want.pcs[i].pc = 0x020000u + static_cast<uint32_t>(i);
        EXPECT_EQ(bytes_of(out.r), bytes_of(want));
        EXPECT_EQ(Bytes(out.guard, out.guard + 16), Bytes(16, 0xEE));
    }
}

TEST_F(TupSim, StatisticsAndStatus) {
    Bytes rec(224);
    // Each byte holds its own offset, which makes a wrong offset visible: the counter at 16 must
    // read 0x10111213. The last counter, number 51, is at 16 + 51 * 4 = 220.
    for (size_t i = 0; i < rec.size(); ++i)
        rec[i] = static_cast<uint8_t>(i);
    lm_->set_counters(TUP_ELEM_CIRCUIT, 4, rec);
    TupCircStats cs;
    ASSERT_EQ(TUPGetCircStats(1, 4, &cs, 1), 0);
    EXPECT_EQ(Bytes(cs.head, cs.head + 16), Bytes(rec.begin(), rec.begin() + 16));
    EXPECT_EQ(cs.counters[0], 0x10111213u);
    EXPECT_EQ(cs.counters[51], qb::load_be32(&rec[220]));
    ASSERT_EQ(TUPGetCircStats(1, 4, &cs, 0), 0); // reset by the call before
    EXPECT_EQ(cs.counters[0], 0u);
    lm_->set_counters(TUP_ELEM_NSAP, 5, qbsim::hex_bytes("000102030405060708090a0b0c0d0e0f 00000007 00000008"));
    TupNSapStats ns;
    ASSERT_EQ(TUPGetNSapStats(1, 5, &ns, 0), 0);
    EXPECT_EQ(ns.counters[0], 7u);
    EXPECT_EQ(ns.counters[1], 8u);
    lm_->set_status(TUP_ELEM_CIRCUIT, 4, qbsim::hex_bytes("0102030405060708 0009 000a"));
    TupCircStatus st;
    ASSERT_EQ(TUPGetCircStatus(1, 4, &st), 0);
    EXPECT_EQ(st.head[7], 8);
    EXPECT_EQ(st.h8, 9);
    EXPECT_EQ(st.h10, 10);
    // The two halfwords at 16 and 20 are each followed by a raw byte pair, at 18 and 22. Distinct
    // values catch a pair taken as part of a number.
    lm_->set_status(TUP_ELEM_GROUP, 6, qbsim::hex_bytes("0102030405060708 00000009 0000000a 000b 1213 000c 1415"));
    TupGrpStatus gst;
    ASSERT_EQ(TUPGetGrpStatus(1, 6, &gst), 0);
    EXPECT_EQ(gst.d8, 9u);
    EXPECT_EQ(gst.d12, 10u);
    EXPECT_EQ(gst.h16, 11);
    EXPECT_EQ(gst.h20, 12);
    EXPECT_EQ(gst.pad18[0], 0x12);
    EXPECT_EQ(gst.pad22[1], 0x15);
}

TEST_F(TupSim, Results) {
    TupGenConfig g;
    TUPInitGenCfg(&g);
    struct Case {
        const char *name;
        LmFault fault;
        int value;
        MgmtResult want;
    };
    // The board's status is handed back unchanged, and the confirm code is not looked at. A
    // confirm must have the full 340 bytes, so 339 counts as no answer.
    const Case cases[] = {
        {"the board's status", LmFault::Status, 0x0102, 0x0102},
        {"any confirm code", LmFault::Code, 0xff, 0},
        {"the 9-byte driver status message", LmFault::Short, 9, TUP_MGMT_NO_RESPONSE},
        {"one byte short", LmFault::Short, 339, TUP_MGMT_NO_RESPONSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lm_->fault_next(c.fault, c.value);
        EXPECT_EQ(TUPSetGenCfg(1, &g), c.want);
    }
    // A Get refused by the board leaves out as it was.
    TupCircConfig out;
    // The filler must survive the refused call, which proves that out is neither cleared nor
    // partly written on an error.
    std::memset(&out, 0x5a, sizeof out);
    lm_->fault_next(LmFault::Status, 7);
    EXPECT_EQ(TUPGetCircCfg(1, &out, 1), 7);
    EXPECT_EQ(bytes_of(out), Bytes(sizeof out, 0x5a));
    // Boards run from 1 to 32, so 0 and 33 test both edges.
    EXPECT_EQ(TUPInitMgmtAPI(0, 1), TUP_MGMT_BAD_BOARD);
    EXPECT_EQ(TUPInitMgmtAPI(33, 1), TUP_MGMT_BAD_BOARD);
    EXPECT_EQ(TUPSetGenCfg(33, &g), TUP_MGMT_BAD_BOARD);
    // Board 2 is a valid number without an open channel, which gives a different result from 33.
    // Opening it then fails because the simulator has board 1 alone.
    EXPECT_EQ(TUPSetGenCfg(2, &g), TUP_MGMT_NOT_OPEN);
    EXPECT_EQ(TUPInitMgmtAPI(2, 0x40), TUP_MGMT_NO_RESPONSE);
    EXPECT_EQ(TUPInitMgmtAPI(1, 0x40), 0); // again: the old channel closed first
    EXPECT_EQ(TUPTermMgmtAPI(1), 0);
    // The second close finds nothing open, and a request after it is refused in the same way.
    EXPECT_EQ(TUPTermMgmtAPI(1), TUP_MGMT_NOT_OPEN);
    EXPECT_EQ(TUPQuietReset(1), TUP_MGMT_NOT_OPEN);
}

TEST_F(TupSim, TraceOfRequestAndConfirm) {
    dataTrace = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(TUPQuietReset(1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    size_t dumps = 0;
    // The search restarts one character past the last hit, so each dump is counted once and the
    // loop moves on.
    for (size_t at = out.find("Dumping 340 bytes"); at != std::string::npos; at = out.find("Dumping 340 bytes", at + 1))
        ++dumps;
    // One dump is the request and the other the confirm.
    EXPECT_EQ(dumps, 2u) << out;
    // A request that times out prints the request only.
    lm_->fault_next(LmFault::Silent);
    testing::internal::CaptureStdout();
    EXPECT_EQ(TUPQuietReset(1), TUP_MGMT_NO_RESPONSE);
    out = testing::internal::GetCapturedStdout();
    dumps = 0;
    for (size_t at = out.find("Dumping 340 bytes"); at != std::string::npos; at = out.find("Dumping 340 bytes", at + 1))
        ++dumps;
    EXPECT_EQ(dumps, 1u) << out;
}

} // namespace
