// The boards' layer managers as a test instrument, one table-driven core for every layer: a row per
// layer gives its channel, record size, request codes, where the status word sits and its
// elements (record sizes per class and where their keys are). Every request is answered by one
// confirm as long as the request, with the confirm code and a status word; configuration is stored
// per (element, key) as received and returned on Get; status records and counters are what a test
// set; controls are recorded; faults can be asked for. MTP3 and M3UA run on channel 0x15, SCCP on
// 0x1e, ISUP on 0x14, TUP on 0x1d.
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
constexpr int kSccpMgrChannel = 0x1e;
constexpr int kIsupMgrChannel = 0x14;
constexpr int kTupMgrChannel = 0x1d;

// Status words of the simulated MTP3 layer manager.
constexpr uint16_t kLmStatusBadRequest = 0x1002;    // an element or class it does not know
constexpr uint16_t kLmStatusNotConfigured = 0x1003; // a Get of something never set
// Status words of the simulated SCCP layer manager.
constexpr uint16_t kSccpStatusNoGenCfg = 0x100F;    // a Get, statistics or status before the general record
constexpr uint16_t kSccpStatusNotFound = 0x1010;    // a SAP, address or route never configured

enum class LmFault {
    None,
    Silent,    // no answer
    Late,      // the answer value ms later
    WrongCode, // confirm code request + 2 instead of request + 1
    Status,    // status word value (a refused Set stores nothing)
    Reason,    // layers with a reason word: status 1 and reason value
    Short,     // the confirm cut to value bytes
    Long,      // value zero bytes appended to the confirm
    Code,      // confirm code value (0xff: a rejection)
};

// Key of a stored record: a number (instance, point code, route) or a byte string (an address).
using LmKey = Bytes;

struct LmLayer; // a row of the core's table

class LayerMgrTask : public Task {
public:
    // Key of an MTP3 route (configuration, status, statistics): its DPC and OPC.
    static uint64_t route_key(uint32_t dpc, uint32_t opc) { return uint64_t{dpc} << 32 | opc; }
    static LmKey key(uint64_t number);
    static LmKey bytes_key(const Bytes &bytes);
    // "0x..." for a number, "k:<hex>" for a byte string; parse_key reads both (and plain numbers).
    static std::string key_text(const LmKey &k);
    static bool parse_key(const std::string &text, LmKey &k);

    // The layer managers of a board-side channel (0x15 when none is given).
    explicit LayerMgrTask(int channel = kLayerMgrChannel);
    void on_message(TaskContext &ctx, const Bytes &msg) override;

    // The next count requests, after the first skip ones, meet this fault.
    void fault_next(LmFault fault, int value = 0, int count = 1, int skip = 0);

    // Configuration stored for (element, key), in board byte order as received.
    std::optional<Bytes> config(int element, uint64_t key) const { return config(element, LayerMgrTask::key(key)); }
    std::optional<Bytes> config(int element, const LmKey &key) const;
    std::map<std::pair<int, LmKey>, Bytes> configs() const;
    void set_config(int element, const LmKey &key, const Bytes &record);
    // Status record and statistics record (board byte order) that the board answers for
    // (element, key); statistics whose reset word asks for a reset clear the counters after
    // answering.
    void set_status(int element, uint64_t key, const Bytes &record) { set_status(element, LayerMgrTask::key(key), record); }
    void set_status(int element, const LmKey &key, const Bytes &record);
    void set_counters(int element, uint64_t key, const Bytes &record) { set_counters(element, LayerMgrTask::key(key), record); }
    void set_counters(int element, const LmKey &key, const Bytes &record);
    std::optional<Bytes> counters(int element, uint64_t key) const { return counters(element, LayerMgrTask::key(key)); }
    std::optional<Bytes> counters(int element, const LmKey &key) const;

    // Requests taken in (each as it travelled), control requests among them, confirms sent, and
    // late confirms sent.
    std::vector<Bytes> requests() const;
    std::vector<Bytes> controls() const;
    size_t answered() const;
    size_t late_sent() const;
    // Waits until at least n requests came in / n late confirms went out; false on timeout.
    bool wait_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    bool wait_late_sent(size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;

private:
    struct State;
    std::shared_ptr<State> st_;
    int channel_;
};

} // namespace qbsim

#endif
