// The boards' maintenance service on board-side channel 0: the flash category of the board
// maintenance messages (read an image's id record, take images block by block, burn them), also
// served over UDP without the PacketHeader on request, and the diagnostics category (the results
// of the memory sweep that the boot code runs), as a test instrument.
//
// Every image type has a flash record in the board's order (model 7150: little-endian, CPU type 1;
// other models: big-endian, CPU type 2); a slot never burned is erased (CPU type 0xFFFF, no model
// name). Each request is checked and answered with one reply to the channel (or address) it came
// from; a failed check answers with one of the codes below and leaves a log line. Burn reports
// the progress events 0x85, 0x80 and 0x86, then replies; each image taken since the last burn
// becomes the board's image of its type, and its record the flash record (unless told to keep
// the old records).
#ifndef QBSIM_MAINT_TASK_H
#define QBSIM_MAINT_TASK_H

#include "qbsim.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qbsim {

constexpr int kMaintChannel = 0;

// Completion codes of the flash checks.
enum : uint16_t {
    kFlashBadLength = 1,   // message length wrong for its command
    kFlashBadType = 2,     // image type differs from the image's (or from its record's)
    kFlashBadOffset = 3,   // block offset not where the previous block ended
    kFlashBadBlock = 4,    // block length outside 1..1024
    kFlashBadSequence = 5, // sequence number not the previous one + 1
    kFlashBadChecksum = 6, // image end checksum differs from the data's
    kFlashBadSize = 7,     // more data than the image size, or less at its end
    kFlashNoImage = 8,     // data or end without an image start
    kFlashBadCommand = 9,  // a command the board does not know
};

// Diagnostics (category 5): command 1 asks for the results of the memory sweep. After a forced
// boot that completed with control register 7 at 1, the reply carries a completion code of 0 and
// the sweep's result, failing address, expected value, value read and width (what a test set;
// default all 0) at offsets 56 to 72; without such a boot since the last results, the code below.
constexpr uint16_t kDiagNoSweep = 0x0A;

enum class MaintFault {
    Code,       // answer with code and result instead
    Cut,        // reply cut to value bytes (from the BoardMsgHeader on)
    Twice,      // the reply sent twice
    EventFirst, // a progress event (0x85) before the reply
    Silent,     // no reply
};

class MaintTask : public Task {
public:
    // device_id 0: the board's own, learnt from the first message.
    explicit MaintTask(uint32_t device_id = 0);
    ~MaintTask() override;
    void on_message(TaskContext &ctx, const Bytes &msg) override;

    // Flash record of an image type (256 bytes, board order).
    void set_flash_record(int type, const Bytes &record);
    Bytes flash_record(int type) const;
    // The record and data of the image of a type burned last; nullopt when none was.
    struct Image {
        Bytes record;
        Bytes data;
    };
    std::optional<Image> image(int type) const;
    // Burn leaves the flash records as they were.
    void keep_old_records(bool keep);
    // The nth (from 1) request of command (0: any) meets the fault.
    void fault(MaintFault f, uint8_t command, int nth, uint32_t value = 0, uint32_t result = 0);

    // The memory sweep's results the next results request reports.
    void set_sweep_result(uint32_t result, uint32_t address, uint32_t expected, uint32_t read, uint32_t width);

    // Requests taken in, from the BoardMsgHeader on, and the log of failed checks.
    std::vector<Bytes> requests() const;
    std::vector<std::string> log_lines() const;
    size_t burns() const;

    // Serves the same messages over UDP on port 50002 of a free loopback address; the address as
    // dotted text, "" on failure.
    std::string serve_udp();
    // Sends a datagram from another socket to the last UDP sender; false when there was none.
    bool send_foreign(const Bytes &datagram);

private:
    struct State;
    std::shared_ptr<State> st_;
};

} // namespace qbsim

#endif
