// A UDP peer of hapair's mate link on the loopback address, for the tests: a socket at a free port
// that fits the link's 16-bit signed port settings.
#ifndef RMG_UDP_PEER_H
#define RMG_UDP_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace rmgtest {

using Bytes = std::vector<uint8_t>;

// Ports must fit the 16-bit signed settings: 1..32766.
inline uint16_t random_port()
{
    static std::mt19937 rng(std::random_device{}());
    return static_cast<uint16_t>(std::uniform_int_distribution<int>(20000, 32766)(rng));
}

// A UDP socket on 127.0.0.1 at a free port below 32767.
struct Peer {
    int fd = -1;
    uint16_t port = 0;
    Peer()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        for (int tries = 0; tries < 200; ++tries) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(random_port());
            if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                port = ntohs(a.sin_port);
                return;
            }
        }
    }
    ~Peer() { close(fd); }
    void sendTo(uint16_t to, const Bytes &b) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        ASSERT_EQ(sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a),
                  static_cast<ssize_t>(b.size()));
    }
    // The next datagram (waits at most 5 s); empty when none came.
    Bytes receive(int timeoutMs = 5000, sockaddr_in *from = nullptr) const
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1)
            return {};
        Bytes b(64);
        sockaddr_in src{};
        socklen_t len = sizeof src;
        const ssize_t n = recvfrom(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&src), &len);
        if (from)
            *from = src;
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }
};

}  // namespace rmgtest

#endif
