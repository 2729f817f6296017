// Arbitrary confirm bytes into every ISUP call that reads a record back, on board 1 (big-endian)
// and board 0 (host order), through the transaction's checks and the record conversion engine.
// The board channel and the management-channel calls are doubles of the target's own. Input: byte
// 0 the call and the board, byte 1 how the wait ends, the rest the confirm. The caller's record is
// a heap block of its exact size, so a write past it is caught; a failed call leaves it as it was.
#include "isupadm.h"

#include "mgmt_channel_doubles.h"

#include <memory>

namespace {

uint8_t g_board = 1;

using mgmt_fuzz::call;
using mgmt_fuzz::require;

using Call = void (*)();
const Call kCalls[] = {
    [] { call<IsupGenConfig>([](auto *r) { return isupGetGenCfg(g_board, r); }); },
    [] { call<IsupUSapConfig>([](auto *r) { return isupGetUSapCfg(g_board, r, 1); }); },
    [] { call<IsupCircConfig>([](auto *r) { return isupGetCircCfg(g_board, r, 7); }); },
    [] { call<IsupRouteConfig>([](auto *r) { return isupGetRouteCfg(g_board, r); }); },
    [] { call<IsupNSapCounters>([](auto *r) { return isupNSapStatsEx(g_board, 1, r, 0); }); },
    [] { call<IsupCircCounters>([](auto *r) { return isupCircuitStats(g_board, 0x00020005, r); }); },
    [] { call<IsupCircState>([](auto *r) { return isupCircuitStatus(g_board, 9, r); }); },
    [] {
        auto rec = std::make_unique<IsupNSapConfig>();
        isupGetNSapCfg(g_board, rec.get(), 2);
    },
    [] { isupBlockCircuit(g_board, 3); },
};
constexpr size_t kCallCount = sizeof kCalls / sizeof kCalls[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t n) {
    static const bool open = isupInitMgmtAPI(0, 0x33) == 0 && isupInitMgmtAPI(1, 0x33) == 0;
    require(open);
    if (n < 2)
        return 0;
    const size_t which = (in[0] & 0x7f) % kCallCount;
    g_board = in[0] & 0x80 ? 0 : 1;
    mgmt_fuzz::wait = in[1];
    mgmt_fuzz::confirm.assign(in + 2, in + n);
    kCalls[which]();
    return 0;
}
