// boardsnap against simulated boards: the snapshot file byte for byte, the mailbox exchanges the
// board saw, the printed lines and the exit status.
#include "nmi_loop.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qbsim::Bytes;
// Board numbers in the simulator, which are also the numbers given to -b.
constexpr int k8150 = 1, k7150 = 2;

using tooltest::read_file_text;

// Adds the bytes of the default snapshot file to the status and output of a tool run.
struct SnapRun : tooltest::ToolRun {
    Bytes file;
};

// Builds an expected record header by hand instead of calling snap_header, so a mistake in the
// tool's own layout cannot hide in the expectation.
Bytes tagged(const char *tag, const char *sub, uint32_t value, uint32_t size) {
    Bytes b(16);
    std::memcpy(&b[0], tag, 4);
    std::memcpy(&b[4], sub, 4);
    qb::store_u32(&b[8], value);
    qb::store_u32(&b[12], size);
    return b;
}

// What snap_abort prints, expected at the end of the failure texts below.
const char kAbort[] = "Exiting BOARDSNAP Utility\nIssue a reset command (boardreset) after running snap utility\n";

// Each test gets a fresh simulator with one board of either family, both answering through an
// NmiLoop hook. Tests adjust a loop first, then run the tool as a separate program and look at its
// file, its output and the simulator's log.
class Boardsnap : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        dir_ = env_->dir();
        sim_->add_board(qbsim::TestSim::board(k8150, qbsim::Node::Pex, 0x500E));
        sim_->add_board(qbsim::TestSim::board(k7150, qbsim::Node::Pci, 0x3431));
        loop8150_ = std::make_shared<qbsim::NmiLoop>();
        loop7150_ = std::make_shared<qbsim::NmiLoop>();
        sim_->set_board_hook(k8150, loop8150_);
        sim_->set_board_hook(k7150, loop7150_);
        for (auto *l : {loop8150_.get(), loop7150_.get()}) {
            // 4 MB is the smallest size the tool accepts, which keeps the snapshots small.
            l->set_memory_mb(4);
            // The first byte has bit 0x10 set, so the tool's masking shows up in the file as 0x02.
            l->set_kernel_address({0x12, 0x34, 0x56, 0x78});
            std::array<uint32_t, 38> regs;
            // Gives the 38 registers distinct values, so a swapped or shifted register is noticed:
            // index 6, which is GPR0, holds 0xA0000666.
            for (size_t i = 0; i < regs.size(); ++i)
                regs[i] = 0xA0000000u + static_cast<uint32_t>(i * 0x111);
            l->set_registers(regs);
        }
        // The boards and their hooks are in place before the simulator starts.
        ASSERT_TRUE(env_->start());
    }

    SnapRun run(const std::string &args) {
        // Removes the file of an earlier run, so that a run which creates none cannot pass on old
        // contents.
        std::remove((dir_ + "/cpsnap.dmp").c_str());
        SnapRun r;
        // Assigns only the ToolRun part of r; the file bytes are filled in afterwards from the
        // default name. A test that passes -f has to read its file itself.
        static_cast<tooltest::ToolRun &>(r) = tooltest::run_tool(dir_, BOARDSNAP_PATH, args);
        const std::string f = read_file_text(dir_ + "/cpsnap.dmp");
        r.file.assign(f.begin(), f.end());
        return r;
    }

    // The host's writes into board memory, in order: (address, bytes).
    std::vector<std::pair<uint32_t, Bytes>> mem_writes(int board) {
        std::vector<std::pair<uint32_t, Bytes>> v;
        for (const qbsim::LogEntry &e : sim_->log()) {
            // The address is the four bytes at offset 20 of the control part, so entries shorter
            // than 24 bytes are passed over.
            if (e.kind != "put" || e.board != board || e.prim != DRV_MEM_WRITE_REQ || e.ctl.size() < 24)
                continue;
            v.emplace_back(qb::load_u32(&e.ctl[20]), e.data);
        }
        return v;
    }

    std::unique_ptr<qbsim::TestSim> env_;
    // Points into env_ and is not owned here.
    qbsim::Sim *sim_ = nullptr;
    std::string dir_;
    std::shared_ptr<qbsim::NmiLoop> loop8150_, loop7150_;
};

// Compares n file bytes from offset at with the simulated main memory from address on. The caller
// must have checked the file size, as there is no bounds check. One bool for the whole range
// avoids millions of separate expectations.
bool memory_is_main(const Bytes &f, size_t at, uint32_t address, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (f[at + i] != qbsim::nmi_main_memory_byte(static_cast<uint32_t>(address + i)))
            return false;
    return true;
}

TEST_F(Boardsnap, An8150BoardOf4MegabytesByteExact) {
    SnapRun r = run("-b 1");
    ASSERT_EQ(r.status, 0) << r.out;
    // 20 bytes of first record with the kernel address, 16 + 152 for the registers, 16 for the
    // memory header and 4194304 of memory.
    ASSERT_EQ(r.file.size(), 4194508u);
    // Loading "QB81" as a number and storing it again through tagged puts the four letters back in
    // reading order at offset 8.
    Bytes head = tagged("SNAP", "A0.1", qb::load_u32("QB81"), 4);
    head.insert(head.end(), {0x02, 0x34, 0x56, 0x78});
    EXPECT_EQ(Bytes(r.file.begin(), r.file.begin() + 20), head);
    EXPECT_EQ(Bytes(r.file.begin() + 20, r.file.begin() + 36), tagged("REGS", "----", 0, 152));
    for (uint32_t i = 0; i < 38; ++i)
        EXPECT_EQ(qb::load_u32(&r.file[36 + 4 * i]), 0xA0000000u + i * 0x111);
    // The memory header starts at 36 + 152 = 188 and its data at 204.
    EXPECT_EQ(Bytes(r.file.begin() + 188, r.file.begin() + 204), tagged(" MEM", "----", 0, 0x400000));
    EXPECT_TRUE(memory_is_main(r.file, 204, 0, 0x400000));
    EXPECT_TRUE(loop8150_->in_loop()); // no leave command

    // The whole output is compared, so wording, column widths and even the spaces at line ends are
    // fixed by this text.
    EXPECT_EQ(r.out, "\nQB Communication Processor SNAPSHOT Taker V3.0\nAsserting NMI ...\n"
                     "Waiting for NMI confirmation ... \nNMI asserted. \n\nStoring REGISTER SET:\n"
                     "     SRR0: 0xA0000000  SRR1: 0xA0000111    CR: 0xA0000222 \n"
                     "      XER: 0xA0000333    LR: 0xA0000444   CTR: 0xA0000555 \n"
                     "     GPR0: 0xA0000666  GPR1: 0xA0000777  GPR2: 0xA0000888  GPR3: 0xA0000999\n"
                     "     GPR4: 0xA0000AAA  GPR5: 0xA0000BBB  GPR6: 0xA0000CCC  GPR7: 0xA0000DDD\n"
                     "     GPR8: 0xA0000EEE  GPR9: 0xA0000FFF GPR10: 0xA0001110 GPR11: 0xA0001221\n"
                     "    GPR12: 0xA0001332 GPR13: 0xA0001443 GPR14: 0xA0001554 GPR15: 0xA0001665\n"
                     "    GPR16: 0xA0001776 GPR17: 0xA0001887 GPR18: 0xA0001998 GPR19: 0xA0001AA9\n"
                     "    GPR20: 0xA0001BBA GPR21: 0xA0001CCB GPR22: 0xA0001DDC GPR23: 0xA0001EED\n"
                     "    GPR24: 0xA0001FFE GPR25: 0xA000210F GPR26: 0xA0002220 GPR27: 0xA0002331\n"
                     "    GPR28: 0xA0002442 GPR29: 0xA0002553 GPR30: 0xA0002664 GPR31: 0xA0002775\n"
                     "SNAPSHOT of registers complete.\n\nStoring main memory:\n"
                     "    memory block [base addr: 0x00000000, byte count: 0x00100000]\n"
                     "    memory block [base addr: 0x00100000, byte count: 0x00100000]\n"
                     "    memory block [base addr: 0x00200000, byte count: 0x00100000]\n"
                     "    memory block [base addr: 0x00300000, byte count: 0x00100000]\n"
                     "SNAPSHOT of memory complete.\n\n"
                     "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n"
                     "!!!!! SNAPSHOT completed (QB board left suspended). !!!!!\n"
                     "!!!!! QB board must now be reloaded manually.       !!!!!\n"
                     "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");

    // The mailbox exchanges: each command byte alone after its arguments.
    const auto w = mem_writes(k8150);
    ASSERT_GE(w.size(), 6u);
    // Memory size, region count and registers are asked for in this order; they take no arguments,
    // so a lone command byte is written for each.
    EXPECT_EQ(w[0], (std::pair<uint32_t, Bytes>{0x840054, {4}}));
    EXPECT_EQ(w[1], (std::pair<uint32_t, Bytes>{0x840054, {5}}));
    EXPECT_EQ(w[2], (std::pair<uint32_t, Bytes>{0x840054, {1}}));
    // The arguments of a memory read are a four-byte address, a two-byte length and two zero
    // bytes, most significant byte first. 0x7fc is 2044 bytes, so the second piece starts at
    // address 0x7fc.
    EXPECT_EQ(w[3], (std::pair<uint32_t, Bytes>{0x840058, qbsim::hex_bytes("00000000 07fc 0000")}));
    EXPECT_EQ(w[4], (std::pair<uint32_t, Bytes>{0x840054, {2}}));
    EXPECT_EQ(w[5], (std::pair<uint32_t, Bytes>{0x840058, qbsim::hex_bytes("000007fc 07fc 0000")}));
    size_t last_pieces = 0;
    // Looks for the short piece that ends the first megabyte: 513 pieces of 2044 bytes reach
    // 0xffffc and leave 4 bytes. It must occur once, because the tool copies megabyte by megabyte
    // and no piece crosses the boundary.
    for (size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i].first == 0x840058 && w[i].second == qbsim::hex_bytes("000ffffc 0004 0000") &&
            w[i + 1].second == Bytes{2})
            ++last_pieces;
    EXPECT_EQ(last_pieces, 1u);
    // Three lone commands, then two writes, arguments and command byte, for each of the 4 * 514
    // pieces: 4115 in all.
    EXPECT_EQ(w.size(), 3u + 2u * 4u * 514u); // 514 pieces a megabyte, the last of 4 bytes
}

TEST_F(Boardsnap, A7150BoardKeepsItsWindowAsItWasBeforeTheNmi) {
    Bytes window(0x100000);
    // The i >> 12 term runs from 0 to 255 over the window, so every 4096-byte block starts with a
    // different value and a block copied from the wrong place does not match.
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    ASSERT_TRUE(sim_->write_memory(k7150, 0, window));
    loop7150_->set_kernel_address({0, 0, 0, 0});
    // Also covers option values glued to their letters, and a file name other than the default.
    SnapRun r = run("-b2 -fsnap7150.dmp");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string f = read_file_text(dir_ + "/snap7150.dmp");
    const Bytes file(f.begin(), f.end());
    // Compared with the 8150 file this one has an extra 16 + 0x100000 bytes between the first
    // record and the registers, which moves everything after it.
    ASSERT_EQ(file.size(), 20u + 16u + 0x100000u + 168u + 16u + 0x400000u);
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), (Bytes{'Q', 'B', '7', '1'}));
    EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 20), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 36), tagged(" PCI", "BEFR", 0x7F00000, 0x100000));
    // The mailbox sits at the start of this same window, so a copy taken after the NMI exchange
    // would show command bytes there instead of the pattern. Comparing inside EXPECT_TRUE keeps a
    // megabyte of bytes out of a failure message.
    EXPECT_TRUE(Bytes(file.begin() + 36, file.begin() + 36 + 0x100000) == window);
    EXPECT_EQ(Bytes(file.begin() + 36 + 0x100000, file.begin() + 52 + 0x100000), tagged("REGS", "----", 0, 152));
    EXPECT_TRUE(r.says("Storing PCI Mem, byte count: 0x00100000\n"));
    // The 7150 mailbox: command block at 0, data area at 4.
    const auto w = mem_writes(k7150);
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(w[0], (std::pair<uint32_t, Bytes>{0, {4}}));
    EXPECT_EQ(w[3], (std::pair<uint32_t, Bytes>{4, qbsim::hex_bytes("00000000 07fc 0000")}));
}

TEST_F(Boardsnap, DeviceRegionsFollowTheMainMemory) {
    // The first region needs more than one piece and the second fits in one.
    loop8150_->set_regions({{0x20000000, 3000}, {0x30000000, 16}});
    SnapRun r = run("-b 1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.says("SNAPSHOT of memory complete.\n\nStoring device memory:\n    Dumping region 0 ... 3000 bytes\n"
                       "    Dumping region 1 ... 16 bytes\nSNAPSHOT of device memory complete.\n\n"))
        << r.out;
    // The size of a 4 MB snapshot without device regions, so the first device header begins here.
    const size_t at = 4194508;
    ASSERT_EQ(r.file.size(), at + 16 + 3000 + 16 + 16);
    EXPECT_EQ(Bytes(r.file.begin() + at, r.file.begin() + at + 16), tagged(" MEM", "----", 0x20000000, 3000));
    // ASSERT stops at the first wrong byte instead of reporting up to 3000 of them.
    for (size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(r.file[at + 16 + i], qbsim::nmi_device_memory_byte(0x20000000u + static_cast<uint32_t>(i)));
    EXPECT_EQ(Bytes(r.file.begin() + at + 3016, r.file.begin() + at + 3032), tagged(" MEM", "----", 0x30000000, 16));
    // Command 8 asks with the bytes still to read: 3000, then 956.
    std::vector<Bytes> asks;
    // Main memory addresses stay below 4 MB here, so the address test picks out the device reads.
    // The size test passes over the command bytes and the four-byte region indexes, and has to
    // come before the load.
    for (const auto &w : mem_writes(k8150))
        if (w.first == 0x840058 && w.second.size() == 8 && qb::load_be32(&w.second[0]) >= 0x20000000)
            asks.push_back(w.second);
    // 0xbb8 is 3000; after a piece of 2044 bytes the next request starts at 0x200007fc with 0x3bc
    // = 956 left.
    EXPECT_EQ(asks, (std::vector<Bytes>{qbsim::hex_bytes("20000000 00000bb8"), qbsim::hex_bytes("200007fc 000003bc"),
                                        qbsim::hex_bytes("30000000 00000010")}));
}

TEST_F(Boardsnap, MemorySizesAndMailboxFailures) {
    // 126 MB is dumped as 128: the header tells; a failure on the first piece cuts the run short.
    loop8150_->set_memory_mb(126);
    // Makes command 2, the main memory read, answer with status 2, which the tool prints by name.
    loop8150_->status_next(2, 1, 2);
    SnapRun r = run("-b 1");
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.file.size(), 204u);
    EXPECT_EQ(Bytes(r.file.begin() + 188, r.file.begin() + 204), tagged(" MEM", "----", 0, 0x8000000));
    EXPECT_TRUE(r.says("    memory block [base addr: 0x00000000, byte count: 0x00100000]\n"
                       "Error reported from QB NMI loop: invalid byte length requested\n"
                       "Incomplete snapshot generated!\n" +
                       std::string(kAbort)))
        << r.out;

    // One value below the lower limit of 4 and one just above the 512 allowed for this board; the
    // tool prints sizes in hex, so 513 appears as $201.
    struct {
        uint32_t mb;
        const char *says;
    } sizes[] = {{2, "Invalid SDRAM size reported from CP ($2 MEG)!\n"},
                 {513, "Invalid SDRAM size reported from CP ($201 MEG)!\n"}};
    for (const auto &c : sizes) {
        loop8150_->set_memory_mb(c.mb);
        r = run("-b 1");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.says(std::string(c.says) + kAbort)) << r.out;
    }
    loop7150_->set_memory_mb(130); // above the 7150's 128
    r = run("-b 2");
    EXPECT_TRUE(r.says("Invalid SDRAM size reported from CP ($82 MEG)!\n")) << r.out;

    // The 513 left by the loop above would end the run at the size check, before command 5 is
    // sent. Status 0x42 has no name and is printed as a number.
    loop8150_->set_memory_mb(4);
    loop8150_->status_next(5, 1, 0x42);
    r = run("-b 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.says("Error reported from QB NMI loop: error $42\nIncomplete snapshot generated!\n")) << r.out;

    // A board-memory read that fails inside the copy: the channel error, never a snapshot.
    ASSERT_EQ(sim_->command("refuse 3 1 read 40"), "ok"); // the 41st read: DRV_ERR_ARG
    r = run("-b 1");
    EXPECT_EQ(r.status, 1);
    // The channel's own error text is not pinned down: only the words around it are checked, here
    // and in the next line.
    EXPECT_TRUE(r.says(" from chn_read_dpr\nIncomplete snapshot generated!\n" + std::string(kAbort))) << r.out;
    EXPECT_TRUE(r.says("Error (")) << r.out;
    EXPECT_FALSE(r.says("SNAPSHOT completed"));
}

TEST_F(Boardsnap, NoAnswerFromTheNmiLoop) {
    // With -1 the signature does not appear, so the tool gives up once the 61 s limit of its
    // rhythm has passed.
    loop8150_->set_signature_delay_ms(-1);
    SnapRun r;
    r = run("-b 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.says("Waiting for NMI confirmation ... \nTimeout waiting for QB NMI loop!\n"
                       "Incomplete snapshot generated!\n" + std::string(kAbort)))
        << r.out;
}

TEST_F(Boardsnap, Options) {
    const std::string usage = "usage: \nBOARDSNAP -b n where n is a CP #\n"
                              "       -f <filename> (dump file)        (def=cpsnap.dmp)\nexample: BOARDSNAP -b 2\n";
    // Each case must end with status 1 and print exactly this text. Board 33 is out of range and
    // 256 characters is one more than a file name may have. Board 3 parses well but SetUp added
    // only 1 and 2, so that run stops before the banner.
    struct {
        std::string args;
        std::string out;
    } cases[] = {
        {"-b 33", usage},
        {"-b0", usage},
        {"-b", "\nError: expecting board number after -b option.\n"},
        {"-b x", "\nError: expecting board number after -b option.\n"},
        {"-f", "\nError: expecting filename after -f option.\n"},
        {"-f " + std::string(256, 'n'), "\nError: expecting filename after -f option.\n"},
        {"-x", "x: unknown option\n\n" + usage},
        {"word", usage},
        {"-b 3", "\nBoard #3 is not present!\n"},
    };
    for (const auto &c : cases) {
        SnapRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
}

} // namespace
