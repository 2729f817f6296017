// The two transports of the maintenance tools' board messages: a synchronous board channel, and
// UDP datagrams to port 50002 of a board's IPv4 address (the same messages without PacketHeader).
//
// Both work on the tools' buffers of kBoardMsgBuffer bytes that begin with a PacketHeader: a
// request's BoardMsgHeader is at offset 8 on either transport, and a received message is laid
// down the same way (on UDP the PacketHeader stays zero). Received sizes are counted from the
// BoardMsgHeader on, as the bytes that actually came.
#ifndef QB_BOARD_LINK_H
#define QB_BOARD_LINK_H

#include "board_msg.h"
#include "chn.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace qbtool {

enum class LinkRc { Ok, Timeout, Error };

class BoardLink {
public:
    BoardLink() = default;
    ~BoardLink();
    BoardLink(const BoardLink &) = delete;
    BoardLink &operator=(const BoardLink &) = delete;

    // Channel transport over an open synchronous channel (not owned).
    void use_channel(ChannelHandle h) { handle_ = h; }
    // UDP transport to addr:50002: an unbound, non-blocking IPv4 datagram socket. On failure it
    // prints "cannot open socket:%d" or "cannot set the socket to be nonblocking:%d" and returns
    // false.
    bool open_udp(in_addr addr);
    bool udp() const { return sock_ >= 0; }
    void close_udp();

    // Sends the request of body_len bytes (from the BoardMsgHeader on) that msg holds at offset 8.
    // On a channel the PacketHeader length becomes 8 + body_len. Returns 0, or -1: the channel
    // library's last error, or errno on UDP.
    int send(uint8_t *msg, size_t body_len);

    // Waits for one message into buf (kBoardMsgBuffer bytes). On a channel, at most ms
    // milliseconds (scaled by the tools' time seam); on UDP, ms is not used: a pause of 10 ms,
    // then up to 100 receive attempts 100 ms apart, taking only datagrams from the board's
    // address and port (others are dropped). body is the count from the BoardMsgHeader on.
    // A UDP receive error prints "socket receive failed %d".
    LinkRc wait(uint8_t *buf, int32_t ms, size_t &body);

private:
    ChannelHandle handle_ = -1;
    int sock_ = -1;
    sockaddr_in peer_{};
};

} // namespace qbtool

#endif
