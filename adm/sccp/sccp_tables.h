// Byte-order tables of the SCCP management records, and the library's transaction policy.
#ifndef SCCP_TABLES_H
#define SCCP_TABLES_H

#include "mgmt.h"
#include "recconv.h"

namespace sccp {

constexpr uint16_t kRecordSize = 532;
constexpr uint8_t kEntity = 0x1e;

// Request and confirm codes.
enum : uint8_t {
    kCfgReq = 60, kCfgCfm = 61,
    kStaReq = 64, kStaCfm = 65,
    kStsReq = 68, kStsCfm = 69,
    kCtlReq = 76, kCtlCfm = 77
};

extern const adm::FieldTable kGenCfg, kUSapCfg, kNSapCfg, kAddrCfg, kRouteCfg;
extern const adm::FieldTable kGenCounters, kUSapCounters, kNSapCounters, kUSapState;

const adm::MgmtPolicy &policy();

} // namespace sccp

#endif
