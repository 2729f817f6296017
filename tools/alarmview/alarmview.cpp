// alarmview: the alarm monitor. One synchronous channel on the alarm channel of every board present,
// each alarm one time-stamped line on standard output and in the copy file; board events of the HMI
// service reopen a board's channel or close it. Return ends it.
#include "alarm_record.h"
#include "hmi_init.h"
#include "tool_options.h"

#include "chn.h"
#include "hmisvc.h"
#include "orv.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace alarmview;

namespace {

constexpr int kVersionMajor = 3;
constexpr int kVersionMinor = 0;
constexpr uint16_t kBufferSize = 1996;

const char *program = "alarmview";
// Shares one number with the board in open_board, so read_options holds it to 1..255.
int chan = 12;
unsigned display_options = 0;
FILE *fileDesc = nullptr;
// Nonzero marks a board whose channel may be opened, both at start and on later events.
uint32_t cps[kMaxBoard + 1];
// -1 means closed. Static storage starts at 0, which open_board would count as a valid handle, so
// main sets each entry to -1 before events are handled.
ChannelHandle fds[kMaxBoard + 1];
// Kept per board because the stop event must unregister the same object that open_board
// registered.
OrvWaitObject wobjs[kMaxBoard + 1];
LostAlarms lost;
OrvQueue queue = 0;

[[noreturn]] void usage(int status) {
    std::printf("Usage: %s [-c chan] [-f outfilename] [-s]\n", program);
    std::exit(status);
}

// Flushes after each line, so a reader at the end of a pipe or of the copy file sees an alarm at
// once.
void output_line(const std::string &line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (fileDesc) {
        std::fwrite(line.data(), 1, line.size(), fileDesc);
        std::fflush(fileDesc);
    }
}

// Runs for a board's channel descriptor. The argument points at the board's slot in fds, so the
// handle is read at the time of the call, not at registration.
int GetAlarm(uint32_t, const OrvWaitObject *, void *arg) {
    const ChannelHandle h = *static_cast<ChannelHandle *>(arg);
    uint8_t buf[kBufferSize];
    uint16_t length = kBufferSize;
    if (chn_get_data(h, buf, &length) != 0) {
        // Goes to standard output only, not to the copy file, and the channel stays registered.
        std::printf("Receive Error (%d)\n", chn_get_last_error());
        std::fflush(stdout);
        return 0;
    }
    if (length == 0)
        return 0;
    std::string line;
    AlarmFields fields{};
    const bool alarm = ProcessAlarm(buf, std::min<size_t>(length, sizeof buf), line, display_options, &fields);
    output_line(line);
    // Comes after the alarm's own line is written, because `line` is reused and a warning belongs
    // below the alarm that caused it. A rejected message passes nullptr, which leaves the
    // remembered counts alone.
    CheckLostAlarms(lost, alarm ? &fields : nullptr, buf[kOffBoard], display_options, line);
    if (!line.empty())
        output_line(line);
    return 0;
}

// Runs when descriptor 0 becomes readable, which end of input also causes. The input itself is not
// read; std::exit flushes and closes the copy file.
int ExitRoutine(uint32_t, const OrvWaitObject *, void *) {
    for (ChannelHandle &h : fds)
        if (h != -1)
            chn_close(h), h = -1;
    std::exit(0);
}

// Opens board b's channel and registers its descriptor; `later` is the registration's last argument.
bool open_board(int b, uint32_t later) {
    // The board is in the bits above the low eight: board 2 with channel 12 gives 2 * 256 + 12 =
    // 524.
    fds[b] = chn_open((b << 8) + chan, 2, 0);
    if (fds[b] < 0) {
        fds[b] = -1;
        return false;
    }
    wobjs[b] = {static_cast<uint32_t>(chn_wait_obj(fds[b])), ORV_WAIT_DESCRIPTOR, 0};
    if (int rc = orvRegisterWaitObject(queue, &wobjs[b], GetAlarm, &fds[b], later); rc != 0)
        std::fprintf(stderr, "orvRegisterWaitObject() failed: %s\n", orv_code_text(rc).c_str());
    return true;
}

[[noreturn]] void HmiHandler() {
    for (;;) {
        FrameworkEvent ev{};
        if (orvWaitEvent(queue, &ev, -1) != 0)
            continue;
        // The event value is used as an index into arrays of kMaxBoard + 1 entries, so larger
        // values are dropped here.
        if (ev.value > static_cast<uint32_t>(kMaxBoard))
            continue;
        const int b = static_cast<int>(ev.value);
        switch (ev.id) {
        case HMI_EVN_NOWPRIMARY:
        case HMI_EVN_NOWBACKUP:
        case HMI_EVN_TASKDEAD:
        case HMI_EVN_HALTED:
        case HMI_EVN_STARTING:
        case HMI_EVN_NOWSTANDALONE:
        case HMI_EVN_INSERT:
            // Several of these events may come for one board; the test for -1 keeps an open
            // channel from being opened twice.
            if (cps[b] != 0 && fds[b] == -1 && !open_board(b, 1)) {
                std::printf("alarmview : could not open driver %d\n", chn_get_last_error());
                std::fflush(stdout);
            }
            break;
        case HMI_EVN_STOP:
            if (fds[b] != -1) {
                chn_close(fds[b]);
                if (int rc = orvUnregisterWaitObject(queue, &wobjs[b]); rc != 0)
                    std::fprintf(stderr, "orvUnregisterWaitObject() failed: %s\n", orv_code_text(rc).c_str());
                fds[b] = -1;
            }
            break;
        default:
            break;
        }
    }
}

void read_options(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const char *w = argv[i];
        if (w[0] != '-')
            usage(1);
        switch (std::tolower(static_cast<unsigned char>(w[1]))) {
        case 'c':
            // Held below int's range: anything beyond 255 stays above it.
            chan = static_cast<int>(
                std::min(qbtool::option_number(argc, argv, i, "\nError: expecting channel number after -c option.\n"),
                         256L));
            break;
        case 'f': {
            const char *name = nullptr;
            // Takes both "-fname" and "-f name"; the second form also uses up the next argument.
            if (w[2])
                name = w + 2;
            else if (i + 1 < argc)
                name = argv[++i];
            else {
                std::printf("\nError: expecting filename after -f option.\n");
                std::exit(1);
            }
            // A repeated -f replaces the earlier file, so the last one gets the lines. Mode "w"
            // empties the file at once, before the later options are checked.
            if (fileDesc)
                std::fclose(fileDesc);
            fileDesc = std::fopen(name, "w");
            if (!fileDesc) {
                std::printf("Cannot open file %s\n", name);
                usage(1);
            }
            break;
        }
        case 's':
            display_options |= kShowSeverity;
            break;
        default:
            usage(1);
        }
    }
    // A channel beyond 255 would reach another board's channels.
    if (chan <= 0 || chan > 255)
        usage(2);
}

} // namespace

int main(int argc, char **argv) {
    program = argv[0];
    std::printf("\n");
    std::printf("Alarm Monitor V%d.%d : Hit Return to exit\n", kVersionMajor, kVersionMinor);
    std::printf("\n");
    std::fflush(stdout);
    read_options(argc, argv);

    if (InitHMI("alarmview", &queue) == -1)
        return 3;

    chn_init(0, nullptr);
    chn_get_resources(kMaxBoard, cps);
    for (int b = 0; b <= kMaxBoard; ++b) {
        // Must come before open_board, which is skipped for a board that is not present.
        fds[b] = -1;
        if (cps[b] != 0 && !open_board(b, 0))
            std::printf("%s : could not open driver %d\n", program, chn_get_last_error());
        lost.alarms_lost[b] = 0;
    }
    std::fflush(stdout);

    const OrvWaitObject keyboard{0, ORV_WAIT_DESCRIPTOR, 0};
    // Only gives the registration something to point at; ExitRoutine ignores its argument.
    static int exit_arg = -1;
    if (int rc = orvRegisterWaitObject(queue, &keyboard, ExitRoutine, &exit_arg, 0); rc != 0)
        std::fprintf(stderr, "orvRegisterWaitObject() failed: %s\n", orv_code_text(rc).c_str());

    // Printed before the event loop starts, so the banner stands above the alarms handled there,
    // and through output_line, so the copy file gets it too.
    output_line(DisplayBanner(display_options));
    HmiHandler();
}
