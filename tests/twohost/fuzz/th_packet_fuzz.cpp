// The two-host harness's decoders under libFuzzer: a packet as the packet socket hands it over, and
// the same bytes as an event stream's framed status records. A datagram found lies inside the bytes.
#include "ips_frame.h"
#include "th_packet.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    th::UdpView v;
    if (th::parse_udp(data, size, v) && (v.payload < data + 28 || v.payload + v.length > data + size))
        std::abort();
    std::deque<std::vector<uint8_t>> messages;
    bool corrupt = false;
    ips::split_frames(data, size, messages, corrupt);
    for (const auto &m : messages) {
        uint8_t code = 0, board = 0;
        if (th::parse_status_record(m.data(), m.size(), code, board) && (code != m[0] || board != m[3]))
            std::abort();
    }
    return 0;
}
