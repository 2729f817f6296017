// The boards' NMI loop, as a board hook: after an NMI, and a delay that a test sets (or never),
// the board writes 00 00 40 40 at its mailbox command block (model 7150: board address 0; other
// models: 0x840054) and serves the commands that the host writes there. A command byte written
// after its arguments runs the command (before that write is acknowledged, unless a delay is set
// for the command): the board writes the results into the data area (block + 4), then the status,
// then the command byte 0 last. Commands 1, 2, 4, 5, 7, 8, 9 and 0xFF; status 4 for any other.
// An NMI while the loop runs changes nothing. A forced boot ends the loop and clears the block.
//
// Main memory is not the board-memory window: its byte at address a is nmi_main_memory_byte(a),
// readable up to the model's largest size (128 MB for 7150, 512 MB for the others) whatever size
// the board reports; the device regions read nmi_device_memory_byte(a).
#ifndef QBSIM_NMI_LOOP_H
#define QBSIM_NMI_LOOP_H

#include "qbsim.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qbsim {

inline uint8_t nmi_main_memory_byte(uint32_t a) { return static_cast<uint8_t>((a * 2654435761u) >> 24); }
inline uint8_t nmi_device_memory_byte(uint32_t a) { return static_cast<uint8_t>(nmi_main_memory_byte(a) ^ 0x5A); }

struct NmiRegion {
    uint32_t address;
    uint32_t size;
};

class NmiLoop : public BoardHook {
public:
    NmiLoop();

    std::pair<uint32_t, uint32_t> watch(uint32_t device_id) const override;
    void on_nmi(BoardAccess &acc) override;
    void on_forced_boot(BoardAccess &acc) override;
    void on_write(BoardAccess &acc, uint32_t address, const Bytes &bytes) override;

    // Settings (default: 10 ms, registers 0x1000 + index, 16 MB, kernel address 00 10 00 00,
    // no regions, no failures, no delays).
    void set_signature_delay_ms(int ms); // < 0: the loop never answers
    void set_registers(const std::array<uint32_t, 38> &regs);
    void set_memory_mb(uint32_t mb);
    void set_kernel_address(const std::array<uint8_t, 4> &bytes);
    void set_regions(const std::vector<NmiRegion> &regions);
    // What command 9 reports with a failure status.
    void set_diag_failure(uint32_t address, uint32_t expected, uint32_t read, uint32_t width);
    // The nth (from 1, counted from now) command of this code answers with status.
    void status_next(uint8_t command, int nth, uint8_t status);
    void set_command_delay_ms(uint8_t command, int ms);

    bool in_loop() const;
    // Commands run, in order.
    std::vector<uint8_t> commands() const;

private:
    struct State;
    std::shared_ptr<State> st_;
};

} // namespace qbsim

#endif
