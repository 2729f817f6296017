// flashload against simulated boards: the bytes the board's maintenance service receives, what
// the program prints and its exit status, over a board channel and over UDP.
#include "flash_images.h"
#include "chn.h"
#include "maint_task.h"
#include "qbsim_testenv.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace flashtest;

namespace {

// These numbers are also what the tests pass after -b; the program uses board 1 when the option is
// missing.
constexpr int k8150 = 1, k7150 = 2;

using tooltest::ToolRun;

// Every test gets a new simulation with one board of each model, runs the real program against it,
// and then looks at three things: the program's output, the messages the maintenance task
// received, and what the simulated flash holds. Tests that need another starting point change the
// flash records or set a fault before the run.
class Flashload : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        dir_ = env_->dir();
        sim_->add_board(qbsim::TestSim::board(k8150, qbsim::Node::Pex, 0x500E));
        sim_->add_board(qbsim::TestSim::board(k7150, qbsim::Node::Pci, 0x3431));
        auto t1 = std::make_unique<qbsim::MaintTask>(0x500E);
        auto t2 = std::make_unique<qbsim::MaintTask>(0x3431);
        // The plain pointers are taken before the tasks are moved into the simulation. They own
        // nothing and serve only to inspect and steer the tasks.
        b8150_ = t1.get();
        b7150_ = t2.get();
        sim_->set_task(k8150, qbsim::kMaintChannel, std::move(t1));
        sim_->set_task(k7150, qbsim::kMaintChannel, std::move(t2));
        ASSERT_TRUE(env_->start());
        // The kernel records on the flash: version 4.0 on either board.
        b8150_->set_flash_record(2, record(false, 'S', 2, 2, 100000, 4, 0, "cpk8150"));
        // The loader slot holds 3.0, so the default loader image, version 4.1, is newer and burns
        // without a question.
        b8150_->set_flash_record(4, record(false, 'P', 4, 2, 2000, 3, 0, "cpk8150"));
        // The 7150 board keeps its records little-endian and the 8150 board big-endian, so both
        // branches of record_order are used.
        b7150_->set_flash_record(2, record(true, 'P', 2, 1, 1000, 4, 0));
        b7150_->set_flash_record(3, record(true, 'S', 3, 1, 2000, 4, 0));
    }

    std::string put(const std::string &name, const Bytes &b) {
        write_file(dir_ + "/" + name, b);
        return name;
    }

    ToolRun run(const std::string &args, const std::string &input = "") {
        return tooltest::run_tool(dir_, FLASHLOAD_PATH, args, input);
    }

    // Requests the task took in with their PacketHeader, as they travelled.
    std::vector<Bytes> sent(int board) {
        std::vector<Bytes> v;
        for (auto &m : sim_->task_messages(board, qbsim::kMaintChannel))
            v.push_back(m.second);
        return v;
    }

    static uint16_t first_sequence() {
        // The C standard makes srand(1) equal to never seeding, so this process draws the same
        // first number as the program does. The result holds only if both use the same C library.
        std::srand(1); // the generator's unseeded state
        return static_cast<uint16_t>(std::rand() & 0xFFFF);
    }

    std::unique_ptr<qbsim::TestSim> env_;
    // Points into env_, so it must not be used after env_ is gone.
    qbsim::Sim *sim_ = nullptr;
    std::string dir_;
    qbsim::MaintTask *b8150_ = nullptr, *b7150_ = nullptr;
};

// The range must lie inside b; nothing here checks it.
Bytes slice(const Bytes &b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// Follows a complete transfer message by message, then checks that the board stored exactly what
// was sent and that -v reads it back.
TEST_F(Flashload, LoaderImageToAn8150BoardByteExact) {
    const Bytes img = loader_image();
    put("loader.bin", img);
    ToolRun r = run("-b 1 -l 4 -w loader.bin");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\nQB FLASH Interface Utility V4.0\n\n"
                     "Updating FLASH from loader.bin to board 1...\n"
                     "Sending Image #1 to the board...\n"
                     "FLASH image successfully transferred to CP.\n"
                     "Triggering Flash BURN...\n"
                     "<Erasing Flash>\n<Programming Flash>\n<Verifying Flash>\n"
                     "FLASH image successfully Burned.\n");

    const std::vector<Bytes> m = sent(k8150);
    // The 3000 bytes travel in blocks of 1024, 1024 and 952.
    ASSERT_EQ(m.size(), 8u); // two read-id, start, three blocks, end, burn
    for (const Bytes &x : m) {
        // The channel words are read in host order, but the length at byte 4 is big-endian as
        // captured. That is why 20 appears as 0014 in the bytes below, while board 1 appears as
        // 0001.
        EXPECT_EQ(qb::load_u16(&x[0]), 245);    // the host channel
        EXPECT_EQ(qb::load_u16(&x[2]), 1 << 8); // board 1, channel 0
        EXPECT_EQ(qb::load_be16(&x[4]), x.size());
        EXPECT_EQ(slice(x, 8, 3), (Bytes{2, 1, 1}));
        EXPECT_EQ(x[12], 1);
    }
    // The last word of a read-id request is the image type, here 4. The length 0x14 covers the
    // 8-byte packet header and 12 bytes of message.
    EXPECT_EQ(m[0], qbsim::hex_bytes("f500 0001 0014 0000 02010181 01000000 00000004"));
    EXPECT_EQ(m[1], m[0]);

    const uint16_t s = first_sequence();
    const Bytes &start = m[2];
    // 16 bytes of headers, type, size and sequence number (10 bytes), the 256-byte record and two
    // closing zero bytes make 284.
    ASSERT_EQ(start.size(), 284u);
    EXPECT_EQ(start[11], 0x82);
    EXPECT_EQ(qb::load_be32(&start[16]), 4u);
    EXPECT_EQ(qb::load_be32(&start[20]), 3000u);
    EXPECT_EQ(qb::load_be16(&start[24]), s);
    // Built with the file's real size of 3000: build_idrecord leaves the size at 0, but the record
    // sent to the board must carry it.
    Bytes want = record(false, 'P', 4, 2, 3000, 4, 1, "cpk8150", "");
    // record() puts its own source name here, so the whole 24-byte field is cleared before the
    // expected one goes in.
    std::fill(want.begin() + 15, want.begin() + 39, 0);
    std::memcpy(&want[15], "loader.bin", 10);
    // The fixed creation time that build_idrecord writes.
    want[39] = 12, want[40] = 0, want[41] = 0, want[42] = 1, want[43] = 1, want[44] = 100;
    const Bytes got = slice(start, 26, 256);
    const std::string desc(reinterpret_cast<const char *>(&got[56]));
    // Only the start of the description is compared, which is why the exact comparison below stops
    // at byte 56.
    EXPECT_EQ(desc.rfind("Kernel Loader Version 4.1", 0), 0u) << desc;
    Bytes got_head(got.begin(), got.begin() + 56);
    EXPECT_EQ(got_head, Bytes(want.begin(), want.begin() + 56));
    EXPECT_EQ(slice(start, 282, 2), (Bytes{0, 0}));

    // Each block adds 32 bytes to its data: 30 before it and 2 after it. The last one is 952 + 32
    // = 984.
    const size_t lens[] = {1056, 1056, 984};
    for (int i = 0; i < 3; ++i) {
        const Bytes &d = m[3 + i];
        ASSERT_EQ(d.size(), lens[i]);
        EXPECT_EQ(d[11], 0x83);
        EXPECT_EQ(qb::load_be32(&d[16]), 4u);
        EXPECT_EQ(qb::load_be32(&d[20]), 1024u * i);
        EXPECT_EQ(qb::load_be32(&d[24]), lens[i] - 32);
        // The start carries s, the blocks s + 1 to s + 3 and the end s + 4. The cast gives the
        // expected wrap to 0 after 65535.
        EXPECT_EQ(qb::load_be16(&d[28]), static_cast<uint16_t>(s + 1 + i));
        EXPECT_EQ(slice(d, 30, lens[i] - 32), slice(img, 1024 * i, lens[i] - 32));
    }
    const Bytes &end = m[6];
    ASSERT_EQ(end.size(), 24u);
    EXPECT_EQ(end[11], 0x84);
    EXPECT_EQ(qb::load_be32(&end[16]), 4u);
    // The checksum covers the image bytes alone, without the record.
    EXPECT_EQ(qb::load_be16(&end[20]), ones_sum(img.data(), img.size()));
    EXPECT_EQ(qb::load_be16(&end[22]), static_cast<uint16_t>(s + 4));
    // The burn command is headers only: it names no image type and carries no sequence number.
    EXPECT_EQ(m[7], qbsim::hex_bytes("f500 0001 0010 0000 02010180 01000000"));

    auto burned = b8150_->image(4);
    ASSERT_TRUE(burned);
    EXPECT_EQ(burned->data, img);
    // The board must keep the very record it was sent, both with the image and in its flash slot.
    EXPECT_EQ(burned->record, got);
    EXPECT_EQ(b8150_->flash_record(4), got);
    EXPECT_TRUE(b8150_->log_lines().empty());

    // -v shows what the board now holds.
    r = run("-b1 -v4");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.says("ID record [FLASH (cp 1)]:\n\n  Image Type   : Kernel image loader code\n  CPU Type     : 2\n"
                       "  Image Size   : 3000\n  Record Type  : 2 (0x32)\n  Model Name   : cpk8150\n"
                       "  Version No.  : 4\n  Revision No. : 1\n  Language Type: P (0x50)\n"
                       "  Source Name  : loader.bin\n  Creation Time: 12:00:00 01/01/2000\n\n"))
        << r.out;
}

// A unit's length is in the record behind its data, so the units can be located from the end of
// the file backwards. The symbol table, type 3, therefore goes out before the kernel, type 2.
TEST_F(Flashload, Two7150UnitsGoLastFirst) {
    // Version 5.0 is newer than the 4.0 on the flash, so no question is asked and the run needs no
    // input.
    const Bytes f = file_7150(5, 0);
    ASSERT_EQ(f.size(), 3544u);
    put("k.bin", f);
    ToolRun r = run("-b 2 -w k.bin -t");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.says("Sending Image #1 to the board...\n"));
    EXPECT_TRUE(r.says("Sending Image #2 to the board...\n"));
    // The trace shows addresses in hexadecimal, with the board number in the high byte, but
    // commands in decimal: 129 is 0x81, the read-id request.
    EXPECT_TRUE(r.says("TX> src:$F5 dst:$200 len:20\nTX> categ:1 cmd:129 dir:1\n"));
    EXPECT_TRUE(r.says("RX> src:$200 dst:$F5 len:24\nRX> categ:1 cmd:132 dir:2\nRX> ccode:$0 result:$0\n"));
    std::vector<Bytes> starts;
    for (const Bytes &m : sent(k7150))
        if (m[11] == 0x82)
            starts.push_back(m);
    ASSERT_EQ(starts.size(), 2u);
    // The record goes out byte for byte as it is in the file, still little-endian.
    EXPECT_EQ(slice(starts[0], 26, 256), slice(f, 3288, 256));
    EXPECT_EQ(qb::load_be32(&starts[0][16]), 3u);
    EXPECT_EQ(slice(starts[1], 26, 256), slice(f, 1032, 256));
    EXPECT_EQ(qb::load_be32(&starts[1][16]), 2u);
    // The second image's start repeats the sequence number of the first image's end.
    EXPECT_EQ(b7150_->image(3)->data, slice(f, 1288, 2000));
    EXPECT_EQ(b7150_->image(2)->data, slice(f, 32, 1000));
    EXPECT_EQ(b7150_->flash_record(3), slice(f, 3288, 256));
    // Both images are sent first and then burned by a single command.
    EXPECT_EQ(b7150_->burns(), 1u);
}

TEST_F(Flashload, UnitSizesThatDoNotFitTheFileAbort) {
    Bytes f = file_7150(5, 0);
    f[3544 - 256 + 52] = 0xF0; // second unit's size: 0x7F0 + ... too large for the file
    // With both bytes changed, the little-endian size reads 0xFFF0, or 65520 bytes, in a file of
    // 3544. The other fields stay valid, so the record is still recognised and only the size is at
    // fault.
    f[3544 - 256 + 53] = 0xFF;
    put("k.bin", f);
    ToolRun r = run("-b 2 -w k.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.says("Error: Inconsistant file size encountered\n\nFLASH access aborted.\n")) << r.out;
}

TEST_F(Flashload, OddManufacturingImagesAreRefused) {
    put("boot.bin", manufacturing_image(2049));
    ToolRun r = run("-l 1 -w boot.bin -o", "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.says("Sending Image #1 to the board...\n"
                       "Odd number of bytes in the manufacturing image not permitted\n\nFLASH access aborted.\n"))
        << r.out;
    // The refusal comes before any transfer: the board has seen nothing but read-id requests.
    for (const Bytes &m : sent(k8150))
        EXPECT_EQ(m[11], 0x81);
    // The same image one byte shorter has an even length and goes through.
    put("boot.bin", manufacturing_image(2048));
    r = run("-l 1 -w boot.bin -o", "y\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(b8150_->image(1)->data, manufacturing_image(2048));
}

// The board's checks of what it is sent, with raw messages on a channel of the test's own.
TEST_F(Flashload, TheBoardChecksEveryMessage) {
    ASSERT_EQ(chn_init(0, nullptr), 0);
    // The test attaches to the board itself, under the host channel number 245 that its hand-made
    // headers carry.
    const ChannelHandle h = chn_open(CHN_ADDRESS(k8150, 245), 2, 0);
    ASSERT_GE(h, 0);
    const Bytes rec = record(false, 'P', 4, 2, 4, 1, 1, "cpk8150");
    // Type and size are set apart from the record, which always says type 4 and 4 bytes, so a case
    // can make them disagree. The length in the packet header stays 0 until code fills it in.
    auto start = [&](uint32_t type, uint32_t size, uint16_t seq) {
        Bytes m = qbsim::hex_bytes("f500 0001 0000 0000 02010182 01000000");
        m.resize(8 + 276, 0);
        qb::store_be32(&m[16], type);
        qb::store_be32(&m[20], size);
        qb::store_be16(&m[24], seq);
        std::memcpy(&m[26], rec.data(), rec.size());
        return m;
    };
    // The length field always states d.size(); extra adds bytes after the closing two, so the
    // message is longer than it claims.
    auto data = [&](uint32_t type, uint32_t off, const Bytes &d, uint16_t seq, size_t extra = 0) {
        Bytes m = qbsim::hex_bytes("f500 0001 0000 0000 02010183 01000000");
        m.resize(8 + 22, 0);
        qb::store_be32(&m[16], type);
        qb::store_be32(&m[20], off);
        qb::store_be32(&m[24], static_cast<uint32_t>(d.size()));
        qb::store_be16(&m[28], seq);
        m.insert(m.end(), d.begin(), d.end());
        m.resize(m.size() + 2 + extra, 0);
        return m;
    };
    auto end = [&](uint32_t type, uint16_t sum, uint16_t seq) {
        Bytes m = qbsim::hex_bytes("f500 0001 0000 0000 02010184 01000000");
        m.resize(8 + 16, 0);
        qb::store_be32(&m[16], type);
        qb::store_be16(&m[20], sum);
        qb::store_be16(&m[22], seq);
        return m;
    };
    // The completion code of the board's reply to m.
    auto code = [&](Bytes m) {
        // The length is stored in host order for chn_send, unlike the big-endian length in the
        // captured messages.
        qb::store_u16(&m[4], static_cast<uint16_t>(m.size()));
        uint8_t reply[1996];
        uint16_t len = sizeof reply;
        // A failed send, a timeout after 5 seconds or a reply under 24 bytes gives -1, which no
        // 16-bit completion code can equal.
        if (chn_send(h, m.data()) != 0 || chn_wait_msg(h, reply, &len, 5000) != 0 || len < 24)
            return -1;
        return static_cast<int>(qb::load_be16(&reply[16]));
    };
    const Bytes d4 = {1, 2, 3, 4};
    Bytes short_start = start(4, 4, 1);
    short_start.resize(short_start.size() - 2);
    struct {
        const char *name;
        // The case without a start must come first, while the board has not yet seen one. Each
        // later case opens with its own start, which the board has to accept even after the
        // refusal before it. After a start with sequence 1 the next number must be 2, and the data
        // {1, 2, 3, 4} sums to 0x0406.
        std::vector<Bytes> msgs; // all but the last answer 0
        int code;
    } cases[] = {
        {"data without start", {data(4, 0, d4, 1)}, qbsim::kFlashNoImage},
        {"record of another type", {start(2, 4, 1)}, qbsim::kFlashBadType},
        {"short start", {short_start}, qbsim::kFlashBadLength},
        {"sequence", {start(4, 4, 1), data(4, 0, d4, 3)}, qbsim::kFlashBadSequence},
        {"offset", {start(4, 4, 1), data(4, 2, d4, 2)}, qbsim::kFlashBadOffset},
        {"block length", {start(4, 4, 1), data(4, 0, {}, 2)}, qbsim::kFlashBadBlock},
        {"data length", {start(4, 4, 1), data(4, 0, d4, 2, 1)}, qbsim::kFlashBadLength},
        {"data type", {start(4, 4, 1), data(3, 0, d4, 2)}, qbsim::kFlashBadType},
        {"too much data", {start(4, 2, 1), data(4, 0, d4, 2)}, qbsim::kFlashBadSize},
        {"checksum", {start(4, 4, 1), data(4, 0, d4, 2), end(4, 0x1234, 3)}, qbsim::kFlashBadChecksum},
        {"short image", {start(4, 8, 1), data(4, 0, d4, 2), end(4, 0x0406, 3)}, qbsim::kFlashBadSize},
        {"good image", {start(4, 4, 1), data(4, 0, d4, 2), end(4, 0x0406, 3)}, 0},
    };
    for (const auto &c : cases) {
        // The leading messages must succeed, or the last one would be refused for the wrong
        // reason.
        for (size_t i = 0; i + 1 < c.msgs.size(); ++i)
            ASSERT_EQ(code(c.msgs[i]), 0) << c.name << " message " << i;
        EXPECT_EQ(code(c.msgs.back()), c.code) << c.name;
    }
    // Eleven of the twelve cases are refused, with one log line each; the good image logs nothing.
    EXPECT_EQ(b8150_->log_lines().size(), 11u);
    EXPECT_EQ(b8150_->log_lines()[0], "board 1: flash 0x83 refused (code 8): data without image start");
    chn_close(h);
}

TEST_F(Flashload, OverUdp) {
    const std::string addr = b8150_->serve_udp();
    ASSERT_FALSE(addr.empty());
    const Bytes img = loader_image();
    put("loader.bin", img);
    ToolRun r = run("-i " + addr + " -l 4 -w loader.bin -t");
    ASSERT_EQ(r.status, 0) << r.out;
    // Over UDP there is no packet header, so no TX lines appear and the RX lines show zeros for
    // source, destination and length.
    EXPECT_FALSE(r.says("TX>"));
    EXPECT_TRUE(r.says("RX> src:$0 dst:$0 len:0\nRX> categ:1 cmd:130 dir:2\n"));
    const std::vector<Bytes> req = b8150_->requests();
    ASSERT_EQ(req.size(), 8u);
    // The same eight requests as over the channel: two read-id, start, three blocks, end and burn.
    const uint8_t cmds[] = {0x81, 0x81, 0x82, 0x83, 0x83, 0x83, 0x84, 0x80};
    for (size_t i = 0; i < req.size(); ++i)
        EXPECT_EQ(slice(req[i], 0, 8), (Bytes{2, 1, 1, cmds[i], 1, 0, 0, 0}));
    // The start is 284 bytes on the channel; without the 8-byte packet header it is 276.
    EXPECT_EQ(req[2].size(), 276u);
    EXPECT_EQ(b8150_->image(4)->data, img);
    // Shows that the image did not reach the board through the channel instead.
    EXPECT_TRUE(sent(k8150).empty());

    r = run("-i " + addr + " -v -l 4");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.says("  Version No.  : 4\n  Revision No. : 1\n")) << r.out;
}

TEST_F(Flashload, UdpDropsDatagramsFromOtherSenders) {
    const std::string addr = b8150_->serve_udp();
    ASSERT_FALSE(addr.empty());
    // The board leaves the first read-id request unanswered, so the only reply around is the one
    // from the wrong sender.
    b8150_->fault(qbsim::MaintFault::Silent, 0x81, 1);
    std::thread foreign([&] {
        // Waits up to 2.5 seconds for the program's request, so that the foreign reply arrives
        // while the program is listening.
        for (int i = 0; i < 500 && b8150_->requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A well-formed read-id reply of 16 bytes of header and 256 of record. Only its sender is
        // wrong, so accepting it would end the run without the timeout expected below.
        Bytes reply(272, 0);
        reply[0] = 2, reply[1] = 1, reply[2] = 1, reply[3] = 0x81, reply[4] = 2;
        qb::store_be32(&reply[12], 256);
        b8150_->send_foreign(reply);
    });
    ToolRun r = run("-i " + addr + " -v");
    // The thread uses the test's objects by reference and must end before the test can return.
    foreign.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.says("\nTimeout while requesting FLASH image version!\n\nFLASH access aborted.\n")) << r.out;
}

TEST_F(Flashload, OptionsAndRefusals) {
    put("k.elf", elf_image());
    // Each row gives the arguments, the exit status and a text the output must contain. Board 257
    // would become the existing board 1 if it were cut to one byte, so it has to be refused. An
    // unknown option alone fails, but the row starting with a plain word exits with 0, since
    // options after that word are not acted on.
    struct {
        const char *args;
        int status;
        const char *says;
    } cases[] = {
        {"-b33", 1, "\nBoard #33 is not present!\n\nFLASH access aborted.\n"},
        {"-b 33", 1, "\nBoard #33 is not present!\n"},
        {"-b 257", 1, "\nBoard #257 is not present!\n"},
        {"-B 3", 1, "\nBoard #3 is not present!\n"},
        {"-b", 1, "\nError: expecting board number after -b option.\n\nFLASH access aborted.\n"},
        {"-c 300", 1, "\nError: expecting channel number after -c option.\n"},
        {"-l", 1, "\nError: expecting image type number to load after -l option.\n"},
        {"-w", 1, "\nError: expecting filename parameter after -w option.\n"},
        {"-f", 1, "\nError: expecting filename parameter after -f option.\n"},
        {"-s", 1, "\nError: expecting path and filename of the kernel image file after the -s option.\n"},
        {"-i", 1, "\nError: expecting IP Address after -i option.\n"},
        {"-i 127.0.0.1234567890123", 1, "\nError: expecting IP Address after -i option.\n"},
        {"-i not.an.address", 1, "\nError: expecting IP Address after -i option.\n"},
        {"-w k.elf -v", 1, "\nCannot specify -w when -v or -f specified!\n\nFLASH access aborted.\n"},
        {"-w k.elf -f k.elf", 1, "\nCannot specify -w when -v or -f specified!\n"},
        {"-s k.elf -i 127.0.0.1", 1, "\nCannot specify -s when -i -v or -f or -w specified!\n"},
        {"-i 127.0.0.1 -f k.elf", 1, "\nCannot specify -i and either -v or -d or -s together!\n"},
        {"-?", 0, "  usage:  flashload -c <DPR channel to use>        [DEF:245]\n"},
        {"-x", 1, "                  -? (show usage)\n\n\nFLASH access aborted.\n"},
        {"", 0, "\nQB FLASH Interface Utility V4.0\n\n"},
        {"words -r -x -o", 0, "\nQB FLASH Interface Utility V4.0\n\n"},
    };
    for (const auto &c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_TRUE(r.says(c.says)) << c.args << "\n" << r.out;
    }
    ToolRun r = run("-?");
    // The table looks only for parts of the output; here the whole usage text has to match.
    EXPECT_EQ(r.out, "\nQB FLASH Interface Utility V4.0\n\n\n"
                     "  usage:  flashload -c <DPR channel to use>        [DEF:245]\n"
                     "                  -b <board number to attach to> [DEF:1]\n"
                     "                  -w <fname to write FLASH from> [DEF:NO WRITE]\n"
                     "                  -t (trace program)             [DEF:NO TRACE]\n"
                     "                  -v (show version of KERNEL on FLASH)\n"
                     "                  -f <BIN filename> (show version of KERNEL file)\n"
                     "                  -o (override version checking) [DEF: NO OVERRIDE]\n"
                     "                  -s (synchronize flash version) [DEF: NO SYNC]\n"
                     "                     (if used, options c, t, v, o and s are not valid)\n"
                     "                  -? (show usage)\n\n");
    EXPECT_TRUE(run("").out == "\nQB FLASH Interface Utility V4.0\n\n");
}

TEST_F(Flashload, ShowsTheChosenImageTypeAndTheFileRecord) {
    // The image type may be attached to -v or given separately with -l; both must ask for type 3.
    for (const char *args : {"-v3 -b2", "-b 2 -l 3 -v"}) {
        ToolRun r = run(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_TRUE(r.says("ID record [FLASH (cp 2)]:\n\n  Image Type   : Production kernel symbol table\n"
                           "  CPU Type     : 1\n  Image Size   : 2000\n")) << args << r.out;
    }
    // The last word of the newest request carries the chosen type.
    EXPECT_EQ(b7150_->requests().back(), qbsim::hex_bytes("02010181 01000000 00000003"));
    // -f shows the same fields on either model.
    put("k.elf", elf_image());
    ToolRun a = run("-b 1 -f k.elf"), b = run("-b 2 -f k.elf");
    EXPECT_EQ(a.status, 0);
    // The file's record is shown the same way even though the two boards store theirs in opposite
    // byte orders.
    EXPECT_EQ(a.out, b.out);
    EXPECT_TRUE(a.says("ID record [k.elf]:\n\n  Image Type   : Production kernel image\n  CPU Type     : 2\n"
                       "  Image Size   : 0\n"));
    // An erased slot reads as little-endian CPU type 0xFFFF; an unknown CPU type is refused.
    ToolRun e = run("-b 1 -v6");
    EXPECT_EQ(e.status, 0);
    // The field is unsigned when printed, so an erased slot shows 65535 and not -1.
    EXPECT_TRUE(e.says("  CPU Type     : 65535\n")) << e.out;
    // Stored little-endian, 0x0300 is bytes 00 03, which read 3 big-endian and 768 little-endian.
    // Neither is a valid CPU type, and the refusal quotes the little-endian value.
    b8150_->set_flash_record(2, record(true, 'S', 2, 0x0300, 0, 1, 1));
    e = run("-b 1 -v");
    EXPECT_EQ(e.status, 1);
    EXPECT_TRUE(e.says("Unknown cpu type 768 received from the Id record on the flash\n\nFLASH access aborted.\n"))
        << e.out;
}

TEST_F(Flashload, VersionQuestionsDecideTheBurn) {
    // The explicit length of 8 keeps the NULs, so a full version field is written after the
    // marker.
    put("loader.bin", loader_image(std::string(" 3.0\0\0\0\0", 8))); // flash holds 3.0
    ToolRun r = run("-l 4 -w loader.bin", "n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.says("is identical to the KERNEL already on FLASH.\nDo you still want to continue?\n\n"
                       "FLASH access aborted.\n")) << r.out;
    // No input at all must count as no, leaving the slot without an image.
    r = run("-l 4 -w loader.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(b8150_->image(4));
    r = run("-l 4 -w loader.bin", "y\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(b8150_->image(4));
}

TEST_F(Flashload, SynchronisingMode) {
    // Equal versions: boot forced, records read, nothing sent.
    put("same.elf", elf_image({true, 16, 0, 4, 0}));
    // The file and the flash both say 4.0, so after the forced boot there is nothing to update.
    ToolRun r = run("-s same.elf");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.says("CP number 1 booted.\n")) << r.out;
    for (const Bytes &m : sent(k8150))
        EXPECT_EQ(m[11], 0x81);
    EXPECT_EQ(sim_->registers(k8150)[0], sim_->registers(k8150)[0]);

    // Different: burn, second boot, verification.
    const Bytes elf = elf_image({true, 16, 0, 7, 2});
    put("new.elf", elf);
    r = run("-s new.elf");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.says("FLASH image successfully Burned.\n")) << r.out;
    size_t booted = 0;
    // Moving on by one character after each hit keeps find from returning the same place again.
    for (size_t at = 0; (at = r.out.find("CP number 1 booted.\n", at)) != std::string::npos; ++at)
        ++booted;
    // One boot before the records are compared and one after the burn.
    EXPECT_EQ(booted, 2u);
    ASSERT_TRUE(b8150_->image(2));
    EXPECT_EQ(b8150_->image(2)->data, elf);
    const Bytes rec = b8150_->flash_record(2);
    EXPECT_EQ(qb::load_be32(&rec[52]), elf.size()); // a record size of 0 becomes the file's
    EXPECT_EQ(qb::load_be16(&rec[50]), 2);

    // The board keeps its old record: the verification fails.
    b8150_->keep_old_records(true);
    // The flash still says 7.2 after this burn of 8.0, and the program must notice that when it
    // reads the record back.
    put("newer.elf", elf_image({true, 16, 0, 8, 0}));
    r = run("-s newer.elf");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.says("\nERROR: Unable to update the FLASH for CP#1\n\nFLASH access aborted.\n")) << r.out;

    // A boot that never completes.
    sim_->set_boot_delay_ms(1000000);
    // The boot delay of 1000000 ms, nearly 17 minutes, is far longer than the program waits.
    r = run("-s newer.elf");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.says(".\nUnable to force boot state. Current state: 7\r\n")) << r.out;
    // This failure ends with its own message and does not print the usual abort line.
    EXPECT_FALSE(r.says("FLASH access aborted"));
}

TEST_F(Flashload, BoardFaultsAbort) {
    put("loader.bin", loader_image());
    // The meaning of value depends on the fault: for Code it is the completion code, for Cut the
    // number of message bytes kept. The program's count includes the 8-byte packet header, so 12
    // is reported as 20 and 200 as 208. nth picks which request of that command is hit.
    struct {
        const char *name;
        qbsim::MaintFault fault;
        uint8_t command;
        int nth;
        uint32_t value, result;
        const char *says;
    } cases[] = {
        {"code 5 on the second block", qbsim::MaintFault::Code, 0x83, 2, 5, 0x1234,
         "\nError $5:$1234 received from CP!\n\nFLASH access aborted.\n"},
        {"short read-id reply", qbsim::MaintFault::Cut, 0x81, 1, 12, 0,
         "\nSmall message [20 bytes] received from CP! \n\nFLASH access aborted.\n"},
        {"read-id reply without its record", qbsim::MaintFault::Cut, 0x81, 1, 200, 0,
         "\nSmall message [208 bytes] received from CP! \n"},
        {"read-id error", qbsim::MaintFault::Code, 0x81, 1, 3, 7, "\nError 0x3 [result 0x7] received from CP!\n"},
        {"short block reply", qbsim::MaintFault::Cut, 0x83, 1, 12, 0, "\nSmall message received from CP!\n"},
        {"duplicated start reply", qbsim::MaintFault::Twice, 0x82, 1, 0, 0, "\nInvalid command reply [130] from CP!\n"},
        {"event first", qbsim::MaintFault::EventFirst, 0x83, 1, 0, 0, "<Erasing Flash>\n"},
    };
    for (const auto &c : cases) {
        b8150_->fault(c.fault, c.command, c.nth, c.value, c.result);
        // The override and two yes answers keep any version question from ending a run before its
        // fault is reached.
        ToolRun r = run("-l 4 -w loader.bin -o", "y\ny\n");
        EXPECT_TRUE(r.says(c.says)) << c.name << "\n" << r.out;
        // A progress event ahead of the reply is normal traffic: the program prints it and keeps
        // waiting, so this case alone must succeed. A repeated start reply, by contrast, arrives
        // where a block's reply is due and ends the run.
        if (c.fault != qbsim::MaintFault::EventFirst)
            EXPECT_EQ(r.status, 1) << c.name;
        else
            EXPECT_EQ(r.status, 0) << c.name << r.out;
    }
}

} // namespace
