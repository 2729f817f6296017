// boardcfg, the board configuration console: program state, the request cycle shared by every
// command that sends, reply routing and checks, the command sources and the channels. The
// program is this library and a main that calls boardcfg_main; tests run the frame in-process.
#ifndef BOARDCFG_H
#define BOARDCFG_H

#include "chn.h"
#include "cmd_interp.h"

#include <stdint.h>

#include <functional>
#include <string>

namespace boardcfg {

constexpr uint32_t kSwiApi = 0x11111111;
constexpr uint32_t kIpApi = 0x22222222;
constexpr int kMaxBoard = 32;
constexpr int kRxBuffer = 1996;

// Program state (one thread).
extern uint16_t board;
extern uint16_t host_chan;
extern bool verbose;
extern bool acceptKeyboardInput;
extern std::string inputfile;
extern ChannelHandle cpopen[kMaxBoard];
extern uint32_t expect_api;
extern uint32_t expect_reply;
extern uint32_t expect_count;
extern int16_t qbcore_result;

extern const NameTableRow cmd_swi_pkt_name[];
extern const NameTableRow cmd_ip_pkt_name[];
extern const NameTableRow cmd_error_name[];

// Ends the program with a status (std::exit unless a test replaced it).
extern void (*bc_exit)(int status);

// Back to the state of a fresh start (tests); channels are forgotten, not closed.
void reset_state();

// Clears the awaited reply and its count.
void clear_expected_reply();

// One row of the request cycle: the library's tag, the request name of the three error messages,
// the function of the awaited reply (0: none awaited after the send) and the send trace (one %X,
// the request's destination).
struct RequestRow {
    uint32_t api;
    const char *name;
    uint32_t reply;
    const char *trace;
};

// The cycle: size (build with nullptr), allocate, address, build, send on the target board, trace,
// await. Returns true once the request is sent.
using Builder = std::function<uint32_t(void *request)>;
bool send_request(const RequestRow &row, const Builder &build);
// Requests sent and not yet handed back by the channel.
int requests_in_flight();

bool set_cp(long number);
void NextUserCommand();
int GetCommand(intptr_t arg, int revents);
int HandleNotif(intptr_t arg, int revents);
void txnotif(ChannelHandle handle, uint32_t key, void *message, uint32_t value, int status);
void rxnotif(ChannelHandle handle, uint32_t key);
void cmdReply(void *message, int16_t length);
void cmd_swi_reply(void *message, int16_t length);
void cmd_ip_reply(void *message, int16_t length);
int gen_cmd_cp(CommandLine &line);
int gen_cmd_quit(CommandLine &line);

// Resets the stored carrier configurations and interface options to their defaults.
void t1e1_cmd_init();
void ip_cmd_init();

void show_usage(const char *program);
int boardcfg_main(int argc, char **argv);

} // namespace boardcfg

#endif
