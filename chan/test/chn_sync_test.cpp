// Error codes, open and close, synchronous send and receive, against the in-process simulator.
#include "chn_fixture.h"

#include <atomic>
#include <future>
#include <thread>

using qbsim::Node;

namespace {

// ChnSync puts this channel into echo mode on boards 1, 2 and 3. Tests that look at sending alone
// switch it to Silent, so that no echo arrives to disturb their counters.
constexpr int kEcho = 0x40; // board-side channel of the echo task used below

// ---------------------------------------------------------------------------------------------
// Error codes and texts

TEST(ChnErrors, TextsOfKnownAndUnknownCodes) {
    // The codes without a text are picked from gaps and edges: 7035 lies between the known 7034
    // and 7036, so a lookup that indexes a dense table by code minus 7000 would have to handle the
    // hole. The fallback text prints the number in signed decimal, as the -1 row shows.
    struct Row {
        int code;
        const char *text;
    } rows[] = {
        {7000, "invalid handle provided [CHN_INVALID_HANDLE_PASSED]"},
        {7003, "invalid operation for channel mode [CHN_INVALID_MODE]"},
        {7019, "read operation has timed out [CHN_READ_TIMEOUT]"},
        {7034, "unknown communication message from driver [CHN_COMM_UNKNOWN]"},
        {7036, "received sequence number does not match expected [CHN_SEQNUM_MISMATCH]"},
        {7038, "error while attempting to receive message from driver [CHN_RX_FAIL]"},
        {0, "SUCCESS"},
        {7035, "unknown error code [7035]"},
        {7040, "unknown error code [7040]"},
        {-1, "unknown error code [-1]"},
    };
    for (const Row &r : rows)
        EXPECT_STREQ(chn_get_error_str(r.code), r.text) << r.code;
}

// A known number keeps its name when negated and gains a leading minus. A number without a name
// prints as eight hex digits instead, and its sign then shows up as two's complement: -5 becomes
// FFFFFFFB.
TEST(ChnErrors, ErrnoNames) {
    EXPECT_STREQ(chn_errno_name(11), "EAGAIN");
    EXPECT_STREQ(chn_errno_name(77), "EBADMSG");
    EXPECT_STREQ(chn_errno_name(-22), "-EINVAL");
    EXPECT_STREQ(chn_errno_name(5), "(?)$00000005(?)");
    EXPECT_STREQ(chn_errno_name(-5), "(?)$FFFFFFFB(?)");
}

TEST(ChnErrors, LastErrorIsPerThread) {
    ASSERT_EQ(chn_init(0, nullptr), 0);
    EXPECT_EQ(chn_close(200), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
    EXPECT_EQ(__chn_geterr(), CHN_INVALID_MODE);
    // The second thread has to call chn_init itself before its error slot works. It starts at 0
    // although the first thread has already failed, and the 7020 it stores must not reach the
    // first thread. The join comes before the last check, so that check runs after the store.
    std::thread([] {
        ASSERT_EQ(chn_init(0, nullptr), 0);
        EXPECT_EQ(chn_get_last_error(), 0);
        EXPECT_EQ(__chn_seterr(7020), 7020);
        EXPECT_EQ(chn_get_last_error(), 7020);
    }).join();
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
}

// Without chn_init a thread has nowhere to keep an error: chn_get_last_error stays at -1 even
// after a failed call. __chn_seterr still returns its argument, 7003, so callers can pass the code
// on, but the value is not kept.
TEST(ChnErrors, ThreadWithoutInit) {
    std::thread([] {
        EXPECT_EQ(chn_close(17), -1);
        EXPECT_EQ(chn_get_last_error(), -1);
        EXPECT_EQ(__chn_seterr(7003), 7003);
        EXPECT_EQ(chn_get_last_error(), -1);
        // Service managers print texts on threads that never initialised the library.
        EXPECT_STREQ(chn_get_error_str(7003), "invalid operation for channel mode [CHN_INVALID_MODE]");
        EXPECT_STREQ(chn_get_error_str(7041), "unknown error code [7041]");
    }).join();
}

TEST(ChnErrors, InitClearsTheCallersText) {
    // A writable array rather than a string literal, so the text may be cleared in place. The
    // second half of the test passes the address of a null text pointer, which has to be accepted
    // and left null.
    char buf[] = "old";
    char *text = buf;
    EXPECT_EQ(chn_init(0, &text), 0);
    EXPECT_STREQ(text, "");
    char *none = nullptr;
    EXPECT_EQ(chn_init(0, &none), 0);
    EXPECT_EQ(none, nullptr);
}

// The result is the difference of the first two characters that differ after lowering their case,
// not just a sign. The terminator takes part as 0, so "abc" against "ab" gives 'c' - 0 = 99, and
// "A" against "c" gives 97 - 99 = -2.
TEST(ChnErrors, Stricmp) {
    EXPECT_EQ(stricmp("Board", "bOARD"), 0);
    EXPECT_EQ(stricmp("", ""), 0);
    EXPECT_LT(stricmp("abc", "abd"), 0);
    EXPECT_EQ(stricmp("abc", "ab"), 'c');
    EXPECT_EQ(stricmp("A", "c"), 'a' - 'c');
}

// ---------------------------------------------------------------------------------------------
// Open and close

class ChnOpen : public SimFixture {};

TEST_F(ChnOpen, BoardOutOfRangeTouchesNoNode) {
    // 0 and 33 sit just outside the valid board numbers 1 to 32. The empty log afterwards shows
    // that the range check comes before any driver node is opened.
    for (int board : {0, 33, 255}) {
        EXPECT_EQ(chn_open(CHN_ADDRESS(board, 1), 2, 0), -1);
        EXPECT_EQ(chn_get_last_error(), CHN_INVALID_BOARD);
    }
    EXPECT_TRUE(sim_->log().empty());
}

// Board 7 is within range, so the library must ask both drivers for their device information
// before it can refuse. A third open in the log would mean that it went on to open a channel for a
// board nobody reported.
TEST_F(ChnOpen, BoardNoDriverReports) {
    EXPECT_EQ(chn_open(CHN_ADDRESS(7, 1), 2, 0), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_BOARD);
    EXPECT_TRUE(entries("open").size() == 2) << "only the two device-information opens";
}

// Follows one open on a streams node through its steps: an attach ioctl, then an attach request
// and a bind request as control messages. The attach names the board in word 4 and the bind names
// the channel there.
TEST_F(ChnOpen, StreamsOpenSendsAttachAndBindWithTheThreadsToken) {
    ChannelHandle h = chn_open(CHN_ADDRESS(2, 0x19), 2, 0);
    ASSERT_GE(h, 0) << chn_get_last_error();
    auto io = entries("ioctl");
    ASSERT_FALSE(io.empty());
    EXPECT_EQ(io.back().ioc_cmd, DRV_IOC_ATTACH | DRV_IOC_STR_FLAG);
    // Eight bytes are two 32-bit words; the first is the board number.
    ASSERT_EQ(io.back().ioc_arg.size(), 8u);
    EXPECT_EQ(word(io.back().ioc_arg, 0), 2u);

    auto att = entries("put", DRV_ATTACH_REQ);
    auto bind = entries("put", DRV_BIND_REQ);
    ASSERT_EQ(att.size(), 1u);
    ASSERT_EQ(bind.size(), 1u);
    EXPECT_EQ(att[0].node, Node::Pci);
    // Forty bytes are ten 32-bit words, numbered 0 to 9 in the word() calls.
    EXPECT_EQ(att[0].ctl.size(), 40u);
    EXPECT_EQ(word(att[0].ctl, 4), 2u);
    EXPECT_EQ(word(att[0].ctl, 5), 0u);
    EXPECT_NE(word(att[0].ctl, 3), 0u);
    EXPECT_EQ(word(bind[0].ctl, 4), 0x19u);
    EXPECT_EQ(word(bind[0].ctl, 5), 0u);
    // Word 3 is the token by which a reply finds the thread that waits for it. Both requests come
    // from the same thread, so they must carry the same non-zero value.
    EXPECT_EQ(word(bind[0].ctl, 3), word(att[0].ctl, 3));
    EXPECT_FALSE(att[0].has_data);

    uint8_t b = 0, c = 0;
    EXPECT_EQ(chn_get_board(h, &b, &c), 0);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 0x19);
    EXPECT_EQ(chn_get_board(h, nullptr, &c), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_ARGUMENT);
    EXPECT_EQ(stat(h, chn::ST_STATE), 5u);
    EXPECT_EQ(stat(h, chn::ST_CONNECTION), 0u);
    EXPECT_GE(chn_wait_obj(h), 0);
    // The key check does not apply to a handle opened this way. It answers 0, so a caller has to
    // read the last error to learn that the call was refused.
    EXPECT_EQ(chna_chkey(h), 0u);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
}

// The counterpart of the streams case for a board on the Pex node. Two words differ: word 5 holds
// 0x10000 instead of 0, and the token in word 3 is 0.
TEST_F(ChnOpen, CharacterNodeAttachCarries0x10000) {
    ChannelHandle h = chn_open(CHN_ADDRESS(3, 5), 2, 0);
    ASSERT_GE(h, 0) << chn_get_last_error();
    auto att = entries("put", DRV_ATTACH_REQ);
    ASSERT_EQ(att.size(), 1u);
    EXPECT_EQ(att[0].node, Node::Pex);
    EXPECT_EQ(word(att[0].ctl, 5), 0x10000u);
    EXPECT_EQ(word(att[0].ctl, 3), 0u);
}

TEST_F(ChnOpen, CloseAndWaitObjOfClosedHandles) {
    ChannelHandle h = chn_open(CHN_ADDRESS(1, 1), 2, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(chn_close(h), 0);
    EXPECT_EQ(chn_close(h), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
    // These cover a closed handle, the values just below and just above the table of 256, and a
    // slot inside it that was never opened. chn_wait_obj reports CHN_INVALID_HANDLE_PASSED for
    // them, whereas the second chn_close above reports CHN_INVALID_MODE.
    for (int bad : {h, -1, 256, 100}) {
        EXPECT_EQ(chn_wait_obj(bad), -1);
        EXPECT_EQ(chn_get_last_error(), CHN_INVALID_HANDLE_PASSED);
    }
    // Close sends nothing to the driver.
    EXPECT_TRUE(entries("put", DRV_BIND_REQ).size() == 1);
}

// The rows refuse each of the two requests of an open, on each of the two nodes, because a refused
// bind has more to undo than a refused attach. Driver error 8 becomes CHN_CHANNEL_IN_USE in all
// four cases.
TEST_F(ChnOpen, RefusedAttachLeavesNothingBehind) {
    struct Row {
        int board;
        uint32_t prim;
    } rows[] = {{1, DRV_ATTACH_REQ}, {1, DRV_BIND_REQ}, {3, DRV_ATTACH_REQ}, {3, DRV_BIND_REQ}};
    for (const Row &r : rows) {
        sim_->refuse_next(8, 1, r.prim);
        EXPECT_EQ(chn_open(CHN_ADDRESS(r.board, 1), 2, 0), -1);
        EXPECT_EQ(chn_get_last_error(), CHN_CHANNEL_IN_USE);
    }
    // Every descriptor the failed opens took was closed, and handle 0 is free again.
    EXPECT_EQ(entries("close", -1, entries("open").size()).size(), entries("open").size());
    EXPECT_EQ(chn_open(CHN_ADDRESS(1, 1), 2, 0), 0);
}

// Handles are given out from 0 upwards, so the loop index doubles as the expected handle. Once the
// table is full, closing 77 leaves a single free slot, and the next open has to return 77 even
// though it is for a board on the other node.
TEST_F(ChnOpen, HandleTableHolds256) {
    std::vector<ChannelHandle> hs;
    for (int i = 0; i < CHN_MAX_HANDLES; ++i) {
        ChannelHandle h = chn_open(CHN_ADDRESS(3, i), 2, 0);
        ASSERT_EQ(h, i) << chn_get_last_error();
        hs.push_back(h);
    }
    EXPECT_EQ(chn_open(CHN_ADDRESS(3, 1), 2, 0), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_NO_OPEN_HANDLES);
    ASSERT_EQ(chn_close(77), 0);
    EXPECT_EQ(chn_open(CHN_ADDRESS(1, 9), 2, 0), 77);
}

class ChnOneNode : public SimFixture {
    void configure(qbsim::Sim &s) override { s.set_node_enabled(Node::Pci, false); }
};

// One absent driver must not stop the search for boards. Board 3 still opens through the Pex node,
// and board 1, which belongs to the disabled node, fails as an unknown board and not with
// CHN_NO_BOARD.
TEST_F(ChnOneNode, OnlyTheCharacterDriverPresent) {
    ChannelHandle h = chn_open(CHN_ADDRESS(3, 1), 2, 0);
    EXPECT_GE(h, 0) << chn_get_last_error();
    EXPECT_EQ(chn_open(CHN_ADDRESS(1, 1), 2, 0), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_BOARD);
}

class ChnNoDeviceInfo : public SimFixture {
    void configure(qbsim::Sim &s) override {
        s.set_devinfo_fail(Node::Pci, true);
        s.set_devinfo_fail(Node::Pex, true);
    }
};

// CHN_NO_BOARD is for the case where neither driver gave any information; if one had answered, a
// missing board would be CHN_INVALID_BOARD. Each failing driver prints its own line, hence the
// same text twice. The capture has to start before the open, since that is when the lines are
// written.
TEST_F(ChnNoDeviceInfo, BothDriversFailGives7028) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(chn_open(CHN_ADDRESS(1, 1), 2, 0), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chn_get_last_error(), CHN_NO_BOARD);
    EXPECT_EQ(err, "Couldn't get device information\nCouldn't get device information\n");
}

class ChnOddBoards : public SimFixture {
    // Boards 40 and 0 fall outside the numbers 1 to 32 that the library accepts. They come before
    // board 4 in the list, so handling them must not end the scan early.
    std::vector<qbsim::BoardConfig> boards() override {
        return {board(40, Node::Pci, 0x3431), board(0, Node::Pci, 0x3431), board(4, Node::Pex, 0x1234)};
    }
};

TEST_F(ChnOddBoards, BoardNumbersOutsideTheTableAreNotRecorded) {
    // Entries for boards 40 and 0 do not disturb the per-board table; board 4 still opens.
    EXPECT_GE(chn_open(CHN_ADDRESS(4, 1), 2, 0), 0) << chn_get_last_error();
    // An index wrapped at 32 would turn board 40 into 40 - 32 = 8. The failed open of board 8
    // rules that out.
    EXPECT_EQ(chn_open(CHN_ADDRESS(8, 1), 2, 0), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_BOARD);
}

// ---------------------------------------------------------------------------------------------
// Synchronous send and receive

class ChnSync : public SimFixture {
protected:
    void configure(qbsim::Sim &s) override {
        for (int b : {1, 2, 3})
            s.set_task_mode(b, kEcho, qbsim::TaskMode::Echo);
    }
    // Clearing the log drops the attach and bind traffic, so later counts cover what the test
    // itself causes. The check is EXPECT and not ASSERT because a function that returns a value
    // cannot use a fatal assertion. The default channel 0x11 is also the one that tests inject
    // messages to.
    ChannelHandle open(int board, int channel = 0x11) {
        ChannelHandle h = chn_open(CHN_ADDRESS(board, channel), 2, 0);
        EXPECT_GE(h, 0) << chn_get_last_error();
        sim_->clear_log();
        return h;
    }
};

// The message is 0x0102 = 258 bytes: an 8-byte header and 250 bytes of payload. The two length
// bytes differ, so a swap is visible: in host order they are 02 01, on the wire 01 02. chn_send
// converts them in the caller's own buffer, which must read 02 01 again after success and after
// failure.
TEST_F(ChnSync, SendConvertsOnlyTheLengthAndRestoresIt) {
    ChannelHandle h = open(1);
    std::vector<uint8_t> m = message(0x11, CHN_ADDRESS(1, kEcho), std::vector<uint8_t>(0x0102 - 8, 0x5A));
    sim_->set_task_mode(1, kEcho, qbsim::TaskMode::Silent);
    ASSERT_EQ(chn_send(h, m.data()), 0) << chn_get_last_error();
    EXPECT_EQ(m[4], 0x02);
    EXPECT_EQ(m[5], 0x01);
    auto req = entries("put", DRV_DATA_REQ);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(word(req[0].ctl, 4), 0x0102u);
    EXPECT_EQ(word(req[0].ctl, 5), 0u);
    EXPECT_EQ(word(req[0].ctl, 6), 2u);
    EXPECT_EQ(word(req[0].ctl, 8), 0u);
    // Word 9 carries the sequence number that the acknowledgement must bring back. A send on the
    // character node puts 0 here instead.
    EXPECT_EQ(word(req[0].ctl, 9), 1638u);
    EXPECT_NE(word(req[0].ctl, 3), 0u);
    EXPECT_EQ(req[0].data, wire(m));
    EXPECT_EQ(stat(h, chn::ST_TX), 1u);
    EXPECT_EQ(stat(h, chn::ST_TXSUCC), 1u);
    EXPECT_EQ(stat(h, chn::ST_SENDDATA), 1u);
    EXPECT_EQ(stat(h, chn::ST_RECVCTL), 1u);

    // A refused send restores the length too.
    sim_->refuse_next(9);
    EXPECT_EQ(chn_send(h, m.data()), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_QUEUE_FULL);
    EXPECT_EQ(m[4], 0x02);
    EXPECT_EQ(m[5], 0x01);
    // Driver error 9 is counted under its own statistic for a full queue, and the refusal itself
    // counts as one error reply received.
    EXPECT_EQ(stat(h, chn::ST_TXFULL), 1u);
    EXPECT_EQ(stat(h, chn::ST_RECVERROR), 1u);
}

TEST_F(ChnSync, AcknowledgementProblems) {
    ChannelHandle h = open(2);
    std::vector<uint8_t> m = message(0x11, CHN_ADDRESS(2, kEcho), {1, 2, 3});
    sim_->set_task_mode(2, kEcho, qbsim::TaskMode::Silent);

    // The acknowledgement answers 1637 where 1638 is expected. Both numbers stay readable in the
    // statistics, and ST_TXLAST keeps the resulting code, 7036.
    sim_->bad_seq_next(1637);
    EXPECT_EQ(chn_send(h, m.data()), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_SEQNUM_MISMATCH);
    EXPECT_EQ(stat(h, chn::ST_EXPECTSEQ), 1638u);
    EXPECT_EQ(stat(h, chn::ST_RXSEQ), 1637u);
    EXPECT_EQ(stat(h, chn::ST_TXFAIL), 1u);
    EXPECT_EQ(stat(h, chn::ST_TXLAST), 7036u);

    // Each row gives a driver error, the library code it becomes and the counter it raises. Error
    // 16 has no translation, so it comes out unchanged as the last error and is counted as a
    // general failure.
    struct Row {
        uint32_t drv;
        int code;
        chn::Stat counted;
    } rows[] = {
        {15, CHN_RESET, chn::ST_TXCANCEL},   {1, CHN_CHANNEL_STATE, chn::ST_TXSTATE},
        {14, CHN_QB_REJECTED, chn::ST_TXNOCHAN}, {16, 16, chn::ST_TXFAIL},
    };
    for (const Row &r : rows) {
        // Counters add up over the life of the handle. ST_TXFAIL is already 1 from the sequence
        // mismatch, so the row for error 16 must be compared with the value before the send.
        uint32_t before = stat(h, r.counted);
        sim_->refuse_next(r.drv);
        EXPECT_EQ(chn_send(h, m.data()), -1);
        EXPECT_EQ(chn_get_last_error(), r.code) << r.drv;
        EXPECT_EQ(stat(h, r.counted), before + 1) << r.drv;
    }

    sim_->unknown_prim_next(99);
    EXPECT_EQ(chn_send(h, m.data()), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_CORRUPT_MSG);

    // The channel is still usable.
    EXPECT_EQ(chn_send(h, m.data()), 0) << chn_get_last_error();
}

TEST_F(ChnSync, EchoRoundTripOnBothNodes) {
    for (int board : {1, 3}) {
        ChannelHandle h = open(board);
        std::vector<uint8_t> m = message(0x11, CHN_ADDRESS(board, kEcho), {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
        ASSERT_EQ(chn_send(h, m.data()), 0) << chn_get_last_error();
        uint8_t buf[1514] = {};
        // The length goes in as the room in the buffer and comes back as the size of the message,
        // here 8 + 5 = 13, so it has to be set again before another receive.
        uint16_t len = sizeof buf;
        ASSERT_EQ(chn_wait_msg(h, buf, &len, 5000), 0) << chn_get_last_error();
        ASSERT_EQ(len, m.size());
        // The echo swaps source and destination; the length reads in host order again.
        std::vector<uint8_t> want = message(CHN_ADDRESS(board, kEcho), 0x11, {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + len), want) << "board " << board;
        EXPECT_EQ(stat(h, chn::ST_RX), 1u);
        EXPECT_EQ(stat(h, chn::ST_RXSUCC), 1u);
        EXPECT_EQ(stat(h, chn::ST_RECVDATA), 1u);
        auto rxack = entries("put", DRV_RX_ACK, board == 1 ? 1 : 0);
        if (board == 1) {
            ASSERT_EQ(rxack.size(), 1u);
            EXPECT_EQ(rxack[0].ctl.size(), 8u);
            // Word 1 of a receive acknowledgement returns the token that came with the data
            // indication.
            EXPECT_NE(word(rxack[0].ctl, 1), 0u);
            EXPECT_EQ(stat(h, chn::ST_SENDRXACK), 1u);
        } else {
            EXPECT_TRUE(rxack.empty()) << "the character node takes no receive acknowledgements";
        }
        chn_close(h);
    }
}

TEST_F(ChnSync, CharacterNodeSendDoesNotWaitForTheAcknowledgement) {
    ChannelHandle h = open(3);
    // With acknowledgements held back, a send that waited for one could not return. That it
    // returns 0 at once is the proof that the character node does not wait.
    sim_->hold_acks(true);
    std::vector<uint8_t> m = message(0x11, CHN_ADDRESS(3, kEcho), {7});
    ASSERT_EQ(chn_send(h, m.data()), 0);
    auto req = entries("put", DRV_DATA_REQ, 1);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(word(req[0].ctl, 9), 0u);
    // The acknowledgement has to be in the simulator's hands before the release, or the release
    // would find nothing and return 0.
    ASSERT_TRUE(eventually([this] { return sim_->held_acks() == 1; }));
    // The acknowledgement (status byte 0) is consumed by the wait, which then delivers the echo.
    EXPECT_EQ(sim_->release_acks(), 1u);
    uint8_t buf[64];
    uint16_t len = sizeof buf;
    ASSERT_EQ(chn_wait_msg(h, buf, &len, 5000), 0) << chn_get_last_error();
    // Eight bytes of header and one of payload, so the payload byte is at index 8.
    EXPECT_EQ(len, 9u);
    EXPECT_EQ(buf[8], 7);
    EXPECT_EQ(stat(h, chn::ST_RECVCTL), 1u);
}

// chn_wait_msg reports a timeout as 2, both for a poll with time 0 and after a wait of 30 ms.
// chn_get_data returns 0 with length 0 when nothing is there, yet it also leaves CHN_READ_TIMEOUT
// as the last error. ST_RXFAIL is 3 because the empty poll counts as well.
TEST_F(ChnSync, TimeoutAndEmptyPoll) {
    ChannelHandle h = open(1);
    uint8_t buf[32];
    uint16_t len = sizeof buf;
    EXPECT_EQ(chn_wait_msg(h, buf, &len, 0), 2);
    EXPECT_EQ(chn_get_last_error(), CHN_READ_TIMEOUT);
    EXPECT_EQ(chn_wait_msg(h, buf, &len, 30), 2);
    len = sizeof buf;
    EXPECT_EQ(chn_get_data(h, buf, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(chn_get_last_error(), CHN_READ_TIMEOUT);
    EXPECT_EQ(stat(h, chn::ST_RXFAIL), 3u);
    EXPECT_EQ(stat(h, chn::ST_RXLAST), 7019u);
}

TEST_F(ChnSync, LongMessageIsCutAndTheNextOneStaysWhole) {
    ChannelHandle h = open(1);
    std::vector<uint8_t> big = message(CHN_ADDRESS(1, 0x30), 0x11, std::vector<uint8_t>(2000 - 8, 0xA5));
    std::vector<uint8_t> small = message(CHN_ADDRESS(1, 0x30), 0x11, {1, 2, 3, 4});
    ASSERT_TRUE(sim_->inject(1, 0x11, wire(big)));
    ASSERT_TRUE(sim_->inject(1, 0x11, wire(small)));

    std::vector<uint8_t> buf(1996 + 16, 0xEE);
    // The caller offers 1996 bytes, more than the 1514 that can be delivered, so the limit tested
    // is the library's own. The result 1 means cut, and len then holds the full 2000, not the
    // bytes copied: code that reads len bytes after a 1 would run past the data.
    uint16_t len = 1996;
    ASSERT_EQ(chn_wait_msg(h, buf.data(), &len, 5000), 1);
    EXPECT_EQ(len, 2000);
    EXPECT_EQ(buf[1513], 0xA5);
    EXPECT_EQ(buf[1514], 0xEE) << "at most 1514 bytes are delivered";
    EXPECT_EQ(stat(h, chn::ST_ANOMALY), 0x8000000eu);
    EXPECT_EQ(stat(h, chn::ST_RXFAIL), 1u);

    len = static_cast<uint16_t>(buf.size());
    ASSERT_EQ(chn_wait_msg(h, buf.data(), &len, 5000), 0);
    // If the rest of the long message had stayed queued, this read would return it instead of the
    // small message.
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), small);
}

TEST_F(ChnSync, StatusIndicationIsNineBytes) {
    ChannelHandle h = open(2);
    ASSERT_TRUE(sim_->inject_status(2, 0x11));
    uint8_t buf[32];
    std::memset(buf, 0xCC, sizeof buf);
    uint16_t len = sizeof buf;
    ASSERT_EQ(chn_wait_msg(h, buf, &len, 5000), 0) << chn_get_last_error();
    EXPECT_EQ(len, 9);
    // Bytes 0 to 3 are zero, bytes 4 and 5 hold the length 9 in host order, and byte 8 is the
    // status. Bytes 6 and 7 are not written, so they keep the 0xCC fill.
    const uint8_t want[] = {0, 0, 0, 0, 9, 0, 0xCC, 0xCC, 0xA1};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 9), std::vector<uint8_t>(want, want + 9));
    EXPECT_EQ(buf[9], 0xCC);

    // A buffer smaller than the status message is not written past.
    ASSERT_TRUE(sim_->inject_status(2, 0x11));
    std::memset(buf, 0xCC, sizeof buf);
    len = 4;
    // Four bytes do not hold the nine, so the result is 1 and len reports the size that was
    // needed.
    EXPECT_EQ(chn_wait_msg(h, buf, &len, 5000), 1);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(buf[4], 0xCC);
}

TEST_F(ChnSync, TwoThreadsGetTheirOwnAcknowledgements) {
    ChannelHandle a = open(1, 0x21);
    ChannelHandle b = open(2, 0x22);
    sim_->set_task_mode(1, kEcho, qbsim::TaskMode::Silent);
    sim_->set_task_mode(2, kEcho, qbsim::TaskMode::Silent);
    sim_->hold_acks(true);
    // Runs on its own thread, so it must call chn_init to have an error slot, and it returns the
    // error as its value because the main thread cannot see that slot.
    auto send = [this](ChannelHandle h, int board) {
        chn_init(0, nullptr);
        std::vector<uint8_t> m = message(0x20, CHN_ADDRESS(board, kEcho), {static_cast<uint8_t>(board)});
        int rc = chn_send(h, m.data());
        return rc == 0 ? 0 : chn_get_last_error();
    };
    auto fa = std::async(std::launch::async, send, a, 1);
    // The first request must be logged before the second thread starts. This fixes the order of
    // the held acknowledgements, so that taking the latest one picks that of the second sender.
    ASSERT_TRUE(sim_->wait_log([](const std::vector<qbsim::LogEntry> &l) {
        return std::count_if(l.begin(), l.end(), [](auto &e) { return e.prim == DRV_DATA_REQ; }) == 1;
    }));
    auto fb = std::async(std::launch::async, send, b, 2);
    ASSERT_TRUE(sim_->wait_log([](const std::vector<qbsim::LogEntry> &l) {
        return std::count_if(l.begin(), l.end(), [](auto &e) { return e.prim == DRV_DATA_REQ; }) == 2;
    }));
    // The second sender's acknowledgement comes first.
    EXPECT_EQ(sim_->release_acks(1, true), 1u);
    // The second sender finishes while the first acknowledgement is still held. A reply handed to
    // whichever thread waited first would leave this one blocked.
    EXPECT_EQ(fb.get(), 0);
    EXPECT_EQ(sim_->release_acks(), 1u);
    EXPECT_EQ(fa.get(), 0);
    auto req = entries("put", DRV_DATA_REQ);
    ASSERT_EQ(req.size(), 2u);
    EXPECT_NE(word(req[0].ctl, 3), word(req[1].ctl, 3)) << "each thread has its own token";
}

// No channel is open here. Sending and receiving report CHN_INVALID_MODE for an unused slot and
// also for -1, unlike chn_wait_obj, which reports CHN_INVALID_HANDLE_PASSED.
TEST_F(ChnSync, SendAndWaitOfTheWrongKind) {
    uint8_t buf[16] = {};
    uint16_t len = sizeof buf;
    EXPECT_EQ(chn_send(5, buf), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
    EXPECT_EQ(chn_wait_msg(5, buf, &len, 0), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
    EXPECT_EQ(chn_get_data(-1, buf, &len), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_INVALID_MODE);
}

TEST_F(ChnSync, LostDriverFailsWaitersAndLaterSends) {
    ChannelHandle h = open(1);
    sim_->set_task_mode(1, kEcho, qbsim::TaskMode::Silent);
    sim_->hold_acks(true);
    std::vector<uint8_t> m = message(0x11, CHN_ADDRESS(1, kEcho), {1});
    auto f = std::async(std::launch::async, [&] {
        chn_init(0, nullptr);
        int rc = chn_send(h, m.data());
        return rc == 0 ? 0 : chn_get_last_error();
    });
    // The request must have reached the driver before the simulator stops, so that the sender is
    // already past its put when the connection goes away.
    ASSERT_TRUE(sim_->wait_log([](const std::vector<qbsim::LogEntry> &l) {
        return std::any_of(l.begin(), l.end(), [](auto &e) { return e.prim == DRV_DATA_REQ; });
    }));
    sim_->stop();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the sender was left waiting";
    // Taking the result also ends the other thread's use of m. That matters because chn_send
    // changes the length in the buffer while it runs, so two sends must not share it at the same
    // time.
    EXPECT_EQ(f.get(), CHN_RX_FAIL);
    EXPECT_EQ(chn_send(h, m.data()), -1);
    int e = chn_get_last_error();
    // Either code is accepted for a send that starts after the driver has gone.
    EXPECT_TRUE(e == CHN_RX_FAIL || e == CHN_COMM_ERROR) << e;
}

} // namespace

namespace {

// Driver replies and indications the simulator would not make by itself.
class ChnOddReplies : public ChnSync {
protected:
    // Builds a control message with all words zero except word 0, which holds the primitive's
    // type. Tests then fill in the words they need.
    static DrvControl prim(uint32_t w0) {
        DrvControl c{};
        c.w[0] = w0;
        return c;
    }
};

TEST_F(ChnOddReplies, ReplyNobodyWaitsForIsDroppedAndCounted) {
    ChannelHandle h = open(1);
    DrvControl ack = prim(DRV_ACK);
    ack.w[3] = 0x7FFFFFF0; // no thread has this token
    ack.w[7] = DRV_SYNC_SEQ;
    ASSERT_TRUE(sim_->inject_primitive(1, 0x11, 1, ack));
    // The receiver thread handles the reply in its own time and no call returns on its account, so
    // the test has to poll the statistic.
    ASSERT_TRUE(eventually([&] { return stat(h, chn::ST_ANOMALY) == 0x8000000fu; }));
    EXPECT_EQ(stat(h, chn::ST_ANOMALIES), 1u);
    // The receiver thread goes on: a send still gets its own acknowledgement.
    std::vector<uint8_t> m = message(0x11, CHN_ADDRESS(1, kEcho), {1});
    sim_->set_task_mode(1, kEcho, qbsim::TaskMode::Silent);
    EXPECT_EQ(chn_send(h, m.data()), 0) << chn_get_last_error();
}

TEST_F(ChnOddReplies, OversizedReplyFailsOnlyItsWaiter) {
    ChannelHandle h = open(1);
    sim_->set_task_mode(1, kEcho, qbsim::TaskMode::Silent);
    sim_->hold_acks(true);
    std::vector<uint8_t> m = message(0x11, CHN_ADDRESS(1, kEcho), {1});
    auto f = std::async(std::launch::async, [&] {
        chn_init(0, nullptr);
        return chn_send(h, m.data()) == 0 ? 0 : chn_get_last_error();
    });
    auto req = entries("put", DRV_DATA_REQ, 1);
    ASSERT_EQ(req.size(), 1u);
    DrvControl ack = prim(DRV_ACK);
    // The forged reply reaches the sender by its token, so it is copied from the logged request.
    // With the sequence number also right, the 9000 bytes of data are the one thing wrong with
    // this acknowledgement.
    ack.w[3] = word(req[0].ctl, 3);
    ack.w[7] = DRV_SYNC_SEQ;
    qbsim::Bytes big(9000, 0x55);
    ASSERT_TRUE(sim_->inject_primitive(1, 0x11, 1, ack, &big));
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), CHN_RX_FAIL);
    // The cut reply (0x8000000e), then the send whose acknowledgement could not be read.
    EXPECT_EQ(stat(h, chn::ST_ANOMALIES), 2u);
    // The statistic keeps the latest anomaly, so the 0x8000000e of the cut reply has been replaced
    // by that of the failed send.
    EXPECT_EQ(stat(h, chn::ST_ANOMALY), 0x8000000bu);
    // The held acknowledgement of that send arrives late and is dropped; the next send works.
    sim_->hold_acks(false);
    EXPECT_EQ(chn_send(h, m.data()), 0) << chn_get_last_error();
}

TEST_F(ChnOddReplies, ReportedLengthNeverExceedsTheBytesReceived) {
    ChannelHandle h = open(2);
    struct Row {
        uint32_t w4;
        qbsim::Bytes data;
        int result;
        uint16_t length;
        qbsim::Bytes delivered;
    } rows[] = {
        // w4 claims more than came: the length is what came, the header length converted.
        {500, {0, 0x11, 0x40, 0x02, 0x00, 0x0A, 0, 0, 1, 2}, 0, 10, {0, 0x11, 0x40, 0x02, 0x0A, 0x00, 0, 0, 1, 2}},
        // Shorter than a PacketHeader's length field: nothing is converted.
        {5, {1, 2, 3, 4, 5}, 0, 5, {1, 2, 3, 4, 5}},
        {0, {}, 0, 0, {}},
    };
    for (const Row &r : rows) {
        DrvControl ind = prim(DRV_DATA_IND);
        ind.w[4] = r.w4;
        // The token travels in word 6 of the indication and comes back in word 1 of the
        // acknowledgement, where the end of the test looks for 77.
        ind.w[6] = 77;
        ASSERT_TRUE(sim_->inject_primitive(2, 0x11, 0, ind, &r.data));
        uint8_t buf[64];
        std::memset(buf, 0xEE, sizeof buf);
        uint16_t len = sizeof buf;
        EXPECT_EQ(chn_wait_msg(h, buf, &len, 5000), r.result);
        EXPECT_EQ(len, r.length);
        EXPECT_EQ(qbsim::Bytes(buf, buf + r.delivered.size()), r.delivered);
        // The byte just after the delivered data must still hold the fill. In the first row that
        // is index 10, although word 4 claimed 500 bytes.
        EXPECT_EQ(buf[r.delivered.size()], 0xEE);
    }
    // Every indication was acknowledged with its token.
    auto acks = entries("put", DRV_RX_ACK, 3);
    ASSERT_EQ(acks.size(), 3u);
    EXPECT_EQ(word(acks[0].ctl, 1), 77u);
}

TEST_F(ChnOddReplies, ErrorAndUnknownPrimitivesOnTheDataBand) {
    ChannelHandle h = open(3);
    DrvControl err = prim(DRV_ERROR_ACK);
    // On the data band no sender waits for an error reply, so the next receive reports it: driver
    // error 4 becomes CHN_BOARD_STATE.
    err.w[5] = 4;
    ASSERT_TRUE(sim_->inject_primitive(3, 0x11, 0, err));
    uint8_t buf[32];
    uint16_t len = sizeof buf;
    EXPECT_EQ(chn_wait_msg(h, buf, &len, 5000), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_BOARD_STATE);
    EXPECT_EQ(stat(h, chn::ST_RECVERROR), 1u);
    ASSERT_TRUE(sim_->inject_primitive(3, 0x11, 0, prim(42)));
    len = sizeof buf;
    EXPECT_EQ(chn_wait_msg(h, buf, &len, 5000), -1);
    EXPECT_EQ(chn_get_last_error(), CHN_CORRUPT_MSG);
    EXPECT_EQ(stat(h, chn::ST_ANOMALY), 0x8000000fu);
    // A non-zero driver status byte in an acknowledgement is delivered as a status message.
    DrvControl st = prim(DRV_ACK);
    // The status is the low byte of word 7: 0x1234 gives 0x34 at index 8 of the nine-byte message.
    // With a low byte of 0 the wait would consume the acknowledgement and deliver nothing for it.
    st.w[7] = 0x1234;
    ASSERT_TRUE(sim_->inject_primitive(3, 0x11, 1, st));
    len = sizeof buf;
    ASSERT_EQ(chn_wait_msg(h, buf, &len, 5000), 0);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(buf[8], 0x34);
}

} // namespace
