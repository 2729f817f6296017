// The driver stand-in: each open of a device node is a connection to the board simulator, and this
// file plays the stream head in front of it.
//
// A stream has one SOCK_SEQPACKET socket to the simulator: requests (puts, ioctls) go up it, and
// messages of every band and the ioctl replies come down it. A reader thread (one per process)
// takes what comes down off every socket as soon as it arrives and queues it here, band 0 apart
// from bands 1 and above, the latter highest band first, as a stream head orders them; threads that
// get, poll or ioctl also take what is waiting before they decide, so nothing that has arrived is
// missed. The descriptor handed out is an epoll descriptor over the socket and an eventfd that is
// readable exactly while a message is queued, so poll(2) on it reports readable exactly while a
// message waits (or the simulator has gone). Remainders of messages that did not fit a get, and
// messages put back with qbdrv_unget, wait at the head of their band.
//
// Flow control: the reader stops taking a stream's messages while more than kQueueLimit bytes wait
// unread and nobody waits for them, so the simulator's sends then queue up on its side.
#include "qbdrv.h"
#include "qbdrv_wire.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using qbwire::WireHeader;

constexpr size_t kQueueLimit = 4u << 20;
constexpr int kOpenTimeoutMs = 10000;
constexpr int kDefaultIoctlTimeoutS = 15;

struct Msg {
    int band = 0;
    bool has_ctl = false;
    bool has_data = false;
    std::vector<uint8_t> ctl;
    std::vector<uint8_t> data;
    size_t bytes() const { return ctl.size() + data.size() + 64; }
};

struct Stream {
    uint64_t id = 0;
    int fd = -1;   // the descriptor handed out: epoll over sock and pend
    int sock = -1; // connection to the simulator
    int pend = -1; // eventfd, readable while a message is queued

    std::mutex mu; // everything below
    std::condition_variable cv;
    std::deque<Msg> q1; // bands 1 and above, highest band first, in arrival order within a band
    std::deque<Msg> q0; // band 0
    size_t queued = 0;
    bool pend_set = false;
    bool hup = false;
    bool closed = false;
    bool paused = false;
    int blocked = 0;          // threads waiting in a get or ioctl
    std::vector<int> waiters; // eventfds of threads in qbdrv_poll on this stream

    std::mutex ioc_mu; // one ioctl at a time
    uint32_t ioc_seq = 0;
    bool ioc_wait = false;
    bool ioc_ready = false;
    int ioc_result = 0;
    int ioc_error = 0;
    std::vector<uint8_t> ioc_data;

    ~Stream() {
        if (fd >= 0)
            ::close(fd);
        if (sock >= 0)
            ::close(sock);
        if (pend >= 0)
            ::close(pend);
    }
};
using StreamPtr = std::shared_ptr<Stream>;

// The process-wide table of streams and the reader thread that serves them.
struct Table {
    std::mutex mu;
    std::unordered_map<int, StreamPtr> by_fd;
    std::unordered_map<uint64_t, StreamPtr> by_id;
    uint64_t next_id = 1;
    int ep = -1; // epoll over every stream's socket, for the reader
};

Table &table();
void drain(Stream &s);

void reader_loop(Table *t) {
    epoll_event evs[64];
    for (;;) {
        int n = epoll_wait(t->ep, evs, 64, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < n; ++i) {
            StreamPtr s;
            {
                std::lock_guard<std::mutex> g(t->mu);
                auto it = t->by_id.find(evs[i].data.u64);
                if (it != t->by_id.end())
                    s = it->second;
            }
            if (!s)
                continue;
            std::lock_guard<std::mutex> g(s->mu);
            if (!s->closed)
                drain(*s);
        }
    }
}

Table &table() {
    // Never destroyed: the reader thread may run until the process ends.
    static Table *t = [] {
        auto *p = new Table;
        qbwire::raise_descriptor_limit();
        p->ep = epoll_create1(EPOLL_CLOEXEC);
        if (p->ep >= 0)
            std::thread(reader_loop, p).detach();
        return p;
    }();
    return *t;
}

StreamPtr lookup(int fd) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.by_fd.find(fd);
    return it == t.by_fd.end() ? nullptr : it->second;
}

// The stream of a descriptor; nullptr with errno EBADF, or ENOSTR for a descriptor that is open
// but not a driver stream.
StreamPtr stream_of(int fd) {
    StreamPtr s = lookup(fd);
    if (!s)
        errno = fd >= 0 && fcntl(fd, F_GETFD) >= 0 ? ENOSTR : EBADF;
    return s;
}

bool nonblocking(const Stream &s) {
    int fl = fcntl(s.fd, F_GETFL);
    return fl >= 0 && (fl & O_NONBLOCK);
}

// --- queue state (all with s.mu held) ---

void notify(Stream &s) {
    s.cv.notify_all();
    const uint64_t one = 1;
    for (int w : s.waiters)
        (void)!::write(w, &one, sizeof one);
}

void update_pending(Stream &s) {
    const bool want = !s.q0.empty() || !s.q1.empty();
    if (want == s.pend_set)
        return;
    uint64_t v = 1;
    if (want)
        (void)!::write(s.pend, &v, sizeof v);
    else
        (void)!::read(s.pend, &v, sizeof v); // the counter is non-zero: does not block
    s.pend_set = want;
}

// Stops or resumes the reader on this stream: it stops while too much waits unread and nobody
// waits for a message or an ioctl reply.
void update_flow(Stream &s) {
    // The reader also stands aside while threads poll the stream and nobody waits on its condition:
    // the pollers watch the socket themselves, so a message wakes only them.
    const bool nobody_blocked = s.blocked == 0 && !s.ioc_wait;
    const bool pause =
        !s.hup && nobody_blocked && ((s.queued > kQueueLimit && s.waiters.empty()) || !s.waiters.empty());
    if (pause == s.paused || s.hup)
        return;
    epoll_event ev{};
    ev.events = pause ? 0u : static_cast<uint32_t>(EPOLLIN | EPOLLRDHUP);
    ev.data.u64 = s.id;
    epoll_ctl(table().ep, EPOLL_CTL_MOD, s.sock, &ev);
    s.paused = pause;
}

// Queues a message: band 0 at the tail of q0; a band above 0 behind the messages of its band and
// above (at_head: in front of its band, for remainders and messages put back).
void enqueue(Stream &s, Msg m, bool at_head) {
    s.queued += m.bytes();
    if (m.band <= 0) {
        m.band = 0;
        if (at_head)
            s.q0.push_front(std::move(m));
        else
            s.q0.push_back(std::move(m));
    } else {
        auto it = s.q1.begin();
        while (it != s.q1.end() && (at_head ? it->band > m.band : it->band >= m.band))
            ++it;
        s.q1.insert(it, std::move(m));
    }
}

void hang_up(Stream &s) {
    if (s.hup)
        return;
    s.hup = true;
    epoll_ctl(table().ep, EPOLL_CTL_DEL, s.sock, nullptr);
    notify(s);
}

void route(Stream &s, const WireHeader &h, const uint8_t *ctl, const uint8_t *data) {
    if (h.kind == qbwire::kMsg) {
        Msg m;
        m.band = h.band;
        m.has_ctl = h.ctl_len >= 0;
        m.has_data = h.data_len >= 0;
        if (h.ctl_len > 0)
            m.ctl.assign(ctl, ctl + h.ctl_len);
        if (h.data_len > 0)
            m.data.assign(data, data + h.data_len);
        enqueue(s, std::move(m), false);
        notify(s);
    } else if (h.kind == qbwire::kIoctlReply) {
        if (!s.ioc_wait || h.seq != s.ioc_seq)
            return; // the reply of an ioctl that gave up waiting
        s.ioc_ready = true;
        s.ioc_result = h.value;
        s.ioc_error = h.error;
        s.ioc_data.assign(data, data + (h.data_len > 0 ? h.data_len : 0));
        notify(s);
    }
}

// Takes everything that has arrived on the stream's socket. With s.mu held, so that the messages
// of one stream are queued in the order they came, whichever thread takes them.
void drain(Stream &s) {
    thread_local std::vector<uint8_t> buf(qbwire::kMaxPacket + 1);
    while (!s.hup) {
        ssize_t n = recv(s.sock, buf.data(), buf.size(), MSG_DONTWAIT);
        // A simulator that closes with our requests unread makes the kernel report a reset once,
        // ahead of the messages it sent before closing: those are still taken, up to the end.
        if (n < 0 && (errno == EINTR || errno == ECONNRESET))
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            hang_up(s);
            break;
        }
        WireHeader h;
        const uint8_t *ctl, *data;
        if (static_cast<size_t>(n) > qbwire::kMaxPacket || !qbwire::parse(buf.data(), static_cast<size_t>(n), h, ctl, data))
            continue; // not a packet of ours: dropped
        route(s, h, ctl, data);
    }
    update_pending(s);
    update_flow(s);
}

// --- get ---

enum class Pick { Band, Band0, Any, HiPri };

// The message a get of this kind takes, or nullptr.
std::deque<Msg> *pick(Stream &s, Pick how, int min_band) {
    switch (how) {
    case Pick::Any:
        return !s.q1.empty() ? &s.q1 : !s.q0.empty() ? &s.q0 : nullptr;
    case Pick::Band:
        if (min_band <= 0)
            return pick(s, Pick::Any, 0);
        return !s.q1.empty() && s.q1.front().band >= min_band ? &s.q1 : nullptr;
    case Pick::Band0:
        return !s.q0.empty() ? &s.q0 : nullptr;
    case Pick::HiPri:
        return nullptr; // the simulator sends no high-priority messages
    }
    return nullptr;
}

// Checks the parts of a message to send or put back: 0, or the errno.
int check_parts(const qbdrv_strbuf *ctl, const qbdrv_strbuf *data, int band) {
    const bool has_ctl = ctl && ctl->len >= 0;
    const bool has_data = data && data->len >= 0;
    if (band < 0 || band > 255)
        return EINVAL;
    if ((has_ctl && ctl->len > qbwire::kMaxCtl) || (has_data && data->len > qbwire::kMaxData))
        return ERANGE;
    if ((has_ctl && ctl->len > 0 && !ctl->buf) || (has_data && data->len > 0 && !data->buf))
        return EFAULT;
    return 0;
}

bool valid_buf(const qbdrv_strbuf *b) {
    return !b || b->maxlen <= 0 || b->buf;
}

// Copies one part into the caller's buffer; the rest stays in part. Returns whether some is left.
bool take_part(qbdrv_strbuf *out, bool &has, std::vector<uint8_t> &part) {
    if (!has) {
        if (out)
            out->len = -1;
        return false;
    }
    if (!out || out->maxlen < 0) {
        if (out)
            out->len = -1;
        return true; // not asked for: the whole part stays
    }
    size_t n = std::min(part.size(), static_cast<size_t>(out->maxlen));
    if (n)
        std::memcpy(out->buf, part.data(), n);
    out->len = static_cast<int>(n);
    part.erase(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
    if (part.empty()) {
        has = false;
        return false;
    }
    return true;
}

int do_get(int fd, qbdrv_strbuf *ctl, qbdrv_strbuf *data, Pick how, int min_band, int *band_out) {
    StreamPtr sp = stream_of(fd);
    if (!sp)
        return -1;
    if (!valid_buf(ctl) || !valid_buf(data)) {
        errno = EFAULT;
        return -1;
    }
    Stream &s = *sp;
    const bool nb = nonblocking(s);
    std::unique_lock<std::mutex> lk(s.mu);
    std::deque<Msg> *q = nullptr;
    for (;;) {
        if (s.closed) {
            errno = EBADF;
            return -1;
        }
        drain(s);
        q = pick(s, how, min_band);
        if (q)
            break;
        if (s.hup) {
            errno = ENXIO;
            return -1;
        }
        if (nb) {
            errno = EAGAIN;
            return -1;
        }
        ++s.blocked;
        update_flow(s);
        s.cv.wait(lk);
        --s.blocked;
    }
    Msg &m = q->front();
    if (band_out)
        *band_out = m.band;
    s.queued -= m.bytes();
    int more = 0;
    if (take_part(ctl, m.has_ctl, m.ctl))
        more |= QBDRV_MORECTL;
    if (take_part(data, m.has_data, m.data))
        more |= QBDRV_MOREDATA;
    if (more)
        s.queued += m.bytes(); // the rest stays at the head of its band
    else
        q->pop_front();
    update_pending(s);
    update_flow(s);
    return more;
}

// --- waiting in qbdrv_poll ---

// An eventfd per polling thread, written by whoever queues a message on a stream it watches.
struct PollWaiter {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~PollWaiter() {
        if (fd >= 0)
            ::close(fd);
    }
};

short stream_revents(Stream &s, short events) {
    if (s.closed)
        return POLLNVAL;
    short r = 0;
    const bool any = !s.q0.empty() || !s.q1.empty();
    if (any)
        r |= events & (POLLIN | POLLPRI);
    if (!s.q0.empty())
        r |= events & QBDRV_POLLRDNORM;
    if (!s.q1.empty())
        r |= events & QBDRV_POLLRDBAND;
    if (s.hup)
        r |= POLLHUP | POLLERR;
    return r;
}

int send_packet(Stream &s, const WireHeader &h, const void *ctl, const void *data, bool nb) {
    iovec iov[3];
    int n = 0;
    iov[n++] = {const_cast<WireHeader *>(&h), sizeof h};
    if (h.ctl_len > 0)
        iov[n++] = {const_cast<void *>(ctl), static_cast<size_t>(h.ctl_len)};
    if (h.data_len > 0)
        iov[n++] = {const_cast<void *>(data), static_cast<size_t>(h.data_len)};
    msghdr mh{};
    mh.msg_iov = iov;
    mh.msg_iovlen = static_cast<size_t>(n);
    ssize_t r = sendmsg(s.sock, &mh, MSG_NOSIGNAL | (nb ? MSG_DONTWAIT : 0));
    if (r >= 0)
        return 0;
    if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)
        errno = ENXIO; // the simulator side is gone: a hung-up stream
    else if (errno == EWOULDBLOCK)
        errno = EAGAIN;
    return -1;
}

int connect_node(const char *name) {
    const char *dir = std::getenv("QB_SIM_DIR");
    if (!dir || !*dir) {
        errno = ENOENT;
        return -1;
    }
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::string path = std::string(dir) + "/" + name;
    if (path.size() >= sizeof sa.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int sock = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    if (connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        int e = errno;
        ::close(sock);
        errno = e == ECONNREFUSED ? ENXIO : e; // a socket left behind by a simulator that is gone
        return -1;
    }
    // The simulator's first packet says the stream exists.
    pollfd p{sock, POLLIN, 0};
    WireHeader h{};
    ssize_t n = -1;
    if (poll(&p, 1, kOpenTimeoutMs) == 1)
        n = recv(sock, &h, sizeof h, 0);
    if (n != static_cast<ssize_t>(sizeof h) || h.kind != qbwire::kOpened) {
        ::close(sock);
        errno = ENXIO;
        return -1;
    }
    return sock;
}

} // namespace

extern "C" {

int qbdrv_open(const char *path, int oflag) {
    const char *name = nullptr;
    if (path && std::strcmp(path, "/dev/qbpci") == 0)
        name = qbwire::kPciSocket;
    else if (path && std::strcmp(path, "/dev/qbpex") == 0)
        name = qbwire::kPexSocket;
    if (!name) {
        errno = ENOENT;
        return -1;
    }
    Table &t = table();
    if (t.ep < 0) {
        errno = EMFILE;
        return -1;
    }
    auto s = std::make_shared<Stream>();
    auto fail = [&s] {
        int e = errno;
        s.reset(); // closes what was opened
        errno = e;
        return -1;
    };
    s->sock = connect_node(name);
    if (s->sock < 0)
        return fail();
    s->pend = eventfd(0, EFD_CLOEXEC);
    s->fd = epoll_create1(EPOLL_CLOEXEC);
    if (s->pend < 0 || s->fd < 0)
        return fail();
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = s->sock;
    if (epoll_ctl(s->fd, EPOLL_CTL_ADD, s->sock, &ev) < 0)
        return fail();
    ev.data.fd = s->pend;
    if (epoll_ctl(s->fd, EPOLL_CTL_ADD, s->pend, &ev) < 0)
        return fail();
    if ((oflag & O_NONBLOCK) && fcntl(s->fd, F_SETFL, O_NONBLOCK) < 0)
        return fail();
    {
        std::lock_guard<std::mutex> g(t.mu);
        s->id = t.next_id++;
        t.by_fd[s->fd] = s;
        t.by_id[s->id] = s;
    }
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = s->id;
    if (epoll_ctl(t.ep, EPOLL_CTL_ADD, s->sock, &ev) < 0) {
        int e = errno;
        qbdrv_close(s->fd);
        errno = e;
        return -1;
    }
    return s->fd;
}

int qbdrv_close(int fd) {
    StreamPtr s;
    {
        Table &t = table();
        std::lock_guard<std::mutex> g(t.mu);
        auto it = t.by_fd.find(fd);
        if (it == t.by_fd.end())
            return ::close(fd);
        s = it->second;
        t.by_fd.erase(it);
        t.by_id.erase(s->id);
    }
    {
        std::lock_guard<std::mutex> g(s->mu);
        s->closed = true;
        if (!s->hup)
            epoll_ctl(table().ep, EPOLL_CTL_DEL, s->sock, nullptr);
        shutdown(s->sock, SHUT_RDWR); // the simulator sees the close now
        notify(*s);
    }
    return 0; // the descriptors close with the last user of the stream
}

int qbdrv_putpmsg(int fd, const qbdrv_strbuf *ctl, const qbdrv_strbuf *data, int band, int flags) {
    StreamPtr s = stream_of(fd);
    if (!s)
        return -1;
    const bool has_ctl = ctl && ctl->len >= 0;
    const bool has_data = data && data->len >= 0;
    int e = check_parts(ctl, data, band);
    if (!e && ((flags != 0 && flags != QBDRV_MSG_BAND && flags != QBDRV_MSG_HIPRI) ||
               (flags == QBDRV_MSG_HIPRI && (band != 0 || !has_ctl))))
        e = EINVAL;
    if (e) {
        errno = e;
        return -1;
    }
    if (!has_ctl && !has_data)
        return 0; // nothing to send
    {
        std::lock_guard<std::mutex> g(s->mu);
        if (s->closed || s->hup) {
            errno = s->closed ? EBADF : ENXIO;
            return -1;
        }
    }
    WireHeader h{};
    h.kind = qbwire::kPut;
    h.band = band;
    h.value = flags;
    h.ctl_len = has_ctl ? ctl->len : -1;
    h.data_len = has_data ? data->len : -1;
    return send_packet(*s, h, has_ctl ? ctl->buf : nullptr, has_data ? data->buf : nullptr, nonblocking(*s));
}

int qbdrv_getpmsg(int fd, qbdrv_strbuf *ctl, qbdrv_strbuf *data, int *band, int *flags) {
    if (!band || !flags) {
        errno = EINVAL;
        return -1;
    }
    Pick how;
    switch (*flags) {
    case QBDRV_MSG_BAND:
        how = Pick::Band;
        break;
    case QBDRV_MSG_BAND0:
        how = Pick::Band0;
        break;
    case QBDRV_MSG_ANY:
        how = Pick::Any;
        break;
    case QBDRV_MSG_HIPRI:
        how = Pick::HiPri;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    if (how == Pick::Band && *band < 0) {
        errno = EINVAL;
        return -1;
    }
    int got = 0;
    int rc = do_get(fd, ctl, data, how, *band, &got);
    if (rc >= 0) {
        *band = got;
        *flags = QBDRV_MSG_BAND;
    }
    return rc;
}

int qbdrv_getmsg(int fd, qbdrv_strbuf *ctl, qbdrv_strbuf *data, int *flags) {
    if (!flags || (*flags != 0 && *flags != QBDRV_MSG_ANY && *flags != QBDRV_MSG_HIPRI)) {
        errno = EINVAL;
        return -1;
    }
    int rc = do_get(fd, ctl, data, *flags == QBDRV_MSG_HIPRI ? Pick::HiPri : Pick::Any, 0, nullptr);
    if (rc >= 0)
        *flags = 0;
    return rc;
}

int qbdrv_unget(int fd, const qbdrv_strbuf *ctl, const qbdrv_strbuf *data, int band) {
    StreamPtr s = stream_of(fd);
    if (!s)
        return -1;
    const bool has_ctl = ctl && ctl->len >= 0;
    const bool has_data = data && data->len >= 0;
    if (int e = check_parts(ctl, data, band)) {
        errno = e;
        return -1;
    }
    Msg m;
    m.band = band;
    m.has_ctl = has_ctl;
    m.has_data = has_data;
    if (has_ctl && ctl->len > 0)
        m.ctl.assign(static_cast<const uint8_t *>(ctl->buf), static_cast<const uint8_t *>(ctl->buf) + ctl->len);
    if (has_data && data->len > 0)
        m.data.assign(static_cast<const uint8_t *>(data->buf), static_cast<const uint8_t *>(data->buf) + data->len);
    std::lock_guard<std::mutex> g(s->mu);
    if (s->closed) {
        errno = EBADF;
        return -1;
    }
    enqueue(*s, std::move(m), true);
    notify(*s);
    update_pending(*s);
    return 0;
}

int qbdrv_ioctl(int fd, int request, void *arg) {
    StreamPtr sp = stream_of(fd);
    if (!sp)
        return -1;
    if (request != QBDRV_I_STR) {
        errno = EINVAL;
        return -1;
    }
    auto *io = static_cast<qbdrv_strioctl *>(arg);
    if (!io || (io->ic_len > 0 && !io->ic_dp)) {
        errno = EFAULT;
        return -1;
    }
    if (io->ic_len < 0 || io->ic_len > qbwire::kMaxData) {
        errno = EINVAL;
        return -1;
    }
    Stream &s = *sp;
    std::lock_guard<std::mutex> serial(s.ioc_mu);
    std::unique_lock<std::mutex> lk(s.mu);
    if (s.closed || s.hup) {
        errno = s.closed ? EBADF : ENXIO;
        return -1;
    }
    WireHeader h{};
    h.kind = qbwire::kIoctl;
    h.value = io->ic_cmd;
    h.seq = ++s.ioc_seq;
    h.ctl_len = -1;
    h.data_len = io->ic_len;
    s.ioc_wait = true;
    s.ioc_ready = false;
    update_flow(s);
    lk.unlock();
    if (send_packet(s, h, nullptr, io->ic_dp, false) < 0) {
        int e = errno;
        lk.lock();
        s.ioc_wait = false;
        errno = e;
        return -1;
    }
    lk.lock();
    const int secs = io->ic_timout < 0 ? -1 : io->ic_timout == 0 ? kDefaultIoctlTimeoutS : io->ic_timout;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(secs < 0 ? 0 : secs);
    int err = 0;
    ++s.blocked;
    for (;;) {
        drain(s);
        if (s.ioc_ready)
            break;
        if (s.closed || s.hup) {
            err = s.closed ? EBADF : ENXIO;
            break;
        }
        if (secs < 0) {
            s.cv.wait(lk);
        } else if (s.cv.wait_until(lk, deadline) == std::cv_status::timeout && !s.ioc_ready) {
            drain(s);
            if (!s.ioc_ready) {
                err = ETIME;
                break;
            }
        }
    }
    --s.blocked;
    s.ioc_wait = false;
    update_flow(s);
    if (err) {
        errno = err;
        return -1;
    }
    const size_t n = std::min(s.ioc_data.size(), static_cast<size_t>(io->ic_len));
    if (n)
        std::memcpy(io->ic_dp, s.ioc_data.data(), n);
    io->ic_len = static_cast<int>(n);
    if (s.ioc_result < 0) {
        errno = s.ioc_error ? s.ioc_error : EIO;
        return -1;
    }
    return s.ioc_result;
}

int qbdrv_poll(struct pollfd *fds, nfds_t nfds, int timeout) {
    std::vector<StreamPtr> st(nfds);
    bool any_stream = false;
    for (nfds_t i = 0; i < nfds; ++i) {
        fds[i].revents = 0;
        if (fds[i].fd >= 0 && (st[i] = lookup(fds[i].fd)))
            any_stream = true;
    }
    if (!any_stream)
        return ::poll(fds, nfds, timeout);

    thread_local PollWaiter waiter;
    if (waiter.fd < 0) {
        errno = ENOMEM;
        return -1;
    }
    auto watch = [&](bool on) {
        for (nfds_t i = 0; i < nfds; ++i) {
            if (!st[i])
                continue;
            std::lock_guard<std::mutex> g(st[i]->mu);
            auto &w = st[i]->waiters;
            if (on) {
                w.push_back(waiter.fd);
            } else {
                auto it = std::find(w.begin(), w.end(), waiter.fd);
                if (it != w.end())
                    w.erase(it);
            }
            update_flow(*st[i]);
        }
    };
    watch(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    std::vector<pollfd> sys;
    std::vector<nfds_t> where; // fds index of each sys entry; nfds for the waiter
    int result = 0;
    for (;;) {
        uint64_t v;
        (void)!::read(waiter.fd, &v, sizeof v); // reset before looking, so no wake is lost
        int ready = 0;
        sys.clear();
        where.clear();
        for (nfds_t i = 0; i < nfds; ++i) {
            if (st[i]) {
                std::lock_guard<std::mutex> g(st[i]->mu);
                if (!st[i]->closed)
                    drain(*st[i]);
                fds[i].revents = stream_revents(*st[i], fds[i].events);
                if (fds[i].revents)
                    ++ready;
                // The socket itself is watched too, so that a message wakes this thread at once
                // rather than through the reader thread.
                const short out = fds[i].events & (POLLOUT | POLLWRNORM | POLLWRBAND);
                if (!st[i]->closed && !st[i]->hup) {
                    sys.push_back({st[i]->sock, static_cast<short>(POLLIN | (out ? POLLOUT : 0)), 0});
                    where.push_back(i);
                }
            } else if (fds[i].fd >= 0) {
                sys.push_back({fds[i].fd, fds[i].events, 0});
                where.push_back(i);
            }
        }
        sys.push_back({waiter.fd, POLLIN, 0});
        where.push_back(nfds);
        int wait_ms = 0;
        if (ready == 0 && timeout != 0) {
            if (timeout < 0) {
                wait_ms = -1;
            } else {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
        }
        int n = ::poll(sys.data(), sys.size(), wait_ms);
        if (n < 0) {
            result = -1;
            break;
        }
        for (size_t k = 0; k < sys.size(); ++k) {
            nfds_t i = where[k];
            if (i == nfds || !sys[k].revents)
                continue;
            if (st[i]) {
                if (sys[k].revents & POLLOUT)
                    fds[i].revents |= fds[i].events & (POLLOUT | POLLWRNORM | POLLWRBAND);
            }
            else
                fds[i].revents = sys[k].revents;
        }
        result = 0;
        for (nfds_t i = 0; i < nfds; ++i)
            if (fds[i].revents)
                ++result;
        if (result > 0 || wait_ms == 0)
            break;
    }
    int e = errno;
    watch(false);
    errno = e;
    return result;
}

} // extern "C"
