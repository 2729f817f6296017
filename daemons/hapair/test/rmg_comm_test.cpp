// The mate link against a UDP peer on the loopback address: the datagrams hapair sends, byte for
// byte, and what becomes of the datagrams it receives (events posted to the controller, warnings,
// drops). Each test opens the link on free ports of its own.
#include "rmg.h"
#include "rmg_post_recorder.h"
#include "rmg_udp_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using rmgtest::Bytes;
using rmgtest::Peer;
using rmgtest::random_port;

// Builds the 16-byte datagram: signature in bytes 0 to 3, type in 4 to 7 in the host's byte order,
// a fixed 1 in byte 8, then node, reason, network status and extracting flag, and three zero
// bytes. The type is copied in separately because it is wider than a byte.
Bytes message(uint32_t type, uint8_t node, uint8_t reason, uint8_t net, uint8_t extracting)
{
    Bytes b = {'R', 'G', 'M', 'R', 0, 0, 0, 0, 1, node, reason, net, extracting, 0, 0, 0};
    std::memcpy(&b[4], &type, 4);
    return b;
}

std::string hex(const Bytes &b)
{
    std::string s;
    // Room for the longest piece: a space, two hex digits and the terminating zero.
    char t[4];
    for (uint8_t c : b) {
        snprintf(t, sizeof t, s.empty() ? "%02X" : " %02X", c);
        s += t;
    }
    return s;
}

class RmgComm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown restores these by index, so both lists must keep the same order.
        saved_ = {RmgLocalPort, RmgRemotePort, RmgNodeNum, RmgRequireQuit, RmgStandAlone};
        std::strcpy(savedMate_, RmgMateNodeName);
        RmgMateNodeName[0] = '\0';
        RmgNodeNum = 2;
        RmgStandAlone = 0;
        RmgRequireQuit = 0;
        RmgNetworkStatus = 0;
        // The tests compare absolute counts, so each starts from zeroed error rows.
        for (RmgErrorRow &row : RmgError)
            row.count = row.last = row.info = 0;
        ASSERT_NE(peer_.port, 0);
        // Ports are held as signed 16-bit values, so one above 32767 turns negative here: 40000 is
        // stored as -25536. local() casts back to unsigned to get the real port again.
        RmgRemotePort = static_cast<int16_t>(peer_.port);
        // The local port: the first free one that the link binds.
        for (int tries = 0; tries < 50; ++tries) {
            RmgLocalPort = static_cast<int16_t>(random_port());
            // The peer already holds the remote port, so a random pick equal to it is passed over.
            // Another program may own the port picked, hence up to 50 tries.
            if (RmgLocalPort != RmgRemotePort && RmgCommInit() == 0) {
                open_ = true;
                break;
            }
        }
        ASSERT_TRUE(open_) << rec_.printed();
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp fails, and some tests close the link themselves; open_
        // tells whether there is still a link to close.
        if (open_)
            RmgCommCleanup();
        RmgLocalPort = saved_[0];
        RmgRemotePort = saved_[1];
        RmgNodeNum = saved_[2];
        RmgRequireQuit = saved_[3];
        RmgStandAlone = static_cast<uint8_t>(saved_[4]);
        std::strcpy(RmgMateNodeName, savedMate_);
    }
    uint16_t local() const { return static_cast<uint16_t>(RmgLocalPort); }
    // Sends the datagrams, then from the mate's port a heartbeat that marks their end, and returns
    // what was posted before that heartbeat.
    std::vector<RmgPostRecorder::Event> receive(const std::vector<Bytes> &datagrams, const Peer &from)
    {
        // Events from an earlier receive() in the same test stay in the recorder; this count lets
        // the result start after them.
        const size_t before = rec_.events().size();
        for (const Bytes &d : datagrams)
            from.sendTo(local(), d);
        // Network status 0xEE appears in no test's own datagrams, so the marker can't be mistaken
        // for an event under test. Once it has been posted, the receiver is through with what was
        // sent before it, which is what lets a test conclude that something was dropped.
        const RmgPostRecorder::Event marker(RMG_HEARTBEAT, 0xEE);
        peer_.sendTo(local(), message(RMG_HEARTBEAT, 1, 0, 0xEE, 0));
        std::vector<RmgPostRecorder::Event> got = rec_.waitFor(marker, before);
        // The search skips the older events, and min() keeps its start inside the list should that
        // be shorter than expected.
        auto end = std::find(got.begin() + static_cast<long>(std::min(before, got.size())), got.end(), marker);
        EXPECT_NE(end, got.end()) << "the closing heartbeat did not arrive";
        return std::vector<RmgPostRecorder::Event>(got.begin() + static_cast<long>(before), end);
    }

    RmgPostRecorder rec_;
    Peer peer_;
    bool open_ = false;
    std::vector<int16_t> saved_;
    char savedMate_[sizeof RmgMateNodeName];
};

TEST_F(RmgComm, SendsTheDatagramsByteForByte)
{
    // Node number and network status are read at send time: they show up as bytes 9 and 11 of the
    // datagrams below. The reason lands in byte 10 (04 in the reject) and the extracting flag in
    // byte 12 (01 in the switchover request).
    RmgNodeNum = 1;
    RmgNetworkStatus = 1;
    RmgCommSend(RMG_HEARTBEAT, 0, 0);
    EXPECT_EQ(hex(peer_.receive()), "52 47 4D 52 11 20 00 20 01 01 00 01 00 00 00 00");
    RmgNetworkStatus = 0;
    RmgCommSend(RMG_ACTVREJ, RMG_RSN_PRECEDENCE, 0);
    EXPECT_EQ(hex(peer_.receive()), "52 47 4D 52 23 20 00 20 01 01 04 00 00 00 00 00");
    RmgNetworkStatus = 2;
    RmgCommSend(RMG_SWOVERRQST, 0, RMG_SEND_EXTRACTING);
    EXPECT_EQ(hex(peer_.receive()), "52 47 4D 52 31 20 00 20 01 01 00 02 01 00 00 00");
    EXPECT_EQ(RmgError[RMGERR_UDP_COMMSEND].count, 0u);
}

// The rows run in order and share one flag, so each expected value depends on the rows before it.
// ACTVRQST sets the flag to 1, the next three messages leave it, DNSWOVRQST without RMG_SEND_RETRY
// clears it, UPTKOVRQST sets it again, and SWOVERRQST clears it because the extracting flag does
// not count as a retry.
TEST_F(RmgComm, RequestsSetTheRetryFlagOtherMessagesLeaveIt)
{
    const struct {
        uint32_t type;
        uint32_t flags;
        uint8_t retry;  // RmgRequestRetry afterwards
    } cases[] = {
        {RMG_ACTVRQST, RMG_SEND_RETRY, 1}, {RMG_HEARTBEAT, 0, 1},         {RMG_ACTVCFM, 0, 1},
        {RMG_TKOVERREJ, 0, 1},             {RMG_DNSWOVRQST, 0, 0},        {RMG_UPTKOVRQST, RMG_SEND_RETRY, 1},
        {RMG_SWOVERRQST, RMG_SEND_EXTRACTING, 0},
    };
    RmgRequestRetry = 0;
    for (const auto &c : cases) {
        RmgCommSend(c.type, 0, c.flags);
        // Reading one datagram per send keeps the peer in step with the table.
        const Bytes got = peer_.receive();
        ASSERT_EQ(got.size(), 16u) << std::hex << c.type;
        uint32_t type;
        std::memcpy(&type, &got[4], 4);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(RmgRequestRetry, c.retry) << std::hex << c.type;
    }
}

TEST_F(RmgComm, AnUnknownTypeIsCountedAndNotSent)
{
    for (uint32_t type : {0x20002071u, 0x20002013u, 0x20002001u, 0u}) {
        RmgCommSend(type, 3, 5);
        EXPECT_EQ(RmgError[RMGERR_UDP_COMMSEND].last, type);
        // The info column takes the flags argument, 5, and not the reason, 3.
        EXPECT_EQ(RmgError[RMGERR_UDP_COMMSEND].info, 5u);
    }
    EXPECT_EQ(RmgError[RMGERR_UDP_COMMSEND].count, 4u);
    RmgCommSend(RMG_FAILURE, 5, 0);  // the next datagram is the valid one
    const Bytes got = peer_.receive();
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[4], 0x12);
    EXPECT_EQ(got[10], 5);
}

// A missing datagram is shown by order instead of a timeout: had the heartbeat gone out, it would
// be read first and byte 4 would be 0x11, not the 0x12 of RMG_FAILURE.
TEST_F(RmgComm, StandaloneSendsNothing)
{
    RmgStandAlone = 1;
    RmgCommSend(RMG_HEARTBEAT, 0, 0);
    RmgStandAlone = 0;
    RmgCommSend(RMG_FAILURE, 0, 0);
    const Bytes got = peer_.receive();
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[4], 0x12) << "the heartbeat sent while standalone arrived";
}

TEST_F(RmgComm, DatagramsFromTheMateBecomeEvents)
{
    const auto got = receive({message(RMG_HEARTBEAT, 1, 0, 1, 0), message(RMG_SWOVERRQST, 1, 0, 2, 1),
                              message(RMG_ACTVRQST, 1, 0, 7, 0), message(RMG_DNSWOVCFM, 1, 0, 0, 0x80)},
                             peer_);
    // The event value is the network status, plus 0x10000 when the extracting byte is not zero.
    // Status 2 with extracting 1 gives 0x10002; an extracting byte of 0x80 with status 0 still
    // gives just 0x10000.
    const std::vector<RmgPostRecorder::Event> want = {
        {RMG_HEARTBEAT, 1}, {RMG_SWOVERRQST, 0x10002}, {RMG_ACTVRQST, 7}, {RMG_DNSWOVCFM, 0x10000}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(RmgMateNodeNum, 1);
    EXPECT_TRUE(rec_.traces().empty());
}

TEST_F(RmgComm, OnlyTheMatesAddressAndPortAreHeard)
{
    Peer stranger;  // the mate's address, another port
    ASSERT_NE(stranger.port, 0);
    // The closing heartbeat still comes from the mate's own port, so an empty result means the
    // stranger's datagram was ignored while the receiver kept running.
    EXPECT_TRUE(receive({message(RMG_FAILURE, 1, 0, 1, 0)}, stranger).empty());
    EXPECT_TRUE(rec_.traces().empty());
}

TEST_F(RmgComm, MalformedDatagramsAreDroppedWithAWarning)
{
    Bytes badSignature = message(RMG_HEARTBEAT, 1, 0, 1, 0);
    std::memcpy(badSignature.data(), "XXXX", 4);
    // Signature and type stay intact in the first 10 bytes, so the length alone is the ground for
    // dropping it.
    Bytes shortOne = message(RMG_FAILURE, 1, 0, 1, 0);
    shortOne.resize(10);
    // The empty datagram is legal in UDP, and reading length 0 must not be taken for the end of
    // input: the two bad types after it still have to be reported.
    const auto got = receive({badSignature, shortOne, Bytes{}, message(0x20002071, 1, 0, 1, 0),
                              message(0x20002013, 1, 0, 1, 0)},
                             peer_);
    EXPECT_TRUE(got.empty());
    const std::vector<std::string> want = {
        "WARNING: RMG message w/invalid signature ignored [0x58585858]",
        "WARNING: RMG message too short ignored [len=10]",
        "WARNING: RMG message too short ignored [len=0]",
        "WARNING: RMG message w/invalid type ignored [0x20002071]",
        "WARNING: RMG message w/invalid type ignored [0x20002013]",
    };
    const auto traces = rec_.traces();
    ASSERT_EQ(traces.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(traces[i].text, want[i]);
        EXPECT_EQ(traces[i].severity, 1u);
    }
}

TEST_F(RmgComm, AnOverlongDatagramIsReportedOnStandardError)
{
    Bytes longOne = message(RMG_HEARTBEAT, 1, 0, 1, 0);
    // A valid heartbeat with four bytes too many, so nothing but its length can be objected to.
    longOne.resize(20, 0xAA);
    testing::internal::CaptureStderr();
    // The capture has to span the whole call, since the receiver writes the warning while
    // receive() waits for the marker.
    const auto got = receive({longOne}, peer_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(err, "WARNING: message from 127.0.0.1 too long [len=20], discarded\n");
    EXPECT_TRUE(rec_.traces().empty());
}

TEST_F(RmgComm, TheDuplicateNodeWarningComesOnceAndTheEventsStillPass)
{
    // The fixture's own node is 2; only this test sends as node 2.
    const auto got = receive({message(RMG_HEARTBEAT, 2, 0, 1, 0), message(RMG_HEARTBEAT, 2, 0, 1, 0)}, peer_);
    EXPECT_EQ(got.size(), 2u);
    // Once per process, also when the test is repeated.
    static size_t warnings = 0;
    const auto traces = rec_.traces();
    // Adds up over repeated runs in one process: the first contributes one warning, later ones
    // none, so the total stays 1.
    warnings += traces.size();
    EXPECT_EQ(warnings, 1u);
    for (const auto &t : traces) {
        EXPECT_EQ(t.text, "WARNING: Dupliate node numbers detected [2]");
        EXPECT_EQ(t.severity, 1u);
    }
}

TEST_F(RmgComm, ReasonsAreCountedAndAnyReasonIsHandled)
{
    const auto got = receive({message(RMG_ACTVREJ, 1, 4, 0, 0), message(RMG_TKOVERREJ, 1, 9, 0, 0),
                              message(RMG_ACTVCFM, 1, 0, 0, 0)},
                             peer_);
    const std::vector<RmgPostRecorder::Event> want = {{RMG_ACTVREJ, 0}, {RMG_TKOVERREJ, 0}, {RMG_ACTVCFM, 0}};
    EXPECT_EQ(got, want);
    // Two of the three messages carry a reason, 4 and then 9; the confirmation with reason 0 is
    // not counted. The row keeps the type and reason of the later one.
    EXPECT_EQ(RmgError[RMGERR_MESSAGE].count, 2u);
    EXPECT_EQ(RmgError[RMGERR_MESSAGE].last, RMG_TKOVERREJ);
    EXPECT_EQ(RmgError[RMGERR_MESSAGE].info, 9u);
    // The last reject's reason stays the one to show: later messages without one leave it.
    EXPECT_EQ(RmgLastReason(), 9);
    receive({message(RMG_SWOVERREJ, 1, 1, 0, 0)}, peer_);
    EXPECT_EQ(RmgLastReason(), 1);
    // The confirmation carries reason 5 but is no reject, so the 1 from SWOVERREJ stays.
    receive({message(RMG_DNSWOVRQST, 1, 0, 0, 0), message(RMG_HEARTBEAT, 1, 0, 1, 0), message(RMG_ACTVCFM, 1, 5, 0, 0)},
            peer_);
    EXPECT_EQ(RmgLastReason(), 1);
}

TEST_F(RmgComm, ClosingEndsTheReceiverQuietlyAndFreesThePort)
{
    RmgRequireQuit = 1;  // even with -q, the closed link ends the receiver
    RmgCommCleanup();
    open_ = false;
    EXPECT_EQ(rec_.printed(), "");
    RmgCommSend(RMG_HEARTBEAT, 0, 0);  // nothing to send on: counted
    EXPECT_EQ(RmgError[RMGERR_UDP_COMMSEND].count, 1u);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(local());
    // No address is set, so this binds the port on every local address without asking for reuse;
    // it succeeds only if the link's socket is really gone.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << "the link's socket is still open";
    close(fd);
}

// The daemon's own path: the event goes with RmgSendEvent to the controller's queue on CtlrFsmCmdHd.
TEST_F(RmgComm, TheEventReachesTheControllerQueue)
{
    OrvQueue queue = 0;
    OrvContext context = 0;
    ASSERT_EQ(orvCreateQueue(nullptr, 0, &queue), 0);
    ASSERT_EQ(orvCreateContext(queue, 0, "RMGCMD", &context), 0);
    // Set as the daemon sets them: before the receiver starts.
    RmgCommCleanup();
    const OrvContext saved = CtlrFsmCmdHd;
    CtlrFsmCmdHd = context;
    rec_.postToDaemon();
    // Opens the link again on the port SetUp found, now with the context and the posting route in
    // place.
    ASSERT_EQ(RmgCommInit(), 0) << rec_.printed();
    peer_.sendTo(local(), message(RMG_SWOVERRQST, 1, 0, 2, 1));
    FrameworkEvent ev{};
    // The recorder's marker is of no use on this route, so the test waits on the queue itself, for
    // up to 5 seconds.
    EXPECT_EQ(orvWaitEvent(queue, &ev, 5000), 0);
    EXPECT_EQ(ev.id, RMG_SWOVERRQST);
    EXPECT_EQ(ev.value, 0x10002u);
    EXPECT_EQ(ev.context, context);
    // The link is closed before the context is restored and the queue destroyed, so the receiver
    // can't post to a queue that no longer exists.
    RmgCommCleanup();
    open_ = false;
    CtlrFsmCmdHd = saved;
    orvDestroyQueue(queue);
}

// Does without the fixture, whose SetUp insists on opening the link. The peer's own socket
// occupies the port instead.
TEST(RmgCommOpen, ALocalPortInUseFails)
{
    RmgPostRecorder rec;
    Peer taken;
    ASSERT_NE(taken.port, 0);
    const int16_t saved = RmgLocalPort;
    RmgLocalPort = static_cast<int16_t>(taken.port);
    EXPECT_EQ(RmgCommInit(), -1);
    // 98 is EADDRINUSE on Linux.
    EXPECT_EQ(rec.printed(), "ERROR: Unable to bind socket, error 98");
    RmgLocalPort = saved;
}

}  // namespace
