// The SS7 data path over libchn asynchronous channels: one channel per board, paths keyed by
// (board, instance), a bounded frame queue per path, and one I/O thread that drains the channels
// and runs every callback. All libchn calls on a channel but chna_send are made on that thread.
#include "ss7chn.h"
#include "ss7chn_wire.h"

#include "chn.h"
#include "qb_bytes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

using namespace ss7wire;

constexpr uint32_t kSlots = 256;                    // transmit slots of each board channel
constexpr auto kSlotWait = std::chrono::seconds(2); // how long a send waits for a free slot
constexpr uint32_t kMagic = 0x53533743;             // marks our frame buffers
constexpr size_t kRxBytes = kEnvelope + kMaxFrame + 256;
constexpr uint8_t kTcapEntity = 0x17;               // TCAP frames count their indexes from byte 11

struct Board;

// In front of every frame buffer: who owns it and the in-flight list of its board. A sent frame
// is freed by whichever comes last of chna_send returning and its transmit callback, since the
// channel library still writes the message on its way out of chna_send.
struct BufHead {
    uint32_t magic;
    uint32_t path;
    Board *owner;
    BufHead *prev;
    BufHead *next;
    std::atomic<int> holds;
};
constexpr size_t kBufBytes = sizeof(BufHead) + kEnvelope + kMaxFrame;

uint8_t *message_of(BufHead *h) { return reinterpret_cast<uint8_t *>(h + 1); }
uint8_t *frame_of(BufHead *h) { return message_of(h) + kEnvelope; }
BufHead *head_of_frame(void *frame) {
    return reinterpret_cast<BufHead *>(static_cast<uint8_t *>(frame) - kEnvelope) - 1;
}
BufHead *head_of_message(void *msg) { return reinterpret_cast<BufHead *>(msg) - 1; }

struct Board {
    int number = 0;
    int fd = -1;
    std::shared_mutex send_guard; // sends hold it shared, closing the channel exclusively
    ChannelHandle handle = -1;    // written under send_guard held exclusively
    std::mutex tx_mu;             // the in-flight list
    std::condition_variable slot_cv;
    BufHead inflight{0, 0, nullptr, &inflight, &inflight, {0}};

    void link(BufHead *b) {
        std::lock_guard<std::mutex> g(tx_mu);
        b->owner = this;
        b->next = &inflight;
        b->prev = inflight.prev;
        inflight.prev->next = b;
        inflight.prev = b;
    }
    void unlink(BufHead *b) {
        std::lock_guard<std::mutex> g(tx_mu);
        b->prev->next = b->next;
        b->next->prev = b->prev;
        b->prev = b->next = b;
    }
};

struct Path {
    uint32_t token = 0;
    uint32_t context = 0;
    uint8_t board_number = 0;
    uint8_t instance = 0;
    uint16_t depth = 0;
    Ss7ChnRxCallback rx = nullptr;
    Ss7ChnCongCallback cong = nullptr;
    void *channel = nullptr;
    std::shared_ptr<Board> board;

    std::mutex mu; // everything below
    std::deque<std::vector<uint8_t>> frames;
    uint32_t st[11] = {};
    bool open = true;
    bool busy = false; // a callback of this path runs
    std::condition_variable idle;
};

struct Lib {
    std::mutex mu; // the tables, the requests and the thread's state
    std::map<uint32_t, std::shared_ptr<Path>> paths;
    std::map<std::pair<int, int>, uint32_t> by_key; // (board, instance) -> path
    std::shared_ptr<Board> boards[CHN_MAX_BOARDS + 1];
    int board_paths[CHN_MAX_BOARDS + 1] = {};
    uint32_t next_token = 1;
    std::vector<std::pair<uint32_t, uint8_t>> congestion; // test-hook reports for the I/O thread
    std::map<std::pair<int, int>, std::pair<int, int>> fail_next; // test hook: (send, close) codes
    std::thread io;
    std::thread::id io_id;
    int wake = -1;
    bool quit = false;
};

Lib &lib() {
    static Lib *l = new Lib; // never destroyed: the teardown below stops the thread first
    return *l;
}

bool on_io_thread() { return std::this_thread::get_id() == lib().io_id; }

// The armed failure of a path's next send (or close), taken once.
int take_failure(int board, int instance, bool send) {
    Lib &l = lib();
    std::lock_guard<std::mutex> g(l.mu);
    auto it = l.fail_next.find({board, instance});
    if (it == l.fail_next.end())
        return 0;
    int &code = send ? it->second.first : it->second.second;
    const int rc = code;
    code = 0;
    if (it->second.first == 0 && it->second.second == 0)
        l.fail_next.erase(it);
    return rc;
}

void wake_io() {
    uint64_t one = 1;
    (void)!::write(lib().wake, &one, sizeof one);
}

std::shared_ptr<Path> find_path(uint32_t token) {
    Lib &l = lib();
    std::lock_guard<std::mutex> g(l.mu);
    auto it = l.paths.find(token);
    return it == l.paths.end() ? nullptr : it->second;
}

BufHead *new_buffer(uint32_t path) {
    void *mem = std::calloc(1, kBufBytes);
    if (!mem)
        return nullptr;
    BufHead *b = new (mem) BufHead{kMagic, path, nullptr, nullptr, nullptr, {2}};
    b->prev = b->next = b;
    return b;
}

void free_buffer(BufHead *b) {
    b->magic = 0;
    b->~BufHead();
    std::free(b);
}

// One of the two holders of a sent frame lets go.
void release_sent(BufHead *b) {
    if (b->holds.fetch_sub(1) == 1)
        free_buffer(b);
}

// Runs a callback of an open path on the I/O thread, outside every lock; closing waits for it.
template <typename Fn>
void run_callback(Path &p, Fn fn) {
    fn();
    std::lock_guard<std::mutex> g(p.mu);
    p.busy = false;
    p.idle.notify_all();
}

void deliver(int board, const uint8_t *msg, size_t len) {
    if (len < kEnvelope)
        return;
    DataHeader dh;
    std::memcpy(&dh, msg + kPacketHeader, sizeof dh);
    std::shared_ptr<Path> p;
    {
        Lib &l = lib();
        std::lock_guard<std::mutex> g(l.mu);
        auto it = l.by_key.find({board, dh.instance});
        if (it != l.by_key.end())
            p = l.paths[it->second];
    }
    if (!p)
        return; // no path of that instance on this board
    if (dh.kind == kCongestion) {
        {
            std::lock_guard<std::mutex> g(p->mu);
            if (!p->open)
                return;
            p->st[10] = dh.level;
            ++p->st[8];
            p->busy = true;
        }
        run_callback(*p, [&] { p->cong(p->token, dh.level, p->channel); });
        return;
    }
    if (dh.kind != kFrame)
        return;
    const size_t flen = len - kEnvelope;
    std::vector<uint8_t> frame;
    if (flen >= kFrameHeader)
        frame.assign(msg + kEnvelope, msg + len); // the FrameHeader as the board wrote it
    {
        std::lock_guard<std::mutex> g(p->mu);
        if (!p->open)
            return;
        if (frame.empty()) {
            ++p->st[5]; // shorter than its header
            return;
        }
        if (p->frames.size() >= p->depth) {
            ++p->st[4];
            return;
        }
        p->frames.push_back(std::move(frame));
        ++p->st[2];
        p->st[7] += static_cast<uint32_t>(flen);
        p->st[9] = std::max<uint32_t>(p->st[9], static_cast<uint32_t>(p->frames.size()));
        p->busy = true;
    }
    run_callback(*p, [&] { p->rx(p->token, p->context, p->channel); });
}

// libchn callbacks, on the I/O thread inside chna_intr; the key is the board number.
void on_rx(ChannelHandle h, uint32_t key) {
    static uint8_t buf[kRxBytes];
    int16_t len = static_cast<int16_t>(sizeof buf);
    if (chna_get_data(h, buf, &len) != 0 || len <= 0)
        return;
    deliver(static_cast<int>(key), buf, static_cast<size_t>(len));
}

void on_tx(ChannelHandle, uint32_t, void *message, uint32_t value, int status) {
    if (!message)
        return;
    BufHead *b = head_of_message(message);
    Board *board = b->owner;
    board->unlink(b);
    board->slot_cv.notify_all();
    if (status != 0)
        if (auto p = find_path(value)) {
            std::lock_guard<std::mutex> g(p->mu);
            ++p->st[1];
        }
    release_sent(b);
}

// Closes a board's channel and frees the frames still in flight (their callbacks never come).
void close_channel(Board &b) {
    ChannelHandle h;
    {
        std::unique_lock<std::shared_mutex> g(b.send_guard);
        h = b.handle;
        b.handle = -1;
    }
    if (h >= 0)
        chn_close(h);
    std::lock_guard<std::mutex> g(b.tx_mu);
    while (b.inflight.next != &b.inflight) {
        BufHead *x = b.inflight.next;
        x->prev->next = x->next;
        x->next->prev = x->prev;
        free_buffer(x);
    }
    b.slot_cv.notify_all();
}

void io_loop() {
    chn_init(0, nullptr);
    Lib &l = lib();
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Board>> polled;
    for (;;) {
        std::vector<std::shared_ptr<Board>> closing;
        std::vector<std::pair<uint32_t, uint8_t>> congestion;
        {
            std::lock_guard<std::mutex> g(l.mu);
            if (l.quit)
                return;
            for (int n = 1; n <= CHN_MAX_BOARDS; ++n) {
                if (l.boards[n] && l.board_paths[n] == 0) {
                    closing.push_back(l.boards[n]);
                    l.boards[n].reset();
                }
            }
            congestion.swap(l.congestion);
            polled.clear();
            fds.assign(1, pollfd{l.wake, POLLIN, 0});
            for (int n = 1; n <= CHN_MAX_BOARDS; ++n) {
                if (l.boards[n] && l.boards[n]->fd >= 0) {
                    polled.push_back(l.boards[n]);
                    fds.push_back(pollfd{l.boards[n]->fd, POLLIN, 0});
                }
            }
        }
        for (auto &b : closing)
            close_channel(*b);
        for (auto &c : congestion) {
            auto p = find_path(c.first);
            if (!p)
                continue;
            {
                std::lock_guard<std::mutex> g(p->mu);
                if (!p->open)
                    continue;
                p->st[10] = c.second;
                ++p->st[8];
                p->busy = true;
            }
            run_callback(*p, [&] { p->cong(p->token, c.second, p->channel); });
        }
        if (!closing.empty() || !congestion.empty())
            continue; // new requests may have come meanwhile
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            uint64_t v;
            (void)!::read(l.wake, &v, sizeof v);
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Board &b = *polled[i - 1];
            if (chna_intr(b.handle) != 0 || (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL))) {
                // The channel broke: its paths stay open but send nothing until a new path of
                // the board opens a new channel.
                {
                    std::lock_guard<std::mutex> g(l.mu);
                    b.fd = -1;
                }
                close_channel(b);
            }
        }
    }
}

// Stops the I/O thread when the library is unloaded.
struct Teardown {
    ~Teardown() {
        Lib &l = lib();
        {
            std::lock_guard<std::mutex> g(l.mu);
            if (!l.io.joinable())
                return;
            l.quit = true;
        }
        wake_io();
        if (!on_io_thread())
            l.io.join();
        else
            l.io.detach();
        for (auto &b : l.boards)
            if (b)
                close_channel(*b);
    }
} g_teardown;

int start_io(Lib &l) {
    if (l.io.joinable())
        return 0;
    l.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (l.wake < 0)
        return SS7CHN_ERR_THREAD;
    try {
        l.io = std::thread(io_loop);
    } catch (...) {
        ::close(l.wake);
        l.wake = -1;
        return SS7CHN_ERR_THREAD;
    }
    l.io_id = l.io.get_id();
    return 0;
}

// The board's channel, opened on its first path (under the library lock).
int board_channel(Lib &l, int number, std::shared_ptr<Board> &out) {
    auto &b = l.boards[number];
    if (b && b->fd >= 0) {
        out = b;
        return 0;
    }
    auto fresh = std::make_shared<Board>();
    fresh->number = number;
    ChnxOpenParams prm{};
    prm.board = static_cast<uint16_t>(number);
    prm.channel = kChannel;
    prm.slots = kSlots;
    prm.rx_notify = on_rx;
    prm.tx_notify = on_tx;
    ChannelHandle h = chnx_open(static_cast<uint32_t>(number), &prm);
    if (h < 0)
        return SS7CHN_ERR_OPEN;
    fresh->handle = h;
    fresh->fd = chn_wait_obj(h);
    if (b)
        close_channel(*b); // the broken channel this one replaces; its paths move over below
    for (auto &kv : l.paths) {
        if (kv.second->board_number == number) {
            std::lock_guard<std::mutex> g(kv.second->mu);
            kv.second->board = fresh;
        }
    }
    b = fresh;
    out = fresh;
    wake_io();
    return 0;
}

} // namespace

extern "C" {

int ss7ChnOpen(uint32_t context, uint8_t board, uint8_t instance, uint16_t depth, Ss7ChnRxCallback rx,
               Ss7ChnCongCallback cong, void *channel, uint32_t *path) {
    if (!path || !rx || !cong)
        return SS7CHN_ERR_ARGUMENT;
    if (depth == 0)
        depth = SS7CHN_DEFAULT_DEPTH;
    if (board < 1 || board > CHN_MAX_BOARDS)
        return SS7CHN_ERR_BOARD;
    chn_init(0, nullptr);
    Lib &l = lib();
    std::lock_guard<std::mutex> g(l.mu);
    if (l.by_key.count({board, instance}))
        return SS7CHN_ERR_IN_USE;
    if (int rc = start_io(l))
        return rc;
    std::shared_ptr<Board> b;
    if (int rc = board_channel(l, board, b))
        return rc;
    auto p = std::make_shared<Path>();
    p->token = l.next_token++;
    if (l.next_token == 0)
        l.next_token = 1;
    p->context = context;
    p->board_number = board;
    p->instance = instance;
    p->depth = depth;
    p->rx = rx;
    p->cong = cong;
    p->channel = channel;
    p->board = b;
    l.paths[p->token] = p;
    l.by_key[{board, instance}] = p->token;
    ++l.board_paths[board];
    *path = p->token;
    return 0;
}

int ss7ChnStart(uint32_t, uint32_t path) { return find_path(path) ? 0 : SS7CHN_ERR_HANDLE; }

int ss7ChnAllocateBuffer(uint32_t path, void **buffer) {
    if (!buffer)
        return SS7CHN_ERR_ARGUMENT;
    *buffer = nullptr;
    if (!find_path(path))
        return SS7CHN_ERR_HANDLE;
    BufHead *b = new_buffer(path);
    if (!b)
        return SS7CHN_ERR_NO_MEMORY;
    *buffer = frame_of(b);
    return 0;
}

int ss7ChnSend(uint32_t path, void *buffer) {
    if (!buffer)
        return SS7CHN_ERR_ARGUMENT;
    BufHead *b = head_of_frame(buffer);
    uint32_t magic;
    std::memcpy(&magic, b, sizeof magic); // read as bytes: a stray pointer need not be aligned
    if (magic != kMagic)
        return SS7CHN_ERR_ARGUMENT; // not a buffer of ours: left alone
    auto p = find_path(path);
    if (!p) {
        free_buffer(b);
        return SS7CHN_ERR_HANDLE;
    }
    if (int rc = take_failure(p->board_number, p->instance, true)) {
        free_buffer(b);
        return rc;
    }
    uint8_t *frame = frame_of(b);
    const uint16_t flen = qb::load_u16(frame + kLength);
    if (flen < kFrameHeader || flen > kMaxFrame) {
        free_buffer(b);
        return SS7CHN_ERR_ARGUMENT;
    }
    static thread_local bool chn_ready = chn_init(0, nullptr) == 0;
    (void)chn_ready;
    uint8_t *msg = message_of(b);
    PacketHeader ph{kChannel, CHN_ADDRESS(p->board_number, kChannel), static_cast<uint16_t>(kEnvelope + flen), 0};
    std::memcpy(msg, &ph, sizeof ph);
    const DataHeader dh{kFrame, p->instance, 0, 0};
    std::memcpy(msg + kPacketHeader, &dh, sizeof dh);

    const auto deadline = std::chrono::steady_clock::now() + kSlotWait;
    const bool may_wait = !on_io_thread();
    for (;;) {
        std::shared_ptr<Board> board;
        {
            std::lock_guard<std::mutex> g(p->mu);
            board = p->board;
        }
        int err;
        {
            std::shared_lock<std::shared_mutex> g(board->send_guard);
            if (board->handle < 0) {
                free_buffer(b);
                return SS7CHN_ERR_CLOSED;
            }
            board->link(b);
            if (chna_send(board->handle, msg, path) == 0) {
                release_sent(b);
                std::lock_guard<std::mutex> pg(p->mu);
                ++p->st[0];
                p->st[6] += flen;
                return 0;
            }
            err = chn_get_last_error();
            board->unlink(b);
        }
        if (err != CHN_QUEUE_FULL || !may_wait || std::chrono::steady_clock::now() >= deadline) {
            free_buffer(b);
            std::lock_guard<std::mutex> pg(p->mu);
            ++p->st[1];
            return err == CHN_QUEUE_FULL ? SS7CHN_ERR_BUSY : SS7CHN_ERR_SEND;
        }
        std::unique_lock<std::mutex> g(board->tx_mu);
        board->slot_cv.wait_for(g, std::chrono::milliseconds(10));
    }
}

int ss7ChnGetData(uint32_t path, void *buffer, int16_t *length) {
    if (!buffer || !length || *length <= 0)
        return SS7CHN_ERR_ARGUMENT;
    auto p = find_path(path);
    if (!p)
        return SS7CHN_ERR_HANDLE;
    std::lock_guard<std::mutex> g(p->mu);
    if (p->frames.empty()) {
        *length = 0;
        return 0;
    }
    const std::vector<uint8_t> &f = p->frames.front();
    const size_t start = qb::load_be16(&f[kStart]);
    const size_t end = qb::load_be16(&f[kEnd]);
    const size_t max = static_cast<size_t>(*length);
    // The message must lie inside the frame and inside the reader's message area.
    const size_t base = f[kEntity] == kTcapEntity ? kFrameHeader - 1 : kFrameHeader;
    if (start > end || base + end > f.size() || base + end > max) {
        p->frames.pop_front();
        ++p->st[5];
        return SS7CHN_ERR_BAD_FRAME;
    }
    const size_t n = std::min(f.size(), max);
    std::memcpy(buffer, f.data(), n);
    p->frames.pop_front();
    ++p->st[3];
    *length = static_cast<int16_t>(n);
    return 0;
}

int ss7ChnGetStat(uint32_t path, Ss7ChnStats *stats, uint8_t reset) {
    if (!stats)
        return SS7CHN_ERR_ARGUMENT;
    auto p = find_path(path);
    if (!p)
        return SS7CHN_ERR_HANDLE;
    std::lock_guard<std::mutex> g(p->mu);
    std::memcpy(stats->s, p->st, sizeof p->st);
    if (reset)
        std::fill(p->st, p->st + 10, 0u);
    return 0;
}

int ss7ChnClose(uint32_t, uint32_t path) {
    Lib &l = lib();
    std::shared_ptr<Path> p;
    {
        std::lock_guard<std::mutex> g(l.mu);
        auto it = l.paths.find(path);
        if (it == l.paths.end())
            return SS7CHN_ERR_HANDLE;
        p = it->second;
        l.paths.erase(it);
        l.by_key.erase({p->board_number, p->instance});
        if (--l.board_paths[p->board_number] == 0)
            wake_io(); // the I/O thread closes the board's channel
    }
    std::unique_lock<std::mutex> g(p->mu);
    p->open = false;
    p->frames.clear();
    if (!on_io_thread())
        p->idle.wait(g, [&] { return !p->busy; });
    g.unlock();
    return take_failure(p->board_number, p->instance, false);
}

int ss7ChnSetBoardCongestion(uint32_t path, uint8_t level) {
    if (!find_path(path))
        return SS7CHN_ERR_HANDLE;
    Lib &l = lib();
    {
        std::lock_guard<std::mutex> g(l.mu);
        l.congestion.emplace_back(path, level);
    }
    wake_io();
    return 0;
}

int ss7ChnFailNext(uint8_t board, uint8_t instance, int send_code, int close_code) {
    Lib &l = lib();
    std::lock_guard<std::mutex> g(l.mu);
    if (send_code == 0 && close_code == 0)
        l.fail_next.erase({board, instance});
    else
        l.fail_next[{board, instance}] = {send_code, close_code};
    return 0;
}

} // extern "C"
