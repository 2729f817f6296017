// flashload: shows, burns and synchronises the flash images of a QB board, over a board channel
// or over UDP to the board's IP address.
#include "board_link.h"
#include "board_msg.h"
#include "chn.h"
#include "flash_reply.h"
#include "idrec.h"
#include "qb_bytes.h"
#include "tool_time.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qbtool;
using flash::ImageIdRecord;
using flash::RecOrder;

namespace {

constexpr int kVersionMajor = 4, kVersionMinor = 0;
constexpr int kDefaultChannel = 245;
constexpr int kBootChannel = 244;
constexpr int kReadIdWaitMs = 10000;
constexpr int kReplyWaitMs = 180000;
// Held against tool_clock_s, so these are seconds of the tool's clock, not of real time.
constexpr int kBootWaitS = 20;
constexpr int kModel7150 = 7150;
// Bytes that stand before the data of an image whose record has language 'P'; the record's size
// leaves them out.
constexpr uint32_t kPrefixBytes = 32;

// Filled by read_options before anything is opened. -w and -s share burn_file, which works because
// main refuses the two together.
struct Options {
    long board = 1;
    long channel = kDefaultChannel;
    int image_type = 2;
    const char *burn_file = nullptr; // -w or -s
    const char *show_file = nullptr; // -f
    bool override_checks = false;
    bool trace = false;
    char ip[20] = {};
    bool w = false, f = false, v = false, s = false, i = false;
};

// State of a burn, kept between messages because each reply triggers the next request. In
// next_block, offset_field and file_offset advance by the same amount as left shrinks; the first
// counts from the start of the image, the second from the start of the file. counted adds up the
// records, prefixes and data dealt with so far, and is held against file_size to see whether the
// file is used up.
struct Transfer {
    std::FILE *file = nullptr;
    uint64_t file_size = 0;
    int images = 0;
    uint32_t offset_field = 0;
    uint32_t left = 0;
    uint64_t file_offset = 0;
    uint64_t counted = 0;
    uint32_t image_size = 0;
    uint16_t image_type = 0;
    FlashChecksum sum;
    uint16_t seq = 0;
    uint8_t outstanding = 0;
};

Options opt;
int g_model = 0;
ChannelHandle g_handle = -1;
BoardLink g_link;
in_addr g_addr{};
Transfer tx;
// main prepares the headers here once and every request reuses them, so code that fills a request
// must leave the header fields as they are.
uint8_t g_req[kBoardMsgBuffer];
uint8_t g_rx[kBoardMsgBuffer];

// Over UDP the model is not looked up and g_model stays 0, so -i takes the path of the other
// models.
bool model7150() { return !opt.i && g_model == kModel7150; }

const char *last_error_text() { return chn_get_error_str(chn_get_last_error()); }

// Closes the channel, the image file and the socket before exiting, so code that gives up can call
// it from any depth. Callers rely on it not returning. A non-zero status adds the abort line
// unless quiet is set.
[[noreturn]] void finish(int status, bool quiet = false) {
    if (g_handle >= 0)
        chn_close(g_handle);
    g_handle = -1;
    if (tx.file)
        std::fclose(tx.file);
    tx.file = nullptr;
    g_link.close_udp();
    if (status != 0 && !quiet)
        std::printf("\nFLASH access aborted.\n");
    std::fflush(stdout);
    std::exit(status);
}

// The text is printed as it stands, not as a format, so a percent sign in a file name comes out
// unchanged.
[[noreturn]] void fail(const std::string &text) {
    std::fputs(text.c_str(), stdout);
    finish(1);
}

void usage() {
    std::printf("\n");
    std::printf("  usage:  flashload -c <DPR channel to use>        [DEF:%d]\n", kDefaultChannel);
    std::printf("                  -b <board number to attach to> [DEF:1]\n");
    std::printf("                  -w <fname to write FLASH from> [DEF:NO WRITE]\n");
    std::printf("                  -t (trace program)             [DEF:NO TRACE]\n");
    std::printf("                  -v (show version of KERNEL on FLASH)\n");
    std::printf("                  -f <BIN filename> (show version of KERNEL file)\n");
    std::printf("                  -o (override version checking) [DEF: NO OVERRIDE]\n");
    std::printf("                  -s (synchronize flash version) [DEF: NO SYNC]\n");
    std::printf("                     (if used, options c, t, v, o and s are not valid)\n");
    std::printf("                  -? (show usage)\n");
    std::printf("\n");
}

// Conversion stops at the first character that is not part of the number: 12x gives 12, and a word
// without a number gives 0.
long to_number(const char *s) {
    const long v = std::strtol(s, nullptr, 10);
    return v;
}

// A number written glued to its letter (when it starts with a digit) or as the next word.
long number_option(int argc, char **argv, int &i, const char *missing) {
    const char *glued = argv[i] + 2;
    if (std::isdigit(static_cast<unsigned char>(*glued)))
        return to_number(glued);
    if (i + 1 >= argc)
        fail(missing);
    return to_number(argv[++i]);
}

// Takes the next word whatever it begins with, and moves i onto it so that read_options does not
// parse it as an option.
const char *word_option(int argc, char **argv, int &i, const char *missing) {
    if (i + 1 >= argc)
        fail(missing);
    return argv[++i];
}

// Words without a leading dash are passed over, and option letters match in either case. A
// repeated option overwrites the earlier value. Combinations that exclude each other are not
// judged here but in main, once all words are read.
void read_options(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const char *w = argv[i];
        if (w[0] != '-')
            continue;
        switch (std::tolower(static_cast<unsigned char>(w[1]))) {
        case 'b':
            opt.board = number_option(argc, argv, i, "\nError: expecting board number after -b option.\n");
            break;
        case 'c':
            opt.channel = number_option(argc, argv, i, "\nError: expecting channel number after -c option.\n");
            if (opt.channel < 0 || opt.channel > 255)
                fail("\nError: expecting channel number after -c option.\n");
            break;
        case 'l': {
            const long t = number_option(argc, argv, i, "\nError: expecting image type number to load after -l option.\n");
            // Held at the ends of the int range instead of being cut: with a 64-bit long,
            // 4294967298 becomes INT_MAX and not 2.
            opt.image_type = static_cast<int>(t < INT_MIN ? INT_MIN : t > INT_MAX ? INT_MAX : t);
            break;
        }
        case 'v':
            opt.v = true;
            // -v3 also selects image type 3. Unlike -b or -c, -v does not look at the next word,
            // so a bare -v keeps the type set so far.
            if (std::isdigit(static_cast<unsigned char>(w[2])))
                opt.image_type = static_cast<int>(to_number(w + 2) & 0x7FFFFFFF);
            break;
        case 'f':
            opt.show_file = word_option(argc, argv, i, "\nError: expecting filename parameter after -f option.\n");
            opt.f = true;
            break;
        case 'w':
            opt.burn_file = word_option(argc, argv, i, "\nError: expecting filename parameter after -w option.\n");
            opt.w = true;
            break;
        case 's':
            opt.burn_file = word_option(
                argc, argv, i, "\nError: expecting path and filename of the kernel image file after the -s option.\n");
            opt.s = true;
            break;
        case 'o':
            opt.override_checks = true;
            break;
        case 't':
            opt.trace = true;
            break;
        case 'i': {
            const char *a = word_option(argc, argv, i, "\nError: expecting IP Address after -i option.\n");
            // The length is tested before the strcpy below: 19 characters and the terminator just
            // fill the 20 bytes of opt.ip. inet_aton also stores the address in g_addr, which main
            // later hands to open_udp.
            if (std::strlen(a) >= sizeof opt.ip || inet_aton(a, &g_addr) == 0)
                fail("\nError: expecting IP Address after -i option.\n");
            std::strcpy(opt.ip, a);
            opt.i = true;
            break;
        }
        // -r and the word after it are skipped without effect.
        case 'r':
            ++i;
            break;
        case '?':
            usage();
            finish(0);
        default:
            usage();
            finish(1);
        }
    }
}

// --- requests ---

BoardMsgHeader &req_header() { return *reinterpret_cast<BoardMsgHeader *>(g_req + sizeof(PacketHeader)); }
// The same address as req_header: the request structs start with the message header, and body
// lengths count from there.
uint8_t *req_body() { return g_req + sizeof(PacketHeader); }

// Sends the request already filled into g_req and records its command as outstanding, which is
// what the next reply is matched against. body_len leaves out the packet header. A failed send
// ends the program, so a caller that gets control back knows the request went out.
void send_request(uint8_t command, size_t body_len) {
    req_header().command = command;
    if (!opt.i) {
        // Only a channel packet carries its total length, packet header included; over UDP the
        // word stays at the 0 that main put there.
        qb::store_u16(g_req + 4, static_cast<uint16_t>(sizeof(PacketHeader) + body_len));
        if (opt.trace) {
            std::printf("TX> src:$%X dst:$%X len:%d\n", qb::load_u16(g_req), qb::load_u16(g_req + 2),
                        static_cast<int>(sizeof(PacketHeader) + body_len));
            std::printf("TX> categ:%d cmd:%d dir:%d\n", req_header().category, command, req_header().direction);
        }
        if (g_link.send(g_req, body_len) != 0) {
            std::printf("\nError while sending request [%s]!\n", last_error_text());
            finish(1);
        }
    } else if (g_link.send(g_req, body_len) != 0) {
        std::printf("Send failed %d\n", errno);
        fail("\nError while sending request!\n");
    }
    tx.outstanding = command;
}

// The size as the user sees it in the message for a short reply: the packet header counts on a
// channel but not over UDP.
size_t counted_bytes(size_t body) { return opt.i ? body : body + sizeof(PacketHeader); }

// Reads the flash record of the chosen image type, in the board's order.
ImageIdRecord read_flash_record() {
    auto *m = reinterpret_cast<FlashReadId *>(req_body());
    m->image_type = qb::host_to_be32(static_cast<uint32_t>(opt.image_type));
    send_request(kFlashReadId, sizeof *m);
    size_t body = 0;
    if (g_link.wait(g_rx, kReadIdWaitMs, body) != LinkRc::Ok)
        fail("\nTimeout while requesting FLASH image version!\n");
    const uint8_t *b = g_rx + sizeof(PacketHeader);
    const flash::ReplyInfo r = flash::check_idrec_reply(b, body);
    // The refusing cases need no break because finish and fail do not return. Past the switch, the
    // reply is known to hold a whole record. A progress event is not waited out here as it is in
    // handle_reply; it counts as Invalid.
    switch (r.verdict) {
    case flash::Verdict::Small:
        std::printf("\nSmall message [%u bytes] received from CP! \n", static_cast<unsigned>(counted_bytes(body)));
        finish(1);
    case flash::Verdict::Invalid:
        fail("\nInvalid message received from CP!\n");
    case flash::Verdict::Error:
        std::printf("\nError 0x%X [result 0x%X] received from CP!\n", r.ccode, r.result);
        finish(1);
    case flash::Verdict::BadCommand:
        std::printf("\nInvalid ID record size [%u] from CP!\n", r.result);
        finish(1);
    default:
        break;
    }
    tx.outstanding = 0;
    ImageIdRecord rec;
    // Copied out of g_rx because the next wait overwrites that buffer, while main keeps the record
    // for longer.
    std::memcpy(&rec, b + kReplyData, sizeof rec);
    return rec;
}

// Derives the byte order of a flash record from its cpu type, and ends the program on a type it
// does not know. Callers use the result to show or convert the record.
RecOrder board_order(const ImageIdRecord &rec) {
    RecOrder o;
    if (!flash::record_order(rec, o)) {
        std::printf("Unknown cpu type %d received from the Id record on the flash\n", flash::record_cpu_le(rec));
        finish(1);
    }
    return o;
}

// Looks for the record of opt.image_type, so -l and -v also decide which image of the file is
// compared or shown. Returns only when the record was read.
ImageIdRecord file_version(const char *name) {
    ImageIdRecord rec;
    flash::FileError err;
    if (!flash::read_file_version(name, opt.image_type, rec, err))
        fail(err.text);
    return rec;
}

// --- boot state ---

void force_boot_state() {
    // Boards are numbered from 1, hence the extra entry: board n is looked up at res[n], and a
    // zero there counts as not present.
    uint32_t res[CHN_MAX_BOARDS + 1] = {};
    chn_get_resources(CHN_MAX_BOARDS, res);
    if (opt.board < 1 || opt.board > CHN_MAX_BOARDS || res[opt.board] == 0) {
        std::printf("Board #%d not present!\n", static_cast<int>(opt.board));
        finish(1, true);
    }
    // A second handle beside g_handle. finish does not know it, so each way out below has to close
    // h itself.
    const ChannelHandle h = chn_open(CHN_ADDRESS(opt.board, kBootChannel), 2, 0);
    if (h < 0) {
        std::printf("Could not open driver [%s]\n", last_error_text());
        finish(1, true);
    }
    const int forced = chn_force_bs(h);
    // The text is fetched at once, before the status calls below can change the last error; it is
    // printed only after the wait.
    const std::string force_error = forced != 0 ? last_error_text() : "";
    int16_t st[4] = {};
    chn_check_bs(h, st);
    const int64_t t0 = tool_clock_s();
    // Polls until the first status word is 1 or the limit is reached. Pause and clock are scaled
    // alike: with a divisor of 100, each pause lasts 10 ms and the 20 seconds pass in about 0.2
    // seconds of real time.
    while (st[0] != 1 && tool_clock_s() - t0 < kBootWaitS) {
        std::printf(".");
        std::fflush(stdout);
        tool_sleep_ms(1000);
        chn_check_bs(h, st);
    }
    std::printf("\n");
    if (st[0] != 1) {
        std::printf("Unable to force boot state. Current state: %d\r\n", st[0]);
        chn_close(h);
        finish(1, true);
    }
    // Looked at only once the state is 1, so when both go wrong the state is reported and not the
    // error of the force call.
    if (forced != 0) {
        std::printf("Could not force boot state [%s]\n", force_error.c_str());
        chn_close(h);
        finish(1, true);
    }
    std::printf("CP number %d booted.\n", static_cast<int>(opt.board));
    chn_close(h);
}

// --- the transfer ---

[[noreturn]] void inconsistent() { fail("Error: Inconsistant file size encountered\n"); }

// Sends image start for a record in host order (rec) whose sent copy is sent.
void send_image(const ImageIdRecord &rec, const ImageIdRecord &sent, uint64_t data_offset) {
    // The assignments below start the image afresh. seq and counted are left alone, since they run
    // on across the images of a file.
    ++tx.images;
    std::printf("Sending Image #%d to the board...\n", tx.images);
    tx.offset_field = 0;
    tx.image_size = rec.size;
    tx.left = rec.size;
    tx.image_type = rec.image_type;
    tx.file_offset = data_offset;
    if (rec.image_type == 1 && (rec.size & 1))
        fail("Odd number of bytes in the manufacturing image not permitted\n");
    // The prefix is in the file but not in rec.size. A 7150 file with one such image of 1000 bytes
    // has 32 + 1000 + 256 = 1288 bytes; without this step the count would stop at 1256 and another
    // unit would be looked for.
    if (rec.language == 'P')
        tx.counted += kPrefixBytes;
    tx.sum.reset();
    auto *m = reinterpret_cast<FlashImageStart *>(req_body());
    m->image_type = qb::host_to_be32(rec.image_type);
    m->image_size = qb::host_to_be32(rec.size);
    m->sequence = qb::host_to_be16(tx.seq);
    // Goes out byte for byte, so sent must already be in the order meant for the board: raw from a
    // 7150 file, or converted by start_update.
    std::memcpy(m->record, &sent, sizeof sent);
    m->reserved[0] = m->reserved[1] = 0;
    send_request(kFlashImageStart, sizeof *m);
}

// The 7150 unit whose record ends where the counted part of the file begins.
void send_unit_7150() {
    // Each record lies behind its data, so the file is walked from its end. In a file of 3000
    // bytes with nothing counted, the record is at 2744, and a size of 1000 puts the data at 1744;
    // with those 1256 bytes counted, the next record is at 1488. The test comes first because the
    // unsigned subtraction below would wrap.
    if (tx.counted + sizeof(ImageIdRecord) > tx.file_size)
        inconsistent();
    const uint64_t rec_at = tx.file_size - tx.counted - sizeof(ImageIdRecord);
    ImageIdRecord raw;
    if (std::fseek(tx.file, static_cast<long>(rec_at), SEEK_SET) != 0 || std::fread(&raw, sizeof raw, 1, tx.file) != 1)
        inconsistent();
    // The host-order copy serves the arithmetic here, while raw is what the board receives.
    const ImageIdRecord rec = flash::record_to_host(raw, RecOrder::Little);
    const uint64_t prefix = rec.language == 'P' ? kPrefixBytes : 0;
    // Summed in 64 bits so that a huge size cannot wrap. Passing the test also keeps rec_at -
    // rec.size, the start of the data, from going below zero.
    if (uint64_t{rec.size} + prefix > rec_at)
        inconsistent();
    send_image(rec, raw, rec_at - rec.size);
}

// Opens the file and sends only the first image start; the data follows from handle_reply as the
// board answers. A 7150 file is taken unit by unit from its end, and for other models the image is
// sent from offset 0.
void start_update() {
    tx.file = std::fopen(opt.burn_file, "rb");
    if (!tx.file) {
        std::printf("\nUnable to open FLASH image file [%s]!\n", opt.burn_file);
        finish(1);
    }
    struct stat st {};
    if (fstat(fileno(tx.file), &st) != 0) {
        std::printf("\nUnable to open FLASH image file [%s]!\n", opt.burn_file);
        finish(1);
    }
    tx.file_size = static_cast<uint64_t>(st.st_size);
    ImageIdRecord rec{}, sent{};
    if (!model7150()) {
        flash::FileError err;
        if (!flash::file_record_nontrailer(opt.burn_file, opt.image_type, rec, err))
            fail(err.text);
        // A record without a size stands for the whole file.
        if (rec.size == 0)
            rec.size = static_cast<uint32_t>(tx.file_size);
        // Two copies are needed: rec stays in host order for the sizes and offsets in tx, and sent
        // has its type and size turned to big-endian for the board. Its cpu type is set to 2
        // whatever the file says.
        sent = rec;
        sent.image_type = qb::host_to_be16(rec.image_type);
        sent.size = qb::host_to_be32(rec.size);
        sent.cpu_type = qb::host_to_be16(2);
    }
    std::printf("Updating FLASH from %s to board %d...\n", opt.burn_file, static_cast<int>(opt.board));
    tx.seq = flash_first_sequence();
    tx.counted = 0;
    if (model7150())
        send_unit_7150();
    else
        send_image(rec, sent, 0);
}

// Sends one message per call: a data block while bytes are left, then the image end with the
// checksum. An image of one full block plus 10 bytes takes three calls: the full block, the 10
// bytes, the end. The caller must have had the reply to the previous message, since g_req is
// filled anew.
void next_block() {
    if (tx.left > 0) {
        const uint32_t n = tx.left < kFlashBlock ? tx.left : static_cast<uint32_t>(kFlashBlock);
        auto *m = reinterpret_cast<FlashImageData *>(req_body());
        // fseek takes a long, hence the range test before the cast. A read that yields fewer than
        // n bytes means the file is shorter than its record claims, and ends the program before
        // the block is sent.
        if (tx.file_offset > LONG_MAX || std::fseek(tx.file, static_cast<long>(tx.file_offset), SEEK_SET) != 0 ||
            std::fread(m->data, 1, n, tx.file) != n)
            inconsistent();
        tx.file_offset += n;
        tx.left -= n;
        tx.sum.add(m->data, n);
        // Raised before use: after an image start with number n the blocks carry n + 1, n + 2 and
        // so on, and the image end takes the number after the last block.
        ++tx.seq;
        m->image_type = qb::host_to_be32(tx.image_type);
        m->offset = qb::host_to_be32(tx.offset_field);
        m->length = qb::host_to_be32(n);
        m->sequence = qb::host_to_be16(tx.seq);
        // These two zero bytes are counted neither in m->length nor in the checksum.
        m->data[n] = m->data[n + 1] = 0;
        send_request(kFlashImageData, kFlashDataFixed + n);
        // Moved on only after the block is built, because m->offset names where the block starts:
        // 0 for the first one.
        tx.offset_field += n;
        return;
    }
    ++tx.seq;
    auto *m = reinterpret_cast<FlashImageEnd *>(req_body());
    m->image_type = qb::host_to_be32(tx.image_type);
    m->checksum = qb::host_to_be16(tx.sum.value());
    m->sequence = qb::host_to_be16(tx.seq);
    send_request(kFlashImageEnd, sizeof *m);
}

bool same_version(const ImageIdRecord &a, const ImageIdRecord &b) {
    return a.version == b.version && a.revision == b.revision;
}

// Synchronising verification after a burn; true when the flash now holds the file's version.
void verify_sync() {
    // Forces the boot state again and reads the record back from the board, so the comparison is
    // with what the flash reports after the burn. A mismatch ends the program with status 1;
    // returning means the versions agree.
    force_boot_state();
    const ImageIdRecord file = file_version(opt.burn_file);
    const ImageIdRecord fl = read_flash_record();
    if (!same_version(file, fl)) {
        std::printf("\nERROR: Unable to update the FLASH for CP#%d\n", static_cast<int>(opt.board));
        finish(1);
    }
}

// One message from the board; true when the work is finished.
bool handle_reply(size_t body) {
    const uint8_t *b = g_rx + sizeof(PacketHeader);
    const flash::ReplyInfo r = flash::check_transfer_message(b, body, tx.outstanding);
    switch (r.verdict) {
    case flash::Verdict::Small:
        fail("\nSmall message received from CP!\n");
    case flash::Verdict::Invalid:
        fail("\nInvalid message received from CP!\n");
    case flash::Verdict::Event:
        // The text cannot be null: the verdict is Event only when progress_text knows the command.
        // outstanding stays set, as the reply itself is still to come.
        std::fputs(flash::progress_text(r.command), stdout);
        std::fflush(stdout);
        return false;
    default:
        break;
    }
    // Traced before the error tests, so that a refused reply shows its code and result too. Events
    // and malformed messages do not get this far.
    if (opt.trace) {
        std::printf("RX> src:$%X dst:$%X len:%d\n", qb::load_u16(g_rx), qb::load_u16(g_rx + 2), qb::load_u16(g_rx + 4));
        std::printf("RX> categ:%d cmd:%d dir:%d\n", r.category, r.command, r.direction);
        std::printf("RX> ccode:$%X result:$%lX\n", r.ccode, static_cast<unsigned long>(r.result));
    }
    if (r.verdict == flash::Verdict::Error) {
        std::printf("\nError $%X:$%lX received from CP!\n", r.ccode, static_cast<unsigned long>(r.result));
        finish(1);
    }
    if (r.verdict == flash::Verdict::BadCommand) {
        std::printf("\nInvalid command reply [%d] from CP!\n", r.command);
        finish(1);
    }
    // Must be cleared before the switch: the cases below send the next request, which sets it
    // again. Clearing it afterwards would make the reply to that request a BadCommand.
    tx.outstanding = 0;
    switch (r.command) {
    case kFlashImageStart:
        // The record is counted once the board has accepted the image start, the data only with
        // the reply to the image end. send_unit_7150 needs both in the total to find the next
        // record.
        tx.counted += sizeof(ImageIdRecord);
        next_block();
        return false;
    case kFlashImageData:
        next_block();
        return false;
    case kFlashImageEnd:
        tx.counted += tx.image_size;
        if (tx.counted < tx.file_size) {
            if (model7150())
                send_unit_7150();
            else
                std::printf("Cannot transfer another image to the board\n");
            return false;
        }
        std::printf("FLASH image successfully transferred to CP.\n");
        // The whole file is accounted for, so it is closed before the burn; the null pointer keeps
        // finish from closing it again.
        std::fclose(tx.file);
        tx.file = nullptr;
        std::printf("Triggering Flash BURN...\n");
        send_request(kFlashBurn, sizeof(BoardMsgHeader));
        return false;
    case kFlashBurn:
        std::printf("FLASH image successfully Burned.\n");
        if (opt.s)
            verify_sync();
        return true;
    default:
        std::printf("\nInvalid command reply [%d] from CP!\n", r.command);
        finish(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    std::printf("\n");
    std::printf("QB FLASH Interface Utility V%d.%d\n", kVersionMajor, kVersionMinor);
    std::printf("\n");
    read_options(argc, argv);

    if (opt.w && (opt.v || opt.f))
        fail("\nCannot specify -w when -v or -f specified!\n");
    if (opt.s && (opt.i || opt.v || opt.f || opt.w))
        fail("\nCannot specify -s when -i -v or -f or -w specified!\n");
    if (opt.i && opt.f)
        fail("\nCannot specify -i and either -v or -d or -s together!\n");

    if (opt.i) {
        if (!g_link.open_udp(g_addr))
            fail("\nCould not open socket\n");
    } else {
        chn_init(0, nullptr);
        uint32_t res[CHN_MAX_BOARDS + 1] = {};
        chn_get_resources(CHN_MAX_BOARDS, res);
        if (opt.board < 1 || opt.board > CHN_MAX_BOARDS || res[opt.board] == 0) {
            std::printf("\nBoard #%d is not present!\n", static_cast<int>(opt.board));
            finish(1);
        }
        // The board's resource value doubles as its model number, which model7150 compares with
        // 7150.
        g_model = static_cast<int>(res[opt.board]);
        g_handle = chn_open(CHN_ADDRESS(opt.board, opt.channel), 2, 0);
        if (g_handle < 0) {
            std::printf("\nCould not open driver [%s]!\n", last_error_text());
            finish(1);
        }
        g_link.use_channel(g_handle);
    }

    // Needs the options, so it comes after read_options, and it must be in place before the first
    // request. The board number sits in the high byte of the second word: board 1 gives $100.
    PacketHeader ph{static_cast<uint16_t>(opt.channel), static_cast<uint16_t>(opt.board << 8), 0, 0};
    std::memcpy(g_req, &ph, sizeof ph);
    board_msg_request(req_header(), kCategoryFlash, 0);

    // Reads only the file, but comes after the channel is opened, so -f also ends early when the
    // board is not present.
    if (opt.f) {
        const ImageIdRecord rec = file_version(opt.show_file);
        flash::show_id_record(opt.show_file, rec, RecOrder::Host);
        finish(0);
    }
    if (opt.s)
        force_boot_state();

    // Called for its checks alone: a board that does not answer, or whose record has an unknown
    // cpu type, ends the program here, before anything is shown or burned.
    board_order(read_flash_record());
    if (opt.v) {
        const ImageIdRecord rec = read_flash_record();
        const RecOrder o = board_order(rec);
        char title[32];
        std::snprintf(title, sizeof title, "FLASH (cp %d)", static_cast<int>(opt.board));
        flash::show_id_record(title, rec, o);
    }
    if (opt.w) {
        const ImageIdRecord file = file_version(opt.burn_file);
        const ImageIdRecord fl = read_flash_record();
        const RecOrder o = board_order(fl);
        // The flash record is brought into host order first, so that both records are compared
        // alike. A refusal ends with status 1 before start_update has sent anything.
        if (!flash::version_check(file, flash::record_to_host(fl, o), opt.override_checks, model7150(), stdin))
            finish(1);
        start_update();
    } else if (opt.s) {
        const ImageIdRecord file = file_version(opt.burn_file);
        const ImageIdRecord fl = read_flash_record();
        // With version and revision already equal, -s leaves the flash as it is and reports
        // success.
        if (same_version(file, fl))
            finish(0);
        start_update();
    } else {
        finish(0);
    }

    // start_update has sent one message; from here on handle_reply sends the rest, one for each
    // accepted reply. The limit of 180000 ms applies to each wait anew, so a progress event gives
    // the board the full time again.
    for (;;) {
        size_t body = 0;
        const LinkRc rc = g_link.wait(g_rx, kReplyWaitMs, body);
        if (rc == LinkRc::Timeout)
            fail("\nTimeout while waiting for reply!\n");
        if (rc != LinkRc::Ok) {
            // last_error_text reports errors of the channel driver, so over UDP the brackets stay
            // empty.
            std::printf("\nError while waiting for reply [%s]!\n", opt.i ? "" : last_error_text());
            finish(1);
        }
        if (handle_reply(body))
            finish(0);
    }
}
