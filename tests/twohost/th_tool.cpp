// th_tool: the instruments of the two-host harness, all stamped with the monotonic clock (one clock
// for every namespace of the machine).
//   th_tool now                                  the clock in nanoseconds
//   th_tool rec IFNAME FILE                      records every UDP datagram seen on the interface
//   th_tool inject SRC SPORT DST DPORT HEX...    sends a UDP datagram per HEX, with any source address
//   th_tool stamp RAWFILE STAMPEDFILE            copies standard input, and each line with its time
//   th_tool events PORT BOARD FILE               a raw HMI event stream: each status record, timed
//   th_tool listen PORT FILE                     a UDP socket on the port: each datagram, timed
// rec, events and listen print "ready" on standard output once they listen, and run until SIGTERM
// or SIGINT. Recorded line: "<ns> <in|out> <src>:<sport> <dst>:<dport> <payload hex>"; event line:
// "<ns> code=<n> board=<n>"; received line: "<ns> <src>:<sport> <payload hex>". rec and listen
// stamp a datagram with the kernel's time of its passing, not the time they read it.
#include "ips_frame.h"
#include "th_packet.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

// SIGTERM and SIGINT end the blocking calls (no restart), so the loops see the flag.
void catch_stop() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

unsigned long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ull + static_cast<unsigned long long>(ts.tv_nsec);
}

// The kernel's receive time of each datagram of the socket from now on: a stamp taken once the
// instrument is scheduled would come late on a busy machine, and a late stamp of a datagram leaving
// A would make the link's delay look shorter than it is.
void stamp_in_kernel(int fd) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

// recvfrom that also gives the datagram's time on the monotonic clock: the kernel's stamp (on the
// real-time clock) moved by the clocks' current difference, or the time of return without one.
ssize_t recv_stamped(int fd, void *buf, size_t size, void *from, socklen_t *len, unsigned long long &t) {
    iovec iov{buf, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr msg{};
    msg.msg_name = from;
    msg.msg_namelen = *len;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &msg, 0);
    t = now_ns();
    if (n < 0)
        return n;
    *len = msg.msg_namelen;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec k{}, real{};
        std::memcpy(&k, CMSG_DATA(c), sizeof k);
        clock_gettime(CLOCK_REALTIME, &real);
        const long long ago = (static_cast<long long>(real.tv_sec) - k.tv_sec) * 1000000000ll + (real.tv_nsec - k.tv_nsec);
        if (ago >= 0 && static_cast<unsigned long long>(ago) < t)
            t -= static_cast<unsigned long long>(ago);
    }
    return n;
}

int usage() {
    std::fprintf(stderr, "usage: th_tool now | rec IFNAME FILE | inject SRC SPORT DST DPORT HEX... | "
                         "stamp RAWFILE STAMPEDFILE | events PORT BOARD FILE | listen PORT FILE\n");
    return 2;
}

bool parse_port(const char *s, uint16_t &port) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end || v < 1 || v > 65535)
        return false;
    port = static_cast<uint16_t>(v);
    return true;
}

std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

int nibble(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parse_hex(const char *text, std::vector<uint8_t> &out) {
    const size_t n = std::strlen(text);
    if (n % 2)
        return false;
    for (size_t i = 0; i < n; i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

std::string addr(uint32_t a) {
    char b[INET_ADDRSTRLEN];
    const uint32_t be = htonl(a);
    inet_ntop(AF_INET, &be, b, sizeof b);
    return b;
}

FILE *open_log(const char *path) {
    FILE *f = std::fopen(path, "w");
    if (!f)
        std::fprintf(stderr, "th_tool: %s: %s\n", path, std::strerror(errno));
    else
        setvbuf(f, nullptr, _IOLBF, 0);
    return f;
}

// The log of a listening instrument; "ready" tells the harness that it listens.
FILE *ready_log(const char *path) {
    FILE *f = open_log(path);
    if (f) {
        std::printf("ready\n");
        std::fflush(stdout);
    }
    return f;
}

int rec(const char *ifname, const char *path) {
    const unsigned index = if_nametoindex(ifname);
    if (!index) {
        std::fprintf(stderr, "th_tool: no interface %s\n", ifname);
        return 1;
    }
    // Every protocol: only such sockets see the packets that leave too; IPv4 is picked below.
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = static_cast<int>(index);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sll), sizeof sll) < 0) {
        std::fprintf(stderr, "th_tool: packet socket on %s: %s\n", ifname, std::strerror(errno));
        return 1;
    }
    stamp_in_kernel(fd);
    FILE *f = ready_log(path);
    if (!f)
        return 1;
    std::vector<uint8_t> buf(65536);
    while (!g_stop) {
        sockaddr_ll from{};
        socklen_t len = sizeof from;
        unsigned long long t = 0;
        const ssize_t n = recv_stamped(fd, buf.data(), buf.size(), &from, &len, t);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "th_tool: receive: %s\n", std::strerror(errno));
            break;
        }
        th::UdpView v;
        if (from.sll_protocol != htons(ETH_P_IP) || !th::parse_udp(buf.data(), static_cast<size_t>(n), v))
            continue;
        std::fprintf(f, "%llu %s %s:%u %s:%u %s\n", t, from.sll_pkttype == PACKET_OUTGOING ? "out" : "in",
                     addr(v.src).c_str(), v.sport, addr(v.dst).c_str(), v.dport, hex(v.payload, v.length).c_str());
    }
    std::fclose(f);
    close(fd);
    return 0;
}

// An IPv4 UDP datagram from src:sport to dst:dport, both checksums set.
std::vector<uint8_t> udp_packet(in_addr src, uint16_t sport, in_addr dst, uint16_t dport,
                                const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> pkt(28 + payload.size(), 0);
    uint8_t *ip = pkt.data(), *udp = ip + 20;
    ip[0] = 0x45;
    qb::store_be16(ip + 2, static_cast<uint16_t>(pkt.size()));
    ip[8] = 64;
    ip[9] = 17;
    std::memcpy(ip + 12, &src, 4);
    std::memcpy(ip + 16, &dst, 4);
    qb::store_be16(ip + 10, th::inet_checksum(ip, 20));
    qb::store_be16(udp, sport);
    qb::store_be16(udp + 2, dport);
    qb::store_be16(udp + 4, static_cast<uint16_t>(8 + payload.size()));
    std::copy(payload.begin(), payload.end(), udp + 8);
    // The pseudo-header: both addresses, the protocol and the UDP length.
    const uint32_t sum = qb::load_be16(ip + 12) + qb::load_be16(ip + 14) + qb::load_be16(ip + 16) +
                         qb::load_be16(ip + 18) + 17 + 8 + static_cast<uint32_t>(payload.size());
    const uint16_t c = th::inet_checksum(udp, 8 + payload.size(), sum);
    qb::store_be16(udp + 6, c ? c : 0xFFFF);
    return pkt;
}

int inject(int argc, char **argv) {
    in_addr src{}, dst{};
    uint16_t sport = 0, dport = 0;
    if (inet_pton(AF_INET, argv[0], &src) != 1 || !parse_port(argv[1], sport) || inet_pton(AF_INET, argv[2], &dst) != 1 ||
        !parse_port(argv[3], dport))
        return usage();
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 4; i < argc; ++i) {
        std::vector<uint8_t> payload;
        if (!parse_hex(argv[i], payload) || payload.size() > 1400)
            return usage();
        packets.push_back(udp_packet(src, sport, dst, dport, payload));
    }
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0) {
        std::fprintf(stderr, "th_tool: raw socket: %s\n", std::strerror(errno));
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = dst;
    for (const auto &pkt : packets)
        if (sendto(fd, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
            std::fprintf(stderr, "th_tool: raw send: %s\n", std::strerror(errno));
            return 1;
        }
    close(fd);
    return 0;
}

bool write_all(FILE *f, const char *p, size_t n) { return std::fwrite(p, 1, n, f) == n && std::fflush(f) == 0; }

int stamp(const char *raw_path, const char *stamped_path) {
    FILE *raw = open_log(raw_path), *stamped = open_log(stamped_path);
    if (!raw || !stamped)
        return 1;
    std::string line;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const unsigned long long t = now_ns();
        if (!write_all(raw, buf, static_cast<size_t>(n)))
            return 1;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                line += buf[i];
                continue;
            }
            std::fprintf(stamped, "%llu %s\n", t, line.c_str());
            line.clear();
        }
    }
    if (!line.empty())
        std::fprintf(stamped, "%llu %s\n", now_ns(), line.c_str());
    std::fclose(raw);
    std::fclose(stamped);
    return 0;
}

int events(const char *port_text, const char *board_text, const char *path) {
    uint16_t port = 0;
    const int board = std::atoi(board_text);
    if (!parse_port(port_text, port) || board < 1 || board > 255)
        return usage();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
        std::fprintf(stderr, "th_tool: connect to port %u: %s\n", port, std::strerror(errno));
        return 1;
    }
    // The opening message of an event stream, behind libips's length word.
    uint8_t open[12] = {0, 0, 0, 8, 13, 0, 0, static_cast<uint8_t>(board), 'H', 'M', 0, 0};
    if (send(fd, open, sizeof open, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof open)) {
        std::fprintf(stderr, "th_tool: send: %s\n", std::strerror(errno));
        return 1;
    }
    FILE *f = ready_log(path);
    if (!f)
        return 1;
    std::vector<uint8_t> pending;
    uint8_t buf[4096];
    while (!g_stop) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        const unsigned long long t = now_ns();
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.insert(pending.end(), buf, buf + n);
        std::deque<std::vector<uint8_t>> messages;
        bool corrupt = false;
        const size_t used = ips::split_frames(pending.data(), pending.size(), messages, corrupt);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
        for (const auto &m : messages) {
            uint8_t code = 0, b = 0;
            if (th::parse_status_record(m.data(), m.size(), code, b))
                std::fprintf(f, "%llu code=%u board=%u\n", t, code, b);
        }
        if (corrupt) {
            std::fprintf(stderr, "th_tool: corrupt event stream\n");
            break;
        }
    }
    std::fclose(f);
    close(fd);
    return 0;
}

int listen_udp(const char *port_text, const char *path) {
    uint16_t port = 0;
    if (!parse_port(port_text, port))
        return usage();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        std::fprintf(stderr, "th_tool: UDP port %u: %s\n", port, std::strerror(errno));
        return 1;
    }
    stamp_in_kernel(fd);
    FILE *f = ready_log(path);
    if (!f)
        return 1;
    uint8_t buf[2048];
    while (!g_stop) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        unsigned long long t = 0;
        const ssize_t n = recv_stamped(fd, buf, sizeof buf, &from, &len, t);
        if (n < 0) {
            if (errno == EINTR || errno == ECONNREFUSED)
                continue;
            break;
        }
        std::fprintf(f, "%llu %s:%u %s\n", t, addr(ntohl(from.sin_addr.s_addr)).c_str(), ntohs(from.sin_port),
                     hex(buf, static_cast<size_t>(n)).c_str());
    }
    std::fclose(f);
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    const std::string cmd = argv[1];
    catch_stop();
    if (cmd == "now" && argc == 2) {
        std::printf("%llu\n", now_ns());
        return 0;
    }
    if (cmd == "rec" && argc == 4)
        return rec(argv[2], argv[3]);
    if (cmd == "inject" && argc >= 7)
        return inject(argc - 2, argv + 2);
    if (cmd == "stamp" && argc == 4)
        return stamp(argv[2], argv[3]);
    if (cmd == "events" && argc == 5)
        return events(argv[2], argv[3], argv[4]);
    if (cmd == "listen" && argc == 4)
        return listen_udp(argv[2], argv[3]);
    return usage();
}
