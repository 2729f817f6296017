// sccpload as a process against a simulated board: what it prints on each stream, what the board
// received and stores, and its exit status.
#include "keyscan.h"
#include "qb_bytes.h"
#include "tool_run.h"
#include "recconv.h"
#include "sccp_fixture.h"
#include "sccp_tables.h"


#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using qbsim::Bytes;
using qbsim::LayerMgrTask;
using qbsim::LmFault;

// Standard output is compared whole in several tests, so the leading and trailing newlines here
// are part of what is checked. A refused open leaves this text as the entire output.
const char *const kBanner = "\nQB Series SCCP Configuration Utility   Version 8.1 Aug 12 2013\n";

using LoadRun = tooltest::ToolRun;

// Copies the record into a byte vector and lets convert_record turn that copy into board order in
// place. The table must describe type R, as nothing here ties the two together. The whole of
// sizeof r is copied, so a later comparison also covers bytes that lie between fields.
template <typename R> Bytes board_order(R r, const adm::FieldTable &t) {
    Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    adm::convert_record(t, b.data(), b.size(), adm::Dir::ToBoard);
    return b;
}

// Fixture for running the real tool: a test writes a configuration file, runs the program in dir_,
// then reads through lm_ what the simulated board received. lm_ points at the task serving the
// board, so whoever swaps that task must also reset the pointer.
class SccpLoad : public SccpSim {
public:
    // The flag is set before the base SetUp runs so that it is already in place there. Opening the
    // board is left to the tool process, which is what the refused-open and check-only tests look
    // at.
    void SetUp() override {
        open_board_ = false;
        SccpSim::SetUp();
    }

    // The stream is a temporary that dies at the end of its statement, so the text is flushed and
    // the file closed before the caller can start the tool. An existing sccp.cfg is replaced,
    // which lets one test load several texts in turn.
    std::string write_cfg(const std::string &text) {
        const std::string path = dir_ + "/sccp.cfg";
        std::ofstream(path) << text;
        return path;
    }

    // args is a single string holding all options and their values. The tool works relative to
    // dir_, so a test can create a file there and pass its bare name to -f.
    LoadRun run(const std::string &args) { return tooltest::run_tool(dir_, SCCPLOAD_PATH, args, "", false); }
    // Loads text as sccp.cfg in the test's directory (the default file name).
    LoadRun load(const std::string &text, const std::string &args = "") {
        write_cfg(text);
        return run(args);
    }
    // The full standard output of a run on the default file with no display mask. Warnings and
    // errors go to standard error, so this text holds for broken files too.
    std::string reading() const { return std::string(kBanner) + "--- Reading file sccp.cfg\n"; }
};

// A general section that is properly ended, as the tool demands before any other section. With a
// maximum of 4, USER_SAP 0 to 3 are accepted, so cases built on it can test later sections without
// extra warnings.
const char *const kGen = "MAX_USERS 4\nEND\n";

// Checks one good file from three sides: the output streams, the records the board ends up with,
// and the raw requests that carried them. The expected records are built here by hand,
// independently of the tool's parser.
TEST_F(SccpLoad, SampleFileLoadsAndTheBoardHoldsWhatItSays) {
    const LoadRun r = run("-f " EXAMPLE_CFG);
    EXPECT_EQ(r.out, std::string(kBanner) + "--- Reading file " EXAMPLE_CFG "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // The records as the file describes them.
    SccpGenCfg g;
    // Each expected record starts from the init call's defaults and then gets just the values the
    // file sets. A field the tool changes without being told to therefore shows up as a byte
    // difference.
    SccpInitGenCfg(&g);
    g.maxAddrs = 4;
    g.maxConn = 256;
    g.alarmLevel = 2;
    g.connTimer.value = 120;
    g.guardTimer.value = 2;
    SccpUSapCfg u0;
    SccpInitUSapCfg(&u0, SCCP_SW_ITU92);
    u0.bkupPcInd = 1;
    u0.bkupPc = 0x852;
    u0.useMsk = 1;
    // Mask digits are packed two to a byte, the first in the low half, and length counts bytes.
    // The three digits FFF thus become 0xFF, 0x0F with length 2.
    u0.addrMsk[0].length = 2;
    u0.addrMsk[0].strg[0] = 0xFF;
    u0.addrMsk[0].strg[1] = 0x0F;
    u0.hopCnt = 12;
    u0.qThresh1 = 500;
    u0.aicEnabled = 1;
    u0.numAltPc = 2;
    // The initialiser follows the member order: number of concerned codes, two filler bytes, the
    // alternate code itself, then the concerned codes. The first entry is 0x853 with the two codes
    // 0x854 and 0x855.
    u0.altOpc[0] = {2, {0, 0}, 0x853, {0x854, 0x855}};
    u0.altOpc[1] = {1, {0, 0}, 0x856, {0x857}};
    SccpUSapCfg u1;
    SccpInitUSapCfg(&u1, SCCP_SW_ITU96);
    // This SAP has a concerned code but no alternate code. Such a section-level code is kept in
    // entry 0 of the alternate list, whose own code is left as the init call set it.
    u1.altOpc[0].numConPc = 1;
    u1.altOpc[0].conPcList[0] = 0x10a1;
    SccpAddrMapCfg a;
    // The incoming title is the record's key and is packed low digit first: 0x44, 0x31 stands for
    // the digits 4413. The same two bytes appear in the map key and in the request check below.
    const uint8_t gt[] = {0x44, 0x31};
    SccpInitAddrCfg(&a, gt, 2);
    a.replGt = 1;
    a.addr.swType = SCCP_SW_ITU;
    a.addr.niInd = 0;
    a.addr.ssnInd = 1;
    a.addr.ssn = 8;
    a.addr.pcInd = 1;
    a.addr.pc = 0x10a1;
    a.addr.gt.format = 4;
    a.addr.gt.gt.f4 = {0, 1, 1, 4};
    // Length is in bytes, not digits. Read low half first, the three bytes give the digits 4, 4,
    // 2, 0, 7.
    a.addr.gt.addr.length = 3;
    a.addr.gt.addr.strg[0] = 0x44;
    a.addr.gt.addr.strg[1] = 0x02;
    a.addr.gt.addr.strg[2] = 0x07;
    SccpRouteCfg rt;
    SccpInitRteCfg(&rt, 0x10a1);
    rt.swType = SCCP_SW_ITU;
    rt.ssf = 0;
    rt.bkupPcInd = 1;
    rt.bkupPc = 0x10a2;
    // The adjacent flag of a route lives in the status of entry 0 of its alternate list, even
    // though this route sets no alternate code there.
    rt.altOpc[0].status = SCCP_RTE_ADJACENT;
    rt.numSsns = 2;
    rt.ssnList[0].ssn = 8;
    rt.ssnList[0].numConPc = 1;
    rt.ssnList[0].conPcList[0] = 0x854;
    rt.ssnList[1].ssn = 146;
    rt.ssnList[1].bkupPcInd = 1;
    rt.ssnList[1].bkupPc = 0x10a2;
    // Has to be cleared explicitly because the default is 1, as the warning for SSN_UP_ON_RESUME
    // in the routes case shows.
    rt.ssnList[1].upOnResume = 0;
    SccpNSapCfg n;
    SccpInitNSapCfg(&n, 0, 0x10a1, SCCP_SW_ITU);
    n.maxMsgLen = 272;

    // Keyed by element and record key. The general record and the SAPs use a small number, the
    // route its point code, and the address its packed digits, so the address key is a byte
    // string.
    const std::map<std::pair<int, qbsim::LmKey>, Bytes> want = {
        {{SCCP_ELEM_GEN, LayerMgrTask::key(0)}, board_order(g, sccp::kGenCfg)},
        {{SCCP_ELEM_USAP, LayerMgrTask::key(0)}, board_order(u0, sccp::kUSapCfg)},
        {{SCCP_ELEM_USAP, LayerMgrTask::key(1)}, board_order(u1, sccp::kUSapCfg)},
        {{SCCP_ELEM_ADDR, LayerMgrTask::bytes_key({0x44, 0x31})}, board_order(a, sccp::kAddrCfg)},
        {{SCCP_ELEM_ROUTE, LayerMgrTask::key(0x10a1)}, board_order(rt, sccp::kRouteCfg)},
        {{SCCP_ELEM_NSAP, LayerMgrTask::key(0)}, board_order(n, sccp::kNSapCfg)},
    };
    const auto got = lm_->configs();
    // The size check catches a record the board should not have, and the loop catches one that is
    // absent or different. Going record by record also lets a failure name the element instead of
    // dumping two maps.
    ASSERT_EQ(got.size(), want.size());
    for (const auto &[key, bytes] : want) {
        auto it = got.find(key);
        ASSERT_NE(it, got.end()) << "element " << key.first << " key " << LayerMgrTask::key_text(key.second);
        EXPECT_EQ(it->second, bytes) << "element " << key.first;
    }
    // The requests: entity 30, instance 0, in the driver's order with network SAPs last, and the
    // keys of each record.
    const auto reqs = lm_->requests();
    // Must be an ASSERT: the loop below indexes order[] by request number, and a seventh request
    // would read past its six entries.
    ASSERT_EQ(reqs.size(), 6u);
    // Elements in sending order: general, user SAP, address, route, network SAP. The instance
    // tells the two user SAPs apart; the address and the route carry 0 there and have their keys
    // further on in the request.
    const struct {
        int element, instance;
    } order[] = {{1, 0}, {2, 0}, {2, 1}, {18, 0}, {10, 0}, {3, 0}};
    for (size_t i = 0; i < reqs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reqs[i][0], 30);
        EXPECT_EQ(reqs[i][1], 0);
        EXPECT_EQ(reqs[i][12], 60);
        // The element and instance numbers are 16-bit big-endian fields at bytes 28 and 30 of the
        // request.
        EXPECT_EQ(qb::load_be16(&reqs[i][28]), order[i].element);
        EXPECT_EQ(qb::load_be16(&reqs[i][30]), order[i].instance);
    }
    // Request 3 is the address. Its key is a length byte of 2, three filler bytes and then the two
    // packed digit bytes.
    EXPECT_EQ(Bytes(reqs[3].begin() + 36, reqs[3].begin() + 42), qbsim::hex_bytes("02000000 4431"));
    // Request 4 is the route, whose key is the point code as a 32-bit big-endian number.
    EXPECT_EQ(qb::load_be32(&reqs[4][40]), 0x10a1u);
}

// One row of the table test: a configuration text, the exact standard error and exit status it
// must give, and a check on the board. The check takes the fixture as a parameter, so the lambdas
// need no captures.
struct Case {
    const char *name;
    std::string file;
    std::string err;   // standard error, whole
    int status;
    std::function<void(SccpLoad &)> check;
    // Being last and defaulted, it can be left out of a row. An empty value also makes the loop
    // compare standard output with reading(); with arguments given, that comparison is skipped.
    std::string args = "";
};

// For records with a numeric key; addresses are looked up with bytes_key directly. An empty result
// means the board holds no such record, which the EXPECT_FALSE checks rely on. lm_ is read at call
// time, so the lookup follows the board swapped in for the current case.
std::optional<Bytes> stored(SccpLoad &t, int element, uint64_t key) { return t.lm_->config(element, key); }

// Runs the tool once per row, with a new board task for each, so no record from one row can
// satisfy a check in another. Record bytes are read at fixed offsets in board order.
TEST_F(SccpLoad, BrokenAndEdgeFiles) {
    const std::vector<Case> cases = {
        {"no END at all", "MAX_USERS 2\n", "Error, GEN CONFIG is missing an END statement.\n", 2,
         [](SccpLoad &t) { EXPECT_TRUE(t.lm_->requests().empty()); }},
        {"a section before the first END", "MAX_USERS 2\nUSER_SAP 0\nEND\n",
         "Error, GEN CONFIG is missing an END statement.\n", 2,
         [](SccpLoad &t) { EXPECT_TRUE(t.lm_->requests().empty()); }},
        {"general range, syntax and after-end warnings",
         "MAX_USERS 0\nMAX_NSAPS x\nALARM_LEVEL 2\nSCCP_ALARM_LEVEL 5\nCONN_TIMER 0\nEND\nUSER_SAP 0\n MAX_ROUTES 9\nEND\n",
         "Warning, GEN CONFIG definition MAX_USERS 0 is out of range, defaulting to 2.\n"
         "Warning, GEN CONFIG definition MAX_NSAPS syntax error, definition ignored.\n"
         "Warning, GEN CONFIG definition MAX_ROUTES 9 found after end of section, value ignored.\n"
         "Warning, GEN CONFIG definition SCCP_ALARM_LEVEL 5 is out of range, defaulting to 2.\n",
         1,
         [](SccpLoad &t) {
             // The expected warnings are not in file order: MAX_ROUTES, which stands inside
             // USER_SAP 0, is reported before SCCP_ALARM_LEVEL from the general section. A change
             // in the order of checks in the tool will therefore fail this row.
             const Bytes g = *stored(t, 1, 0);
             EXPECT_EQ(g[0], 2);
             EXPECT_EQ(qb::load_be16(&g[6]), 4);
             EXPECT_EQ(g[144], 2);
             // CONN_TIMER 0 is accepted without a warning and clears the leading flag byte along
             // with the value. The next case shows the same four bytes with the flag set.
             EXPECT_EQ(Bytes(g.begin() + 100, g.begin() + 104), qbsim::hex_bytes("00000000"));
             // The stray MAX_ROUTES inside the user SAP costs a warning but not the section, which
             // is still sent.
             EXPECT_TRUE(stored(t, 2, 0));
         }},
        {"timer values beyond 16 bits keep the default",
         "CONN_TIMER 70000\nREL_TIMER 65536\nGUARD_TIMER 65535\nEND\n",
         "Warning, GEN CONFIG definition CONN_TIMER 70000 is out of range, defaulting to 180.\n"
         "Warning, GEN CONFIG definition REL_TIMER 65536 is out of range, defaulting to 4.\n",
         1,
         [](SccpLoad &t) {
             // A timer is stored as a flag byte, a filler byte and a 16-bit value, so 180 reads 01
             // 00 00b4. The range check has to see the full number: cut to 16 bits, 70000 would
             // pass as 4464 and 65536 as 0. 65535 is the largest value accepted.
             const Bytes g = *stored(t, 1, 0);
             EXPECT_EQ(Bytes(g.begin() + 100, g.begin() + 104), qbsim::hex_bytes("010000b4"));
             EXPECT_EQ(Bytes(g.begin() + 112, g.begin() + 116), qbsim::hex_bytes("01000004"));
             EXPECT_EQ(Bytes(g.begin() + 124, g.begin() + 128), qbsim::hex_bytes("0100ffff"));
         }},
        {"user SAP limits on the full value",
         std::string("MAX_USERS 2\nEND\nUSER_SAP 1\nEND\nUSER_SAP 2\nEND\nUSER_SAP 65536\nEND\nUSER_SAP -1\nEND\n"),
         "Warning, USER_SAP 2 exceeds maximum [2], section ignored.\n"
         "Warning, USER_SAP 65536 exceeds maximum [2], section ignored.\n"
         "Warning, USER_SAP -1 exceeds maximum [2], section ignored.\n",
         1,
         [](SccpLoad &t) {
             EXPECT_TRUE(stored(t, 2, 1));
             // If the number were cut to 16 bits before the limit check, USER_SAP 65536 would
             // arrive as SAP 0. Its absence shows that the full value is compared.
             EXPECT_FALSE(stored(t, 2, 0));
             // The general record and USER_SAP 1. The maximum is a count, so with MAX_USERS 2 the
             // highest valid SAP number is 1.
             EXPECT_EQ(t.lm_->configs().size(), 2u);
         }},
        {"user SAP keywords",
         std::string(kGen) +
             "USER_SAP 0\n SWITCH_TYPE ITU99\n BACKUP_PC 0x1000000\n MAX_HOPS 16\n CONG_THRESH_2 2001\n"
             " INACT_CONTROL MAYBE\n CONC_PC 1.1.1\n CONC_PC 0\nEND\n",
         "Warning, USER_SAP 0 definition SWITCH_TYPE ITU99 is invalid, defaulting to ANSI92.\n"
         "Warning, USER_SAP 0 definition BACKUP_PC 16777216 is out of range, definition ignored.\n"
         "Warning, USER_SAP 0 definition MAX_HOPS 16 is out of range, defaulting to 10.\n"
         "Warning, USER_SAP 0 definition CONG_THRESH_2 2001 is out of range, defaulting to 900.\n"
         "Warning, USER_SAP 0 definition INACT_CONTROL syntax error, definition ignored.\n"
         "Warning, USER_SAP 0 definition CONC_PC 0 is out of range, definition ignored.\n",
         1,
         [](SccpLoad &t) {
             const Bytes u = *stored(t, 2, 0);
             // An unknown switch type falls back to the default, whereas the out-of-range
             // BACKUP_PC below leaves its field unset. The wording of the two warnings,
             // "defaulting to" and "definition ignored", marks the difference.
             EXPECT_EQ(qb::load_be16(&u[0]), SCCP_SW_ANSI92);
             // 0x1000000 is one more than 24 bits can hold, so the back-up code is dropped and its
             // indicator stays 0.
             EXPECT_EQ(u[8], 0);
             // Two CONC_PC lines were given, but the zero one is refused and must not be counted.
             EXPECT_EQ(qb::load_be16(&u[12]), 1);
             // Dotted codes take eight bits per part, so 1.1.1 is 0x010101. It sits in the first
             // concerned-code slot of alternate entry 0.
             EXPECT_EQ(qb::load_be32(&u[20]), 0x010101u);
         }},
        {"nine ALT_OPC blocks keep eight, section CONC_PC ignored",
         std::string(kGen) + "USER_SAP 0\n CONC_PC 9.9.9\n" +
             [] {
                 std::string s;
                 // Builds blocks 1.1.1 to 1.1.9, each with its own concerned code 2.2.n. The ninth
                 // is the one refused, and the warning shows it in decimal: 0x010109 is 65801.
                 for (int i = 1; i <= 9; ++i)
                     s += " ALT_OPC 1.1." + std::to_string(i) + "\n  CONC_PC 2.2." + std::to_string(i) + "\n END\n";
                 return s;
             }() +
             "END\n",
         "Warning, USER_SAP 0 ALT_OPC 65801 exceeds maximum [8], section ignored.\n", 1,
         [](SccpLoad &t) {
             const Bytes u = *stored(t, 2, 0);
             EXPECT_EQ(qb::load_be16(&u[10]), 8);
             // Alternate entries are 40 bytes long and start at byte 12, with the count at +0, the
             // code at +4 and the first concerned code at +8. For i = 2 these are bytes 92, 96 and
             // 100.
             for (int i = 0; i < 8; ++i) {
                 EXPECT_EQ(qb::load_be32(&u[12 + 40 * i + 4]), 0x010101u + static_cast<uint32_t>(i));
                 EXPECT_EQ(qb::load_be16(&u[12 + 40 * i]), 1);
                 // For entry 0 this also proves that the section-level CONC_PC 9.9.9 was
                 // discarded, since it would otherwise occupy or precede this slot.
                 EXPECT_EQ(qb::load_be32(&u[12 + 40 * i + 8]), 0x020201u + static_cast<uint32_t>(i));
             }
         },
         "-d 0x10"},
        {"ALT_OPC out of range and malformed", std::string(kGen) +
             "USER_SAP 0\n ALT_OPC 0\n  CONC_PC 2.2.2\n END\n ALT_OPC x.y\n END\n ALT_OPC 1.1.1\n END\nEND\n",
         "Warning, USER_SAP 0 ALT_OPC 0 out of range, section ignored.\n"
         "Warning, USER_SAP 0 ALT_OPC definition ALT_OPC syntax error, definition ignored.\n",
         1,
         [](SccpLoad &t) {
             const Bytes u = *stored(t, 2, 0);
             // Of the three blocks, the zero one and the malformed one are refused, so 1.1.1
             // becomes entry 0 rather than entry 2.
             EXPECT_EQ(qb::load_be16(&u[10]), 1);
             EXPECT_EQ(qb::load_be32(&u[16]), 0x010101u);
             // The refused ALT_OPC 0 block contained CONC_PC 2.2.2. A count of 0 shows that its
             // contents were skipped with it and did not leak into the entry that took its place.
             EXPECT_EQ(qb::load_be16(&u[12]), 0);
         }},
        {"address masks", std::string(kGen) +
             "USER_SAP 0\n ADDR_MASK FFF000\n ADDR_MASK 000\n ADDR_MASK F\n ADDR_MASK FF\n ADDR_MASK F0F\nEND\n"
             "USER_SAP 1\n ADDR_MASK FF\n ADDR_MASK F1F\nEND\n",
         "Warning, USER_SAP 0 definition ADDR_MASK F0F exceeds maximum [4], definition ignored.\n"
         "Warning, USER_SAP 1 definition ADDR_MASK contains invalid digits, definition ignored.\n",
         1,
         [](SccpLoad &t) {
             const Bytes u = *stored(t, 2, 0);
             // The number of masks in use. The fifth, F0F, is over the limit of four and is
             // dropped.
             EXPECT_EQ(u[480], 4);
             // Trailing zero digits are trimmed before packing: FFF000 is kept as FFF, giving two
             // bytes ff 0f.
             EXPECT_EQ(Bytes(u.begin() + 336, u.begin() + 342), qbsim::hex_bytes("02000000 ff0f"));
             // The second mask, one 36-byte slot further on. Trimming stops short of an empty
             // mask: 000 still keeps one byte of zero.
             EXPECT_EQ(Bytes(u.begin() + 372, u.begin() + 377), qbsim::hex_bytes("01000000 00"));
             // The digit 1 is not allowed in a mask. The rejected F1F leaves the count at 0 even
             // though the FF before it was well formed.
             EXPECT_EQ((*stored(t, 2, 1))[480], 0);
         }},
        {"network SAPs: DPC rules, SSF and limits",
         "MAX_NSAPS 3\nEND\nNSAP 0\n SWITCH_TYPE ITU\n DPC 16384\nEND\nNSAP 1\n SWITCH_TYPE ITU\n DPC_LEN 24\n"
         " DPC 16384\n SSF LOCAL\n SCCP_NI_IND 2\nEND\nNSAP 2\nEND\nNSAP 3\n DPC 1\nEND\n",
         // The pre-scan left the display flags of NSAP 1's DPC_LEN 24.
         "Warning, NSAP 0 definition DPC 0.64.0 is out of range, definition ignored.\n"
         "Error, NSAP 0 requires a DPC, section ignored.\n"
         "Warning, NSAP 1 definition SSF LOCAL is invalid, definition ignored.\n"
         "Warning, NSAP 1 definition SCCP_NI_IND 2 is out of range, defaulting to 0.\n"
         "Error, NSAP 2 requires a DPC, section ignored.\n"
         "Warning, NSAP 3 exceeds maximum [3], section ignored.\n",
         2,
         [](SccpLoad &t) {
             // 16384 needs 15 bits, so it does not fit the 14-bit code this ITU SAP has by
             // default. Once the DPC is ignored the SAP has none, which turns the warning into an
             // error for the section.
             EXPECT_FALSE(stored(t, 3, 0));
             // The same DPC is valid here because DPC_LEN 24 widens the range. The error on NSAP 0
             // sets the exit status to 2 but does not keep later network SAPs from being handled.
             const Bytes n = *stored(t, 3, 1);
             EXPECT_EQ(n[2], 1);
             EXPECT_EQ(qb::load_be32(&n[4]), 16384u);
             EXPECT_EQ(n[170], 0);
         }},
        {"DPC_LEN pre-scan", "END\nNSAP 0\n DPC_LEN 16\n DPC 1\nEND\n",
         "Warning, PCLEN 0 definition DPC_LEN 16 ignored, value must be 14 or 24.\n"
         "Warning, NSAP 0 definition DPC_LEN 16 ignored, value must be 14 or 24.\n",
         1, [](SccpLoad &t) { EXPECT_TRUE(stored(t, 3, 0)); }},
        {"addresses", "MAX_ADDRS 3\nEND\n"
                      "ADDRESS 12345\n REPLACE_GLT TRUE\n GT_FORMAT 1\n GL_TITLE 123\n NAT_ADDR 2\n NUM_PLAN 3\nEND\n"
                      "ADDRESS 12a\nEND\n"
                      "ADDRESS 555\n SWITCH_TYPE ITU\n REPLACE_GLT TRUE\n GT_FORMAT 5\n GL_TITLE 1\n SSN 256\nEND\n"
                      "ADDRESS 9\n GL_TITLE 1\nEND\n",
         "Warning, ADDRESS 12345 definition NAT_ADDR is inapplicable for GT_FORMAT 1, definition ignored.\n"
         "Warning, ADDRESS 12a contains invalid digits, section ignored.\n"
         "Warning, ADDRESS 555 definition SSN 256 is out of range, definition ignored.\n"
         "Warning, ADDRESS 555 definition GT_FORMAT 5 is out of range, defaulting to 0.\n"
         "Warning, ADDRESS 555 definition GL_TITLE is inapplicable for GT_FORMAT 0, definition ignored.\n"
         "Warning, ADDRESS 9 exceeds maximum [3], section ignored.\n",
         1,
         [](SccpLoad &t) {
             // The five digits 12345 pack to 21 43 05, with the unused upper half of the last byte
             // left zero.
             const Bytes a = *t.lm_->config(18, LayerMgrTask::bytes_key({0x21, 0x43, 0x05}));
             EXPECT_EQ(a[56], 1);                                                 // format 1
             EXPECT_EQ(Bytes(a.begin() + 60, a.begin() + 63), qbsim::hex_bytes("00 03 01")); // layout 3, odd
             // Title 123 as stored: a length of two bytes, three filler bytes, then 21 03.
             EXPECT_EQ(Bytes(a.begin() + 64, a.begin() + 70), qbsim::hex_bytes("02000000 2103"));
             // Address 555 is still sent after its format falls back to 0 and its title is
             // ignored. Refused sections use up the limit as well: 12a counts towards MAX_ADDRS 3,
             // which is why address 9 is one too many.
             EXPECT_TRUE(t.lm_->config(18, LayerMgrTask::bytes_key({0x55, 0x05})));
         }},
        {"missing global title is fatal, the next address is still sent",
         "END\nADDRESS 1\n SWITCH_TYPE ITU\n REPLACE_GLT TRUE\n GT_FORMAT 2\nEND\nADDRESS 2\n REPLACE_GLT FALSE\n"
         " TRANS_TYPE 3\nEND\n",
         "Error, ADDRESS 1 GT_FORMAT 2 requires an outgoing global title, section ignored.\n"
         "Warning, ADDRESS 2 definition TRANS_TYPE is inapplicable when REPLACE_GLT is FALSE, definition ignored.\n",
         2,
         [](SccpLoad &t) {
             // The error drops this address alone, so the one after it must still reach the board
             // while the exit status becomes 2.
             EXPECT_FALSE(t.lm_->config(18, LayerMgrTask::bytes_key({0x01})));
             EXPECT_TRUE(t.lm_->config(18, LayerMgrTask::bytes_key({0x02})));
             EXPECT_FALSE(stored(t, 3, 0)); // the run stopped before the network SAPs
         }},
        {"routes", "MAX_ROUTES 2\nEND\nNSAP 0\n DPC 1\n DPC_LEN 24\nEND\nROUTE 0\nEND\nROUTE 1.1.1\n ADJACENT TRUE\n SSF XYZ\n ALT_OPC 0x1000000\n"
                   " ALT_OPC 2.2.2\n SSN 256\n END\n SSN 8\n  SSN_SNR FALSE\n  SSN_UP_ON_RESUME 2\n  CONC_PC 3.3.3\n END\nEND\n"
                   "ROUTE 1.1.2\nEND\n",
         "Warning, ROUTE 0.0.0 out of range, section ignored.\n"
         "Warning, ROUTE 1.1.1 definition ALT_OPC 256.0.0 is out of range, definition ignored.\n"
         "Warning, ROUTE 1.1.1 SSN 256 out of range, section ignored.\n"
         "Warning, ROUTE 1.1.1 definition SSN_UP_ON_RESUME 2 is out of range, defaulting to 1.\n"
         "Warning, ROUTE 1.1.2 exceeds maximum [2], section ignored.\n",
         1,
         [](SccpLoad &t) {
             const Bytes r = *stored(t, 10, 0x010101);
             EXPECT_EQ(r[3], 4);                                    // SSF XYZ
             // The alternate-code count: 0x1000000 exceeds 24 bits and is dropped, leaving 2.2.2
             // as the first entry.
             EXPECT_EQ(qb::load_be16(&r[8]), 1);
             EXPECT_EQ(qb::load_be32(&r[12]), 0x020202u);
             // Bit 0x08 is the adjacent flag, held in the status of alternate entry 0.
             EXPECT_EQ(r[16], 0x08);
             // One subsystem remains. SSN 256 is refused together with its block up to the inner
             // END, and that END must not be taken for the end of the route.
             EXPECT_EQ(r[80], 1);
             // In order: switch type 0, subsystem 8, status 01, no back-up code, up-on-resume 1 by
             // default, one concerned code. With SSN_SNR left TRUE the status would be 0x11, so
             // the FALSE has cleared 0x10.
             EXPECT_EQ(Bytes(r.begin() + 84, r.begin() + 92), qbsim::hex_bytes("0000 08 01 00 01 0001"));
             EXPECT_EQ(qb::load_be32(&r[96]), 0x030303u);
             // The refused ROUTE 0 counts towards MAX_ROUTES 2, so 1.1.2 is the third route and
             // over the limit.
             EXPECT_FALSE(stored(t, 10, 0x010102));
         }},
        {"a route without ADJACENT after one with it",
         "END\nROUTE 1.1.1\n ADJACENT TRUE\n TRANSLATOR TRUE\nEND\nROUTE 1.1.2\nEND\n", "", 0,
         [](SccpLoad &t) {
             // 0x08 for adjacent plus 0x04 for translator. The next route sets neither and must
             // read 0, which fails if flags are carried over from the route before.
             EXPECT_EQ((*stored(t, 10, 0x010101))[16], 0x0C);
             EXPECT_EQ((*stored(t, 10, 0x010102))[16], 0x00);
         }},
        {"missing END of a section", std::string(kGen) + "USER_SAP 0\nEND\nUSER_SAP 1\n MAX_HOPS 3\n",
         "Error, USER_SAP 1 is missing an END statement.\n", 2,
         [](SccpLoad &t) {
             EXPECT_TRUE(stored(t, 2, 0));
             EXPECT_TRUE(stored(t, 2, 1)); // sent before its END is looked for
             // The general record and both user SAPs.
             EXPECT_EQ(t.lm_->configs().size(), 3u);
         }},
        {"malformed section line", std::string(kGen) + "USER_SAP x\nEND\n", "Error, USER_SAP syntax error, cannot continue.\n", 2,
         [](SccpLoad &t) { EXPECT_EQ(t.lm_->configs().size(), 1u); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LoadRun r = load(c.file, c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        if (c.args.empty()) {
            EXPECT_EQ(r.out, reading());
        }
        // Has to run before the board is replaced below, because the checks read the records
        // through lm_.
        c.check(*this);
        // A fresh board for the next case.
        auto t = std::make_unique<qbsim::LayerMgrTask>(qbsim::kSccpMgrChannel);
        // The pointer must be taken before the move in the next statement empties t. Without this
        // update lm_ would still refer to the task being replaced.
        lm_ = t.get();
        sim_->set_task(1, qbsim::kSccpMgrChannel, std::move(t));
    }
}

// Makes the board answer with an error status, first on the general record and then on the user
// SAP. The message must name the library call that failed and give the status by name, or as
// <unknown> when it has none.
TEST_F(SccpLoad, BoardStatusIsAManagementErrorAndStopsTheRun) {
    lm_->fault_next(LmFault::Status, 0x1011);
    const LoadRun r = load("END\nUSER_SAP 0\nEND\n");
    EXPECT_EQ(r.err, "Error, SCCP_EXCEEDMAXCFG [0x1011] returned by SccpSetGenCfg().\n");
    EXPECT_EQ(r.status, 2);
    // The user SAP in the file is never sent once the general record has failed.
    EXPECT_EQ(lm_->requests().size(), 1u);
    // This time the general record goes through and the fault hits the second request, so the
    // error comes from SccpSetUSapCfg.
    lm_->fault_next(LmFault::Status, 0x2000, 1, 1);
    const LoadRun r2 = load("END\nUSER_SAP 0\nEND\n");
    EXPECT_EQ(r2.err, "Error, <unknown> [0x2000] returned by SccpSetUSapCfg().\n");
    EXPECT_EQ(r2.status, 2);
}

// Board 7 is not simulated, so the open fails. The output stops at the banner with no "Reading
// file" line, which shows that the board is opened before the file is read.
TEST_F(SccpLoad, RefusedOpen) {
    const LoadRun r = load("END\n", "-b 7");
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "Error, SCCP_DRIVER [0x1005] returned by SccpMgmtInit().\n");
    EXPECT_EQ(r.status, 2);
}

// The mask 0x203 is 0x200 on top of the bits of -d3, which the next test uses for the same keyword
// and structure echo. The file must still be parsed and judged in full, so the warning and exit
// status 1 are expected as in a real load.
TEST_F(SccpLoad, CheckOnlyEchoesAndSendsNothing) {
    // Drops whatever the fixture's setup logged, so that an "open" entry found below can only come
    // from the tool.
    sim_->clear_log();
    const LoadRun r = load("MAX_USERS 2\nEND\nUSER_SAP 1\n ADDR_MASK FFF\n MAX_HOPS 99\nEND\n"
                       "ADDRESS 12345\n SWITCH_TYPE ANSI\n REPLACE_GLT TRUE\n GT_FORMAT 1\n GL_TITLE 1234\nEND\n",
                       "-d0x203");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Warning, USER_SAP 1 definition MAX_HOPS 99 is out of range, defaulting to 10.\n");
    EXPECT_TRUE(lm_->requests().empty());
    for (const auto &e : sim_->log())
        EXPECT_NE(e.kind, "open");
    // The echo shows values after correction: MAX_HOPS 99 is printed as 10. The mask appears as
    // fff under its keyword but as fff0 in the structure, where both stored bytes are printed low
    // digit first.
    const std::string usap = "USER_SAP 1\n"
                             "    SWITCH_TYPE    ANSI92\n"
                             "    BACKUP_PC      <None>\n"
                             "    CONC_PC        <None>\n"
                             "    ADDR_MASK      fff\n"
                             "    MAX_HOPS       10\n"
                             "END\n\n"
                             "USER_SAP 1 SccpUSapCfg structure:\n"
                             "    swType = 6\n"
                             "    selector = 0\n"
                             "    bkupPcInd = 0\n"
                             "    numConPc = 0\n"
                             "    useMsk = 1\n"
                             "    addrMsk.length = 2\n"
                             "    addrMsk.strg = fff0\n"
                             "    hopCnt = 10\n"
                             "    qThresh1 = 600\n"
                             "    qThresh2 = 900\n"
                             "    qThresh3 = 1200\n\n";
    // Lengths here count bytes while the titles print as digits: 12345 takes 3 bytes and 1234
    // takes 2. encSch is 2 for the even number of digits; the odd title 123 in the table test is
    // stored with 1.
    const std::string addr = "ADDRESS 12345\n"
                             "    REPLACE_GLT    TRUE\n"
                             "    SWITCH_TYPE    ANSI\n"
                             "    NI_IND         NATIONAL\n"
                             "    ROUTING_IND    PC_SSN\n"
                             "    SSN            <None>\n"
                             "    DPC            <None>\n"
                             "    GT_FORMAT      1\n"
                             "    GL_TITLE       1234\n"
                             "    TRANS_TYPE     0\n"
                             "    NAT_ADDR       <Not used>\n"
                             "    NUM_PLAN       1\n"
                             "END\n\n"
                             "ADDRESS 12345 SccpAddrMapCfg structure:\n"
                             "    replGt = TRUE\n"
                             "    gtI.length = 3\n"
                             "    gtI.strg = 12345\n"
                             "    addr.pres = 1\n"
                             "    addr.swType = 2\n"
                             "    addr.niInd = 1\n"
                             "    addr.rtgInd = 1\n"
                             "    addr.ssnInd = 0\n"
                             "    addr.pcInd = 0\n"
                             "    addr.ssnInd = <None>\n"
                             "    addr.pc = <None>\n"
                             "    addr.gt.format = 1\n"
                             "    addr.gt.gt.f3.tType = 0\n"
                             "    addr.gt.gt.f3.numPlan = 1\n"
                             "    addr.gt.gt.f3.encSch = 2\n"
                             "    addr.gt.addr.length = 2\n"
                             "    addr.gt.addr.strg = 1234\n\n";
    // The general section is checked by its start and its end rather than in full. This first
    // piece also fixes the order: settings, the reading line, then the echo.
    EXPECT_NE(r.out.find("    Board number:       1\n    Configuration file: sccp.cfg\n\n--- Reading file sccp.cfg\n"
                         "GENERAL CONFIGURATION:\n    MAX_USERS      2\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    RESET_TIMER    6\nEND\n\nGEN CONFIG SccpGenCfg structure:\n    maxSaps = 2\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(usap), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(addr), std::string::npos) << r.out;
}

TEST_F(SccpLoad, RouteAndNetworkSapEcho) {
    // DPC_LEN 24 stands at the end of the file yet already decides how the route's codes are
    // printed, because the tool scans for it beforehand. Without it codes appear as plain numbers,
    // like the 65801 in the ALT_OPC case.
    const LoadRun r = load("END\nROUTE 1.2.3\n SWITCH_TYPE ITU\n ALT_OPC 4.5.6\n SSN 7\n  SSN_BPC 1.1.1\n  CONC_PC 2.2.2\n END\nEND\n"
                       "NSAP 0\n DPC 5\n DPC_LEN 24\nEND\n",
                       "-d3");
    EXPECT_EQ(r.status, 0);
    // Status 17 is 0x11, the value with SSN_SNR and SSN_ACC both TRUE. The header gives the
    // route's code in both forms, 1.2.3 being 0x10203.
    const std::string route = "ROUTE 1.2.3\n"
                              "    SWITCH_TYPE    ITU\n"
                              "    TRANSLATOR     FALSE\n"
                              "    ADJACENT       FALSE\n"
                              "    ALT_OPC        4.5.6\n"
                              "    BACKUP_PC      <None>\n"
                              "    SSN 7\n"
                              "        SSN_SNR    TRUE\n"
                              "        SSN_ACC    TRUE\n"
                              "        SSN_BPC    1.1.1\n"
                              "        CONC_PC    2.2.2\n"
                              "    END\n"
                              "END\n\n"
                              "ROUTE 1.2.3 [0x10203] SccpRouteCfg structure:\n"
                              "    swType = 1\n"
                              "    dpc = 1.2.3\n"
                              "    status = 0\n"
                              "    bkupPcInd = 0\n"
                              "    bkupPc = <None>\n"
                              "    AltOpc = 4.5.6\n"
                              "    numSsns = 1\n"
                              "    ssnList[0].swType = 0\n"
                              "    ssnList[0].ssn = 7\n"
                              "    ssnList[0].status = 17\n"
                              "    ssnList[0].bkupPcInd = 1\n"
                              "    ssnList[0].bkupPc = 1.1.1\n"
                              "    ssnList[0].numConPc = 1\n"
                              "    ssnList[0].conPcList[0] = 2.2.2\n\n";
    // Apart from DPC and DPC_LEN these are defaults. DPC_LEN follows DPC in the file but still
    // applies to it, hence 0.0.5 and dpcLen = 1.
    const std::string nsap = "NSAP 0\n"
                             "    SWITCH_TYPE    ANSI\n"
                             "    SSF            NATIONAL\n"
                             "    DPC            0.0.5\n"
                             "    DPC_LEN        24\n"
                             "    MSG_LEN        256\n"
                             "    TXQ_THRESH     20\n"
                             "    ADDR_MASK      <None>\n"
                             "    MAX_HOPS       10\n"
                             "END\n\n"
                             "NSAP 0 SccpNSapCfg structure:\n"
                             "    swType = 2\n"
                             "    dpcLen = 1\n"
                             "    dpc = 0.0.5\n"
                             "    maxMsgLen = 256\n"
                             "    txQThr = 20\n"
                             "    useMsk = 0\n"
                             "    mem = <Not used>\n"
                             "    selector = 0\n"
                             "    dstProcId = <Not used>\n"
                             "    priority = <Not used>\n"
                             "    route = <Not used>\n"
                             "    dstEnt = 21\n"
                             "    dstInst = 0\n"
                             "    spId = 0\n"
                             "    hopCnt = 10\n"
                             "    ssf = 2\n\n";
    EXPECT_NE(r.out.find(route), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(nsap), std::string::npos) << r.out;
}

TEST_F(SccpLoad, CommandLine) {
    // A minimal valid file under the default name, so that a row whose options are accepted ends
    // with status 0 and any other status comes from the command line.
    write_cfg("END\n");
    const std::string usage = "\nUsage: sccpload [ -d[mask]] [ -b <board number> ] [-f <filename>]\n";
    const std::string range = "Error, board number must be between 1 and 32 inclusive.\n";
    struct Row {
        const char *args;
        std::string err;
        int status;
    };
    // 65537 must be refused on its full value, since cut to 16 bits it would pass as board 1. In
    // "-d -b 3" the -d takes the following word as its mask, as it does in "-d 0x10", and -b is
    // not a number.
    const Row rows[] = {
        {"-b 33", range, 2},    {"-b 0", range, 2},       {"-b 65537", range, 2}, {"-b 5x", usage, 2},
        {"-b", usage, 2},       {"-f", usage, 2},         {"-d -b 3", usage, 2},  {"board", usage, 2},
        {"-x", usage, 2},       {"-xb", "", 0},           {"-d", "", 0},          {"-d0x100 -d0x200", "", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        const LoadRun r = run(row.args);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, row.status);
    }
    // -B5 selects board 5 (not simulated here: its open fails).
    EXPECT_EQ(run("-B5").err, "Error, SCCP_DRIVER [0x1005] returned by SccpMgmtInit().\n");
    // -d as the last argument sets mask 1.
    EXPECT_NE(run("-d").out.find("    Board number:       1\n"), std::string::npos);
    // A long file name is kept whole.
    const std::string name = std::string(100, 'n') + ".cfg";
    std::ofstream(dir_ + "/" + name) << "END\n";
    const LoadRun r = run("-f " + name);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("--- Reading file " + name + "\n"), std::string::npos);
    // A file that cannot be read.
    const LoadRun none = run("-f nosuch.cfg");
    // An unreadable file is reported through the exit status, while standard error stays empty.
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "");
}

} // namespace
