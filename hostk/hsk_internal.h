// Internals shared by the parts of libhsk.
#ifndef HSK_INTERNAL_H
#define HSK_INTERNAL_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "hsk.h"

namespace hsk {

// Lock order: timer lock, then library lock, then a handle's own lock. The event-creation lock is
// taken alone or innermost.
std::mutex &library_lock();
std::mutex &timer_lock();

// A wait handle and what the library keeps beside it. The public record comes first so that a
// handle pointer is the box pointer.
struct HandleBox {
    HostWaitHandle h;
    std::atomic<int> refs{1}; // a thread handle: one for its owner, one for its thread
};

HostWaitHandle *new_handle(uint32_t type);
void release_handle(HostWaitHandle *h);
// Adds one to the count and wakes a waiter.
void post(HostWaitHandle *h);
// Takes one count when there is one, without waiting.
bool try_take(HostWaitHandle *h);

// The id of the calling thread in messages: a 32-bit number given to each thread on first use.
uint32_t thread_token();

// Row of a registered machine, or -1 (library lock held).
int find_machine(MachID id);
// Removes the queued expiry events of a timer from its owner's queue and takes one count for each
// without waiting (timer lock held; takes the library lock).
void remove_expiry(MachID owner, uint32_t token);
// Frees every machine row (for HsK_Init).
void reset_machines();
// Frees every timer (for HsK_Init).
void reset_timers();
// Clears the trace state of a row.
void reset_trace(int row);

// RAII lock of a pthread mutex; unlocks also when a cancelled thread unwinds.
class PLock {
public:
    explicit PLock(pthread_mutex_t &m) : m_(m) { pthread_mutex_lock(&m_); }
    ~PLock() { pthread_mutex_unlock(&m_); }
    PLock(const PLock &) = delete;
    PLock &operator=(const PLock &) = delete;

private:
    pthread_mutex_t &m_;
};

} // namespace hsk

#endif
