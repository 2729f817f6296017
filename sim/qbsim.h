// The board simulator: plays up to 32 QB boards behind both device nodes. The same core runs in the
// qbsim daemon and in-process in unit tests; either way hosts reach it only through platform/qbdrv,
// over Unix-domain sockets in the simulator's directory.
#ifndef QBSIM_H
#define QBSIM_H

#include "qbdrv_prim.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qbsim {

using Bytes = std::vector<uint8_t>;

// Driver index of a node, as libchn numbers them.
enum class Node : int { Pex = 1, Pci = 2 };

struct BoardConfig {
    Node node = Node::Pci;
    uint32_t device_id = 0x3431; // 0x3430/0x3431 model 7150, 0x500E model 8150
    uint32_t board = 1;          // board number the driver reports (1..32; others allowed for tests)
    uint32_t word3 = 0;
    uint32_t word4 = 0;
    uint32_t mem_size = 0x100000; // bytes of board memory
    int entry = -1;               // index in the node's DEVICE_INFO table; -1 = next free
};

// One primitive or ioctl the simulator received, with its bytes.
struct LogEntry {
    uint64_t seq = 0;
    Node node = Node::Pci;
    int stream = 0;  // stream id, unique per open of a node
    int board = 0;   // board the stream is attached to (0 = none yet)
    std::string kind; // "open", "put", "ioctl", "close"
    int band = 0;
    int prim = -1;    // w0 of a put's control part (-1: no control part)
    Bytes ctl;        // control part as sent
    bool has_data = false;
    Bytes data;       // data part as sent
    int ioc_cmd = 0;  // ioctl command as sent (request | 0x40000)
    Bytes ioc_arg;    // ioctl argument block as sent
};

// What a board task sees and can do.
class TaskContext {
public:
    virtual ~TaskContext() = default;
    virtual int board() const = 0;
    virtual int channel() const = 0;
    // Device id of the board (0x3430/0x3431 model 7150, 0x500E model 8150); 0 when unknown.
    virtual uint32_t device_id() const { return 0; }
    // Forced boots of the board that completed with control register 7 at 1 (the boot code's
    // memory sweep ran; the register is cleared by it).
    virtual uint32_t sweep_boots() const { return 0; }
    // Sends a board message (PacketHeader first, length big-endian as on the wire) to the host
    // stream bound on (board, destination low byte). False when nobody is bound there (the
    // message is dropped and counted).
    virtual bool send_to_host(const Bytes &msg) = 0;
    // Runs fn on the simulator thread after ms milliseconds (for timers of a task).
    virtual void after(int ms, std::function<void()> fn) = 0;
    // Whether a host stream bound on (board, channel) would receive a message now.
    virtual bool host_bound() const = 0;
};

// A board task listens on one board-side channel of a board.
class Task {
public:
    virtual ~Task() = default;
    // A board message addressed to this task, as it travelled (length big-endian).
    virtual void on_message(TaskContext &ctx, const Bytes &msg) = 0;
    // A host stream has bound the task's channel (or linked the shadow of one that has).
    virtual void on_host_bound(TaskContext &) {}
    // The host forced the board into its boot state.
    virtual void on_force_boot(TaskContext &) {}
};

using TaskFactory = std::function<std::unique_ptr<Task>(int board, int channel)>;

// Registers a task kind that every board runs on a board-side channel. Used by the task files
// through QBSIM_TASK; a task set by set_task overrides it on one board.
// A task registered as off by default runs only where Sim::set_registered_task turns it on.
bool register_task(int channel, const char *name, TaskFactory factory, bool on_by_default = true);
#define QBSIM_CAT2(a, b) a##b
#define QBSIM_CAT(a, b) QBSIM_CAT2(a, b)
#define QBSIM_TASK(channel, name, factory) \
    static const bool QBSIM_CAT(qbsim_task_registered_, __LINE__) = ::qbsim::register_task(channel, name, factory)
#define QBSIM_TASK_OFF(channel, name, factory) \
    static const bool QBSIM_CAT(qbsim_task_registered_, __LINE__) = \
        ::qbsim::register_task(channel, name, factory, false)

// Registers a control-socket command of a task file, through QBSIM_COMMAND: args are the words of
// the line, the command's name first; the answer is as Sim::command gives it. The built-in
// commands keep their names; "help" lists these after them.
class Sim;
using CommandFn = std::function<std::string(Sim &, const std::vector<std::string> &)>;
bool register_command(const char *name, size_t min_args, size_t max_args, const char *usage, CommandFn fn);
#define QBSIM_COMMAND(name, min_args, max_args, usage, fn) \
    static const bool QBSIM_CAT(qbsim_command_registered_, __LINE__) = \
        ::qbsim::register_command(name, min_args, max_args, usage, fn)

// What a board hook may do with its board, on the simulator thread.
class BoardAccess {
public:
    virtual ~BoardAccess() = default;
    virtual int board() const = 0;
    virtual uint32_t device_id() const = 0;
    virtual Bytes read(uint32_t address, uint32_t length) const = 0;
    virtual void write(uint32_t address, const Bytes &bytes) = 0; // no hook is told of it
    // Runs fn later on the simulator thread, with the board's access again.
    virtual void after(int ms, std::function<void(BoardAccess &)> fn) = 0;
};

// Board behaviour around its memory: told of an NMI, of a forced boot and of every host write
// that touches the range that watch() gives for the board's device id. A host write is told after
// it is stored and before it is acknowledged.
class BoardHook {
public:
    virtual ~BoardHook() = default;
    virtual std::pair<uint32_t, uint32_t> watch(uint32_t device_id) const = 0; // [first, last)
    virtual void on_nmi(BoardAccess &) {}
    virtual void on_forced_boot(BoardAccess &) {}
    virtual void on_write(BoardAccess &, uint32_t address, const Bytes &bytes) = 0;
};
using BoardHookFactory = std::function<std::shared_ptr<BoardHook>(int board)>;
// The hook every board gets (one kind; a hook set by set_board_hook overrides it on one board).
bool register_board_hook(const char *name, BoardHookFactory factory);
#define QBSIM_BOARD_HOOK(name, factory) \
    static const bool QBSIM_CAT(qbsim_hook_registered_, __LINE__) = ::qbsim::register_board_hook(name, factory)

// Answer modes of the generic scriptable task: echo swaps source and destination and answers at
// once, silent answers nothing, reply answers every message with a fixed message.
enum class TaskMode { Echo, Silent, Reply };

// Faults of the next memory reply: a wrong w7, or fewer bytes than asked for.
enum class MemFault { None, BadW7, Short };

// The driver as simulated. Every request is answered by one DRV_ACK or DRV_ERROR_ACK in band 1
// echoing w3 (and w9 of a data request, w7 of a memory request, in w7); data requests of types 3
// and 4 and DRV_RX_ACK are never answered. Refusals: an unknown primitive DRV_ERR_MODE; a control
// part too short for its primitive or a data part whose length is not w4 DRV_ERR_SIZE; a request
// on a stream that is not attached DRV_ERR_STATE; an attach of a board not on the node
// DRV_ERR_NOBOARD; a bad bind argument, a memory range outside the board or an unknown shadow
// token DRV_ERR_ARG; a data type above 4 DRV_ERR_DATA. Failed ioctls: EINVAL (no I_STR flag,
// wrong length, unknown request, bad register, CHAR_ASYNC on the STREAMS node), ENXIO (a board
// not on the node, SET_CPID without a matching entry), EIO (DEVICE_INFO made to fail). A host
// stream whose simulator has gone reads ENXIO and polls POLLHUP.
class Sim {
public:
    // dir: where the node sockets and the control socket live.
    explicit Sim(std::string dir);
    ~Sim();
    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;

    int start();  // 0, or -1 with errno; listens on the sockets and runs the simulator thread
    void stop();
    const std::string &dir() const;

    // Boards and nodes. add_board fails when the node's 32 entries are taken.
    bool add_board(const BoardConfig &cfg);
    void set_node_enabled(Node node, bool enabled); // a disabled node has no socket: opens fail
    void set_devinfo_fail(Node node, bool fail);    // DEVICE_INFO answers -1 with EIO
    std::vector<BoardConfig> boards() const;        // as configured, numbers as SET_CPID left them

    // Acknowledgements of data requests (all streams).
    // Keeps acknowledgements instead of sending them; hold_acks(false) sends the held ones in order.
    void hold_acks(bool hold);
    size_t held_acks() const;
    size_t release_acks(size_t count = SIZE_MAX, bool newest_first = false); // returns how many
    void set_ack_delay_ms(int ms);
    // The next count data requests (or requests of primitive prim; 0: any answered request) are
    // refused with DRV_ERROR_ACK drv_error.
    // skip: so many matching requests pass first (the nth read refused: prim DRV_MEM_READ_REQ,
    // skip n - 1).
    void refuse_next(uint32_t drv_error, int count = 1, uint32_t prim = DRV_DATA_REQ, int skip = 0);
    void bad_seq_next(uint32_t w7, int count = 1);       // next acknowledgement carries this w7
    void unknown_prim_next(uint32_t prim, int count = 1); // next answer is this primitive

    // Board messages towards the host.
    bool inject(int board, int channel, const Bytes &msg);  // to the stream bound on (board, channel)
    bool inject_status(int board, int channel);             // DRV_STATUS_IND, band 0
    // A driver primitive of the test's own (40-byte control part, optional data part) in the band
    // given, to the stream bound on (board, channel): for replies and indications the driver would
    // not send by itself.
    bool inject_primitive(int board, int channel, int band, const DrvControl &ctl, const Bytes *data = nullptr);

    // The generic scriptable task on (board, channel): echo swaps source and destination.
    void set_task_mode(int board, int channel, TaskMode mode);
    void set_task_reply(int board, int channel, const Bytes &reply); // answer every message with this
    void set_task(int board, int channel, std::unique_ptr<Task> task);
    // The task on (board, channel), made if the board has none there yet; it lives as long as the
    // simulator (or until set_task replaces it). Tasks that commands reach guard their own state.
    Task *task(int board, int channel);
    // Turns the registered task of a channel on or off on every board from now on (a task off by
    // default, such as the board manager, which talks to the host unasked).
    void set_registered_task(int channel, bool on);
    // The board hook of a board (the registered kind unless set here).
    void set_board_hook(int board, std::shared_ptr<BoardHook> hook);
    // Board messages the task on (board, channel) received, in order, each with the id of the
    // host stream that sent it.
    std::vector<std::pair<int, Bytes>> task_messages(int board, int channel) const;
    // Runs fn on the task of (board, channel), created when there is none yet, under the
    // simulator's lock (fn must not call the Sim).
    void with_task(int board, int channel, const std::function<void(Task &, TaskContext &)> &fn);
    // Board messages dropped because no host stream was bound on their (board, channel), and
    // packets dropped for a host that has left 64 MB unread.
    size_t dropped() const;

    // Board memory (sparse; unwritten bytes read 0; boards of models other than 7150 reach at least
    // to the end of their NMI mailbox above 8 MB), registers, boot state and NMI of a board
    // (the first board with that number on either node).
    Bytes read_memory(int board, uint32_t address, uint32_t length) const;
    bool write_memory(int board, uint32_t address, const Bytes &bytes);
    std::array<uint32_t, 8> registers(int board) const;
    void set_boot_state(int board, uint32_t state);
    uint32_t boot_state(int board) const;  // 1 while resetting, 6 bootstrap; others as set
    void set_boot_delay_ms(int ms);        // FORCE_BOOT to bootstrap state; default 50
    bool halted(int board) const;          // set by DRV_IOC_NMI, cleared by a completed boot
    void mem_fault_next(MemFault fault, int count = 1);
    // Stops (or resumes) reading requests from every host stream, so that host puts fill up.
    void set_stalled(bool stalled);

    // Log of every primitive and ioctl received.
    std::vector<LogEntry> log() const;
    void clear_log();
    // Waits until pred(log) holds or the timeout passes; returns whether it held. pred runs under
    // the simulator's lock and must not call the Sim. A request's log entry appears together
    // with everything the simulator did about it.
    bool wait_log(const std::function<bool(const std::vector<LogEntry> &)> &pred,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    // Hot swap: every board has a slot of the hot-swap bay (numbered from 101 in the order the
    // boards were added), negotiation state 7 (present and ready) until changed. The library
    // stand-in's sessions get a message for every insertion (kind 2, state 7) and extraction
    // request (kind 9, state 8); its calls are logged as "<call> <arguments>".
    std::string hotswap_request(const std::vector<std::string> &words); // a request of the stand-in
    bool hotswap_set_state(int board, uint32_t state);  // no message (1: absent); false: no such board
    bool hotswap_insert(int board);
    bool hotswap_extract(int board);
    void hotswap_message(uint32_t slot, uint32_t kind); // any kind, any slot (no board: no slot information)
    void hotswap_fail_waits(int count = 1);              // the next message waits fail
    void hotswap_fail_init(bool fail);                   // hotswapInitialize fails
    uint32_t hotswap_slot(int board) const;              // 0xFFFFFFFF: none
    std::vector<std::string> hotswap_calls() const;
    void clear_hotswap_calls();
    std::string hotswap_listing() const;

    // Runs one control-socket command line and returns its answer (the text qbsimctl prints):
    // "ok..." or "error: ...", one line or more. "help" lists the commands.
    std::string command(const std::string &line);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Boot state of a board while a forced boot is under way, and once it has reached its bootstrap.
constexpr uint32_t kBootResetting = 1;
constexpr uint32_t kBootBootstrap = 6;

// Parses the board file format ("board <number> <pci|pex> <device-id> [word3 word4 [mem-size]]",
// '#' comments) into configurations; returns false and a message on a bad line.
bool parse_board_file(const std::string &path, std::vector<BoardConfig> &out, std::string &err);

} // namespace qbsim

#endif
