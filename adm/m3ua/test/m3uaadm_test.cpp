// libm3uaadm against a simulated board: the requests on the wire, the status and reason results,
// and what comes back into the caller's records.
#include "layer_mgr.h"
#include "m3ua_tables.h"
#include "m3uaadm.h"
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

// Each test gets a new simulated board 1 with its own layer manager task, and the library opened
// on it. Tests drive the library through its public calls, and use the task to read the requests,
// plant records and inject faults.
class M3uaSim : public ::testing::Test {
public:
    // The order matters: the board and its task must be in place before the simulator starts, and
    // the simulator must run before M3uaMgmtInit opens the channel. A failed assertion here makes
    // gtest skip the test body.
    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        sim_->add_board(qbsim::TestSim::board(1));
        auto t = std::make_unique<LayerMgrTask>(qbsim::kLayerMgrChannel);
        // Taken before the move, because afterwards the simulator owns the task and the unique_ptr
        // is empty.
        lm_ = t.get();
        sim_->set_task(1, qbsim::kLayerMgrChannel, std::move(t));
        ASSERT_TRUE(env_->start());
        ASSERT_EQ(M3uaMgmtInit(1, 137, 0), 0);
    }
    // The library keeps its open boards outside the fixture, so the board is closed while the
    // simulator still exists, and the next test can open it afresh. The result is ignored.
    void TearDown() override {
        M3uaMgmtTerm(1);
        env_.reset();
    }
    // With no request recorded it returns an empty vector, which then fails the size check in
    // expect_bytes instead of reading past the end.
    Bytes last_request() {
        auto r = lm_->requests();
        return r.empty() ? Bytes{} : r.back();
    }
    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
    // Borrowed from the simulator and valid until env_ is reset.
    LayerMgrTask *lm_ = nullptr;
};

// A request of 1484 bytes as it reaches board 1 from entity 137.
Bytes request(uint8_t code, uint8_t cls, uint16_t element, uint16_t instance, bool get,
              std::vector<std::pair<size_t, std::string>> bytes = {}) {
    // Starting from zeros makes the whole message part of the expectation: a stray byte the
    // library leaves in an unused header or payload position fails the comparison.
    Bytes r(1484, 0);
    r[0] = 137;
    r[2] = 0x15;
    r[3] = 1;
    qb::store_be16(&r[4], 1484);
    // The second length is the full 1484 less the first 12 bytes.
    qb::store_be16(&r[10], 1472);
    // Code and class go in pairs in these tests: 1 and 1 for configuration, 3 and 4 for status, 6
    // and 3 for statistics, 9 and 2 for control.
    r[12] = code;
    r[18] = cls;
    r[24] = 0x15;
    r[25] = 1;
    qb::store_be16(&r[28], element);
    qb::store_be16(&r[30], instance);
    qb::store_be16(&r[34], get ? 1 : 0);
    // Applied last, so a row can override a header field as well as fill the payload, which starts
    // at 56. Offset plus length must stay within the 1484 bytes, since std::copy does not check
    // it.
    for (auto &[off, hex] : bytes) {
        const Bytes b = qbsim::hex_bytes(hex);
        std::copy(b.begin(), b.end(), r.begin() + static_cast<long>(off));
    }
    return r;
}

// Copies the object representation, reserved bytes included, so comparisons cover every byte of a
// record. R must be trivially copyable.
template <typename R> Bytes bytes_of(const R &r) {
    Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}
// Takes the record by value and converts a copy, leaving the one passed to the library in host
// order. It uses the same field tables as the library, so these rows check where a record lands;
// the later tests check conversion against bytes stored by hand.
template <typename R> std::string board_hex(R r, const adm::FieldTable &t) {
    Bytes b = bytes_of(r);
    adm::convert_record(t, b.data(), b.size(), adm::Dir::ToBoard);
    return qbsim::hex_text(b);
}

// Reports just the first differing offset. A fatal assertion in a helper returns from the helper
// alone, so the calling loop goes on to its next row.
void expect_bytes(const Bytes &got, const Bytes &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(int{got[i]}, int{want[i]}) << "offset " << i;
}

// The call is deferred so that the loop can count requests before it runs. The expected bytes are
// computed while the table is built, so the records must be filled before that.
struct Golden {
    const char *name;
    std::function<MgmtResult()> call;
    Bytes want;
};

TEST_F(M3uaSim, RequestBytes) {
    M3uaGenConfig g{};
    M3uaInitGenCfg(&g);
    M3uaNSapConfig n{};
    M3uaInitNSapCfg(&n, 7);
    M3uaNwkConfig w{};
    M3uaInitNwkCfg(&w, 2);
    M3uaSctSapConfig sc{};
    M3uaInitSctSapCfg(&sc, 3);
    M3uaPspConfig p;
    M3uaInitPspCfg(&p, 5, 0x0a000001);
    M3uaPsConfig ps{};
    M3uaInitPsCfg(&ps, 0x01020304);
    M3uaRteConfig rt{};
    M3uaInitRteCfg(&rt, 0x0a0b0c);
    M3uaPspConfig pout;
    M3uaPsConfig psout;
    M3uaNwkConfig wout;
    M3uaRteConfig rout;
    M3uaNSapState nst;
    M3uaDpcState dst;
    M3uaPsState pst;
    M3uaNSapCounters nsc;
    M3uaGenCounters gc;
    // Keys that are part of a configuration record sit at 56 plus their offset in it: psId at 56 +
    // 4 = 60, the route's dpc at 56 + 8 = 64. Status keys start at 64 and statistics keys at 76.
    const std::vector<Golden> table = {
        {"general set", [&] { return M3uaSetGenCfg(1, &g); }, request(1, 1, 2, 0, false, {{56, board_hex(g, m3ua::kGenCfg)}})},
        {"network SAP set: instance from the record", [&] { return M3uaSetNSapCfg(1, &n); },
         request(1, 1, 3, 7, false, {{56, board_hex(n, m3ua::kNSapCfg)}})},
        {"network set", [&] { return M3uaSetNwkCfg(1, &w); }, request(1, 1, 5, 0, false, {{56, board_hex(w, m3ua::kNwkCfg)}})},
        {"SCTP SAP set: instance from the record", [&] { return M3uaSetSctSapCfg(1, &sc); },
         request(1, 1, 4, 3, false, {{56, board_hex(sc, m3ua::kSctSapCfg)}})},
        {"PSP set: word 14 = 1, instance 0", [&] { return M3uaSetPspCfg(1, &p); },
         request(1, 1, 8, 0, false, {{14, "0001"}, {56, board_hex(p, m3ua::kPspCfg)}})},
        {"PS set", [&] { return M3uaSetPsCfg(1, &ps); }, request(1, 1, 7, 0, false, {{56, board_hex(ps, m3ua::kPsCfg)}})},
        {"route set", [&] { return M3uaSetRteCfg(1, &rt); }, request(1, 1, 6, 0, false, {{56, board_hex(rt, m3ua::kRteCfg)}})},
        {"PSP get", [&] { return M3uaGetPspCfg(1, 9, &pout); }, request(1, 1, 8, 9, true)},
        {"PS get", [&] { return M3uaGetPsCfg(1, &psout, 0x01020304); },
         request(1, 1, 7, 0, true, {{36, "01020304"}, {60, "01020304"}})},
        {"network get", [&] { return M3uaGetNwkCfg(1, &wout, 2); }, request(1, 1, 5, 0, true, {{26, "02"}, {56, "02"}})},
        {"route get", [&] { return M3uaGetRteCfg(1, &rout, 0x0a0b0c); }, request(1, 1, 6, 0, true, {{64, "000a0b0c"}})},
        {"network SAP status", [&] { return M3uaNSapStatus(1, 4, &nst); }, request(3, 4, 3, 4, true, {{64, "0004"}})},
        {"DPC status", [&] { return M3uaDpcStatus(1, 0x010203, 2, &dst); },
         request(3, 4, 13, 0, false, {{64, "00010203 02"}})},
        {"PS status", [&] { return M3uaPsStatus(1, 0x11223344, &pst); }, request(3, 4, 7, 0, false, {{64, "11223344"}})},
        {"NSAP statistics keep", [&] { return M3uaNSapStatistics(1, &nsc, 0, 6); },
         request(6, 3, 3, 0, false, {{72, "0001"}, {76, "0006"}})},
        {"general statistics reset", [&] { return M3uaGenStatistics(1, &gc, 1); }, request(6, 3, 2, 0, false, {{72, "0000"}})},
    };
    for (const Golden &row : table) {
        SCOPED_TRACE(row.name);
        const size_t before = lm_->requests().size();
        // The result is dropped on purpose: several gets ask for records the board does not hold,
        // and the request is the same either way.
        row.call();
        ASSERT_EQ(lm_->requests().size(), before + 1);
        expect_bytes(last_request(), row.want);
    }
}

// The id 0x0307 has different high and low bytes, so a swapped or truncated id shows. The header
// carries it as instance for every action, also for those on the general element whose payload
// does not contain it.
TEST_F(M3uaSim, EveryControlActionAndNoOther) {
    struct Row {
        int action, element;
        const char *payload; // from payload byte 8
    };
    // Action 151 splits the id: 0x0307 becomes PSP 3 in the word and TOS 7 in the last byte. The
    // other PSP actions send 0x0307 whole.
    const Row rows[] = {
        {101, 2, "0001 0003"},                     {102, 2, "0002 0003"},
        {103, 2, "0001 0006"},                     {104, 2, "0002 0006"},
        {105, 2, "0001 0005 0000 0000 ffffffff"},  {106, 2, "0002 0005 0000 0000 ffffffff"},
        {109, 2, "0001 0004 0000 0000 0000003f"},  {110, 2, "0002 0004 0000 0000 0000003f"},
        {111, 4, "001e 0001 0000"},                {112, 4, "001f 0001 0000"},
        {121, 8, "0066 0001 0307 0000 0000"},      {122, 8, "0067 0001 0307 0000 0000"},
        {123, 8, "0008 0001 0307 0000 0000"},      {124, 8, "0009 0001 0307 0000 0000"},
        {131, 8, "0104 0001 0307 0000 0000"},      {132, 8, "0105 0001 0307 0000 0000"},
        {133, 8, "0102 0001 0307 0000 000001"},    {134, 8, "0103 0001 0307 0000 000001"},
        {151, 8, "0004 0001 0003 0000 07"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.action);
        EXPECT_EQ(M3uaMgmtCtrl(1, 0x0307, static_cast<uint8_t>(r.action)), 0);
        expect_bytes(last_request(), request(9, 2, static_cast<uint16_t>(r.element), 0x0307, false, {{64, r.payload}}));
    }
    EXPECT_EQ(lm_->controls().size(), sizeof rows / sizeof rows[0]);
    const size_t sent = lm_->requests().size();
    // The values sit in the gaps and at the edges of the accepted ranges, such as 107 and 108
    // between 106 and 109, and 150 just below 151.
    for (int a : {0, 100, 107, 108, 113, 141, 142, 150, 255})
        EXPECT_EQ(M3uaMgmtCtrl(1, 1, static_cast<uint8_t>(a)), M3UA_BAD_ACTION) << a;
    // An unchanged count shows that a bad action is refused before anything is sent.
    EXPECT_EQ(lm_->requests().size(), sent);
}

TEST_F(M3uaSim, StatusAndReasonResults) {
    M3uaGenConfig g{};
    M3uaInitGenCfg(&g);
    struct Case {
        const char *name;
        LmFault fault;
        int value;
        MgmtResult want;
    };
    // A failure status with a reason returns that reason, and without one it becomes
    // M3UA_BAD_RESPONSE. The confirm's code is not compared, hence 0 for the wrong code.
    const Case cases[] = {
        {"status 1 reason 13", LmFault::Reason, 13, 13},
        {"status 1 without a reason", LmFault::Status, 1, M3UA_BAD_RESPONSE},
        {"any confirm code", LmFault::WrongCode, 0, 0},
        {"9-byte confirm", LmFault::Short, 9, M3UA_BAD_RESPONSE},
        {"cut", LmFault::Long, 4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Affects the next exchange, so it has to be armed again before each call.
        lm_->fault_next(c.fault, c.value);
        EXPECT_EQ(M3uaSetGenCfg(1, &g), c.want);
    }
    // A key the board does not know: status 1 and the reason the console names.
    M3uaPspConfig p;
    // The pattern makes any write by a failed call visible. The reasons that follow differ by
    // element and come back unchanged as results.
    std::memset(&p, 0x5a, sizeof p);
    EXPECT_EQ(M3uaGetPspCfg(1, 4, &p), 258);
    EXPECT_EQ(bytes_of(p), Bytes(sizeof p, 0x5a)); // out untouched on failure
    M3uaNwkConfig w;
    std::memset(&w, 0x5a, sizeof w);
    EXPECT_EQ(M3uaGetNwkCfg(1, &w, 3), 259);
    EXPECT_EQ(bytes_of(w), Bytes(sizeof w, 0x5a));
    M3uaSctSapConfig s;
    std::memset(&s, 0x5a, sizeof s);
    EXPECT_EQ(M3uaGetSctSapCfg(1, &s, 3), 12);
    EXPECT_EQ(bytes_of(s), Bytes(sizeof s, 0x5a));
    M3uaPsState ps;
    EXPECT_EQ(M3uaPsStatus(1, 9, &ps), 20);
    M3uaDpcState d;
    EXPECT_EQ(M3uaDpcStatus(1, 5, 1, &d), 284);
    EXPECT_EQ(M3uaMgmtTerm(1), 0);
    EXPECT_EQ(M3uaGetPspCfg(1, 4, &p), M3UA_NOT_OPEN);
    EXPECT_EQ(bytes_of(p), Bytes(sizeof p, 0x5a));
    EXPECT_EQ(M3uaMgmtInit(40, 137, 0), M3UA_BAD_BOARD);
    // Reopens the board after the closed-board checks; the repeated call shows that opening an
    // open board succeeds.
    EXPECT_EQ(M3uaMgmtInit(1, 137, 0), 0);
    EXPECT_EQ(M3uaMgmtInit(1, 137, 0), 0);
}

TEST_F(M3uaSim, SetThenGetAndAddressListsByTheirCount) {
    for (unsigned count : {0u, 2u, 8u}) {
        SCOPED_TRACE(count);
        M3uaPspConfig p;
        M3uaInitPspCfg(&p, 3, 0x0a000001);
        p.nmbDstAddr = count;
        for (unsigned i = 0; i < 8; ++i)
            p.dstAddrLst[i] = {4, 0x0a000100u + i, {}};
        ASSERT_EQ(M3uaSetPspCfg(1, &p), 0);
        const Bytes stored = *lm_->config(M3UA_ELEM_PSP, 3);
        // For a count of 2, entry 1 is stored big-endian and reads as 0x0a000101. Entry 2 was left
        // in little-endian host order, so its address at 40 + 40 + 4 = 84 reads as 0x0201000a.
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(qb::load_be32(&stored[40 + 20 * i + 4]), i < count ? 0x0a000100u + i : qb::swap32(0x0a000100u + i))
                << i;
        M3uaPspConfig back;
        ASSERT_EQ(M3uaGetPspCfg(1, 3, &back), 0);
        // The tail beyond the count survives because both directions use the same count and skip
        // the same entries.
        EXPECT_EQ(bytes_of(back), bytes_of(p));
    }
    // A board count of 9 converts the 8 entries the record holds and comes back as sent.
    Bytes rec(192, 0);
    qb::store_be16(&rec[0], 2);
    qb::store_be32(&rec[4], 9);
    for (unsigned i = 0; i < 8; ++i)
        qb::store_be32(&rec[8 + 20 * i + 4], 0x0b000000u + i);
    // Planted straight into the board's store, in board order, so that the get sees a count the
    // record cannot hold.
    lm_->set_config(M3UA_ELEM_SCTSAP, LayerMgrTask::key(2), rec);
    // The guard lies directly behind the 192-byte record and catches writes past its end. A ninth
    // entry would start at 8 + 8 * 20 = 168, where tmrPrim lies.
    struct {
        M3uaSctSapConfig s;
        uint8_t guard[32];
    } out;
    std::memset(&out, 0xEE, sizeof out);
    ASSERT_EQ(M3uaGetSctSapCfg(1, &out.s, 2), 0);
    EXPECT_EQ(out.s.nmbSrcAddr, 9u);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(out.s.srcAddrLst[i].addr, 0x0b000000u + i);
    EXPECT_EQ(Bytes(out.guard, out.guard + 32), Bytes(32, 0xEE));
}

TEST_F(M3uaSim, PeerServerStatusConversion) {
    Bytes st(1420, 0);
    qb::store_be32(&st[0], 0x11223344);
    st[4] = 3;
    st[8 + 3] = 2; // PSP 3's ASP state
    qb::store_be16(&st[136], 4);
    qb::store_be16(&st[138], 1);
    qb::store_be16(&st[140], 3);
    for (unsigned i = 0; i < 128; ++i)
        qb::store_be32(&st[396 + 8 * i], 0x1000u + i);
    // Entry 3 of rtCtx starts at 396 + 3 * 8 and its valid flag is 4 bytes in. Setting one entry
    // apart from its neighbours checks the index as well as the conversion.
    st[396 + 24 + 4] = 1;
    lm_->set_status(M3UA_ELEM_PS, 0x11223344, st);
    M3uaPsState ps;
    ASSERT_EQ(M3uaPsStatus(1, 0x11223344, &ps), 0);
    EXPECT_EQ(ps.psId, 0x11223344u);
    EXPECT_EQ(ps.aspSt[3], 2);
    EXPECT_EQ(ps.nmbRegPsp, 4);
    EXPECT_EQ(ps.actPsp[0], 3);
    for (unsigned i = 0; i < 128; ++i)
        ASSERT_EQ(ps.rtCtx[i].rtCtx, 0x1000u + i) << i;
    EXPECT_EQ(ps.rtCtx[3].valid, 1);
    // Statistics keyed by the SAP, the reset clearing the counters after answering.
    Bytes c(128, 0);
    qb::store_be16(&c[0], 6);
    c[4] = 12;
    qb::store_be32(&c[12], 99);
    lm_->set_counters(M3UA_ELEM_NSAP, 6, c);
    M3uaNSapCounters n;
    ASSERT_EQ(M3uaNSapStatistics(1, &n, 1, 6), 0);
    EXPECT_EQ(n.sapId, 6);
    EXPECT_EQ(n.ts.month, 12);
    EXPECT_EQ(n.mtp3Tx[0], 99u);
    // The first read asked for a reset and still returned 99, so clearing comes after the answer.
    // This read finds the counter at 0 but the SAP id intact.
    ASSERT_EQ(M3uaNSapStatistics(1, &n, 0, 6), 0);
    EXPECT_EQ(n.mtp3Tx[0], 0u);
    EXPECT_EQ(n.sapId, 6);
    M3uaPspRkIdState rk;
    Bytes r(24, 0);
    qb::store_be16(&r[0], 5);
    // The last of the four ids, at 8 + 3 * 4 = 20, shows that conversion reaches the end of the
    // array.
    qb::store_be32(&r[20], 0x01020304);
    lm_->set_status(M3UA_ELEM_PSPRK, 5, r);
    ASSERT_EQ(M3uaPspRkIdStatus(1, &rk, 5), 0);
    EXPECT_EQ(rk.pspId, 5);
    EXPECT_EQ(rk.lclRkId[3], 0x01020304u);
}

} // namespace
