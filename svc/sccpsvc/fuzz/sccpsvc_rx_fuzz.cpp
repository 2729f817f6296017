// Arbitrary frames into the receive side of the SCCP manager, through a data-path double that
// hands every frame over as it came (header, start and end indexes and length as the input chose
// them), never checking it as the project's data path does. The input is a list of steps:
//   0 <u16 n> <n bytes>   a frame waits on the path
//   1                     the receive callback runs (while binding it reads and holds the frame)
//   2 <u32 size word>     SCCPCMD_GET_MSG into a heap buffer of the size word's bytes
//   3                     the bind confirm arrives
// After each get the result is one the manager gives, and a returned message lies inside the
// caller's buffer; the address sanitizer catches every byte read or written past a buffer.
#include "sccpsvc.h"
#include "ss7_double.h"

#include "qb_bytes.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

struct Input {
    const uint8_t *p;
    size_t n;
    bool take(void *out, size_t k) {
        if (n < k)
            return false;
        std::memcpy(out, p, k);
        p += k, n -= k;
        return true;
    }
};

void check_get(const uint8_t *buf, size_t room, int rc, uint32_t primitive) {
    require(rc == 1 || rc == SCCPERR_NOMSG || rc == SCCPERR_UNDERRUN || rc == SCCPERR_BUFLEN ||
            rc == ORVERR_DRIVER_RECEIVE_FAILED);
    if (rc != 1)
        return;
    require(room >= 4);
    const int16_t cur = static_cast<int16_t>(qb::load_u16(buf)), end = static_cast<int16_t>(qb::load_u16(buf + 2));
    require(cur >= 0 && cur <= end && end <= SCCP_MSG_DATA);
    require(4 + static_cast<size_t>(end) <= room);
    require(primitive <= 0xff);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ss7double::reset();
    {
        ss7double::Manager mgr;
        mgr.open();
        Input in{data, size};
        uint8_t op;
        while (in.take(&op, 1)) {
            switch (op & 3) {
            case 0: {
                uint16_t n;
                if (!in.take(&n, 2))
                    break;
                n = static_cast<uint16_t>(std::min<size_t>(n, in.n));
                ss7double::push(ss7double::Bytes(in.p, in.p + n));
                in.p += n, in.n -= n;
                break;
            }
            case 1:
                ss7double::announce();
                break;
            case 2: {
                uint32_t word;
                if (!in.take(&word, 4))
                    break;
                // The manager never reads more than 0x7fff bytes, whatever the size word says.
                const size_t room = std::min<size_t>(word & ~DISP_OUTPUT_BUFFER, 0x8000);
                std::unique_ptr<uint8_t[]> buf(new uint8_t[room ? room : 1]); // not cleared: speed
                uint32_t primitive = 0;
                const int rc = mgr.get(word, room ? buf.get() : nullptr, &primitive);
                if (room)
                    check_get(buf.get(), room, rc, primitive);
                break;
            }
            case 3: {
                ss7double::Bytes cfm(45, 0);
                cfm[2] = 0x1e;
                qb::store_u16(&cfm[4], 45);
                qb::store_be16(&cfm[8], 32);
                qb::store_be16(&cfm[10], 33);
                cfm[44] = SCCP_BIND_CFM;
                ss7double::push(cfm);
                ss7double::announce();
                break;
            }
            }
        }
    }
    ss7double::reset();
    return 0;
}
