// boardsnap: halts a QB board with an NMI and copies its registers, main memory and device memory
// regions (and, on model 7150, the dual-port window as it was before) into a snapshot file.
#include "chn.h"
#include "nmi_mailbox.h"
#include "snapfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qbtool;

namespace {

constexpr int kVersionMajor = 3, kVersionMinor = 0;
// The channel joined with the board number in CHN_ADDRESS when main opens the board.
constexpr int kSnapChannel = 248;
// Bytes per read of the dual-port window. The copy loop reads full pieces, so a window size has to
// be a multiple of this, and the value must fit the int16_t length passed to chn_read_dpr.
constexpr uint32_t kWindowPiece = 2048;
constexpr uint32_t kMB = 1u << 20;
constexpr size_t kMaxFileName = 255;
// The wait for the signature and for each command: at once, then every 2 ms, at most 61 s.
constexpr NmiRhythm kSnapRhythm{2, 0, 61000};

// What differs between the two board families: the tag stored in the first record, the mailbox
// addresses, the window's place and the largest memory size accepted as plausible. tag has five
// chars so that a four-letter literal fits with its terminator; snap_tag copies the first four.
struct QbSpecInfo {
    int model;
    char tag[5];
    NmiMailbox box;
    uint32_t window_base;
    uint32_t window_size;
    uint32_t largest_mb;
};
// On this model the mailbox addresses 0 and 4 fall inside the window that main copies from offset
// 0, so the copy has to be finished before the NMI exchange writes there.
constexpr QbSpecInfo kModel7150{7150, "QB71", {0, 4}, 0x7F00000, 0x100000, 128};
constexpr QbSpecInfo kModelOther{8150, "QB81", {0x840054, 0x840058}, 0x1E000000, 0x840040, 512};

// File and channel are globals so that snap_abort can release them from any depth; -1 means not
// open.
int g_fd = -1;
ChannelHandle g_handle = -1;

const char *chn_text() { return chn_get_error_str(chn_get_last_error()); }

// Common exit for failures once the channel is open. It can be called before the file exists,
// because a descriptor of -1 is skipped. The partly written file stays on disk. Callers print
// their own error line first.
[[noreturn]] void snap_abort() {
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
    if (g_handle >= 0)
        chn_close(g_handle);
    g_handle = -1;
    std::printf("Exiting BOARDSNAP Utility\n");
    std::printf("Issue a reset command (boardreset) after running snap utility\n");
    std::fflush(stdout);
    std::exit(1);
}

[[noreturn]] void usage() {
    std::printf("usage: \n");
    std::printf("BOARDSNAP -b n where n is a CP #\n");
    std::printf("       -f <filename> (dump file)        (def=cpsnap.dmp)\n");
    std::printf("example: BOARDSNAP -b 2\n");
    std::fflush(stdout);
    std::exit(1);
}

[[noreturn]] void exit_with(const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    std::exit(1);
}

// Writes n bytes or reports failure. A short write continues with the remainder, an interrupted
// one is retried, and a return of 0 counts as failure so the loop cannot spin without progress.
bool write_all(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    while (n > 0) {
        const ssize_t w = ::write(g_fd, b, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        b += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The size goes out ahead of the data it describes, so callers must follow with exactly that many
// bytes. After an abort the last record can be shorter than its header says.
void write_header(const char *tag, const char *sub, uint32_t value, uint32_t size) {
    const SnapRecordHeader h = snap_header(tag, sub, value, size);
    if (!write_all(&h, sizeof h)) {
        std::printf("Unable to write header record\n");
        snap_abort();
    }
}

// A mailbox failure: its lines, then the abort.
[[noreturn]] void mailbox_failed(NmiRc rc, uint8_t status) {
    switch (rc) {
    case NmiRc::Timeout:
        std::printf("Timeout waiting for QB NMI loop!\n");
        break;
    case NmiRc::ReadFail:
        std::printf("Error (%s) from chn_read_dpr\n", chn_text());
        break;
    case NmiRc::WriteFail:
        std::printf("Error (%s) from chn_write_dpr\n", chn_text());
        break;
    case NmiRc::Status:
        // Codes 1 to 8 are printed by name, others in hex: status 2 gives a name, status 0x42
        // gives "error $42".
        if (status >= 1 && status <= 8)
            std::printf("Error reported from QB NMI loop: %s\n", nmi_ccode_name(status));
        else
            std::printf("Error reported from QB NMI loop: error $%02X\n", status);
        break;
    default:
        snap_abort(); // the sink printed its own line
    }
    std::printf("Incomplete snapshot generated!\n");
    snap_abort();
}

// Returns only on success, since a failure ends the process in mailbox_failed; callers can
// therefore use out without a check.
void run_command(NmiLink &link, uint8_t cmd, const void *args, size_t arg_len, void *out, size_t out_len) {
    uint8_t status = 0;
    const NmiRc rc = link.command(cmd, args, arg_len, out, out_len, status);
    if (rc != NmiRc::Ok)
        mailbox_failed(rc, status);
}

// Streams board memory straight into the file: read_range hands over successive pieces and the
// lambda appends them. A false return stops the reading, and the resulting code lands in the
// default case of mailbox_failed because the message is already printed here.
void copy_range(NmiLink &link, uint32_t address, uint32_t length, bool device) {
    uint8_t status = 0;
    const NmiRc rc = link.read_range(address, length, device, [](uint32_t a, const uint8_t *p, uint32_t n) {
        if (write_all(p, n))
            return true;
        std::printf("Unable to write block $%08lX-$%08lX\n", static_cast<unsigned long>(a),
                    static_cast<unsigned long>(a + n - 1));
        return false;
    }, status);
    if (rc != NmiRc::Ok)
        mailbox_failed(rc, status);
}

// A number or a name glued to the option letter, or the next word.
const char *option_value(int argc, char **argv, int &i, bool digits_only) {
    // Skipping two characters needs a word of at least that length; main calls this only after it
    // has matched the option letter.
    const char *glued = argv[i] + 2;
    if (*glued && (!digits_only || std::isdigit(static_cast<unsigned char>(*glued))))
        return glued;
    // Advancing i through the reference makes main's loop skip the consumed word. With digits_only
    // a next word such as "x" is left alone and null is returned.
    if (i + 1 < argc && (!digits_only || std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))))
        return argv[++i];
    return nullptr;
}

// Expects 38 words in the order SRR0, SRR1, CR, XER, LR, CTR, GPR0 to GPR31, which is why general
// register g is found at index 6 + g.
void print_registers(const uint32_t *r) {
    auto v = [r](int i) { return static_cast<unsigned long>(r[i]); };
    std::printf("     SRR0: 0x%08lX  SRR1: 0x%08lX    CR: 0x%08lX \n", v(0), v(1), v(2));
    std::printf("      XER: 0x%08lX    LR: 0x%08lX   CTR: 0x%08lX \n", v(3), v(4), v(5));
    for (int row = 0; row < 8; ++row) {
        char line[160];
        int at = 0;
        for (int k = 0; k < 4; ++k) {
            const int g = row * 4 + k;
            char name[8];
            std::snprintf(name, sizeof name, "GPR%d", g);
            // The name is right-aligned, in 9 columns at the start of a row and in 5 after a space
            // elsewhere, so the columns line up for one- and two-digit numbers. A row takes 21 + 3
            // * 18 = 75 characters, well within line.
            at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%s%*s: 0x%08lX", k == 0 ? "" : " ",
                                k == 0 ? 9 : 5, name, v(6 + g));
        }
        std::printf("%s\n", line);
    }
}

} // namespace

// The order of steps matters: options and board presence are checked before anything is opened,
// the 7150 window is saved before the NMI, and the mailbox is used only after the signature has
// been seen.
int main(int argc, char **argv) {
    long board = 1;
    std::string file = "cpsnap.dmp";
    for (int i = 1; i < argc; ++i) {
        const char *w = argv[i];
        if (w[0] != '-')
            usage();
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(w[1])));
        if (letter == 'b') {
            const char *v = option_value(argc, argv, i, true);
            if (!v)
                exit_with("\nError: expecting board number after -b option.\n");
            board = std::strtol(v, nullptr, 10);
            // Besides rejecting bad numbers, this range check keeps the later index into res
            // within bounds.
            if (board < 1 || board > CHN_MAX_BOARDS)
                usage();
        } else if (letter == 'f') {
            const char *v = option_value(argc, argv, i, false);
            if (!v || std::strlen(v) > kMaxFileName)
                exit_with("\nError: expecting filename after -f option.\n");
            file = v;
        } else {
            std::printf("%c: unknown option\n\n", w[1]);
            usage();
        }
    }

    chn_init(0, nullptr);
    // Indexed by board number starting at 1, hence the extra element; an entry of 0 means no such
    // board, otherwise it holds the model.
    uint32_t res[CHN_MAX_BOARDS + 1] = {};
    chn_get_resources(CHN_MAX_BOARDS, res);
    if (res[board] == 0) {
        std::printf("\nBoard #%d is not present!\n", static_cast<int>(board));
        return 1;
    }
    const QbSpecInfo &info = res[board] == 7150 ? kModel7150 : kModelOther;
    std::printf("\nQB Communication Processor SNAPSHOT Taker V%d.%d\n", kVersionMajor, kVersionMinor);

    g_handle = chn_open(CHN_ADDRESS(board, kSnapChannel), 2, 0);
    if (g_handle < 0) {
        std::printf("\nCould not open the CHN driver\n");
        std::printf("Error (%s) from chn_open\n", chn_text());
        return 1;
    }
    // O_TRUNC discards an earlier snapshot of that name at once, so the file is opened only after
    // the board's channel has been.
    g_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (g_fd < 0) {
        std::printf("Unable to create file %s\n", file.c_str());
        snap_abort();
    }
    // The first record carries the board tag as its value and four zero bytes as its data. They
    // hold the place of the kernel address, which arrives later with the memory size answer.
    write_header("SNAP", "A0.1", snap_tag(info.tag), 4);
    const uint8_t zero[4] = {};
    if (!write_all(zero, sizeof zero)) {
        std::printf("Unable to write !cpk addr\n%s\n", std::strerror(errno));
        snap_abort();
    }

    if (info.model == 7150) {
        std::printf("Storing PCI Mem, byte count: 0x%08lX\n", static_cast<unsigned long>(info.window_size));
        write_header(" PCI", "BEFR", info.window_base, info.window_size);
        uint8_t piece[kWindowPiece];
        // Offsets are relative to the window, while the record header gives the base address:
        // 0x100000 / 2048 makes 512 pieces.
        for (uint32_t off = 0; off < info.window_size; off += kWindowPiece) {
            if (chn_read_dpr(g_handle, piece, off, static_cast<int16_t>(kWindowPiece)) != 0) {
                std::printf("Unable to read PCI-MAPPED memory block (offset $%X)\n", off);
                std::printf("Error (%s) from chn_read_dpr\n", chn_text());
                snap_abort();
            }
            if (!write_all(piece, sizeof piece)) {
                std::printf("Unable to write PCI-MAPPED memory block\n");
                snap_abort();
            }
        }
    }

    std::printf("Asserting NMI ...\n");
    if (chn_nmi(g_handle, 1) != 0) {
        std::printf("Unable to assert NMI\n");
        std::printf("Error (%s) from chn_nmi\n", chn_text());
        std::fflush(stdout);
        return 1;
    }
    std::printf("Waiting for NMI confirmation ... \n");
    std::fflush(stdout);
    NmiLink link(g_handle, info.box, kSnapRhythm);
    // No command goes out until the loop's signature has appeared; a board that stays silent ends
    // here as a timeout.
    if (const NmiRc rc = link.wait_signature(false); rc != NmiRc::Ok)
        mailbox_failed(rc, 0);
    std::printf("NMI asserted. \n\n");

    // One buffer serves the answers of all the commands below, so each answer must be parsed
    // before the next command overwrites it.
    uint8_t out[kNmiPiece];
    run_command(link, kNmiMemorySize, nullptr, 0, out, 8);
    NmiMemorySize ms{};
    nmi_parse_memory_size(out, 8, ms);
    // A size outside the model's range is refused before it can steer the copy: 2 MB fails on both
    // models, 130 MB only on the 7150.
    if (ms.megabytes < 4 || ms.megabytes > info.largest_mb) {
        std::printf("Invalid SDRAM size reported from CP ($%X MEG)!\n", ms.megabytes);
        snap_abort();
    }
    // Rounds up to a multiple of 4 MB: 126 becomes 129 / 4 * 4 = 128. Both upper limits are
    // multiples of 4, so rounding cannot pass them, and 512 MB still fits the 32-bit record size.
    const uint32_t megabytes = (ms.megabytes + 3) / 4 * 4;

    run_command(link, kNmiRegionCount, nullptr, 0, out, 4);
    // The count arrives with its most significant byte first.
    const uint32_t regions = (uint32_t(out[0]) << 24) | (uint32_t(out[1]) << 16) | (uint32_t(out[2]) << 8) | out[3];

    run_command(link, kNmiRegisters, nullptr, 0, out, 4 * kNmiRegisterCount);
    uint32_t regs[kNmiRegisterCount];
    nmi_parse_registers(out, 4 * kNmiRegisterCount, regs);
    std::printf("Storing REGISTER SET:\n");
    print_registers(regs);
    write_header("REGS", "----", 0, sizeof regs);
    if (!write_all(regs, sizeof regs)) {
        std::printf("Unable to write REGISTER SET\n");
        snap_abort();
    }
    std::printf("SNAPSHOT of registers complete.\n\n");

    // A single header covers the whole of main memory; the megabyte blocks below follow one
    // another without headers of their own.
    write_header(" MEM", "----", 0, megabytes * kMB);
    std::printf("Storing main memory:\n");
    for (uint32_t mb = 0; mb < megabytes; ++mb) {
        std::printf("    memory block [base addr: 0x%08lX, byte count: 0x%08lX]\n", static_cast<unsigned long>(mb * kMB),
                    static_cast<unsigned long>(kMB));
        std::fflush(stdout);
        copy_range(link, mb * kMB, kMB, false);
    }
    std::printf("SNAPSHOT of memory complete.\n\n");

    uint8_t kernel[4];
    std::memcpy(kernel, ms.kernel, 4);
    // Clears bit 0x10 of the first address byte, so 12 34 56 78 is stored as 02 34 56 78. The
    // bytes keep the order in which the board sent them.
    kernel[0] &= static_cast<uint8_t>(~0x10);
    // Goes back to offset 16 to fill in the placeholder, then returns to the remembered end.
    // Without that return the device records would overwrite the records after the first one. A
    // run that aborts earlier keeps the zeros.
    const off_t end = ::lseek(g_fd, 0, SEEK_CUR);
    if (end < 0 || ::lseek(g_fd, kSnapKernelOffset, SEEK_SET) < 0) {
        std::printf("Unable to re-open file to add CPK addr\n");
        snap_abort();
    }
    if (!write_all(kernel, sizeof kernel) || ::lseek(g_fd, end, SEEK_SET) < 0) {
        std::printf("Unable to re-write !cpk addr\n");
        snap_abort();
    }

    if (regions > 0) {
        std::printf("Storing device memory:\n");
        for (uint32_t r = 0; r < regions; ++r) {
            uint8_t idx[4];
            // The region index is sent with its most significant byte first, like the count above.
            idx[0] = static_cast<uint8_t>(r >> 24), idx[1] = static_cast<uint8_t>(r >> 16);
            idx[2] = static_cast<uint8_t>(r >> 8), idx[3] = static_cast<uint8_t>(r);
            run_command(link, kNmiRegionInfo, idx, 4, out, 8);
            uint32_t addr = 0, size = 0;
            nmi_parse_region(out, 8, addr, size);
            // Device records use the same tag as main memory; the start address in the value field
            // tells them apart.
            write_header(" MEM", "----", addr, size);
            std::printf("    Dumping region %d ... %d bytes\n", static_cast<int>(r), static_cast<int>(size));
            std::fflush(stdout);
            copy_range(link, addr, size, true);
        }
        std::printf("SNAPSHOT of device memory complete.\n\n");
    }

    // No command releases the board from its NMI loop, so it is still halted when the tool exits
    // with status 0.
    std::printf("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
    std::printf("!!!!! SNAPSHOT completed (QB board left suspended). !!!!!\n");
    std::printf("!!!!! QB board must now be reloaded manually.       !!!!!\n");
    std::printf("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
    ::close(g_fd);
    chn_close(g_handle);
    std::fflush(stdout);
    return 0;
}
