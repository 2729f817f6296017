// libips: accept and connect on the loopback address, message framing, the pending operations and
// their completions, the wait object and the peer's close.
#include "ips.h"
#include "ips_testport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

uint16_t freePort() { return ipstest::free_port(); }

// Gives each test a connected pair of streams on a port of its own. The handles start at 0, which
// is never a handle, so TearDown can tell which streams were created.
struct Pair : ::testing::Test {
    uint16_t port = freePort();
    IpsHandle acceptor = 0, server = 0, client = 0;
    pollfd *acceptWait = nullptr, *serverWait = nullptr, *clientWait = nullptr;

    void SetUp() override {
        ASSERT_EQ(ipsIPCCreateAcceptor(port, 1, &acceptor), 0);
        ASSERT_EQ(ipsIPCGetWaitObject(acceptor, &acceptWait), 0);
        // The accept is started before any client exists. The server handle can be used from here
        // on, although its connection comes later.
        ASSERT_EQ(ipsIPCCreateAcceptorStream(acceptor, 0, &server), IPS_PENDING);
        IpsCompletion c{};
        EXPECT_EQ(ipsIPCCommandComplete(server, &c), IPS_PENDING); // nobody has connected yet
        ASSERT_EQ(ipsIPCCreateConnectorStream(0, port, 1, 15000, &client), 0);
        // The signal comes on the acceptor's wait object, while the completion is taken through
        // the new stream's handle.
        ASSERT_EQ(ipsIPCWait(acceptWait, 5000), 0);
        ASSERT_EQ(ipsIPCCommandComplete(server, &c), 0);
        EXPECT_EQ(c.failed, 0u);
        EXPECT_EQ(c.isRead, 0u);
        EXPECT_EQ(ipsIPCWait(acceptWait, 0), IPS_PENDING); // the accept was taken
        ASSERT_EQ(ipsIPCGetWaitObject(server, &serverWait), 0);
        ASSERT_EQ(ipsIPCGetWaitObject(client, &clientWait), 0);
        EXPECT_EQ(serverWait->events, POLLIN | POLLPRI);
        EXPECT_EQ(serverWait->revents, 0);
    }
    // GoogleTest calls this even when an assertion in SetUp failed, so a stream may still be 0. A
    // test that destroys a stream itself must set the handle back to 0, or it would be destroyed a
    // second time here.
    void TearDown() override {
        if (client)
            ipsIPCDestroyStream(client);
        if (server)
            ipsIPCDestroyStream(server);
        ipsIPCDestroyAcceptor(acceptor);
    }
    // Waits for one completion and takes it. The record starts as 9, 9, 9, values that no test
    // here expects, so a field left unwritten shows up in the comparisons. The checks are EXPECT
    // because an ASSERT macro cannot leave a function that returns a value.
    static IpsCompletion complete(IpsHandle s, pollfd *w, int expect = 0) {
        IpsCompletion c{9, 9, 9};
        EXPECT_EQ(ipsIPCWait(w, 5000), 0);
        EXPECT_EQ(ipsIPCCommandComplete(s, &c), expect);
        return c;
    }
};

TEST_F(Pair, OneWriteIsOneReadAndALongerMessageComesInTwo) {
    IpsCompletion c{};
    EXPECT_EQ(ipsIPCCommandComplete(client, &c), IPS_BAD_COMMAND); // nothing pending
    ASSERT_EQ(ipsIPCWriteStream(client, "abcdefgh", 8, 0, 0), IPS_PENDING);
    c = complete(client, clientWait);
    EXPECT_EQ(c.failed, 0u);
    EXPECT_EQ(c.bytes, 8u);
    EXPECT_EQ(c.isRead, 0u);
    // This write is accepted because the completion of the first one has been taken. Both messages
    // are written before the server reads, so the reads below show that the stream keeps them
    // apart.
    ASSERT_EQ(ipsIPCWriteStream(client, "0123456789", 10, 0, 0), IPS_PENDING);
    complete(client, clientWait);

    char buf[16] = {};
    ASSERT_EQ(ipsIPCReadStream(server, buf, sizeof buf, 0, 0), IPS_PENDING);
    c = complete(server, serverWait);
    EXPECT_EQ(c.bytes, 8u);
    EXPECT_EQ(c.isRead, 1u);
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");
    // With room for four of the ten bytes, this read ends with "0123" and the other six bytes stay
    // for the next read.
    ASSERT_EQ(ipsIPCReadStream(server, buf, 4, 0, 0), IPS_PENDING);
    c = complete(server, serverWait);
    EXPECT_EQ(std::string(buf, c.bytes), "0123");
    ASSERT_EQ(ipsIPCReadStream(server, buf, sizeof buf, 0, 0), IPS_PENDING);
    c = complete(server, serverWait);
    EXPECT_EQ(std::string(buf, c.bytes), "456789");
    EXPECT_EQ(ipsIPCWait(serverWait, 0), IPS_PENDING); // nothing left to report
}

TEST_F(Pair, CompletionsInOrderAndAReadReplacedByAnother) {
    char first[8] = {}, second[8] = {};
    ASSERT_EQ(ipsIPCReadStream(server, first, sizeof first, 0, 0), IPS_PENDING);
    ASSERT_EQ(ipsIPCReadStream(server, second, sizeof second, 0, 0), IPS_PENDING); // takes its place
    IpsCompletion c{};
    EXPECT_EQ(ipsIPCCommandComplete(server, &c), IPS_PENDING);
    ASSERT_EQ(ipsIPCWriteStream(server, "reply", 5, 0, 0), IPS_PENDING);
    EXPECT_EQ(ipsIPCWriteStream(server, "x", 1, 0, 0), IPS_FAILED); // one write at a time
    // Waits without taking the completion: the server's write has then finished before the client
    // sends "req", which fixes the order checked below.
    ASSERT_EQ(ipsIPCWait(serverWait, 5000), 0);
    ASSERT_EQ(ipsIPCWriteStream(client, "req", 3, 0, 0), IPS_PENDING);
    complete(client, clientWait);
    // The server's write finished first, then its read.
    c = complete(server, serverWait);
    EXPECT_EQ(c.isRead, 0u);
    EXPECT_EQ(c.bytes, 5u);
    c = complete(server, serverWait);
    EXPECT_EQ(c.isRead, 1u);
    EXPECT_EQ(std::string(second, 3), "req");
    EXPECT_EQ(first[0], 0);
}

TEST_F(Pair, PeerCloseSignalsAndCompletesWithClosed) {
    char buf[8];
    ASSERT_EQ(ipsIPCReadStream(server, buf, sizeof buf, 0, 0), IPS_PENDING);
    ipsIPCDestroyStream(client);
    client = 0;
    EXPECT_EQ(ipsIPCWait(serverWait, 5000), 0);
    IpsCompletion c{};
    EXPECT_EQ(ipsIPCCommandComplete(server, &c), IPS_CLOSED);
    EXPECT_EQ(ipsIPCCommandComplete(server, &c), IPS_CLOSED); // also with nothing pending
    EXPECT_EQ(ipsIPCWriteStream(server, "x", 1, 0, 0), IPS_CLOSED);
    char text[32];
    EXPECT_EQ(ipsIPCGetLastErrorString(server, text, sizeof text), 0);
    EXPECT_STREQ(text, "closed by the peer");
}

TEST(Ips, ConnectorRefusedAndThePortSetting) {
    const uint16_t port = freePort();
    IpsHandle s = 0;
    // free_port has closed its socket again, so nobody listens on the port and the connect is
    // refused instead of running into its timeout.
    EXPECT_EQ(ipsIPCCreateConnectorStream(0, port, 1, 1000, &s), IPS_FAILED);
    // QB_IPS_PORT replaces every port: an acceptor "on 4801" and a connector "to 1" meet.
    setenv("QB_IPS_PORT", std::to_string(port).c_str(), 1);
    IpsHandle a = 0, accepted = 0;
    ASSERT_EQ(ipsIPCCreateAcceptor(4801, 1, &a), 0);
    ASSERT_EQ(ipsIPCCreateAcceptorStream(a, 0, &accepted), IPS_PENDING);
    // The connect succeeds although this test does not take the accept's completion; the accepted
    // stream is destroyed in that state.
    EXPECT_EQ(ipsIPCCreateConnectorStream(0, 1, 1, 1000, &s), 0);
    unsetenv("QB_IPS_PORT");
    ipsIPCDestroyStream(s);
    ipsIPCDestroyStream(accepted);
    ipsIPCDestroyAcceptor(a);
    // A restarted acceptor gets the port again at once.
    ASSERT_EQ(ipsIPCCreateAcceptor(port, 1, &a), 0);
    ipsIPCDestroyAcceptor(a);
}

} // namespace
