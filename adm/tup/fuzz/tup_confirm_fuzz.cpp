// Arbitrary confirm bytes into every TUP call that reads a record back, through the transaction's
// checks and the field maps. The board channel and the management-channel calls are doubles of the
// target's own. Input: byte 0 the call, byte 1 how the wait ends, the rest the confirm. The caller's
// record is a heap block of its exact size, so a write past it is caught; a failed call leaves it
// as it was.
#include "tupadm.h"

#include "mgmt_channel_doubles.h"

namespace {

using mgmt_fuzz::call;
using mgmt_fuzz::require;

using Call = void (*)();
const Call kCalls[] = {
    [] { call<TupGenConfig>([](auto *r) { return TUPGetGenCfg(1, r); }); },
    [] { call<TupUSapConfig>([](auto *r) { return TUPGetUSapCfg(1, r, 1); }); },
    [] { call<TupNSapConfig>([](auto *r) { return TUPGetNSapCfg(1, r, 2); }); },
    [] { call<TupCircConfig>([](auto *r) { return TUPGetCircCfg(1, r, 3); }); },
    [] { call<TupGrpConfig>([](auto *r) { return TUPGetGrpCfg(1, 4, r); }); },
    [] { call<TupRouteConfig>([](auto *r) { return TUPGetRouteCfg(1, r, 5); }); },
    [] { call<TupNSapStats>([](auto *r) { return TUPGetNSapStats(1, 2, r, 0); }); },
    [] { call<TupCircStats>([](auto *r) { return TUPGetCircStats(1, 3, r, 1); }); },
    [] { call<TupGrpStats>([](auto *r) { return TUPGetGrpStats(1, 4, r, 0); }); },
    [] { call<TupCircStatus>([](auto *r) { return TUPGetCircStatus(1, 3, r); }); },
    [] { call<TupGrpStatus>([](auto *r) { return TUPGetGrpStatus(1, 4, r); }); },
    [] { TUPQuietReset(1); },
};
constexpr size_t kCallCount = sizeof kCalls / sizeof kCalls[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t n) {
    static const bool open = TUPInitMgmtAPI(1, 0x40) == 0;
    require(open);
    if (n < 2)
        return 0;
    mgmt_fuzz::wait = in[1];
    mgmt_fuzz::confirm.assign(in + 2, in + n);
    kCalls[in[0] % kCallCount]();
    return 0;
}
