// The HMI client against a fake server of the test's own, built on libips: the bytes of every
// opening and request, sequence numbers, skipped and refused replies, the event records and the
// connection table.
#include "hmi_client.h"
#include "ips_testport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A server that accepts connections and reads and writes whole messages, waiting with a bound.
class FakeServer {
public:
    // The first accept is posted here, so a client can connect before accept() is called. hmiOpen
    // is given no port, so the port has to be chosen before any test opens a connection.
    FakeServer() {
        port_ = ipstest::use_free_port();
        EXPECT_EQ(ipsIPCCreateAcceptor(port_, 1, &acceptor_), 0);
        ipsIPCGetWaitObject(acceptor_, &acceptWait_);
        post();
    }
    ~FakeServer() {
        for (IpsHandle s : streams_)
            ipsIPCDestroyStream(s);
        // next_ is the stream still waiting for a connection. accept() puts only completed streams
        // in streams_, so this one needs its own destroy, and all streams go before their
        // acceptor.
        ipsIPCDestroyStream(next_);
        ipsIPCDestroyAcceptor(acceptor_);
    }
    // The next connection; 0 when none came.
    IpsHandle accept() {
        if (ipsIPCWait(acceptWait_, 5000) != 0)
            return 0;
        IpsCompletion c{};
        if (ipsIPCCommandComplete(next_, &c) != 0)
            return 0;
        // The completed handle is saved before post() overwrites next_ with the stream for the
        // following connection.
        const IpsHandle s = next_;
        streams_.push_back(s);
        post();
        return s;
    }
    // Posts one read and returns what it brought. An empty result stands for a read that could not
    // be posted, a wait of more than 5 s or a failed completion.
    static Bytes read(IpsHandle s) {
        uint8_t buf[2048];
        pollfd *w = nullptr;
        ipsIPCGetWaitObject(s, &w);
        if (ipsIPCReadStream(s, buf, sizeof buf, 0, 0) != IPS_PENDING)
            return {};
        // The stream's wait object serves reads and writes alike, so a completion with isRead 0 is
        // passed over and the wait goes on.
        for (;;) {
            if (ipsIPCWait(w, 5000) != 0)
                return {};
            IpsCompletion c{};
            if (ipsIPCCommandComplete(s, &c) != 0)
                return {};
            if (c.isRead)
                return Bytes(buf, buf + c.bytes);
        }
    }
    // Writes a message and takes the write's completion.
    static void write(IpsHandle s, const Bytes &b) {
        // The next completion is taken to be this write's, so no read may be outstanding on the
        // stream when this is called.
        pollfd *w = nullptr;
        ipsIPCGetWaitObject(s, &w);
        ASSERT_EQ(ipsIPCWriteStream(s, b.data(), static_cast<uint32_t>(b.size()), 0, 0), IPS_PENDING);
        IpsCompletion c{};
        ASSERT_EQ(ipsIPCWait(w, 5000), 0);
        ASSERT_EQ(ipsIPCCommandComplete(s, &c), 0);
        EXPECT_EQ(c.isRead, 0u);
    }

private:
    void post() { ipsIPCCreateAcceptorStream(acceptor_, 0, &next_); }
    uint16_t port_ = 0;
    IpsHandle acceptor_ = 0, next_ = 0;
    pollfd *acceptWait_ = nullptr;
    std::vector<IpsHandle> streams_;
};

// The eight bytes that openings, requests and replies share: code at 0, sequence number at 2,
// board at 3, "HM" at 4 and 5. A test passes another m2 to spoil the magic.
Bytes header(uint8_t code, uint8_t seq, uint8_t board, char m2 = 'M') { return {code, 0, seq, board, 'H', static_cast<uint8_t>(m2), 0, 0}; }

struct Client : ::testing::Test {
    FakeServer server;
    void SetUp() override { hmiWaitMs = 1000; }
    // The connection table belongs to the process, not to the fixture. A row left in use (kind not
    // 0) would shift the indexes that TableOfTenAndCloseWhileHeld expects to run from 0.
    void TearDown() override {
        for (uint16_t i = 0; i < HMI_MAX_CONNECTIONS; ++i)
            if (hmiConnections[i].kind)
                hmiClose(i);
    }
    // Opens a command connection for the board; the server's end of it.
    IpsHandle open(uint8_t board, uint16_t &index, HmiChannelObject &ch) {
        // The accept runs on its own thread while this one opens. peer is read only after the
        // join, so it needs no lock. EXPECT is used because ASSERT cannot return from a function
        // with a result.
        IpsHandle peer = 0;
        std::thread t([&] { peer = server.accept(); });
        EXPECT_EQ(hmiOpen(&index, nullptr, board), 0);
        t.join();
        ch = HmiChannelObject{};
        ch.size = HMI_CHANNEL_OBJECT_SIZE;
        ch.board = board;
        ch.connection = static_cast<int16_t>(index);
        return peer;
    }
};

TEST_F(Client, OpeningsCarryTheirCodeBoardAndMagic) {
    struct Case {
        bool events;
        uint8_t board;
        Bytes opening;
    } cases[] = {{false, 7, header(21, 0, 7)}, {false, 0, header(24, 0, 0)}, {true, 255, header(13, 0, 255)}};
    for (const Case &c : cases) {
        // 99 lies outside the table, so the range check below also proves that the call stored an
        // index.
        uint16_t index = 99;
        pollfd *wait = nullptr;
        IpsHandle peer = 0;
        std::thread t([&] { peer = server.accept(); });
        const int r = c.events ? hmiRegStatusEvent(&index, &wait, c.board) : hmiOpen(&index, &wait, c.board);
        t.join();
        ASSERT_EQ(r, 0);
        EXPECT_LT(index, HMI_MAX_CONNECTIONS);
        EXPECT_NE(wait, nullptr);
        EXPECT_EQ(FakeServer::read(peer), c.opening);
        EXPECT_EQ(hmiClose(index), 0);
    }
}

TEST_F(Client, RequestRepliesSkippedAndRefused) {
    uint16_t index;
    HmiChannelObject ch;
    const IpsHandle peer = open(3, index, ch);
    ASSERT_NE(peer, 0u);
    FakeServer::read(peer); // the opening
    int result = -1;
    // hmiSendCommand blocks until its reply, so it runs on a thread while the test plays the
    // server. result may be read only after the join.
    std::thread t([&] { result = hmiSendCommand(&ch, HMAPI_EV_PRIMARY); });
    const Bytes req = FakeServer::read(peer);
    ASSERT_EQ(req.size(), 8u);
    EXPECT_EQ(req[0], HMAPI_EV_PRIMARY);
    EXPECT_EQ(req[3], 3);
    EXPECT_EQ(req[4], 'H');
    EXPECT_EQ(req[5], 'M');
    // The number is taken from the request and not assumed, because the counter runs on through
    // the whole process and earlier tests have moved it.
    const uint8_t s = req[2];
    // Another sequence number, "HX" and a short read are skipped; the matching reply answers.
    FakeServer::write(peer, header(0, static_cast<uint8_t>(s + 1), 3));
    // The pauses make it likely that each message reaches the client in a read of its own, so each
    // is judged separately.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FakeServer::write(peer, header(0, s, 3, 'X'));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FakeServer::write(peer, Bytes{0, 0, s, 3, 'H', 'M'});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FakeServer::write(peer, header(0, s, 3));
    t.join();
    EXPECT_EQ(result, 0);
    // The next request takes the next number; a reply of 1 is a refusal.
    std::thread t2([&] { result = hmiSendCommand(&ch, HMAPI_EV_HALT); });
    const Bytes req2 = FakeServer::read(peer);
    ASSERT_EQ(req2.size(), 8u);
    EXPECT_EQ(req2[2], static_cast<uint8_t>(s + 1));
    FakeServer::write(peer, header(1, req2[2], 3));
    t2.join();
    EXPECT_EQ(result, HMI_ERR_REFUSED);
}

TEST_F(Client, StatusReplyIsCopiedAndMustCarry12) {
    uint16_t index;
    HmiChannelObject ch;
    const IpsHandle peer = open(2, index, ch);
    FakeServer::read(peer);
    uint8_t dest[HMI_BOARD_STATUS_SIZE];
    // The fill makes untouched bytes visible: dest[8] and dest[783] can be 0 below only if the
    // call cleared what the reply did not carry.
    std::memset(dest, 0xEE, sizeof dest);
    int result = -1;
    std::thread t([&] { result = hmiSendStatsCommand(&ch, dest, 1); });
    Bytes req = FakeServer::read(peer);
    ASSERT_EQ(req.size(), 9u);
    EXPECT_EQ(req[0], HMAPI_EV_STATSREQ);
    EXPECT_EQ(req[8], 1);
    Bytes rsp = header(12, req[2], 2);
    // The record starts at byte 12, after the header and four more bytes. This reply has 20 bytes,
    // so 8 of them are record: dest[0] is byte 12 and dest[7] is byte 19.
    rsp.insert(rsp.end(), {'C', 'M', 'D', '0', 1, 2, 3, 4, 5, 6, 7, 8});
    FakeServer::write(peer, rsp);
    t.join();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(dest[0], 1);
    EXPECT_EQ(dest[7], 8);
    EXPECT_EQ(dest[8], 0); // beyond what came: zero
    EXPECT_EQ(dest[783], 0);
    // A plain reply 0 to a status request is a refusal; one under 12 bytes with 12 an error.
    std::thread t2([&] { result = hmiSendStatsCommand(&ch, dest, 0); });
    req = FakeServer::read(peer);
    EXPECT_EQ(req[8], 0);
    FakeServer::write(peer, header(0, req[2], 2));
    t2.join();
    EXPECT_EQ(result, HMI_ERR_REFUSED);
    std::thread t3([&] { result = hmiSendStatsCommand(&ch, dest, 0); });
    req = FakeServer::read(peer);
    // Code 12 with the header alone is 8 bytes, short of the 12 that precede the record. That is
    // told apart from a refusal.
    FakeServer::write(peer, header(12, req[2], 2));
    t3.join();
    EXPECT_EQ(result, HMI_ERR_INTERROR);
}

TEST_F(Client, SilenceTimesOutAndAClosedPeerIsClosed) {
    uint16_t index;
    HmiChannelObject ch;
    const IpsHandle peer = open(1, index, ch);
    FakeServer::read(peer);
    // Nobody answers, so the call ends by hmiWaitMs, which SetUp has put at 1 s.
    EXPECT_EQ(hmiSendCommand(&ch, HMAPI_EV_RESET), HMI_ERR_TIMEOUT);
    ipsIPCDestroyStream(peer);
    EXPECT_EQ(hmiSendCommand(&ch, HMAPI_EV_PRIMARY), HMI_ERR_CLOSED);
    // Rows run from 0 to 9, so 10 is the first index outside the table.
    ch.connection = 10;
    EXPECT_EQ(hmiSendCommand(&ch, HMAPI_EV_PRIMARY), HMI_ERR_INVHANDLE);
    EXPECT_EQ(hmiClose(10), HMI_ERR_INVHANDLE);
}

// Builds n event records of 9 bytes, a header and the code once more, with codes counting up from
// the given one: records(17, 5, 20) has codes 20 to 36, all for board 5.
Bytes records(int n, uint8_t board, int from = 1) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        const uint8_t code = static_cast<uint8_t>(from + i);
        b.insert(b.end(), {code, 0, 0, board, 'H', 'M', 0, 0, code});
    }
    return b;
}

TEST_F(Client, EventRecordsAreTakenWholeAndNoneIsLost) {
    uint16_t index;
    pollfd *wait = nullptr;
    IpsHandle peer = 0;
    std::thread t([&] { peer = server.accept(); });
    ASSERT_EQ(hmiRegStatusEvent(&index, &wait, 255), 0);
    t.join();
    FakeServer::read(peer);
    uint8_t codes[16], boards[16];
    // count goes in as the room in the arrays and comes out as the number of records taken, so it
    // is set again before each call.
    int count = 16;
    // One read of 18 bytes: two records.
    FakeServer::write(peer, records(2, 4));
    ASSERT_EQ(ipsIPCWait(wait, 5000), 0);
    EXPECT_EQ(hmiGetStatusEvent(index, codes, boards, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(codes[1], 2);
    EXPECT_EQ(boards[0], 4);
    // 17 records with room for 16: 16, then 1 without a read of the stream.
    FakeServer::write(peer, records(17, 5, 20));
    ASSERT_EQ(ipsIPCWait(wait, 5000), 0);
    count = 16;
    EXPECT_EQ(hmiGetStatusEvent(index, codes, boards, &count), 0);
    EXPECT_EQ(count, 16);
    // There is no wait before this call: the seventeenth record came with the read already taken
    // and is held by the client. Its code is 20 + 16 = 36.
    count = 16;
    EXPECT_EQ(hmiGetStatusEvent(index, codes, boards, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(codes[0], 36);
    // A read of 8 bytes is no record.
    FakeServer::write(peer, Bytes(8, 1));
    ASSERT_EQ(ipsIPCWait(wait, 5000), 0);
    count = 16;
    EXPECT_EQ(hmiGetStatusEvent(index, codes, boards, &count), HMI_ERR_INTERROR);
    // The read stays posted: the next record comes through.
    FakeServer::write(peer, records(1, 9, 7));
    ASSERT_EQ(ipsIPCWait(wait, 5000), 0);
    count = 16;
    EXPECT_EQ(hmiGetStatusEvent(index, codes, boards, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(codes[0], 7);
    EXPECT_EQ(boards[0], 9);
}

TEST_F(Client, TableOfTenAndCloseWhileHeld) {
    std::vector<uint16_t> open;
    std::thread t([&] {
        for (int i = 0; i < 10; ++i)
            server.accept();
    });
    for (int i = 0; i < 10; ++i) {
        uint16_t index = 99;
        ASSERT_EQ(hmiOpen(&index, nullptr, 1), 0);
        // Rows are handed out from 0 upwards, which holds only because the table is empty when the
        // test starts.
        EXPECT_EQ(index, i);
        open.push_back(index);
    }
    t.join();
    uint16_t index = 99;
    EXPECT_EQ(hmiOpen(&index, nullptr, 1), HMI_ERR_NOMEM);
    // A held row closes when its last hold ends.
    hmiHoldConnection(4);
    // Closing a held row succeeds but leaves it in use; the release below is what frees it. A
    // further close then gives HMI_ERR_INTERROR, not the HMI_ERR_INVHANDLE of an index outside the
    // table.
    EXPECT_EQ(hmiClose(4), 0);
    EXPECT_EQ(hmiConnections[4].kind, 1);
    EXPECT_EQ(hmiReleaseHold(4), 0);
    EXPECT_EQ(hmiConnections[4].kind, 0);
    EXPECT_EQ(hmiClose(4), HMI_ERR_INTERROR); // free
    EXPECT_EQ(hmiNetToHostShort(0xC112), 0x12C1);
}

TEST(ClientSequence, WrapsFrom255To0AcrossConnections) {
    FakeServer server;
    hmiWaitMs = 1000;
    // Each server thread appends here and is joined before the next one starts, so no lock is
    // needed.
    std::vector<uint8_t> seen;
    for (int conn = 0; conn < 2; ++conn) {
        IpsHandle peer = 0;
        uint16_t index;
        std::thread t([&] { peer = server.accept(); });
        ASSERT_EQ(hmiOpen(&index, nullptr, 1), 0);
        t.join();
        FakeServer::read(peer);
        HmiChannelObject ch{};
        ch.board = 1;
        ch.connection = static_cast<int16_t>(index);
        // 256 requests on the first connection and one on the second make 257. The last shows that
        // the counter does not start again with a new connection.
        for (int i = 0; i < (conn == 0 ? 256 : 1); ++i) {
            std::thread srv([&] {
                const Bytes r = FakeServer::read(peer);
                if (r.size() >= 8) {
                    seen.push_back(r[2]);
                    FakeServer::write(peer, header(0, r[2], 1));
                }
            });
            EXPECT_EQ(hmiSendCommand(&ch, HMAPI_EV_PRIMARY), 0);
            srv.join();
        }
        hmiClose(index);
    }
    // One counter for the process: each request the next number, 255 followed by 0 (in a process
    // of its own, the first request takes 0 and the 257th 0 again).
    ASSERT_EQ(seen.size(), 257u);
    // The cast wraps the expected number: with seen[0] at 250, request 5 has 255 and request 6 has
    // 0. Request 256 is back at 250.
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], static_cast<uint8_t>(seen[0] + i)) << i;
    EXPECT_EQ(seen[256], seen[0]);
}

} // namespace
