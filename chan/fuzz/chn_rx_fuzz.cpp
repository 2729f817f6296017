// Arbitrary driver messages into the receive paths of libchn: chn_wait_msg and chn_get_data on
// synchronous channels (STREAMS node with receive acknowledgements, character node without),
// chna_intr and chna_get_data on asynchronous ones, through a driver double in memory (no
// sockets), so that the fuzzer runs at full speed. Input: byte 0 the path, bytes 1-2 the caller's
// buffer size, then messages
//   <u8 stream: bit 0 the shadow stream, bits 1-3 the band> <i16 control length> <i16 data length>
//   <control bytes> <data bytes>          (a negative length: no such part)
// with every primitive type, cut and overlong parts. The buffer is a heap block of the size given,
// so a byte written past it is caught; afterwards each result and length is one the call
// promises, and no rest of a message read in part is left for the next read.
#include "chn_internal.h"
#include "drv_double.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using namespace chn;

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

struct Handles {
    ChannelHandle sync_streams, sync_char, async_streams, async_char;
};

ChannelHandle make(uint32_t mode, uint32_t flags, ChnRxNotify rx) {
    const ChannelHandle h = new_descriptor(mode, 7, 4, rx, nullptr);
    ChannelContext *ctx = get_context(h);
    ctx->fd = drvdouble::kFd;
    ctx->shadow_fd = drvdouble::kShadowFd;
    ctx->flags = flags;
    ctx->board = 1;
    ctx->channel = 9;
    return h;
}

size_t g_room = 0;

// The application's receive callback reads the message it was told about.
void on_rx(ChannelHandle h, uint32_t) {
    auto buf = std::make_unique<uint8_t[]>(g_room ? g_room : 1);
    int16_t len = static_cast<int16_t>(std::min<size_t>(g_room, 0x7fff));
    const int rc = chna_get_data(h, buf.get(), &len);
    require(rc == 0 || rc == -1);
    if (rc == 0)
        require(len >= 0 && static_cast<size_t>(len) <= g_room);
}

const Handles &handles() {
    static const Handles h = [] {
        chn_init(0, nullptr);
        return Handles{make(MODE_SYNC, FL_STREAMS_BOARD, nullptr), make(MODE_SYNC, 0, nullptr),
                       make(MODE_ASYNC, FL_STREAMS_BOARD, on_rx), make(MODE_ASYNC, 0, on_rx)};
    }();
    return h;
}

void sync_read(ChannelHandle h, bool get_data) {
    auto buf = std::make_unique<uint8_t[]>(g_room ? g_room : 1);
    uint16_t len = static_cast<uint16_t>(g_room);
    const int rc = get_data ? chn_get_data(h, buf.get(), &len) : chn_wait_msg(h, buf.get(), &len, 0);
    require(rc >= -1 && rc <= 2);
    require(!get_data || rc != 2);
    if (rc == 0)
        require(len <= g_room);
}

void async_read(ChannelHandle h) {
    auto buf = std::make_unique<uint8_t[]>(g_room ? g_room : 1);
    int16_t len = static_cast<int16_t>(g_room);
    const int rc = chna_get_data(h, buf.get(), &len);
    require(rc == 0 || rc == -1);
    if (rc == 0)
        require(len >= 0 && static_cast<size_t>(len) <= g_room);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t n) {
    const Handles &hs = handles();
    if (n < 3)
        return 0;
    const uint8_t path = in[0] % 6;
    uint16_t room;
    std::memcpy(&room, in + 1, 2);
    g_room = room & 0x7ff; // a buffer of up to 2047 bytes, 0 included
    in += 3, n -= 3;

    drvdouble::reset();
    size_t messages = 0;
    while (n >= 5 && messages < 32) {
        drvdouble::Message m;
        const int fd = in[0] & 1 ? drvdouble::kShadowFd : drvdouble::kFd;
        m.band = (in[0] >> 1) & 7;
        int16_t cl, dl;
        std::memcpy(&cl, in + 1, 2);
        std::memcpy(&dl, in + 3, 2);
        in += 5, n -= 5;
        m.has_ctl = cl >= 0;
        m.has_data = dl >= 0;
        const size_t c = m.has_ctl ? std::min<size_t>(static_cast<size_t>(cl) & 0xff, n) : 0;
        m.ctl.assign(in, in + c);
        in += c, n -= c;
        const size_t d = m.has_data ? std::min<size_t>(static_cast<size_t>(dl) & 0xfff, n) : 0;
        m.data.assign(in, in + d);
        in += d, n -= d;
        drvdouble::push(fd, std::move(m));
        ++messages;
    }

    for (size_t i = 0; i <= messages; ++i) {
        switch (path) {
        case 0: sync_read(hs.sync_streams, false); break;
        case 1: sync_read(hs.sync_char, false); break;
        case 2: sync_read(hs.sync_streams, true); break;
        case 3: sync_read(hs.sync_char, true); break;
        case 4: chna_intr(hs.async_streams); break;
        case 5: async_read(hs.async_char); break;
        }
        require(!drvdouble::rest_left());
    }
    return 0;
}
