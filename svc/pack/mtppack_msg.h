// A request of the MTP3 and M3UA services built with the pack functions: a zeroed pack buffer,
// packed backwards from an index chosen so that the message begins at the service's start index.
// The first refusal is kept and the packs after it do nothing. Shared by the managers' bind and
// unbind and the API libraries' requests.
#ifndef MTPPACK_MSG_H
#define MTPPACK_MSG_H

#include "mtppack.h"

#include <cstdint>

namespace mtp {

struct PackedMessage {
    MsgBuffer m{};
    int16_t rc = 0;

    explicit PackedMessage(int at) { m.start = m.end = static_cast<int16_t>(at); }
    PackedMessage &u8(uint8_t v) { return step(PackU8(v, &m)); }
    PackedMessage &s16(int16_t v) { return step(PackS16(v, &m)); }
    PackedMessage &u32(uint32_t v) { return step(PackU32(v, &m)); }
    // Every pack fitted and the message begins at start.
    bool begins_at(int start) const { return rc == 0 && m.start == start; }

private:
    PackedMessage &step(int16_t r) {
        if (rc == 0)
            rc = r;
        return *this;
    }
};

} // namespace mtp

#endif
