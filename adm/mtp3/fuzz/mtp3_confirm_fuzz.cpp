// Arbitrary confirm bytes into every MTP3 call that reads a record back, through the management
// transaction's header checks and the record conversion engine. The board channel and the
// management-channel calls are doubles of the target's own: the confirm is what chn_wait_msg
// delivers. Input: byte 0 the call, byte 1 how the wait ends (a confirm, cut, timeout, failure),
// the rest the confirm. The caller's record is a heap block of its exact size, so a write past it
// is caught; a failed call leaves it as it was.
#include "mtp3adm.h"

#include "mgmt_channel_doubles.h"

namespace {

using mgmt_fuzz::call;
using mgmt_fuzz::require;

using Call = void (*)();
const Call kCalls[] = {
    [] { call<Mtp3GenConfig>([](auto *r) { return Mtp3GetGenCfg(1, r); }); },
    [] { call<Mtp3NSapConfig>([](auto *r) { return Mtp3GetNSapCfg(1, r, 2); }); },
    [] { call<Mtp3LinkConfig>([](auto *r) { return Mtp3GetLinkCfg(1, r, 3); }); },
    [] { call<Mtp3LinkSetConfig>([](auto *r) { return Mtp3GetLinkSetCfg(1, r, 4); }); },
    [] { call<Mtp3RouteConfig>([](auto *r) { return Mtp3GetRouteCfg(1, r, 0x010203, 0x010101); }); },
    [] { call<Mtp3GenState>([](auto *r) { return Mtp3GenStatus(1, r); }); },
    [] { call<Mtp3NSapState>([](auto *r) { return Mtp3NSapStatus(1, 2, r); }); },
    [] { call<Mtp3LinkState>([](auto *r) { return Mtp3LinkStatus(1, 3, r); }); },
    [] { call<Mtp3LinkSetState>([](auto *r) { return Mtp3LinkSetStatus(1, 4, r); }); },
    [] { call<Mtp3RouteState>([](auto *r) { return Mtp3RouteStatus(1, 0x010203, 0x010101, r); }); },
    [] { call<Mtp3GenCounters>([](auto *r) { return Mtp3GenStats(1, r, 0); }); },
    [] { call<Mtp3LinkCounters>([](auto *r) { return Mtp3LinkStats(1, 3, r, 1); }); },
    [] { call<Mtp3LinkSetCounters>([](auto *r) { return Mtp3LinkSetStats(1, 4, r, 0); }); },
    [] { call<Mtp3RouteCounters>([](auto *r) { return Mtp3RouteStats(1, 0x010203, 0x010101, r, 0); }); },
    [] {
        Mtp3GenConfig rec{};
        Mtp3InitGenCfg(&rec, 0x010101);
        Mtp3SetGenCfg(1, &rec);
    },
    [] { Mtp3MgmtCtrl(1, 3, 1); },
};
constexpr size_t kCallCount = sizeof kCalls / sizeof kCalls[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t n) {
    static const bool open = Mtp3MgmtInit(1, 0x15, 0) == 0;
    require(open);
    if (n < 2)
        return 0;
    const size_t which = in[0] % kCallCount;
    mgmt_fuzz::wait = in[1];
    mgmt_fuzz::confirm.assign(in + 2, in + n);
    kCalls[which]();
    return 0;
}
