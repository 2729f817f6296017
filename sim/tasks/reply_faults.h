// Faults a test asks of the replies of a board task, for the next reply or the n-th from now:
// completion code, message type, reply data, delay, no answer, a cut message, or a length field
// above the bytes sent. Shared by the tasks that answer requests one for one (IP, switching).
#ifndef QBSIM_REPLY_FAULTS_H
#define QBSIM_REPLY_FAULTS_H

#include "qbsim.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qbsim {

struct ReplyFault {
    std::optional<uint32_t> code;
    std::optional<uint32_t> type;
    std::optional<Bytes> data; // the reply data, board byte order
    int delay_ms = 0;
    bool silent = false;
    int cut = -1;     // bytes of the message sent, -1: all
    int long_len = 0; // added to the length field, not to the bytes
};

// Pending faults by the number of the reply they hit (0: the next one).
class FaultQueue {
public:
    void set(uint64_t from_now, const ReplyFault &f) { faults_[next_ + from_now] = f; }
    // The fault of the reply being made now (none: a default), and counts it.
    ReplyFault take() {
        ReplyFault f;
        auto it = faults_.find(next_);
        if (it != faults_.end()) {
            f = it->second;
            faults_.erase(it);
        }
        ++next_;
        return f;
    }

private:
    uint64_t next_ = 0;
    std::map<uint64_t, ReplyFault> faults_;
};

// Reads "code=N type=N data=HEX delay=MS silent cut=N longlen=N" words from words[from]; false
// and a message on a word it does not know.
bool parse_fault(const std::vector<std::string> &words, size_t from, ReplyFault &f, std::string &err);

// Sends the reply with the fault's cut, length field and delay (data, code and type are the
// task's to apply). The length field is big-endian at bytes 4..5.
void send_with_fault(TaskContext &ctx, Bytes reply, const ReplyFault &f);

} // namespace qbsim

#endif
