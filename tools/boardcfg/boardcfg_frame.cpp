// The frame of boardcfg: options and start-up, the command sources, the board channels, the
// request cycle and the reply checks.
#include "boardcfg.h"
#include "boardcfg_cmds.h"

#include "brdip.h"
#include "console_input.h"
#include "qbswi.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace boardcfg {

// Counted from 1. set_cp changes it only once the board's channel is open, so after start-up
// cpopen[board - 1] is the channel to send on.
uint16_t board = 1;
uint16_t host_chan = 3;
bool verbose = false;
bool acceptKeyboardInput = false;
std::string inputfile;
// Negative means not open. Static storage starts at 0, which set_cp would take for an open
// channel, so reset_state has to run first.
ChannelHandle cpopen[kMaxBoard];
// Chooses the parser in cmdReply. It outlasts clear_expected_reply, so a late or unawaited reply
// still goes to the library of the last request.
uint32_t expect_api = 0;
// 0 when nothing is awaited. While it is set, NextUserCommand reads no further line of the command
// file.
uint32_t expect_reply = 0;
// How many replies must still come before the wait ends; 0 means the first one ends it.
// send_request zeroes it, so a command that needs several must set it after sending.
uint32_t expect_count = 0;
int16_t qbcore_result = 0;
// A replacement may return, which is why callers in this file return right after calling it.
void (*bc_exit)(int status) = std::exit;

namespace {

FILE *fileDesc = nullptr;
// Goes up when a send succeeds and down in txnotif, where the request is freed.
int in_flight = 0;

constexpr size_t kFileLine = 255;     // characters of a command file line
constexpr size_t kKeyboardLine = 127; // characters of a keyboard line

void wait_100ms() { usleep(100 * 1000); }

const char *last_error_text() { return chn_get_error_str(chn_get_last_error()); }

// Several of these are printf formats: trace takes a pointer and the completion code,
// invalid_expecting a name, invalid_type the type word and a name, unknown_type the type word. A
// changed text must keep its arguments.
struct ReplyTexts {
    const char *trace;
    const char *invalid_none;
    const char *invalid_expecting;
    const char *invalid_notification;
    const char *invalid_type;
    const char *unknown_type;
    const NameTableRow *names;
};

constexpr ReplyTexts kSwiTexts = {
    "boardcfg-SWI Reply: msg=%p, ccode=0x%08X\n",
    "Invalid message received when none expected.",
    "Invalid message received when expecting response to %s.",
    "Invalid notification message received.",
    "Invalid message [type $%X] received when expecting response to %s.",
    "boardcfg-SWI Reply: unknown message type [$%X]\n",
    cmd_swi_pkt_name,
};
constexpr ReplyTexts kIpTexts = {
    "boardcfg-IP Reply: msg=%p, ccode=0x%08X\n",
    "Invalid IP message received when none expected.",
    "Invalid IP message received when expecting response to %s.",
    "Invalid IP notification message received.",
    "Invalid message [type 0x%X] received when expecting response to %s.",
    "boardcfg-IP Reply: unknown message type [0x%X]\n",
    cmd_ip_pkt_name,
};

// A parsed reply: the record (or nullptr), its function and type words, its completion code.
struct Parsed {
    // nullptr when the parser gave no record; function and type are then 0 and mean nothing.
    const void *record;
    uint32_t function;
    // check_reply treats 2 as a response and 3 as a notification.
    uint32_t type;
    uint32_t ccode;
};

// The one reply check of both libraries. Returns true when the reply is the awaited one and is
// to be shown.
bool check_reply(const Parsed &p, const ReplyTexts &t, bool counted, bool unknown_ends_wait) {
    auto name = [&](uint32_t v) { return cmdValueName(v, t.names); };
    if (verbose)
        std::printf(t.trace, p.record, p.ccode);
    // Tested first because the other words are only meaningful with a record. The wait goes on
    // after such a message.
    if (!p.record) {
        if (expect_reply == 0)
            cmdPrintf("%s", t.invalid_none);
        else
            cmdPrintf(t.invalid_expecting, name(expect_reply).c_str());
    } else if (p.ccode != 0) {
        if (p.type == 3) {
            cmdPrintf("%s", t.invalid_notification);
            // A command the board does not know: its answer still ends the wait for it.
            if (unknown_ends_wait && expect_reply != 0 && p.function == expect_reply) {
                // Printed here because this path returns before the shared error line at the end.
                cmdPrintf("  Error code: %s", cmdValueName(p.ccode, cmd_error_name).c_str());
                clear_expected_reply();
                return false;
            }
        } else if (expect_reply == 0) {
            cmdPrintf("%s", t.invalid_none);
        } else if (p.type == 2 && p.function == expect_reply) {
            // The awaited command failed. The wait ends even if expect_count asked for more
            // replies, and only the error code is printed.
            clear_expected_reply();
        } else if (p.type == 2) {
            cmdPrintf("Invalid response [%s] received when expecting response to %s.", name(p.function).c_str(),
                      name(expect_reply).c_str());
        } else {
            cmdPrintf(t.invalid_type, p.type, name(expect_reply).c_str());
        }
    } else if (p.type != 2) {
        // A message without an error that is not a response is dropped, silently unless verbose,
        // and the wait goes on.
        if (verbose)
            std::printf(t.unknown_type, p.type);
        return false;
    } else if (expect_reply != 0 && p.function == expect_reply) {
        // With expect_count at 3 the first two replies leave 2 and 1 and the wait stays; the third
        // brings it to 0 and ends it. Each of them is shown.
        if (counted && expect_count != 0) {
            if (--expect_count == 0)
                expect_reply = 0;
        } else {
            clear_expected_reply();
        }
        return true;
    } else {
        cmdPrintf("Response [%s] received when expecting response to %s.", name(p.function).c_str(),
                  name(expect_reply).c_str());
        return false;
    }
    // Only a null record can get here with a code of 0; the other branches leading here were taken
    // because it is not 0.
    if (p.ccode != 0)
        cmdPrintf("  Error code: %s", cmdValueName(p.ccode, cmd_error_name).c_str());
    return false;
}

// Printers of the switching replies, by function.
struct SwiPrinter {
    uint32_t function;
    void (*print)(const SwitchReply *reply);
};
constexpr SwiPrinter kSwiPrinters[] = {
    {0x04, swi_cmd_query_reply},  {0x07, swi_cmd_caps_reply},         {0x09, swi_cmd_sample_reply},
    {0x0C, swi_cmd_getclock_reply}, {0x14, swi_cmd_ports_reply}, {0x80, swi_cmd_status_reply},
};

void swi_response(const SwitchReply *reply) {
    if (verbose)
        std::printf("boardcfg-swi_response: msgfunc=$%X\n", reply[0]);
    // A function without a row is accepted but prints nothing, so a new command whose reply is to
    // be shown needs a row in kSwiPrinters.
    for (const SwiPrinter &p : kSwiPrinters)
        if (p.function == reply[0])
            p.print(reply);
}

void ip_response(const IpCommandHeader *reply) {
    if (verbose)
        std::printf("boardcfg-swi_response: msgfunc=$%X\n", reply->command);
}

} // namespace

void clear_expected_reply() {
    expect_reply = 0;
    expect_count = 0;
}

// Leaves bc_exit alone, so a test's replacement survives the call at the start of boardcfg_main.
// in_flight also stays, since requests already sent may still come back.
void reset_state() {
    board = 1;
    host_chan = 3;
    verbose = false;
    acceptKeyboardInput = false;
    inputfile.clear();
    for (ChannelHandle &h : cpopen)
        h = -1;
    expect_api = 0;
    clear_expected_reply();
    qbcore_result = 0;
    // Closed so that the next run opens its own input file and starts at the first line.
    if (fileDesc)
        std::fclose(fileDesc);
    fileDesc = nullptr;
}

int requests_in_flight() { return in_flight; }

// Owns the request until chna_send succeeds, so each failure after the allocation frees it here;
// afterwards txnotif does. A true result means sent, not answered.
bool send_request(const RequestRow &row, const Builder &build) {
    // The builder runs twice: with nullptr it gives the size, with the buffer it gives 0 or an
    // error code. The second run must write no more than the size it gave first.
    const uint32_t size = build(nullptr);
    if (size == 0) {
        cmdPrintf("Error sizing %s.", row.name);
        return false;
    }
    // Zeroed, so a field that neither the addressing nor the builder sets goes out as 0.
    void *request = std::calloc(1, size);
    if (!request) {
        cmdPrintf("Error sizing %s.", row.name);
        return false;
    }
    if (row.api == kSwiApi)
        qbswiAddress(request, static_cast<int32_t>(size), static_cast<uint8_t>(board), host_chan);
    else
        qbipAddress(request, static_cast<int32_t>(size), static_cast<uint8_t>(board), host_chan);
    const uint32_t rc = build(request);
    if (rc != 0) {
        cmdPrintf("Error [%s] building %s.", cmdValueName(rc, cmd_error_name).c_str(), row.name);
        std::free(request);
        return false;
    }
    // Read before the send because the request then belongs to the channel, and txnotif may free
    // it before the trace is printed.
    const uint16_t dst = reinterpret_cast<const PacketHeader *>(request)->destination;
    if (chna_send(cpopen[board - 1], request, 0) != 0) {
        cmdPrintf("Error while sending %s:", row.name);
        cmdPrintf("CHN error: %s", last_error_text());
        std::free(request);
        return false;
    }
    ++in_flight;
    if (verbose)
        std::printf(row.trace, dst);
    expect_count = 0;
    expect_api = row.api;
    // A row with reply 0 leaves an earlier wait in place.
    if (row.reply)
        expect_reply = row.reply;
    return true;
}

bool set_cp(long number) {
    // Tested on the long, before narrowing: 65537 would otherwise turn into board 1.
    if (number < 1 || number > kMaxBoard) {
        std::fprintf(stderr, "ERROR: board number %ld is outside 1..%d.\n", number, kMaxBoard);
        return false;
    }
    const uint16_t b = static_cast<uint16_t>(number);
    // A board's channel is opened once and kept, so switching back to an earlier board reuses it.
    if (cpopen[b - 1] < 0) {
        const ChannelHandle h = chna_open(0, b, host_chan, rxnotif, txnotif);
        if (h < 0) {
            std::fprintf(stderr, "ERROR: could not open driver.\n");
            std::fprintf(stderr, "       CHN error: %s\n", last_error_text());
            return false;
        }
        const int fd = chn_wait_obj(h);
        // The handle is passed as the handler's argument, which HandleNotif casts back.
        qb_core_install_handler(fd, h, HandleNotif);
        qb_core_set_poll(fd, POLLIN);
        cpopen[b - 1] = h;
    }
    // Reached only with an open channel, so a failed change leaves the previous board selected.
    board = b;
    return true;
}

// Without an input file this only prints the prompt, and GetCommand does the reading. With one, it
// runs lines until a command awaits a reply.
void NextUserCommand() {
    if (inputfile.empty()) {
        std::printf("(%d) boardcfg> ", board);
        return;
    }
    // The file stays open between calls, so each call goes on at the line where the last one
    // stopped.
    if (!fileDesc) {
        fileDesc = std::fopen(inputfile.c_str(), "r");
        if (!fileDesc) {
            std::printf("Cannot open file %s\n", inputfile.c_str());
            bc_exit(1);
            return;
        }
        if (verbose)
            std::printf("boardcfg-NextUserCommand: file (%s) opened successfully\n", inputfile.c_str());
    }
    // A command that awaits nothing leaves this at 0 and the next line follows at once. Otherwise
    // the loop ends, and rxnotif calls back here when the wait is over.
    while (expect_reply == 0) {
        std::string line;
        const qbtool::LineResult got = qbtool::read_line(fileDesc, kFileLine, line);
        if (got == qbtool::kEndOfInput) {
            wait_100ms();
            bc_exit(0);
            return;
        }
        if (got == qbtool::kReadError) {
            const int e = std::ferror(fileDesc);
            std::printf("ERROR: %d ($%X) while reading input file.\n", e, static_cast<unsigned>(e));
            bc_exit(1);
            return;
        }
        // Only this line is dropped; the script goes on with the next read.
        if (got == qbtool::kLineTooLong) {
            cmdPrintf("ERROR: line longer than %zu characters in %s not run.", kFileLine, inputfile.c_str());
            continue;
        }
        // Cuts trailing bytes outside ' ' to '}', so "caps\r\n" becomes "caps". Trailing spaces
        // stay, while '~' and bytes above 127 go.
        while (!line.empty() && (line.back() < ' ' || line.back() > '}'))
            line.pop_back();
        if (line.empty())
            continue;
        if (verbose)
            std::printf("boardcfg-NextUserCommand: >>> %s\n", line.c_str());
        cmdRequest(line.c_str());
    }
}

int GetCommand(intptr_t, int revents) {
    if (!qb_core_kbhit() || !qb_core_process_events(POLLIN, revents)) {
        // Looked at only when there is nothing to process, so a line that can still be read comes
        // before the hang-up.
        if (revents & (POLLHUP | POLLERR | POLLNVAL))
            qbtool::end_keyboard_input();
        return 0;
    }
    std::string line;
    const qbtool::LineResult got = qbtool::read_line(stdin, kKeyboardLine, line);
    if (got == qbtool::kEndOfInput || got == qbtool::kReadError) {
        qbtool::end_keyboard_input();
        return 0;
    }
    if (got == qbtool::kLineTooLong) {
        cmdPrintf("ERROR: input line longer than %zu characters not run.", kKeyboardLine);
    } else {
        // As signed char, bytes above 127 are negative and are cut along with control characters.
        // Unlike in a command file, a trailing '~' stays.
        while (!line.empty() && static_cast<signed char>(line.back()) < 32)
            line.pop_back();
        if (line.empty())
            return 0;
        cmdRequest(line.c_str());
        // Returned before the prompt, so quit prints no further one.
        if (qbcore_result == -2)
            return -2;
    }
    // If the command awaits a reply, the prompt is left to rxnotif, which prints it after the
    // answer.
    if (expect_reply == 0)
        NextUserCommand();
    return qbcore_result;
}

int HandleNotif(intptr_t arg, int) {
    chna_intr(static_cast<ChannelHandle>(arg));
    return 0;
}

// Takes back a request that send_request handed over. It is freed whatever the status, which is
// only traced.
void txnotif(ChannelHandle, uint32_t key, void *message, uint32_t, int status) {
    if (verbose)
        std::printf("boardcfg-txnotif: chkey=$%p, buffer=$%p, error=[%s]\n", reinterpret_cast<void *>(uintptr_t{key}),
                    message, status == -1 ? last_error_text() : chn_get_error_str(status));
    std::free(message);
    --in_flight;
}

void rxnotif(ChannelHandle handle, uint32_t key) {
    // Taken before cmdReply can clear the wait. Only a change from awaiting to not awaiting moves
    // on, so an unasked message brings no extra prompt.
    const bool awaited = expect_reply != 0;
    // Aligned because the parsed replies are read as 32-bit words.
    alignas(8) uint8_t buffer[kRxBuffer];
    int16_t length = sizeof buffer;
    if (chna_get_data(handle, buffer, &length) != 0) {
        std::printf("Receive error (%s)\n", last_error_text());
        bc_exit(1);
        return;
    }
    if (verbose)
        std::printf("boardcfg-rxnotif: chkey=$%p, rxlen=%d\n", reinterpret_cast<void *>(uintptr_t{key}), length);
    cmdReply(buffer, length);
    if (awaited && expect_reply == 0)
        NextUserCommand();
}

// The last request's library decides, not the message itself. Before the first request expect_api
// is 0 and the message is only reported.
void cmdReply(void *message, int16_t length) {
    if (expect_api == kSwiApi)
        cmd_swi_reply(message, length);
    else if (expect_api == kIpApi)
        cmd_ip_reply(message, length);
    else
        cmdPrintf("Unexpected message received");
}

void cmd_swi_reply(void *message, int16_t length) {
    uint32_t ccode = 0;
    const SwitchReply *r = qbswiReply(message, length, &ccode);
    const Parsed p = {r, r ? r[0] : 0, r ? r[1] : 0, ccode};
    // Switch replies can be counted with expect_count, and an error notification does not end the
    // wait.
    if (check_reply(p, kSwiTexts, true, false))
        swi_response(r);
}

void cmd_ip_reply(void *message, int16_t length) {
    uint32_t status = 0;
    const IpCommandHeader *h = qbipReply(message, length, &status);
    const Parsed p = {h, h ? h->command : 0, h ? h->type : 0, status};
    // IP replies are not counted, so the first match ends the wait, as does an error notification
    // that names the awaited function.
    if (check_reply(p, kIpTexts, false, true))
        ip_response(h);
}

int gen_cmd_cp(CommandLine &line) {
    if (line.tokens[1].kind != kNumber) {
        cmdPrintf("Error: Expecting <CP number>");
        return 0;
    }
    // The result is not needed: on failure set_cp has printed the reason and the old board stays
    // selected.
    set_cp(static_cast<long>(line.tokens[1].value));
    return 0;
}

int gen_cmd_quit(CommandLine &) {
    // GetCommand hands this value back as its own result.
    qbcore_result = -2;
    return 0;
}

void show_usage(const char *program) {
    std::printf("\n");
    std::printf("QB Configuration Utility V%d.%d\n", 2, 0);
    std::printf("\n");
    std::printf("Usage:\n");
    std::printf("  %s [-b board] [-c chan] [-f inputfile] [-v]\n", program);
    std::printf("where                                               [DEFAULT]\n");
    // The defaults shown are literals, so they must be changed together with those in reset_state
    // and boardcfg_main.
    std::printf("  -b : sets QB board number to connect to           [board %d]\n", 1);
    std::printf("  -c : sets host CHN channel number to attach to    [chan %d]\n", 3);
    std::printf("  -f : sets an input filename of commands to issue  [NONE]\n");
    std::printf("  -v : activates verbose mode                       [OFF]\n");
    std::printf("  -k : register for keyboard input                  [OFF]\n");
    std::printf("\n");
}

namespace {

// A decimal option value as a whole number, saturated (no narrowing).
long whole_number(const char *text) {
    errno = 0;
    // Text without leading digits gives 0, which set_cp refuses as a board number.
    long long v = std::strtoll(text, nullptr, 10);
    // Takes effect only where long is narrower than long long; elsewhere strtoll has already
    // limited the value.
    if (v > LONG_MAX)
        v = LONG_MAX;
    if (v < LONG_MIN)
        v = LONG_MIN;
    return static_cast<long>(v);
}

} // namespace

int boardcfg_main(int argc, char **argv) {
    reset_state();
    long start_board = 1;
    int opt;
    // getopt keeps its position in a global, so a second run in the same process must start again
    // at the first argument.
    optind = 1;
    while ((opt = getopt(argc, argv, "b:c:f:vk")) != -1) {
        switch (opt) {
        case 'b':
            // Only stored for now, since set_cp needs the final host_chan and a later -c may still
            // change it. The range is checked there too.
            start_board = whole_number(optarg);
            break;
        case 'c': {
            const long c = whole_number(optarg);
            // Checked before the cast to 16 bits, which would turn 65539 into channel 3.
            if (c < 0 || c > 255) {
                show_usage(argv[0]);
                return 1;
            }
            host_chan = static_cast<uint16_t>(c);
            break;
        }
        case 'f':
            inputfile = optarg;
            break;
        case 'v':
            verbose = true;
            break;
        case 'k':
            acceptKeyboardInput = true;
            break;
        default:
            show_usage(argv[0]);
            return 1;
        }
    }
    if (qb_core_init() != 0) {
        std::printf("!!! Could not initialize core routines\n");
        return 1;
    }
    char *text = nullptr;
    chn_init(0, &text);
    if (!set_cp(start_board))
        return 1;
    if (acceptKeyboardInput) {
        // GetCommand does not use its argument, so -1 is only a filler.
        qb_core_install_handler(stdInput, -1, GetCommand);
        qb_core_set_poll(stdInput, POLLIN);
    }
    // Both must run before NextUserCommand, which may already execute commands from the input
    // file.
    t1e1_cmd_init();
    ip_cmd_init();
    // Prints the first prompt or runs the file up to the first awaited reply; the poll loop then
    // has to deliver that reply for the rest to run.
    NextUserCommand();
    qb_core_poll_loop(-1);
    // Closes the channels of all boards visited during the run, not just the selected one.
    for (ChannelHandle h : cpopen)
        if (h >= 0)
            chn_close(h);
    wait_100ms();
    return 0;
}

} // namespace boardcfg
