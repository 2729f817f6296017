// The boards' NMI loop: see nmi_loop.h.
#include "nmi_loop.h"

#include "../../chan/qb_bytes.h"

#include <algorithm>

namespace qbsim {

namespace {

constexpr uint32_t kBlock8150 = 0x840054;
// Results start 4 bytes into the block, so a full piece ends 2048 bytes from its start.
constexpr uint32_t kPiece = 2044;
constexpr uint32_t kMB = 1u << 20;

bool is_7150(uint32_t id) { return id == 0x3430 || id == 0x3431; }
uint32_t block_of(uint32_t id) { return is_7150(id) ? 0 : kBlock8150; }
// In 64 bits so that range checks can add a length to it or compare sums without wrapping. For a
// 7150 it is 128 << 20 = 0x08000000.
uint64_t largest_of(uint32_t id) { return uint64_t{is_7150(id) ? 128u : 512u} * kMB; }

enum : uint8_t {
    kOk = 0, kBadAddress = 1, kBadLength = 2, kUnknownCommand = 4, kBadSetWidth = 5, kUnknownDiag = 7,
};

} // namespace

// Shared with the delayed callbacks, which hold a shared_ptr so it outlives the hook if need be.
// Every NmiLoop method that touches it locks mu; run expects the lock to be held.
struct NmiLoop::State {
    mutable std::mutex mu;
    int signature_delay = 10;
    std::array<uint32_t, 38> regs{};
    uint32_t mem_mb = 16;
    std::array<uint8_t, 4> kernel{0x00, 0x10, 0x00, 0x00};
    std::vector<NmiRegion> regions;
    uint32_t fail[4] = {};
    struct StatusRow {
        uint8_t command;
        int nth;
        uint8_t status;
    };
    std::vector<StatusRow> statuses;
    std::map<uint8_t, int> seen, delays;
    bool loop = false;
    // Raised by each NMI taken outside the loop and by each forced boot. A delayed callback
    // remembers the value it was scheduled under and does nothing if it has changed since.
    uint64_t generation = 0;
    std::vector<uint8_t> ran;

    // Runs a command whose byte the host wrote; the results, the status, the command byte 0.
    void run(BoardAccess &acc, uint8_t cmd) {
        const uint32_t block = block_of(acc.device_id()), data = block + 4;
        const int nth = ++seen[cmd];
        ran.push_back(cmd);
        // Arguments and results share the same area, so the arguments are copied out before
        // anything is written.
        const Bytes args = acc.read(data, 16);
        Bytes out;
        uint8_t status = kOk;
        switch (cmd) {
        case 1:
            out.resize(152);
            for (size_t i = 0; i < regs.size(); ++i)
                qb::store_be32(&out[4 * i], regs[i]);
            break;
        case 2: {
            const uint32_t a = qb::load_be32(&args[0]), n = qb::load_be16(&args[4]);
            if (n == 0 || n > kPiece)
                status = kBadLength;
            else if (uint64_t{a} + n > largest_of(acc.device_id()))
                status = kBadAddress;
            else
                for (uint32_t i = 0; i < n; ++i)
                    out.push_back(nmi_main_memory_byte(a + i));
            break;
        }
        case 4:
            out.resize(8);
            qb::store_be32(&out[0], mem_mb);
            // Copied byte for byte, unlike the numbers around it, which are stored big-endian.
            std::copy(kernel.begin(), kernel.end(), out.begin() + 4);
            break;
        case 5:
            out.resize(4);
            qb::store_be32(&out[0], static_cast<uint32_t>(regions.size()));
            break;
        case 7: {
            const uint32_t i = qb::load_be32(&args[0]);
            if (i >= regions.size()) {
                status = kBadAddress;
                break;
            }
            out.resize(8);
            qb::store_be32(&out[0], regions[i].address);
            qb::store_be32(&out[4], regions[i].size);
            break;
        }
        case 8: {
            const uint32_t a = qb::load_be32(&args[0]), left = qb::load_be32(&args[4]);
            // A request for more than a piece is shortened, not refused: with 5000 bytes left,
            // this returns 2044.
            const uint32_t n = std::min(left, kPiece);
            // The whole piece must lie in one region; a piece that crosses from one region into
            // its neighbour is refused even if they touch.
            const bool inside = std::any_of(regions.begin(), regions.end(), [&](const NmiRegion &r) {
                return a >= r.address && uint64_t{a} + n <= uint64_t{r.address} + r.size;
            });
            if (n == 0)
                status = kBadLength;
            else if (!inside)
                status = kBadAddress;
            else
                for (uint32_t i = 0; i < n; ++i)
                    out.push_back(nmi_device_memory_byte(a + i));
            break;
        }
        case 9: {
            const uint32_t diag = qb::load_be32(&args[0]), width = qb::load_be32(&args[8]);
            // Only the arguments are checked. Without a forced status a valid request succeeds and
            // writes no results.
            if (diag != 1)
                status = kUnknownDiag;
            else if (width != 1 && width != 2 && width != 4)
                status = kBadSetWidth;
            break;
        }
        case 0xFF:
            break;
        default:
            status = kUnknownCommand;
        }
        // A forced status replaces the real one after the command has run, and its row is used up.
        // Any non-zero status then also holds back the results, except for command 9.
        for (auto it = statuses.begin(); it != statuses.end(); ++it) {
            if (it->command == cmd && it->nth == nth) {
                status = it->status;
                statuses.erase(it);
                break;
            }
        }
        // The failure words go at offsets 16, 20, 24 and 28 of the results as address, expected
        // value, value read and width, for any non-zero status, including a refused width.
        if (cmd == 9 && status != kOk) {
            out.assign(32, 0);
            for (int i = 0; i < 4; ++i)
                qb::store_be32(&out[16 + 4 * i], fail[i]);
        }
        if (!out.empty() && (status == kOk || cmd == 9))
            acc.write(data, out);
        // Leaves the loop. The 0x40 0x40 signature is cleared too, so the block no longer shows a
        // halted board, and later writes are ignored until the next NMI.
        if (cmd == 0xFF) {
            loop = false;
            acc.write(block, Bytes{0, status, 0, 0});
            return;
        }
        // The command byte is cleared last. A host waiting for it to become 0 then finds the
        // results and status already in place.
        acc.write(block + 1, Bytes{status, 0x40, 0x40});
        acc.write(block, Bytes{0});
    }
};

NmiLoop::NmiLoop() : st_(std::make_shared<State>()) {
    // Each register starts with a different value, 0x1000 to 0x1025, so a mix-up in their order
    // shows.
    for (size_t i = 0; i < st_->regs.size(); ++i)
        st_->regs[i] = 0x1000 + static_cast<uint32_t>(i);
}

std::pair<uint32_t, uint32_t> NmiLoop::watch(uint32_t device_id) const {
    const uint32_t b = block_of(device_id);
    return {b, b + 1};
}

void NmiLoop::on_nmi(BoardAccess &acc) {
    std::lock_guard<std::mutex> g(st_->mu);
    if (st_->loop)
        return; // already halted in its loop
    // Raised before the delay is looked at, so a second NMI cancels a signature still on its way
    // and the wait starts again. With a negative delay the board never signs and never enters the
    // loop.
    const uint64_t gen = ++st_->generation;
    if (st_->signature_delay < 0)
        return;
    auto st = st_;
    acc.after(st_->signature_delay, [st, gen](BoardAccess &a) {
        std::lock_guard<std::mutex> g2(st->mu);
        if (st->generation != gen)
            return;
        // Command byte 0, status 0, then the signature. Commands are accepted only once loop is
        // set with it.
        a.write(block_of(a.device_id()), Bytes{0, 0, 0x40, 0x40});
        st->loop = true;
    });
}

void NmiLoop::on_forced_boot(BoardAccess &acc) {
    std::lock_guard<std::mutex> g(st_->mu);
    // Cancels a pending signature and any delayed command, so neither can write into the block
    // after the boot.
    ++st_->generation;
    st_->loop = false;
    acc.write(block_of(acc.device_id()), Bytes(4, 0));
}

void NmiLoop::on_write(BoardAccess &acc, uint32_t, const Bytes &) {
    std::lock_guard<std::mutex> g(st_->mu);
    if (!st_->loop)
        return;
    // The byte is read back from the block, so the written range and data are not needed. A 0
    // means no command is waiting.
    const uint8_t cmd = acc.read(block_of(acc.device_id()), 1)[0];
    if (cmd == 0)
        return;
    auto d = st_->delays.find(cmd);
    // A missing, zero or negative delay runs the command at once, inside the write.
    if (d == st_->delays.end() || d->second <= 0) {
        st_->run(acc, cmd);
        return;
    }
    auto st = st_;
    const uint64_t gen = st_->generation;
    acc.after(d->second, [st, gen, cmd](BoardAccess &a) {
        std::lock_guard<std::mutex> g2(st->mu);
        // The loop test is needed as well, since the exit command 0xFF leaves the loop without
        // raising generation.
        if (st->generation == gen && st->loop)
            st->run(a, cmd);
    });
}

void NmiLoop::set_signature_delay_ms(int ms) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->signature_delay = ms;
}
void NmiLoop::set_registers(const std::array<uint32_t, 38> &regs) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->regs = regs;
}
void NmiLoop::set_memory_mb(uint32_t mb) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->mem_mb = mb;
}
void NmiLoop::set_kernel_address(const std::array<uint8_t, 4> &bytes) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->kernel = bytes;
}
void NmiLoop::set_regions(const std::vector<NmiRegion> &regions) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->regions = regions;
}
void NmiLoop::set_diag_failure(uint32_t address, uint32_t expected, uint32_t read, uint32_t width) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->fail[0] = address, st_->fail[1] = expected, st_->fail[2] = read, st_->fail[3] = width;
}
void NmiLoop::status_next(uint8_t command, int nth, uint8_t status) {
    std::lock_guard<std::mutex> g(st_->mu);
    // nth counts from now: if the command has run three times, nth 1 hits its fourth run.
    st_->statuses.push_back({command, nth + st_->seen[command], status});
}
void NmiLoop::set_command_delay_ms(uint8_t command, int ms) {
    std::lock_guard<std::mutex> g(st_->mu);
    st_->delays[command] = ms;
}
bool NmiLoop::in_loop() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->loop;
}
std::vector<uint8_t> NmiLoop::commands() const {
    std::lock_guard<std::mutex> g(st_->mu);
    return st_->ran;
}

QBSIM_BOARD_HOOK("NMI loop", [](int) { return std::make_shared<NmiLoop>(); });

} // namespace qbsim
