// A driver of the fuzzer's own behind the one interface libchn reaches drivers through (qbdrv.h):
// two in-memory streams (a channel's descriptor and its shadow) holding whole messages with a
// control part, a data part and a band, read with the stream head's rules: a part longer than the
// reader's buffer is cut and its rest stays at the head for the next get of that band. Nothing
// blocks: a get with nothing waiting fails with EAGAIN, poll reports at once.
#ifndef DRV_DOUBLE_H
#define DRV_DOUBLE_H

#include <cstdint>
#include <vector>

namespace drvdouble {

constexpr int kFd = 900, kShadowFd = 901;

struct Message {
    int band = 0;
    bool has_ctl = false, has_data = false;
    std::vector<uint8_t> ctl, data;
    bool cut = false; // a part of it was read already
};

// Empties both streams.
void reset();
void push(int fd, Message m);
// True while the head of a stream is the rest of a message read in part: the library left it.
bool rest_left();

} // namespace drvdouble

#endif
