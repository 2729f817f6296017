// libFuzzer target of the conversion of M3UA records read back from a board.
#include "m3ua_tables.h"
#include "rec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace m3ua;
    admtest::fuzz_records(data, size,
                          {&kGenCfg, &kNSapCfg, &kNwkCfg, &kSctSapCfg, &kPspCfg, &kPsCfg, &kRteCfg, &kGenState,
                           &kNSapState, &kAddrTransState, &kDpcState, &kRteState, &kSysIdState, &kPspState,
                           &kSctSapState, &kPsState, &kRkState, &kPspRkIdState, &kGenCounters, &kNSapCounters,
                           &kSctSapCounters, &kPspCounters});
    return 0;
}
