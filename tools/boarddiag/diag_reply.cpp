/*
 * Turns the board's two kinds of answer into the text that boarddiag prints, without printing
 * anything itself. The sweep reply is checked in stages, each length test standing before the
 * fields it covers, and the first failed stage ends the text. The information reply is judged by
 * qbinfoReply, and lines appear only when something is wrong with it. Nothing is kept between
 * calls.
 */
#include "diag_reply.h"

#include "board_msg.h"
#include "qb_bytes.h"
#include "qbinfo.h"

#include <cstdarg>
#include <cstdio>

namespace diag {

namespace {

void add(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Appends one formatted line; anything beyond 255 characters is cut off.
void add(std::string &out, const char *format, ...) {
    char line[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    out += line;
}

} // namespace

std::string sweep_reply_lines(int board, const uint8_t *msg, size_t length) {
    std::string out;
    // Offsets below count from behind the PacketHeader, while length includes it. The last result
    // word ends at 72 + 4, which with the 8 header bytes makes the 84 of kSweepNeedsResults.
    const uint8_t *b = msg + sizeof(PacketHeader);
    auto short_message = [&] {
        add(out, "CP %d: MEMSWEEP - FAILED: short message [%d bytes]\n", board, static_cast<int>(length));
        return out;
    };
    if (length < kSweepNeedsHeader)
        return short_message();
    if (b[2] != qbtool::kCategoryDiag || b[4] != qbtool::kDirReply) {
        add(out, "CP %d: MEMSWEEP - FAILED: unexpected message category[0x%X]/direction[0x%X]\n", board, b[2], b[4]);
        return out;
    }
    // A 17-byte message gets past the category check but stops here, as the completion code needs
    // 18.
    if (length < kSweepNeedsCcode)
        return short_message();
    const uint16_t ccode = qb::load_be16(b + 8);
    if (ccode != 0) {
        add(out, "CP %d: MEMSWEEP - FAILED: Manager Message CCode: 0x%08X\n", board, ccode);
        return out;
    }
    if (length < kSweepNeedsResults)
        return short_message();
    const uint32_t result = qb::load_be32(b + 56);
    if (result == 0) {
        add(out, "CP %d: MEMSWEEP - SUCCESS\n", board);
        return out;
    }
    add(out, "CP %d: MEMSWEEP - FAILED:\n", board);
    add(out, "CP %d: MEMSWEEP       result = 0x%08X \n", board, result);
    add(out, "CP %d: MEMSWEEP     failAddr = 0x%08X (address that test failed on)\n", board, qb::load_be32(b + 60));
    add(out, "CP %d: MEMSWEEP     expected = 0x%08X (expected pattern)\n", board, qb::load_be32(b + 64));
    add(out, "CP %d: MEMSWEEP     actual   = 0x%08X (actual value read)\n", board, qb::load_be32(b + 68));
    add(out, "CP %d: MEMSWEEP     info     = %10u (byte width used)\n", board, qb::load_be32(b + 72));
    return out;
}

std::string info_reply_lines(const uint8_t *msg, size_t length) {
    std::string out;
    int error = 0;
    const QbInfoRecord *rec = qbinfoReply(msg, static_cast<int>(length), &error);
    if (!rec) {
        out += "Invalid INFO message received.\n";
    } else if (error != 0) {
        // A type 2 record with an error adds no line of its own, only the code below.
        if (rec->type == 3)
            out += "Invalid INFO notification message received.\n";
        else if (rec->type != 2)
            add(out, "Invalid message [type 0x%X] received.\n", rec->type);
    }
    if (error != 0)
        add(out, "  Error code from qbinfoReply: 0x%08X\n", static_cast<unsigned>(error));
    return out;
}

} // namespace diag
