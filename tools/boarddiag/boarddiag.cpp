// boarddiag: the NMI, memory-sweep and interrupt tests of one QB board or of every board.
#include "board_msg.h"
#include "chn.h"
#include "diag_reply.h"
#include "nmi_mailbox.h"
#include "qb_bytes.h"
#include "qbinfo.h"
#include "tool_time.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qbtool;

namespace {

constexpr int kVersionMajor = 2, kVersionMinor = 0;
constexpr int kDefaultChannel = 249;
constexpr size_t kMaxParamFile = 1023;
constexpr int32_t kPollMs = 60000;
// The first limit also selects the wording in force_boot: up to 20 seconds it prints
// "Resetting...", above that "In Progress...".
constexpr int kResetSeconds = 20, kSweepBootSeconds = 60;
// The NMI mailbox waits: at once, then after each 1 s pause, at most 61 reads.
constexpr NmiRhythm kDiagRhythm{1000, 61, 0};
// Size of the whole sweep request, PacketHeader included; what follows the two headers stays zero.
constexpr size_t kSweepRequest = 140;
constexpr int kArgError = 255;

// The current asynchronous test, which routes the channel callbacks.
enum AsyncTest { kNoTest = 0, kSweepResults = 3, kInterrupt = 4 };

struct TestRow;
using TestFn = int (*)(const TestRow &, void *params);
using ParamFn = int (*)(void);
// One test that can be chosen on the command line. read_arguments sets selected, usage() prints
// name and help, and main calls run for the selected rows.
struct TestRow {
    const char *name;
    TestFn run;
    int reserved;
    const char *help;
    ParamFn params;
    bool selected;
};

int nmi_test(const TestRow &, void *);
int sweep_test(const TestRow &, void *);
int intr_test(const TestRow &, void *);
int no_params() { return 0; }

// Tests run in the order of this table, not in the order typed. The names must be upper case,
// because read_arguments converts the typed word before comparing.
TestRow testset[] = {
    {"NMI", nmi_test, -1, "Verify that the host is able to assert the Non-Maskable Interrupt", no_params, false},
    {"MEMSWEEP", sweep_test, -1, "Perform a memory write/read sweep test across all board-based memory", no_params,
     false},
    {"INTR", intr_test, -1, "Verify that the host and CP can generate and receive interrupts", no_params, false},
};

int g_board = 1;
int g_channel = kDefaultChannel;
bool g_all = false;
std::string g_param_file;
// Indexed by board number from 1, hence the extra entry. Zero means that no board is there; any
// other value is taken as the board's model.
uint32_t g_res[CHN_MAX_BOARDS + 1];
ChannelHandle g_handle = -1;
int g_model = 0;
// Mailbox addresses for the current board, set by main from the model before any test runs.
NmiMailbox g_box{};
// Set before a request is sent and put back to kNoTest afterwards, so that the channel callbacks
// know which test a message belongs to.
int g_current = kNoTest;
// Set by take_reply, and read by poll_handler to end the poll loop and by poll_until_done to tell
// an answer from a timeout.
bool g_done = false;

void flush() { std::fflush(stdout); }

[[noreturn]] void usage() {
    std::printf("\n");
    std::printf("  usage:  boarddiag  -b <CP Number (1-8)  (default=1)\n");
    std::printf("                  -c <Channel Number   (default=%d)\n", kDefaultChannel);
    std::printf("                  -a Perform tests on all the boards\n");
    std::printf("                  -f <filename> Read parameter values from this text file \n");
    std::printf("                  -h Show Usage\n");
    std::printf("                  [<test name>]        (default=ALL)\n");
    std::printf("\n");
    std::printf("  where <test name> is one of the following:\n");
    for (const TestRow &t : testset)
        std::printf("    %8.8s - %s\n", t.name, t.help);
    flush();
    std::exit(kArgError);
}

[[noreturn]] void arg_error(const char *text) {
    std::fputs(text, stdout);
    flush();
    std::exit(kArgError);
}

// A number glued to its letter, or the next word when it starts with a digit.
const char *number_word(int argc, char **argv, int &i) {
    // "-b2" is served here and leaves i alone, while "-b 2" steps i onto the second word so that
    // the caller's loop does not read it again as a test name. "-c x" yields null, since x is not
    // a digit.
    const char *glued = argv[i] + 2;
    if (std::isdigit(static_cast<unsigned char>(*glued)))
        return glued;
    if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])))
        return argv[++i];
    return nullptr;
}

// Test names add up, so "memsweep Intr" selects two rows. The options only store values; whether
// the board exists is checked later in main.
void read_arguments(int argc, char **argv) {
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        const char *w = argv[i];
        if (w[0] != '-') {
            std::string name(w);
            for (char &c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            bool found = false;
            for (TestRow &t : testset)
                if (name == t.name)
                    t.selected = found = true;
            if (!found) {
                std::printf("BOARDDIAG: Unknown test %s\n", name.c_str());
                usage();
            }
            named = true;
            continue;
        }
        switch (std::tolower(static_cast<unsigned char>(w[1]))) {
        case 'a':
            g_all = true;
            break;
        case 'b': {
            const char *v = number_word(argc, argv, i);
            if (!v)
                arg_error("\nError: expecting board number after -b option.\n");
            const long b = std::strtol(v, nullptr, 10);
            // The number becomes an index into g_res, which ends at CHN_MAX_BOARDS.
            if (b < 1 || b > CHN_MAX_BOARDS) {
                std::printf("Illegal board number!!\n");
                usage();
            }
            g_board = static_cast<int>(b);
            break;
        }
        case 'c': {
            const char *v = number_word(argc, argv, i);
            if (!v)
                arg_error("\nError: expecting channel number after -c option.\n");
            g_channel = static_cast<int>(std::strtol(v, nullptr, 10));
            break;
        }
        case 'f': {
            // Unlike the numeric options, this takes the next word whatever it starts with.
            const char *v = w[2] ? w + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!v || std::strlen(v) > kMaxParamFile)
                arg_error("\nError: expecting filename after -f option.\n");
            g_param_file = v; // stored; no parameters are read from it
            break;
        }
        default:
            usage();
        }
    }
    // Without a test name the whole table runs.
    if (!named)
        for (TestRow &t : testset)
            t.selected = true;
}

const char *chn_text() { return chn_get_error_str(chn_get_last_error()); }

// Restarts the board and waits until its first status word is 1, looking once at the start and
// then after each one-second pause. It does not return on failure: a refused reset or a board that
// is not up within the given seconds ends the program with status 1, so a caller can count on a
// booted board.
void force_boot(const char *name, int seconds) {
    if (chn_force_bs(g_handle) != 0) {
        std::printf("CP %u: %s - CHN error resetting QB board [%s]\n", g_board, name, chn_text());
        flush();
        std::exit(1);
    }
    std::printf(seconds <= kResetSeconds ? "CP %u: %s - Resetting...\n" : "CP %u: %s - In Progress...\n", g_board, name);
    flush();
    int16_t st[4] = {};
    chn_check_bs(g_handle, st);
    const int64_t start = tool_clock_s();
    while (st[0] != 1 && tool_clock_s() - start < seconds) {
        tool_sleep_ms(1000);
        chn_check_bs(g_handle, st);
    }
    if (st[0] != 1) {
        std::printf("CP %u: %s - Unable to reset QB board. Current state: %u\n", g_board, name,
                    static_cast<unsigned>(st[0]));
        flush();
        std::exit(1);
    }
    std::printf("CP %u: %s - ...Reset Complete\n", g_board, name);
    flush();
}

// The format must take the board number as %d first and the test name as %s second.
void line(const char *format, const char *name) {
    std::printf(format, g_board, name);
    flush();
}

// Raises the NMI and waits for the whole word 00 00 40 40.
bool enter_nmi(NmiLink &link, const char *name) {
    // The signature is the board's answer to this interrupt, so the wait has to follow it.
    chn_nmi(g_handle, 1);
    if (link.wait_signature(true) != NmiRc::Ok) {
        line("CP %d: %s - NMI CHECK, Timeout while waiting NMI confirmation!\n", name);
        return false;
    }
    return true;
}

// Three steps, each with its own failure line: raise the NMI, have the board run the register
// command, wait for it to finish. The registers themselves are not read back; a finished command
// is what counts as success.
int nmi_test(const TestRow &t, void *) {
    line("CP %d: %s - Starting test...\n", t.name);
    NmiLink link(g_handle, g_box, kDiagRhythm);
    if (!enter_nmi(link, t.name))
        return -1;
    if (link.write_command(kNmiRegisters) != NmiRc::Ok) {
        line("CP %d: %s - NMI DUMP REGS, Cannot write to CP\n", t.name);
        return -1;
    }
    uint8_t status = 0;
    if (link.wait_done(status) != NmiRc::Ok) {
        line("CP %d: %s - NMI WAIT DONE, Timeout while waiting command confirmation!\n", t.name);
        return -1;
    }
    line("CP %d: %s - SUCCESS\n", t.name);
    return 0;
}

// Leaves the NMI loop after a failed step of the 7150 sweep.
int leave_failed(NmiLink &link, const char *name) {
    if (link.write_command(kNmiLeave) != NmiRc::Ok) {
        line("CP %d: %s - NMI EXIT, Cannot write to CP\n", name);
        return -1;
    }
    uint8_t status = 0;
    if (link.wait_done(status) != NmiRc::Ok)
        line("CP %d: %s - NMI WAIT DONE, Timeout while waiting command confirmation!\n", name);
    return -1;
}

// Runs the sweep through the NMI mailbox instead of a channel message. The parameters go into the
// block first and the command follows, then the status byte decides: 0 is success, anything else
// makes the board's failure details be read and printed. Steps that fail after the NMI was entered
// go through leave_failed.
int sweep_7150(const TestRow &t) {
    NmiLink link(g_handle, g_box, kDiagRhythm);
    if (!enter_nmi(link, t.name))
        return -1;
    if (link.wait_signature(false) != NmiRc::Ok) {
        line("CP %d: %s - Timeout while waiting NMI SIGNATURE\n", t.name);
        return leave_failed(link, t.name);
    }
    // Big-endian words; the first one stays zero. The block reaches the board as 00000000 00000001
    // A1B2C3D4 00000004 00000000.
    uint8_t req[20] = {};
    qb::store_be32(req + 4, 1);          // memory sweep
    qb::store_be32(req + 8, 0xA1B2C3D4); // pattern
    qb::store_be32(req + 12, 4);         // width
    qb::store_be32(req + 16, 0);         // delay
    if (chn_write_dpr(g_handle, req, g_box.block, sizeof req) != 0) {
        line("CP %d: %s - DIAG REQ, Cannot write to CP\n", t.name);
        return leave_failed(link, t.name);
    }
    // Written only after the parameter block, since the command makes the board act on what the
    // block holds.
    if (link.write_command(kNmiDiagnostic) != NmiRc::Ok) {
        line("CP %d: %s - DIAG CMD, Cannot write to CP\n", t.name);
        return leave_failed(link, t.name);
    }
    uint8_t status = 0;
    if (link.wait_done(status) != NmiRc::Ok) {
        line("CP %d: %s - Timeout while waiting DIAG RSP\n", t.name);
        return leave_failed(link, t.name);
    }
    if (status == 0) {
        line("CP %d: %s - SUCCESS\n", t.name);
        return 0;
    }
    uint8_t block[172] = {};
    // The failure details are read from the same address that the request was written to.
    chn_read_dpr(g_handle, block, g_box.block, sizeof block);
    NmiDiagFailure f{};
    nmi_parse_diag_failure(block, sizeof block, f);
    std::printf("CP %d: %s - Error [%s] returned from board:\n", g_board, t.name, nmi_ccode_name(status));
    std::printf("CP %d: %s     failAddr = 0x%08X (address that test failed on)\n", g_board, t.name, f.address);
    std::printf("CP %d: %s     expected = 0x%08X (expected pattern)\n", g_board, t.name, f.expected);
    std::printf("CP %d: %s     actual   = 0x%08X (actual value read)\n", g_board, t.name, f.actual);
    std::printf("CP %d: %s     info     = %10u (byte width used)\n", g_board, t.name, f.info);
    flush();
    return -1;
}

// Runs the poll loop until a callback sets the done flag or the loop times out.
bool poll_until_done() {
    // Cleared before the loop, because a flag left from an earlier test would end this one at
    // once.
    g_done = false;
    qb_core_poll_loop(tool_ms(kPollMs));
    const bool done = g_done;
    // From here on a late message is reported as unexpected instead of being counted for the next
    // test.
    g_current = kNoTest;
    return done;
}

// Model 7150 goes through the mailbox. For other models control register 7 is set to 1, the board
// is booted again with the longer limit, and the results are then requested over the channel. A
// return of 0 says that the receive callback ran; whether the memory passed is in the lines it
// printed.
int sweep_test(const TestRow &t, void *) {
    line("CP %d: %s - Starting test...\n", t.name);
    if (g_model == 7150)
        return sweep_7150(t);
    uint32_t values[1] = {1};
    int16_t done = 0;
    // Must precede the boot below, which is the one that the sweep belongs to.
    if (chn_write_control(g_handle, 7, 1, values, &done) != 0)
        return -1;
    force_boot(t.name, kSweepBootSeconds);
    auto *req = static_cast<uint8_t *>(std::calloc(1, kSweepRequest));
    if (!req)
        return -1;
    // For channel 249 on board 1 the first two fields are 0x00F9 and 0x0100, and the size is 140.
    const PacketHeader ph{static_cast<uint16_t>(g_channel), static_cast<uint16_t>(g_board << 8),
                          static_cast<uint16_t>(kSweepRequest), 0};
    std::memcpy(req, &ph, sizeof ph);
    board_msg_request(*reinterpret_cast<BoardMsgHeader *>(req + sizeof ph), kCategoryDiag, 1);
    // Set before sending, so that a callback for this request finds its test.
    g_current = kSweepResults;
    if (chna_send(g_handle, req, 0) != 0) {
        std::printf("Error while sending request for TEST RESULTS:\n");
        std::printf("CHN error: %s\n", chn_text());
        flush();
        // The send failed, so the request is still owned here. After a successful send it belongs
        // to tx_notify and must not be touched or freed in this function.
        std::free(req);
        g_current = kNoTest;
        return -1;
    }
    return poll_until_done() ? 0 : -1;
}

int intr_test(const TestRow &t, void *) {
    line("CP %d: %s - Starting test...\n", t.name);
    // A first call without a buffer yields the size to allocate; the second call below fills the
    // buffer and returns 0 when it worked.
    const int size = qbinfoSystemInfo(nullptr, 0);
    if (size <= 0) {
        std::printf("Error sizing SYSTEM INFO.\n");
        flush();
        return -1;
    }
    auto *req = static_cast<uint8_t *>(std::calloc(1, static_cast<size_t>(size)));
    if (!req)
        return -1;
    // Addresses the request to the board and channel under test.
    qbinfoAddress(req, size, g_board, g_channel);
    if (const int rc = qbinfoSystemInfo(req, 0); rc != 0) {
        std::printf("Error [0x%08X] building SYSTEM INFO.\n", static_cast<unsigned>(rc));
        flush();
        std::free(req);
        return -1;
    }
    g_current = kInterrupt;
    if (chna_send(g_handle, req, 0) != 0) {
        std::printf("Error while sending SYSTEM INFO:\n");
        std::printf("CHN error: %s\n", chn_text());
        flush();
        std::free(req);
        g_current = kNoTest;
        return -1;
    }
    line("CP %d: %s - Entering Polling Loop...\n", t.name);
    // An answer of any content passes, even one carrying an error code, because the test is about
    // the exchange itself. Only a loop that ends without the done flag fails.
    if (!poll_until_done())
        return -1;
    line("CP %d: %s - SUCCESS\n", t.name);
    return 0;
}

// One received message for the current test.
void take_reply(bool sweep) {
    uint8_t buf[kBoardMsgBuffer];
    // Goes in as the room in the buffer and is then read as the message length; a negative value
    // is treated as an empty message below.
    int16_t len = static_cast<int16_t>(sizeof buf);
    if (chna_get_data(g_handle, buf, &len) != 0) {
        std::fprintf(stderr, "\nERROR: Receive error (%s)\n", chn_text());
    } else {
        const size_t n = len > 0 ? static_cast<size_t>(len) : 0;
        const std::string out = sweep ? diag::sweep_reply_lines(g_board, buf, n) : diag::info_reply_lines(buf, n);
        std::fputs(out.c_str(), stdout);
        flush();
    }
    // Set after a receive error as well, so that the poll loop ends instead of waiting for its
    // timeout.
    g_done = true;
}

// Sorts a message by g_current. Without a running test it is only reported, and the done flag
// stays as it is.
void rx_notify(ChannelHandle, uint32_t) {
    switch (g_current) {
    case kNoTest:
        std::fprintf(stderr, "\nERROR: mainChnaRxNotif [MAIN] NO RX NOTIF EXPECTED\n");
        break;
    case kSweepResults:
        take_reply(true);
        break;
    case kInterrupt:
        take_reply(false);
        break;
    default:
        std::fprintf(stderr, "\nERROR: mainChnaRxNotif [0x%X] UNKNOWN TEST INDICATED\n", g_current);
    }
}

// The request comes back here once sent: it is freed.
void tx_notify(ChannelHandle, uint32_t, void *message, uint32_t, int) {
    switch (g_current) {
    case kNoTest:
        std::fprintf(stderr, "\nERROR: mainChnaTxNotif [MAIN] NO TX NOTIF EXPECTED\n");
        break;
    case kSweepResults:
    case kInterrupt:
        break;
    default:
        std::fprintf(stderr, "\nERROR: mainChnaTxNotif [0x%X] UNKNOWN TEST INDICATED\n", g_current);
    }
    // Outside the switch, so that a request coming back after its test has ended is released too.
    std::free(message);
}

// Lets the channel library do its pending work, then returns -2 to stop the poll loop once
// take_reply has set the flag, or 0 to go on.
int poll_handler(intptr_t, int) {
    chna_intr(g_handle);
    return g_done ? -2 : 0;
}

} // namespace

int main(int argc, char **argv) {
    std::printf("BOARDDIAG V%d.%d: QB board diagnostics: NMI, memory sweep and interrupt tests\n", kVersionMajor,
                kVersionMinor);
    flush();
    read_arguments(argc, argv);
    if (qb_core_init() != 0) {
        std::printf("!!! Could not initialize core routines\n");
        return 1;
    }
    chn_init(0, nullptr);
    if (chn_get_resources(CHN_MAX_BOARDS, g_res) != 0) {
        std::printf("BOARDDIAG: Could not get resources from driver\n");
        return kArgError;
    }
    if (!g_all) {
        if (g_res[g_board] == 0) {
            std::printf("Board %d not found\n", g_board);
            return kArgError;
        }
    } else {
        // The -a option overrides -b: the search stops at the first board present. With boards 2
        // and 5 the loop below starts at 2, skips 3 and 4, and goes on to 5.
        g_board = 0;
        for (int b = 1; b <= CHN_MAX_BOARDS && !g_board; ++b)
            if (g_res[b] != 0)
                g_board = b;
        if (!g_board) {
            std::printf("No QB boards found\n");
            return kArgError;
        }
    }
    for (; g_board <= CHN_MAX_BOARDS; ++g_board) {
        if (g_res[g_board] == 0)
            continue;
        g_model = static_cast<int>(g_res[g_board]);
        g_handle = chna_open(0, static_cast<uint16_t>(g_board), static_cast<uint16_t>(g_channel), rx_notify, tx_notify);
        if (g_handle < 0) {
            const int e = chn_get_last_error();
            std::printf("!!! Error [%d (%s)]...\n", e, chn_get_error_str(e));
            std::printf("... opening board #%d, channel #%d\n", g_board, g_channel);
            return 1;
        }
        const int fd = chn_wait_obj(g_handle);
        // The poll loop watches this descriptor, so the handler must be in place before a test
        // calls poll_until_done.
        qb_core_install_handler(fd, 0, poll_handler);
        qb_core_set_poll(fd, 1);
        g_box = nmi_mailbox(g_model);
        for (const TestRow &t : testset) {
            if (!t.selected)
                continue;
            // Each test starts on a freshly booted board, whatever state the test before left it
            // in.
            force_boot(t.name, kResetSeconds);
            tool_sleep_ms(1000);
            // The result is not kept: a failed test shows in the printed lines, the next one still
            // runs, and the exit status stays 0.
            t.run(t, nullptr);
        }
        tool_sleep_ms(1000);
        // The last test may leave the board in its NMI loop or after a sweep, so it is booted once
        // more before the program moves on.
        force_boot("BOARDDIAG", kResetSeconds);
        if (!g_all)
            break;
    }
    return 0;
}
