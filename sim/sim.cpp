// The simulator core: both device nodes, the boards behind them and the test instrument around them.
//
// One thread runs an epoll loop over the node listeners, every host stream, the control listener
// and a timer; everything else (the public methods, control connections) takes the same lock.
// Each host stream is one SOCK_SEQPACKET connection (packets of qbdrv_wire.h). The driver's rules:
// every request is answered by exactly one DRV_ACK or DRV_ERROR_ACK in band 1 that echoes its w3,
// and w9 of a data request or w7 of a memory request in w7; data requests of types 3 and 4 and
// receive acknowledgements are never answered. Board messages reach a synchronous stream as
// DRV_DATA_IND in band 0 with the message as data part, and an asynchronous one as the message on
// its shadow stream first (control part, band 0, PacketHeader length in host order), then a
// control-only DRV_DATA_IND in band 1 on the main stream.
//
// Driver errors chosen here: an unknown primitive, or a host-to-host one, gets DRV_ERR_MODE; a
// control part too short for its primitive, or a data part whose length is not w4, DRV_ERR_SIZE;
// a request on a stream that is not attached (or binds a channel above 255 or a mode other than
// 0 and 1) DRV_ERR_STATE (DRV_ERR_ARG); an attach of a board not on the node DRV_ERR_NOBOARD; a
// memory range outside the board's memory, or a shadow link with an unknown token, DRV_ERR_ARG;
// a data type above 4 DRV_ERR_DATA.
#include "qbsim.h"
#include "qbdrv_wire.h"
#include "tasks/generic_task.h"
#include "hotswap_bay.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace qbsim {

namespace {

using Clock = std::chrono::steady_clock;
using qbwire::WireHeader;

// A host request arrives as a packet: run() wakes, on_stream() reads it, on_packet() logs it, and
// on_put() or on_ioctl() finds its handler in a table. Data requests go on through to_task() to a
// board's task, whose answers return by from_board() and deliver() to the stream bound last.
// Timers run delayed acknowledgements and boot completions on the same thread. The public methods
// share all this state under one mutex, which a thread must not take twice. stop() drops streams,
// timers and held acknowledgements; boards, tasks and the log stay.
constexpr size_t kLogLimit = 200000;      // entries; the oldest tenth goes beyond this
constexpr size_t kLogBytes = 64u << 20;   // bytes of parts kept in the log, likewise
constexpr size_t kOutLimit = 64u << 20;   // bytes queued for a host that does not read; more is dropped
constexpr size_t kTaskRecordLimit = 10000; // messages kept per task
constexpr uint32_t kPage = 4096;
// Bounds the packets taken from one stream per wake-up, so that a busy host cannot keep the others
// waiting. Polling is level-triggered, so packets left unread raise the event again.
constexpr int kPacketsPerWake = 64;

enum Tag : uint64_t {
    kTagStream = 0, kTagListenPex = 1, kTagListenPci = 2, kTagControl = 3, kTagWake = 4, kTagTimer = 5,
    kTagListenEcho = 6, kTagEcho = 7
};

// Puts the kind of an event into the top 8 bits and its id into the low 56; run() takes them apart
// again. For example, tag(kTagEcho, 9) is 0x0700000000000009.
uint64_t tag(Tag t, uint64_t id = 0) { return (static_cast<uint64_t>(t) << 56) | id; }

int node_slot(Node n) { return n == Node::Pex ? 0 : 1; }
const char *socket_name(Node n) { return n == Node::Pex ? qbwire::kPexSocket : qbwire::kPciSocket; }

struct Registered {
    std::string name;
    TaskFactory factory;
    bool on_by_default = true;
};

// A function-local static, because task files register from their own static initialisers, whose
// order across files is not fixed. The map is made by whichever call comes first.
std::map<int, Registered> &registry() {
    static std::map<int, Registered> r;
    return r;
}

// Reads word i, at byte 4 * i, in host byte order. A block too short for it gives 0: of 8 bytes,
// words 0 and 1 are read and word 2 is 0.
uint32_t load32(const Bytes &b, size_t i) {
    uint32_t v = 0;
    if (b.size() >= 4 * i + 4)
        std::memcpy(&v, b.data() + 4 * i, 4);
    return v;
}
// The block never grows: a word that does not fit into it completely is left out.
void store32(Bytes &b, size_t i, uint32_t v) {
    if (b.size() >= 4 * i + 4)
        std::memcpy(b.data() + 4 * i, &v, 4);
}

// Returns a non-blocking listening socket, or -1 with errno set. The path needs room for its
// terminating zero, so one that fills sun_path completely is turned down as well.
int listen_at(const std::string &path, int type) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ::unlink(path.c_str()); // left behind by a simulator that was killed
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0 || listen(fd, 128) < 0) {
        // close() may overwrite errno, and the caller reports the reason that bind() or listen()
        // gave.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

} // namespace

std::vector<std::pair<std::string, BoardHookFactory>> &hook_registry() {
    static std::vector<std::pair<std::string, BoardHookFactory>> r;
    return r;
}

// Takes one hook kind for the whole program. A second registration, or an empty factory, returns
// false and changes nothing.
bool register_board_hook(const char *name, BoardHookFactory factory) {
    auto &r = hook_registry();
    if (!r.empty() || !factory)
        return false;
    r.emplace_back(name ? name : "", std::move(factory));
    return true;
}

// The first registration of a channel wins and a later one returns false. Channels end at 255
// because a message names its destination in one byte, msg[2], by which to_task() picks the task.
bool register_task(int channel, const char *name, TaskFactory factory, bool on_by_default) {
    auto &r = registry();
    if (channel < 0 || channel > 255 || r.count(channel))
        return false;
    r[channel] = Registered{name ? name : "", std::move(factory), on_by_default};
    return true;
}

struct Sim::Impl {
    // Boards sit in a deque that grows only at its back, so the Board pointers kept by boot timers
    // and hook timers stay valid when more boards are added.
    struct Board {
        BoardConfig cfg;
        std::map<uint32_t, Bytes> mem; // page index -> page
        std::array<uint32_t, 8> regs{};
        uint32_t boot = 0;
        bool halted = false;
        uint32_t resets = 0;
        uint32_t intr_reset = 0; // requests that came while the board was resetting
        uint32_t sweep_boots = 0;
        std::shared_ptr<BoardHook> hook;
        // True once the hook has been decided, even if the decision was to have none. Without it,
        // a null hook would make hook_of() ask the factory each time.
        bool hook_set = false;
    };

    // One open of a node. Streams name each other by id instead of pointer, and ids are not
    // reused, so a late event or acknowledgement for a closed stream finds nothing rather than a
    // newer stream.
    struct Stream {
        uint64_t id = 0;
        int fd = -1;
        Node node = Node::Pci;
        int board = 0;
        // Given to the host in w8 of the attach acknowledgement and quoted in w2 of a shadow link.
        // It is 0 until an attach primitive has succeeded.
        uint32_t token = 0;
        int channel = -1;
        bool async = false;
        uint64_t shadow = 0; // on a main stream: its shadow
        uint64_t main = 0;   // on a shadow stream: its main stream
        bool char_async = false;
        // Data requests accepted but not yet acknowledged, and their peak. Held or delayed
        // acknowledgements keep the count up until they go out.
        uint32_t unacked = 0, max_unacked = 0;
        // Messages delivered but not yet confirmed by DRV_RX_ACK, and their peak.
        uint32_t rx_pending = 0, max_rx = 0;
        // How often a linked shadow closed while this main stream was still open.
        uint32_t stop_shadow = 0;
        std::deque<Bytes> out; // packets the host has not taken yet
        size_t out_bytes = 0;
    };

    struct Held {
        uint64_t stream;
        DrvControl ack;
    };

    // A one-shot override: applies to the next count requests it matches.
    struct Override {
        // What is put in place of the normal behaviour: an error code, a w7, a primitive number or
        // a MemFault, depending on the override.
        uint32_t value = 0;
        int count = 0;
        uint32_t prim = 0;
        int skip = 0;
        // Decides whether this request is hit and uses up one count if so. Requests of other
        // primitives change nothing, and prim 0 matches any. With skip 2 and count 1, the first
        // two matches pass, the third is hit and the fourth passes again.
        bool take(uint32_t p) {
            if (count <= 0 || (prim != 0 && prim != p))
                return false;
            if (skip > 0) {
                --skip;
                return false;
            }
            --count;
            return true;
        }
    };

    // Keeps the board's number rather than a pointer, since a task can be made for a number that
    // no board has. device_id() and sweep_boots() look the board up at each call and give 0 if
    // there is none.
    struct TaskCtx : TaskContext {
        Impl *sim;
        int b, c;
        TaskCtx(Impl *s, int board, int channel) : sim(s), b(board), c(channel) {}
        int board() const override { return b; }
        int channel() const override { return c; }
        uint32_t device_id() const override {
            const Board *bd = sim->find_board(b);
            return bd ? bd->cfg.device_id : 0;
        }
        uint32_t sweep_boots() const override {
            const Board *bd = sim->find_board(b);
            return bd ? bd->sweep_boots : 0;
        }
        bool send_to_host(const Bytes &msg) override { return sim->from_board(b, msg); }
        void after(int ms, std::function<void()> fn) override { sim->schedule(ms, std::move(fn)); }
        bool host_bound() const override { return sim->bound(b, c); }
    };
    // Reading outside the board's memory gives n zero bytes, and writing outside it does nothing.
    // Writes go straight to mem_write() and not through hook_write(), so a hook that writes from
    // on_write() does not trigger itself.
    struct HookAccess : BoardAccess {
        Impl *sim;
        Board *bd;
        HookAccess(Impl *s, Board *b) : sim(s), bd(b) {}
        int board() const override { return static_cast<int>(bd->cfg.board); }
        uint32_t device_id() const override { return bd->cfg.device_id; }
        Bytes read(uint32_t a, uint32_t n) const override {
            return in_range(*bd, a, n) ? sim->mem_read(*bd, a, n) : Bytes(n, 0);
        }
        void write(uint32_t a, const Bytes &v) override {
            if (!v.empty() && in_range(*bd, a, v.size()))
                sim->mem_write(*bd, a, v.data(), static_cast<uint32_t>(v.size()));
        }
        void after(int ms, std::function<void(BoardAccess &)> fn) override {
            // The access object lives on the stack of the handler that called the hook and is gone
            // when the timer fires. The two pointers are therefore copied and a new access is
            // built around them.
            Impl *s = sim;
            Board *b = bd;
            sim->schedule(ms, [s, b, fn] {
                HookAccess again(s, b);
                fn(again);
            });
        }
    };
    // Makes the registered hook at the first need. One set by set_board_hook() before that keeps
    // the factory from being called. Returns null when the board has no hook.
    BoardHook *hook_of(Board &b) {
        if (!b.hook_set) {
            b.hook_set = true;
            if (!hook_registry().empty())
                b.hook = hook_registry().front().second(static_cast<int>(b.cfg.board));
        }
        return b.hook.get();
    }
    void hook_write(Board &b, uint32_t addr, const uint8_t *p, uint32_t len) {
        BoardHook *h = hook_of(b);
        if (!h || len == 0)
            return;
        const auto range = h->watch(b.cfg.device_id);
        // Both ranges are half open. With a watched range of [0x100, 0x110), a write of 4 bytes at
        // 0xFC ends at 0x100 and is not told, while 5 bytes there touch the range. The sum is made
        // in 64 bits so that it cannot wrap.
        if (static_cast<uint64_t>(addr) + len <= range.first || addr >= range.second)
            return;
        HookAccess acc(this, &b);
        h->on_write(acc, addr, Bytes(p, p + len));
    }

    struct TaskSlot {
        std::unique_ptr<Task> task;
        std::unique_ptr<TaskCtx> ctx;
    };

    explicit Impl(Sim *o, std::string d) : owner(o), dir(std::move(d)) {}

    Sim *owner;
    std::string dir;
    mutable std::mutex mu;
    mutable std::condition_variable log_cv;
    std::thread thread;
    // Atomic because run() tests it between waits without holding mu.
    std::atomic<bool> quit{false};
    bool running = false;
    // -1 marks a descriptor that is not open; rearm_timer() and teardown() test for it.
    int ep = -1, wake = -1, timer = -1;

    struct NodeState {
        bool enabled = true;
        bool devinfo_fail = false;
        int listen = -1;
    } nodes[2];
    int control = -1;
    int control_active = 0;
    // Connections still being served, so that stop() can shut them down and wake the threads
    // blocked on them.
    std::vector<int> control_fds;
    std::condition_variable control_cv;

    std::deque<Board> boards;
    HotswapBay bay;
    std::condition_variable bay_cv; // a message or a failed wait for the hot-swap sessions
    std::map<uint64_t, Stream> streams;
    uint64_t next_stream = 1;
    uint32_t next_token = 0x5A000001;
    uint32_t next_rx = 1;
    // close_stream() unbinds before it erases, so the ids in here are found in streams. The
    // streams.at() calls would throw otherwise. A list that runs empty is erased.
    std::map<std::pair<int, int>, std::vector<uint64_t>> bindings; // most recent last

    bool hold = false;
    std::vector<Held> held;
    int ack_delay = 0;
    Override refuse, badseq, badprim, memfault;
    int boot_delay = 50;
    bool stalled = false;
    size_t dropped = 0;

    std::multimap<Clock::time_point, std::function<void()>> timers;
    std::map<std::pair<int, int>, TaskSlot> tasks;
    std::map<int, bool> task_on; // registered tasks turned on or off
    // Kept apart from tasks, so that the record outlives the replacement of a task.
    std::map<std::pair<int, int>, std::vector<std::pair<int, Bytes>>> received;

    std::vector<LogEntry> log;
    uint64_t log_seq = 0;
    size_t log_bytes = 0;

    // --- boards ---

    Board *find_board(Node n, int number) {
        for (Board &b : boards)
            if (b.cfg.node == n && static_cast<int>(b.cfg.board) == number)
                return &b;
        return nullptr;
    }
    // Ignores the node: if both nodes have a board with this number, the one added first is
    // returned.
    Board *find_board(int number) {
        for (Board &b : boards)
            if (static_cast<int>(b.cfg.board) == number)
                return &b;
        return nullptr;
    }

    // Honours the wanted table entry if it is valid and free on the node, and otherwise takes the
    // lowest free one. With 0 and 1 in use, asking for 1 gives 2. Returns false when no entry is
    // left, before board list or bay has changed.
    bool add_board(BoardConfig cfg) {
        bool used[DRV_DEVICE_ENTRIES] = {};
        for (const Board &b : boards)
            if (b.cfg.node == cfg.node)
                used[b.cfg.entry] = true;
        if (cfg.entry < 0 || cfg.entry >= DRV_DEVICE_ENTRIES || used[cfg.entry]) {
            cfg.entry = -1;
            for (int i = 0; i < DRV_DEVICE_ENTRIES && cfg.entry < 0; ++i)
                if (!used[i])
                    cfg.entry = i;
        }
        if (cfg.entry < 0)
            return false;
        Board b;
        b.cfg = cfg;
        boards.push_back(std::move(b));
        bay.add_board(static_cast<int>(cfg.board));
        return true;
    }

    // Collects the range page by page. 10 bytes at address 4090 take 6 from page 0 and 4 from page
    // 1. A page that was never written is absent from the map, and its part keeps the zeros that
    // out starts with. The caller checks the range first.
    Bytes mem_read(const Board &b, uint32_t addr, uint32_t len) const {
        Bytes out(len, 0);
        for (uint32_t i = 0; i < len;) {
            const uint64_t a = static_cast<uint64_t>(addr) + i;
            const uint32_t page = static_cast<uint32_t>(a / kPage), off = static_cast<uint32_t>(a % kPage);
            const uint32_t n = std::min(len - i, kPage - off);
            auto it = b.mem.find(page);
            if (it != b.mem.end())
                std::memcpy(out.data() + i, it->second.data() + off, n);
            i += n;
        }
        return out;
    }
    void mem_write(Board &b, uint32_t addr, const uint8_t *p, uint32_t len) {
        for (uint32_t i = 0; i < len;) {
            const uint64_t a = static_cast<uint64_t>(addr) + i;
            const uint32_t page = static_cast<uint32_t>(a / kPage), off = static_cast<uint32_t>(a % kPage);
            const uint32_t n = std::min(len - i, kPage - off);
            Bytes &pg = b.mem[page];
            // Fills a page made just now with zeros; for a page that already exists it changes
            // nothing.
            pg.resize(kPage);
            std::memcpy(pg.data() + off, p + i, n);
            i += n;
        }
    }
    // Boards of the models other than 7150 hold their NMI mailbox at 0x840054 and its data area.
    static constexpr uint64_t kMailboxEnd8150 = 0x841000;
    // Adds in 64 bits, so an address near the top of the 32-bit range cannot wrap back into the
    // memory. With a 7150 board of 0x100000 bytes, 1 byte at 0xFFFFF fits and 2 do not.
    static bool in_range(const Board &b, uint32_t addr, uint64_t len) {
        const bool m7150 = b.cfg.device_id == 0x3430 || b.cfg.device_id == 0x3431;
        const uint64_t extent = m7150 ? b.cfg.mem_size : std::max<uint64_t>(b.cfg.mem_size, kMailboxEnd8150);
        return static_cast<uint64_t>(addr) + len <= extent;
    }

    // --- log ---

    LogEntry entry(const Stream &s, const char *kind) const {
        LogEntry e;
        e.node = s.node;
        e.stream = static_cast<int>(s.id);
        e.board = s.board;
        e.kind = kind;
        return e;
    }
    static size_t bytes_of(const LogEntry &e) { return e.ctl.size() + e.data.size() + e.ioc_arg.size(); }
    // Numbers the entry and then trims the log to both limits. Entry 200001 makes the oldest 20000
    // go. At least one entry goes per round, which keeps the loop moving when a few large entries
    // exceed the byte limit, and the newest one stays.
    void push_log(LogEntry e) {
        e.seq = ++log_seq;
        log_bytes += bytes_of(e);
        log.push_back(std::move(e));
        while (log.size() > 1 && (log.size() > kLogLimit || log_bytes > kLogBytes)) {
            const auto end = log.begin() + static_cast<std::ptrdiff_t>(std::max<size_t>(1, log.size() / 10));
            for (auto it = log.begin(); it != end; ++it)
                log_bytes -= bytes_of(*it);
            log.erase(log.begin(), end);
        }
        log_cv.notify_all();
    }

    // --- timers ---

    void rearm_timer() {
        if (timer < 0)
            return;
        // Left all zero for an empty queue, which disarms the timer.
        itimerspec its{};
        if (!timers.empty()) {
            // On Linux steady_clock runs on CLOCK_MONOTONIC, the clock this timer was created
            // with, so a time point can serve directly as the absolute expiry.
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timers.begin()->first.time_since_epoch()).count();
            if (ns <= 0)
                ns = 1;
            its.it_value.tv_sec = ns / 1000000000;
            its.it_value.tv_nsec = ns % 1000000000;
        }
        timerfd_settime(timer, TFD_TIMER_ABSTIME, &its, nullptr);
    }
    // fn runs on the simulator thread with mu held, so it must not call the public methods of Sim.
    // A negative delay counts as 0. Without an open timer the entry just waits in the queue until
    // start() arms it.
    void schedule(int ms, std::function<void()> fn) {
        timers.emplace(Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms), std::move(fn));
        rearm_timer();
    }
    void on_timer() {
        // The expiry count has to be read, or the descriptor stays readable and the loop wakes
        // without end.
        uint64_t v;
        (void)!::read(timer, &v, sizeof v);
        // Taken once for the whole round: a callback that schedules itself again for later waits
        // for the next expiry and does not hold the loop here.
        const auto now = Clock::now();
        while (!timers.empty() && timers.begin()->first <= now) {
            // Moved out and erased before the call, since fn may itself add to timers.
            auto fn = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            fn();
        }
        rearm_timer();
    }

    // --- sending to hosts ---

    void arm(Stream &s) {
        epoll_event ev{};
        // While stalled, nothing is read, yet epoll still reports EPOLLHUP and EPOLLERR without
        // being asked, so a host that leaves is noticed.
        ev.events = (stalled ? 0u : static_cast<uint32_t>(EPOLLIN | EPOLLRDHUP)) | (s.out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
        ev.data.u64 = tag(kTagStream, s.id);
        epoll_ctl(ep, EPOLL_CTL_MOD, s.fd, &ev);
    }
    // Sends at once if nothing is queued; otherwise the packet must line up behind the others to
    // keep their order. A sequenced-packet socket takes a packet whole or not at all, so no partly
    // sent packet has to be remembered.
    void send_packet(Stream &s, Bytes p) {
        if (s.out.empty()) {
            if (send(s.fd, p.data(), p.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
                return;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return; // the host is gone; its close arrives as an event
        }
        if (s.out_bytes + p.size() > kOutLimit) {
            ++dropped; // the host has stopped reading
            return;
        }
        s.out_bytes += p.size();
        s.out.push_back(std::move(p));
        // Only the first queued packet changes what is polled for; later ones find EPOLLOUT
        // already asked for.
        if (s.out.size() == 1)
            arm(s);
    }
    // Sends queued packets until the socket is full again. Any other error means that the host is
    // gone, and the rest of the queue is thrown away.
    void flush(Stream &s) {
        while (!s.out.empty()) {
            const Bytes &p = s.out.front();
            if (send(s.fd, p.data(), p.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                s.out.clear();
                s.out_bytes = 0;
                break;
            }
            s.out_bytes -= p.size();
            s.out.pop_front();
        }
        // Drops EPOLLOUT once the queue is empty. A writable socket would otherwise wake the loop
        // continually.
        arm(s);
    }
    void send_msg(Stream &s, int band, const void *ctl, int ctl_len, const Bytes *data) {
        WireHeader h{};
        h.kind = qbwire::kMsg;
        h.band = band;
        h.ctl_len = ctl_len;
        // -1 says that there is no data part at all, while an empty one has length 0.
        h.data_len = data ? static_cast<int>(data->size()) : -1;
        send_packet(s, qbwire::pack(h, ctl, data ? data->data() : nullptr));
    }
    void send_ctl(Stream &s, int band, const DrvControl &c, const Bytes *data = nullptr) {
        send_msg(s, band, &c, DRV_CTL_FULL, data);
    }

    // The answer to a request: w3 echoed, and w9 of a data request or w7 of a memory request in w7.
    static DrvControl answer_to(const DrvControl &req, uint32_t prim, uint32_t drv_error = 0) {
        // Starts from zeros, so words not set below go out as 0. A data request with w3 = 5 and w9
        // = 17 gets an answer with w3 = 5 and w7 = 17.
        DrvControl a{};
        a.w[0] = prim;
        a.w[3] = req.w[3];
        if (req.w[0] == DRV_DATA_REQ)
            a.w[7] = req.w[9];
        else if (req.w[0] == DRV_MEM_READ_REQ || req.w[0] == DRV_MEM_WRITE_REQ)
            a.w[7] = req.w[7];
        if (prim == DRV_ERROR_ACK)
            a.w[5] = drv_error;
        return a;
    }
    void refuse_with(Stream &s, const DrvControl &req, uint32_t drv_error) {
        send_ctl(s, 1, answer_to(req, DRV_ERROR_ACK, drv_error));
    }
    // A refusal a test asked for; true when it was sent.
    bool refused(Stream &s, const DrvControl &req) {
        // Handlers call this after their own checks, so a request that fails anyway does not use
        // up a refusal set by the test.
        if (!refuse.take(req.w[0]))
            return false;
        refuse_with(s, req, refuse.value);
        return true;
    }

    // --- board messages towards the host ---

    bool deliver(int board, int channel, const Bytes &msg) {
        auto it = bindings.find({board, channel});
        if (it == bindings.end() || it->second.empty() || msg.size() > static_cast<size_t>(qbwire::kMaxData)) {
            ++dropped;
            return false;
        }
        // The stream bound last gets the message. When it closes or binds elsewhere, the one bound
        // before it takes over again.
        Stream &s = streams.at(it->second.back());
        DrvControl ind{};
        ind.w[0] = DRV_DATA_IND;
        ind.w[4] = static_cast<uint32_t>(msg.size());
        if (next_rx == 0)
            next_rx = 1; // the token is never 0
        // After 0xFFFFFFFF the counter wraps to 0, and the check above turns that into 1 for the
        // next indication.
        ind.w[6] = next_rx++;
        if (s.async) {
            auto sh = streams.find(s.shadow);
            if (sh == streams.end()) {
                ++dropped;
                return false;
            }
            Bytes m = msg;
            // inject() passes messages of any length, so the length field may be missing. Bytes
            // 0x01 0x2C in it mean 300, which is then stored in the host's own byte order. The
            // copy leaves the caller's message as it was.
            if (m.size() >= 6) {
                const uint16_t len = static_cast<uint16_t>(m[4] << 8 | m[5]);
                std::memcpy(&m[4], &len, 2); // host order on the shadow stream
            }
            send_msg(sh->second, 0, m.data(), static_cast<int>(m.size()), nullptr);
            send_ctl(s, 1, ind);
        } else {
            send_ctl(s, 0, ind, &msg);
        }
        s.max_rx = std::max(s.max_rx, ++s.rx_pending);
        return true;
    }
    // An asynchronous stream counts only with a living shadow, because deliver() sends the message
    // itself there and drops it without one.
    bool bound(int board, int channel) const {
        auto it = bindings.find({board, channel});
        if (it == bindings.end() || it->second.empty())
            return false;
        const Stream &s = streams.at(it->second.back());
        return !s.async || streams.count(s.shadow);
    }
    void tell_bound(int board, int channel) {
        TaskSlot &t = task_slot(board, channel);
        t.task->on_host_bound(*t.ctx);
    }
    // Anything below 8 bytes lacks a full header and is dropped. Byte 2, the destination, picks
    // the host stream.
    bool from_board(int board, const Bytes &msg) {
        if (msg.size() < 8) {
            ++dropped;
            return false;
        }
        return deliver(board, msg[2], msg);
    }

    // Finds the slot or makes it at first use, so both task and ctx are set in what it returns. A
    // channel without a registered task that is turned on gets a GenericTask. References into the
    // map stay valid when further slots are added.
    TaskSlot &task_slot(int board, int channel) {
        TaskSlot &t = tasks[{board, channel}];
        if (!t.task) {
            auto r = registry().find(channel);
            auto on = task_on.find(channel);
            // A setting made by set_registered_task() goes before the default of the registration.
            // It is looked at only while the slot has no task; one already made keeps running.
            const bool wanted = on != task_on.end() ? on->second : r != registry().end() && r->second.on_by_default;
            if (r != registry().end() && r->second.factory && wanted)
                t.task = r->second.factory(board, channel);
            if (!t.task)
                t.task = std::make_unique<GenericTask>();
            t.ctx = std::make_unique<TaskCtx>(this, board, channel);
        }
        return t;
    }
    // Replaces a task of another kind by a fresh GenericTask, so the scripting calls work on any
    // channel. The context stays, as it depends only on board and channel.
    GenericTask &generic_task(int board, int channel) {
        TaskSlot &t = task_slot(board, channel);
        auto *g = dynamic_cast<GenericTask *>(t.task.get());
        if (!g) {
            auto fresh = std::make_unique<GenericTask>();
            g = fresh.get();
            t.task = std::move(fresh);
        }
        return *g;
    }
    // Records the message before the task sees it and discards the oldest record when the limit is
    // reached. Reading msg[2] relies on the check in on_data() that the message has at least 8
    // bytes.
    void to_task(Stream &s, const Bytes &msg) {
        const int channel = msg[2];
        auto &rec = received[{s.board, channel}];
        if (rec.size() >= kTaskRecordLimit)
            rec.erase(rec.begin());
        rec.emplace_back(static_cast<int>(s.id), msg);
        TaskSlot &t = task_slot(s.board, channel);
        t.task->on_message(*t.ctx, msg);
    }

    // --- primitives from the host ---

    void send_ack(uint64_t stream, const DrvControl &ack) {
        // A held or delayed acknowledgement may outlive its stream and is then dropped.
        auto it = streams.find(stream);
        if (it == streams.end())
            return;
        if (it->second.unacked)
            --it->second.unacked;
        send_ctl(it->second, 1, ack);
    }

    void on_attach(Stream &s, const DrvControl &c, const Bytes *) {
        if (!find_board(s.node, static_cast<int>(c.w[4])))
            return refuse_with(s, c, DRV_ERR_NOBOARD);
        if (refused(s, c))
            return;
        s.board = static_cast<int>(c.w[4]);
        // Each attach gives a new token, so a link that quotes the token of an earlier attach of
        // this stream no longer matches.
        s.token = next_token++;
        DrvControl a = answer_to(c, DRV_ACK);
        a.w[8] = s.token;
        send_ctl(s, 1, a);
    }

    // Takes the stream out of its binding list. Calling it for an unbound stream does nothing.
    void unbind(Stream &s) {
        if (s.channel < 0)
            return;
        auto it = bindings.find({s.board, s.channel});
        if (it != bindings.end()) {
            auto &v = it->second;
            v.erase(std::remove(v.begin(), v.end(), s.id), v.end());
            if (v.empty())
                bindings.erase(it);
        }
        s.channel = -1;
    }

    void on_bind(Stream &s, const DrvControl &c, const Bytes *) {
        if (!s.board)
            return refuse_with(s, c, DRV_ERR_STATE);
        if (c.w[4] > 255 || c.w[5] > 1)
            return refuse_with(s, c, DRV_ERR_ARG);
        if (refused(s, c))
            return;
        // A stream has one channel at a time. Binding the same channel again moves it to the end
        // of the list, which makes it the receiver.
        unbind(s);
        s.channel = static_cast<int>(c.w[4]);
        s.async = c.w[5] == 1;
        bindings[{s.board, s.channel}].push_back(s.id);
        send_ctl(s, 1, answer_to(c, DRV_ACK));
        // Comes after the acknowledgement, so the host sees its bind confirmed before any message
        // that the task sends in response. An asynchronous stream without a shadow is told of
        // later, by on_shadow_link().
        if (bound(s.board, s.channel))
            tell_bound(s.board, s.channel);
    }

    // Checks the request, settles its acknowledgement and then hands the message to the task. A
    // held or delayed acknowledgement does not delay the task, so its answer can reach the host
    // first.
    void on_data(Stream &s, const DrvControl &c, const Bytes *data) {
        const uint32_t type = c.w[6];
        const bool acked = type <= 2; // types 3 and 4 are never answered
        if (type > 4)
            return refuse_with(s, c, DRV_ERR_DATA);
        Board *b = s.board ? find_board(s.node, s.board) : nullptr;
        // The data part must hold a whole 8-byte header and be as long as w4 says: with w4 = 12, a
        // part of 12 bytes passes and one of 16 does not.
        const bool fits = data && data->size() >= 8 && data->size() == c.w[4];
        if (!b || !fits) {
            if (acked)
                refuse_with(s, c, b ? DRV_ERR_SIZE : DRV_ERR_STATE);
            return;
        }
        if (b->boot == kBootResetting)
            ++b->intr_reset;
        if (acked) {
            if (refused(s, c))
                return;
            // Counted up before the acknowledgement is sent, because send_ack() counts it down
            // again. With three acknowledgements held, both count and peak stand at 3.
            s.max_unacked = std::max(s.max_unacked, ++s.unacked);
            DrvControl ack = answer_to(c, DRV_ACK);
            if (badseq.take(DRV_DATA_REQ))
                ack.w[7] = badseq.value;
            if (badprim.take(DRV_DATA_REQ))
                ack.w[0] = badprim.value;
            if (hold) {
                held.push_back({s.id, ack});
            } else if (ack_delay > 0) {
                // Captures the id and not the stream, which may be closed before the delay is
                // over.
                const uint64_t id = s.id;
                schedule(ack_delay, [this, id, ack] { send_ack(id, ack); });
            } else {
                send_ack(s.id, ack);
            }
        }
        to_task(s, *data);
    }

    // Serves reads and writes alike. The range is checked before the data part, so a write that
    // fails on both counts is answered with DRV_ERR_ARG.
    void on_mem(Stream &s, const DrvControl &c, const Bytes *data) {
        const bool write = c.w[0] == DRV_MEM_WRITE_REQ;
        Board *b = s.board ? find_board(s.node, s.board) : nullptr;
        if (!b)
            return refuse_with(s, c, DRV_ERR_STATE);
        const uint32_t len = c.w[4], addr = c.w[5];
        if (len > static_cast<uint32_t>(qbwire::kMaxData) || !in_range(*b, addr, len))
            return refuse_with(s, c, DRV_ERR_ARG);
        if (write && (!data || data->size() != len))
            return refuse_with(s, c, DRV_ERR_SIZE);
        if (refused(s, c))
            return;
        if (b->boot == kBootResetting)
            ++b->intr_reset;
        // The kind is compared before take(), so a fault of the other kind is not used up.
        // Likewise a write leaves a pending short reply for the next read.
        const bool bad_w7 = memfault.value == static_cast<uint32_t>(MemFault::BadW7) && memfault.take(0);
        const bool cut = !write && memfault.value == static_cast<uint32_t>(MemFault::Short) && memfault.take(0);
        DrvControl a = answer_to(c, write ? DRV_ACK : DRV_MEM_DATA);
        if (bad_w7)
            a.w[7] = ~a.w[7];
        if (write) {
            mem_write(*b, addr, data->data(), len);
            hook_write(*b, addr, data->data(), len);
            send_ctl(s, 1, a);
        } else {
            Bytes bytes = mem_read(*b, addr, len);
            // Half of the length, rounded down: 7 bytes asked for give 3, and 1 gives an empty
            // data part.
            if (cut)
                bytes.resize(len / 2);
            send_ctl(s, 1, a, &bytes);
        }
    }

    void on_rx_ack(Stream &s, const DrvControl &, const Bytes *) {
        // An acknowledgement sent on a shadow counts for its main stream, where deliver() keeps
        // the count. Surplus ones are ignored, so the count does not fall below 0.
        auto it = s.main ? streams.find(s.main) : streams.find(s.id);
        if (it != streams.end() && it->second.rx_pending)
            --it->second.rx_pending;
    }

    void on_shadow_link(Stream &s, const DrvControl &c, const Bytes *) {
        // The token must belong to another stream of the same node. Token 0 is ruled out because
        // streams that never attached carry it.
        Stream *m = nullptr;
        for (auto &kv : streams)
            if (kv.second.token == c.w[2] && c.w[2] != 0 && kv.second.id != s.id && kv.second.node == s.node)
                m = &kv.second;
        if (!m)
            return refuse_with(s, c, DRV_ERR_ARG);
        if (refused(s, c))
            return;
        // The shadow linked before loses its reference to the main stream, so receive
        // acknowledgements on it no longer count there.
        if (m->shadow && m->shadow != s.id) {
            auto old = streams.find(m->shadow);
            if (old != streams.end())
                old->second.main = 0;
        }
        m->shadow = s.id;
        s.main = m->id;
        s.board = m->board;
        send_ctl(s, 1, answer_to(c, DRV_ACK));
        // An asynchronous main stream can receive only from now on, so its task learns here what
        // on_bind() could not yet tell it.
        if (m->channel >= 0 && bound(m->board, m->channel))
            tell_bound(m->board, m->channel);
    }

    // One row per known primitive. on_put() checks min_ctl before it calls fn, so handlers may
    // read the words that this length covers.
    struct PrimRow {
        uint32_t prim;
        int min_ctl; // bytes of control part the primitive needs
        void (Impl::*fn)(Stream &, const DrvControl &, const Bytes *);
    };
    static constexpr PrimRow kPrims[] = {
        {DRV_ATTACH_REQ, 24, &Impl::on_attach},
        {DRV_BIND_REQ, 24, &Impl::on_bind},
        {DRV_DATA_REQ, DRV_CTL_FULL, &Impl::on_data},
        {DRV_MEM_READ_REQ, DRV_CTL_MEM, &Impl::on_mem},
        {DRV_MEM_WRITE_REQ, DRV_CTL_MEM, &Impl::on_mem},
        {DRV_RX_ACK, DRV_CTL_RX_ACK, &Impl::on_rx_ack},
        {DRV_SHADOW_LINK_REQ, 12, &Impl::on_shadow_link},
    };

    void on_put(Stream &s, const uint8_t *ctl, int ctl_len, const Bytes *data) {
        // A control part shorter than the structure leaves the remaining words 0, and bytes beyond
        // it are ignored.
        DrvControl c{};
        if (ctl_len > 0)
            std::memcpy(&c, ctl, std::min<size_t>(static_cast<size_t>(ctl_len), sizeof c));
        // Without four bytes there is no primitive number to look up. A put with no control part,
        // length -1, ends here too.
        if (ctl_len < 4)
            return refuse_with(s, c, DRV_ERR_MODE);
        for (const PrimRow &r : kPrims) {
            if (r.prim != c.w[0])
                continue;
            if (ctl_len < r.min_ctl) {
                // A receive acknowledgement gets no answer even when it is too short.
                if (r.prim != DRV_RX_ACK)
                    refuse_with(s, c, DRV_ERR_SIZE);
                return;
            }
            return (this->*r.fn)(s, c, data);
        }
        refuse_with(s, c, DRV_ERR_MODE);
    }

    // --- ioctls: each handler gets the argument block (of the request's fixed length) to fill,
    // and returns 0 or -errno ---

    Board *arg_board(Stream &s, const Bytes &arg) { return find_board(s.node, static_cast<int>(load32(arg, 0))); }

    // Puts the board into its resetting state, tells its existing tasks and then its hook, and
    // leaves the completion to a timer, so the ioctl returns while the boot is still under way.
    int ioc_force_boot(Stream &s, Bytes &arg) {
        Board *b = arg_board(s, arg);
        if (!b)
            return -ENXIO;
        b->boot = kBootResetting;
        ++b->resets;
        for (auto &kv : tasks)
            if (kv.first.first == static_cast<int>(b->cfg.board) && kv.second.task)
                kv.second.task->on_force_boot(*kv.second.ctx);
        if (BoardHook *h = hook_of(*b)) {
            HookAccess acc(this, b);
            h->on_forced_boot(acc);
        }
        Board *target = b; // boards only grow at the back: the element stays where it is
        schedule(boot_delay, [target] {
            // Acts only if the board is still resetting, so a state set by a test meanwhile
            // stands. With a delay of 50 ms and boots forced at 0 and 30 ms, the timer at 50
            // completes the boot and the one at 80 finds nothing to do.
            if (target->boot == kBootResetting) {
                target->boot = kBootBootstrap;
                target->halted = false;
                if (target->regs[7] == 1) { // the boot code runs its memory sweep
                    ++target->sweep_boots;
                    target->regs[7] = 0;
                }
            }
        });
        return 0;
    }
    int ioc_board_id(Stream &s, Bytes &arg) {
        store32(arg, 0, static_cast<uint32_t>(s.board));
        return 0;
    }
    int ioc_attach(Stream &s, Bytes &arg) {
        if (!arg_board(s, arg))
            return -ENXIO;
        // Sets the board only: unlike the attach primitive it hands out no token.
        s.board = static_cast<int>(load32(arg, 0));
        return 0;
    }
    int ioc_control(Stream &s, Bytes &arg, bool write) {
        DrvControlBlock blk;
        std::memcpy(&blk, arg.data(), sizeof blk);
        Board *b = find_board(s.node, static_cast<int>(blk.board));
        if (!b)
            return -ENXIO;
        if (blk.first > 7)
            return -EINVAL;
        // Clips the range at register 7: first 5 with count 10 covers 5, 6 and 7, and count 0
        // covers none. Values sit in the block under their register number, not packed from index
        // 0.
        const int last = std::min(7, blk.first + blk.count - 1);
        for (int r = blk.first; r <= last; ++r) {
            if (write)
                b->regs[r] = blk.value[r];
            else
                blk.value[r] = b->regs[r];
        }
        std::memcpy(arg.data(), &blk, sizeof blk);
        return 0;
    }
    int ioc_read_control(Stream &s, Bytes &arg) { return ioc_control(s, arg, false); }
    int ioc_write_control(Stream &s, Bytes &arg) { return ioc_control(s, arg, true); }
    int ioc_nmi(Stream &s, Bytes &arg) {
        Board *b = arg_board(s, arg);
        if (!b)
            return -ENXIO;
        b->halted = true;
        if (BoardHook *h = hook_of(*b)) {
            HookAccess acc(this, b);
            h->on_nmi(acc);
        }
        return 0;
    }
    // Finds the board by word3 and word4 on the caller's node and gives it a new number, under
    // which find_board() knows it from then on. If several match, the first one added is changed.
    int ioc_set_cpid(Stream &s, Bytes &arg) {
        DrvCpidBlock blk;
        std::memcpy(&blk, arg.data(), sizeof blk);
        for (Board &b : boards) {
            if (b.cfg.node == s.node && b.cfg.word3 == blk.word3 && b.cfg.word4 == blk.word4) {
                b.cfg.board = blk.value;
                return 0;
            }
        }
        return -ENXIO;
    }
    int ioc_device_info(Stream &s, Bytes &arg) {
        if (nodes[node_slot(s.node)].devinfo_fail)
            return -EIO;
        // Entries without a board stay all zero; each board appears at the index that add_board()
        // gave it.
        DrvDeviceEntry e[DRV_DEVICE_ENTRIES] = {};
        for (const Board &b : boards)
            if (b.cfg.node == s.node)
                e[b.cfg.entry] = DrvDeviceEntry{0, b.cfg.device_id, b.cfg.board, b.cfg.word3, b.cfg.word4};
        std::memcpy(arg.data(), e, sizeof e);
        return 0;
    }
    int ioc_driver_stats(Stream &s, Bytes &arg) {
        const uint32_t selector = load32(arg, 0);
        // Word 0, the selector, goes back unchanged, and everything after it is cleared before the
        // counters are filled in.
        std::fill(arg.begin() + 4, arg.end(), 0);
        Board *b = s.board ? find_board(s.node, s.board) : nullptr;
        store32(arg, 1, b ? b->intr_reset : 0);
        store32(arg, 2, s.max_rx);
        store32(arg, 3, s.max_unacked);
        store32(arg, 4, s.stop_shadow);
        if ((selector & 0xF) == 1) { // values, then reset
            // The peaks fall back to the present counts, not to 0. With 2 messages pending and a
            // peak of 5, this call reports 5 and the next one 2.
            s.max_rx = s.rx_pending;
            s.max_unacked = s.unacked;
            s.stop_shadow = 0;
            if (b)
                b->intr_reset = 0;
        }
        return 0;
    }
    int ioc_char_async(Stream &s, Bytes &) {
        if (s.node != Node::Pex)
            return -EINVAL;
        s.char_async = true;
        return 0;
    }
    int ioc_boot_state(Stream &s, Bytes &arg) {
        Board *b = arg_board(s, arg);
        if (!b)
            return -ENXIO;
        store32(arg, 1, b->boot);
        return 0;
    }

    struct IoctlRow {
        int request;
        size_t len;
        int (Impl::*fn)(Stream &, Bytes &);
    };
    static constexpr IoctlRow kIoctls[] = {
        {DRV_IOC_FORCE_BOOT, DRV_IOC_LEN_FORCE_BOOT, &Impl::ioc_force_boot},
        {DRV_IOC_BOARD_ID, DRV_IOC_LEN_BOARD_ID, &Impl::ioc_board_id},
        {DRV_IOC_ATTACH, DRV_IOC_LEN_ATTACH, &Impl::ioc_attach},
        {DRV_IOC_READ_CONTROL, DRV_IOC_LEN_CONTROL, &Impl::ioc_read_control},
        {DRV_IOC_WRITE_CONTROL, DRV_IOC_LEN_CONTROL, &Impl::ioc_write_control},
        {DRV_IOC_NMI, DRV_IOC_LEN_NMI, &Impl::ioc_nmi},
        {DRV_IOC_SET_CPID, DRV_IOC_LEN_SET_CPID, &Impl::ioc_set_cpid},
        {DRV_IOC_DEVICE_INFO, DRV_IOC_LEN_DEVICE_INFO, &Impl::ioc_device_info},
        {DRV_IOC_DRIVER_STATS, DRV_IOC_LEN_DRIVER_STATS, &Impl::ioc_driver_stats},
        {DRV_IOC_CHAR_ASYNC, DRV_IOC_LEN_CHAR_ASYNC, &Impl::ioc_char_async},
        {DRV_IOC_BOOT_STATE, DRV_IOC_LEN_BOOT_STATE, &Impl::ioc_boot_state},
    };

    // The length must match the table exactly before a handler runs, so handlers use fixed offsets
    // without checking again.
    int on_ioctl(Stream &s, int cmd, Bytes &arg) {
        if (!(cmd & DRV_IOC_STR_FLAG))
            return -EINVAL;
        const int request = cmd & ~DRV_IOC_STR_FLAG;
        for (const IoctlRow &r : kIoctls)
            if (r.request == request)
                return arg.size() == r.len ? (this->*r.fn)(s, arg) : -EINVAL;
        return -EINVAL;
    }

    // --- streams ---

    void on_packet(Stream &s, const WireHeader &h, const uint8_t *ctl, const uint8_t *data) {
        if (h.kind == qbwire::kPut) {
            LogEntry e = entry(s, "put");
            e.band = h.band;
            if (h.ctl_len >= 0)
                e.ctl.assign(ctl, ctl + h.ctl_len);
            if (h.ctl_len >= 4)
                std::memcpy(&e.prim, ctl, 4);
            e.has_data = h.data_len >= 0;
            if (h.data_len > 0)
                e.data.assign(data, data + h.data_len);
            // The entry is moved into the log on the next line, and the handler still needs the
            // data part.
            Bytes d = e.data;
            push_log(std::move(e));
            const uint64_t seq = log_seq;
            on_put(s, ctl, h.ctl_len, h.data_len >= 0 ? &d : nullptr);
            // The entry was written before the request ran. An attach changes the stream's board,
            // and the entry is corrected to show it: one logged with board 0 then reads 3 after an
            // attach to board 3.
            if (!log.empty() && log.back().seq == seq)
                log.back().board = s.board;
        } else if (h.kind == qbwire::kIoctl) {
            LogEntry e = entry(s, "ioctl");
            e.ioc_cmd = h.value;
            Bytes arg;
            if (h.data_len > 0)
                arg.assign(data, data + h.data_len);
            e.ioc_arg = arg;
            push_log(std::move(e));
            const uint64_t seq = log_seq;
            const int rc = on_ioctl(s, h.value, arg);
            if (!log.empty() && log.back().seq == seq)
                log.back().board = s.board;
            WireHeader r{};
            r.kind = qbwire::kIoctlReply;
            r.seq = h.seq;
            r.ctl_len = -1;
            r.data_len = static_cast<int32_t>(arg.size());
            // A handler's -ENXIO becomes value -1 with error ENXIO, the way ioctl() and errno
            // report it. The argument block goes back in either case.
            r.value = rc < 0 ? -1 : rc;
            r.error = rc < 0 ? -rc : 0;
            send_packet(s, qbwire::pack(r, nullptr, arg.data()));
        }
    }

    void accept_node(Node n) {
        const int fd = accept4(nodes[node_slot(n)].listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The map gives the stream a fixed address, so references to it hold while other streams
        // come and go.
        Stream &s = streams[next_stream];
        s.id = next_stream++;
        s.fd = fd;
        s.node = n;
        epoll_event ev{};
        ev.events = stalled ? 0u : static_cast<uint32_t>(EPOLLIN | EPOLLRDHUP);
        ev.data.u64 = tag(kTagStream, s.id);
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        push_log(entry(s, "open"));
        // The first packet on a new connection tells the host its stream id, the same number as in
        // the log.
        WireHeader h{};
        h.kind = qbwire::kOpened;
        h.ctl_len = h.data_len = -1;
        h.value = static_cast<int32_t>(s.id);
        send_packet(s, qbwire::pack(h, nullptr, nullptr));
    }

    // Removes everything that refers to the stream before erasing it: its binding, the links of
    // its shadow or main stream, and its held acknowledgements. teardown() passes logged as false,
    // so stopping the simulator leaves no close entries.
    void close_stream(uint64_t id, bool logged = true) {
        auto it = streams.find(id);
        if (it == streams.end())
            return;
        Stream &s = it->second;
        if (logged)
            push_log(entry(s, "close"));
        unbind(s);
        if (s.shadow) {
            auto m = streams.find(s.shadow);
            if (m != streams.end())
                m->second.main = 0;
        }
        if (s.main) {
            auto m = streams.find(s.main);
            // A shadow that has been replaced must not cut the link to its successor, so the main
            // stream is changed only if it still names this one.
            if (m != streams.end() && m->second.shadow == id) {
                m->second.shadow = 0;
                ++m->second.stop_shadow;
            }
        }
        held.erase(std::remove_if(held.begin(), held.end(), [id](const Held &h) { return h.stream == id; }), held.end());
        epoll_ctl(ep, EPOLL_CTL_DEL, s.fd, nullptr);
        ::close(s.fd);
        streams.erase(it);
    }

    void on_stream(uint64_t id, uint32_t events) {
        auto it = streams.find(id);
        if (it == streams.end())
            return;
        if (events & EPOLLOUT)
            flush(it->second);
        // Unread requests stay in the socket, so the host's own sends fill up in time. Queued
        // packets for the host were still flushed above.
        if (stalled) {
            if (events & (EPOLLHUP | EPOLLERR))
                close_stream(id);
            return;
        }
        // One byte more than the largest packet: recv() cuts a longer one to this size, and the
        // test on n below then discards it instead of taking the cut packet for a whole one.
        thread_local Bytes buf(qbwire::kMaxPacket + 1);
        for (int i = 0; i < kPacketsPerWake; ++i) {
            it = streams.find(id);
            if (it == streams.end())
                return;
            const ssize_t n = recv(it->second.fd, buf.data(), buf.size(), MSG_DONTWAIT);
            // A host that closes with our packets unread makes the kernel report a reset once,
            // ahead of the packets it sent before closing: those are still read, up to the end.
            if (n < 0 && (errno == EINTR || errno == ECONNRESET))
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0)
                return close_stream(id);
            WireHeader h;
            const uint8_t *ctl, *data;
            // A packet that does not parse is skipped without an answer or a log entry, and the
            // stream stays open.
            if (static_cast<size_t>(n) <= qbwire::kMaxPacket && qbwire::parse(buf.data(), static_cast<size_t>(n), h, ctl, data))
                on_packet(it->second, h, ctl, data);
        }
    }

    // --- control connections: one short-lived thread each ---

    void accept_control() {
        const int fd = accept4(control, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The connection blocks in a thread of its own, so the timeouts end a client that neither
        // sends nor reads for 5 seconds.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // The thread is detached and cannot be joined; stop() waits for this count to reach 0
        // instead.
        ++control_active;
        control_fds.push_back(fd);
        std::thread([this, fd] { serve_control(fd); }).detach();
    }

    // Reads up to the first newline, the end of input, or 64 KiB. A line that ends without a
    // newline is run as well, since substr() then keeps all of it.
    void serve_control(int fd) {
        std::string line;
        char buf[4096];
        while (line.find('\n') == std::string::npos && line.size() < 65536) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            line.append(buf, static_cast<size_t>(n));
        }
        line = line.substr(0, line.find('\n'));
        // Called without mu, because the public methods that a command uses take it themselves.
        const std::string answer = owner->command(line);
        for (size_t off = 0; off < answer.size();) {
            const ssize_t n = ::send(fd, answer.data() + off, answer.size() - off, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            off += static_cast<size_t>(n);
        }
        // The descriptor leaves the list and is closed under one lock, so stop() cannot shut down
        // a number that has since been given to another connection.
        std::lock_guard<std::mutex> g(mu);
        control_fds.erase(std::remove(control_fds.begin(), control_fds.end(), fd), control_fds.end());
        ::close(fd);
        --control_active;
        control_cv.notify_all();
    }

    // --- the echo socket: a bare request and reply through the simulator's loop, the baseline
    // that benchmarks compare the driver path with ---

    int echo_listen = -1;
    std::vector<int> echo_fds;

    void accept_echo() {
        const int fd = accept4(echo_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        epoll_event ev{};
        ev.events = EPOLLIN;
        // Echo connections use the descriptor itself as id, since no other state is kept for them.
        ev.data.u64 = tag(kTagEcho, static_cast<uint64_t>(fd));
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        echo_fds.push_back(fd);
    }
    void on_echo(int fd) {
        uint8_t buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // A reply that cannot be sent whole at once closes the connection, as does the end of
        // input. Nothing is queued here.
        if (n > 0 && send(fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n)
            return;
        if (n < 0 && errno == EAGAIN)
            return;
        epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        echo_fds.erase(std::remove(echo_fds.begin(), echo_fds.end(), fd), echo_fds.end());
    }

    // --- listeners and the loop ---

    std::string path_of(const char *name) const { return dir + "/" + name; }

    // Does nothing if the node is already listening. The epoll descriptor must exist, so start()
    // creates that first.
    int open_node(Node n) {
        NodeState &ns = nodes[node_slot(n)];
        if (ns.listen >= 0)
            return 0;
        ns.listen = listen_at(path_of(socket_name(n)), SOCK_SEQPACKET);
        if (ns.listen < 0)
            return -1;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = tag(n == Node::Pex ? kTagListenPex : kTagListenPci);
        epoll_ctl(ep, EPOLL_CTL_ADD, ns.listen, &ev);
        return 0;
    }
    // Closes the listener only; streams already opened through it go on working.
    void close_node(Node n) {
        NodeState &ns = nodes[node_slot(n)];
        if (ns.listen < 0)
            return;
        epoll_ctl(ep, EPOLL_CTL_DEL, ns.listen, nullptr);
        ::close(ns.listen);
        ns.listen = -1;
        ::unlink(path_of(socket_name(n)).c_str());
    }

    void run() {
        epoll_event evs[64];
        while (!quit) {
            const int n = epoll_wait(ep, evs, 64, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            // Held for the whole batch of events, so other threads see a request's log entry only
            // together with its effects.
            std::lock_guard<std::mutex> g(mu);
            for (int i = 0; i < n && !quit; ++i) {
                const uint64_t t = evs[i].data.u64 >> 56, id = evs[i].data.u64 & ((1ull << 56) - 1);
                switch (t) {
                case kTagStream:
                    on_stream(id, evs[i].events);
                    break;
                case kTagListenPex:
                    accept_node(Node::Pex);
                    break;
                case kTagListenPci:
                    accept_node(Node::Pci);
                    break;
                case kTagControl:
                    accept_control();
                    break;
                case kTagTimer:
                    on_timer();
                    break;
                case kTagListenEcho:
                    accept_echo();
                    break;
                case kTagEcho:
                    on_echo(static_cast<int>(id));
                    break;
                // Catches the wake event. It is raised only by stop(), after quit has been set, so
                // it need not be read.
                default:
                    break;
                }
            }
        }
    }

    // Opens all descriptors and listeners before the thread starts, so hosts can connect as soon
    // as it returns 0. It may be called again after stop(). A second call while running fails with
    // EBUSY.
    int start() {
        std::lock_guard<std::mutex> g(mu);
        if (running) {
            errno = EBUSY;
            return -1;
        }
        qbwire::raise_descriptor_limit();
        ep = epoll_create1(EPOLL_CLOEXEC);
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        bool ok = ep >= 0 && wake >= 0 && timer >= 0;
        if (ok) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = tag(kTagWake);
            epoll_ctl(ep, EPOLL_CTL_ADD, wake, &ev);
            ev.data.u64 = tag(kTagTimer);
            epoll_ctl(ep, EPOLL_CTL_ADD, timer, &ev);
            for (Node n : {Node::Pex, Node::Pci})
                ok = ok && (!nodes[node_slot(n)].enabled || open_node(n) == 0);
        }
        if (ok) {
            control = listen_at(path_of(qbwire::kControlSocket), SOCK_STREAM);
            ok = control >= 0;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = tag(kTagControl);
            if (ok)
                epoll_ctl(ep, EPOLL_CTL_ADD, control, &ev);
        }
        if (ok) {
            echo_listen = listen_at(path_of(qbwire::kEchoSocket), SOCK_SEQPACKET);
            ok = echo_listen >= 0;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = tag(kTagListenEcho);
            if (ok)
                epoll_ctl(ep, EPOLL_CTL_ADD, echo_listen, &ev);
        }
        // teardown() copes with any subset of open descriptors, and errno is kept across it
        // because its system calls may change it.
        if (!ok) {
            const int e = errno;
            teardown();
            errno = e;
            return -1;
        }
        quit = false;
        running = true;
        rearm_timer();
        thread = std::thread(&Impl::run, this);
        return 0;
    }

    // Closes every descriptor; with mu held and the loop stopped.
    void teardown() {
        // Streams and nodes go first, because closing them still uses the epoll descriptor that is
        // closed further down.
        while (!streams.empty())
            close_stream(streams.begin()->first, false);
        for (Node n : {Node::Pex, Node::Pci})
            close_node(n);
        if (control >= 0) {
            ::close(control);
            control = -1;
            ::unlink(path_of(qbwire::kControlSocket).c_str());
        }
        for (int fd : echo_fds)
            ::close(fd);
        echo_fds.clear();
        if (echo_listen >= 0) {
            ::close(echo_listen);
            echo_listen = -1;
            ::unlink(path_of(qbwire::kEchoSocket).c_str());
        }
        for (int *fd : {&ep, &wake, &timer}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        timers.clear();
        held.clear();
    }

    // Does nothing unless running, so the destructor may call it after an explicit stop. It must
    // not be called from the simulator thread or a control command, as it waits for both to
    // finish.
    void stop() {
        {
            std::lock_guard<std::mutex> g(mu);
            if (!running)
                return;
            quit = true;
            // Ends the waits of hotswap_request(), which would otherwise hold up control threads
            // until their time runs out.
            bay_cv.notify_all();
            const uint64_t one = 1;
            (void)!::write(wake, &one, sizeof one);
        }
        // Joined without mu, which the loop may need to finish its last batch.
        thread.join();
        std::unique_lock<std::mutex> lk(mu);
        // Wakes threads blocked in reading or sending. The wait below releases mu, which they need
        // to sign off.
        for (int fd : control_fds)
            shutdown(fd, SHUT_RDWR);
        control_cv.wait(lk, [this] { return control_active == 0; });
        teardown();
        running = false;
    }
};

// --- the public face: each call under the simulator's lock ---

Sim::Sim(std::string dir) : impl_(std::make_unique<Impl>(this, std::move(dir))) {}
Sim::~Sim() { stop(); }

int Sim::start() { return impl_->start(); }
void Sim::stop() { impl_->stop(); }
const std::string &Sim::dir() const { return impl_->dir; }

// Holds the lock to the end of the enclosing scope. The mutex is not recursive, so a method using
// this must not call another public method inside that scope.
#define QBSIM_LOCKED std::lock_guard<std::mutex> qbsim_guard(impl_->mu)

bool Sim::add_board(const BoardConfig &cfg) {
    QBSIM_LOCKED;
    return impl_->add_board(cfg);
}

std::vector<BoardConfig> Sim::boards() const {
    QBSIM_LOCKED;
    std::vector<BoardConfig> out;
    for (const auto &b : impl_->boards)
        out.push_back(b.cfg);
    return out;
}

void Sim::set_node_enabled(Node node, bool enabled) {
    QBSIM_LOCKED;
    // Remembered even while stopped, so that start() leaves out the sockets of disabled nodes.
    impl_->nodes[node_slot(node)].enabled = enabled;
    if (!impl_->running)
        return;
    if (enabled)
        impl_->open_node(node);
    else
        impl_->close_node(node);
}

void Sim::set_devinfo_fail(Node node, bool fail) {
    QBSIM_LOCKED;
    impl_->nodes[node_slot(node)].devinfo_fail = fail;
}

void Sim::hold_acks(bool hold) {
    {
        // The inner scope gives up the lock before release_acks(), which takes it again.
        QBSIM_LOCKED;
        impl_->hold = hold;
    }
    if (!hold)
        release_acks();
}

size_t Sim::held_acks() const {
    QBSIM_LOCKED;
    return impl_->held.size();
}

// Sends at most count of the held acknowledgements, without the acknowledgement delay. With three
// held, count 2 and newest_first, the third goes out and then the second, and the first stays
// held.
size_t Sim::release_acks(size_t count, bool newest_first) {
    QBSIM_LOCKED;
    auto &held = impl_->held;
    const size_t n = std::min(count, held.size());
    for (size_t i = 0; i < n; ++i) {
        Impl::Held h = newest_first ? held.back() : held.front();
        if (newest_first)
            held.pop_back();
        else
            held.erase(held.begin());
        impl_->send_ack(h.stream, h.ack);
    }
    return n;
}

void Sim::set_ack_delay_ms(int ms) {
    QBSIM_LOCKED;
    impl_->ack_delay = ms < 0 ? 0 : ms;
}

void Sim::refuse_next(uint32_t drv_error, int count, uint32_t prim, int skip) {
    QBSIM_LOCKED;
    // Replaces an earlier setting together with what was left of its count.
    impl_->refuse = {drv_error, count, prim, skip < 0 ? 0 : skip};
}

void Sim::bad_seq_next(uint32_t w7, int count) {
    QBSIM_LOCKED;
    // Taken up by on_data() only, for requests that get an acknowledgement.
    impl_->badseq = {w7, count, DRV_DATA_REQ};
}

void Sim::unknown_prim_next(uint32_t prim, int count) {
    QBSIM_LOCKED;
    impl_->badprim = {prim, count, DRV_DATA_REQ};
}

bool Sim::inject(int board, int channel, const Bytes &msg) {
    QBSIM_LOCKED;
    return impl_->running && impl_->deliver(board, channel, msg);
}

bool Sim::inject_primitive(int board, int channel, int band, const DrvControl &ctl, const Bytes *data) {
    QBSIM_LOCKED;
    auto it = impl_->bindings.find({board, channel});
    if (!impl_->running || it == impl_->bindings.end() || it->second.empty())
        return false;
    // Sent as given: the receive counters of the stream are not touched, unlike with deliver().
    impl_->send_ctl(impl_->streams.at(it->second.back()), band, ctl, data);
    return true;
}

bool Sim::inject_status(int board, int channel) {
    QBSIM_LOCKED;
    auto it = impl_->bindings.find({board, channel});
    if (!impl_->running || it == impl_->bindings.end() || it->second.empty())
        return false;
    DrvControl c{};
    c.w[0] = DRV_STATUS_IND;
    impl_->send_ctl(impl_->streams.at(it->second.back()), 0, c);
    return true;
}

void Sim::set_task_mode(int board, int channel, TaskMode mode) {
    QBSIM_LOCKED;
    impl_->generic_task(board, channel).set_mode(mode);
}

void Sim::set_task_reply(int board, int channel, const Bytes &reply) {
    QBSIM_LOCKED;
    GenericTask &t = impl_->generic_task(board, channel);
    t.set_reply(reply);
    t.set_mode(TaskMode::Reply);
}

void Sim::set_board_hook(int board, std::shared_ptr<BoardHook> hook) {
    QBSIM_LOCKED;
    if (Impl::Board *b = impl_->find_board(board)) {
        b->hook = std::move(hook);
        // Also set for a null hook, which leaves the board without any.
        b->hook_set = true;
    }
}

void Sim::set_task(int board, int channel, std::unique_ptr<Task> task) {
    QBSIM_LOCKED;
    // Makes the slot first, so the context exists for the new task. A null task leaves the present
    // one in place; otherwise the old task is destroyed and pointers to it from task() end there.
    Impl::TaskSlot &t = impl_->task_slot(board, channel);
    if (task)
        t.task = std::move(task);
}

Task *Sim::task(int board, int channel) {
    QBSIM_LOCKED;
    return impl_->task_slot(board, channel).task.get();
}

void Sim::set_registered_task(int channel, bool on) {
    QBSIM_LOCKED;
    // Read by task_slot() when it makes a task, so it has to be set before the channel is first
    // used on a board.
    impl_->task_on[channel] = on;
}

std::vector<std::pair<int, Bytes>> Sim::task_messages(int board, int channel) const {
    QBSIM_LOCKED;
    auto it = impl_->received.find({board, channel});
    return it == impl_->received.end() ? std::vector<std::pair<int, Bytes>>{} : it->second;
}

void Sim::with_task(int board, int channel, const std::function<void(Task &, TaskContext &)> &fn) {
    QBSIM_LOCKED;
    Impl::TaskSlot &t = impl_->task_slot(board, channel);
    fn(*t.task, *t.ctx);
}

size_t Sim::dropped() const {
    QBSIM_LOCKED;
    return impl_->dropped;
}

Bytes Sim::read_memory(int board, uint32_t address, uint32_t length) const {
    QBSIM_LOCKED;
    const Impl::Board *b = impl_->find_board(board);
    // Returns empty bytes for an unknown board, a range outside its memory or a length above the
    // limit, so a wrong range can be told from memory that reads 0.
    if (!b || length > static_cast<uint32_t>(qbwire::kMaxData) || !Impl::in_range(*b, address, length))
        return {};
    return impl_->mem_read(*b, address, length);
}

bool Sim::write_memory(int board, uint32_t address, const Bytes &bytes) {
    QBSIM_LOCKED;
    Impl::Board *b = impl_->find_board(board);
    if (!b || !Impl::in_range(*b, address, bytes.size()))
        return false;
    // Written directly: the board's hook is not told, as it would be of a host's write.
    impl_->mem_write(*b, address, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return true;
}

std::array<uint32_t, 8> Sim::registers(int board) const {
    QBSIM_LOCKED;
    const Impl::Board *b = impl_->find_board(board);
    return b ? b->regs : std::array<uint32_t, 8>{};
}

void Sim::set_boot_state(int board, uint32_t state) {
    QBSIM_LOCKED;
    if (Impl::Board *b = impl_->find_board(board))
        b->boot = state;
}

uint32_t Sim::boot_state(int board) const {
    QBSIM_LOCKED;
    const Impl::Board *b = impl_->find_board(board);
    return b ? b->boot : 0;
}

void Sim::set_boot_delay_ms(int ms) {
    QBSIM_LOCKED;
    impl_->boot_delay = ms < 0 ? 0 : ms;
}

bool Sim::halted(int board) const {
    QBSIM_LOCKED;
    const Impl::Board *b = impl_->find_board(board);
    return b && b->halted;
}

void Sim::mem_fault_next(MemFault fault, int count) {
    QBSIM_LOCKED;
    // Matches any primitive through prim 0; on_mem() sorts out reads and writes. MemFault::None
    // sets the count to 0 and so clears a pending fault.
    impl_->memfault = {static_cast<uint32_t>(fault), fault == MemFault::None ? 0 : count, 0};
}

void Sim::set_stalled(bool stalled) {
    QBSIM_LOCKED;
    impl_->stalled = stalled;
    // Polling has to be changed for each open stream; those accepted later look at stalled
    // themselves.
    if (impl_->running)
        for (auto &kv : impl_->streams)
            impl_->arm(kv.second);
}

std::vector<LogEntry> Sim::log() const {
    QBSIM_LOCKED;
    return impl_->log;
}

void Sim::clear_log() {
    QBSIM_LOCKED;
    // The sequence counter runs on, so numbers stay unique across a clearing.
    impl_->log.clear();
    impl_->log_bytes = 0;
}

bool Sim::wait_log(const std::function<bool(const std::vector<LogEntry> &)> &pred, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lk(impl_->mu);
    // The lock is released while waiting and pred is tried again after each new entry. It gets the
    // log itself and not a copy.
    return impl_->log_cv.wait_for(lk, timeout, [&] { return pred(impl_->log); });
}

} // namespace qbsim

namespace qbsim {

// --- hot swap ---

std::string Sim::hotswap_request(const std::vector<std::string> &words) {
    std::unique_lock<std::mutex> lk(impl_->mu);
    std::string a = impl_->bay.request(words);
    if (!a.empty() || words.empty())
        return a;
    // A message wait with nothing yet: wait a little here; the stand-in asks again after "ok 6".
    std::vector<std::string> again{words[0], "wait"};
    impl_->bay_cv.wait_for(lk, std::chrono::milliseconds(200), [&] {
        // Each wake-up repeats the request, and the answer that ends the wait is kept in a. quit
        // is tested first, so no message is taken for a session while the simulator stops.
        return impl_->quit || !(a = impl_->bay.request(again)).empty();
    });
    return a.empty() ? "ok 6" : a;
}

bool Sim::hotswap_set_state(int board, uint32_t state) {
    QBSIM_LOCKED;
    return impl_->bay.set_state(board, state);
}

bool Sim::hotswap_insert(int board) {
    QBSIM_LOCKED;
    // Waiting threads cannot look before this call gives up the lock, so notifying ahead of the
    // insertion loses nothing.
    impl_->bay_cv.notify_all();
    return impl_->bay.insert(board);
}

bool Sim::hotswap_extract(int board) {
    QBSIM_LOCKED;
    impl_->bay_cv.notify_all();
    return impl_->bay.extract(board);
}

void Sim::hotswap_message(uint32_t slot, uint32_t kind) {
    QBSIM_LOCKED;
    impl_->bay.message(slot, kind);
    impl_->bay_cv.notify_all();
}

void Sim::hotswap_fail_waits(int count) {
    QBSIM_LOCKED;
    impl_->bay.fail_waits(count);
    // Wakes the sessions already waiting, so that a failure reaches them now and not only at their
    // next request.
    impl_->bay_cv.notify_all();
}

void Sim::hotswap_fail_init(bool fail) {
    QBSIM_LOCKED;
    impl_->bay.fail_init(fail);
}

uint32_t Sim::hotswap_slot(int board) const {
    QBSIM_LOCKED;
    return impl_->bay.slot_of(board);
}

std::vector<std::string> Sim::hotswap_calls() const {
    QBSIM_LOCKED;
    return impl_->bay.calls();
}

void Sim::clear_hotswap_calls() {
    QBSIM_LOCKED;
    impl_->bay.clear_calls();
}

std::string Sim::hotswap_listing() const {
    QBSIM_LOCKED;
    return impl_->bay.listing();
}

} // namespace qbsim
