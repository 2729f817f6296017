// The SS7 data task of every simulated board, on board-side channel 0x30: the board end of the
// host's SS7 data path (platform/ss7chn/ss7chn_wire.h). It records every frame it receives, answers
// the SCCP layer's bind request with a bind confirm, and sends the frames, indications and
// congestion reports that a test or the control socket gives it.
//
// SCCP layer (entity 0x1e): a BIND_REQ (161) [161][u16 first id][u16 second id][byte][byte] is
// answered by a BIND_CFM frame [176][u16 first id][u16 second id][0] to the requesting instance,
// start index 0, unless the task was told to hold its confirms; every other primitive is recorded.
//
// MTP3 and M3UA layer (entity 0x15): a bind request [4] at data[start] is answered by [5][0] to the
// requesting instance, start index 0, unless the confirms are held. Host frames are read by their
// start and end indexes, never their length (which runs past the message).
#ifndef QBSIM_SS7DATA_TASK_H
#define QBSIM_SS7DATA_TASK_H

#include "qbsim.h"

#include <atomic>
#include <mutex>

namespace qbsim {

class Ss7DataTask : public Task {
public:
    static constexpr int kChannel = 0x30;
    static constexpr uint8_t kSccpEntity = 0x1e;
    static constexpr uint8_t kIsupEntity = 0x14;
    static constexpr uint8_t kMtpEntity = 0x15;
    static constexpr uint8_t kTcapEntity = 0x17;
    static constexpr uint8_t kTupEntity = 0x1d;

    void on_message(TaskContext &ctx, const Bytes &msg) override;

    // false: bind requests of every layer are recorded and left unanswered.
    void set_bind_confirm(bool on) { held_ = on ? 0 : ~0u; }
    // Holds (or answers again) the bind confirms of one layer (entity below 32).
    void hold_confirms(uint8_t entity, bool hold) {
        const uint32_t bit = entity < 32 ? 1u << entity : 0;
        hold ? held_.fetch_or(bit) : held_.fetch_and(~bit);
    }
    bool holds(uint8_t entity) const { return entity >= 32 || (held_.load() >> entity & 1); }
    // Frames received since the task started (also beyond what the simulator's record keeps).
    uint64_t frames_received() const { return received_.load(); }

private:
    std::atomic<uint32_t> held_{0}; // a bit per entity
    std::atomic<uint64_t> received_{0};
};

namespace ss7data {

// A frame as the board sends it: FrameHeader (instance, sub-address 0, entity, board, u16 length
// in host order, start and end big-endian) and the message at data[start]; length = 12 + start +
// message size.
Bytes frame(int board, uint8_t instance, uint8_t entity, const Bytes &message, uint16_t start = 0);
// A TCAP frame: the record's first end + 11 bytes (padded with zeros), its header written (start 0).
Bytes tcap_frame(int board, uint8_t instance, const Bytes &record, uint16_t end);
// A TUP frame: the record in 340 bytes, its header written (start 0, end 328, length 340).
Bytes tup_frame(int board, uint8_t instance, const Bytes &record);
// The frames the task on the board received, in order, without the data path's header (their
// FrameHeader as the host wrote it: length in host order, start and end big-endian).
std::vector<Bytes> frames(const Sim &sim, int board);
// Sends a frame (any bytes) to the instance's path on the host.
bool send_frame(Sim &sim, int board, uint8_t instance, const Bytes &frame);
// Sends frame(board, instance, entity, message, start).
bool send_message(Sim &sim, int board, uint8_t instance, uint8_t entity, const Bytes &message, uint16_t start = 0);
// Reports the board's congestion level of the instance's path.
bool report_congestion(Sim &sim, int board, uint8_t instance, uint8_t level);
// Holds (or answers again) the bind confirms of a layer (entity) on a board.
void hold_confirms(Sim &sim, int board, uint8_t entity, bool hold);

} // namespace ss7data
} // namespace qbsim

#endif
