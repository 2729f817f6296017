// The boards' system-information task (board-side channel 0x31): answers each system-information
// request with one reply record to the channel it came from; its type and error code are what a
// test sets (default: type 2, error 0).
#ifndef QBSIM_SYSINFO_TASK_H
#define QBSIM_SYSINFO_TASK_H

#include "qbsim.h"

#include <atomic>
#include <cstdint>

namespace qbsim {

class SysInfoTask : public Task {
public:
    void on_message(TaskContext &ctx, const Bytes &msg) override;
    void set_reply(uint32_t type, uint32_t error) {
        type_ = type;
        error_ = error;
    }
    void set_silent(bool silent) { silent_ = silent; }
    size_t requests() const { return requests_; }

private:
    std::atomic<uint32_t> type_{2}, error_{0};
    std::atomic<bool> silent_{false};
    std::atomic<size_t> requests_{0};
};

} // namespace qbsim

#endif
