// libsccpadm against a simulated board: the requests on the wire, the checks made before sending,
// the results of the transaction, the request trace, the digit converters and the counted lists.
#include "mgmt_request_bytes.h"
#include "qb_bytes.h"
#include "recconv.h"
#include "sccp_fixture.h"
#include "sccp_tables.h"

#include <chrono>
#include <cstring>
#include <functional>

namespace {

using qbsim::Bytes;
using qbsim::LayerMgrTask;
using qbsim::LmFault;

// A request as it reaches board 1.
const LayerRequest request{532, 30, 0x1e, 1};

// Copies the raw object representation, padding bytes included, so two records compare equal only
// if their padding matches too. R has to be trivially copyable for the memcpy to be valid.
template <typename R> Bytes bytes_of(const R &r) {
    Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

// Takes the record by value and converts a byte copy of it, so the caller's record stays in host
// order. What it returns is only as right as the field table passed in; RequestBytes checks a few
// literal bytes as well for that reason.
template <typename R> Bytes board_order(R r, const adm::FieldTable &t) {
    Bytes b = bytes_of(r);
    adm::convert_record(t, b.data(), b.size(), adm::Dir::ToBoard);
    return b;
}

// The size check comes first because the loop indexes both buffers by the length of got. A failed
// ASSERT returns from this helper alone, so the calling test carries on with its next statement.
void expect_bytes(const Bytes &got, const Bytes &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(int{got[i]}, int{want[i]}) << "offset " << i;
}

// A record that passes the Set checks as it stands. Tests change single fields of it, so a refusal
// can be traced to the changed field.
SccpUSapCfg usap() {
    SccpUSapCfg u;
    SccpInitUSapCfg(&u, SCCP_SW_ANSI92);
    return u;
}
// An ITU network SAP with point code 0x1234, which is below the 0x4000 that the validation table
// shows being refused for this switch type.
SccpNSapCfg nsap() {
    SccpNSapCfg n;
    SccpInitNSapCfg(&n, 0, 0x1234, SCCP_SW_ITU);
    return n;
}
SccpRouteCfg route() {
    SccpRouteCfg r;
    SccpInitRteCfg(&r, 0x010203);
    return r;
}
// The length 2 counts bytes of packed digits, not digits: 0x21 0x43 holds four digits, low nibble
// first, and the same two bytes later serve as the record's key.
SccpAddrMapCfg addr() {
    SccpAddrMapCfg a;
    const uint8_t digits[] = {0x21, 0x43};
    SccpInitAddrCfg(&a, digits, 2);
    return a;
}

// One library call and the complete message that must reach the board for it, compared byte for
// byte.
struct Golden {
    const char *name;
    std::function<MgmtResult()> call;
    Bytes want;
};

TEST_F(SccpSim, RequestBytes) {
    SccpGenCfg g;
    SccpInitGenCfg(&g);
    // Built without a record; the converted general record is then laid over it from byte 36,
    // where a configuration record begins in the message.
    Bytes gen = request(60, 1, 1, 0, false);
    {
        const Bytes rec = board_order(g, sccp::kGenCfg);
        std::copy(rec.begin(), rec.end(), gen.begin() + 36);
    }
    SccpGenCounters gc;
    SccpUSapCounters uc;
    SccpUSapState us;
    SccpRouteCfg rc;
    SccpAddrMapCfg ac;
    const uint8_t key[] = {0x21, 0x43, 0x65};
    // The reset argument is inverted on the wire: reset 0 puts 0001 at byte 32 and reset 1 puts
    // 0000. A route key travels high byte first (000a0b0c at byte 40), while the length before an
    // address key has its low byte first (03000000 for three bytes). The general set must stay the
    // first row, since the checks after the loop read request 0.
    const std::vector<Golden> table = {
        {"general set", [&] { return SccpSetGenCfg(1, &g); }, gen},
        {"alarm level 2", [] { return SccpAlarmControl(1, 2); }, request(76, 2, 1, 2, false, {{44, "0003"}})},
        {"trace on", [] { return SccpTraceControl(1, 1, 1); }, request(76, 2, 1, 1, false, {{44, "0104"}})},
        {"trace off", [] { return SccpTraceControl(1, 0, 1); }, request(76, 2, 1, 1, false, {{44, "0204"}})},
        {"general stats keep", [&] { return SccpGetGenStats(1, &gc, 0); }, request(68, 3, 1, 0, false, {{32, "0001"}})},
        {"user SAP stats reset", [&] { return SccpGetUSapStats(1, &uc, 3, 1); },
         request(68, 3, 2, 3, false, {{32, "0000"}})},
        {"user SAP status", [&] { return SccpGetUSapStatus(1, &us, 4); }, request(64, 4, 2, 4, false)},
        {"route get", [&] { return SccpGetRteCfg(1, &rc, 0x0a0b0c); }, request(60, 1, 10, 0, true, {{40, "000a0b0c"}})},
        {"route delete", [] { return SccpDelRteCfg(1, 0x0a0b0c); }, request(60, 1, 30, 0, false, {{40, "000a0b0c"}})},
        {"address get", [&] { return SccpGetAddrCfg(1, &ac, key, 3); },
         request(60, 1, 18, 0, true, {{36, "03000000214365"}})},
        {"address delete", [&] { return SccpDelAddrCfg(1, key, 3); },
         request(60, 1, 19, 0, false, {{36, "03000000214365"}})},
    };
    // The result of the call is ignored, because the comparison concerns what was sent and some
    // rows ask for records that were not stored. Requiring exactly one new request makes
    // last_request() belong to this row.
    for (const Golden &row : table) {
        SCOPED_TRACE(row.name);
        const size_t before = lm_->requests().size();
        row.call();
        ASSERT_EQ(lm_->requests().size(), before + 1);
        expect_bytes(last_request(), row.want);
    }
    // The default general record in board order, and the caller's record left in host order.
    const Bytes sent = lm_->requests()[0];
    // Literal bytes, independent of the field table that built the expected row: maxConn 512 is
    // 0x0200 and goes out as 02 00 at record offset 84, and memThresh1 10 goes out as 00 00 00 0a
    // at offset 148.
    EXPECT_EQ(sent[36 + 84], 0x02);
    EXPECT_EQ(sent[36 + 85], 0x00);
    EXPECT_EQ(Bytes(sent.begin() + 36 + 148, sent.begin() + 36 + 152), (Bytes{0, 0, 0, 0x0a}));
    EXPECT_EQ(g.maxConn, 512);
    EXPECT_EQ(g.memThresh1, 10u);
}

// Takes user SAP, route and address records through Set, a look at what the simulator stored, and
// Get. The three use different keys: the SAP number, the destination point code, and the digit
// bytes themselves.
TEST_F(SccpSim, SetThenGetGivesTheRecordBackAndTheBoardStoresItByKey) {
    SccpGenCfg g;
    SccpInitGenCfg(&g);
    ASSERT_EQ(SccpSetGenCfg(1, &g), 0);
    SccpUSapCfg u = usap();
    u.numAltPc = 2;
    // The first member is the entry's own count of concerned point codes, so the two entries carry
    // lists of different length, 2 and 1.
    u.altOpc[0] = {2, {0, 0}, 0x0a0b0c, {0x11, 0x22}};
    u.altOpc[1] = {1, {0, 0}, 0x0d0e0f, {0x33}};
    u.useMsk = 1;
    u.addrMsk[0].length = 2;
    // Mask nibbles may be 0 or F; ff 0f uses both values within the length of 2.
    u.addrMsk[0].strg[0] = 0xff;
    u.addrMsk[0].strg[1] = 0x0f;
    // Taken before the call, so that the comparison after Set shows whether the library converted
    // the caller's record in place.
    const SccpUSapCfg copy = u;
    ASSERT_EQ(SccpSetUSapCfg(1, &u, 1), 0);
    EXPECT_EQ(bytes_of(u), bytes_of(copy));
    EXPECT_EQ(lm_->config(SCCP_ELEM_USAP, 1), board_order(copy, sccp::kUSapCfg));
    SccpUSapCfg back;
    // A nonzero fill makes a byte that Get failed to write show up in the comparison, which covers
    // the whole record.
    std::memset(&back, 0x55, sizeof back);
    ASSERT_EQ(SccpGetUSapCfg(1, &back, 1), 0);
    EXPECT_EQ(bytes_of(back), bytes_of(copy));

    SccpRouteCfg r = route();
    r.numSsns = 1;
    r.ssnList[0].ssn = 8;
    r.ssnList[0].numConPc = 1;
    r.ssnList[0].conPcList[0] = 0x040506;
    ASSERT_EQ(SccpSetRteCfg(1, &r), 0);
    EXPECT_TRUE(lm_->config(SCCP_ELEM_ROUTE, 0x010203));
    SccpRouteCfg rb;
    ASSERT_EQ(SccpGetRteCfg(1, &rb, 0x010203), 0);
    EXPECT_EQ(bytes_of(rb), bytes_of(r));
    // Deleting must remove the stored record itself: the simulator no longer holds the key, and a
    // later Get reports SCCP_NOTFOUND.
    ASSERT_EQ(SccpDelRteCfg(1, 0x010203), 0);
    EXPECT_FALSE(lm_->config(SCCP_ELEM_ROUTE, 0x010203));
    EXPECT_EQ(SccpGetRteCfg(1, &rb, 0x010203), SCCP_NOTFOUND);

    SccpAddrMapCfg a = addr();
    ASSERT_EQ(SccpSetAddrCfg(1, &a), 0);
    EXPECT_TRUE(lm_->config(SCCP_ELEM_ADDR, LayerMgrTask::bytes_key({0x21, 0x43})));
    SccpAddrMapCfg ab;
    const uint8_t key[] = {0x21, 0x43};
    ASSERT_EQ(SccpGetAddrCfg(1, &ab, key, 2), 0);
    EXPECT_EQ(bytes_of(ab), bytes_of(a));
}

// Every check of the Set calls: the first failing one gives its code and nothing is sent.
TEST_F(SccpSim, ValidationFirstFailingCheckAndNothingSent) {
    struct Case {
        const char *name;
        std::function<MgmtResult()> call;
        MgmtResult want;
    };
    // Turns a change to a record into a callable case: when run, it builds a fresh default record,
    // applies the change and calls Set. The function is captured by value because the callable
    // outlives the parameter f. The four helpers below work the same way for the other record
    // types.
    auto gen = [](std::function<void(SccpGenCfg &)> f) {
        return [f] {
            SccpGenCfg g;
            SccpInitGenCfg(&g);
            f(g);
            return SccpSetGenCfg(1, &g);
        };
    };
    auto us = [](std::function<void(SccpUSapCfg &)> f) {
        return [f] {
            SccpUSapCfg u = usap();
            f(u);
            return SccpSetUSapCfg(1, &u, 0);
        };
    };
    // Starts from the ITU record, so a row that sets only dpc is judged by the 14-bit limit.
    auto ns = [](std::function<void(SccpNSapCfg &)> f) {
        return [f] {
            SccpNSapCfg n = nsap();
            f(n);
            return SccpSetNSapCfg(1, &n, 0);
        };
    };
    auto rt = [](std::function<void(SccpRouteCfg &)> f) {
        return [f] {
            SccpRouteCfg r = route();
            f(r);
            return SccpSetRteCfg(1, &r);
        };
    };
    auto ad = [](std::function<void(SccpAddrMapCfg &)> f) {
        return [f] {
            SccpAddrMapCfg a = addr();
            f(a);
            return SccpSetAddrCfg(1, &a);
        };
    };
    // Rows with two bad fields fix the order of the checks: maxRtes 0 wins over a zero aicTimer,
    // and for board 2 the unopened board is reported before the null record. In mask byte 0xF1 the
    // low nibble 1 is the first digit and is refused. In 0x2F with length 1 the first digit is F
    // and the 2 lies past the length, so checking goes on to the hop count. Entry 0 of a user
    // SAP's alternate list is checked even when numAltPc is 0.
    const Case cases[] = {
        {"maxRtes 0 before a bad timer", gen([](SccpGenCfg &g) { g.maxRtes = 0; g.aicTimer.value = 0; }), SCCP_MAXROUTES},
        {"aicTimer enabled 0", gen([](SccpGenCfg &g) { g.aicTimer.value = 0; }), SCCP_TIMERVALUE},
        {"scliTimer enabled 0", gen([](SccpGenCfg &g) { g.scliTimer.value = 0; }), SCCP_TIMERVALUE},
        {"user SAP switch type 2", us([](SccpUSapCfg &u) { u.swType = 2; }), SCCP_SWTYPE},
        {"useMsk 5", us([](SccpUSapCfg &u) { u.useMsk = 5; }), SCCP_BUFLEN},
        {"mask length 0", us([](SccpUSapCfg &u) { u.useMsk = 1; }), SCCP_BUFLEN},
        {"mask nibble 1", us([](SccpUSapCfg &u) { u.useMsk = 1; u.addrMsk[0].length = 1; u.addrMsk[0].strg[0] = 0xF1; }),
         SCCP_BADDIGIT},
        {"mask nibble past length unchecked",
         us([](SccpUSapCfg &u) { u.useMsk = 1; u.addrMsk[0].length = 1; u.addrMsk[0].strg[0] = 0x2F; u.hopCnt = 0; }),
         SCCP_HOPCOUNT},
        {"numAltPc 9", us([](SccpUSapCfg &u) { u.numAltPc = 9; }), SCCP_BUFLEN},
        {"count 0 still checks entry 0", us([](SccpUSapCfg &u) { u.altOpc[0].numConPc = 9; }), SCCP_BUFLEN},
        {"entry 0 concerned pc", us([](SccpUSapCfg &u) { u.altOpc[0].numConPc = 1; u.altOpc[0].conPcList[0] = 0x1000000; }),
         SCCP_POINTCODE},
        {"alt opc", us([](SccpUSapCfg &u) { u.numAltPc = 2; u.altOpc[1].AltOpc = 0x1000000; }), SCCP_POINTCODE},
        {"backup pc", us([](SccpUSapCfg &u) { u.bkupPcInd = 1; u.bkupPc = 0x1000000; }), SCCP_POINTCODE},
        {"hop count 16", us([](SccpUSapCfg &u) { u.hopCnt = 16; }), SCCP_HOPCOUNT},
        {"network SAP switch type 3", ns([](SccpNSapCfg &n) { n.swType = 3; }), SCCP_SWTYPE},
        {"14-bit dpc 0x4000", ns([](SccpNSapCfg &n) { n.dpc = 0x4000; }), SCCP_POINTCODE},
        {"dpcLen 2", ns([](SccpNSapCfg &n) { n.dpcLen = 2; }), SCCP_POINTCODE},
        {"maxMsgLen 31", ns([](SccpNSapCfg &n) { n.maxMsgLen = 31; }), SCCP_RANGE},
        {"txQThr -1", ns([](SccpNSapCfg &n) { n.txQThr = -1; }), SCCP_RANGE},
        {"network useMsk 5", ns([](SccpNSapCfg &n) { n.useMsk = 5; }), SCCP_BUFLEN},
        {"spId -1", ns([](SccpNSapCfg &n) { n.spId = -1; }), SCCP_RANGE},
        {"network hop 0", ns([](SccpNSapCfg &n) { n.hopCnt = 0; }), SCCP_HOPCOUNT},
        {"ssf 4", ns([](SccpNSapCfg &n) { n.ssf = 4; }), SCCP_RANGE},
        {"niInd 2", ns([](SccpNSapCfg &n) { n.niInd = 2; }), SCCP_RANGE},
        {"route switch type", rt([](SccpRouteCfg &r) { r.swType = 0; }), SCCP_SWTYPE},
        {"route dpc", rt([](SccpRouteCfg &r) { r.dpc = 0x1000000; }), SCCP_POINTCODE},
        {"numSsns 9", rt([](SccpRouteCfg &r) { r.numSsns = 9; }), SCCP_BUFLEN},
        {"ssn status 0x02", rt([](SccpRouteCfg &r) { r.numSsns = 1; r.ssnList[0].status = 0x13; }), SCCP_RANGE},
        {"ssn concerned count 9", rt([](SccpRouteCfg &r) { r.numSsns = 1; r.ssnList[0].numConPc = 9; }), SCCP_BUFLEN},
        {"alt count 9", rt([](SccpRouteCfg &r) { r.numAltPc = 9; }), SCCP_BUFLEN},
        {"alt entry 0 flags 0x02", rt([](SccpRouteCfg &r) { r.altOpc[0].status = 0x02; }), SCCP_RANGE},
        {"alt entry 0 pc", rt([](SccpRouteCfg &r) { r.altOpc[0].AltOpc = 0x1000000; }), SCCP_POINTCODE},
        {"gt length 33", ad([](SccpAddrMapCfg &a) { a.gtI.length = 33; }), SCCP_BUFLEN},
        {"gt digit 0xA", ad([](SccpAddrMapCfg &a) { a.gtI.strg[0] = 0x2A; }), SCCP_BADDIGIT},
        {"address switch type", ad([](SccpAddrMapCfg &a) { a.addr.swType = 3; }), SCCP_SWTYPE},
        {"rtgInd 2", ad([](SccpAddrMapCfg &a) { a.addr.rtgInd = 2; }), SCCP_RANGE},
        {"address pc", ad([](SccpAddrMapCfg &a) { a.addr.pcInd = 1; a.addr.pc = 0x1000000; }), SCCP_POINTCODE},
        {"format 5", ad([](SccpAddrMapCfg &a) { a.replGt = 1; a.addr.gt.format = 5; }), SCCP_RANGE},
        {"format 2 without digits", ad([](SccpAddrMapCfg &a) { a.replGt = 1; a.addr.gt.format = 2; }), SCCP_BUFLEN},
        {"null record", [] { return SccpSetGenCfg(1, nullptr); }, SCCP_NULLPTR},
        {"board 33", [] { SccpGenCfg g; SccpInitGenCfg(&g); return SccpSetGenCfg(33, &g); }, SCCP_BOARD},
        {"board 2 not open", [] { return SccpSetGenCfg(2, nullptr); }, SCCP_UNINIT},
        {"key 33 bytes", [] { SccpAddrMapCfg a; uint8_t k[33] = {}; return SccpGetAddrCfg(1, &a, k, 33); }, SCCP_BUFLEN},
        {"delete without key", [] { return SccpDelAddrCfg(1, nullptr, 1); }, SCCP_NULLPTR},
        {"get into null", [] { return SccpGetNSapCfg(1, nullptr, 0); }, SCCP_NULLPTR},
        {"trace what 2", [] { return SccpTraceControl(1, 1, 2); }, SCCP_RANGE},
        {"alarm level 4", [] { return SccpAlarmControl(1, 4); }, SCCP_RANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.want);
    }
    // Counts over the whole table, so it has to stand before the accepted records below, which do
    // reach the board.
    EXPECT_TRUE(lm_->requests().empty());
    // Edge values that pass their checks.
    SccpNSapCfg n = nsap();
    // dpcLen 1 widens the limit to 24 bits: 0xFFFFFF passes here, although 0x4000 was refused with
    // the ITU default.
    n.dpcLen = 1;
    n.dpc = 0xFFFFFF;
    EXPECT_EQ(SccpSetNSapCfg(1, &n, 0), 0);
    SccpRouteCfg r = route();
    // The default flags 0x0D are binary 1101, without the 0x02 bit that the table shows being
    // refused, so an untouched default route is accepted.
    EXPECT_EQ(r.altOpc[0].status, 0x0D);
    EXPECT_EQ(SccpSetRteCfg(1, &r), 0);
}

// Each record is filled with 0x77 and then given to an Init call that must refuse its arguments.
// Had Init cleared the record before checking, the byte comparisons at the end would fail.
TEST_F(SccpSim, InitChecksBeforeClearing) {
    SccpUSapCfg u;
    std::memset(&u, 0x77, sizeof u);
    const Bytes before = bytes_of(u);
    EXPECT_EQ(SccpInitUSapCfg(&u, 2), SCCP_SWTYPE);
    SccpNSapCfg n;
    std::memset(&n, 0x77, sizeof n);
    EXPECT_EQ(SccpInitNSapCfg(&n, 0, 1, 3), SCCP_SWTYPE);
    SccpRouteCfg r;
    std::memset(&r, 0x77, sizeof r);
    EXPECT_EQ(SccpInitRteCfg(&r, 0x1000000), SCCP_POINTCODE);
    SccpAddrMapCfg a;
    std::memset(&a, 0x77, sizeof a);
    const uint8_t bad[] = {0x1A};
    // The low nibble of 0x1A is the first digit, and A is not a decimal digit.
    EXPECT_EQ(SccpInitAddrCfg(&a, bad, 1), SCCP_BADDIGIT);
    // The array holds one byte, so the length 33 has to be refused before the digits are read.
    EXPECT_EQ(SccpInitAddrCfg(&a, bad, 33), SCCP_BUFLEN);
    EXPECT_EQ(bytes_of(u), before);
    EXPECT_EQ(bytes_of(n), Bytes(sizeof n, 0x77));
    EXPECT_EQ(bytes_of(r), Bytes(sizeof r, 0x77));
    EXPECT_EQ(bytes_of(a), Bytes(sizeof a, 0x77));
    EXPECT_EQ(SccpInitGenCfg(nullptr), SCCP_NULLPTR);
    // ANSI network SAP defaults.
    ASSERT_EQ(SccpInitNSapCfg(&n, 3, 0x010203, SCCP_SW_ANSI), 0);
    // The ANSI switch type selects dpcLen 1, the setting under which 24-bit point codes are
    // accepted, and spId takes the second argument of the Init call.
    EXPECT_EQ(n.dpcLen, 1);
    EXPECT_EQ(n.ssf, 2);
    EXPECT_EQ(n.niInd, 1);
    EXPECT_EQ(n.spId, 3);
    EXPECT_EQ(n.dstEnt, 0x15);
}

// The same simulator and layer manager with the library left closed on board 1, for tests that
// drive Init and Term themselves. The inherited TearDown still calls Term and ignores its result,
// so a test may end with the board open or closed.
class SccpClosed : public SccpSim {
public:
    void SetUp() override {
        // Must precede the base SetUp, which reads the flag to decide whether to open the board.
        open_board_ = false;
        SccpSim::SetUp();
    }
};

TEST_F(SccpClosed, InitAndTermRules) {
    SccpGenCfg g;
    SccpInitGenCfg(&g);
    EXPECT_EQ(SccpSetGenCfg(1, &g), SCCP_UNINIT);
    EXPECT_EQ(SccpMgmtInit(0, 30, 0), SCCP_BOARD);
    // Board and instance are both out of range here; the board is reported first.
    EXPECT_EQ(SccpMgmtInit(33, 30, 1), SCCP_BOARD);
    EXPECT_EQ(SccpMgmtInit(1, 30, 1), SCCP_INSTANCE);
    EXPECT_EQ(SccpMgmtInit(2, 30, 0), SCCP_DRIVER); // no board 2
    // Opening again with the same ids succeeds and changes nothing a caller can see here, whereas
    // another entity on the open board gives SCCP_TOOMANY.
    EXPECT_EQ(SccpMgmtInit(1, 30, 0), 0);
    EXPECT_EQ(SccpMgmtInit(1, 30, 0), 0);
    EXPECT_EQ(SccpMgmtInit(1, 27, 0), SCCP_TOOMANY);
    // One Term closes the board although Init succeeded twice, so opens are not counted; the
    // second Term finds it closed.
    EXPECT_EQ(SccpMgmtTerm(1), 0);
    EXPECT_EQ(SccpMgmtTerm(1), SCCP_UNINIT);
    EXPECT_EQ(SccpMgmtTerm(40), SCCP_BOARD);
    EXPECT_EQ(SccpMgmtInit(1, 27, 0), 0); // the ids were cleared at Term
    EXPECT_TRUE(lm_->requests().empty());
}

TEST_F(SccpSim, TransactionResults) {
    SccpGenCfg g;
    SccpInitGenCfg(&g);
    struct Case {
        const char *name;
        LmFault fault;
        int value;
        MgmtResult want;
    };
    // A status from the board is returned unchanged, whether it has a name (0x1011) or not
    // (0x2000). A confirm with the wrong code or too few bytes counts as no answer and gives
    // SCCP_TIMEOUT, even at 531 bytes, one less than the 532 of a full message. One that is too
    // long gives SCCP_DRIVER instead.
    const Case cases[] = {
        {"board status", LmFault::Status, 0x1011, SCCP_EXCEEDMAXCFG},
        {"unknown board status", LmFault::Status, 0x2000, 0x2000},
        {"wrong confirm code", LmFault::WrongCode, 0, SCCP_TIMEOUT},
        {"9-byte confirm", LmFault::Short, 9, SCCP_TIMEOUT},
        {"cut to 531", LmFault::Short, 531, SCCP_TIMEOUT},
        {"longer than the record", LmFault::Long, 4, SCCP_DRIVER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lm_->fault_next(c.fault, c.value);
        EXPECT_EQ(SccpSetGenCfg(1, &g), c.want);
    }
    // A fault applies to one transaction, and after the whole series the board still accepts a
    // request without being reopened.
    EXPECT_EQ(SccpSetGenCfg(1, &g), 0);
    // A failed Get leaves out as it was.
    SccpGenCfg out;
    std::memset(&out, 0x5a, sizeof out);
    lm_->fault_next(LmFault::Status, 0x1011);
    EXPECT_EQ(SccpGetGenCfg(1, &out), SCCP_EXCEEDMAXCFG);
    EXPECT_EQ(bytes_of(out), Bytes(sizeof out, 0x5a));
}

TEST_F(SccpSim, BoardAnswersNoGeneralConfigurationAndNotFound) {
    SccpGenCfg g;
    SccpNSapCounters nc;
    // Without a stored general record the board answers SCCP_NOGENCFG, even for a network SAP that
    // does not exist. Once the record is there, the same kind of request gets the more specific
    // SCCP_NOTFOUND.
    EXPECT_EQ(SccpGetGenCfg(1, &g), SCCP_NOGENCFG);
    EXPECT_EQ(SccpGetNSapStats(1, &nc, 0, 0), SCCP_NOGENCFG);
    SccpInitGenCfg(&g);
    ASSERT_EQ(SccpSetGenCfg(1, &g), 0);
    EXPECT_EQ(SccpGetNSapStats(1, &nc, 5, 0), SCCP_NOTFOUND);
    SccpUSapCfg u;
    EXPECT_EQ(SccpGetUSapCfg(1, &u, 5), SCCP_NOTFOUND);
}

TEST_F(SccpSim, RealTimeoutAfterFiveSeconds) {
    SccpGenCfg g;
    SccpInitGenCfg(&g);
    lm_->fault_next(LmFault::Silent);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SccpSetGenCfg(1, &g), SCCP_TIMEOUT);
    // Measured on the steady clock, which clock adjustments do not move. The bound is 100 ms below
    // five seconds to allow for timer granularity. The test really waits this long.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4900));
    EXPECT_EQ(SccpSetGenCfg(1, &g), 0); // the board stays open
}

TEST_F(SccpSim, RequestTraceLines) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(SccpAlarmControl(1, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    bSccpMgmtDebug = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SccpAlarmControl(1, 2), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The flag is a global that the fixture does not restore, so it is cleared before the
    // comparison; left set, later tests would print their requests too.
    bSccpMgmtDebug = 0;
    // Sixteen bytes to a line with a hexadecimal offset, 30 bytes in total, which is far less than
    // the full message. 4C is the 76 given for alarm level 2 in RequestBytes and prints as L;
    // unprintable bytes print as dots. The short last line is padded to keep the text column
    // aligned.
    EXPECT_EQ(out, "0000| 1E 00 1E 01 14 02 00 00 00 00 02 08 4C 00 00 00     ............L...\n"
                   "0010| 00 00 02 00 00 00 00 00 1E 01 00 00 00 01           ..............\n");
}

TEST(SccpConvert, DigitConverters) {
    uint8_t buf[8];
    uint16_t n = 0;
    ASSERT_EQ(SccpAsciiNumToBcd("12345", buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, 5);
    // The first digit goes into the low nibble, so 12345 becomes 21 43 05 with the unused high
    // nibble zero. The count is in digits, not bytes. The fourth byte must be zero although buf
    // was not initialised, so the converter also clears space past the digits.
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0x21, 0x43, 0x05, 0x00}));
    struct Case {
        const char *name;
        std::function<MgmtResult()> call;
        MgmtResult want;
    };
    char text[80];
    const uint8_t f0[] = {0xF0};
    // Five good digits followed by the nibble A: converting 5 succeeds and converting 6 fails.
    const uint8_t nums[] = {0x21, 0x43, 0xA5};
    // Forty bytes hold 80 nibbles, so the 65-digit case is refused for its count and not for want
    // of input; text likewise has room for more than 64 characters.
    const uint8_t big[40] = {};
    const Case cases[] = {
        {"letter", [&] { return SccpAsciiNumToBcd("12a4", buf, sizeof buf, &n); }, SCCP_BADDIGIT},
        {"short buffer", [&] { return SccpAsciiNumToBcd("12345", buf, 2, &n); }, SCCP_BUFLEN},
        {"null count", [&] { return SccpAsciiNumToBcd("1", buf, 2, nullptr); }, SCCP_NULLPTR},
        {"mask F0f", [&] { return SccpAsciiMaskToBcd("F0f", buf, 2, &n); }, 0},
        {"mask 1", [&] { return SccpAsciiMaskToBcd("F1", buf, 2, &n); }, SCCP_BADDIGIT},
        {"zero digits", [&] { return SccpBcdNumToAscii(nums, 0, text, sizeof text); }, SCCP_PARAM},
        {"buffer below count", [&] { return SccpBcdNumToAscii(nums, 4, text, 3); }, SCCP_BUFLEN},
        {"bad nibble", [&] { return SccpBcdNumToAscii(nums, 6, text, sizeof text); }, SCCP_BADDIGIT},
        {"65 digits", [&] { return SccpBcdNumToAscii(big, 65, text, sizeof text); }, SCCP_BUFLEN},
        {"64 digits", [&] { return SccpBcdNumToAscii(big, 64, text, sizeof text); }, 0},
        {"mask nibble 1", [&] { return SccpBcdMaskToAscii(nums, 1, text, sizeof text); }, SCCP_BADDIGIT},
        {"null bcd", [&] { return SccpBcdMaskToAscii(nullptr, 1, text, sizeof text); }, SCCP_NULLPTR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.want);
    }
    // Converted again because the cases above share buf and n. F, 0, F packs low nibble first into
    // 0F 0F, the last high nibble being unused. Input may be in either case, and the way back
    // writes a lower-case f.
    ASSERT_EQ(SccpAsciiMaskToBcd("F0f", buf, 2, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Bytes(buf, buf + 2), (Bytes{0x0F, 0x0F}));
    ASSERT_EQ(SccpBcdMaskToAscii(f0, 2, text, sizeof text), 0);
    EXPECT_STREQ(text, "0f");
    ASSERT_EQ(SccpBcdNumToAscii(nums, 5, text, sizeof text), 0);
    EXPECT_STREQ(text, "12345");
    // bufLen = digitCount: the digits without a terminator, nothing written past them.
    char exact[6];
    // The sixth character is a guard. The comparison gives an explicit length because the result
    // has no terminator here.
    std::memset(exact, '#', sizeof exact);
    ASSERT_EQ(SccpBcdNumToAscii(nums, 5, exact, 5), 0);
    EXPECT_EQ(std::string(exact, 6), "12345#");
}

// Counts from the board: lists are converted up to the record's 8 entries, the counts come back
// as the board sent them, and nothing past out is written.
TEST_F(SccpSim, CountedListsFromTheBoard) {
    SccpGenCfg g;
    SccpInitGenCfg(&g);
    ASSERT_EQ(SccpSetGenCfg(1, &g), 0);
    // Covers an empty list, one entry, the full eight, one too many, and 255, the largest value
    // that fits the one-byte numSsns as well as the 16-bit counts.
    for (unsigned count : {0u, 1u, 8u, 9u, 255u}) {
        SCOPED_TRACE(count);
        // A route whose every point code is 0x00010203 in board order.
        Bytes rec(436, 0);
        // Layout of the 436 bytes: switch type at 0, dpc at 4, numAltPc at 8, eight alternates of
        // 8 bytes from 12, numSsns at 80, and eight subsystem entries of 44 bytes from 84, each
        // with its count at 6 and its point codes from 12.
        qb::store_be16(&rec[0], 1);
        qb::store_be32(&rec[4], 0x0a0b0c);
        qb::store_be16(&rec[8], static_cast<uint16_t>(count));
        for (size_t i = 0; i < 8; ++i)
            qb::store_be32(&rec[12 + 8 * i], 0x010203);
        rec[80] = static_cast<uint8_t>(count);
        for (size_t i = 0; i < 8; ++i) {
            qb::store_be16(&rec[84 + 44 * i + 6], static_cast<uint16_t>(count));
            for (size_t k = 0; k < 8; ++k)
                qb::store_be32(&rec[84 + 44 * i + 12 + 4 * k], 0x010203);
        }
        // Stored directly in the simulator, since SccpSetRteCfg would refuse a count of 9 and the
        // record would not reach the board.
        lm_->set_config(SCCP_ELEM_ROUTE, LayerMgrTask::key(0x0a0b0c), rec);
        // The guard follows the record directly, so a conversion loop that trusted a count of 255
        // would overwrite its 0xEE bytes.
        struct {
            SccpRouteCfg r;
            uint8_t guard[64];
        } out;
        std::memset(&out, 0xEE, sizeof out);
        ASSERT_EQ(SccpGetRteCfg(1, &out.r, 0x0a0b0c), 0);
        EXPECT_EQ(out.r.numAltPc, count);
        EXPECT_EQ(out.r.numSsns, count & 0xFF);
        const unsigned n = count < 8 ? count : 8;
        for (unsigned i = 0; i < 8; ++i) {
            // An entry past the count keeps its board bytes 00 01 02 03, which a little-endian
            // host reads as 0x03020100.
            EXPECT_EQ(out.r.altOpc[i].AltOpc, i < n ? 0x010203u : 0x03020100u) << i;
            // The inner count belongs to the entry, so it stays swapped when the entry is not
            // converted: with count 1, entries 1 to 7 read 0x0100.
            EXPECT_EQ(out.r.ssnList[i].numConPc, i < n ? count : qb::swap16(static_cast<uint16_t>(count))) << i;
            // The last point code is converted only if its entry is within the outer count and the
            // inner count reaches 8, which holds for 8, 9 and 255.
            EXPECT_EQ(out.r.ssnList[i].conPcList[7], i < n && n == 8 ? 0x010203u : (i < n ? 0x03020100u : 0x03020100u))
                << i;
        }
        EXPECT_EQ(Bytes(out.guard, out.guard + sizeof out.guard), Bytes(64, 0xEE));
    }
    // User SAP status entries by their count at 10.
    for (unsigned count : {0u, 1u, 8u, 9u, 255u}) {
        SCOPED_TRACE(count);
        // Layout of the 80 bytes: status at 8, count at 10, eight entries of 8 bytes from 12, and
        // the congestion level at 76.
        Bytes st(80, 0);
        qb::store_be16(&st[8], 7);
        qb::store_be16(&st[10], static_cast<uint16_t>(count));
        for (size_t i = 0; i < 8; ++i)
            qb::store_be32(&st[12 + 8 * i], 0x0a0b0c);
        st[76] = 3;
        SccpUSapCfg u = usap();
        ASSERT_EQ(SccpSetUSapCfg(1, &u, 2), 0);
        lm_->set_status(SCCP_ELEM_USAP, 2, st);
        struct {
            SccpUSapState s;
            uint8_t guard[32];
        } out;
        std::memset(&out, 0xEE, sizeof out);
        ASSERT_EQ(SccpGetUSapStatus(1, &out.s, 2), 0);
        EXPECT_EQ(out.s.usapStatus, 7);
        EXPECT_EQ(out.s.numEntries, count);
        EXPECT_EQ(out.s.qCongLevel, 3);
        const unsigned n = count < 8 ? count : 8;
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(out.s.entry[i].opc, i < n ? 0x0a0b0cu : 0x0c0b0a00u) << i;
        EXPECT_EQ(Bytes(out.guard, out.guard + sizeof out.guard), Bytes(32, 0xEE));
    }
}

// To the board: counts read before the swap; entry 0 of a user SAP also at count 0; the route's
// alternate entries none at count 0.
TEST(SccpConvert, CountedListsToTheBoard) {
    for (unsigned count : {0u, 1u, 8u}) {
        SCOPED_TRACE(count);
        SccpUSapCfg u = usap();
        u.numAltPc = static_cast<uint16_t>(count);
        // Fills all eight entries whatever the count, so that those left unconverted can be told
        // from the converted ones.
        for (auto &e : u.altOpc) {
            e.AltOpc = 0x010203;
            e.numConPc = 1;
            e.conPcList[0] = 0x040506;
            e.conPcList[1] = 0x070809;
        }
        const Bytes b = board_order(u, sccp::kUSapCfg);
        const unsigned n = count ? count : 1;
        for (unsigned i = 0; i < 8; ++i) {
            // Entries are 40 bytes, with AltOpc at 4 and the concerned point codes from 8. Read
            // high byte first, a converted 0x010203 comes back as itself and an unconverted one as
            // 0x03020100. The second concerned code is past numConPc 1, so it stays in host order
            // and is read with the host-order load.
            const size_t at = 12 + 40 * i;
            EXPECT_EQ(qb::load_be32(&b[at + 4]), i < n ? 0x010203u : 0x03020100u) << i;
            EXPECT_EQ(qb::load_be32(&b[at + 8]), i < n ? 0x040506u : 0x06050400u) << i;
            EXPECT_EQ(qb::load_u32(&b[at + 12]), 0x070809u) << i; // past the entry's count
        }
        SccpRouteCfg r = route();
        r.numAltPc = static_cast<uint16_t>(count);
        for (auto &e : r.altOpc)
            e.AltOpc = 0x010203;
        const Bytes rb = board_order(r, sccp::kRouteCfg);
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(qb::load_be32(&rb[12 + 8 * i]), i < count ? 0x010203u : 0x03020100u) << i;
    }
}

TEST_F(SccpSim, StatisticsAndTheirReset) {
    SccpGenCfg g;
    SccpInitGenCfg(&g);
    ASSERT_EQ(SccpSetGenCfg(1, &g), 0);
    // Counter offsets in the 124 bytes: rfNTASN at 16, msgRxC1 at 112, the single byte redState at
    // 116 and InCongDisc at 120.
    Bytes c(124, 0);
    c[0] = 0xAB; // leading bytes pass through
    qb::store_be32(&c[16], 11);
    qb::store_be32(&c[112], 12);
    c[116] = 2;
    qb::store_be32(&c[120], 13);
    lm_->set_counters(SCCP_ELEM_GEN, 0, c);
    SccpGenCounters out;
    ASSERT_EQ(SccpGetGenStats(1, &out, 0), 0);
    EXPECT_EQ(out.header[0], 0xAB);
    EXPECT_EQ(out.rfNTASN, 11u);
    EXPECT_EQ(out.msgRxC1, 12u);
    EXPECT_EQ(out.redState, 2);
    EXPECT_EQ(out.InCongDisc, 13u);
    // A reading with reset returns the values from before the reset, so 11 is still seen here and
    // 0 on the next call. The leading bytes survive the reset.
    ASSERT_EQ(SccpGetGenStats(1, &out, 1), 0);
    EXPECT_EQ(out.rfNTASN, 11u);
    ASSERT_EQ(SccpGetGenStats(1, &out, 0), 0);
    EXPECT_EQ(out.rfNTASN, 0u);
    EXPECT_EQ(out.header[0], 0xAB);
}

} // namespace

namespace {

// The simulator's layer-manager commands, as qbsimctl sends them.
TEST_F(SccpSim, LayerManagerCommands) {
    EXPECT_EQ(sim_->command("lm 1 0x1e fault status 0x1011"), "ok");
    SccpGenCfg g;
    SccpInitGenCfg(&g);
    EXPECT_EQ(SccpSetGenCfg(1, &g), SCCP_EXCEEDMAXCFG);
    EXPECT_EQ(SccpSetGenCfg(1, &g), 0);
    Bytes c(124, 0);
    qb::store_be32(&c[16], 77);
    EXPECT_EQ(sim_->command("lm 1 0x1e counters 1 0 " + qbsim::hex_text(c)), "ok");
    SccpGenCounters gc;
    ASSERT_EQ(SccpGetGenStats(1, &gc, 0), 0);
    EXPECT_EQ(gc.rfNTASN, 77u);
    EXPECT_EQ(sim_->command("lm 1 0x1e config 18 k:2143 " + qbsim::hex_text(Bytes(100, 0))), "ok");
    // The two records are the general one, stored by the second Set above, and the one planted by
    // the config command, whose k: key spells the digit bytes in hex.
    EXPECT_EQ(sim_->command("lm 1 0x1e stored"),
              "ok 2 records\n1 0x0 " + qbsim::hex_text(*lm_->config(1, 0)) + "\n18 k:2143 " +
                  qbsim::hex_text(Bytes(100, 0)));
    ASSERT_EQ(SccpAlarmControl(1, 1), 0);
    // The configuration and statistics requests sent earlier are not listed; the alarm request is
    // the single control.
    EXPECT_EQ(sim_->command("lm 1 0x1e controls"), "ok 1 controls\n" + qbsim::hex_text(last_request()));
    EXPECT_EQ(sim_->command("lm 1 0x1e fault silent"), "ok");
    // Withdraws the pending silent fault; otherwise the alarm call below would run into the
    // five-second timeout.
    EXPECT_EQ(sim_->command("lm 1 0x1e fault none"), "ok");
    EXPECT_EQ(SccpAlarmControl(1, 1), 0);
    EXPECT_EQ(sim_->command("lm 1 0x1e fault late"), "error: late needs a value");
    EXPECT_EQ(sim_->command("lm 1 0x40 stored"), "error: no layer manager on that channel");
}

} // namespace
