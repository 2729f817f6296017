// The board manager task on board-side channel 25. While a host stream is bound there it sends its
// 0xE6 status message (link, board state, network) every period and at once on a change; it answers
// a 0xE0 run-state message by taking that state and reporting it at once, and a 0xE7 statistics
// request with a 0xE8 response that echoes the requester's id. A forced boot silences it until a
// "boot" command and the boot delay, after which it reports state 1 (started).
#ifndef QBSIM_BOARD_MGR_H
#define QBSIM_BOARD_MGR_H

#include "qbsim.h"

#include <memory>
#include <string>

namespace qbsim {

constexpr int kBoardMgrChannel = 25;

// Message types on channel 25.
constexpr uint8_t kBmRunState = 0xE0, kBmStatus = 0xE6, kBmStatsReq = 0xE7, kBmStatsRsp = 0xE8;

struct BmTaskEntry {
    uint32_t word[3] = {};
    uint8_t state = 0;
    std::string name; // up to 8 characters
};

enum class BmStatsFault { None, Ignore, Late, OtherId };

class BoardMgrTask : public Task {
public:
    BoardMgrTask();
    void on_message(TaskContext &ctx, const Bytes &msg) override;
    void on_host_bound(TaskContext &ctx) override;
    void on_force_boot(TaskContext &ctx) override;

    // A control command after "bm B": the words that follow; the answer as Sim::command gives it.
    std::string command(TaskContext &ctx, const std::vector<std::string> &words);

    // The status message the task sends now (for tests).
    static Bytes status_message(int board, uint8_t link, uint8_t state, uint8_t network);

    struct State;

private:
    std::shared_ptr<State> st_;
};

} // namespace qbsim

#endif
