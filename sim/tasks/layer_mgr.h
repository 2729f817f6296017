// The boards' layer managers on board-side channel 0x15 (MTP3, and M3UA, which shares the channel),
// as a test instrument: every request is answered by one confirm as long as the request, with the
// confirm code and a status word; configuration is stored per (element, key) as received and
// returned on Get; status records and counters are what a test set; faults can be asked for.
#ifndef QBSIM_LAYER_MGR_H
#define QBSIM_LAYER_MGR_H

#include "qbsim.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qbsim {

constexpr int kLayerMgrChannel = 0x15;

// Status words of the simulated MTP3 layer manager.
constexpr uint16_t kLmStatusBadRequest = 0x1002;    // an element or class it does not know
constexpr uint16_t kLmStatusNotConfigured = 0x1003; // a Get of something never set

enum class LmFault {
    None,
    Silent,    // no answer
    Late,      // the answer value ms later
    WrongCode, // confirm code request + 2 instead of request + 1
    Status,    // status word value (a refused Set stores nothing)
    Short,     // the confirm cut to value bytes
    Long,      // value zero bytes appended to the confirm
};

class LayerMgrTask : public Task {
public:
    // Key of a route (configuration, status, statistics): its DPC and OPC.
    static uint64_t route_key(uint32_t dpc, uint32_t opc) { return uint64_t{dpc} << 32 | opc; }

    LayerMgrTask();
    void on_message(TaskContext &ctx, const Bytes &msg) override;

    // The next count requests, after the first skip ones, meet this fault.
    void fault_next(LmFault fault, int value = 0, int count = 1, int skip = 0);

    // Configuration stored for (element, key), in board byte order as received.
    std::optional<Bytes> config(int element, uint64_t key) const;
    std::map<std::pair<int, uint64_t>, Bytes> configs() const;
    // Status record and statistics record (board byte order) that the board answers for
    // (element, key); statistics whose reset word asks for a reset clear the counters after
    // answering.
    void set_status(int element, uint64_t key, const Bytes &record);
    void set_counters(int element, uint64_t key, const Bytes &record);
    std::optional<Bytes> counters(int element, uint64_t key) const;

    // Requests taken in (each as it travelled), confirms sent, and late confirms sent.
    std::vector<Bytes> requests() const;
    size_t answered() const;
    size_t late_sent() const;
    // Waits until at least n requests came in / n late confirms went out; false on timeout.
    bool wait_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    bool wait_late_sent(size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;

private:
    struct State;
    std::shared_ptr<State> st_;
};

} // namespace qbsim

#endif
