// Asynchronous channels: open, transmit slots and their callbacks, receive callbacks and data.
#include "chn_fixture.h"

#include <poll.h>

#include <algorithm>

using qbsim::Node;

namespace {

// Exercises asynchronous channels against the simulator: opening, sending until the slots run out,
// the callback that follows a send, and the collection of received messages. The two callbacks
// record their arguments in g_tx and g_rx, and a test inspects those lists afterwards. The lists
// fill while chna_intr runs, so a test waits for the channel's descriptor, calls chna_intr, and
// repeats until a list or a counter reaches the expected size. Both lists are shared between tests
// and are emptied in SetUp.
struct TxCall {
    ChannelHandle h;
    uint32_t key;
    void *msg;
    uint32_t value;
    int status;
    int error;
};
std::vector<TxCall> g_tx;
std::vector<std::pair<ChannelHandle, uint32_t>> g_rx;

void on_tx(ChannelHandle h, uint32_t key, void *msg, uint32_t value, int status) {
    // The last error is read inside the callback, while it still belongs to this send; later
    // library calls can replace it. A successful send is recorded with error 0.
    g_tx.push_back({h, key, msg, value, status, status ? chn_get_last_error() : 0});
}
void on_rx(ChannelHandle h, uint32_t key) { g_rx.emplace_back(h, key); }

class ChnAsync : public SimFixture {
protected:
    std::vector<qbsim::BoardConfig> boards() override {
        // Board 32 is the highest number chna_open accepts, as the open test shows by having 33
        // refused. Board 3 sits on the character node, the other two on the STREAMS node.
        return {board(1, Node::Pci, 0x3431), board(32, Node::Pci, 0x3431), board(3, Node::Pex, 0x500E)};
    }
    void SetUp() override {
        SimFixture::SetUp();
        g_tx.clear();
        g_rx.clear();
    }
    ChannelHandle open(int b, int channel = 25, ChnTxNotify tx = on_tx) {
        // The key carries the board number, so a callback can be traced to its channel: board 1
        // gives 0xC0FFEE01. The check below is an EXPECT because gtest's ASSERT cannot be used in
        // a function that returns a value.
        ChannelHandle h = chna_open(0xC0FFEE00u + b, static_cast<uint16_t>(b), static_cast<uint16_t>(channel), on_rx, tx);
        EXPECT_GE(h, 0) << chn_get_last_error();
        return h;
    }
    // Waits until the channel's descriptor is readable, then runs its callbacks.
    int intr_when_ready(ChannelHandle h) {
        pollfd p{chn_wait_obj(h), POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 5000), 1) << "nothing arrived";
        return chna_intr(h);
    }
    // Keeps the sent messages alive for the whole test, since the transmit callback hands the same
    // pointer back. When the outer vector grows it moves the inner ones, which keeps their buffers
    // in place, so pointers from new_msg stay valid.
    std::vector<std::vector<uint8_t>> msgs_;
    void *new_msg(uint8_t tag, int board) {
        msgs_.push_back(message(25, CHN_ADDRESS(board, 0x40), {tag, tag, tag}));
        return msgs_.back().data();
    }
};

TEST_F(ChnAsync, OpenLinksTheShadowStreamAndBindsAsynchronously) {
    EXPECT_EQ(chna_open(1, 0, 25, on_rx, on_tx), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_BOARD);
    EXPECT_EQ(chna_open(1, 33, 25, on_rx, on_tx), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_BOARD);
    // Drops the entries made so far, so that the counts of one attach, one link and one bind below
    // belong to this open alone.
    sim_->clear_log();

    ChannelHandle h = open(32);
    EXPECT_EQ(chna_chkey(h), 0xC0FFEE00u + 32);
    auto att = entries("put", DRV_ATTACH_REQ);
    auto link = entries("put", DRV_SHADOW_LINK_REQ);
    auto bind = entries("put", DRV_BIND_REQ);
    ASSERT_EQ(att.size(), 1u);
    ASSERT_EQ(link.size(), 1u);
    ASSERT_EQ(bind.size(), 1u);
    EXPECT_EQ(word(att[0].ctl, 4), 32u);
    EXPECT_EQ(word(att[0].ctl, 5), 0u);
    EXPECT_EQ(word(att[0].ctl, 3), 0u) << "asynchronous requests carry no thread token";
    EXPECT_EQ(link[0].ctl.size(), 16u);
    EXPECT_NE(word(link[0].ctl, 2), 0u);
    EXPECT_NE(link[0].stream, att[0].stream) << "the link travels on the second stream";
    EXPECT_EQ(word(bind[0].ctl, 4), 25u);
    EXPECT_EQ(word(bind[0].ctl, 5), 1u);
    // State 6 is the one the statistics print shows as OPEN_ASYNC; a synchronous open gives 5.
    EXPECT_EQ(stat(h, chn::ST_STATE), 6u);
    // A synchronous call on it is refused.
    uint8_t buf[16];
    uint16_t len = sizeof buf;
    EXPECT_EQ(chn_wait_msg(h, buf, &len, 0), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
}

TEST_F(ChnAsync, CharacterNodeAsksForAsynchronousMode) {
    ChannelHandle h = open(3);
    auto io = entries("ioctl");
    ASSERT_FALSE(io.empty());
    EXPECT_EQ(io.back().ioc_cmd, DRV_IOC_CHAR_ASYNC | DRV_IOC_STR_FLAG);
    EXPECT_TRUE(io.back().ioc_arg.empty());
    EXPECT_EQ(word(entries("put", DRV_ATTACH_REQ)[0].ctl, 5), 0u);
    chn_close(h);
}

// Holding the acknowledgements keeps the sixteen slots occupied, which makes the seventeenth send
// fail at once. Releasing them newest first then shows that callbacks follow the order of the
// acknowledgements and not the order of the sends.
TEST_F(ChnAsync, SeventeenthSendFindsTheSlotsFullAndCallbacksComeInReleaseOrder) {
    ChannelHandle h = open(1);
    sim_->set_task_mode(1, 0x40, qbsim::TaskMode::Silent);
    sim_->hold_acks(true);
    std::vector<void *> sent;
    for (uint32_t i = 0; i < 16; ++i) {
        sent.push_back(new_msg(static_cast<uint8_t>(i), 1));
        ASSERT_EQ(chna_send(h, sent.back(), 100 + i), 0) << i << ": " << chn_get_last_error();
    }
    // The refused send raises ST_TXFULL but not ST_SENDDATA, which stays at 16.
    EXPECT_EQ(chna_send(h, new_msg(99, 1), 999), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_QUEUE_FULL);
    EXPECT_EQ(stat(h, chn::ST_TXFULL), 1u);
    EXPECT_EQ(stat(h, chn::ST_SENDDATA), 16u);

    // The driver's words: the transmit slot in w9, 1..16, each once.
    auto req = entries("put", DRV_DATA_REQ, 16);
    ASSERT_EQ(req.size(), 16u);
    std::vector<uint32_t> slots;
    for (auto &e : req) {
        slots.push_back(word(e.ctl, 9));
        EXPECT_EQ(word(e.ctl, 6), 2u);
        EXPECT_EQ(e.data[4], 0x00);
        // Eight header bytes and three body bytes make 11, which travels as 0x00 0x0B in bytes 4
        // and 5.
        EXPECT_EQ(e.data[5], 11) << "length big-endian on the wire";
    }
    // Sorted because the check is that the numbers 1 to 16 are each used once, whatever order they
    // were handed out in.
    std::sort(slots.begin(), slots.end());
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(slots[i], i + 1);

    ASSERT_EQ(sim_->release_acks(SIZE_MAX, true), 16u); // newest first
    ASSERT_EQ(intr_when_ready(h), 0);
    // One chna_intr call need not deliver all sixteen acknowledgements, so the loop goes on until
    // the callbacks are complete.
    while (g_tx.size() < 16)
        ASSERT_EQ(intr_when_ready(h), 0);
    for (size_t i = 0; i < 16; ++i) {
        const TxCall &c = g_tx[i];
        EXPECT_EQ(c.h, h);
        EXPECT_EQ(c.key, 0xC0FFEE01u);
        EXPECT_EQ(c.status, 0);
        // The first callback belongs to the last send: for i = 0 the message is sent[15] and the
        // value 115, and for i = 15 they are sent[0] and 100.
        EXPECT_EQ(c.msg, sent[15 - i]);
        EXPECT_EQ(c.value, 100 + (15 - i));
    }
    EXPECT_EQ(stat(h, chn::ST_RECVTXACK), 16u);
    EXPECT_EQ(stat(h, chn::ST_TXSUCC), 16u);
    // Succeeds only because the acknowledgements freed the slots that made the seventeenth send
    // fail.
    EXPECT_EQ(chna_send(h, new_msg(17, 1), 17), 0);
}

TEST_F(ChnAsync, SlotsComeBackWithoutATransmitCallback) {
    ChannelHandle h = open(1, 25, nullptr);
    sim_->set_task_mode(1, 0x40, qbsim::TaskMode::Silent);
    // The second round is the real check: its sixteen sends fit only if the first round's slots
    // were freed although no callback was installed.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(chna_send(h, new_msg(1, 1), 0), 0) << round << "/" << i;
        // The simulator's log is not cleared between rounds, so the expected total is 16 and then
        // 32.
        const long want = 16L * (round + 1);
        ASSERT_TRUE(sim_->wait_log([want](const std::vector<qbsim::LogEntry> &l) {
            return std::count_if(l.begin(), l.end(), [](auto &e) { return e.prim == DRV_DATA_REQ; }) == want;
        }));
        // With no callback there is nothing in g_tx to wait for, so the acknowledgement counter
        // tells when the round is over.
        while (stat(h, chn::ST_RECVTXACK) < 16u * (round + 1))
            ASSERT_EQ(intr_when_ready(h), 0);
    }
    EXPECT_TRUE(g_tx.empty());
}

TEST_F(ChnAsync, EmptyStreamIsAStrayInterrupt) {
    ChannelHandle h = open(1);
    // An interrupt call with nothing to read is no error: it returns 0 and counts both as an
    // interrupt and as a stray one. A handle that was not opened is an error.
    EXPECT_EQ(chna_intr(h), 0);
    EXPECT_EQ(stat(h, chn::ST_INTSTRAY), 1u);
    EXPECT_EQ(stat(h, chn::ST_INTERRUPT), 1u);
    EXPECT_EQ(chna_intr(77), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
}

TEST_F(ChnAsync, RefusalReachesTheCallbackWithTheMappedError) {
    ChannelHandle h = open(1);
    sim_->refuse_next(9);
    void *m = new_msg(5, 1);
    // The send itself succeeds; the driver's refusal arrives later and is reported through the
    // callback with status -1. ST_TXFULL therefore also counts refusals by the driver, not just
    // sends stopped for want of a free slot.
    ASSERT_EQ(chna_send(h, m, 55), 0);
    ASSERT_EQ(intr_when_ready(h), 0);
    ASSERT_EQ(g_tx.size(), 1u);
    EXPECT_EQ(g_tx[0].status, -1);
    EXPECT_EQ(g_tx[0].error, CHN_QUEUE_FULL);
    EXPECT_EQ(g_tx[0].msg, m);
    EXPECT_EQ(g_tx[0].value, 55u);
    EXPECT_EQ(stat(h, chn::ST_TXFULL), 1u);
    EXPECT_EQ(stat(h, chn::ST_RECVERROR), 1u);
}

TEST_F(ChnAsync, AcknowledgementNamingNoHeldSlotIsAnAnomaly) {
    ChannelHandle h = open(1);
    sim_->set_task_mode(1, 0x40, qbsim::TaskMode::Silent);
    // The slots of this channel are numbered 1 to 16, so an acknowledgement for 40 matches none of
    // them. It must not reach the callback, which would otherwise be given a message nobody sent;
    // the anomaly word records it instead.
    sim_->bad_seq_next(40);
    ASSERT_EQ(chna_send(h, new_msg(5, 1), 5), 0);
    ASSERT_EQ(intr_when_ready(h), 0);
    EXPECT_TRUE(g_tx.empty()) << "nothing the driver names is handed back";
    EXPECT_EQ(stat(h, chn::ST_ANOMALY), 0x80000014u);
}

TEST_F(ChnAsync, EveryBoardMessageGivesOneReceiveCallbackAndItsBytes) {
    for (int b : {1, 3}) {
        g_rx.clear();
        ChannelHandle h = open(b);
        sim_->clear_log();
        std::vector<uint8_t> m1 = message(CHN_ADDRESS(b, 0x40), 25, {1, 2, 3, 4, 5, 6, 7});
        // The total length is exactly 0x0200, whose two bytes differ, so a wrong byte order cannot
        // go unnoticed.
        std::vector<uint8_t> m2 = message(CHN_ADDRESS(b, 0x41), 25, std::vector<uint8_t>(0x0200 - 8, 0x33));
        ASSERT_TRUE(sim_->inject(b, 25, wire(m1)));
        ASSERT_TRUE(sim_->inject(b, 25, wire(m2)));
        // The callbacks bring only the handle and the key. The bytes stay queued until
        // chna_get_data fetches them, in order of arrival.
        while (g_rx.size() < 2)
            ASSERT_EQ(intr_when_ready(h), 0);
        EXPECT_EQ(g_rx.size(), 2u);
        EXPECT_EQ(g_rx[0], std::make_pair(h, 0xC0FFEE00u + b));
        EXPECT_EQ(stat(h, chn::ST_RECVDATA), 2u);

        std::vector<uint8_t> buf(1024, 0);
        // The length goes in as the room in the buffer and comes out as the size of the message,
        // so it is set again before each call.
        int16_t len = static_cast<int16_t>(buf.size());
        ASSERT_EQ(chna_get_data(h, buf.data(), &len), 0) << chn_get_last_error();
        ASSERT_EQ(len, 15);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), m1);
        // The length field is passed on as it arrived: a swap would read 0x0002.
        len = static_cast<int16_t>(buf.size());
        ASSERT_EQ(chna_get_data(h, buf.data(), &len), 0);
        EXPECT_EQ(len, 0x0200);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), m2);
        EXPECT_EQ(stat(h, chn::ST_RXSUCC), 2u);
        // Only the STREAMS board acknowledges received data with a put. For board 3 the count of 0
        // makes entries return without waiting.
        auto acks = entries("put", DRV_RX_ACK, b == 1 ? 2 : 0);
        if (b == 1) {
            ASSERT_EQ(acks.size(), 2u);
            EXPECT_EQ(word(acks[0].ctl, 0), 14u);
            EXPECT_EQ(word(acks[0].ctl, 1), 0u);
            EXPECT_EQ(stat(h, chn::ST_SENDRXACK), 2u);
        } else {
            EXPECT_TRUE(acks.empty());
        }
        chn_close(h);
    }
}

TEST_F(ChnAsync, ShadowMessageLongerThanTheBufferIsDroppedWhole) {
    ChannelHandle h = open(1);
    std::vector<uint8_t> big = message(CHN_ADDRESS(1, 0x40), 25, std::vector<uint8_t>(300, 0x77));
    std::vector<uint8_t> next = message(CHN_ADDRESS(1, 0x40), 25, {9, 9});
    ASSERT_TRUE(sim_->inject(1, 25, wire(big)));
    ASSERT_TRUE(sim_->inject(1, 25, wire(next)));
    while (g_rx.size() < 2)
        ASSERT_EQ(intr_when_ready(h), 0);
    std::vector<uint8_t> buf(400, 0);
    // The buffer has 400 bytes, but the call is told 100, so the 308-byte message is refused by
    // the stated length and nothing is overrun. The next call returns the 10-byte message, which
    // shows that no remainder of the long one stays queued.
    int16_t len = 100;
    EXPECT_EQ(chna_get_data(h, buf.data(), &len), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_RX_FAIL);
    EXPECT_EQ(stat(h, chn::ST_RXFAIL), 1u);
    len = static_cast<int16_t>(buf.size());
    ASSERT_EQ(chna_get_data(h, buf.data(), &len), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), next);
}

TEST_F(ChnAsync, ChnxOpenTakesTheCallersSlotCount) {
    ChnxOpenParams p{};
    p.board = 1;
    p.channel = 26;
    p.slots = 3;
    p.tx_notify = on_tx;
    sim_->set_task_mode(1, 0x40, qbsim::TaskMode::Silent);
    sim_->hold_acks(true);
    ChannelHandle h = chnx_open(7, &p);
    ASSERT_GE(h, 0) << chn_get_last_error();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(chna_send(h, new_msg(1, 1), 0), 0);
    EXPECT_EQ(chna_send(h, new_msg(1, 1), 0), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_QUEUE_FULL);
    // The slot count is checked at open: 0 and 257 are refused before any channel exists. The
    // channel opened above stays open, and TearDown closes it before the simulator goes away.
    for (uint32_t bad : {0u, 257u}) {
        p.slots = bad;
        EXPECT_EQ(chnx_open(7, &p), -1);
        EXPECT_EQ(chn_get_last_error(), CHN_INVALID_ARGUMENT);
    }
    EXPECT_EQ(chnx_open(7, nullptr), -1);
}

} // namespace
