// Board control: memory, registers, boot state, NMI, device information and resources.
#include "chn_fixture.h"

#include <poll.h>

using qbsim::Node;

namespace {

// Checks the calls that act on a board rather than on its message traffic: shared memory, control
// registers, boot state, NMI, board listing and renumbering. A test opens a channel for its
// handle, makes the call, and then compares the result with the simulator's own state or with the
// requests in its log. Four boards cover both driver nodes and several device ids. A second
// fixture with a single board serves the resource table, where the empty places matter as much as
// the filled one.
class ChnBoard : public SimFixture {
protected:
    std::vector<qbsim::BoardConfig> boards() override {
        // The last two values differ from board to board, because chn_set_cpid finds a board by
        // that pair and the device listing returns it. Device id 0x1234 stands for one that has no
        // model number of its own.
        return {board(1, Node::Pci, 0x3431, 0x11, 0x21), board(2, Node::Pci, 0x3430, 0x12, 0x22),
                board(3, Node::Pex, 0x500E, 0x13, 0x23), board(4, Node::Pex, 0x1234, 0x14, 0x24)};
    }
    size_t ioctls(int request) {
        size_t n = 0;
        for (auto &e : entries("ioctl"))
            n += e.ioc_cmd == (request | DRV_IOC_STR_FLAG);
        return n;
    }
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

TEST_F(ChnBoard, MemoryRoundTripOnEveryKindOfChannel) {
    struct Row {
        const char *what;
        int board;
        bool async;
    } rows[] = {{"sync STREAMS", 1, false}, {"sync character", 3, false}, {"async STREAMS", 2, true},
                {"async character", 4, true}};
    // Each row uses its own region, 0x1000, 0x11000, 0x21000 and 0x31000, so bytes left by one row
    // cannot satisfy another.
    uint32_t address = 0x1000;
    for (const Row &r : rows) {
        ChannelHandle h = r.async ? chna_open(0, static_cast<uint16_t>(r.board), 30, nullptr, nullptr)
                                  : chn_open(CHN_ADDRESS(r.board, 30), 2, 0);
        ASSERT_GE(h, 0) << r.what << ": " << chn_get_last_error();
        sim_->clear_log();
        std::vector<uint8_t> out = pattern(3000, static_cast<uint8_t>(r.board));
        ASSERT_EQ(chn_write_dpr(h, out.data(), address, static_cast<int16_t>(out.size())), 0)
            << r.what << ": " << chn_get_last_error();
        // Looks at the simulator's memory directly, so an error made alike by the write and the
        // read cannot cancel out.
        EXPECT_EQ(sim_->read_memory(r.board, address, 3000), out) << r.what;
        std::vector<uint8_t> in(3000, 0);
        ASSERT_EQ(chn_read_dpr(h, in.data(), address, 3000), 0) << r.what << ": " << chn_get_last_error();
        EXPECT_EQ(in, out) << r.what;
        auto rd = entries("put", DRV_MEM_READ_REQ);
        // The 3000 bytes go in one request, not in pieces. Its control part is eight words, with
        // the length in w4 and the address in w5, and a read carries no data part.
        ASSERT_EQ(rd.size(), 1u) << r.what;
        EXPECT_EQ(rd[0].ctl.size(), 32u);
        EXPECT_EQ(word(rd[0].ctl, 4), 3000u);
        EXPECT_EQ(word(rd[0].ctl, 5), address);
        EXPECT_EQ(word(rd[0].ctl, 7), 0xA0A0A0A0u);
        EXPECT_FALSE(rd[0].has_data);
        auto wr = entries("put", DRV_MEM_WRITE_REQ);
        ASSERT_EQ(wr.size(), 1u);
        EXPECT_EQ(wr[0].data, out);
        // One write and one read make two control requests and two replies.
        EXPECT_EQ(stat(h, chn::ST_SENDCTL), 2u);
        EXPECT_EQ(stat(h, chn::ST_RECVCTL), 2u);
        chn_close(h);
        address += 0x10000;
    }
}

TEST_F(ChnBoard, MemoryReplyFaults) {
    ChannelHandle h = chn_open(CHN_ADDRESS(1, 30), 2, 0);
    ASSERT_GE(h, 0);
    uint8_t buf[64];
    // Each fault applies to the next reply only. A bad w7 is reported as a corrupt message and a
    // short reply as a length mismatch, and the channel stays usable after both.
    sim_->mem_fault_next(qbsim::MemFault::BadW7);
    EXPECT_EQ(chn_read_dpr(h, buf, 0, 64), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_CORRUPT_MSG);
    EXPECT_EQ(stat(h, chn::ST_RECVERROR), 1u);
    sim_->mem_fault_next(qbsim::MemFault::Short);
    EXPECT_EQ(chn_read_dpr(h, buf, 0, 64), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_LENGTHS_DONT_MATCH);
    // The length is a signed 16-bit number, so zero, -1 and the lowest value are tried; reads and
    // writes refuse all three.
    for (int16_t len : {0, -1, -32768}) {
        EXPECT_EQ(chn_read_dpr(h, buf, 0, len), -1);
        EXPECT_EQ(chn_get_last_error(), CHN_INVALID_ARGUMENT);
        EXPECT_EQ(chn_write_dpr(h, buf, 0, len), -1);
        EXPECT_EQ(chn_get_last_error(), CHN_INVALID_ARGUMENT);
    }
    EXPECT_EQ(chn_read_dpr(200, buf, 0, 4), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
    // A reply larger than the receiver thread holds fails that call only.
    std::vector<uint8_t> big(10000);
    EXPECT_EQ(chn_read_dpr(h, big.data(), 0, 10000), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_RX_FAIL);
    // Shows that the oversized reply was disposed of: the next read gets its own reply and not
    // what was left of the previous one.
    EXPECT_EQ(chn_read_dpr(h, buf, 0, 64), 0) << chn_get_last_error();
}

int g_rx_calls;
void rx_count(ChannelHandle, uint32_t) { ++g_rx_calls; }

TEST_F(ChnBoard, AsynchronousMemoryCallKeepsOtherPrimitivesForTheChannel) {
    ChannelHandle h = chna_open(9, 1, 30, rx_count, nullptr);
    ASSERT_GE(h, 0);
    g_rx_calls = 0;
    std::vector<uint8_t> m = message(CHN_ADDRESS(1, 0x40), 30, {5, 6, 7});
    ASSERT_TRUE(sim_->inject(1, 30, wire(m)));
    pollfd p{chn_wait_obj(h), POLLIN, 0};
    // Waits for the board message first, so that it is already queued on the stream when the
    // memory reply arrives behind it. The read has to get past it without losing it.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    uint8_t buf[16];
    ASSERT_EQ(chn_read_dpr(h, buf, 0x40, sizeof buf), 0) << chn_get_last_error();
    // The data indication read on the way is still there.
    p.revents = 0;
    // A timeout of 0 asks for the state right now. If the descriptor were no longer readable, a
    // program that waits in poll before calling chna_intr would not learn of the message.
    ASSERT_EQ(poll(&p, 1, 0), 1) << "the descriptor is still readable";
    ASSERT_EQ(chna_intr(h), 0);
    EXPECT_EQ(g_rx_calls, 1);
    int16_t len = sizeof buf;
    ASSERT_EQ(chna_get_data(h, buf, &len), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + len), m);
}

TEST_F(ChnBoard, Registers) {
    ChannelHandle h = chn_open(CHN_ADDRESS(3, 30), 2, 0);
    ASSERT_GE(h, 0);
    // The last digit names the register each value is meant for, so a write that lands one place
    // off shows up. Registers 1 and 5 must stay 0.
    uint32_t w[3] = {0xAAAA0002, 0xAAAA0003, 0xAAAA0004};
    // Starts at a value no call should return, so a count that was not filled in is noticed.
    int16_t done = -1;
    ASSERT_EQ(chn_write_control(h, 2, 3, w, &done), 0) << chn_get_last_error();
    EXPECT_EQ(done, 3);
    auto regs = sim_->registers(3);
    EXPECT_EQ(regs[1], 0u);
    EXPECT_EQ(regs[2], 0xAAAA0002u);
    EXPECT_EQ(regs[4], 0xAAAA0004u);
    EXPECT_EQ(regs[5], 0u);
    auto io = entries("ioctl");
    ASSERT_FALSE(io.empty());
    EXPECT_EQ(io.back().ioc_cmd, DRV_IOC_WRITE_CONTROL | DRV_IOC_STR_FLAG);
    ASSERT_EQ(io.back().ioc_arg.size(), 40u);
    EXPECT_EQ(word(io.back().ioc_arg, 0), 3u);
    // Byte 4 carries the first register and byte 5 the number of registers.
    EXPECT_EQ(io.back().ioc_arg[4], 2);
    EXPECT_EQ(io.back().ioc_arg[5], 3);

    // first 6, count 5: registers 6 and 7 only.
    uint32_t v[8] = {};
    ASSERT_EQ(chn_write_control(h, 6, 2, w, &done), 0);
    // There are eight registers, 0 to 7, so a count running past the end is cut short and the true
    // number comes back in done. The third element of v keeps its 0.
    ASSERT_EQ(chn_read_control(h, 6, 5, v, &done), 0);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(v[0], 0xAAAA0002u);
    EXPECT_EQ(v[1], 0xAAAA0003u);
    EXPECT_EQ(v[2], 0u);

    // A first register past the end is an error, unlike a count that is too large.
    EXPECT_EQ(chn_read_control(h, 8, 1, v, &done), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_OFFSET);
    EXPECT_EQ(chn_read_control(h, 0, 1, nullptr, &done), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_ARGUMENT);
    EXPECT_EQ(chn_read_control(100, 0, 1, v, &done), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);

    // A count of 0 touches no register.
    size_t writes = ioctls(DRV_IOC_WRITE_CONTROL);
    ASSERT_EQ(chn_write_control(h, 3, 0, w, &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(ioctls(DRV_IOC_WRITE_CONTROL), writes);
    // A write would have stored w[0], 0xAAAA0002, here; the value from the first write is still in
    // place.
    EXPECT_EQ(sim_->registers(3)[3], 0xAAAA0003u);
}

TEST_F(ChnBoard, ForcedBootReachesTheBootstrapState) {
    sim_->set_boot_delay_ms(20);
    ChannelHandle h = chn_open(CHN_ADDRESS(1, 30), 2, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(chn_force_bs(h), 0) << chn_get_last_error();
    // Filled with 9 so that the zeros expected in the last three elements must come from
    // chn_check_bs.
    int16_t out[4] = {9, 9, 9, 9};
    bool reached = false;
    // The reset takes time, so the state is polled up to 500 times, 5 ms apart, about 2.5 seconds
    // in all. Until the board gets there, code 7 is the one accepted answer.
    for (int i = 0; i < 500 && !reached; ++i) {
        ASSERT_EQ(chn_check_bs(h, out), 0);
        reached = out[0] == 1;
        if (!reached) {
            EXPECT_EQ(out[0], 7) << "resetting is reported as 7";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_TRUE(reached);
    EXPECT_EQ(out[1] | out[2] | out[3], 0);
    struct Row {
        uint32_t state;
        int16_t code;
    } rows[] = {{0, 0}, {6, 1}, {7, 2}, {8, 3}, {9, 7}, {2, 7}};
    for (const Row &r : rows) {
        sim_->set_boot_state(1, r.state);
        ASSERT_EQ(chn_check_bs(h, out), 0);
        EXPECT_EQ(out[0], r.code) << r.state;
    }
    // An unopened handle gives CHN_NO_BOARD here, where the memory and register calls report
    // CHN_INVALID_MODE.
    EXPECT_EQ(chn_check_bs(99, out), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_NO_BOARD);
}

TEST_F(ChnBoard, Nmi) {
    ChannelHandle h = chna_open(0, 4, 30, nullptr, nullptr);
    ASSERT_GE(h, 0);
    sim_->clear_log();
    // With 0 as the second argument the call is refused before any ioctl is issued, so the board
    // keeps running. The log was cleared after the open to make that visible.
    EXPECT_EQ(chn_nmi(h, 0), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
    EXPECT_TRUE(entries("ioctl").empty());
    EXPECT_FALSE(sim_->halted(4));
    ASSERT_EQ(chn_nmi(h, 1), 0) << chn_get_last_error();
    EXPECT_TRUE(sim_->halted(4));
}

TEST_F(ChnBoard, DeviceInformationAndModels) {
    ChnDeviceEntry e[CHN_DEV_INFO_MAX] = {};
    uint16_t count = 0;
    ASSERT_EQ(chn_get_dev_info(e, &count), 0);
    ASSERT_EQ(count, 4);
    // Character driver first, then the STREAMS driver, each in its own order.
    struct Row {
        // Ids 0x3431 and 0x3430 both give model 7150 and 0x500E gives 8150, while 0x1234 has no
        // model and is returned as it is.
        int16_t board, model, w3, w4;
    } want[] = {{3, 8150, 0x13, 0x23}, {4, 0x1234, 0x14, 0x24}, {1, 7150, 0x11, 0x21}, {2, 7150, 0x12, 0x22}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e[i].board, want[i].board) << i;
        EXPECT_EQ(e[i].model, want[i].model) << i;
        EXPECT_EQ(e[i].word3, want[i].w3) << i;
        EXPECT_EQ(e[i].word4, want[i].w4) << i;
    }
    EXPECT_EQ(e[4].model, 0);
    // Without an array the call still succeeds and returns the number of boards.
    ASSERT_EQ(chn_get_dev_info(nullptr, &count), 0);
    EXPECT_EQ(count, 4);
}

TEST_F(ChnBoard, SetCpidRenumbersABoard) {
    // The first argument must be 2 here: 1 is unsupported and 3 is invalid. The pair 0x12, 0x22
    // selects board 2, a pair that matches no board gives CHN_NO_BOARD, and 5 is the new number.
    EXPECT_EQ(chn_set_cpid(1, 0x12, 0x22, 5), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_UNSUPPORTED_OPER);
    EXPECT_EQ(chn_set_cpid(3, 0x12, 0x22, 5), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_ARGUMENT);
    EXPECT_EQ(chn_set_cpid(2, 0x77, 0x22, 5), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_NO_BOARD);
    ASSERT_EQ(chn_set_cpid(2, 0x12, 0x22, 5), 0) << chn_get_last_error();
    auto io = entries("ioctl");
    // Searched for rather than taken from the end, since other ioctls can follow it when the
    // device cache is rebuilt.
    auto it = std::find_if(io.begin(), io.end(), [](auto &x) { return x.ioc_cmd == (DRV_IOC_SET_CPID | DRV_IOC_STR_FLAG); });
    ASSERT_NE(it, io.end());
    EXPECT_EQ(it->node, Node::Pci);
    EXPECT_EQ(word(it->ioc_arg, 2), 5u);
    EXPECT_EQ(word(it->ioc_arg, 3), 0x12u);
    EXPECT_EQ(word(it->ioc_arg, 4), 0x22u);
    // The rebuilt cache knows the board by its new number.
    EXPECT_GE(chn_open(CHN_ADDRESS(5, 1), 2, 0), 0) << chn_get_last_error();
    EXPECT_EQ(chn_open(CHN_ADDRESS(2, 1), 2, 0), -1);
}

class ChnOneBoard : public SimFixture {
    std::vector<qbsim::BoardConfig> boards() override { return {board(3, Node::Pci, 0x500E)}; }
};

TEST_F(ChnOneBoard, Resources) {
    uint32_t out[40];
    // The filler marks elements the call must not touch: with 32 as the count, elements 0 to 32
    // are written and element 33 keeps 0xDEAD.
    std::fill(std::begin(out), std::end(out), 0xDEADu);
    EXPECT_EQ(chn_get_resources(32, out), 0);
    EXPECT_EQ(out[0], 0u);
    for (int b = 1; b <= 32; ++b)
        EXPECT_EQ(out[b], b == 3 ? 8150u : 0u) << b;
    EXPECT_EQ(out[33], 0xDEADu);
    // Numbers above 32 cannot belong to a board, so they get 0xFFFF, which sets them apart from
    // the 0 of a valid but empty place.
    EXPECT_EQ(chn_get_resources(34, out), 0);
    EXPECT_EQ(out[33], 0xFFFFu);
    EXPECT_EQ(out[34], 0xFFFFu);
}

} // namespace
