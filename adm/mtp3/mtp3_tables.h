// Byte-order tables of the MTP3 management records, and the library's transaction policy.
#ifndef MTP3_TABLES_H
#define MTP3_TABLES_H

#include "mgmt.h"
#include "recconv.h"

namespace mtp3 {

constexpr uint16_t kRecordSize = 1076;
constexpr uint8_t kEntity = 0x15;

// Request and confirm codes.
enum : uint8_t {
    kCfgReq = 60, kCfgCfm = 61,
    kStaReq = 64, kStaCfm = 65,
    kStsReq = 68, kStsCfm = 69,
    kCtlReq = 76, kCtlCfm = 77
};

extern const adm::FieldTable kGenCfg, kNSapCfg, kLinkCfg, kLinkSetCfg, kRouteCfg;
extern const adm::FieldTable kGenState, kNSapState, kLinkState, kLinkSetState, kRouteState;
extern const adm::FieldTable kGenCounters, kLinkCounters, kLinkSetCounters, kRouteCounters;

const adm::MgmtPolicy &policy();

} // namespace mtp3

#endif
