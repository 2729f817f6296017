// sccpkit as a process against a simulated board: a script on standard input; standard output and
// standard error asserted apart, with the requests the board received and the exit status.
#include "qb_bytes.h"
#include "tool_run.h"
#include "sccp_fixture.h"


#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using qbsim::Bytes;
using qbsim::LayerMgrTask;
using qbsim::LmFault;

using KitRun = tooltest::ToolRun;

// The leading newline and the closing blank line are both part of the expected text. CommandLine
// checks that standard output starts with exactly these bytes, even for arguments the tool
// refuses, so the banner has to be printed before the arguments are judged.
const char *const kBanner = "\nQB Series SCCP Management Application Version 8.1 Aug 12 2013\n\n";
const std::string kStart = std::string(kBanner) + "Calling SccpMgmtInit( 1, SCCPKIT_ENT, 0 )\n";
// The prompt starts with a newline and ends without one. Piped input is not echoed, so a command's
// output follows the ">" directly, and a command that writes nothing to standard output shows up
// as two prompts in a row.
std::string prompt(int board = 1) { return "\nSccpKit[" + std::to_string(board) + "]>"; }
// Expected at the end of a session, whether by Q or by end of input. The line printed when BOARD
// switches boards has no leading newline, so that test spells it out instead of using this helper.
std::string closing(int board = 1) { return "\nCalling SccpMgmtTerm( " + std::to_string(board) + " )\n"; }

class SccpKit : public SccpSim {
public:
    void SetUp() override {
        // Cleared ahead of the base SetUp so that the value already holds when the base runs.
        // Tests that need a configured board open it themselves in configure().
        open_board_ = false;
        SccpSim::SetUp();
        // Gives the BOARD command and the -B option a second board to open. No board 3 is added,
        // which is what CommandLine relies on for a number that is in range but cannot be opened.
        sim_->add_board(qbsim::TestSim::board(2, qbsim::Node::Pex, 0x500E));
    }
    KitRun run(const std::string &input, const std::string &args = "") {
        return tooltest::run_tool(dir_, SCCPKIT_PATH, args, input, false);
    }
    // Configures the board through the library, as sccpload would.
    void configure() {
        // A failed ASSERT returns from configure() only, and the calling test carries on. When
        // several checks fail together, look at the first one here before the output mismatches
        // that follow.
        ASSERT_EQ(SccpMgmtInit(1, 30, 0), 0);
        SccpGenCfg g;
        SccpInitGenCfg(&g);
        ASSERT_EQ(SccpSetGenCfg(1, &g), 0);
        SccpUSapCfg u;
        SccpInitUSapCfg(&u, SCCP_SW_ITU92);
        u.altOpc[0].numConPc = 2;
        // One byte per part of the point code: 0x010203 is displayed as 1.2.3. numConPc has to
        // match the number of list entries filled in.
        u.altOpc[0].conPcList[0] = 0x010203;
        u.altOpc[0].conPcList[1] = 0x010204;
        u.useMsk = 1;
        // The length here counts bytes, while the display counts digits and shows the low half of
        // each byte first. Two bytes FF 0F therefore appear as length 4 and "fff0".
        u.addrMsk[0].length = 2;
        u.addrMsk[0].strg[0] = 0xFF;
        u.addrMsk[0].strg[1] = 0x0F;
        ASSERT_EQ(SccpSetUSapCfg(1, &u, 0), 0);
        SccpRouteCfg r;
        SccpInitRteCfg(&r, 0x020202);
        r.numSsns = 1;
        r.ssnList[0].ssn = 8;
        r.ssnList[0].numConPc = 2;
        r.ssnList[0].conPcList[0] = 0x010101;
        r.ssnList[0].conPcList[1] = 0x010102;
        ASSERT_EQ(SccpSetRteCfg(1, &r), 0);
        // The library's session is closed before the tool opens the same board from its own
        // process.
        SccpMgmtTerm(1);
    }
};

TEST_F(SccpKit, DisplaysOfWhatTheBoardHolds) {
    configure();
    // Commands are accepted in lower case and reported in upper case, hence BOGUS in the error
    // text.
    const KitRun r = run("usap 0 config\nroute 2.2.2 config\nroute 2.2.2 status\nusap 0 bogus\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Error, unrecognized parameter: BOGUS.\n");
    // The whole output is compared byte for byte, trailing spaces and spellings included. Fields
    // that configure() leaves alone, such as hopCnt, show what the Init calls filled in, so a
    // changed default breaks this text too.
    EXPECT_EQ(r.out, kStart + prompt() +
                         "Calling SccpGetUSapCfg( 1, &cfg, 0 )\n"
                         "Board 1 User SAP 0 Configuration:\n"
                         "swType         = 4\n"
                         "selector       = 0\n"
                         "bkupPcInd      = 0\n"
                         "numConPc       = 2\n"
                         "conPcList[0]  = 1.2.3\n"
                         "conPcList[1]  = 1.2.4\n"
                         "useMsk         = 1\n"
                         "addrMsk.length = 4\n"
                         "addrMsk.strg   = fff0\n"
                         "hopCnt         = 10\n"
                         "qThresh1 = 600   qThresh2 = 900   qThresh3 = 1200\n"
                         "aicEnabled     = DISABLED\n" +
                         prompt() +
                         "\nBoard 1 Route 2.2.2 Configuration:\n"
                         "Switch Type = ANSI\n"
                         "Backup PC   = None\n"
                         "Adjacent  Translator\n"
                         "Subsystem 8  \n"
                         "   Backup PC     = None\n"
                         "   Concerned PCs = 1.1.1, 1.1.2\n"
                         "\n" +
                         prompt() + "\nBoard 1 Route 2.2.2 Status: Accessable  \nSubsystem 8        Accessible\n" +
                         prompt() + prompt() + closing());
}

TEST_F(SccpKit, ControlCommandsOnTheWire) {
    configure();
    // configure() has already sent requests to the same simulated board, so only those from this
    // index on belong to the tool.
    const size_t before = lm_->requests().size();
    // 259 would become the valid level 3 if cut to eight bits, so it must be refused before any
    // narrowing. TRACE 300 counts as on, HELP Q finds QUIT by its abbreviation, and HELP 11 falls
    // back to the general list. Nothing after Q runs, so the last ALARMLEVEL leaves no trace.
    const KitRun r = run("alarmlevel 2\nALARMLEVEL 259\nALARMLEVEL\nTRACE DATA ON\nTRACE ON\nTRACE 300\nTRACE OFF\n"
                         "HELP ROUTE\nHELP Q\nHELP 11\nFOO\nQ\nALARMLEVEL 1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Error, alarm level must be in range 0..3\n"
                     "Error, insufficient number of parameters.\n"
                     "Error, unrecognized parameter: DATA.\n"
                     "Error, unrecognized command: FOO.\n");
    const std::string help0 = "ALARMLEVEL  Sets alarm level\nBOARD       Changes target board\n"
                              "GENERAL     Displays general information\nNSAP        Displays network SAP information\n"
                              "ROUTE       Displays SCCP route information\nTRACE       Enables/disables tracing\n"
                              "USAP        Displays user SAP information\nHELP | ?    Displays help information\n"
                              "QUIT        Quits program\n\nFor help with a specific command enter HELP <command>.\n";
    EXPECT_EQ(r.out, kStart + prompt() + "Calling SccpAlarmControl( 1, 2 )\n" + prompt() + prompt() +
                         "Syntax: ALARMLEVEL <0..3>\n" + prompt() + prompt() +
                         "Calling SccpTraceControl( 1, 1, 1 )\n" + prompt() + "Calling SccpTraceControl( 1, 1, 1 )\n" +
                         prompt() + "Calling SccpTraceControl( 1, 0, 1 )\n" + prompt() +
                         "Syntax: ROUTE <point code> CONFIG\n        ROUTE <point code> STATUS\n" + prompt() +
                         "Syntax: QUIT\n" + prompt() + help0 + prompt() + prompt() + closing());
    const auto reqs = lm_->requests();
    // One alarm request and three trace requests. Refused commands, help, and opening or closing
    // the board must add none.
    ASSERT_EQ(reqs.size(), before + 4);
    // For the alarm command the instance field carries the level, 2. The trace requests keep
    // instance 1 and differ in the action: 1 for on, 2 for off.
    const struct {
        int instance, action, sub;
    } want[] = {{2, 0, 3}, {1, 1, 4}, {1, 1, 4}, {1, 2, 4}};
    for (size_t i = 0; i < 4; ++i) {
        const Bytes &q = reqs[before + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(q[0], 27);
        EXPECT_EQ(q[12], 76);
        EXPECT_EQ(q[18], 2);
        EXPECT_EQ(qb::load_be16(&q[28]), 1);
        EXPECT_EQ(qb::load_be16(&q[30]), want[i].instance);
        EXPECT_EQ(q[44], want[i].action);
        EXPECT_EQ(q[45], want[i].sub);
    }
}

TEST_F(SccpKit, ErrorMappingsAndBoards) {
    // configure() is deliberately not called, so the configuration queries fail. 257 would pass as
    // board 1 if cut to eight bits. BOARD 1 names the current board and prints nothing.
    const KitRun r = run("GENERAL CONFIG\nBOARD 9\nBOARD 257\nBOARD 1\nBOARD 2\nNSAP 5 CONFIG\n");
    EXPECT_EQ(r.status, 0);
    // Board 2's layer manager has no general configuration either.
    EXPECT_EQ(r.err, "Error, the board has not recieved its general configuration parameters yet.\n"
                     "Error, board number must be in range 1..8\n"
                     "Error, board number must be in range 1..8\n"
                     "Error, the board has not recieved its general configuration parameters yet.\n");
    // The new board is opened before the old one is closed, and the prompt changes only
    // afterwards. At the end of input only board 2 is left to close.
    EXPECT_EQ(r.out, kStart + prompt() + "Calling SccpGetGenCfg( 1, &cfg)\n" + prompt() + prompt() + prompt() +
                         prompt() + "Calling SccpMgmtInit( 2, SCCPKIT_ENT, 0 )\nCalling SccpMgmtTerm( 1 )\n" +
                         prompt(2) + "Calling SccpGetNSapCfg( 2, &cfg, 5 )\n" + prompt(2) + closing(2));
}

TEST_F(SccpKit, BoardStatusCountsBeyondTheRecordAndTheSapUndefined) {
    configure();
    Bytes st(80, 0);
    qb::store_be16(&st[8], 3);
    // The count claims 255 entries, but eight entries of eight bytes from offset 12 end at 76 in
    // this 80-byte record. The display must stop at eight.
    qb::store_be16(&st[10], 255);
    for (size_t i = 0; i < 8; ++i)
        qb::store_be32(&st[12 + 8 * i], 0x0a0b00 + static_cast<uint32_t>(i));
    lm_->set_status(SCCP_ELEM_USAP, 0, st);
    // Armed before the tool starts, yet it strikes the second command: USAP 0 STATUS succeeds and
    // GENERAL STATS gets 0x1011, which is reported as a bare number. SAP 7 was never configured
    // and gets a message of its own.
    lm_->fault_next(LmFault::Status, 0x1011, 1, 1);
    const KitRun r = run("USAP 0 STATUS\nGENERAL STATS\nUSAP 7 STATS\n");
    EXPECT_EQ(r.err, "Error, SccpGetGenStats() failed with status of 0x1011.\n"
                     "Error, SAP 7 undefined for this board.\n");
    std::string entries;
    // The index stays below 8, so its decimal digit equals the last hex digit of the point code;
    // 0x0a0b07 prints as 0xa0b07.
    for (int i = 0; i < 8; ++i)
        entries += "OPC = 0xa0b0" + std::to_string(i) + "  status = 0    \n";
    EXPECT_EQ(r.out, kStart + prompt() + "Calling SccpGetUSapStatus( 1, &status, 0 )\nBoard 1 User SAP 0 Status:\n"
                                         "USAP status = 3    \n" +
                         entries + "Queue Cong Level = 0    \n" + prompt() +
                         "Calling SccpGetGenStats( 1, &stats, 0 )\n" + prompt() +
                         "Calling SccpGetUSapStats( 1, &stats, 7, 0 )\n" + prompt() + closing());
}

TEST_F(SccpKit, RealSilenceIsNoResponse) {
    configure();
    lm_->fault_next(LmFault::Silent);
    const auto t0 = std::chrono::steady_clock::now();
    const KitRun r = run("ALARMLEVEL 1\n");
    // Shows that the message follows a real wait of about five seconds, not an early failure.
    // There is only a lower bound, so a slow machine does not fail the test. The exit status stays
    // 0 because a failed command does not end the session in error.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4900));
    EXPECT_EQ(r.err, "Error, no response from board.\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(SccpKit, EndOfInputInsideThePause) {
    configure();
    // The first pause consumes the USAP line as if it were the Enter key.
    const KitRun r = run("GENERAL CONFIG\nUSAP 0 STATUS\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The text typed at the first pause is not run; the input ends at the second.
    EXPECT_EQ(r.out.find("Calling SccpGetUSapStatus"), std::string::npos);
    // closing() follows the last line of the display with no prompt between, since the input has
    // already ended.
    EXPECT_NE(r.out.find("MemThresh1 = 10     MemThresh2 = 8     MemThresh3 = 5    \n" + closing()), std::string::npos)
        << r.out;
}

TEST_F(SccpKit, InputEndedAtTheFirstPauseStillShowsTheWholeDisplay) {
    configure();
    // Unlike the test above, no line is left even for the first pause. Both pause texts must still
    // be printed and the display must run to its end.
    const KitRun r = run("GENERAL CONFIG\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string pause = "\nPress the Enter key to continue . . .\n";
    const size_t first = r.out.find(pause);
    ASSERT_NE(first, std::string::npos) << r.out;
    // The second pause is printed between the connection lines and their timers, as when the
    // operator presses Enter.
    EXPECT_NE(r.out.find("connThresh = 3      conTimeRes  = 10   \n" + pause + "freezeTimer.enable = 1  "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("MemThresh1 = 10     MemThresh2 = 8     MemThresh3 = 5    \n" + closing()), std::string::npos)
        << r.out;
}

TEST_F(SccpKit, CommandLine) {
    const std::string usage = "Usage: sccpkit [-b <board>] [-p ITU | ANSI ]\n";
    // 65537 would become board 1 if cut to 16 bits. "5x" fails on its trailing letter, with the
    // usage text and not the range message. "-B2 -pi" shows that case is ignored and that a value
    // may be joined to its option; with empty input that session opens board 2 and ends with
    // status 0.
    const struct {
        const char *args;
        std::string err;
        int status;
    } rows[] = {
        {"-b 65537", "Error, board number must be in range 1..8\n", 1},
        {"-b 9", "Error, board number must be in range 1..8\n", 1},
        {"-b 5x", usage, 1},
        {"-b", usage, 1},
        {"-p X", usage, 1},
        {"-x 1", usage, 1},
        {"board", usage, 1},
        {"-b 3", "Error, SccpMgmtInit() failed with status of 0x1005.\n", 1},
        {"-B2 -pi", "", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args);
        const KitRun r = run("", row.args);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out.compare(0, std::strlen(kBanner), kBanner), 0);
    }
}

} // namespace
