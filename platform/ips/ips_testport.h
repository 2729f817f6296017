// For tests: a free port of the loopback address, and QB_IPS_PORT pointed at it, so that tests
// running side by side each have a port of their own.
#ifndef IPS_TESTPORT_H
#define IPS_TESTPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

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

} // namespace ipstest

#endif
