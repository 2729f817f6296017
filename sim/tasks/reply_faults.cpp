// Faults of the replies of a board task: see reply_faults.h.
#include "reply_faults.h"

#include "../../chan/qb_bytes.h"
#include "../sim_util.h"

namespace qbsim {

// Turns test words into a ReplyFault and sends a task's reply altered by one. parse_fault
// overwrites only the fields whose words occur, so the others keep their values in f;
// send_with_fault applies silence, length, cut and delay in that order.
bool parse_fault(const std::vector<std::string> &words, size_t from, ReplyFault &f, std::string &err) {
    for (size_t i = from; i < words.size(); ++i) {
        const std::string &w = words[i];
        const size_t eq = w.find('=');
        const std::string key = w.substr(0, eq), value = eq == std::string::npos ? "" : w.substr(eq + 1);
        uint32_t n = 0;
        if (key == "silent" && eq == std::string::npos) {
            f.silent = true;
        } else if (key == "data") {
            Bytes b;
            if (!parse_hex_text(value, b))
                return err = "bad hex: " + value, false;
            f.data = b;
        } else if (!parse_number(value, n)) {
            return err = "bad fault: " + w, false;
        } else if (key == "code") {
            f.code = n;
        } else if (key == "type") {
            f.type = n;
        } else if (key == "delay") {
            f.delay_ms = static_cast<int>(n);
        } else if (key == "cut") {
            f.cut = static_cast<int>(n);
        } else if (key == "longlen") {
            f.long_len = static_cast<int>(n);
        } else {
            return err = "bad fault: " + w, false;
        }
    }
    return true;
}

void send_with_fault(TaskContext &ctx, Bytes reply, const ReplyFault &f) {
    if (f.silent)
        return;
    // The length counts the whole reply, before the cut: 24 bytes with longlen=8 and cut=10
    // declare 32 and send 10.
    if (reply.size() >= 6)
        qb::store_be16(&reply[4], static_cast<uint16_t>(reply.size() + static_cast<size_t>(f.long_len)));
    if (f.cut >= 0 && static_cast<size_t>(f.cut) < reply.size())
        reply.resize(static_cast<size_t>(f.cut));
    if (f.delay_ms > 0) {
        // The send runs after this function has returned, so the lambda owns a copy of the reply;
        // the context is only pointed to and must outlive the delay.
        TaskContext *c = &ctx;
        ctx.after(f.delay_ms, [c, reply] { c->send_to_host(reply); });
        return;
    }
    ctx.send_to_host(reply);
}

} // namespace qbsim
