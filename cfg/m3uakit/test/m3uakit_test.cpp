// m3uakit as a process against a simulated board: a script on standard input, what it prints, the
// requests the board received and the exit status.
#include "layer_mgr.h"
#include "m3uaadm.h"
#include "qb_bytes.h"
#include "tool_run.h"
#include "qbsim_testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using qbsim::Bytes;
using qbsim::LayerMgrTask;
using qbsim::LmFault;

using KitRun = tooltest::ToolRun;

// Each test runs the m3uakit program once per script against a simulated environment and compares
// the text it prints, the requests the simulated task recorded and the exit status. The fixture
// starts two boards and puts a scripted LayerMgrTask on board 1; a test first loads faults, status
// or counters into that task, then calls run(). Input is not echoed in the output, so a command
// that succeeds silently shows up as two prompts in a row. That makes the position and number of
// prompts in the expected strings part of what is tested.
const std::string kStart = "\n\n" M3UAKIT_PATH ": sample M3UA management application version 1.1 Aug 12 2013\n\n";
std::string prompt(int board = 1) { return "m3uakit[" + std::to_string(board) + "]>"; }

class M3uaKit : public ::testing::Test {
public:
    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        dir_ = env_->dir();
        sim_->add_board(qbsim::TestSim::board(1));
        // Only boards 1 and 2 exist. Board 3 is left out, which lets BoardsAndTheCommandLine use
        // it as a number that is in range but cannot be opened.
        sim_->add_board(qbsim::TestSim::board(2, qbsim::Node::Pex, 0x500E));
        auto t = std::make_unique<LayerMgrTask>(qbsim::kLayerMgrChannel);
        // The raw pointer has to be taken before the task is moved into the simulator; afterwards
        // t is empty. lm_ does not own the task and is usable only while env_ lives.
        lm_ = t.get();
        sim_->set_task(1, qbsim::kLayerMgrChannel, std::move(t));
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against an
        // environment that did not start.
        ASSERT_TRUE(env_->start());
    }
    KitRun run(const std::string &input, const std::string &args = "") {
        return tooltest::run_tool(dir_, M3UAKIT_PATH, args, input, false);
    }
    std::vector<Bytes> controls_since(size_t n) {
        auto c = lm_->controls();
        return std::vector<Bytes>(c.begin() + static_cast<long>(std::min(n, c.size())), c.end());
    }
    std::string dir_;
    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
    LayerMgrTask *lm_ = nullptr;
};

TEST_F(M3uaKit, ControlsOnTheWireAndTheirMessages) {
    // The fault lands on the third control request, ASSOC TERM 3. The two before it, trace and
    // SCTSAP, succeed without output, and the status 13 is expected back as 0xd.
    lm_->fault_next(LmFault::Reason, 13, 1, 2);
    // Several inputs probe the number ranges: 65540 would become 4 if cut to 16 bits, and 300 and
    // 256 do not fit the single bytes that TOS puts on the wire. All three must be refused with a
    // message and must send nothing.
    const KitRun r = run("trace ena\nSCTSAP ENA\nASSOC TERM 3\nASSOC TERM abc\nASSOC TERM 65540\nASSOC\nASSOC FOO 1\n"
                         "ASP AC 4\nASP\nTOS 3 7\nTOS 300 1\nTOS 3 256\nTOS 3\nRK REG\nDEBUG\nDEBUG XX\nDEBUG DIS\n"
                         "ALARM ON\nFOO\nSCTSAP\nTRACE\n"
                         "ASSOC EST 5 w4 w5 w6 w7 w8 w9 w10 w11 w12\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string p = prompt();
    EXPECT_EQ(r.out, kStart + p + p + p + "Board 1 Assoc (pspId=3) Control Request 122 failed: status = 0xd\n" + p +
                         "Error: Unknown ASSOC Command\n" + p + "Error: Unknown ASSOC Command\n" + p +
                         "Error: Unknown ASSOC Command\n" + p + "Error: Unknown ASSOC Command (FOO)\n" + p + p +
                         "Error: Unknown ASP Command\n" + p + p + "Error: Expecting PSP ID after TOS command\n" + p +
                         "Error: Expecting <tosval> after TOS <pspId> command\n" + p +
                         "Error: Expecting <tosval> after TOS <pspId> command\n" + p +
                         "Board 1 rk (pspId=0) Control Request 141 failed: status = 22\n" + p + p +
                         "Error: Unknown DEBUG Command (XX)\n" + p + p + "Unknown Command ALARM\n" + p +
                         "Error: Unknown Command (FOO)\n" + p + "Error: Unknown SCTSAP Command\n" + p +
                         "Error: Unknown Trace Command\n" + p + p);
    // The script has 22 commands but only seven reach the board as controls. The failed ASSOC TERM
    // is among them, while RK REG with its status 22 and the bare DEBUG are not.
    const auto c = lm_->controls();
    // This must be an ASSERT, because the loop below indexes c up to 6 without another check.
    ASSERT_EQ(c.size(), 7u); // trace, sctsap, assoc term, asp ac, tos, debug dis, assoc est
    const struct {
        int element, instance;
        const char *payload; // from payload byte 8
    } want[] = {
        {2, 0, "0001 0004 0000 0000 0000003f"}, {4, 0, "001e 0001 0000"},           {8, 3, "0067 0001 0003"},
        {8, 4, "0102 0001 0004 0000 000001"},   {8, 0x0307, "0004 0001 0003 0000 07"}, {2, 0, "0002 0005 0000 0000 ffffffff"},
        {8, 5, "0066 0001 0005"},
    };
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c[i][0], 137);
        EXPECT_EQ(c[i][12], 9);
        EXPECT_EQ(qb::load_be16(&c[i][28]), want[i].element);
        EXPECT_EQ(qb::load_be16(&c[i][30]), want[i].instance);
        const Bytes pl = qbsim::hex_bytes(want[i].payload);
        // The payload starts at offset 56 of the message, so its byte 8 is at 64. Just as many
        // bytes as the row lists are compared; whatever follows them is not checked.
        EXPECT_EQ(Bytes(c[i].begin() + 64, c[i].begin() + 64 + static_cast<long>(pl.size())), pl);
    }
}

TEST_F(M3uaKit, StatusDisplaysOfWhatTheBoardReports) {
    // PS 9 with PSP 3 active, and its configuration.
    Bytes ps(1420, 0);
    qb::store_be32(&ps[0], 9);
    ps[4] = 3;
    // The PSP id selects the slot: index 8 + 3 belongs to PSP 3 and is displayed as ACTV. The
    // entry at 396 + 24 supplies the RtCtx and Valid columns of the same output line.
    ps[8 + 3] = 3;
    qb::store_be16(&ps[136], 1);
    qb::store_be16(&ps[138], 1);
    qb::store_be16(&ps[140], 3);
    qb::store_be32(&ps[396 + 24], 0xAB);
    ps[396 + 24 + 4] = 1;
    lm_->set_status(M3UA_ELEM_PS, 9, ps);
    Bytes pc(276, 0);
    pc[0] = 1;
    pc[1] = 2;
    pc[2] = 1;
    qb::store_be32(&pc[4], 9);
    qb::store_be16(&pc[12], 1);
    // This count decides how many ids are listed: 2 gives the two Psp Id lines, taken from offsets
    // 16 and 18.
    qb::store_be16(&pc[14], 2);
    qb::store_be16(&pc[16], 3);
    qb::store_be16(&pc[18], 4);
    lm_->set_config(M3UA_ELEM_PS, LayerMgrTask::key(9), pc);
    // Network 1 with three NetAppear values before a zero.
    Bytes nw(520, 0);
    nw[0] = 1;
    nw[1] = 2;
    nw[2] = 9;
    nw[3] = 5;
    qb::store_be16(&nw[4], 2);
    qb::store_be16(&nw[6], 4);
    qb::store_be32(&nw[8], 11);
    qb::store_be32(&nw[12], 22);
    qb::store_be32(&nw[16], 33);
    // Offset 20 stays zero and ends the list, so this 55 must not appear in the output. It would
    // show up if the display skipped zeros instead of stopping at the first one.
    qb::store_be32(&nw[24], 55);
    lm_->set_config(M3UA_ELEM_NWK, LayerMgrTask::key(1), nw);
    // PSP 4's status without a configuration.
    Bytes pst(1040, 0);
    qb::store_be16(&pst[0], 4);
    qb::store_be32(&pst[4], 17);
    pst[8] = 2;
    pst[9] = 3;
    qb::store_be16(&pst[12], 300); // more active PSs than the record holds
    // The 128 entries hold the ids 0 to 127. The heading is expected to repeat the reported 300,
    // while the list below it must stop after these 128 lines.
    for (size_t i = 0; i < 128; ++i)
        qb::store_be32(&pst[16 + 4 * i], static_cast<uint32_t>(i));
    lm_->set_status(M3UA_ELEM_PSP, 4, pst);
    const KitRun r = run("STATUS PS 9\nSTATUS NWK 1\nSTATUS DPC 1\nSTATUS PSP 4\nSTATUS\nSTATUS XYZ\nSTATS\n"
                         "STATUS NSAP abc\nSTATUS M3UA\n");
    const std::string p = prompt();
    const std::string psOut = "\n===================Peer Server(PS) 9 Status===================\n"
                              "PS ID      = 9       AS STATE   = ACTIVE  \n"
                              "\n=======================PS STATUS PER SEP=======================\n"
                              "Active PSPs    = 1       Registerd PSPs = 1       \n"
                              "PspId = 3     ASP State = ACTV  RtCtx = 0xAB    Valid = YES   Mode = STATIC\n"
                              "\n===================Current PS 9 Configuration===================\n"
                              "PS Id      = 9       Net Id     = 1       Mode       = LOADSH  \n"
                              "RoutCtx    = 0       LoadShMode = RNDRBN  ReqAvail   = FALSE   \n"
                              "ActPspReqd = 1       NmbPsps    = 2       PSLocal    = NO      \n"
                              "Psp Id     = 3       \nPsp Id     = 4       \n";
    const std::string nwOut = "\n  ====================Network 1 Configuration====================\n"
                              "  ssf        = NAT       dpcLen     = UNKWN     slsLen     = 5       \n"
                              "  suSwtch    = ITU       suSwtch    = ETSI    \n"
                              "  NetAppear[1 ] = 11    NetAppear[2 ] = 22    NetAppear[3 ] = 33  \n\n";
    std::string actPs;
    for (int i = 0; i < 128; ++i)
        actPs += "\tPsId   = " + std::to_string(i) + "\n";
    const std::string pspOut = "\n=====================PSP 4 Association Status===================\n"
                               "AssocId = 17      State = ACTIVE  ASP State = ACTV    Inhibit = NO      \n"
                               "\n=================Active PSs (300)=================\n" +
                               actPs + "\n=================Registered PSs (0)==============\n\tNone\n" +
                               "M3UA PSP Config Request Failed: Invalid PSP Id \n";
    // The tail from maxNmbSctSap onwards is copied from the actual output, so the comparison pins
    // down only the text before it. If that word were missing, find would return npos and substr
    // would throw, which fails the test as well.
    EXPECT_EQ(r.out, kStart + p + psOut + p + nwOut + p + "DPC Status Error: Invalid DPC\n" + p + pspOut + p +
                         "Invalid Status Request\nUsage: STATUS SYS | M3UA | NSAP | ADDR| DPC | PS | PSP | RK | PSPRK\n" +
                         p + "Error: Unknown STATUS Command (XYZ)\n" + p +
                         "Invalid Stats Request.\nUsage: STATS <type>\n  where <type> = M3UA | NSAP | SCTSAP | PSP\n" + p +
                         "STATUS NSAP Error: Invalid sapid \n" + p +
                         "\nM3UA Memory Size        = 0\nM3UA Memory Allocated   = 0\n"
                         "M3UA HA State           = STANDALONE\n\n"
                         "\n====================Current M3UA Configuration====================\n"
                         "NodeType      = SGP     dpcLrnFlag    = FALSE   maxNmbNSap    = 0       \n" +
                         r.out.substr(r.out.find("maxNmbSctSap")));
    EXPECT_EQ(r.status, 0);
}

TEST_F(M3uaKit, StatisticsAndTheirReset) {
    Bytes c(128, 0);
    qb::store_be16(&c[0], 1);
    // These bytes are month, day, year since 1900, hour, minute and second: 113 + 1900 gives the
    // 2013 in the expected heading. The month is not counted from zero, so 12 is December.
    c[4] = 12, c[5] = 26, c[6] = 113, c[7] = 10, c[8] = 5, c[9] = 9;
    qb::store_be32(&c[12], 7);  // MTP3 Data sent
    qb::store_be32(&c[76], 70); // PDUs sent
    qb::store_be32(&c[124], 3); // AS-Pending drops
    lm_->set_counters(M3UA_ELEM_NSAP, 1, c);
    const size_t before = lm_->requests().size();
    const KitRun r = run("STATS NSAP 1 RESET\nSTATS NSAP 1\nSTATS PSP\nSTATS FOO\n");
    const auto reqs = lm_->requests();
    // Just the two NSAP commands cause a request. STATS PSP without an id and STATS FOO are
    // answered by the tool itself.
    ASSERT_EQ(reqs.size(), before + 2);
    EXPECT_EQ(qb::load_be16(&reqs[before][72]), 0);     // reset
    EXPECT_EQ(qb::load_be16(&reqs[before + 1][72]), 1); // keep
    EXPECT_EQ(qb::load_be16(&reqs[before][76]), 1);
    // Cuts the output at the second prompt, leaving the banner and the first answer. The search
    // starts behind the first prompt, which it would otherwise find again. The cut is needed
    // because the second answer prints the same table with zeros.
    const std::string first = r.out.substr(0, r.out.find(prompt(), kStart.size() + prompt().size()));
    EXPECT_NE(first.find("\n=========M3UA NSAP 1 Statistics since 12-26-2013 10:05:09=========\n\tMTP3 Statistics:\n"
                         "\tCounter       Tx              Rx          \n"
                         "\t=====================================================\n"
                         "\tData          7               0           \n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(first.find("\n\tDATA Statistics:\n\tTx/Rx       PDUs           Bytes       \n"
                         "\tTx          70             0           \n"),
              std::string::npos);
    EXPECT_NE(first.find("\tAS-Pending        3\n"), std::string::npos);
    // The reset cleared the counters after answering.
    EXPECT_NE(r.out.find("\tData          0               0           \n"), std::string::npos);
    EXPECT_NE(r.out.find("Error: Unknown STATS Command (FOO)\nError: Unknown STATS Command!\n"), std::string::npos);
}

TEST_F(M3uaKit, BoardsAndTheCommandLine) {
    // 257 would turn into board 1 if it were cut to a byte before the range check. BOARD 1 is
    // silent, the failed BOARD 3 leaves the prompt on board 1, and BOARD 2 changes it. Q ends the
    // program, so the last line gets neither an answer nor a prompt.
    const KitRun r = run("BOARD 9\nBOARD 257\nBOARD x\nBOARD 1\nBOARD 3\nBOARD 2\nQ\nBOARD 1\n");
    EXPECT_EQ(r.out, kStart + prompt() + "Board 9 out of Range. Must be in range 1..8\n" + prompt() +
                         "Board 257 out of Range. Must be in range 1..8\n" + prompt() + "Invalid Board number\n" +
                         prompt() + prompt() + "Board initialization failed\n" + prompt() + prompt(2));
    EXPECT_EQ(r.status, 0);
    const std::string usage = std::string("\n usage: ") + M3UAKIT_PATH + " [ -b <board>] \n"
                              "\n\t<board>\tboard number to attach to [default 1]\n";
    // A bad command line prints the usage text without the start banner and exits with 1. 65537
    // would pass as board 1 if it were cut to 16 bits before being checked.
    for (const char *args : {"-b 9", "-b 5x", "-b", "-x", "-b 65537"}) {
        SCOPED_TRACE(args);
        const KitRun u = run("", args);
        EXPECT_EQ(u.out, usage);
        EXPECT_EQ(u.status, 1);
    }
    // Here the number is in range, so the banner is printed first and the failure comes from
    // opening the board.
    const KitRun f = run("", "-b 3");
    EXPECT_EQ(f.out, kStart + "M3uaMgmtInit failed [4101]\n");
    EXPECT_EQ(f.status, 1);
}

TEST_F(M3uaKit, RealSilenceIsARequestTimeout) {
    lm_->fault_next(LmFault::Silent);
    const auto t0 = std::chrono::steady_clock::now();
    const KitRun r = run("STATUS ADDR\n");
    // The lower bound shows that the tool really waited for the board instead of failing at once.
    // There is no upper bound, so a slow machine does not break the test.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4900));
    EXPECT_EQ(r.out, kStart + prompt() + "M3UA Address Translation Request Failed: Request Timeout\n" + prompt());
}

} // namespace
