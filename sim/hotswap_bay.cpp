// The simulator's hot-swap bay (see hotswap_bay.h). Requests of the library stand-in, words after
// "hslib": <session> <call> <arguments...>; answers "ok <result> [values...]" with the library's
// result codes (0 success, 2 not a session, 3 bad argument, 4 no such slot, 5 failed, 6 nothing yet).
#include "hotswap_bay.h"
#include "sim_util.h"

#include <sstream>

namespace qbsim {

namespace {

// Models hot-swap slots and the sessions that watch them. insert, extract and message post to a
// queue per open session, and request answers one library call at a time, taking messages from the
// calling session's queue only. Slot states are shared by all sessions, as are the claims that
// clients leave through request and listing shows.
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr uint32_t kExtracting = 8;
constexpr uint32_t kInserted = 2, kExtract = 9;
constexpr size_t kQueueLimit = 1000; // messages kept for a session that does not take them
constexpr size_t kCallLimit = 100000;

std::string answer(int result) { return "ok " + std::to_string(result); }

} // namespace

void HotswapBay::add_board(int board) {
    // The number comes from the table size, so the third board gets kFirstSlot + 2. Removing
    // entries would make later numbers collide.
    slots_.push_back({kFirstSlot + static_cast<uint32_t>(slots_.size()), board, kReady, ""});
}

HotswapBay::Slot *HotswapBay::find_slot(uint32_t slot) {
    for (Slot &s : slots_)
        if (s.slot == slot)
            return &s;
    return nullptr;
}

HotswapBay::Slot *HotswapBay::find_board(int board) {
    for (Slot &s : slots_)
        if (s.board == board)
            return &s;
    return nullptr;
}

uint32_t HotswapBay::slot_of(int board) const {
    for (const Slot &s : slots_)
        if (s.board == board)
            return s.slot;
    return kNoSlot;
}

// Each open session gets its own copy; a full queue loses the new message and keeps the old ones.
// Sessions opened later do not see it.
void HotswapBay::post(const Message &m) {
    for (auto &s : sessions_)
        if (s.second.size() < kQueueLimit)
            s.second.push_back(m);
}

bool HotswapBay::set_state(int board, uint32_t state) {
    Slot *s = find_board(board);
    if (s)
        s->state = state;
    return s != nullptr;
}

bool HotswapBay::insert(int board) {
    Slot *s = find_board(board);
    if (!s)
        return false;
    s->state = kReady;
    // A claim belongs to the previous insertion, so a new one starts without it; extract leaves it
    // in place.
    s->claim.clear();
    post({s->slot, kInserted, s->state});
    return true;
}

bool HotswapBay::extract(int board) {
    Slot *s = find_board(board);
    if (!s)
        return false;
    s->state = kExtracting;
    post({s->slot, kExtract, s->state});
    return true;
}

void HotswapBay::message(uint32_t slot, uint32_t kind) {
    const Slot *s = find_slot(slot);
    // An unknown slot is still posted, with state 0.
    post({slot, kind, s ? s->state : 0});
}

std::string HotswapBay::request(const std::vector<std::string> &w) {
    uint32_t session = 0;
    if (w.size() < 2 || !parse_number(w[0], session))
        return answer(3);
    const std::string &call = w[1];
    // Calls are recorded before they are checked, so failing ones appear too, without their
    // session number. Waits are left out, or polling would use up kCallLimit.
    if (call != "wait") {
        std::string line = call;
        for (size_t i = 2; i < w.size(); ++i)
            line += " " + w[i];
        if (calls_.size() < kCallLimit)
            calls_.push_back(line);
    }
    uint32_t arg = 0;
    const bool has_arg = w.size() > 2 && parse_number(w[2], arg);

    if (call == "hotswapInitialize") {
        if (init_fail_)
            return answer(5);
        // The lookup alone creates the empty queue, and that entry is what makes the session valid
        // until hotswapClose erases it.
        sessions_[next_session_];
        return answer(0) + " " + std::to_string(next_session_++);
    }
    // Calls without a session: the name tables and the error texts.
    if (call == "hotswapGetErrorText" || call == "hotswapGetMessageName" || call == "hotswapGetStateName")
        return answer(0);
    auto session_it = sessions_.find(session);
    if (session_it == sessions_.end())
        return answer(2);
    if (call == "hotswapClose") {
        sessions_.erase(session_it);
        return answer(0);
    }
    if (call == "hotswapGetMessage" || call == "wait") {
        // The failure count is shared by all sessions. A failed wait leaves the queue alone, so
        // its message is still there for a later call.
        if (wait_fail_ > 0) {
            --wait_fail_;
            return answer(5);
        }
        auto &queue = session_it->second;
        if (queue.empty())
            return "";
        const Message m = queue.front();
        queue.pop_front();
        return answer(0) + " " + std::to_string(m.slot) + " " + std::to_string(m.kind) + " " + std::to_string(m.state);
    }
    if (call == "hotswapSetOutput" || call == "hotswapPrintMessage")
        return answer(0);
    if (call == "hotswapQuerySlotByIdentData") {
        // Four words means two arguments after the call; only the first, a board number, is used.
        // An unknown board still answers 0, with kNoSlot as the slot.
        if (!has_arg || w.size() != 4)
            return answer(3);
        return answer(0) + " " + std::to_string(slot_of(static_cast<int>(arg)));
    }
    if (!has_arg)
        return answer(3);
    // From here on the argument is a slot number, checked before the call name: an unknown call
    // gets 4 for a bad slot and 3 for a good one.
    Slot *s = find_slot(arg);
    if (!s)
        return answer(4);
    if (call == "hotswapQueryNegotiationState")
        return answer(0) + " " + std::to_string(s->state);
    if (call == "hotswapQuerySlotInfo")
        return answer(0) + " " + std::to_string(s->board) + " " + std::to_string(s->state);
    if (call == "hotswapBoardPrepared" || call == "hotswapForeignBoard" || call == "hotswapBoardUnprepared" ||
        call == "hotswapPrepareBoardFailed" || call == "hotswapInsertBoard" || call == "hotswapExtractBoard") {
        // Drops the 7 letters of "hotswap". Only the claim changes, not the slot's state, and a
        // later claim replaces it.
        s->claim = call.substr(7); // "BoardPrepared", "ForeignBoard", ...
        return answer(0);
    }
    return answer(3);
}

std::string HotswapBay::listing() const {
    std::ostringstream o;
    o << "ok " << slots_.size() << " slots, " << sessions_.size() << " sessions";
    for (const Slot &s : slots_)
        o << "\nslot " << s.slot << " board " << s.board << " state " << s.state << (s.claim.empty() ? "" : " ")
          << s.claim;
    return o.str();
}

} // namespace qbsim
