// Byte-order tables of the M3UA management records, and the library's transaction policy.
#ifndef M3UA_TABLES_H
#define M3UA_TABLES_H

#include "mgmt.h"
#include "recconv.h"

namespace m3ua {

constexpr uint16_t kRecordSize = 1484;
constexpr uint8_t kEntity = 0x15;
constexpr uint16_t kPayload = 56;
constexpr uint16_t kStatusRecord = 8; // status records sit at payload 8
constexpr uint16_t kStatsRecord = 20; // statistics records at payload 20

// Request and confirm codes.
enum : uint8_t { kCfgReq = 1, kCfgCfm = 2, kStaReq = 3, kStaCfm = 4, kStsReq = 6, kStsCfm = 7, kCtlReq = 9, kCtlCfm = 10 };

extern const adm::FieldTable kGenCfg, kNSapCfg, kNwkCfg, kSctSapCfg, kPspCfg, kPsCfg, kRteCfg;
extern const adm::FieldTable kGenState, kNSapState, kAddrTransState, kDpcState, kRteState, kSysIdState, kPspState,
    kSctSapState, kPsState, kRkState, kPspRkIdState;
extern const adm::FieldTable kGenCounters, kNSapCounters, kSctSapCounters, kPspCounters;

const adm::MgmtPolicy &policy();

} // namespace m3ua

#endif
