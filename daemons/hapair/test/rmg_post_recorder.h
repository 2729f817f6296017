// What the mate link and the timers hand on, recorded for the tests: the events posted to the
// controller, the traces, and the lines printed. Install() puts the recorders in RmgCommOut and
// RmgcOut.print; the destructor puts the daemon's calls back.
#ifndef RMG_POST_RECORDER_H
#define RMG_POST_RECORDER_H

#include "rmg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class RmgPostRecorder {
public:
    using Event = std::pair<uint32_t, uint32_t>;
    struct Trace {
        uint32_t severity;
        std::string text;
    };

    RmgPostRecorder() : savedComm_(RmgCommOut), savedPrint_(RmgcOut.print)
    {
        current() = this;
        RmgCommOut.post = [](uint32_t event, uint32_t value) {
            RmgPostRecorder *r = current();
            if (!r)
                return 0;
            std::lock_guard<std::mutex> lock(r->mu_);
            r->events_.emplace_back(event, value);
            r->cv_.notify_all();
            return 0;
        };
        RmgCommOut.trace = [](uint32_t severity, const std::string &text) {
            RmgPostRecorder *r = current();
            if (!r)
                return;
            std::lock_guard<std::mutex> lock(r->mu_);
            r->traces_.push_back({severity, text});
        };
        RmgcOut.print = [](const char *text) {
            RmgPostRecorder *r = current();
            if (!r)
                return;
            std::lock_guard<std::mutex> lock(r->mu_);
            r->printed_ += text;
        };
    }
    ~RmgPostRecorder()
    {
        RmgCommOut = savedComm_;
        RmgcOut.print = savedPrint_;
        current() = nullptr;
    }

    // From now on the events go the daemon's way (RmgSendEvent on CtlrFsmCmdHd).
    void postToDaemon() { RmgCommOut.post = savedComm_.post; }

    // Waits (at most 5 s) until n events have been posted; all of them.
    std::vector<Event> waitEvents(size_t n)
    {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(5), [&] { return events_.size() >= n; });
        return events_;
    }
    // Waits (at most 5 s) until this event has been posted after the first `from` ones; all events.
    std::vector<Event> waitFor(const Event &e, size_t from)
    {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(5), [&] {
            return events_.size() > from && std::find(events_.begin() + static_cast<long>(from), events_.end(), e) != events_.end();
        });
        return events_;
    }
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> lock(mu_);
        return events_;
    }
    std::vector<Trace> traces()
    {
        std::lock_guard<std::mutex> lock(mu_);
        return traces_;
    }
    std::string printed()
    {
        std::lock_guard<std::mutex> lock(mu_);
        return printed_;
    }

private:
    static std::atomic<RmgPostRecorder *> &current()
    {
        static std::atomic<RmgPostRecorder *> r{nullptr};
        return r;
    }
    RmgCommOutputs savedComm_;
    void (*savedPrint_)(const char *);
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::vector<Trace> traces_;
    std::string printed_;
};

#endif
