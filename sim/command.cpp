// The simulator's command language, spoken on its control socket (qbsimctl) and by Sim::command.
// One command per line, words separated by blanks. Numbers are decimal or 0x-hex; HEX is a byte
// string in hex digits, which may run over several words. The answer's first line is "ok" (with
// details) or "error: <why>"; some answers add lines.
//
//   help                            the command list
//   boards                          one line per board
//   node pci|pex on|off             create or remove the node's socket (opens of a removed node fail)
//   devinfo pci|pex fail|ok         DEVICE_INFO of the node fails with EIO, or answers again
//   acks hold|pass                  keep acknowledgements of data requests / send them (held ones first)
//   acks release [N] [newest]       send N held acknowledgements (default all), oldest or newest first
//   acks delay MS                   send acknowledgements of data requests MS ms late (0: at once)
//   refuse N [COUNT [WHAT [SKIP]]]  refuse the next COUNT requests of a kind with DRV_ERROR_ACK driver
//                                   error N: WHAT is data (default), read or write (board memory),
//                                   any, or a primitive number; SKIP of them pass first (the nth
//                                   read fails: read with SKIP n-1)
//   badseq W7 [COUNT]               the next COUNT acknowledgements of data requests carry w7 = W7
//   prim N [COUNT]                  the next COUNT answers to data requests carry primitive N
//   inject B C HEX                  board message HEX (length big-endian) to the stream bound on (B, C)
//   status B C                      DRV_STATUS_IND to the stream bound on (B, C)
//   task B C echo|silent|reply HEX  what the generic task on board B, channel C answers
//   messages B C                    the messages that task received: "<stream> <hex>" each
//   dropped                         board messages dropped for want of a bound stream
//   log                             the log, one line per entry (below)
//   log clear                       empties the log
//   mem B ADDR LEN                  hex dump of board memory, 16 bytes a line
//   memset B ADDR HEX               writes board memory
//   reg B                           the 8 control registers
//   bootstate B [N]                 shows or sets the boot state
//   bootdelay MS                    time a forced boot takes to reach the bootstrap state
//   halted B                        1 once an NMI has halted the board, 0 otherwise
//   memfault badw7|short [COUNT]    the next memory replies carry a wrong w7 / half the bytes
//   stall on|off                    stops / resumes reading requests from the host streams
//   hotswap                         the hot-swap slots: "slot S board B state N [claim]" each
//   hotswap absent B                board B's slot is empty (state 1), no message (before a start)
//   hotswap state B N               sets the slot's negotiation state, no message
//   hotswap insert B                state 7 and an insertion message (kind 2) to every session
//   hotswap extract B               state 8 and an extraction request (kind 9) to every session
//   hotswap message SLOT KIND       a message of any kind for any slot (a slot without a board has
//                                   no slot information)
//   hotswap failwait [COUNT]        the next COUNT message waits of the library fail
//   hotswap initfail on|off         hotswapInitialize of the library fails
//   hotswap calls [clear]           the library's calls, "<n> <call> <arguments>" each
//   hslib SESSION CALL ARGS...      a request of the hot-swap library stand-in
//
// Log lines: "<seq> <pci|pex> <stream> <board> open" (or close),
//            "<seq> <node> <stream> <board> put band=<b> prim=<p> ctl=<hex|-> data=<hex|->",
//            "<seq> <node> <stream> <board> ioctl cmd=0x<cmd> arg=<hex|->".
#include "qbsim.h"
#include "sim_util.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qbsim {

namespace {

using Args = std::vector<std::string>;

std::string hex(const Bytes &b) { return hex_text(b); }

bool parse_hex(const Args &a, size_t from, Bytes &out) {
    std::string s;
    for (size_t i = from; i < a.size(); ++i)
        s += a[i];
    return parse_hex_text(s, out);
}

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

const char *node_name(Node n) { return n == Node::Pex ? "pex" : "pci"; }

bool node_of(const std::string &s, Node &n) {
    if (s == "pci")
        n = Node::Pci;
    else if (s == "pex")
        n = Node::Pex;
    else
        return false;
    return true;
}

std::string log_line(const LogEntry &e) {
    std::ostringstream o;
    o << e.seq << ' ' << node_name(e.node) << ' ' << e.stream << ' ' << e.board << ' ' << e.kind;
    if (e.kind == "put")
        o << " band=" << e.band << " prim=" << e.prim << " ctl=" << (e.ctl.empty() ? "-" : hex(e.ctl))
          << " data=" << (e.has_data ? (e.data.empty() ? "" : hex(e.data)) : "-");
    else if (e.kind == "ioctl")
        o << " cmd=" << hex32(static_cast<uint32_t>(e.ioc_cmd)) << " arg=" << (e.ioc_arg.empty() ? "-" : hex(e.ioc_arg));
    return o.str();
}

struct Command {
    const char *name;
    size_t min_args, max_args; // words after the name
    const char *usage;
    std::string (*run)(Sim &, const Args &);
};

// Numbers of a command's words; the first bad one makes the answer an error.
struct Nums {
    std::vector<uint32_t> v;
    std::string bad;
    Nums(const Args &a, size_t from, size_t count) {
        for (size_t i = from; i < from + count && i < a.size(); ++i) {
            uint32_t n;
            if (!parse_number(a[i], n) && bad.empty())
                bad = a[i];
            v.push_back(n);
        }
    }
    uint32_t operator[](size_t i) const { return i < v.size() ? v[i] : 0; }
};

#define QBSIM_NUMS(name, args, from, count)                     \
    Nums name(args, from, count);                               \
    if (!name.bad.empty())                                      \
        return "error: not a number: " + name.bad

int count_arg(const Args &a, size_t i) {
    uint32_t n = 1;
    return i < a.size() && parse_number(a[i], n) ? static_cast<int>(n) : 1;
}

std::string cmd_help(Sim &, const Args &);

std::string cmd_boards(Sim &sim, const Args &) {
    std::ostringstream o;
    auto bs = sim.boards();
    o << "ok " << bs.size() << " boards";
    for (const BoardConfig &b : bs)
        o << "\nboard " << b.board << ' ' << node_name(b.node) << ' ' << hex32(b.device_id) << ' ' << hex32(b.word3) << ' '
          << hex32(b.word4) << ' ' << hex32(b.mem_size) << " entry " << b.entry << " bootstate " << sim.boot_state(static_cast<int>(b.board))
          << " halted " << (sim.halted(static_cast<int>(b.board)) ? 1 : 0);
    return o.str();
}

std::string cmd_node(Sim &sim, const Args &a) {
    Node n;
    if (!node_of(a[1], n) || (a[2] != "on" && a[2] != "off"))
        return "error: usage: node pci|pex on|off";
    sim.set_node_enabled(n, a[2] == "on");
    return "ok";
}

std::string cmd_devinfo(Sim &sim, const Args &a) {
    Node n;
    if (!node_of(a[1], n) || (a[2] != "fail" && a[2] != "ok"))
        return "error: usage: devinfo pci|pex fail|ok";
    sim.set_devinfo_fail(n, a[2] == "fail");
    return "ok";
}

std::string cmd_acks(Sim &sim, const Args &a) {
    const std::string &what = a[1];
    if (what == "hold" || what == "pass") {
        sim.hold_acks(what == "hold");
        return "ok";
    }
    if (what == "delay" && a.size() == 3) {
        QBSIM_NUMS(n, a, 2, 1);
        sim.set_ack_delay_ms(static_cast<int>(n[0]));
        return "ok";
    }
    if (what == "release") {
        size_t count = SIZE_MAX;
        bool newest = false;
        for (size_t i = 2; i < a.size(); ++i) {
            uint32_t n;
            if (a[i] == "newest")
                newest = true;
            else if (parse_number(a[i], n))
                count = n;
            else
                return "error: usage: acks release [N] [newest]";
        }
        return "ok " + std::to_string(sim.release_acks(count, newest)) + " released";
    }
    return "error: usage: acks hold|pass|release [N] [newest]|delay MS";
}

// "refuse": a driver error, an optional count, the kind of request and how many pass first.
std::string cmd_refuse(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 1);
    uint32_t prim = DRV_DATA_REQ, skip = 0;
    if (a.size() > 3) {
        const std::string &w = a[3];
        if (w == "data")
            prim = DRV_DATA_REQ;
        else if (w == "read")
            prim = DRV_MEM_READ_REQ;
        else if (w == "write")
            prim = DRV_MEM_WRITE_REQ;
        else if (w == "any")
            prim = 0;
        else if (!parse_number(w, prim))
            return "error: not a request kind: " + w;
    }
    if (a.size() > 4 && !parse_number(a[4], skip))
        return "error: not a number: " + a[4];
    sim.refuse_next(n[0], count_arg(a, 2), prim, static_cast<int>(skip));
    return "ok";
}

// "badseq", "prim": a value and an optional count for the next answers.
void arm_badseq(Sim &sim, uint32_t v, int count) { sim.bad_seq_next(v, count); }
void arm_prim(Sim &sim, uint32_t v, int count) { sim.unknown_prim_next(v, count); }

template <void (*Arm)(Sim &, uint32_t, int)>
std::string cmd_one_shot(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 1);
    Arm(sim, n[0], count_arg(a, 2));
    return "ok";
}

std::string cmd_inject(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 2);
    Bytes msg;
    if (!parse_hex(a, 3, msg) || msg.empty())
        return "error: not a byte string";
    return sim.inject(static_cast<int>(n[0]), static_cast<int>(n[1]), msg) ? "ok" : "error: no stream bound there";
}

std::string cmd_status(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 2);
    return sim.inject_status(static_cast<int>(n[0]), static_cast<int>(n[1])) ? "ok" : "error: no stream bound there";
}

std::string cmd_task(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 2);
    const int b = static_cast<int>(n[0]), c = static_cast<int>(n[1]);
    const std::string &mode = a[3];
    if (mode == "echo" && a.size() == 4) {
        sim.set_task_mode(b, c, TaskMode::Echo);
    } else if (mode == "silent" && a.size() == 4) {
        sim.set_task_mode(b, c, TaskMode::Silent);
    } else if (mode == "reply") {
        Bytes msg;
        if (!parse_hex(a, 4, msg) || msg.size() < 8)
            return "error: a reply is a board message of 8 bytes or more";
        sim.set_task_reply(b, c, msg);
    } else {
        return "error: usage: task B C echo|silent|reply HEX";
    }
    return "ok";
}

std::string cmd_messages(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 2);
    auto ms = sim.task_messages(static_cast<int>(n[0]), static_cast<int>(n[1]));
    std::string out = "ok " + std::to_string(ms.size()) + " messages";
    for (const auto &m : ms)
        out += "\n" + std::to_string(m.first) + " " + hex(m.second);
    return out;
}

std::string cmd_dropped(Sim &sim, const Args &) { return "ok " + std::to_string(sim.dropped()); }

std::string cmd_log(Sim &sim, const Args &a) {
    if (a.size() == 2) {
        if (a[1] != "clear")
            return "error: usage: log [clear]";
        sim.clear_log();
        return "ok";
    }
    auto log = sim.log();
    std::string out = "ok " + std::to_string(log.size()) + " entries";
    for (const LogEntry &e : log)
        out += "\n" + log_line(e);
    return out;
}

std::string cmd_mem(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 3);
    if (n[2] > 65536)
        return "error: at most 65536 bytes";
    Bytes m = sim.read_memory(static_cast<int>(n[0]), n[1], n[2]);
    if (m.size() != n[2])
        return "error: no such board or range";
    std::string out = "ok " + std::to_string(m.size()) + " bytes";
    for (size_t i = 0; i < m.size(); i += 16) {
        char addr[16];
        std::snprintf(addr, sizeof addr, "%08x:", static_cast<unsigned>(n[1] + i));
        out += "\n";
        out += addr;
        for (size_t k = i; k < i + 16 && k < m.size(); ++k) {
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02x", m[k]);
            out += byte;
        }
    }
    return out;
}

std::string cmd_memset(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 2);
    Bytes bytes;
    if (!parse_hex(a, 3, bytes) || bytes.empty())
        return "error: not a byte string";
    return sim.write_memory(static_cast<int>(n[0]), n[1], bytes) ? "ok" : "error: no such board or range";
}

std::string cmd_reg(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 1);
    auto r = sim.registers(static_cast<int>(n[0]));
    std::string out = "ok";
    for (size_t i = 0; i < r.size(); ++i)
        out += " r" + std::to_string(i) + "=" + hex32(r[i]);
    return out;
}

std::string cmd_bootstate(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 2);
    if (a.size() == 3)
        sim.set_boot_state(static_cast<int>(n[0]), n[1]);
    return "ok " + std::to_string(sim.boot_state(static_cast<int>(n[0])));
}

std::string cmd_bootdelay(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 1);
    sim.set_boot_delay_ms(static_cast<int>(n[0]));
    return "ok";
}

std::string cmd_halted(Sim &sim, const Args &a) {
    QBSIM_NUMS(n, a, 1, 1);
    return sim.halted(static_cast<int>(n[0])) ? "ok 1" : "ok 0";
}

std::string cmd_memfault(Sim &sim, const Args &a) {
    if (a[1] != "badw7" && a[1] != "short")
        return "error: usage: memfault badw7|short [COUNT]";
    sim.mem_fault_next(a[1] == "badw7" ? MemFault::BadW7 : MemFault::Short, count_arg(a, 2));
    return "ok";
}

std::string cmd_stall(Sim &sim, const Args &a) {
    if (a[1] != "on" && a[1] != "off")
        return "error: usage: stall on|off";
    sim.set_stalled(a[1] == "on");
    return "ok";
}

std::string cmd_hotswap(Sim &sim, const Args &a) {
    if (a.size() == 1)
        return sim.hotswap_listing();
    const std::string &what = a[1];
    if ((what == "absent" || what == "insert" || what == "extract") && a.size() == 3) {
        QBSIM_NUMS(n, a, 2, 1);
        const int b = static_cast<int>(n[0]);
        const bool ok = what == "absent" ? sim.hotswap_set_state(b, 1)
                        : what == "insert" ? sim.hotswap_insert(b)
                                           : sim.hotswap_extract(b);
        return ok ? "ok" : "error: no such board";
    }
    if ((what == "state" || what == "message") && a.size() == 4) {
        QBSIM_NUMS(n, a, 2, 2);
        if (what == "message") {
            sim.hotswap_message(n[0], n[1]);
            return "ok";
        }
        return sim.hotswap_set_state(static_cast<int>(n[0]), n[1]) ? "ok" : "error: no such board";
    }
    if (what == "failwait" && a.size() <= 3) {
        sim.hotswap_fail_waits(count_arg(a, 2));
        return "ok";
    }
    if (what == "initfail" && a.size() == 3 && (a[2] == "on" || a[2] == "off")) {
        sim.hotswap_fail_init(a[2] == "on");
        return "ok";
    }
    if (what == "calls" && a.size() <= 3) {
        if (a.size() == 3) {
            if (a[2] != "clear")
                return "error: usage: hotswap calls [clear]";
            sim.clear_hotswap_calls();
            return "ok";
        }
        const auto calls = sim.hotswap_calls();
        std::string out = "ok " + std::to_string(calls.size()) + " calls";
        for (size_t i = 0; i < calls.size(); ++i)
            out += "\n" + std::to_string(i + 1) + " " + calls[i];
        return out;
    }
    return "error: usage: hotswap [absent B|state B N|insert B|extract B|message SLOT KIND|failwait [COUNT]|"
           "initfail on|off|calls [clear]]";
}

std::string cmd_hslib(Sim &sim, const Args &a) { return sim.hotswap_request(Args(a.begin() + 1, a.end())); }

constexpr size_t kMany = 1u << 20;

const Command kCommands[] = {
    {"help", 0, 0, "help", cmd_help},
    {"boards", 0, 0, "boards", cmd_boards},
    {"node", 2, 2, "node pci|pex on|off", cmd_node},
    {"devinfo", 2, 2, "devinfo pci|pex fail|ok", cmd_devinfo},
    {"acks", 1, 3, "acks hold|pass|release [N] [newest]|delay MS", cmd_acks},
    {"refuse", 1, 4, "refuse N [COUNT [data|read|write|any|PRIM [SKIP]]]", cmd_refuse},
    {"badseq", 1, 2, "badseq W7 [COUNT]", cmd_one_shot<arm_badseq>},
    {"prim", 1, 2, "prim N [COUNT]", cmd_one_shot<arm_prim>},
    {"inject", 3, kMany, "inject B C HEX", cmd_inject},
    {"status", 2, 2, "status B C", cmd_status},
    {"task", 3, kMany, "task B C echo|silent|reply HEX", cmd_task},
    {"messages", 2, 2, "messages B C", cmd_messages},
    {"dropped", 0, 0, "dropped", cmd_dropped},
    {"log", 0, 1, "log [clear]", cmd_log},
    {"mem", 3, 3, "mem B ADDR LEN", cmd_mem},
    {"memset", 3, kMany, "memset B ADDR HEX", cmd_memset},
    {"reg", 1, 1, "reg B", cmd_reg},
    {"bootstate", 1, 2, "bootstate B [N]", cmd_bootstate},
    {"bootdelay", 1, 1, "bootdelay MS", cmd_bootdelay},
    {"halted", 1, 1, "halted B", cmd_halted},
    {"memfault", 1, 2, "memfault badw7|short [COUNT]", cmd_memfault},
    {"stall", 1, 1, "stall on|off", cmd_stall},
    {"hotswap", 0, 3, "hotswap [absent B|state B N|insert B|extract B|message SLOT KIND|failwait [COUNT]|initfail on|off|calls [clear]]",
     cmd_hotswap},
    {"hslib", 2, 64, "hslib SESSION CALL ARGS...", cmd_hslib},
};

// Commands of the task files.
struct TaskCommand {
    std::string name, usage;
    size_t min_args, max_args;
    CommandFn run;
};
std::vector<TaskCommand> &task_commands() {
    static std::vector<TaskCommand> v;
    return v;
}

std::string cmd_help(Sim &, const Args &) {
    std::string out = "ok commands:";
    for (const Command &c : kCommands)
        out += std::string("\n  ") + c.usage;
    for (const TaskCommand &c : task_commands())
        out += "\n  " + c.usage;
    return out;
}

} // namespace

std::string Sim::command(const std::string &line) {
    Args words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return "error: empty command";
    for (const Command &c : kCommands) {
        if (words[0] != c.name)
            continue;
        const size_t n = words.size() - 1;
        if (n < c.min_args || n > c.max_args)
            return std::string("error: usage: ") + c.usage;
        return c.run(*this, words);
    }
    for (const TaskCommand &c : task_commands()) {
        if (words[0] != c.name)
            continue;
        const size_t n = words.size() - 1;
        if (n < c.min_args || n > c.max_args)
            return "error: usage: " + c.usage;
        return c.run(*this, words);
    }
    return "error: unknown command \"" + words[0] + "\" (try help)";
}

bool register_command(const char *name, size_t min_args, size_t max_args, const char *usage, CommandFn fn) {
    if (!name || !fn)
        return false;
    for (const Command &c : kCommands)
        if (c.name == std::string(name))
            return false;
    for (const TaskCommand &c : task_commands())
        if (c.name == name)
            return false;
    task_commands().push_back({name, usage ? usage : name, min_args, max_args, std::move(fn)});
    return true;
}

} // namespace qbsim
