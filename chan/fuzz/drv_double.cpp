// The in-memory driver of drv_double.h.
#include "drv_double.h"

#include "qbdrv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace drvdouble {
namespace {

// Serves the qbdrv calls from two in-memory queues, one per descriptor. push() appends whole
// messages, get() picks one by band, and take() moves out as much of each part as the reader has
// room for; a message leaves its queue once nothing of it remains. The queues are globals that
// outlive a fuzzer run and have no lock, so reset() has to come before the messages of a new run
// are pushed.
std::deque<Message> g_streams[2];

std::deque<Message> *stream(int fd) {
    if (fd == kFd)
        return &g_streams[0];
    if (fd == kShadowFd)
        return &g_streams[1];
    return nullptr;
}

// Copies what fits of a part into the reader's buffer; true when some of it stays behind.
bool take(bool has, std::vector<uint8_t> &part, qbdrv_strbuf *b) {
    // Without a buffer the part stays queued, and counts as left behind unless it is empty.
    if (!b)
        return has && !part.empty();
    if (!has) {
        // A length of -1 tells an absent part from an empty one, which reports 0.
        b->len = -1;
        return false;
    }
    // A zero or negative maxlen means no room. With maxlen 4, a part of 10 bytes reports 4 and
    // keeps its last 6 for the next get.
    const size_t room = b->maxlen > 0 ? static_cast<size_t>(b->maxlen) : 0;
    const size_t n = std::min(room, part.size());
    if (n)
        std::memcpy(b->buf, part.data(), n);
    b->len = static_cast<int>(n);
    part.erase(part.begin(), part.begin() + static_cast<long>(n));
    return !part.empty();
}

int get(int fd, qbdrv_strbuf *ctl, qbdrv_strbuf *data, int *band, int flags) {
    std::deque<Message> *s = stream(fd);
    if (!s) {
        errno = EBADF;
        return -1;
    }
    auto it = s->begin();
    // With bands 0, 2, 1 queued, QBDRV_MSG_BAND and *band 1 pick the second message, the first
    // whose band is high enough. QBDRV_MSG_BAND0 passes over other bands, and without either flag
    // the head is taken.
    for (; it != s->end(); ++it) {
        if (flags & QBDRV_MSG_BAND0) {
            if (it->band == 0)
                break;
        } else if (flags & QBDRV_MSG_BAND) {
            if (it->band >= (band ? *band : 0))
                break;
        } else {
            break;
        }
    }
    if (it == s->end()) {
        errno = EAGAIN;
        return -1;
    }
    if (band)
        *band = it->band;
    // Both parts are taken before either result is tested, so a control part that is cut does not
    // hold back the data.
    const bool more_ctl = take(it->has_ctl, it->ctl, ctl);
    const bool more_data = take(it->has_data, it->data, data);
    if (!more_ctl && !more_data) {
        s->erase(it);
        return 0;
    }
    it->cut = true;
    // A part read to its end becomes absent, so the next get reports -1 for it while the other
    // part's rest is delivered.
    it->has_ctl = more_ctl;
    it->has_data = more_data;
    return (more_ctl ? QBDRV_MORECTL : 0) | (more_data ? QBDRV_MOREDATA : 0);
}

} // namespace

void reset() {
    for (auto &s : g_streams)
        s.clear();
}

void push(int fd, Message m) {
    if (std::deque<Message> *s = stream(fd))
        s->push_back(std::move(m));
}

bool rest_left() {
    // Looks through the whole queue, not just the head, because a get by band can cut a message
    // further back.
    for (auto &s : g_streams)
        for (const Message &m : s)
            if (m.cut)
                return true;
    return false;
}

} // namespace drvdouble

using namespace drvdouble;

extern "C" {

int qbdrv_open(const char *, int) {
    errno = ENOENT;
    return -1;
}

int qbdrv_close(int) { return 0; }

int qbdrv_putpmsg(int fd, const qbdrv_strbuf *, const qbdrv_strbuf *, int, int) {
    if (!stream(fd)) {
        errno = EBADF;
        return -1;
    }
    return 0; // requests and receive acknowledgements go nowhere
}

int qbdrv_getpmsg(int fd, qbdrv_strbuf *ctl, qbdrv_strbuf *data, int *band, int *flags) {
    return get(fd, ctl, data, band, flags ? *flags : QBDRV_MSG_ANY);
}

int qbdrv_getmsg(int fd, qbdrv_strbuf *ctl, qbdrv_strbuf *data, int *) {
    return get(fd, ctl, data, nullptr, QBDRV_MSG_ANY);
}

int qbdrv_unget(int fd, const qbdrv_strbuf *ctl, const qbdrv_strbuf *data, int band) {
    std::deque<Message> *s = stream(fd);
    if (!s) {
        errno = EBADF;
        return -1;
    }
    Message m;
    m.band = band;
    if (ctl && ctl->len >= 0) {
        m.has_ctl = true;
        m.ctl.assign(static_cast<const uint8_t *>(ctl->buf), static_cast<const uint8_t *>(ctl->buf) + ctl->len);
    }
    if (data && data->len >= 0) {
        m.has_data = true;
        m.data.assign(static_cast<const uint8_t *>(data->buf), static_cast<const uint8_t *>(data->buf) + data->len);
    }
    // At the front, it is the next message an unfiltered get returns. Its cut mark is unset, so
    // rest_left() does not count it.
    s->push_front(std::move(m));
    return 0;
}

int qbdrv_ioctl(int, int, void *) {
    errno = EINVAL;
    return -1;
}

int qbdrv_poll(struct pollfd *fds, nfds_t nfds, int) {
    int ready = 0;
    for (nfds_t i = 0; i < nfds; ++i) {
        fds[i].revents = 0;
        const std::deque<Message> *s = stream(fds[i].fd);
        if (!s) {
            fds[i].revents = POLLNVAL;
            ++ready;
            continue;
        }
        short have = 0;
        for (const Message &m : *s)
            have |= m.band == 0 ? QBDRV_POLLRDNORM : QBDRV_POLLRDBAND;
        // Any waiting message, whatever its band, also raises POLLIN and POLLPRI; the mask below
        // then keeps the events asked for.
        if (have)
            have |= POLLIN | POLLPRI;
        fds[i].revents = static_cast<short>(have & fds[i].events);
        if (fds[i].revents)
            ++ready;
    }
    return ready;
}

} // extern "C"
