// Opens a synchronous channel to a task on each board given, sends one board message and waits
// for the task's answer: the smallest complete use of libchn.
#include "chn.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Handles the boards one after another, each with its own channel that is opened, used for one
// timed exchange and closed. A board that fails is reported and counted without stopping the rest.
// The exit status is 0 if all answered, 1 if one failed or the library did not start, and 2
// without arguments.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: chnping <board>[:<channel>] ...\n");
        return 2;
    }
    if (chn_init(0, nullptr) != 0) {
        std::fprintf(stderr, "chnping: chn_init failed\n");
        return 1;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        char *end = nullptr;
        // Base 0 accepts decimal and 0x forms: "2:0x41" gives board 2 and channel 0x41, while
        // plain "2" keeps channel 0x40.
        long board = std::strtol(argv[i], &end, 0);
        long channel = 0x40;
        if (end && *end == ':')
            channel = std::strtol(end + 1, nullptr, 0);
        const uint16_t host_channel = 0x10;
        ChannelHandle h = chn_open(CHN_ADDRESS(board, host_channel), 2, 0);
        if (h < 0) {
            std::printf("board %ld: open failed: %s\n", board, chn_get_error_str(chn_get_last_error()));
            ++failures;
            continue;
        }
        uint8_t msg[16] = {};
        PacketHeader hdr{host_channel, CHN_ADDRESS(board, channel), sizeof msg, 0};
        std::memcpy(msg, &hdr, sizeof hdr);
        // The text fills bytes 8 to 14 of the 16; byte 15 stays zero.
        std::memcpy(msg + 8, "QB-PING", 7);
        auto t0 = std::chrono::steady_clock::now();
        uint8_t reply[1514];
        uint16_t len = sizeof reply;
        // A failed send skips the wait. len goes in as the buffer's size and is printed afterwards
        // as the answer's length.
        if (chn_send(h, msg) != 0 || chn_wait_msg(h, reply, &len, 5000) != 0) {
            std::printf("board %ld: no answer: %s\n", board, chn_get_error_str(chn_get_last_error()));
            ++failures;
        } else {
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
            PacketHeader r;
            std::memcpy(&r, reply, sizeof r);
            std::printf("board %ld: task 0x%02lx answered %u bytes from 0x%04x in %lld us\n", board, channel,
                        static_cast<unsigned>(len), r.source, static_cast<long long>(us.count()));
        }
        chn_close(h);
    }
    return failures ? 1 : 0;
}
