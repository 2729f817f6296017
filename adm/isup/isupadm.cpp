// libisupadm: the ISUP calls, each a thin entry into the shared request builders and the field
// tables. Board 0 takes its header words and records in host order.
#include "isupadm.h"

#include "isup_tables.h"
#include "request.h"

#include <cstring>

namespace {

using namespace isupadm;
using adm::Request;

// One slot table for the whole library: Init and Term open and close slots here, and lib() hands
// the same table to the requests. A call on a board that has no open slot fails instead of opening
// one.
adm::MgmtTable g_boards;

// Built on the first call, so policy(), which is defined elsewhere, is not needed during static
// initialisation. Later calls share the one object.
const adm::Requester &lib() {
    static const adm::Requester r{policy(), g_boards, kEntity, adm::layer_header(adm::hdr::kGetFlag)};
    return r;
}

// A cleared request in the board's byte order.
Request request(uint8_t board, uint8_t cls, uint16_t element, uint16_t instance = 0, bool get = false) {
    Request r(lib(), board, cls, element, instance, get);
    // Switched before the request is handed back, so the words and records that callers add
    // afterwards already go out in host order.
    if (board == 0)
        r.host_order();
    return r;
}

// Shared path of the five record setters. Sets and Gets use the same request code and class; the
// Get flag in the header, left clear here, is what tells them apart.
MgmtResult set_cfg(uint8_t board, uint16_t element, uint16_t instance, const void *record, const adm::FieldTable &t) {
    Request r = request(board, adm::kClassConfig, element, instance);
    r.put(record, t);
    return r.run(kCfgReq, 0);
}

// Takes a request that is already built, because the circuit Get has to write its key into the
// payload before the request is sent.
MgmtResult get_cfg(Request &r, void *out, const adm::FieldTable &t) { return r.read_back(kCfgReq, 0, out, t); }

// The circuit actions and the layer's controls: element, action, sub-action, word 32 and what goes
// to the argument at byte 48.
enum class Arg : uint8_t { None, Circuit, Mask };
// The enumerators are indices into kCtl, so a new one needs its row at the same position.
enum Ctl : uint8_t { kReset, kValidate, kBlock, kUnblock, kDelete, kQuiet, kBilling, kStatus, kTrace };
struct CtlRow {
    uint16_t element;
    // control() picks one of the two by its on argument. Rows without an off state repeat the same
    // action in both.
    uint8_t action_on, action_off, sub_action;
    uint16_t word32;
    // control() only compares this with None; Circuit and Mask are sent the same way and differ
    // just for the reader.
    Arg arg;
};
// Rows follow the order of Ctl. Inserting a row in the middle without its enumerator would shift
// every later control to a wrong action.
constexpr CtlRow kCtl[] = {
    {ISUP_ELEM_CIRCUIT, 4, 4, 1, 0, Arg::Circuit},  // reset
    {ISUP_ELEM_CIRCUIT, 13, 13, 1, 0, Arg::Circuit}, // validate
    {ISUP_ELEM_CIRCUIT, 2, 2, 1, 1, Arg::Circuit},  // block
    {ISUP_ELEM_CIRCUIT, 1, 1, 1, 1, Arg::Circuit},  // unblock
    {ISUP_ELEM_CIRCUIT, 7, 7, 1, 0, Arg::Circuit},  // delete
    {ISUP_ELEM_CIRCUIT, 16, 16, 3, 0, Arg::None},   // quiet reset
    {ISUP_ELEM_GEN, 1, 2, 2, 0, Arg::None},         // billing
    {ISUP_ELEM_GEN, 1, 2, 3, 0, Arg::None},         // status
    {ISUP_ELEM_GEN, 1, 2, 4, 0, Arg::Mask},         // trace
};

// Builds a control request from one row. Trace off with mask 0x1301 takes the last row: element 1,
// action 2 at byte 44, sub-action 4 at byte 45 and the mask at byte 48.
MgmtResult control(uint8_t board, Ctl which, bool on, uint32_t arg = 0) {
    const CtlRow &c = kCtl[which];
    Request r = request(board, adm::kClassControl, c.element);
    r.word(adm::hdr::kStatus, c.word32);
    r.bytes()[adm::hdr::kAction] = on ? c.action_on : c.action_off;
    r.bytes()[adm::hdr::kSubAction] = c.sub_action;
    // For a row with None the argument bytes stay cleared, whatever arg holds.
    if (c.arg != Arg::None)
        r.word32(adm::hdr::kArgument, arg);
    return r.run(kCtlReq, 0);
}

// A circuit request: the circuit id's high half in the instance word, its low half at 32.
Request circuit_request(uint8_t board, uint8_t cls, uint32_t circuit) {
    // Circuit 0x00020005 gives instance 2 here and 5 in the word at 32. Status and statistics use
    // this key; the controls carry the id whole in the argument instead.
    Request r = request(board, cls, ISUP_ELEM_CIRCUIT, static_cast<uint16_t>(circuit >> 16));
    r.word(adm::hdr::kStatus, static_cast<uint16_t>(circuit & 0xFFFF));
    return r;
}

// The statistics reset word: 1 keeps the counters, 0 (the plain calls) resets them.
void keep_word(Request &r, bool keep) { r.word(adm::hdr::kGetFlag, keep ? 1 : 0); }

// Reads into a local record first, because the caller's gap bytes must survive and a plain read
// into out would cover them.
MgmtResult nsap_stats(uint8_t board, uint16_t nsap, IsupNSapCounters *out, bool keep) {
    Request r = request(board, adm::kClassStats, ISUP_ELEM_NSAP, nsap);
    keep_word(r, keep);
    IsupNSapCounters got;
    const MgmtResult rc = r.read_back(kStsReq, 0, &got, kNSapCounters);
    // Returning before the copies leaves out untouched when the request fails.
    if (rc != 0)
        return rc;
    // Bytes 148..163 of out keep what they held.
    std::memcpy(out, &got, offsetof(IsupNSapCounters, gap));
    // The first copy ends at 16 + 33 * 4 = 148 and this one starts at 164, after the 16 gap bytes,
    // and runs to 296, the end of the record.
    std::memcpy(out->counters2, got.counters2, sizeof got.counters2);
    return 0;
}

// This record has no gap to preserve, so it is read straight into out.
MgmtResult circuit_stats(uint8_t board, uint32_t circuit, IsupCircCounters *out, bool keep) {
    Request r = circuit_request(board, adm::kClassStats, circuit);
    keep_word(r, keep);
    return r.read_back(kStsReq, 0, out, kCircCounters);
}

// The reserved byte is not written here; it is zero because each Init function clears its record
// before setting timers.
void timer(IsupTimer &t, uint8_t enable, uint16_t value) {
    t.enable = enable;
    t.value = value;
}

// Selects the longer timer defaults in isupInitUSapCfg. A switch type not listed falls to the
// shorter ones, ISUP_SW_ITUBICC among them.
bool itu_family(IsupSwitchType s) {
    switch (s) {
    case ISUP_SW_ITU: case ISUP_SW_ITUBLUE: case ISUP_SW_Q767: case ISUP_SW_JNTT:
    case ISUP_SW_ITU97: case ISUP_SW_ETSIV2: case ISUP_SW_ETSIV3:
        return true;
    default:
        return false;
    }
}

// The list of itu_family plus ISUP_SW_ITUBICC. The two must stay separate: that type takes 32 here
// but the non-ITU timers there.
bool numresind_32(IsupSwitchType s) {
    switch (s) {
    case ISUP_SW_ITU: case ISUP_SW_ITUBLUE: case ISUP_SW_Q767: case ISUP_SW_JNTT:
    case ISUP_SW_ITU97: case ISUP_SW_ETSIV2: case ISUP_SW_ETSIV3: case ISUP_SW_ITUBICC:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" {

// Calling this on a slot that is already open closes the old channel and opens a new one.
MgmtResult isupInitMgmtAPI(uint8_t board, uint8_t srcEntity) {
    return adm::mgmt_init(policy(), g_boards, board, srcEntity, 0);
}

MgmtResult isupTermMgmtAPI(uint8_t board) { return adm::mgmt_term(policy(), g_boards, board); }

void isupInitGenCfg(IsupGenConfig *r, uint32_t opc) {
    if (!r)
        return;
    // Clears the pads and reserved bytes too, since the whole record is sent and not just the
    // named fields.
    std::memset(r, 0, sizeof *r);
    r->maxSaps = 1;
    r->maxNSaps = 1;
    r->maxGroups = 32;
    r->maxRoutes = 16;
    r->maxCircuits = 96;
    r->maxCallRefs = 16;
    r->opc = opc;
    r->upperLimit = 3;
    r->lowerLimit = 2;
    r->timerRes = 10;
    // Onset and abate alternate, in the order of the pointers below; both arrays must change
    // together. In the q pairs onset lies above abate (600/400), in the m pairs below it (20/25).
    const uint16_t cong[12] = {600, 400, 900, 700, 1200, 1000, 20, 25, 10, 15, 5, 8};
    uint16_t *c[12] = {&r->qCongOnset1, &r->qCongAbate1, &r->qCongOnset2, &r->qCongAbate2,
                       &r->qCongOnset3, &r->qCongAbate3, &r->mCongOnset1, &r->mCongAbate1,
                       &r->mCongOnset2, &r->mCongAbate2, &r->mCongOnset3, &r->mCongAbate3};
    for (size_t i = 0; i < 12; ++i)
        *c[i] = cong[i];
    timer(r->t18, 1, 12);
    timer(r->t19, 1, 60);
    timer(r->t20, 1, 12);
    timer(r->t21, 1, 60);
    timer(r->t22, 1, 12);
    timer(r->t23, 1, 60);
    timer(r->t28, 1, 10);
    timer(r->timer104, 1, 5);
    timer(r->tgres, 1, 5);
    r->byte116 = 47;
    r->traceFlags = ISUP_TRACE_ERROR;
    r->txmonTimeout = 2000;
    r->slsFromCics = 1;
}

MgmtResult isupGenCfg(uint8_t board, const IsupGenConfig *record) {
    return set_cfg(board, ISUP_ELEM_GEN, 0, record, kGenCfg);
}

MgmtResult isupGetGenCfg(uint8_t board, IsupGenConfig *out) {
    Request r = request(board, adm::kClassConfig, ISUP_ELEM_GEN, 0, true);
    return get_cfg(r, out, kGenCfg);
}

// ISUP_SW_ITU97 gets t1 = 15, t5 = 300, t17 = 300 and tccr = 240; ISUP_SW_ANSI92 gets 12, 60, 60
// and 20. The other timers do not depend on the switch type.
void isupInitUSapCfg(IsupUSapConfig *r, IsupSwitchType switchType) {
    if (!r)
        return;
    std::memset(r, 0, sizeof *r);
    r->switchType = static_cast<uint16_t>(switchType);
    r->maxUser2User = 20;
    r->byte99 = 1;
    const bool itu = itu_family(switchType);
    timer(r->t1, 1, itu ? 15 : 12);
    timer(r->t2, 0, 0);
    timer(r->t5, 1, itu ? 300 : 60);
    timer(r->t6, 1, 30);
    timer(r->t7, 1, 25);
    timer(r->t8, 1, 12);
    timer(r->t9, 1, 180);
    timer(r->t16, 1, 15);
    timer(r->t17, 1, itu ? 300 : 60);
    timer(r->t31, 0, 0);
    timer(r->t33, 1, 15);
    timer(r->tccr, 1, itu ? 240 : 20);
    timer(r->t27, 1, 240);
    timer(r->t34, 1, 15);
    timer(r->tex, 0, 0);
    timer(r->tcrm, 1, 4);
    timer(r->tcra, 1, 10);
}

MgmtResult isupUSapCfg(uint8_t board, const IsupUSapConfig *record, uint16_t sap) {
    return set_cfg(board, ISUP_ELEM_USAP, sap, record, kUSapCfg);
}

MgmtResult isupGetUSapCfg(uint8_t board, IsupUSapConfig *out, uint16_t sap) {
    Request r = request(board, adm::kClassConfig, ISUP_ELEM_USAP, sap, true);
    return get_cfg(r, out, kUSapCfg);
}

void isupInitNSapCfg(IsupNSapConfig *r, IsupSwitchType switchType) {
    if (!r)
        return;
    std::memset(r, 0, sizeof *r);
    r->switchType = static_cast<uint16_t>(switchType);
    r->ssf = 2;
    r->mtpEntity = 0x15;
    // Deliberately above 32, so that isupNSapCfg fills in the board unless the caller sets an
    // instance.
    r->mtpInstance = 33;
    r->numResInd = numresind_32(switchType) ? 32 : 24;
}

MgmtResult isupNSapCfg(uint8_t board, IsupNSapConfig *record, uint16_t nsap) {
    // The replacement stays in the caller's record. A record first sent to board 1 then holds 1,
    // which is not above 32, so sending it to board 2 still names instance 1.
    if (record->mtpInstance > 32)
        record->mtpInstance = board;
    return set_cfg(board, ISUP_ELEM_NSAP, nsap, record, kNSapCfg);
}

MgmtResult isupGetNSapCfg(uint8_t board, IsupNSapConfig *out, uint16_t nsap) {
    // Written before the request, so unlike the other Gets this one changes two fields of out even
    // when the read fails.
    out->mtpInstance = board;
    out->mtpSap = nsap;
    Request r = request(board, adm::kClassConfig, ISUP_ELEM_NSAP, nsap, true);
    return get_cfg(r, out, kNSapCfg);
}

// Circuit id and CIC both start at 1 and the switch type is fixed, so a caller configuring several
// circuits must set these in each record.
void isupInitCircCfg(IsupCircConfig *r, uint32_t dpc) {
    if (!r)
        return;
    std::memset(r, 0, sizeof *r);
    r->circuitId = 1;
    r->cic = 1;
    r->switchType = ISUP_SW_ANSI92;
    r->dpc = dpc;
    r->ssf = 255;
    timer(r->t4, 0, 0);
    timer(r->t12, 1, 12);
    timer(r->t13, 1, 60);
    timer(r->t14, 1, 12);
    timer(r->t15, 1, 60);
    timer(r->t37, 1, 30);
    timer(r->tpause, 1, 2);
    timer(r->tval, 1, 30);
}

MgmtResult isupCircCfg(uint8_t board, const IsupCircConfig *record) {
    return set_cfg(board, ISUP_ELEM_CIRCUIT, 0, record, kCircCfg);
}

MgmtResult isupGetCircCfg(uint8_t board, IsupCircConfig *out, uint32_t circuit) {
    Request r = request(board, adm::kClassConfig, ISUP_ELEM_CIRCUIT, 0, true);
    // The key goes where circuitId lies in the record, at payload 0, as one 32-bit word; the
    // instance stays 0, as it does in the set.
    r.word32(adm::hdr::kPayload, circuit);
    return get_cfg(r, out, kCircCfg);
}

void isupInitRouteCfg(IsupRouteConfig *r) {
    if (r)
        std::memset(r, 0, sizeof *r);
}

MgmtResult isupRouteCfg(uint8_t board, const IsupRouteConfig *record) {
    return set_cfg(board, ISUP_ELEM_ROUTE, 0, record, kRouteCfg);
}

MgmtResult isupGetRouteCfg(uint8_t board, IsupRouteConfig *out) {
    Request r = request(board, adm::kClassConfig, ISUP_ELEM_ROUTE, 0, true);
    return get_cfg(r, out, kRouteCfg);
}

MgmtResult isupResetCircuit(uint8_t board, uint32_t circuit) { return control(board, kReset, true, circuit); }
MgmtResult isupValidateCircuit(uint8_t board, uint32_t circuit) { return control(board, kValidate, true, circuit); }
MgmtResult isupBlockCircuit(uint8_t board, uint32_t circuit) { return control(board, kBlock, true, circuit); }
MgmtResult isupUnblockCircuit(uint8_t board, uint32_t circuit) { return control(board, kUnblock, true, circuit); }
MgmtResult isupDeleteCircuit(uint8_t board, uint32_t circuit) { return control(board, kDelete, true, circuit); }
MgmtResult isupQuietReset(uint8_t board) { return control(board, kQuiet, true); }
// Any non-zero value means on, so 5 sends action 1 just as 1 does.
MgmtResult isupBillingControl(uint8_t board, uint8_t on) { return control(board, kBilling, on != 0); }
MgmtResult isupStatusControl(uint8_t board, uint8_t on) { return control(board, kStatus, on != 0); }
// The mask is sent when switching off as well as on.
MgmtResult isupTraceControl(uint8_t board, uint8_t on, uint32_t mask) { return control(board, kTrace, on != 0, mask); }

MgmtResult isupNSapStats(uint8_t board, uint16_t nsap, IsupNSapCounters *out) { return nsap_stats(board, nsap, out, false); }
MgmtResult isupNSapStatsEx(uint8_t board, uint16_t nsap, IsupNSapCounters *out, uint8_t reset) {
    // The sense is inverted: reset 0 writes 1 to keep the counters, and any other value writes 0.
    return nsap_stats(board, nsap, out, reset == 0);
}
MgmtResult isupCircuitStats(uint8_t board, uint32_t circuit, IsupCircCounters *out) {
    return circuit_stats(board, circuit, out, false);
}
MgmtResult isupCircuitStatsEx(uint8_t board, uint32_t circuit, IsupCircCounters *out, uint8_t reset) {
    return circuit_stats(board, circuit, out, reset == 0);
}

MgmtResult isupCircuitStatus(uint8_t board, uint32_t circuit, IsupCircState *out) {
    Request r = circuit_request(board, adm::kClassStatus, circuit);
    return r.read_back(kStaReq, 0, out, kCircState);
}

} // extern "C"
