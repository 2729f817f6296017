// For tests: a free port of the loopback address, and QB_IPS_PORT pointed at it, so that tests
// running side by side each have a port of their own; one message read or written on a stream,
// with a bound.
#ifndef IPS_TESTPORT_H
#define IPS_TESTPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ips.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace ipstest {

inline uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    close(fd);
    return ntohs(sa.sin_port);
}

// Points every acceptor and connector of the process at a free port; returns it.
inline uint16_t use_free_port() {
    const uint16_t p = free_port();
    setenv("QB_IPS_PORT", std::to_string(p).c_str(), 1);
    return p;
}

// Whether a socket of this network namespace listens on the TCP port of the loopback address or of
// every address (read from /proc/net/tcp, so that the listener sees no connection of the probe).
inline bool listening(uint16_t port) {
    char loopback[32], any[32];
    std::snprintf(loopback, sizeof loopback, "0100007F:%04X 00000000:0000 0A", port);
    std::snprintf(any, sizeof any, "00000000:%04X 00000000:0000 0A", port);
    std::ifstream in("/proc/net/tcp");
    for (std::string line; std::getline(in, line);)
        if (line.find(loopback) != std::string::npos || line.find(any) != std::string::npos)
            return true;
    return false;
}

// The next message of the stream: result 0; -1 when none came within ms; else the stream's result
// (-6 when the peer closed).
inline std::vector<uint8_t> read_message(IpsHandle s, int &result, int ms) {
    pollfd *w = nullptr;
    ipsIPCGetWaitObject(s, &w);
    uint8_t buf[2048];
    result = ipsIPCReadStream(s, buf, sizeof buf, 0, 0);
    if (result != IPS_PENDING)
        return {};
    if (ipsIPCWait(w, ms) != 0) {
        result = -1;
        return {};
    }
    IpsCompletion c{};
    result = ipsIPCCommandComplete(s, &c);
    return result == 0 ? std::vector<uint8_t>(buf, buf + c.bytes) : std::vector<uint8_t>{};
}

// Writes one message: 0; -1 when it did not go out within ms; else the stream's result.
inline int write_message(IpsHandle s, const std::vector<uint8_t> &b, int ms) {
    pollfd *w = nullptr;
    ipsIPCGetWaitObject(s, &w);
    if (ipsIPCWriteStream(s, b.data(), static_cast<uint32_t>(b.size()), 0, 0) != IPS_PENDING)
        return -1;
    if (ipsIPCWait(w, ms) != 0)
        return -1;
    IpsCompletion c{};
    return ipsIPCCommandComplete(s, &c);
}

} // namespace ipstest

#endif
