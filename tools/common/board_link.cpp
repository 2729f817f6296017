/*
 * Exchanges board messages over a channel or a UDP socket, and the state of sock_ alone decides
 * which: send and wait test it on each call, so open_udp moves a link to UDP and close_udp puts it
 * back on the channel handle. Callers use one buffer layout either way, because the UDP paths skip
 * the space of the PacketHeader. The peer_ address set by open_udp is both the target of sends and
 * the filter for received datagrams.
 */
#include "board_link.h"

#include "qb_bytes.h"
#include "tool_time.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qbtool {

namespace {
constexpr int kUdpAttempts = 100;
constexpr int kUdpFirstPauseMs = 10;
constexpr int kUdpPauseMs = 100;
} // namespace

BoardLink::~BoardLink() { close_udp(); }

bool BoardLink::open_udp(in_addr addr) {
    close_udp();
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        std::printf("cannot open socket:%d", errno);
        return false;
    }
    const int fl = ::fcntl(s, F_GETFL);
    if (fl < 0 || ::fcntl(s, F_SETFL, fl | O_NONBLOCK) < 0) {
        std::printf("cannot set the socket to be nonblocking:%d", errno);
        ::close(s);
        return false;
    }
    // Stored only once the socket is non-blocking, so a failed open leaves the link on its
    // channel.
    sock_ = s;
    peer_ = sockaddr_in{};
    peer_.sin_family = AF_INET;
    peer_.sin_port = htons(kBoardUdpPort);
    peer_.sin_addr = addr;
    return true;
}

void BoardLink::close_udp() {
    if (sock_ >= 0)
        ::close(sock_);
    sock_ = -1;
}

int BoardLink::send(uint8_t *msg, size_t body_len) {
    if (sock_ >= 0) {
        const ssize_t n = ::sendto(sock_, msg + sizeof(PacketHeader), body_len, 0,
                                   reinterpret_cast<const sockaddr *>(&peer_), sizeof peer_);
        return n == static_cast<ssize_t>(body_len) ? 0 : -1;
    }
    qb::store_u16(msg + 4, static_cast<uint16_t>(sizeof(PacketHeader) + body_len));
    return chn_send(handle_, msg) == 0 ? 0 : -1;
}

LinkRc BoardLink::wait(uint8_t *buf, int32_t ms, size_t &body) {
    body = 0;
    if (sock_ < 0) {
        uint16_t len = static_cast<uint16_t>(kBoardMsgBuffer);
        const int rc = chn_wait_msg(handle_, buf, &len, tool_ms(ms));
        if (rc == 2)
            return LinkRc::Timeout;
        if (rc != 0)
            return LinkRc::Error;
        // A length that does not exceed the header gives 0 here, where the unsigned subtraction
        // would wrap.
        body = len > sizeof(PacketHeader) ? len - sizeof(PacketHeader) : 0;
        return LinkRc::Ok;
    }
    std::memset(buf, 0, sizeof(PacketHeader));
    tool_sleep_ms(kUdpFirstPauseMs);
    // Only an empty socket costs a pause: foreign datagrams and interrupted calls use up an
    // attempt at once, so the wait can end well before the nominal 100 x 100 ms.
    for (int attempt = 0; attempt < kUdpAttempts; ++attempt) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = ::recvfrom(sock_, buf + sizeof(PacketHeader), kUdpMsgBuffer, 0,
                                     reinterpret_cast<sockaddr *>(&from), &fl);
        if (n >= 0) {
            if (fl >= sizeof from && from.sin_family == AF_INET && from.sin_port == peer_.sin_port &&
                from.sin_addr.s_addr == peer_.sin_addr.s_addr) {
                body = static_cast<size_t>(n);
                return LinkRc::Ok;
            }
            continue; // not from the board: dropped, counted as an attempt
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            std::printf("socket receive failed %d", errno);
            return LinkRc::Error;
        }
        tool_sleep_ms(kUdpPauseMs);
    }
    return LinkRc::Timeout;
}

} // namespace qbtool
