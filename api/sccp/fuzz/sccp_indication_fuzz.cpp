// Arbitrary bytes into the indication decoder behind SCCPRetrieveMessage, as the manager's get
// hands them over: byte 0 is the primitive code (every indication and every other value), byte 1
// chooses whether the message indexes come from the input too (bytes 2-5, cur and end) or the
// message (the rest of the input) ends at the last byte of the data area. The message buffer and
// both records are heap blocks of their exact size, so a read past the message area or a write
// past a record is caught by the address sanitizer. Afterwards every length the records report
// lies within its area and within the message, and a message whose indexes do not fit is refused
// with nothing written.
#include "sccp_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

bool untouched(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

void check_addr(const SccpAddr &a) { require(a.digitBytes <= SCCP_ADDR_DIGITS); }

// A data area decoded from the message: within its capacity and within the message.
void check_data(const SccpData &d, size_t message, size_t capacity) {
    require(d.present <= 1);
    require(d.length <= capacity && d.length <= message);
    require(d.present == 1 || d.length == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t n) {
    if (n < 2)
        return 0;
    const uint8_t code = in[0];
    const bool own_indexes = in[1] & 1;
    in += 2, n -= 2;

    auto msg = std::make_unique<SccpMsgBuf>();
    std::memset(msg.get(), 0, sizeof *msg);
    if (own_indexes) {
        if (n < 4)
            return 0;
        int16_t cur, end;
        std::memcpy(&cur, in, 2);
        std::memcpy(&end, in + 2, 2);
        in += 4, n -= 4;
        msg->cur = cur;
        msg->end = end;
        std::memcpy(msg->data, in, std::min<size_t>(n, SCCP_MSG_DATA));
    } else {
        const size_t len = std::min<size_t>(n, SCCP_MSG_DATA);
        std::memcpy(msg->data + SCCP_MSG_DATA - len, in, len);
        msg->cur = static_cast<int16_t>(SCCP_MSG_DATA - len);
        msg->end = SCCP_MSG_DATA;
    }
    auto ev = std::make_unique<SccpEventData>();
    auto info = std::make_unique<SccpEventInfo>();
    std::memset(ev.get(), 0, sizeof *ev);
    std::memset(info.get(), 0, sizeof *info);
    bool congestion = true;
    const int rc = sccpu::decode_indication(code, *msg, *ev, *info, &congestion);
    require(rc == 0 || rc == SCCPERR_UNDERRUN);
    require(!congestion || (rc == 0 && code == SCCP_CONG_IND));

    const bool fits = msg->cur >= 0 && msg->cur <= msg->end && msg->end <= SCCP_MSG_DATA;
    if (!fits) {
        require(rc == SCCPERR_UNDERRUN);
        require(untouched(ev.get(), sizeof *ev) && untouched(info.get(), sizeof *info));
        return 0;
    }
    const size_t message = static_cast<size_t>(msg->end - msg->cur);
    switch (code) {
    case SCCP_UDATA_IND:
    case SCCP_STA_IND:
        check_addr(ev->unit.called);
        check_addr(ev->unit.calling);
        check_data(ev->unit.data, message, sizeof ev->raw - offsetof(SccpEventData, unit.data.data));
        break;
    case SCCP_CON_IND:
    case SCCP_CON_CFM:
    case SCCP_CNST_IND:
        check_addr(ev->con.called);
        check_addr(ev->con.calling);
        check_data(ev->con.data, message, SCCP_DATA_MAX);
        break;
    case SCCP_DAT_IND:
    case SCCP_EDAT_IND:
        check_data(ev->dat, message, SCCP_DATA_MAX);
        break;
    case SCCP_DISC_IND:
        check_addr(ev->rel.addr);
        check_data(ev->rel.data, message, SCCP_DATA_MAX);
        break;
    default:
        break;
    }
    return 0;
}
