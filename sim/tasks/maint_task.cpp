// The boards' maintenance service: see maint_task.h.
#include "maint_task.h"

#include "../../chan/qb_bytes.h"
#include "../sim_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace qbsim {

namespace {

// The flash and diagnostics checks work on bodies that start after these 8 bytes. on_message
// strips them from channel messages and puts them back on replies, while UDP datagrams come
// without them.
constexpr size_t kHdr = 8;        // PacketHeader
constexpr size_t kRecord = 256;
constexpr size_t kReplyFixed = 16; // BoardMsgHeader, code, spare, result
constexpr uint8_t kFlash = 1;
constexpr uint8_t kDiag = 5;
constexpr uint16_t kUdpPort = 50002;
constexpr int kTypes = 8; // image types 1..7 (slot 0 unused)

bool is_7150(uint32_t id) { return id == 0x3430 || id == 0x3431; }

// Bytes 2 to 11 are zero and the rest 0xFF, so the type field at offset 48 reads 0xFFFF in either
// byte order and matches no image type.
Bytes erased_record() {
    Bytes r(kRecord, 0xFF);
    std::fill(r.begin() + 2, r.begin() + 12, 0);
    return r;
}

// The field is two bytes at offset 48 in the board's own order: 01 00 is type 1 on a little-endian
// board, 00 01 is type 1 on the others. The record must hold at least 50 bytes.
uint16_t record_type_field(const Bytes &rec, bool little) {
    return little ? static_cast<uint16_t>(rec[48] | rec[49] << 8) : qb::load_be16(&rec[48]);
}

// Adds the data as big-endian 16-bit words and folds each carry back into the low bits, without a
// final complement. FF FF 00 02 gives 0x10001, which folds to 0x0002. A last odd byte counts as
// the high half of a word, so 12 34 56 gives 0x1234 + 0x5600 = 0x6834. Empty data gives 0.
uint16_t checksum(const Bytes &d) {
    uint32_t s = 0;
    for (size_t i = 0; i < d.size(); i += 2) {
        s += static_cast<uint32_t>(d[i] << 8 | (i + 1 < d.size() ? d[i + 1] : 0));
        // One fold per word is enough: the largest sum is 0xFFFF + 0xFFFF = 0x1FFFE, which folds
        // to 0xFFFF.
        s = (s & 0xFFFF) + (s >> 16);
    }
    return static_cast<uint16_t>(s);
}

struct FaultRow {
    MaintFault kind;
    uint8_t command;
    int nth;
    uint32_t value, result;
};

} // namespace

// Everything the channel side, the UDP thread and the test calls share. mu guards it: MaintTask's
// methods and udp_loop take the lock, while handle, serve, serve_diag and logf expect it to be
// held already and must not lock again.
struct MaintTask::State {
    mutable std::mutex mu;
    uint32_t device_id = 0;
    int board = 0;
    std::array<Bytes, kTypes> records;
    // An image moves from cur to pending at its accepted end message, and from pending to burned
    // at the next burn. Until then image() still returns the earlier one.
    std::map<int, Image> burned, pending;
    bool keep_old = false;
    std::vector<FaultRow> faults;
    // Counted for every well-formed request, refused ones included. Fault rows are matched against
    // these counts, so they must not be reset while rows are waiting.
    std::map<int, int> seen; // requests per command
    int seen_any = 0;
    std::vector<Bytes> requests;
    std::vector<std::string> log;
    size_t burns = 0;
    uint32_t sweep[5] = {};
    // Compared with sweep_boots to tell whether a sweep is still unreported.
    uint32_t sweeps_reported = 0;
    uint32_t sweep_boots = 0; // as the board last told
    // The image being taken in.
    bool in_image = false;
    int cur_type = 0;
    uint32_t cur_size = 0;
    uint16_t next_seq = 0;
    Image cur;

    // UDP service.
    int sock = -1, stop_fd = -1;
    sockaddr_in last_sender{};
    bool have_sender = false;
    std::string address;
    std::thread udp_thread;

    State() {
        for (auto &r : records)
            r = erased_record();
    }
    // Worked out on each use because device_id may be learnt only after construction. An id still
    // at 0 counts as big-endian.
    bool little() const { return is_7150(device_id); }

    void logf(const char *what, uint8_t cmd, uint16_t code) {
        char line[160];
        std::snprintf(line, sizeof line, "board %d: flash 0x%02X refused (code %u): %s", board, cmd, code, what);
        log.emplace_back(line);
    }

    // The sweep results request: the reply's fields from offset 16 on (up to offset 76).
    uint16_t serve_diag(const Bytes &b, Bytes &data) {
        if (b[3] != 1) {
            logf("unknown diagnostics command", b[3], kFlashBadCommand);
            return kFlashBadCommand;
        }
        // Each answered request uses up one counted sweep. With sweep_boots at 1 and nothing
        // reported, the first request passes and the next is refused until the count reaches 2.
        if (sweep_boots <= sweeps_reported) {
            logf("no memory sweep has run", b[3], kDiagNoSweep);
            return kDiagNoSweep;
        }
        ++sweeps_reported;
        // These 60 bytes follow the 16 fixed ones, so data offset 40 is body offset 56, and the
        // five big-endian words end at 76.
        data.assign(60, 0);
        for (int i = 0; i < 5; ++i)
            qb::store_be32(&data[40 + 4 * i], sweep[i]);
        return 0;
    }

    // Checks one flash request (body from the BoardMsgHeader on); the completion code and result.
    uint16_t serve(const Bytes &b, uint32_t &result, Bytes &data, std::vector<uint8_t> &events) {
        // handle has made sure of 8 bytes, which covers this read. Every command below must check
        // its length before it reads anything further in.
        const uint8_t cmd = b[3];
        const size_t n = b.size();
        result = 0;
        // Logs the refusal and hands back the code for the caller to return. Refusals happen
        // before any state changes, so a refused block or end message leaves the image in progress
        // as it was and the sender can try again.
        auto refuse = [&](uint16_t code, const char *what) {
            logf(what, cmd, code);
            return code;
        };
        switch (cmd) {
        case 0x81: {
            if (n != 12)
                return refuse(kFlashBadLength, "read id length");
            const uint32_t type = qb::load_be32(&b[8]);
            result = kRecord;
            // A type out of range is not refused but answered like an empty slot. Type 0 gives the
            // same, since no code path writes slot 0.
            data = type < kTypes ? records[type] : erased_record();
            return 0;
        }
        case 0x82: {
            // Eight bytes of header, type at 8, size at 12, sequence number at 16, the 256-byte
            // record at 18 and two trailing bytes that are not read: 18 + 256 + 2 = 276.
            if (n != 276)
                return refuse(kFlashBadLength, "image start length");
            const uint32_t type = qb::load_be32(&b[8]);
            Bytes rec(b.begin() + 18, b.begin() + 18 + kRecord);
            // The range test comes first, as the type later indexes records. The record must carry
            // the same type in the board's own byte order, so a record made for the other order is
            // refused: type 1 would read as 0x0100.
            if (type == 0 || type >= kTypes || record_type_field(rec, little()) != type)
                return refuse(kFlashBadType, "image type differs from its record's");
            in_image = true;
            cur_type = static_cast<int>(type);
            cur_size = qb::load_be32(&b[12]);
            // The start message uses up a sequence number itself, so the first block must carry
            // the next one. The count wraps from 0xFFFF to 0.
            next_seq = static_cast<uint16_t>(qb::load_be16(&b[16]) + 1);
            // A new start throws away any image that was only partly taken in; images already
            // pending are kept.
            cur = Image{rec, {}};
            return 0;
        }
        case 0x83: {
            if (!in_image)
                return refuse(kFlashNoImage, "data without image start");
            if (n < 24)
                return refuse(kFlashBadLength, "image data length");
            const uint32_t len = qb::load_be32(&b[16]);
            // Checked before the exact length below, so that 24 + len cannot wrap in 32 bits.
            if (len < 1 || len > 1024)
                return refuse(kFlashBadBlock, "block length");
            // The data sits at offset 22 with two unread bytes after it, so a full block of 1024
            // makes a body of 1048 bytes.
            if (n != 24 + len)
                return refuse(kFlashBadLength, "image data length");
            if (qb::load_be32(&b[8]) != static_cast<uint32_t>(cur_type))
                return refuse(kFlashBadType, "image type");
            // The offset must equal the bytes held so far, which leaves no gaps or overlaps. After
            // one block of 1024 the next must say 1024, and a repeat of the first, at offset 0, is
            // refused.
            if (qb::load_be32(&b[12]) != cur.data.size())
                return refuse(kFlashBadOffset, "block offset");
            if (qb::load_be16(&b[20]) != next_seq)
                return refuse(kFlashBadSequence, "sequence number");
            if (cur.data.size() + len > cur_size)
                return refuse(kFlashBadSize, "more data than the image size");
            cur.data.insert(cur.data.end(), b.begin() + 22, b.begin() + 22 + len);
            ++next_seq;
            return 0;
        }
        case 0x84: {
            if (!in_image)
                return refuse(kFlashNoImage, "end without image start");
            if (n != 16)
                return refuse(kFlashBadLength, "image end length");
            if (qb::load_be32(&b[8]) != static_cast<uint32_t>(cur_type))
                return refuse(kFlashBadType, "image type");
            // The end message takes its own number after the last block, but next_seq is not
            // advanced here because the next start sets it afresh.
            if (qb::load_be16(&b[14]) != next_seq)
                return refuse(kFlashBadSequence, "sequence number");
            // Together with the limit on each block this makes the data exactly the announced
            // size. A size of 0 is accepted with no blocks at all and a checksum of 0.
            if (cur.data.size() != cur_size)
                return refuse(kFlashBadSize, "image shorter than its size");
            if (qb::load_be16(&b[12]) != checksum(cur.data))
                return refuse(kFlashBadChecksum, "checksum");
            // A second image of the same type taken before a burn replaces the first.
            pending[cur_type] = cur;
            in_image = false;
            return 0;
        }
        case 0x80: {
            if (n != 8)
                return refuse(kFlashBadLength, "burn length");
            // Only listed here; handle sends them, in this order, ahead of the reply.
            events = {0x85, 0x80, 0x86};
            for (auto &kv : pending) {
                // The record has to be copied before the move below, which empties the pending
                // image. keep_old spares only the flash record; the burned image is replaced
                // either way.
                if (!keep_old)
                    records[kv.first] = kv.second.record;
                burned[kv.first] = std::move(kv.second);
            }
            pending.clear();
            // A burn with nothing pending also succeeds and is counted.
            ++burns;
            return 0;
        }
        default:
            return refuse(kFlashBadCommand, "unknown command");
        }
    }

    // Handles one request; out sends one message body (from the BoardMsgHeader on).
    void handle(const Bytes &b, const std::function<void(const Bytes &)> &out) {
        // Byte 2 is the category, and byte 4 tells a request (1) from a reply (2) or an event (3).
        // What fails here gets no answer and does not count towards a fault's nth.
        if (b.size() < 8 || b[0] != 2 || (b[2] != kFlash && b[2] != kDiag) || b[4] != 1) {
            log.emplace_back("board " + std::to_string(board) + ": not a maintenance request, dropped");
            return;
        }
        // Limits the memory a long run can take; later requests are still served and counted, just
        // not kept.
        if (requests.size() < 100000)
            requests.push_back(b);
        const uint8_t cmd = b[3];
        const int nth_cmd = ++seen[cmd];
        const int nth_any = ++seen_any;
        std::vector<FaultRow> hit;
        // Each row is used once and removed when it hits. Several rows may hit the same request,
        // and their effects add up.
        for (auto it = faults.begin(); it != faults.end();) {
            if ((it->command == 0 && it->nth == nth_any) || (it->command == cmd && it->nth == nth_cmd)) {
                hit.push_back(*it);
                it = faults.erase(it);
            } else {
                ++it;
            }
        }
        uint32_t result = 0;
        Bytes data;
        std::vector<uint8_t> events;
        // The request is served before the faults apply, so its effects stand whatever the answer
        // says: a burn under Silent still burns.
        uint16_t code = b[2] == kDiag ? serve_diag(b, data) : serve(b, result, data, events);
        bool silent = false, twice = false, event_first = false;
        size_t cut = SIZE_MAX;
        for (const FaultRow &f : hit) {
            switch (f.kind) {
            // A non-zero code also drops the data from the reply. A forced 0 on a refused request
            // sends only the 16 fixed bytes, as a refusal leaves data empty.
            case MaintFault::Code: code = static_cast<uint16_t>(f.value), result = f.result; break;
            case MaintFault::Cut: cut = f.value; break;
            case MaintFault::Twice: twice = true; break;
            case MaintFault::EventFirst: event_first = true; break;
            case MaintFault::Silent: silent = true; break;
            }
        }
        auto event = [&](uint8_t c) { out(Bytes{2, 1, b[2], c, 3, 0, 0, 0}); };
        if (event_first)
            event(0x85);
        for (uint8_t e : events)
            event(e);
        // Placed after the events, so a silent burn still reports its progress and only the reply
        // is missing.
        if (silent)
            return;
        Bytes r(kReplyFixed + (code == 0 ? data.size() : 0), 0);
        r[0] = 2, r[1] = 1, r[2] = b[2], r[3] = cmd, r[4] = 2;
        qb::store_be16(&r[8], code);
        qb::store_be32(&r[12], result);
        if (code == 0 && !data.empty())
            std::memcpy(&r[kReplyFixed], data.data(), data.size());
        // Only ever shortens: a cut of 10 sends the first 10 bytes, and a cut beyond the reply's
        // length changes nothing.
        if (r.size() > cut)
            r.resize(cut);
        out(r);
        if (twice)
            out(r);
    }

    void udp_loop() {
        // Larger than the longest valid request, an image data body of 1048 bytes.
        Bytes buf(2048);
        for (;;) {
            pollfd p[2] = {{sock, POLLIN, 0}, {stop_fd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0)
                continue;
            // Looked at before the socket, so waiting datagrams cannot hold up the shutdown.
            if (p[1].revents)
                return;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            // poll can report a datagram that is gone by the time it is read. A blocking read
            // would then keep the thread from seeing stop_fd.
            const ssize_t n = ::recvfrom(sock, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n < 0)
                continue;
            std::lock_guard<std::mutex> g(mu);
            // Noted even for a datagram that handle then drops, so send_foreign can reach any
            // sender.
            last_sender = from;
            have_sender = true;
            const int s = sock;
            handle(Bytes(buf.begin(), buf.begin() + n), [s, from](const Bytes &m) {
                ::sendto(s, m.data(), m.size(), 0, reinterpret_cast<const sockaddr *>(&from), sizeof from);
            });
        }
    }

    // The order matters: wake the thread, wait for it, and only then close the descriptors it
    // polls. An eventfd takes writes of 8 bytes, hence the 64-bit value.
    ~State() {
        if (udp_thread.joinable()) {
            const uint64_t one = 1;
            (void)!::write(stop_fd, &one, sizeof one);
            udp_thread.join();
        }
        if (sock >= 0)
            ::close(sock);
        if (stop_fd >= 0)
            ::close(stop_fd);
    }
};

MaintTask::MaintTask(uint32_t device_id) : st_(std::make_shared<State>()) { st_->device_id = device_id; }
MaintTask::~MaintTask() = default;

void MaintTask::on_message(TaskContext &ctx, const Bytes &msg) {
    std::lock_guard<std::mutex> g(st_->mu);
    if (st_->device_id == 0)
        st_->device_id = ctx.device_id();
    st_->board = ctx.board();
    // Refreshed by channel messages only; a diagnostics request over UDP is judged by the last
    // count stored here.
    st_->sweep_boots = ctx.sweep_boots();
    if (msg.size() < kHdr)
        return;
    const uint16_t src = qb::load_u16(&msg[0]), dst = qb::load_u16(&msg[2]);
    // Replies go back with the two channel numbers swapped, and with a big-endian length that
    // includes the header: a 16-byte body is sent as 24.
    st_->handle(Bytes(msg.begin() + kHdr, msg.end()), [&ctx, src, dst](const Bytes &body) {
        Bytes m(kHdr + body.size(), 0);
        qb::store_u16(&m[0], dst);
        qb::store_u16(&m[2], src);
        qb::store_be16(&m[4], static_cast<uint16_t>(m.size()));
        if (!body.empty())
            std::memcpy(&m[kHdr], body.data(), body.size());
        ctx.send_to_host(m);
    });
}

// Shorter records are padded with zeros and longer ones cut to 256 bytes. A type outside 1 to 7 is
// ignored.
void MaintTask::set_flash_record(int type, const Bytes &record) {
    std::lock_guard<std::mutex> g(st_->mu);
    if (type > 0 && type < kTypes) {
        Bytes r = record;
        r.resize(kRecord, 0);
        st_->records[type] = r;
    }
}

Bytes MaintTask::flash_record(int type) const {
    std::lock_guard<std::mutex> g(st_->mu);
    return type > 0 && type < kTypes ? st_->records[type] : Bytes{};
}

std::optional<MaintTask::Image> MaintTask::image(int type) const {
    std::lock_guard<std::mutex> g(st_->mu);
    auto it = st_->burned.find(type);
    if (it == st_->burned.end())
        return std::nullopt;
    return it->second;
}

void MaintTask::set_sweep_result(uint32_t result, uint32_t address, uint32_t expected, uint32_t read, uint32_t width) {
    std::lock_guard<std::mutex> g(st_->mu);
    const uint32_t v[5] = {result, address, expected, read, width};
    std::copy(v, v + 5, st_->sweep);
}

// Read at the time of the burn, so it also covers images that are already pending.
void MaintTask::keep_old_records(bool keep) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->keep_old = keep;
}

void MaintTask::fault(MaintFault f, uint8_t command, int nth, uint32_t value, uint32_t result) {
    std::lock_guard<std::mutex> g(st_->mu);
    // nth is counted from now and stored as an absolute count: after five requests of a command,
    // nth 2 means its seventh.
    st_->faults.push_back({f, command, nth + (command ? st_->seen[command] : st_->seen_any), value, result});
}

std::vector<Bytes> MaintTask::requests() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->requests;
}

std::vector<std::string> MaintTask::log_lines() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->log;
}

size_t MaintTask::burns() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->burns;
}

// Starts the service once; later calls return the same address. Both descriptors must be set
// before the thread starts, because udp_loop reads them without the lock.
std::string MaintTask::serve_udp() {
    std::lock_guard<std::mutex> g(st_->mu);
    if (!st_->address.empty())
        return st_->address;
    std::random_device rd;
    std::mt19937 gen(rd());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return "";
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kUdpPort);
        // Picks 127.x.y.z with x from 1 to 250, y from 0 to 255 and z from 1 to 254. The port is
        // fixed, so when it is taken on one address the loop tries another.
        a.sin_addr.s_addr = htonl(0x7F000000u | (1 + gen() % 250) << 16 | (gen() % 256) << 8 | (1 + gen() % 254));
        if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(s);
            continue;
        }
        st_->sock = s;
        st_->stop_fd = ::eventfd(0, EFD_CLOEXEC);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        st_->address = text;
        // A plain pointer on purpose: a shared_ptr held by the thread would keep State alive, and
        // its destructor, which stops the thread, would never run.
        State *state = st_.get();
        st_->udp_thread = std::thread([state] { state->udp_loop(); });
        return st_->address;
    }
    return "";
}

// A new socket gets its own source port, so the receiver sees the datagram come from somewhere
// other than the served address. The lock is held only while the address is copied.
bool MaintTask::send_foreign(const Bytes &datagram) {
    sockaddr_in to{};
    {
        std::lock_guard<std::mutex> g(st_->mu);
        if (!st_->have_sender)
            return false;
        to = st_->last_sender;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const bool ok = ::sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
                    static_cast<ssize_t>(datagram.size());
    ::close(s);
    return ok;
}

// The factory ignores its arguments and leaves device_id at 0, so the id comes from the first
// channel message.
QBSIM_TASK(kMaintChannel, "maintenance", [](int, int) { return std::make_unique<MaintTask>(); });

namespace {

const char kFlashUsage[] = "flash B udp | flash B record TYPE [HEX] | flash B image TYPE | flash B keep on|off";

// The maintenance service of a board through the control socket: its UDP service, its flash
// records (board order) and the images it burned.
std::string flash_command(Sim &sim, const std::vector<std::string> &w) {
    uint32_t b = 0, type = 0;
    if (w.size() < 3 || !parse_number(w[1], b))
        return std::string("error: usage: ") + kFlashUsage;
    // Gives null as well when another kind of task sits on the channel.
    auto *t = dynamic_cast<MaintTask *>(sim.task(static_cast<int>(b), kMaintChannel));
    if (!t)
        return "error: no maintenance service on that board";
    const std::string &what = w[2];
    if (what == "udp" && w.size() == 3) {
        const std::string a = t->serve_udp();
        return a.empty() ? "error: no free loopback address" : "ok " + a;
    }
    if (what == "keep" && w.size() == 4 && (w[3] == "on" || w[3] == "off")) {
        t->keep_old_records(w[3] == "on");
        return "ok";
    }
    if ((what == "record" || what == "image") && w.size() >= 4 && parse_number(w[3], type) && type >= 1 && type <= 7) {
        if (what == "image") {
            auto img = t->image(static_cast<int>(type));
            return img ? "ok " + std::to_string(img->data.size()) + " bytes, record " + hex_text(img->record)
                       : "error: no image of that type burned";
        }
        if (w.size() == 4)
            return "ok " + hex_text(t->flash_record(static_cast<int>(type)));
        // The hex may be spread over several words, which are joined before parsing. The result
        // must be exactly 256 bytes, so set_flash_record's padding and cutting never apply here.
        std::string text;
        for (size_t i = 4; i < w.size(); ++i)
            text += w[i];
        Bytes rec;
        if (!parse_hex_text(text, rec) || rec.size() != kRecord)
            return "error: a record is 256 bytes of hex";
        t->set_flash_record(static_cast<int>(type), rec);
        return "ok";
    }
    return std::string("error: usage: ") + kFlashUsage;
}

} // namespace

QBSIM_COMMAND("flash", 2, 1u << 20, kFlashUsage, flash_command);

} // namespace qbsim
