// The switching task of every simulated board, on board-side channel 0xF1 (layout in
// platform/qbswi/qbswi_wire.h): decodes each request and answers one type-2 reply of the same
// function, item count echoed, with the function's reply data: what a test set for the function,
// else a plausible board's (below). Faults of the next replies come from the test
// (reply_faults.h); unsolicited notifications (type 3) go out when a test asks.
//
// Default data: capabilities of driver revision 1 with eight local streams (trunk streams 0 and 4
// of 32 slots, device 0xA0; the communications processor on stream 1, device 0xA1, 128 slots;
// the others not connected); clock type 5 from the internal oscillator, master A; switch enabled;
// an output disabled; samples 0xFF; every port of a local stream free. The task keeps what the
// requests set, so that the queries read true: ENABLE, DISABLE and RESET (which disables and
// clears every output) give the state of GET_STATUS; the last CONFIG_BOARD_CLOCK gives
// GET_BOARD_CLOCK and the clock source of GET_STATUS; MAKE_CONNECTION, SEND_PATTERN and
// DISABLE_OUTPUT give GET_OUTPUT_STATE; CONFIG_LOCAL_TIMESLOT (0xC6 configures port p in local
// stream (p - 1) / 32 + 1, entry (p - 1) % 32; 0xCA changes its speed) gives GET_LOCAL_STREAM_INFO.
//
// Control-socket commands:
//   swi data B FUNC HEX      the reply data (from word 5, board byte order) of FUNC on board B
//   swi fault B N [code=N] [type=N] [data=HEX] [delay=MS] [silent] [cut=N]
//   swi notify B FUNC [HEX]  a notification (type 3) of FUNC with data HEX
//   swi requests B           the requests decoded: "<function> <count> <word>..." a line
//   swi trunks B N           board B has N trunks: its capabilities list 2N local streams of
//                            device 0xA0 (and the communications processor); 0 for none
//   swi cable B1 B2          the trunks of B1 and B2 are cross-cabled: local stream L of one
//                            reaches local stream L of the other
//   swi corrupt B N          the N-th byte of board B's next sample reply is changed, once
//
// The boards of one simulator share one H.100/H.110 bus of 32 streams x 128 slots: a pattern on
// an output drives its slot, a connection copies its input to its output, a sample reads the
// slot (0xFF when nothing drives it), a disable stops the board's driving. A sample of local
// stream L reads what the cross-cabled board drives on its own local stream L.
#ifndef QBSIM_SWITCH_TASK_H
#define QBSIM_SWITCH_TASK_H

#include "qbsim.h"
#include "reply_faults.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qbsim {

// A request as the task decoded it: words of the word segments and termini in order, bytes of the
// byte segments in order.
struct SwitchRequest {
    uint32_t function = 0;
    uint32_t count = 0;
    std::vector<uint32_t> words;
    Bytes bytes;
};

// Decodes a request message (PacketHeader first); false for one that does not follow the layout.
bool decode_switch_request(const Bytes &msg, SwitchRequest &out);

struct SwitchBus;

class SwitchTask : public Task {
public:
    static constexpr int kChannel = 0xF1;
    explicit SwitchTask(int board);
    ~SwitchTask() override;
    void on_message(TaskContext &ctx, const Bytes &msg) override;

    void set_data(uint32_t function, const Bytes &data);
    void fault(uint64_t from_now, const ReplyFault &f);
    std::vector<SwitchRequest> requests() const;
    // A type-3 message of the function with the data, addressed to the host channel of the last
    // request (3 before any), which it returns in host.
    Bytes notification(int board, uint32_t function, const Bytes &data, uint16_t &host) const;
    void set_trunks(uint32_t n);
    void corrupt_next_sample(uint32_t index);
    // Cross-cables the trunks of this board and of another board's task.
    void cable(const SwitchTask &other);

private:
    Bytes reply_data(const SwitchRequest &q) const;
    void keep(const SwitchRequest &q);
    struct Output {
        uint32_t mode = 0;
        uint32_t in[3] = {0, 0, 0};
        uint8_t pattern = 0;
    };
    uint32_t state_ = 1;
    std::vector<uint32_t> clock_ = {36, 5, 1, 0, 1, 0, 0, 0, 0}; // the last clock configuration
    std::map<std::vector<uint32_t>, Output> outputs_;           // by output terminus
    std::map<uint32_t, std::vector<uint32_t>> ports_;            // port: its entry of 7 words
    mutable std::mutex mu_;
    FaultQueue faults_;
    std::map<uint32_t, Bytes> data_;
    std::vector<SwitchRequest> requests_;
    uint16_t last_host_ = 3;
    int board_;
    std::shared_ptr<SwitchBus> bus_;
    int corrupt_ = -1;
    void drive(const SwitchRequest &q);
    Bytes sample(const SwitchRequest &q);
};

} // namespace qbsim

#endif
