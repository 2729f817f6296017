// Event queues, contexts and the wait loop. Every event goes into its queue's ring, which threads
// and signal handlers write without a lock, so that events keep their order and arrive whole; the
// waiting thread sleeps on the ring's wake descriptor together with the registered wait objects
// and runs their callbacks itself.
#include "orv_internal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

namespace orv {
namespace {

// What orvQueueEvent needs, readable without a lock from a signal handler.
struct SignalSlot {
    std::atomic<uint32_t> handle{0};
    std::atomic<Queue *> queue{nullptr};
};
SignalSlot g_signal[kMaxContexts];
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<Queue *>::is_always_lock_free,
              "signal-safe slots");

constexpr std::chrono::microseconds kSpin(20); // the waiting thread looks this long before it sleeps

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

uint32_t next_handle(uint16_t &gen, uint32_t index) {
    gen = static_cast<uint16_t>(gen % 0x7FFF + 1);
    return (static_cast<uint32_t>(gen) << 16) | (index + 1);
}

int register_wait(OrvQueue queue, const OrvWaitObject *object, OrvWaitCallback callback, void *arg, uint32_t flag) {
    auto q = find_queue(queue);
    if (!q)
        return ORVERR_INVALID_ORVQUEUEHD;
    if (!object || !callback || object->type != ORV_WAIT_DESCRIPTOR || flag > 1)
        return ORVERR_BAD_ARGUMENT;
    {
        std::lock_guard<std::mutex> g(q->wait_mu);
        for (WaitEntry &w : q->waits)
            if (w.object.descriptor == object->descriptor)
                return ORVERR_DUPLICATE_WAITOBJ;
        q->waits.push_back(WaitEntry{q->next_wait++, *object, callback, arg, false});
    }
    q->ring.wake(); // a thread waiting now polls the new object too
    return 0;
}

int unregister_wait(OrvQueue queue, const OrvWaitObject *object) {
    auto q = find_queue(queue);
    if (!q)
        return ORVERR_INVALID_ORVQUEUEHD;
    if (!object)
        return ORVERR_BAD_ARGUMENT;
    {
        std::lock_guard<std::mutex> g(q->wait_mu);
        auto &v = q->waits;
        auto it = std::find_if(v.begin(), v.end(),
                               [&](const WaitEntry &w) { return w.object.descriptor == object->descriptor; });
        if (it == v.end())
            return ORVERR_NOT_FOUND;
        v.erase(it);
    }
    q->ring.wake();
    return 0;
}

} // namespace

EventRing::EventRing() : slots_(new Slot[kSlots]) {
    for (uint32_t i = 0; i < kSlots; ++i)
        slots_[i].seq.store(i, std::memory_order_relaxed);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

EventRing::~EventRing() {
    if (wake_ >= 0)
        ::close(wake_);
    delete[] slots_;
}

// A bounded multi-producer queue: a writer claims the slot at the tail, fills it and publishes it
// by its sequence word; the reader takes slots in claim order once they are published.
int EventRing::push(const FrameworkEvent &ev) {
    uint32_t pos = tail_.load(std::memory_order_relaxed);
    Slot *slot;
    for (;;) {
        slot = &slots_[pos % kSlots];
        const uint32_t seq = slot->seq.load(std::memory_order_acquire);
        const int32_t diff = static_cast<int32_t>(seq - pos);
        if (diff == 0) {
            if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        } else if (diff < 0) {
            return ORVERR_OUT_OF_RESOURCES; // full: the reader has not freed this slot yet
        } else {
            pos = tail_.load(std::memory_order_relaxed);
        }
    }
    slot->ev = ev;
    // Publishing and the look at the reader's flag are both sequentially consistent, as are the
    // flag's store and the reader's look at the slot: one of the two sides always sees the other,
    // so an event is never left unannounced while the reader sleeps.
    slot->seq.store(pos + 1, std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_seq_cst))
        wake();
    return 0;
}

bool EventRing::pop(FrameworkEvent &ev) {
    Slot &slot = slots_[head_ % kSlots];
    if (slot.seq.load(std::memory_order_seq_cst) != head_ + 1)
        return false;
    ev = slot.ev;
    slot.seq.store(head_ + kSlots, std::memory_order_release);
    ++head_;
    return true;
}

void EventRing::sleeping(bool on) {
    sleeping_.store(on, std::memory_order_seq_cst);
}

void EventRing::wake() {
    const uint64_t one = 1;
    const int saved = errno;
    (void)!::write(wake_, &one, sizeof one);
    errno = saved;
}

void EventRing::drain_wake() {
    uint64_t v;
    while (::read(wake_, &v, sizeof v) > 0) {
    }
}

State &state() {
    static State *s = new State; // lives as long as the process: plug-ins may call in during exit
    return *s;
}

std::shared_ptr<Queue> find_queue(OrvQueue h) {
    uint32_t i = handle_index(h);
    if (i >= kMaxQueues)
        return nullptr;
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    auto &q = s.queues[i];
    return q && q->handle == h ? q : nullptr;
}

std::shared_ptr<Context> find_context(OrvContext h) {
    uint32_t i = handle_index(h);
    if (i >= kMaxContexts)
        return nullptr;
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    auto &c = s.contexts[i];
    return c && c->handle == h ? c : nullptr;
}

// Closes the services of a context (orv_service.cpp).
void close_all_services(Context &c);
void detach_devices(Queue &q);

} // namespace orv

using namespace orv;

extern "C" {

int orvCreateQueue(void *, uint32_t, OrvQueue *queue) {
    if (!queue)
        return ORVERR_BAD_ARGUMENT;
    std::shared_ptr<Queue> q(new (std::nothrow) Queue);
    if (!q)
        return ORVERR_OUT_OF_MEMORY;
    if (!q->ring.ok())
        return ORVERR_OUT_OF_RESOURCES;
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    for (uint32_t i = 0; i < kMaxQueues; ++i) {
        if (!s.queues[i]) {
            q->handle = next_handle(s.queue_gen[i], i);
            s.queues[i] = q;
            *queue = q->handle;
            return 0;
        }
    }
    return ORVERR_OUT_OF_RESOURCES;
}

int orvDestroyQueue(OrvQueue queue) {
    auto q = find_queue(queue);
    if (!q)
        return ORVERR_INVALID_ORVQUEUEHD;
    State &s = state();
    std::vector<OrvContext> contexts;
    {
        std::lock_guard<std::mutex> g(s.mu);
        for (auto &c : s.contexts)
            if (c && c->queue == q)
                contexts.push_back(c->handle);
    }
    for (OrvContext c : contexts)
        orvDestroyContext(c);
    detach_devices(*q);
    {
        std::lock_guard<std::mutex> g(s.mu);
        uint32_t i = handle_index(queue);
        if (s.queues[i] == q)
            s.queues[i].reset();
    }
    q->closed = true;
    q->ring.wake(); // a thread still waiting on it returns
    return 0;
}

int orvCreateContext(OrvQueue queue, uint32_t, const char *name, OrvContext *context) {
    if (!context)
        return ORVERR_BAD_ARGUMENT;
    auto q = find_queue(queue);
    if (!q)
        return ORVERR_INVALID_ORVQUEUEHD;
    auto c = std::make_shared<Context>();
    c->queue = q;
    c->name = name ? name : "";
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    for (uint32_t i = 0; i < kMaxContexts; ++i) {
        if (!s.contexts[i]) {
            c->handle = next_handle(s.context_gen[i], i);
            s.contexts[i] = c;
            g_signal[i].queue.store(q.get());
            g_signal[i].handle.store(c->handle);
            *context = c->handle;
            return 0;
        }
    }
    return ORVERR_OUT_OF_RESOURCES;
}

int orvDestroyContext(OrvContext context) {
    auto c = find_context(context);
    if (!c)
        return ORVERR_INVALID_ORVHD;
    close_all_services(*c);
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    uint32_t i = handle_index(context);
    if (s.contexts[i] == c) {
        g_signal[i].handle.store(0);
        g_signal[i].queue.store(nullptr);
        s.contexts[i].reset();
    }
    return 0;
}

int orvQueueEvent(const FrameworkEvent *event) {
    if (!event)
        return ORVERR_BAD_ARGUMENT;
    const int saved = errno; // may run in a signal handler
    int rc = ORVERR_INVALID_ORVHD;
    uint32_t i = handle_index(event->context);
    if (i < kMaxContexts && g_signal[i].handle.load() == event->context) {
        if (Queue *q = g_signal[i].queue.load())
            rc = q->ring.push(*event);
    }
    errno = saved;
    return rc;
}

int orvWaitEvent(OrvQueue queue, FrameworkEvent *event, int32_t timeout) {
    if (!event)
        return ORVERR_BAD_ARGUMENT;
    auto q = find_queue(queue);
    if (!q)
        return ORVERR_INVALID_ORVQUEUEHD;
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout);
    auto remaining = [&]() -> int {
        if (forever)
            return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    };

    {
        std::unique_lock<std::mutex> g(q->turn_mu);
        auto free = [&] { return !q->waiting; };
        if (forever)
            q->turn_cv.wait(g, free);
        else if (!q->turn_cv.wait_until(g, deadline, free))
            return ORVERR_EVENT_TIMEOUT;
        q->waiting = true;
    }
    struct Turn {
        Queue &q;
        ~Turn() {
            std::lock_guard<std::mutex> g(q.turn_mu);
            q.waiting = false;
            q.turn_cv.notify_one();
        }
    } turn{*q};

    std::vector<pollfd> fds; // allocated only when the call has to wait
    std::vector<WaitEntry> waits;
    for (;;) {
        if (q->ring.pop(*event))
            return 0;
        // Events often follow each other closely: look again for a few microseconds before
        // paying for a sleep and a wake-up.
        const auto spin_end = forever ? Clock::now() + kSpin : std::min(Clock::now() + kSpin, deadline);
        while (timeout != 0 && !q->closed && Clock::now() < spin_end) {
            for (int i = 0; i < 16; ++i)
                cpu_relax();
            if (q->ring.pop(*event))
                return 0;
        }
        if (q->closed)
            return ORVERR_INVALID_ORVQUEUEHD;
        {
            std::lock_guard<std::mutex> g(q->wait_mu);
            waits.clear();
            for (const WaitEntry &w : q->waits)
                if (!w.invalid)
                    waits.push_back(w);
        }
        fds.assign(1 + waits.size(), pollfd{});
        fds[0] = {q->ring.wake_fd(), POLLIN, 0};
        for (size_t i = 0; i < waits.size(); ++i)
            fds[1 + i] = {static_cast<int>(waits[i].object.descriptor), POLLIN, 0};
        q->ring.sleeping(true);
        if (q->ring.pop(*event)) { // published while the reader got ready to sleep
            q->ring.sleeping(false);
            return 0;
        }
        const int wait_ms = remaining();
        int n = ::poll(fds.data(), fds.size(), wait_ms);
        q->ring.sleeping(false);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ORVERR_OS_INTERNAL_ERROR;
        }
        if (fds[0].revents)
            q->ring.drain_wake();
        if (n == 0) {
            if (wait_ms == 0)
                return ORVERR_EVENT_TIMEOUT;
            continue;
        }
        for (size_t i = 0; i < waits.size(); ++i) {
            const short rev = fds[1 + i].revents;
            if (!rev)
                continue;
            bool live = false;
            {
                std::lock_guard<std::mutex> g(q->wait_mu);
                for (WaitEntry &w : q->waits) {
                    if (w.id == waits[i].id) {
                        live = true;
                        if (rev & POLLNVAL) {
                            w.invalid = true; // closed without being unregistered
                            live = false;
                        }
                    }
                }
            }
            if (live)
                waits[i].callback(0, &waits[i].object, waits[i].arg);
        }
    }
}

int orvRegisterWaitObject(OrvQueue queue, const OrvWaitObject *object, OrvWaitCallback callback, void *arg,
                          uint32_t flag) {
    return register_wait(queue, object, callback, arg, flag);
}

int orvUnregisterWaitObject(OrvQueue queue, const OrvWaitObject *object) { return unregister_wait(queue, object); }

int dispRegisterWaitObject(uint32_t dispatcherWord, const OrvWaitObject *object, OrvWaitCallback callback,
                           void *device) {
    return register_wait(dispatcherWord, object, callback, device, 0);
}

int dispUnregisterWaitObject(uint32_t dispatcherWord, const OrvWaitObject *object) {
    return unregister_wait(dispatcherWord, object);
}

} // extern "C"
