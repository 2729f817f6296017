// The generic scriptable board task. Echo sends the message back with source and destination of
// its PacketHeader swapped, so that it reaches the host channel that sent it; reply answers every
// message with the fixed message it was given; silent only takes messages in.
#include "generic_task.h"

#include <algorithm>

namespace qbsim {

void GenericTask::on_message(TaskContext &ctx, const Bytes &msg) {
    switch (mode_) {
    case TaskMode::Echo:
        if (msg.size() >= 4) {
            Bytes answer = msg;
            std::swap_ranges(answer.begin(), answer.begin() + 2, answer.begin() + 2);
            ctx.send_to_host(answer);
        }
        break;
    case TaskMode::Reply:
        if (!reply_.empty())
            ctx.send_to_host(reply_);
        break;
    case TaskMode::Silent:
        break;
    }
}

} // namespace qbsim
