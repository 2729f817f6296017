// The data-path double and the manager driver of ss7_double.h.
#include "ss7_double.h"

#include "qb_bytes.h"
#include "sccpsvc.h"

#include <algorithm>
#include <cstring>
#include <deque>

// Declared by hand because the manager is linked into this program; the Manager constructor calls
// it in place of the framework's loading.
extern "C" int sccInitializeManager(void);

namespace ss7double {
namespace {

// The double has a single path, and start, get and close refuse any other handle.
constexpr uint32_t kPath = 1;

// Shared by the test-side functions and the ss7Chn calls: push fills waiting and ss7ChnGetData
// empties it, ss7ChnSend fills sent. context and channel are kept just to be handed back to rx.
struct State {
    bool open = false;
    uint32_t context = 0;
    Ss7ChnRxCallback rx = nullptr;
    void *channel = nullptr;
    std::deque<Bytes> waiting;
    std::vector<Bytes> sent;
};

State &state() {
    static State s;
    return s;
}

void quiet(const OrvReport *, void *) {}

} // namespace

// Does not tell the manager. Close the Manager first, since its close does nothing once path_open
// is false.
void reset() { state() = State{}; }
// Queues silently; the manager learns of the frame when announce is called or when it next reads
// the path.
void push(Bytes frame) { state().waiting.push_back(std::move(frame)); }
size_t waiting() { return state().waiting.size(); }
const std::vector<Bytes> &sent() { return state().sent; }
bool path_open() { return state().open; }

// Runs the callback on the test's own thread, so its effects are complete on return. Without an
// open path it does nothing.
void announce() {
    State &s = state();
    if (s.open && s.rx)
        s.rx(kPath, s.context, s.channel);
}

// The length word is taken from the real size, but start and end are written as given, even when
// they do not fit, so tests can build broken frames. Four data bytes make a 16-byte frame.
Bytes board_frame(uint16_t start, uint16_t end, const Bytes &data) {
    Bytes f(12 + data.size(), 0);
    f[2] = 0x1e;
    f[3] = 1;
    qb::store_u16(&f[4], static_cast<uint16_t>(12 + data.size()));
    qb::store_be16(&f[8], start);
    qb::store_be16(&f[10], end);
    std::copy(data.begin(), data.end(), f.begin() + 12);
    return f;
}

Manager::Manager() {
    orvSetReportSink(quiet, nullptr);
    // The registration outlives a Manager, so later instances find the table and skip the
    // initializer.
    if (!orvGetManagerTable("SCCPKIT"))
        sccInitializeManager();
    table_ = orvGetManagerTable("SCCPKIT");
    if (table_ && table_->attachServiceManager(0, 0, &device_) == 0)
        table_->openServiceManager(0, device_, &channel_);
}

// Undoes the constructor in reverse: service, channel, device. Each step is skipped if its part
// was never created.
Manager::~Manager() {
    if (!table_)
        return;
    if (channel_) {
        close();
        table_->closeServiceManager(0, channel_);
    }
    if (device_)
        table_->detachServiceManager(0, device_);
}

int Manager::open(uint32_t depth) {
    // The constructor cannot return an error, so a failed setup surfaces here.
    if (!channel_)
        return ORVERR_OUT_OF_MEMORY;
    ServiceBlock block{};
    uint32_t *w = block.args.word;
    w[SCCP_ARG_BOARD] = 1;
    w[SCCP_ARG_INSTANCE] = 5;
    w[SCCP_ARG_DEPTH] = depth;
    return table_->openService(0, channel_, 0, 0, 0, &block);
}

// Passes the size word on unchanged, even one that disagrees with the buffer. *primitive is also
// written after a failed get, with whatever word 4 then holds.
int Manager::get(uint32_t size, void *buffer, uint32_t *primitive) {
    DispatchCommand cmd{};
    cmd.id = SCCPCMD_GET_MSG;
    cmd.size = size;
    cmd.buffer = buffer;
    cmd.serviceId = SCCP_SERVICE_ID;
    const int rc = table_->processCommand(0, channel_, &cmd);
    if (primitive)
        *primitive = cmd.word4;
    return rc;
}

// Returns 0 without calling the manager when the path is not open, so TearDown and the destructor
// can both close.
int Manager::close() { return path_open() ? table_->closeService(0, channel_) : 0; }

} // namespace ss7double

// --- the data path ---

extern "C" {

// Refuses a second open until the path is closed, and ignores the congestion callback.
int ss7ChnOpen(uint32_t context, uint8_t, uint8_t, uint16_t depth, Ss7ChnRxCallback rx, Ss7ChnCongCallback,
               void *channel, uint32_t *path) {
    using ss7double::state;
    if (!path || !rx || depth == 0)
        return SS7CHN_ERR_ARGUMENT;
    if (state().open)
        return SS7CHN_ERR_IN_USE;
    state().open = true;
    state().context = context;
    state().rx = rx;
    state().channel = channel;
    *path = ss7double::kPath;
    return 0;
}

int ss7ChnStart(uint32_t, uint32_t path) { return path == ss7double::kPath ? 0 : SS7CHN_ERR_HANDLE; }

// The buffer belongs to the caller until ss7ChnSend takes it and frees it.
int ss7ChnAllocateBuffer(uint32_t, void **buffer) {
    if (!buffer)
        return SS7CHN_ERR_ARGUMENT;
    *buffer = new uint8_t[SS7CHN_FRAME_BYTES]();
    return 0;
}

int ss7ChnSend(uint32_t, void *buffer) {
    auto *f = static_cast<uint8_t *>(buffer);
    // The length is the frame's own host-order word, capped so that the copy stays within the
    // allocated buffer.
    const size_t n = std::min<size_t>(qb::load_u16(f + 4), SS7CHN_FRAME_BYTES);
    ss7double::state().sent.emplace_back(f, f + n);
    delete[] f;
    return 0;
}

// *length is the reader's maximum on entry and the byte count on return, with 0 for an empty path.
// A longer frame loses its tail for good: 1512 bytes read with a maximum of 1414 deliver 1414, and
// the frame is gone.
int ss7ChnGetData(uint32_t path, void *buffer, int16_t *length) {
    using ss7double::state;
    if (!buffer || !length || *length <= 0)
        return SS7CHN_ERR_ARGUMENT;
    if (path != ss7double::kPath || !state().open)
        return SS7CHN_ERR_HANDLE;
    if (state().waiting.empty()) {
        *length = 0;
        return 0;
    }
    const ss7double::Bytes f = std::move(state().waiting.front());
    state().waiting.pop_front();
    const size_t n = std::min(f.size(), static_cast<size_t>(*length));
    if (n)
        std::memcpy(buffer, f.data(), n);
    *length = static_cast<int16_t>(n);
    return 0;
}

int ss7ChnGetStat(uint32_t, Ss7ChnStats *stats, uint8_t) {
    if (!stats)
        return SS7CHN_ERR_ARGUMENT;
    *stats = Ss7ChnStats{};
    return 0;
}

int ss7ChnClose(uint32_t, uint32_t path) {
    if (path != ss7double::kPath || !ss7double::state().open)
        return SS7CHN_ERR_HANDLE;
    // Frames still waiting are lost with the path, while those already sent remain for the test to
    // inspect until reset.
    ss7double::state().open = false;
    ss7double::state().waiting.clear();
    return 0;
}

int ss7ChnSetBoardCongestion(uint32_t, uint8_t) { return 0; }

} // extern "C"
