// The mate link: 16-byte datagrams over UDP, one receiver thread that turns each datagram from the
// mate into a controller event, and the sender of the controller's messages.
#include "rmg.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The open link. g_mu guards it against a send while it opens or closes (a send holds it until the
// datagram is out); the receiver reads only the socket and the mate's address, which stay as they
// are until it has ended.
std::mutex g_mu;
int g_sock = -1;
bool g_haveThread = false;
pthread_t g_thread;
sockaddr_in g_mate{};
std::atomic<bool> g_closing{false};
std::atomic<bool> g_dupWarned{false};

int post_event(uint32_t event, uint32_t value) { return RmgSendEvent(CtlrFsmCmdHd, event, value); }

bool is_request(uint32_t type) { return RmgIsMsgType(type) && (type & 0xF) == 1 && type != RMG_HEARTBEAT; }
bool is_reject(uint32_t type) { return RmgIsMsgType(type) && (type & 0xF) == 3; }

bool from_mate(const sockaddr_in &from)
{
    return from.sin_family == AF_INET && from.sin_addr.s_addr == g_mate.sin_addr.s_addr &&
           from.sin_port == g_mate.sin_port;
}

// One datagram of len bytes (at most 16 of them in data) from the mate.
void handle_datagram(const uint8_t *data, size_t len)
{
    RmgRxMsg msg;
    char text[80];
    switch (RmgMsgDecode(data, len, &msg)) {
    case RMG_RX_SHORT:
        snprintf(text, sizeof text, "WARNING: RMG message too short ignored [len=%d]", static_cast<int>(len));
        RmgCommOut.trace(1, text);
        return;
    case RMG_RX_LONG:  // the receive loop reports these before the source check
        return;
    case RMG_RX_BAD_SIGNATURE:
        snprintf(text, sizeof text, "WARNING: RMG message w/invalid signature ignored [0x%lx]",
                 static_cast<unsigned long>(msg.signature));
        RmgCommOut.trace(1, text);
        return;
    case RMG_RX_BAD_TYPE:
        snprintf(text, sizeof text, "WARNING: RMG message w/invalid type ignored [0x%X]", msg.type);
        RmgCommOut.trace(1, text);
        return;
    case RMG_RX_POST:
        break;
    }
    RmgMateNodeNum = msg.node;
    if (msg.node == RmgNodeNum && !g_dupWarned.exchange(true)) {
        snprintf(text, sizeof text, "WARNING: Dupliate node numbers detected [%d]", msg.node);
        RmgCommOut.trace(1, text);
    }
    if (msg.reason != 0)
        RmgCountError(RMGERR_MESSAGE, msg.type, msg.reason);
    // Kept here, not taken from the counter: a later datagram without a reason must not change it.
    if (is_reject(msg.type))
        RmgSetLastReason(msg.reason);
    RmgCommOut.post(msg.type, msg.value);
}

void *recv_thread(void *)
{
    const int sock = g_sock;
    for (;;) {
        uint8_t buf[sizeof(RmgMsg)];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC: the result is the datagram's real length, so an over-long one is seen.
        const ssize_t n = recvfrom(sock, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR || err == ECONNREFUSED)
                continue;
            if (!g_closing)
                RmgPrintf("Socket receive failed %ld\n", static_cast<long>(err));
            if (g_closing || !RmgRequireQuit)
                break;
            continue;
        }
        if (n == 0 && g_closing)  // the link was shut down
            break;
        if (static_cast<size_t>(n) > sizeof buf) {
            char addr[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
            fprintf(stderr, "WARNING: message from %s too long [len=%d], discarded\n", addr, static_cast<int>(n));
            continue;
        }
        if (!from_mate(from))
            continue;
        handle_datagram(buf, static_cast<size_t>(n));
    }
    return nullptr;
}

// The mate's IPv4 address: a dotted address, else the first address of a host-name lookup.
bool mate_address(const char *name, in_addr *addr)
{
    if (name[0] == '\0') {
        addr->s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    if (inet_pton(AF_INET, name, addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return false;
    *addr = reinterpret_cast<const sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

}  // namespace

RmgCommOutputs RmgCommOut = {post_event, RmgTrace};

int RmgCommInit()
{
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_sock >= 0)  // already open
        return 0;
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        RmgPrintf("ERROR: Unable to create socket, error %d", errno);
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(RmgLocalPort));
    sockaddr_in mate{};
    mate.sin_family = AF_INET;
    mate.sin_port = htons(static_cast<uint16_t>(RmgRemotePort));
    if (!mate_address(RmgMateNodeName, &mate.sin_addr)) {
        RmgPrintf("ERROR: invalid mate IP address/host name [%s]\n", RmgMateNodeName);
        close(sock);
        return -1;
    }
    if (bind(sock, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        RmgPrintf("ERROR: Unable to bind socket, error %d", errno);
        close(sock);
        return -1;
    }
    g_mate = mate;
    g_sock = sock;
    g_closing = false;
    // Joinable rather than detached: closing the link waits for it before the socket goes.
    const int rc = pthread_create(&g_thread, nullptr, recv_thread, nullptr);
    if (rc != 0) {
        RmgPrintf("ERROR: Unable to create receiver thread, error %ld", static_cast<long>(rc));
        close(sock);
        g_sock = -1;
        return -1;
    }
    g_haveThread = true;
    return 0;
}

void RmgCommCleanup()
{
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_sock < 0)
        return;
    g_closing = true;
    shutdown(g_sock, SHUT_RDWR);  // the receiver now reads 0 bytes and ends
    if (g_haveThread) {
        pthread_join(g_thread, nullptr);
        g_haveThread = false;
    }
    close(g_sock);
    g_sock = -1;
}

void RmgCommSend(uint32_t type, uint8_t reason, uint32_t flags)
{
    if (RmgStandAlone)
        return;
    char text[80];
    if (!RmgIsMsgType(type)) {
        snprintf(text, sizeof text, "Unknown message type [0x%X]\n", type);
        LogError("RmgCommSend", text);
        RmgCountError(RMGERR_UDP_COMMSEND, type, flags);
        return;
    }
    if (is_request(type))
        RmgRequestRetry = static_cast<uint8_t>(flags & RMG_SEND_RETRY);
    uint8_t bytes[sizeof(RmgMsg)];
    RmgMsgEncode(type, static_cast<uint8_t>(RmgNodeNum), reason, RmgNetworkStatus, (flags & RMG_SEND_EXTRACTING) != 0,
                 bytes);
    // Sent under the lock: a close in the meantime would leave the number to another descriptor.
    int err = 0;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        if (g_sock < 0)
            err = EBADF;
        else if (sendto(g_sock, bytes, sizeof bytes, 0, reinterpret_cast<const sockaddr *>(&g_mate), sizeof g_mate) !=
                 static_cast<ssize_t>(sizeof bytes))
            err = errno;
    }
    if (err != 0) {
        snprintf(text, sizeof text, "RMG Unable to send message [0x%X], error %ld\n", type, static_cast<long>(err));
        LogError("RmgCommSend", text);
        RmgCountError(RMGERR_UDP_COMMSEND, type, static_cast<uint32_t>(err));
    }
}
