// Message dumps: 16 bytes a line, in hex and as text.
#include "msg_dump.h"

#include <cstdio>

extern "C" {

void hexdump(const void *bytes, char *line, int16_t count) {
    const auto *b = static_cast<const unsigned char *>(bytes);
    const int n = count < 0 ? 0 : count > 16 ? 16 : count;
    char *p = line;
    for (int i = 0; i < 16; ++i)
        p += i < n ? std::snprintf(p, 4, "%02X ", b[i]) : std::snprintf(p, 4, "   ");
    for (int i = 0; i < 16; ++i)
        *p++ = i < n ? (b[i] >= 0x20 && b[i] < 0x7f ? static_cast<char>(b[i]) : '.') : ' ';
    *p = 0;
}

int dumpMsg(const void *bytes, int16_t length) {
    // The title shows the length as given; a negative one dumps no byte.
    const int total = length < 0 ? 0 : length;
    std::printf("Dumping %d bytes at %p\n", static_cast<int>(length), bytes);
    std::fflush(stdout);
    const auto *b = static_cast<const unsigned char *>(bytes);
    char line[MSG_DUMP_LINE];
    int at = 0;
    do { // a length of 0 still prints one (blank) line
        const int n = total - at > 16 ? 16 : total - at;
        hexdump(b + at, line, static_cast<int16_t>(n));
        std::printf("\n%s", line);
        at += 16;
    } while (at < total);
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

} // extern "C"
