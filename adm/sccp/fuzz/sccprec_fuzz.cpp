// libFuzzer target of the conversion of SCCP records read back from a board.
#include "rec_fuzz.h"
#include "sccp_tables.h"

extern "C" int bSccpMgmtDebug;
int bSccpMgmtDebug = 0; // the library's trace switch, which the tables' policy refers to

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    admtest::fuzz_records(data, size,
                          {&sccp::kGenCfg, &sccp::kUSapCfg, &sccp::kNSapCfg, &sccp::kAddrCfg, &sccp::kRouteCfg,
                           &sccp::kGenCounters, &sccp::kUSapCounters, &sccp::kNSapCounters, &sccp::kUSapState});
    return 0;
}
