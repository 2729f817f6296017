// The NMI mailbox: the command block and data area in board memory through which a board halted
// by an NMI serves the host. One command step: the arguments into the data area, then the command
// byte alone, wait until it reads 0, take the status, and on status 0 read the results. The wait
// rhythm (pause between reads and their bounds) is the caller's.
#ifndef QB_NMI_MAILBOX_H
#define QB_NMI_MAILBOX_H

#include "chn.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qbtool {

// Location of a board's mailbox, by model.
struct NmiMailbox {
    uint32_t block; // command, status, signature (2 bytes)
    uint32_t data;  // arguments and results, up to kNmiPiece bytes
};
NmiMailbox nmi_mailbox(int model);
constexpr uint32_t kNmiPiece = 2044;

enum : uint8_t {
    kNmiRegisters = 1,
    kNmiReadMemory = 2,
    kNmiMemorySize = 4,
    kNmiRegionCount = 5,
    kNmiRegionInfo = 7,
    kNmiReadDevice = 8,
    kNmiDiagnostic = 9,
    kNmiLeave = 0xFF,
};
constexpr size_t kNmiRegisterCount = 38;

// Status texts: the table rows, and the name of a status ("0x%X" outside the table, in a buffer
// of its own that stays valid until the next such call).
struct NmiCcodeRow {
    uint8_t code;
    const char *text;
};
extern const NmiCcodeRow nmi_ccode_map[9];
const char *nmi_ccode_name(uint8_t status);

// How a wait reads the command block: at once, then after each pause; it ends after max_reads
// reads or once limit_ms have passed (0: no such bound), by the tools' clock.
struct NmiRhythm {
    int32_t pause_ms;
    int max_reads;
    int32_t limit_ms;
};

enum class NmiRc { Ok, Timeout, ReadFail, WriteFail, Status, SinkFail };

class NmiLink {
public:
    NmiLink(ChannelHandle h, NmiMailbox box, NmiRhythm rhythm) : h_(h), box_(box), rhythm_(rhythm) {}

    // Waits for the signature bytes alone (whole = false) or for the word 00 00 40 40.
    NmiRc wait_signature(bool whole);
    // Writes the command byte alone.
    NmiRc write_command(uint8_t cmd);
    // Waits until the command byte reads 0; status is the status byte then.
    NmiRc wait_done(uint8_t &status);
    // One command step: arguments, command byte, wait, status, results (on status 0). Status is
    // non-zero → NmiRc::Status.
    NmiRc command(uint8_t cmd, const void *args, size_t arg_len, void *results, size_t result_len, uint8_t &status);
    // The leave command: 0xFF and the wait for 0.
    NmiRc leave();
    // A memory range in pieces of at most 2044 bytes: command 2 (address and piece length) or,
    // with device, command 8 (address and the bytes still to read). Each piece goes to sink; a
    // false from sink stops the copy with NmiRc::SinkFail.
    using Sink = std::function<bool(uint32_t address, const uint8_t *bytes, uint32_t n)>;
    NmiRc read_range(uint32_t address, uint32_t length, bool device, const Sink &sink, uint8_t &status);

    ChannelHandle handle() const { return h_; }
    const NmiMailbox &box() const { return box_; }

private:
    template <typename Pred> NmiRc wait_block(Pred done, uint8_t *block);
    ChannelHandle h_;
    NmiMailbox box_;
    NmiRhythm rhythm_;
};

// Results of the commands, from the bytes of the data area.
struct NmiMemorySize {
    uint32_t megabytes;
    uint8_t kernel[4];
};
bool nmi_parse_memory_size(const uint8_t *p, size_t n, NmiMemorySize &out);
bool nmi_parse_registers(const uint8_t *p, size_t n, uint32_t out[kNmiRegisterCount]);
bool nmi_parse_region(const uint8_t *p, size_t n, uint32_t &address, uint32_t &size);
// Failure details of the diagnostic, from the bytes read at the command block (20, 24, 28, 32).
struct NmiDiagFailure {
    uint32_t address, expected, actual, info;
};
bool nmi_parse_diag_failure(const uint8_t *block, size_t n, NmiDiagFailure &out);

} // namespace qbtool

#endif
