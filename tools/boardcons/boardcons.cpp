// boardcons: a line console to a task on one board. Every typed line goes to the board-side channel
// (6 unless chosen) of the board; the text the board sends back is printed as it comes. Board events
// of the HMI service drop the channel when the board stops and reopen it when it comes back.
#include "console_input.h"
#include "hmi_init.h"
#include "tool_options.h"

#include "chn.h"
#include "hmisvc.h"
#include "orv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kVersionMajor = 4;
constexpr int kVersionMinor = 1;
// Handed to read_line as the limit for one typed line.
constexpr size_t kLineMax = 119;
constexpr uint16_t kBufferSize = 1996;
// Bytes in front of the text in both directions. GetCommand copies a PacketHeader into this space,
// and GetResponse skips it.
constexpr size_t kHeader = 8;

const char *program = "boardcons";
long board = 1;
long chan = 6;
// -1 stands for "no channel open" and is what the other functions test for. GetResponse is
// registered with the address of this variable, so it reads the handle that is current when it is
// called.
ChannelHandle chnHandle = -1;
// Kept at file scope because HmiHandler must pass the object filled by open_channel again to
// unregister it.
OrvWaitObject chnWaitObj{};
OrvQueue queue = 0;

[[noreturn]] void usage() {
    std::printf("Usage: %s <-b board> <-c chan>\n", program);
    std::exit(1);
}

void say(const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The length goes in as the room in the buffer and is then taken as the size of the message. The
// text starts behind the header and ends at the first NUL, or at the end of the message if there
// is none. With 20 bytes received and a NUL at offset 13, five characters are printed; a message
// of 8 bytes or fewer prints nothing.
int GetResponse(uint32_t, const OrvWaitObject *, void *arg) {
    const ChannelHandle h = *static_cast<ChannelHandle *>(arg);
    uint8_t buf[kBufferSize];
    uint16_t length = kBufferSize;
    if (chn_get_data(h, buf, &length) != 0) {
        std::printf("Boardcons Receive Error (%d)\n", chn_get_last_error());
        std::fflush(stdout);
        return 0;
    }
    // Capped at the buffer size, so that the search and the write below stay inside the buffer
    // whatever length is reported.
    const size_t got = std::min<size_t>(length, sizeof buf);
    if (got > kHeader) {
        const void *nul = std::memchr(buf + kHeader, 0, got - kHeader);
        const size_t n = nul ? static_cast<const uint8_t *>(nul) - (buf + kHeader) : got - kHeader;
        std::fwrite(buf + kHeader, 1, n, stdout);
    }
    std::fflush(stdout);
    return 0;
}

[[noreturn]] void quit() {
    if (chnHandle != -1)
        chn_close(chnHandle);
    std::exit(0);
}

int GetCommand(uint32_t, const OrvWaitObject *, void *) {
    std::string line;
    const qbtool::LineResult got = qbtool::read_line(stdin, kLineMax, line);
    if (got == qbtool::kEndOfInput || got == qbtool::kReadError)
        quit(); // the end of standard input ends the console as "quit" does
    // A line end or other control character left at the end would be sent to the board and would
    // keep "q" from matching.
    while (!line.empty() && static_cast<unsigned char>(line.back()) < 0x20)
        line.pop_back();
    // A prefix match: "quitting" ends the console too, while "q" must stand alone. This comes
    // before the handle test, so the console can be left while the board is gone.
    if (line.compare(0, 4, "quit") == 0 || line == "q")
        quit();
    if (chnHandle == -1) {
        say("\nBoard removed!");
        return 0;
    }
    // Header, text and one byte for the closing carriage return: "hello" gives 8 + 5 + 1 = 14
    // bytes. An empty line still gives 9 and sends a bare return. For board 1 and channel 6 the
    // second header field is 0x0106.
    std::vector<uint8_t> msg(kHeader + line.size() + 1);
    PacketHeader h{static_cast<uint16_t>(chan), static_cast<uint16_t>((board << 8) | chan),
                   static_cast<uint16_t>(msg.size()), 0};
    std::memcpy(msg.data(), &h, sizeof h);
    std::memcpy(msg.data() + kHeader, line.data(), line.size());
    msg.back() = '\r';
    if (chn_send(chnHandle, msg.data()) != 0) {
        std::printf("Send Error (%d)\n", chn_get_last_error());
        std::fflush(stdout);
    }
    return 0;
}

bool open_channel(uint32_t later) {
    chnHandle = chn_open(static_cast<int>((board << 8) + chan), 2, 0);
    if (chnHandle < 0) {
        // Every negative result becomes -1, the one value that the other functions compare with.
        chnHandle = -1;
        return false;
    }
    chnWaitObj = {static_cast<uint32_t>(chn_wait_obj(chnHandle)), ORV_WAIT_DESCRIPTOR, 0};
    if (int rc = orvRegisterWaitObject(queue, &chnWaitObj, GetResponse, &chnHandle, later); rc != 0)
        std::fprintf(stderr, "orvRegisterWaitObject( ) failed: %s\n", orv_code_text(rc).c_str());
    return true;
}

// Leaves only when the process exits, as it does through quit(). Events whose value is another
// board's number are skipped.
[[noreturn]] void HmiHandler() {
    for (;;) {
        FrameworkEvent ev{};
        if (orvWaitEvent(queue, &ev, -1) != 0 || ev.value != static_cast<uint32_t>(board))
            continue;
        switch (ev.id) {
        case HMI_EVN_NOWPRIMARY:
        case HMI_EVN_NOWBACKUP:
        case HMI_EVN_TASKDEAD:
        case HMI_EVN_HALTED:
        case HMI_EVN_NOWSTANDALONE:
        case HMI_EVN_INSERT:
            // Several of these events can follow each other; only the first one that finds no
            // channel opens it.
            if (chnHandle == -1) {
                if (open_channel(1)) {
                    say("\nBoard inserted!");
                } else {
                    std::printf("boardcons : could not open driver %d\n", chn_get_last_error());
                    std::fflush(stdout);
                }
            }
            break;
        case HMI_EVN_STOP:
            if (chnHandle != -1) {
                chn_close(chnHandle);
                if (int rc = orvUnregisterWaitObject(queue, &chnWaitObj); rc != 0)
                    std::fprintf(stderr, "orvUnregisterWaitObject( ) failed: %s\n", orv_code_text(rc).c_str());
                // Lets a later event reopen the channel and makes a repeated stop event do
                // nothing.
                chnHandle = -1;
                say("\nBoard removed!");
            }
            break;
        default:
            break;
        }
    }
}

void read_options(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            usage();
        switch (argv[i][1]) {
        case 'b':
        case 'B':
            board = qbtool::option_number(argc, argv, i, "\nError: expecting board number after -b option.\n");
            if (board < 1 || board > 32) {
                std::printf("Illegal board number!!\n");
                usage();
            }
            break;
        case 'c':
        case 'C':
            chan = qbtool::option_number(argc, argv, i, "\nError: expecting channel number after -c option.\n");
            // The upper limit keeps the channel within the low byte, so it cannot run into the
            // board number shifted above it.
            if (chan < 1 || chan > 255) {
                std::printf("Illegal channel number!!\n");
                usage();
            }
            break;
        default:
            usage();
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    program = argv[0];
    std::printf("Console program V%d.%d : [Hit Return to Activate, 'quit' to Exit]\n", kVersionMajor, kVersionMinor);
    std::fflush(stdout);
    read_options(argc, argv);
    // Unbuffered, so that a line not yet read stays in the descriptor and wakes the wait again.
    std::setvbuf(stdin, nullptr, _IONBF, 0);

    // Must come before open_channel and the keyboard registration, since both use the queue set
    // here.
    if (InitHMI("boardcons", &queue) == -1)
        return 1;

    chn_init(0, nullptr);
    // A failed open does not end the program: the handle stays -1, typed lines are answered with
    // "Board removed!", and a later board event tries again.
    if (!open_channel(0)) {
        std::printf("%s : could not open driver %d\n", program, chn_get_last_error());
        std::fflush(stdout);
    }
    const OrvWaitObject keyboard{0, ORV_WAIT_DESCRIPTOR, 0};
    static int command_arg = -1;
    if (int rc = orvRegisterWaitObject(queue, &keyboard, GetCommand, &command_arg, 0); rc != 0)
        std::fprintf(stderr, "orvRegisterWaitObject( ) failed: %s\n", orv_code_text(rc).c_str());
    HmiHandler();
}
