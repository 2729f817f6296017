// boarddiag against simulated boards: its lines in order, the mailbox writes, the control register
// and the requests the board received, and the exit statuses.
#include "maint_task.h"
#include "nmi_loop.h"
#include "qb_bytes.h"
#include "qbdrv_prim.h"
#include "qbsim_testenv.h"
#include "tool_run.h"
#include "sysinfo_task.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using qbsim::Bytes;

using DiagRun = tooltest::ToolRun;

// The lines of a reset named name on board b.
std::string reset_lines(int b, const std::string &name, bool long_boot = false) {
    // The longer boot before a sweep differs only in its first line.
    const std::string cp = "CP " + std::to_string(b) + ": " + name;
    return cp + (long_boot ? " - In Progress...\n" : " - Resetting...\n") + cp + " - ...Reset Complete\n";
}

// Compared as exact text, so a change to the version or the usage lines in the tool must be made
// here too.
const char kBanner[] = "BOARDDIAG V2.0: QB board diagnostics: NMI, memory sweep and interrupt tests\n";
const char kUsage[] = "\n  usage:  boarddiag  -b <CP Number (1-8)  (default=1)\n"
                      "                  -c <Channel Number   (default=249)\n"
                      "                  -a Perform tests on all the boards\n"
                      "                  -f <filename> Read parameter values from this text file \n"
                      "                  -h Show Usage\n"
                      "                  [<test name>]        (default=ALL)\n\n"
                      "  where <test name> is one of the following:\n"
                      "         NMI - Verify that the host is able to assert the Non-Maskable Interrupt\n"
                      "    MEMSWEEP - Perform a memory write/read sweep test across all board-based memory\n"
                      "        INTR - Verify that the host and CP can generate and receive interrupts\n";

// Each test builds its own set of simulated boards with start(), prepares their faults through the
// maps below, runs the real tool with run(), and then compares its output and the log of what the
// boards received.
class Boarddiag : public ::testing::Test {
protected:
    // Boards: (number, device id); each gets the test's maintenance, information and NMI parts.
    void start(const std::vector<std::pair<int, uint32_t>> &boards) {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        dir_ = env_->dir();
        for (const auto &b : boards) {
            // Device id 0x500E is simulated as a Pex node, every other id as a Pci one.
            const bool pci = b.second != 0x500E;
            sim_->add_board(qbsim::TestSim::board(b.first, pci ? qbsim::Node::Pci : qbsim::Node::Pex, b.second));
            auto m = std::make_unique<qbsim::MaintTask>(b.second);
            auto i = std::make_unique<qbsim::SysInfoTask>();
            // The plain pointers are taken before the tasks are moved into the simulator, which
            // owns them from then on. They let a test change a task's behaviour between runs.
            maint_[b.first] = m.get();
            info_[b.first] = i.get();
            sim_->set_task(b.first, qbsim::kMaintChannel, std::move(m));
            sim_->set_task(b.first, 0x31, std::move(i));
            // Shared with the simulator, so the test can still set and read the NMI loop after it
            // is hooked in.
            loop_[b.first] = std::make_shared<qbsim::NmiLoop>();
            sim_->set_board_hook(b.first, loop_[b.first]);
        }
        // Comes after the boards and their tasks have been added.
        ASSERT_TRUE(env_->start());
    }

    DiagRun run(const std::string &args) { return tooltest::run_tool(dir_, BOARDDIAG_PATH, args, "", false); }

    // Keeps the order of the log, on which the checks of what came before what depend.
    std::vector<qbsim::LogEntry> puts_and_ioctls(int board) {
        std::vector<qbsim::LogEntry> v;
        for (const auto &e : sim_->log())
            if (e.board == board && (e.kind == "put" || e.kind == "ioctl"))
                v.push_back(e);
        return v;
    }

    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
    std::string dir_;
    std::map<int, qbsim::MaintTask *> maint_;
    std::map<int, qbsim::SysInfoTask *> info_;
    std::map<int, std::shared_ptr<qbsim::NmiLoop>> loop_;
};

// The full run on a board whose sweep goes over the channel. The sweep therefore shows two boots,
// the usual one before each test and the long one inside the test.
TEST_F(Boarddiag, DefaultRunOnAn8150Board) {
    start({{1, 0x500E}});
    DiagRun r = run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(kBanner) + reset_lines(1, "NMI") + "CP 1: NMI - Starting test...\nCP 1: NMI - SUCCESS\n" +
                         reset_lines(1, "MEMSWEEP") + "CP 1: MEMSWEEP - Starting test...\n" +
                         reset_lines(1, "MEMSWEEP", true) + "CP 1: MEMSWEEP - SUCCESS\n" + reset_lines(1, "INTR") +
                         "CP 1: INTR - Starting test...\nCP 1: INTR - Entering Polling Loop...\nCP 1: INTR - SUCCESS\n" +
                         reset_lines(1, "BOARDDIAG"));
    // Register 7 := 1 just before the sweep's forced boot; then the 140-byte results request.
    const auto log = puts_and_ioctls(1);
    // Positions in the log; -1 means not seen yet.
    int write_control = -1, boot_after = -1;
    for (size_t i = 0; i < log.size(); ++i) {
        // The low 16 bits are compared with the driver's request constants.
        const int req = log[i].ioc_cmd & 0xFFFF;
        if (log[i].kind == "ioctl" && req == DRV_IOC_WRITE_CONTROL) {
            write_control = static_cast<int>(i);
            // Registers start at offset 8 with four bytes each, so register 7 lies at 8 + 7 * 4 =
            // 36 and ends at 40.
            ASSERT_GE(log[i].ioc_arg.size(), 40u);
            EXPECT_EQ(log[i].ioc_arg[4], 7);                   // first
            EXPECT_EQ(log[i].ioc_arg[5], 1);                   // count
            EXPECT_EQ(qb::load_u32(&log[i].ioc_arg[8 + 28]), 1u); // register 7
        }
        // Records only the first forced boot after the register write; boots before it do not
        // count.
        if (write_control >= 0 && boot_after < 0 && log[i].kind == "ioctl" && req == DRV_IOC_FORCE_BOOT)
            boot_after = static_cast<int>(i);
    }
    ASSERT_GE(write_control, 0);
    EXPECT_GT(boot_after, write_control);
    const auto msgs = sim_->task_messages(1, qbsim::kMaintChannel);
    ASSERT_EQ(msgs.size(), 1u);
    // Channel 249 is F9. Behind the two headers the request is zero up to its 140 bytes.
    Bytes want = qbsim::hex_bytes("f900 0001 008c 0000 02010501 01000000");
    want.resize(140, 0);
    EXPECT_EQ(msgs[0].second, want);
    // The NMI test: the command byte 1 alone at the 8150 mailbox.
    bool dump = false;
    // The word at offset 20 of the control part is compared with the mailbox address, and the data
    // must be the single byte 1, so a longer write there would not match.
    for (const auto &e : log)
        if (e.kind == "put" && e.prim == DRV_MEM_WRITE_REQ && qb::load_u32(&e.ctl[20]) == 0x840054 && e.data == Bytes{1})
            dump = true;
    EXPECT_TRUE(dump);
    // The interrupt test sends its information request once.
    EXPECT_EQ(info_[1]->requests(), 1u);
}

// On this board the sweep uses the mailbox, so the long second boot is missing from the expected
// output.
TEST_F(Boarddiag, DefaultRunOnA7150BoardSweepsThroughTheMailbox) {
    start({{2, 0x3431}});
    DiagRun r = run("-b 2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + reset_lines(2, "NMI") + "CP 2: NMI - Starting test...\nCP 2: NMI - SUCCESS\n" +
                         reset_lines(2, "MEMSWEEP") + "CP 2: MEMSWEEP - Starting test...\nCP 2: MEMSWEEP - SUCCESS\n" +
                         reset_lines(2, "INTR") +
                         "CP 2: INTR - Starting test...\nCP 2: INTR - Entering Polling Loop...\nCP 2: INTR - SUCCESS\n" +
                         reset_lines(2, "BOARDDIAG"));
    std::vector<Bytes> writes;
    // Writes to address 0 carry both the commands and the parameter block. The expected order is
    // command 1 from the NMI test, then the 20-byte block, then command 9 that starts the sweep.
    for (const auto &e : puts_and_ioctls(2))
        if (e.kind == "put" && e.prim == DRV_MEM_WRITE_REQ && qb::load_u32(&e.ctl[20]) == 0)
            writes.push_back(e.data);
    EXPECT_EQ(writes, (std::vector<Bytes>{{1}, qbsim::hex_bytes("00000000 00000001 a1b2c3d4 00000004 00000000"), {9}}));
    // The board side saw the same two commands, in the same order.
    EXPECT_EQ(loop_[2]->commands(), (std::vector<uint8_t>{1, 9}));
}

// A failing sweep and an information reply with an error must both be reported without stopping
// the run or changing the exit status of 0. Board 1 takes the channel route, board 2 the mailbox
// route.
TEST_F(Boarddiag, FailuresAreReportedAndTheRunGoesOn) {
    start({{1, 0x500E}, {2, 0x3431}});
    maint_[1]->set_sweep_result(1, 0x00123450, 0xA1B2C3D4, 0xA1B2C3D5, 4);
    // Type 2 with error 5: only the code line is printed, and the interrupt test still succeeds
    // because an answer came.
    info_[1]->set_reply(2, 5);
    // Mixed case on purpose, as names are matched without regard to it. No -b is given, so board 1
    // is used.
    DiagRun r = run("memsweep Intr");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.says("CP 1: MEMSWEEP - FAILED:\nCP 1: MEMSWEEP       result = 0x00000001 \n"
                       "CP 1: MEMSWEEP     failAddr = 0x00123450 (address that test failed on)\n"
                       "CP 1: MEMSWEEP     expected = 0xA1B2C3D4 (expected pattern)\n"
                       "CP 1: MEMSWEEP     actual   = 0xA1B2C3D5 (actual value read)\n"
                       "CP 1: MEMSWEEP     info     =          4 (byte width used)\n"))
        << r.out;
    EXPECT_TRUE(r.says("CP 1: INTR - Entering Polling Loop...\n  Error code from qbinfoReply: 0x00000005\n"
                       "CP 1: INTR - SUCCESS\n"))
        << r.out;
    // The NMI test was not named and must leave no line.
    EXPECT_FALSE(r.says("NMI -"));

    // Command 9 ends with status 8, which the tool prints as the mismatch text and follows with
    // the failure details set below.
    loop_[2]->status_next(9, 1, 8);
    loop_[2]->set_diag_failure(0x00400000, 0xA1B2C3D4, 0, 4);
    // Type 3 with error 7 adds the notification line in front of the code.
    info_[2]->set_reply(3, 7);
    // The board number is glued to its letter here, the other accepted form.
    r = run("-b2 MEMSWEEP INTR");
    EXPECT_TRUE(r.says("CP 2: MEMSWEEP - Error [mismatch on check when expecting exact match] returned from board:\n"
                       "CP 2: MEMSWEEP     failAddr = 0x00400000 (address that test failed on)\n"
                       "CP 2: MEMSWEEP     expected = 0xA1B2C3D4 (expected pattern)\n"
                       "CP 2: MEMSWEEP     actual   = 0x00000000 (actual value read)\n"
                       "CP 2: MEMSWEEP     info     =          4 (byte width used)\n" +
                       reset_lines(2, "INTR")))
        << r.out;
    EXPECT_TRUE(r.says("Invalid INFO notification message received.\n  Error code from qbinfoReply: 0x00000007\n"));
    EXPECT_EQ(r.status, 0);
}

// One board goes through several faults in turn, each run being a new process against the same
// simulator.
TEST_F(Boarddiag, ShortAndMissingRepliesAndTimeouts) {
    start({{1, 0x500E}});
    // 48 bytes are enough for the completion code at 18 but not for the results at 84.
    maint_[1]->fault(qbsim::MaintFault::Cut, 1, 1, 40); // 48 bytes with the PacketHeader
    DiagRun r = run("MEMSWEEP");
    EXPECT_TRUE(r.says("CP 1: MEMSWEEP - FAILED: short message [48 bytes]\n" + reset_lines(1, "BOARDDIAG"))) << r.out;
    // 9 + 8 = 17 bytes: the category can be read, the completion code lacks one byte.
    maint_[1]->fault(qbsim::MaintFault::Cut, 1, 1, 9);
    r = run("MEMSWEEP");
    EXPECT_TRUE(r.says("CP 1: MEMSWEEP - FAILED: short message [17 bytes]\n")) << r.out;
    // No sweep ran: the board's completion code.
    maint_[1]->fault(qbsim::MaintFault::Code, 1, 1, 0x0A);
    r = run("MEMSWEEP");
    EXPECT_TRUE(r.says("CP 1: MEMSWEEP - FAILED: Manager Message CCode: 0x0000000A\n")) << r.out;
    // No answer: the poll loop ends without the done flag, the run goes on.
    info_[1]->set_silent(true);
    // The table order puts NMI first although INTR is typed first. The interrupt test is thus the
    // last one, and the final reset follows its polling line directly.
    r = run("INTR NMI");
    EXPECT_TRUE(r.says("CP 1: INTR - Entering Polling Loop...\n" + reset_lines(1, "BOARDDIAG"))) << r.out;
    EXPECT_FALSE(r.says("INTR - SUCCESS"));
    // With no signature the NMI test gives up after its mailbox reads and the tool still does the
    // final reset.
    loop_[1]->set_signature_delay_ms(-1);
    r = run("NMI");
    EXPECT_TRUE(r.says("CP 1: NMI - Starting test...\nCP 1: NMI - NMI CHECK, Timeout while waiting NMI confirmation!\n" +
                       reset_lines(1, "BOARDDIAG")))
        << r.out;
    EXPECT_EQ(r.status, 0);
    // A reset that never completes ends the run.
    sim_->set_boot_delay_ms(1000000);
    r = run("NMI");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.says("CP 1: NMI - Resetting...\nCP 1: NMI - Unable to reset QB board. Current state: 7\n")) << r.out;
}

// The only board has number 32, so the default board 1 is a legal number that is not present.
TEST_F(Boarddiag, ArgumentsAndBoards) {
    start({{32, 0x500E}});
    // Each output is compared whole, behind the banner. A missing value gives its error line
    // alone, while an unknown test or a board number out of range is followed by the usage text.
    // The 1024-character file name is one over the limit.
    struct {
        std::string args;
        int status;
        std::string out;
    } cases[] = {
        {"foo", 255, "BOARDDIAG: Unknown test FOO\n" + std::string(kUsage)},
        {"-b 40", 255, "Illegal board number!!\n" + std::string(kUsage)},
        {"-b", 255, "\nError: expecting board number after -b option.\n"},
        {"-c x", 255, "\nError: expecting channel number after -c option.\n"},
        {"-f", 255, "\nError: expecting filename after -f option.\n"},
        {"-f " + std::string(1024, 'p'), 255, "\nError: expecting filename after -f option.\n"},
        {"-h", 255, kUsage},
        {"-?", 255, kUsage},
        {"-b 1", 255, "Board 1 not found\n"},
    };
    for (const auto &c : cases) {
        DiagRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, kBanner + c.out) << c.args;
    }
    // The longest accepted file name, 1023 characters, and a search with -a that has to go up to
    // board 32. The named file need not exist, as it is not opened.
    DiagRun r = run("-a intr -f " + std::string(1023, 'p'));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, std::string(kBanner) + reset_lines(32, "INTR") +
                         "CP 32: INTR - Starting test...\nCP 32: INTR - Entering Polling Loop...\nCP 32: INTR - SUCCESS\n" +
                         reset_lines(32, "BOARDDIAG"));
}

// With -a and no board present the tool stops before opening a channel, with the status 255 that
// argument errors also give.
TEST_F(Boarddiag, NoBoards) {
    start({});
    DiagRun r = run("-a");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, std::string(kBanner) + "No QB boards found\n");
}

} // namespace
