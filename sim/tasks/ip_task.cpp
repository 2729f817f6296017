// The board's IP task: see ip_task.h.
#include "ip_task.h"

#include "../../chan/qb_bytes.h"
#include "../sim_util.h"
#include "brdip_tables.h"

#include <algorithm>

namespace qbsim {

// Queues the fault under the lock that on_message takes it out with; from_now counts replies, not
// milliseconds.
void IpTask::fault(uint64_t from_now, const ReplyFault &f) {
    std::lock_guard<std::mutex> g(mu_);
    faults_.set(from_now, f);
}

void IpTask::on_message(TaskContext &ctx, const Bytes &msg) {
    // A request this short gets no answer and uses up no queued fault, as it returns before
    // take().
    if (msg.size() < brdip::kRequestData)
        return;
    ReplyFault f;
    {
        // Held for take() only, so fault() never waits for a reply being built or sent.
        std::lock_guard<std::mutex> g(mu_);
        f = faults_.take();
    }
    const uint32_t command = qb::load_be32(&msg[8]);
    const brdip::IpCommand *c = brdip::find_command(command);
    // Known command: 8 + its reply minimum; else the header and the echo of the whole request.
    const size_t echo = c ? std::min<size_t>(msg.size(), c->request_size) - 8 : msg.size() - 8;
    // An unknown command in a 60-byte request echoes 52 bytes and gets 8 + 36 + 52 = 96, leaving
    // no room for test data.
    const size_t len = c ? 8 + size_t{c->reply_minimum} : 8 + 36 + echo;
    Bytes r(len, 0);
    // Board 1 gives 0x01F2.
    qb::store_u16(&r[0], static_cast<uint16_t>(ctx.board() << 8 | kChannel));
    qb::store_u16(&r[2], qb::load_u16(&msg[0]));
    qb::store_be32(&r[8], command);
    qb::store_be32(&r[12], f.type.value_or(c ? 2 : 3));
    std::copy(&msg[16], &msg[20], &r[16]); // the caller tag, as it came
    qb::store_be32(&r[20], f.code.value_or(0));
    std::copy(msg.begin() + 8, msg.begin() + 8 + static_cast<long>(echo), r.begin() + 44);
    if (f.data) {
        // Test data is cut at the reply's end and never lengthens it; bytes it does not reach stay
        // zero.
        const size_t at = 44 + echo;
        for (size_t i = 0; i < f.data->size() && at + i < r.size(); ++i)
            r[at + i] = (*f.data)[i];
    }
    send_with_fault(ctx, std::move(r), f);
}

QBSIM_TASK(IpTask::kChannel, "ip", [](int, int) { return std::make_unique<IpTask>(); });

namespace {

std::string ip_command(Sim &sim, const std::vector<std::string> &w) {
    uint32_t board = 0, n = 0;
    if (w[1] != "fault" || !parse_number(w[2], board) || !parse_number(w[3], n))
        return "error: usage: ip fault B N [code=N] [type=N] [data=HEX] [delay=MS] [silent] [cut=N] [longlen=N]";
    ReplyFault f;
    std::string err;
    if (!parse_fault(w, 4, f, err))
        return "error: " + err;
    // The cast also gives null for a task of another type, so one check covers both cases.
    auto *t = dynamic_cast<IpTask *>(sim.task(static_cast<int>(board), IpTask::kChannel));
    if (!t)
        return "error: board has no IP task";
    t->fault(n, f);
    return "ok";
}

// ip_command reads w[1] to w[3] unchecked and relies on this minimum of 3.
QBSIM_COMMAND("ip", 3, 64, "ip fault B N [code=N] [type=N] [data=HEX] [delay=MS] [silent] [cut=N] [longlen=N]",
              ip_command);

} // namespace
} // namespace qbsim
