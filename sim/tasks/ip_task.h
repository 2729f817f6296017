// The IP task of every simulated board, on board-side channel 0xF2: answers each IP-interface
// request to its source with the reply header {command, type 2, the tag bytes echoed, completion
// code}, the echoed request header and data, then the reply data (zero unless a test set it),
// 8 + the command's reply minimum bytes, big-endian but the tags. A command not in the table gets
// type 3 and the echo alone. Faults of the next replies come from the test (reply_faults.h).
//
// Control-socket commands:
//   ip fault B N [code=N] [type=N] [data=HEX] [delay=MS] [silent] [cut=N] [longlen=N]
//       the reply N from now (0: the next) on board B gets these; data goes behind the echo
#ifndef QBSIM_IP_TASK_H
#define QBSIM_IP_TASK_H

#include "qbsim.h"
#include "reply_faults.h"

#include <mutex>

namespace qbsim {

class IpTask : public Task {
public:
    static constexpr int kChannel = 0xF2;
    void on_message(TaskContext &ctx, const Bytes &msg) override;
    void fault(uint64_t from_now, const ReplyFault &f);

private:
    std::mutex mu_;
    FaultQueue faults_;
};

} // namespace qbsim

#endif
