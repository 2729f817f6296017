// Inside liborv: the tables of managers, services, queues and contexts, shared by its sources.
#ifndef ORV_INTERNAL_H
#define ORV_INTERNAL_H

#include "orv.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace orv {

constexpr uint32_t kMaxQueues = 256;
constexpr uint32_t kMaxContexts = 4096;

// A handle is (generation << 16) | (index + 1), so 0 and 0xFFFFFFFF are never handles.
inline uint32_t handle_index(uint32_t h) { return (h & 0xFFFF) - 1; }

struct Manager;

// What a manager exported for the framework: issue a command when an event with a value is queued.
struct Rule {
    uint32_t event;
    uint32_t value;
    uint32_t service;
    uint32_t command;
};

struct Manager {
    std::string name;
    const ServiceManagerTable *table = nullptr;
    void *library = nullptr;
    std::vector<Rule> rules;
};

struct Service {
    std::string name;
    uint32_t id = 0;
    Manager *manager = nullptr;
    const ServiceParmDescr *const *parameters = nullptr;
};

struct WaitEntry {
    uint64_t id;
    OrvWaitObject object;
    OrvWaitCallback callback;
    void *arg;
    bool invalid; // its descriptor was reported closed: not polled until registered again
};

// The events of a queue: a bounded ring that any thread and any signal handler may write without a
// lock, and that the one waiting thread reads. Records keep the order in which their writers
// claimed their slots. A writer makes a system call only to wake a reader that sleeps.
class EventRing {
public:
    static constexpr uint32_t kSlots = 16384;
    EventRing();
    ~EventRing();
    bool ok() const { return wake_ >= 0; }
    int wake_fd() const { return wake_; }
    // Async-signal-safe: 0, or ORVERR_OUT_OF_RESOURCES when the ring is full.
    int push(const FrameworkEvent &ev);
    // The reader: the oldest published record, or false.
    bool pop(FrameworkEvent &ev);
    // The reader is about to sleep on wake_fd() (true), or is awake again (false).
    void sleeping(bool on);
    void wake(); // wakes the reader in any case
    void drain_wake();

private:
    struct Slot {
        std::atomic<uint32_t> seq;
        FrameworkEvent ev;
    };
    Slot *slots_;
    std::atomic<uint32_t> tail_{0};
    uint32_t head_ = 0;
    std::atomic<bool> sleeping_{false};
    int wake_ = -1;
};

struct Queue {
    OrvQueue handle = 0;
    EventRing ring;
    // One thread waits on the queue at a time; it alone reads the ring.
    std::mutex turn_mu;
    std::condition_variable turn_cv;
    bool waiting = false;
    std::mutex wait_mu;
    std::vector<WaitEntry> waits;
    uint64_t next_wait = 1;
    std::atomic<bool> closed{false};
    std::mutex attach_mu;                // serialises attaches of managers to this queue
    std::map<Manager *, void *> devices; // under the global lock
};

// A service open on a context: commands hold its guard shared, closing holds it exclusively.
struct OpenService {
    Service *service = nullptr;
    void *channel = nullptr;
    std::shared_mutex guard;
    bool closed = false;
};

struct Context {
    OrvContext handle = 0;
    std::shared_ptr<Queue> queue;
    std::string name;
    std::mutex op_mu; // one open or close at a time
    std::mutex list_mu;
    std::vector<std::shared_ptr<OpenService>> services;
    std::mutex event_mu; // events of a context that is being opened wait behind its completion
    bool opening = false;
    std::vector<FrameworkEvent> deferred;
};

struct State {
    std::mutex mu; // the tables below
    std::map<std::string, std::unique_ptr<Manager>> managers;
    std::vector<Manager *> manager_order;
    std::map<std::string, std::unique_ptr<Service>> services;
    std::shared_ptr<Queue> queues[kMaxQueues];
    std::shared_ptr<Context> contexts[kMaxContexts];
    uint16_t queue_gen[kMaxQueues] = {};
    uint16_t context_gen[kMaxContexts] = {};
    std::mutex init_mu; // one orvInitialize at a time
};

State &state();

std::shared_ptr<Queue> find_queue(OrvQueue q);
std::shared_ptr<Context> find_context(OrvContext c);
Service *find_service_by_id(uint32_t id);

// The name of a code: the framework's, else the manager of its service (or of any service).
const char *code_name(OrvContext context, uint32_t code);

// Queues one event: 0, or ORVERR_OUT_OF_RESOURCES when the queue is full.
inline int write_event(Queue &q, const FrameworkEvent &ev) { return q.ring.push(ev); }

// One report line: to the log and to the sink.
void report(uint32_t kind, uint32_t context, uint32_t code, uint32_t service, const char *function,
            const char *source, uint32_t line, const std::string &text);

} // namespace orv

#endif
