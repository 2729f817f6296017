// libFuzzer target of the conversion of SCCP records read back from a board: any bytes as each
// record, in board order, converted to host order; the counts they carry must never take the
// conversion past the record.
#include "recconv.h"
#include "sccp_tables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int bSccpMgmtDebug;
int bSccpMgmtDebug = 0; // the library's trace switch, which the tables' policy refers to

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const adm::FieldTable *const tables[] = {&sccp::kGenCfg,      &sccp::kUSapCfg,      &sccp::kNSapCfg,
                                             &sccp::kAddrCfg,     &sccp::kRouteCfg,     &sccp::kGenCounters,
                                             &sccp::kUSapCounters, &sccp::kNSapCounters, &sccp::kUSapState};
    constexpr size_t kGuard = 64;
    for (const adm::FieldTable *t : tables) {
        uint8_t buf[512 + kGuard];
        std::memset(buf, 0xA5, sizeof buf);
        std::memcpy(buf, data, size < t->size ? size : t->size);
        adm::convert_record(*t, buf, t->size, adm::Dir::ToHost);
        for (size_t i = t->size; i < t->size + kGuard; ++i)
            if (buf[i] != 0xA5)
                std::abort();
    }
    return 0;
}
