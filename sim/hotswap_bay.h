// The simulator's hot-swap bay: one slot per board (slot numbers apart from board numbers), each
// with its negotiation state, the sessions of the hot-swap library stand-in with their messages,
// and the log of the library's calls. Not locked itself: the simulator calls it under its lock.
#ifndef QBSIM_HOTSWAP_BAY_H
#define QBSIM_HOTSWAP_BAY_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace qbsim {

class HotswapBay {
public:
    static constexpr uint32_t kFirstSlot = 101;
    static constexpr uint32_t kReady = 7;

    void add_board(int board);
    // One request of the library stand-in: the words after "hslib" (session, call, arguments).
    // Returns the answer, or "" for a message wait that has nothing yet.
    std::string request(const std::vector<std::string> &words);

    bool set_state(int board, uint32_t state); // false: no such board
    bool insert(int board);                    // state 7 and a message of kind 2 to every session
    bool extract(int board);                   // state 8 and a message of kind 9
    void message(uint32_t slot, uint32_t kind); // any message, for any slot number
    void fail_waits(int count) { wait_fail_ += count; }
    void fail_init(bool fail) { init_fail_ = fail; }
    uint32_t slot_of(int board) const; // 0xFFFFFFFF: none

    const std::vector<std::string> &calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }
    std::string listing() const;

private:
    struct Slot {
        uint32_t slot;
        int board;
        uint32_t state;
        std::string claim; // the last of BoardPrepared, ForeignBoard and the like
    };
    struct Message {
        uint32_t slot, kind, state;
    };
    Slot *find_slot(uint32_t slot);
    Slot *find_board(int board);
    void post(const Message &m);

    std::vector<Slot> slots_;
    std::map<uint32_t, std::deque<Message>> sessions_;
    uint32_t next_session_ = 1;
    bool init_fail_ = false;
    int wait_fail_ = 0;
    std::vector<std::string> calls_;
};

} // namespace qbsim

#endif
