// The generic scriptable board task: what every board-side channel without a task of its own runs.
#ifndef QBSIM_GENERIC_TASK_H
#define QBSIM_GENERIC_TASK_H

#include "qbsim.h"

namespace qbsim {

class GenericTask : public Task {
public:
    void set_mode(TaskMode mode) { mode_ = mode; }
    void set_reply(Bytes reply) { reply_ = std::move(reply); }
    void on_message(TaskContext &ctx, const Bytes &msg) override;

private:
    TaskMode mode_ = TaskMode::Echo;
    Bytes reply_;
};

} // namespace qbsim

#endif
