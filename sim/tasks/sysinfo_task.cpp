// The boards' system-information task: see sysinfo_task.h.
#include "sysinfo_task.h"

#include "../../chan/qb_bytes.h"
#include "../../platform/qbinfo/qbinfo_wire.h"

#include <cstring>

namespace qbsim {

using namespace qbinfowire;

// Answers a system-information request with one reply record of fixed size, sent back to the
// address found in the request's first two bytes. A message that is too short, or has another
// magic or type, is dropped before it is counted, and the size is tested first because the two
// loads depend on it. A silent task still counts the request.
void SysInfoTask::on_message(TaskContext &ctx, const Bytes &msg) {
    if (msg.size() < kRequestSize || qb::load_be32(&msg[kHeader + kOffMagic]) != kMagic ||
        qb::load_be32(&msg[kHeader + kOffType]) != kTypeRequest)
        return;
    ++requests_;
    if (silent_)
        return;
    Bytes r(kReplySize, 0);
    qb::store_u16(&r[0], static_cast<uint16_t>(ctx.board() << 8 | kChannel));
    std::memcpy(&r[2], &msg[0], 2); // back to the requesting channel
    qb::store_be16(&r[4], static_cast<uint16_t>(r.size()));
    qb::store_be32(&r[kHeader + kOffMagic], kMagic);
    qb::store_be32(&r[kHeader + kOffType], type_);
    qb::store_be32(&r[kHeader + kOffError], error_);
    const uint32_t id = ctx.device_id();
    qb::store_be32(&r[kHeader + kOffModel], id == 0x3430 || id == 0x3431 ? 7150 : 8150);
    std::memcpy(&r[kHeader + kOffText], "QB board", 8);
    ctx.send_to_host(r);
}

QBSIM_TASK(kChannel, "system information", [](int, int) { return std::make_unique<SysInfoTask>(); });

} // namespace qbsim
