// libips on TCP at 127.0.0.1: one engine thread moves the bytes of every stream (epoll), frames
// messages behind a 4-byte big-endian length and queues completions; the callers start operations
// and complete them under one library lock.
#include "ips.h"

#include "ips_frame.h"
#include "qb_bytes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Starting a read or write records it in the stream's entry and does at once what can be done; the
// engine thread does the rest when epoll reports the socket. Results queue up as Done records, and
// an eventfd stays readable while there is something to fetch. A caller therefore starts an
// operation, waits on that descriptor, then takes the result with ipsIPCCommandComplete. Entries
// are found by handle under the library lock, while the waits run without it. The accept flag
// keeps a connection's completion from being taken for a write's.
struct Done {
    IpsCompletion c;
    bool accept;
};

// One table entry, either an acceptor or a stream. It lives on the heap and keeps its address
// until destroyed, which the pollfd pointer given to callers relies on.
struct Stream {
    IpsHandle id = 0;
    int fd = -1;
    // Its descriptor is the eventfd, not the socket, so callers wake for completions and not for
    // raw bytes.
    pollfd wait{-1, POLLIN | POLLPRI, 0};
    // Whether the eventfd is readable now; it is written or read only when this changes.
    bool signalled = false;
    bool acceptor = false;
    std::deque<IpsHandle> accepting; // acceptor: streams waiting for a connection
    int readyAccepts = 0;            // acceptor: accepted streams not completed yet
    IpsHandle from = 0;              // an accepting stream: its acceptor
    // Whole messages, the first possibly shortened by a read that was too small for it.
    std::deque<Bytes> incoming;
    // Bytes behind the last whole message, kept until the rest of theirs arrives.
    Bytes partial;
    bool readPending = false;
    // The caller's memory. The engine thread may fill it later, so it must stay valid until the
    // read completes.
    uint8_t *readBuf = nullptr;
    uint32_t readSize = 0;
    bool writePending = false;
    // The message being sent, with its 4 length bytes; the first outSent bytes are already with
    // the kernel.
    Bytes out;
    size_t outSent = 0;
    uint32_t writeLength = 0;
    std::deque<Done> done;
    bool closed = false;
    std::string lastError = "no error";
};

std::mutex g_mu;
std::map<IpsHandle, std::unique_ptr<Stream>> g_table;
IpsHandle g_next = 1;
int g_ep = -1;

// The pointer is good only while the library lock is held, since another thread may destroy the
// entry afterwards.
Stream *find(IpsHandle h) {
    auto it = g_table.find(h);
    return it == g_table.end() ? nullptr : it->second.get();
}

// QB_IPS_PORT replaces the port for acceptors and connectors alike, so both ends still meet. A
// value that is not a whole number from 1 to 65535, such as "80x", is ignored.
uint16_t portFor(uint16_t port) {
    if (const char *p = std::getenv("QB_IPS_PORT")) {
        char *end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end != p && *end == 0 && v > 0 && v < 65536)
            return static_cast<uint16_t>(v);
    }
    return port;
}

// Writing adds 1 to the eventfd's count and makes it readable; one read sets the count back to 0.
void setSignal(Stream &s, bool want) {
    if (want == s.signalled || s.wait.fd < 0)
        return;
    uint64_t v = 1;
    if (want)
        (void)!::write(s.wait.fd, &v, sizeof v);
    else
        (void)!::read(s.wait.fd, &v, sizeof v);
    s.signalled = want;
}

// Must run after a change to done, closed or readyAccepts, or a waiting caller misses it. A closed
// stream stays signalled even with no results left, so waits on it return at once.
void update(Stream &s) { setSignal(s, s.acceptor ? s.readyAccepts > 0 : !s.done.empty() || s.closed); }

// EPOLLOUT is asked for only while bytes are unsent; a socket with room to send would otherwise
// wake the engine without end.
void watch(Stream &s) {
    if (s.fd < 0 || g_ep < 0)
        return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (s.out.size() > s.outSent ? static_cast<uint32_t>(EPOLLOUT) : 0u);
    ev.data.u64 = s.id;
    // MOD fails for a socket epoll does not know yet, and ADD then registers it.
    if (epoll_ctl(g_ep, EPOLL_CTL_MOD, s.fd, &ev) != 0)
        epoll_ctl(g_ep, EPOLL_CTL_ADD, s.fd, &ev);
}

// Hands the first waiting message to a pending read.
void deliver(Stream &s) {
    if (!s.readPending || s.incoming.empty())
        return;
    Bytes &m = s.incoming.front();
    // A read of 4 bytes on a 10-byte message completes with 4 and leaves 6 for the next read. An
    // empty message completes a read with length 0.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.readSize, m.size()));
    std::memcpy(s.readBuf, m.data(), n);
    if (n < m.size())
        m.erase(m.begin(), m.begin() + n); // the rest is the next read's
    else
        s.incoming.pop_front();
    s.readPending = false;
    s.done.push_back({{0, n, 1}, false});
}

// Sends as much as the socket takes. What is left goes out when the engine sees EPOLLOUT, so
// callers follow this with watch().
void flush(Stream &s) {
    while (s.outSent < s.out.size()) {
        const ssize_t w = ::send(s.fd, s.out.data() + s.outSent, s.out.size() - s.outSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            s.lastError = std::strerror(errno);
            s.closed = true;
            // The failed write gets a completion of its own, which is fetched before the close is
            // reported.
            if (s.writePending) {
                s.writePending = false;
                s.done.push_back({{1, 0, 0}, false});
            }
            s.out.clear();
            s.outSent = 0;
            return;
        }
        s.outSent += static_cast<size_t>(w);
    }
    // The write completes once the kernel has all its bytes, which does not mean the peer has read
    // them.
    if (s.outSent == s.out.size()) {
        s.out.clear();
        s.outSent = 0;
        if (s.writePending) {
            s.writePending = false;
            s.done.push_back({{0, s.writeLength, 0}, false});
        }
    }
}

// Reads the socket empty, then cuts messages out of everything gathered. Bytes that came just
// before a close are still framed, so their messages can be read.
void receive(Stream &s) {
    uint8_t buf[65536];
    for (;;) {
        const ssize_t r = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0) {
            s.partial.insert(s.partial.end(), buf, buf + r);
            continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (r < 0 && errno == EINTR)
            continue;
        s.lastError = r == 0 ? "closed by the peer" : std::strerror(errno);
        s.closed = true;
        break;
    }
    bool corrupt = false;
    const size_t at = ips::split_frames(s.partial.data(), s.partial.size(), s.incoming, corrupt);
    if (corrupt) {
        s.lastError = "corrupt message length";
        s.closed = true;
    }
    // Only the bytes used are dropped; the start of an unfinished message waits for the next call.
    s.partial.erase(s.partial.begin(), s.partial.begin() + static_cast<long>(at));
    // Epoll would go on reporting a closed socket. The descriptor itself stays open until
    // destroy().
    if (s.closed && g_ep >= 0)
        epoll_ctl(g_ep, EPOLL_CTL_DEL, s.fd, nullptr);
}

// Gives connections to waiting streams in the order those were created, until either runs out.
void acceptAll(Stream &a) {
    while (!a.accepting.empty()) {
        const int fd = ::accept4(a.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        Stream *s = find(a.accepting.front());
        a.accepting.pop_front();
        if (!s) {
            ::close(fd);
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        s->fd = fd;
        s->from = a.id;
        // The new stream gets the completion, while readyAccepts signals the acceptor, so a caller
        // can wait on either one.
        s->done.push_back({{0, 0, 0}, true});
        ++a.readyAccepts;
        watch(*s);
        update(*s);
    }
    update(a);
}

// Runs for the life of the process. It sleeps without the lock and holds it for a whole batch of
// events.
void engine() {
    epoll_event evs[64];
    for (;;) {
        const int n = epoll_wait(g_ep, evs, 64, -1);
        std::lock_guard<std::mutex> g(g_mu);
        for (int i = 0; i < n; ++i) {
            // Events carry the handle, not a pointer, because the entry may have been destroyed
            // between epoll_wait and the lock.
            Stream *s = find(static_cast<IpsHandle>(evs[i].data.u64));
            if (!s || s->fd < 0)
                continue;
            if (s->acceptor) {
                acceptAll(*s);
                continue;
            }
            if (evs[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                receive(*s);
            if ((evs[i].events & EPOLLOUT) && !s->closed)
                flush(*s);
            // Comes after receive(), so a read that was waiting gets a message that has just
            // arrived.
            deliver(*s);
            if (!s->closed)
                watch(*s);
            update(*s);
        }
    }
}

// poll on one descriptor for at most ms milliseconds (-1: no limit); a signal does not restart
// the time.
int pollFor(pollfd &p, int32_t ms) {
    // The end is fixed once; after a signal only the time left is waited.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        int left = -1;
        if (ms >= 0) {
            const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            left = rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
        }
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}

// A new entry of the table (library lock held); nullptr when no descriptor can be made.
Stream *create(bool acceptor) {
    // The first acceptor or stream made starts the engine, and later ones share it.
    static std::once_flag once;
    std::call_once(once, [] {
        g_ep = epoll_create1(EPOLL_CLOEXEC);
        if (g_ep >= 0)
            std::thread(engine).detach();
    });
    if (g_ep < 0)
        return nullptr;
    auto s = std::make_unique<Stream>();
    s->wait.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->wait.fd < 0)
        return nullptr;
    s->acceptor = acceptor;
    // Skips 0 and handles still in use, which matters once the counter wraps round.
    while (g_next == 0 || g_table.count(g_next))
        ++g_next;
    s->id = g_next++;
    Stream *p = s.get();
    g_table[p->id] = std::move(s);
    return p;
}

// Closes both descriptors and drops whatever was unsent or unread. The caller's pointer to the
// entry is dead afterwards.
void destroy(Stream *s) {
    if (s->fd >= 0) {
        if (g_ep >= 0)
            epoll_ctl(g_ep, EPOLL_CTL_DEL, s->fd, nullptr);
        ::close(s->fd);
    }
    if (s->wait.fd >= 0)
        ::close(s->wait.fd);
    // If the accept was not fetched yet, it must leave the acceptor's count, or the acceptor would
    // stay signalled for a stream that is gone.
    if (Stream *a = s->from ? find(s->from) : nullptr) {
        for (const Done &d : s->done)
            if (d.accept && a->readyAccepts > 0)
                --a->readyAccepts;
        update(*a);
    }
    // No acceptor may keep the handle in its waiting list.
    for (auto &kv : g_table) {
        auto &q = kv.second->accepting;
        for (auto it = q.begin(); it != q.end();)
            it = *it == s->id ? q.erase(it) : it + 1;
    }
    g_table.erase(s->id);
}

} // namespace

extern "C" {

int ipsIPCCreateAcceptor(uint16_t port, int, IpsHandle *acceptor) {
    if (!acceptor)
        return IPS_FAILED;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return IPS_FAILED;
    const int one = 1;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(portFor(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return IPS_FAILED;
    }
    std::lock_guard<std::mutex> g(g_mu);
    Stream *a = create(true);
    if (!a) {
        ::close(fd);
        return IPS_NO_MEMORY;
    }
    a->fd = fd;
    watch(*a);
    *acceptor = a->id;
    return IPS_OK;
}

// Returns IPS_PENDING even if a connection was already there; ipsIPCCommandComplete on the new
// stream tells when it has one.
int ipsIPCCreateAcceptorStream(IpsHandle acceptor, int, IpsHandle *stream) {
    if (!stream)
        return IPS_FAILED;
    std::lock_guard<std::mutex> g(g_mu);
    Stream *a = find(acceptor);
    if (!a || !a->acceptor)
        return IPS_FAILED;
    Stream *s = create(false);
    if (!s)
        return IPS_NO_MEMORY;
    s->from = a->id;
    a->accepting.push_back(s->id);
    *stream = s->id;
    acceptAll(*a);
    return IPS_PENDING;
}

int ipsIPCDestroyAcceptor(IpsHandle acceptor) {
    std::lock_guard<std::mutex> g(g_mu);
    Stream *a = find(acceptor);
    if (!a || !a->acceptor)
        return IPS_FAILED;
    // Streams still waiting can get no connection any more, so they are closed and signalled.
    // Their owners still have to destroy them.
    for (IpsHandle h : a->accepting)
        if (Stream *s = find(h)) {
            s->closed = true;
            update(*s);
        }
    a->accepting.clear();
    destroy(a);
    return IPS_OK;
}

// Blocks the caller, but not the library, for up to timeoutMs (negative: no limit). IPS_PENDING
// means the time ran out, and no stream exists then.
int ipsIPCCreateConnectorStream(int, uint16_t port, int, int32_t timeoutMs, IpsHandle *stream) {
    if (!stream)
        return IPS_FAILED;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno == ENOMEM || errno == ENOBUFS ? IPS_NO_MEMORY : IPS_FAILED;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(portFor(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            ::close(fd);
            return IPS_FAILED;
        }
        pollfd p{fd, POLLOUT, 0};
        const int r = pollFor(p, timeoutMs);
        if (r == 0) {
            ::close(fd);
            return IPS_PENDING;
        }
        // poll also reports a connect that failed, so the socket's own error decides.
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (r < 0 || err != 0) {
            ::close(fd);
            return IPS_FAILED;
        }
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> g(g_mu);
    Stream *s = create(false);
    if (!s) {
        ::close(fd);
        return IPS_NO_MEMORY;
    }
    s->fd = fd;
    watch(*s);
    *stream = s->id;
    return IPS_OK;
}

// The pointer leads into the stream's entry and must not be used after the stream is destroyed.
int ipsIPCGetWaitObject(IpsHandle handle, struct pollfd **wait) {
    std::lock_guard<std::mutex> g(g_mu);
    Stream *s = find(handle);
    if (!s || !wait)
        return IPS_FAILED;
    *wait = &s->wait;
    return IPS_OK;
}

// Allows one write at a time: the next is refused until the completion of the last has been
// fetched. The data is copied, so the caller may reuse its buffer at once.
int ipsIPCWriteStream(IpsHandle stream, const void *data, uint32_t length, int, int) {
    std::lock_guard<std::mutex> g(g_mu);
    Stream *s = find(stream);
    if (!s || s->acceptor || s->fd < 0 || s->writePending || (!data && length))
        return IPS_FAILED;
    for (const Done &d : s->done)
        if (!d.accept && !d.c.isRead)
            return IPS_FAILED; // the last write is not completed yet
    if (s->closed)
        return IPS_CLOSED;
    // A 5-byte message becomes 9 bytes, 00 00 00 05 and then the data; its completion reports 5.
    s->out.resize(4 + length);
    qb::store_be32(s->out.data(), length);
    if (length)
        std::memcpy(s->out.data() + 4, data, length);
    s->outSent = 0;
    s->writeLength = length;
    s->writePending = true;
    flush(*s);
    if (!s->closed)
        watch(*s);
    update(*s);
    return IPS_PENDING;
}

int ipsIPCReadStream(IpsHandle stream, void *buffer, uint32_t size, int, int) {
    std::lock_guard<std::mutex> g(g_mu);
    Stream *s = find(stream);
    if (!s || s->acceptor || !buffer)
        return IPS_FAILED;
    // Messages that arrived before the close can still be read; IPS_CLOSED comes when none is
    // left.
    if (s->closed && s->incoming.empty())
        return IPS_CLOSED;
    s->readPending = true;
    s->readBuf = static_cast<uint8_t *>(buffer);
    s->readSize = size;
    deliver(*s);
    update(*s);
    return IPS_PENDING;
}

int ipsIPCWait(struct pollfd *wait, int32_t milliseconds) {
    if (!wait)
        return IPS_FAILED;
    // Polls a copy for POLLIN and leaves the signal set. Only fetching the completions clears it.
    pollfd p{wait->fd, POLLIN, 0};
    const int r = pollFor(p, milliseconds);
    return r > 0 ? IPS_OK : r == 0 ? IPS_PENDING : IPS_FAILED;
}

// Takes one result, oldest first. Results queued before a close are handed out before IPS_CLOSED.
int ipsIPCCommandComplete(IpsHandle stream, IpsCompletion *completion) {
    std::lock_guard<std::mutex> g(g_mu);
    Stream *s = find(stream);
    if (!s || s->acceptor || !completion)
        return IPS_FAILED;
    if (!s->done.empty()) {
        const Done d = s->done.front();
        s->done.pop_front();
        *completion = d.c;
        if (d.accept)
            if (Stream *a = find(s->from)) {
                if (a->readyAccepts > 0)
                    --a->readyAccepts;
                update(*a);
            }
        update(*s);
        return IPS_OK;
    }
    if (s->closed)
        return IPS_CLOSED;
    // No descriptor means the stream still waits for its connection, which counts as an operation
    // under way.
    if (s->readPending || s->writePending || s->fd < 0)
        return IPS_PENDING;
    return IPS_BAD_COMMAND;
}

int ipsIPCDestroyStream(IpsHandle stream) {
    std::lock_guard<std::mutex> g(g_mu);
    Stream *s = find(stream);
    if (!s || s->acceptor)
        return IPS_FAILED;
    destroy(s);
    return IPS_OK;
}

int ipsIPCGetLastErrorString(IpsHandle stream, char *text, int size) {
    if (!text || size <= 0)
        return IPS_FAILED;
    std::lock_guard<std::mutex> g(g_mu);
    Stream *s = find(stream);
    // Text that is too long is cut to size - 1 characters and still terminated. An unknown handle
    // gives a text too, not an error.
    std::snprintf(text, static_cast<size_t>(size), "%s", s ? s->lastError.c_str() : "no such stream");
    return IPS_OK;
}

} // extern "C"
