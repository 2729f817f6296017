// Byte-order tables of the ISUP management records, and the library's transaction policy.
#ifndef ISUP_TABLES_H
#define ISUP_TABLES_H

#include "mgmt.h"
#include "recconv.h"

namespace isupadm {

constexpr uint16_t kRecordSize = 352;
constexpr uint16_t kBodyLength = 316; // the layer body without the header's own 36 bytes
constexpr uint8_t kEntity = 0x14;

// Request codes (the confirm code is only tested for 0xff).
enum : uint8_t { kCfgReq = 60, kStaReq = 64, kStsReq = 68, kCtlReq = 76 };

extern const adm::FieldTable kGenCfg, kUSapCfg, kNSapCfg, kCircCfg, kRouteCfg;
extern const adm::FieldTable kNSapCounters, kCircCounters, kCircState;

const adm::MgmtPolicy &policy();

} // namespace isupadm

#endif
