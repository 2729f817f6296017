// libm3uaadm: the M3UA calls, each a thin entry into the shared request builders and the field
// tables, with the M3UA header's offsets.
#include "m3uaadm.h"

#include "m3ua_tables.h"
#include "qb_bytes.h"
#include "request.h"

#include <cstring>

// Set by the first M3uaMgmtInit and not cleared anywhere in this file, not even by M3uaMgmtTerm.
uint8_t bM3uaMgmtInitialized = 0;
uint16_t M3uadebug = 0;
uint8_t myInst = 0;

namespace {

using namespace m3ua;
using adm::Request;

// The board table behind every call here: M3uaMgmtInit and M3uaMgmtTerm pass it on directly, the
// requests reach it through lib().
adm::MgmtTable g_boards;

// The M3UA header: class 18, entity 24, board 25, element 28, instance 30, get flag 34, payload 56;
// statistics requests carry the reset word at payload 16.
const adm::Requester &lib() {
    // Made on first use, which also makes sure that policy() has been built before its reference
    // is stored.
    static const adm::Requester r{policy(), g_boards, kEntity, {18, 24, 25, 28, 30, 34, kPayload, kPayload + 16}};
    return r;
}

// Header places that only single calls need, so they aren't in the list given to the Requester: 14
// for M3uaSetPspCfg, 26 for M3uaGetNwkCfg and 36 for M3uaGetPsCfg.
constexpr size_t kHeaderWord = 14;
constexpr size_t kNetworkId = 26;
constexpr size_t kPsKey = 36;

Request request(uint8_t board, uint8_t cls, uint16_t element, uint16_t instance = 0, bool get = false) {
    return Request(lib(), board, cls, element, instance, get);
}

// Serves the setters whose header needs nothing beyond element and instance. The record is passed
// in host order, and the table says what to swap on the way out.
MgmtResult set_cfg(uint8_t board, uint16_t element, uint16_t instance, const void *record, const adm::FieldTable &t) {
    return adm::set_record(lib(), board, element, instance, record, t, kCfgReq, kCfgCfm);
}

// Reading uses the same codes as writing, so the get flag is what tells the two apart; the caller
// must have built r with get set to true.
MgmtResult get_cfg(Request &r, void *out, const adm::FieldTable &t) { return r.read_back(kCfgReq, kCfgCfm, out, t); }

// A status request whose key, if any, the caller has put at payload 8; the record comes back there.
MgmtResult status(Request &r, void *out, const adm::FieldTable &t) {
    // Key and record share payload 8, so the answer takes the place of the key. Each key has the
    // width of the record's first field.
    return r.read_back(kStaReq, kStaCfm, out, t, kStatusRecord);
}
// For elements that exist once per board and so need no key.
MgmtResult status(uint8_t board, uint16_t element, void *out, const adm::FieldTable &t) {
    Request r = request(board, adm::kClassStatus, element);
    return status(r, out, t);
}

// A statistics request: the reset word, the key (when keyed) at payload 20, the record back there.
MgmtResult stats(uint8_t board, uint16_t element, uint8_t reset, bool keyed, uint16_t key, void *out,
                 const adm::FieldTable &t) {
    // The key is a 16-bit id. With keyed false nothing is written at payload 20, while a key of 0
    // with keyed true is still sent as a real id.
    Request r = request(board, adm::kClassStats, element);
    r.reset_word(reset);
    if (keyed)
        qb::store_be16(r.payload() + kStatsRecord, key);
    return r.read_back(kStsReq, kStsCfm, out, t, kStatsRecord);
}

// The control actions: element, action word, sub word, and what else goes into the payload.
enum class Extra : uint8_t { None, AllOnes, TraceMask, IdWord, IdWordAct, TosBytes };
// One row per action code accepted by M3uaMgmtCtrl. The words are 16 bits wide because some action
// words, such as 0x0104, don't fit in a byte.
struct CtrlRow {
    uint8_t action;
    uint16_t element, action_word, sub_word;
    Extra extra;
};
// Action codes are unique, so the order of rows doesn't matter. Except for the last, rows come in
// pairs that differ only in the action word: 101 and 102 send 1 and 2 with the same sub word 3.
constexpr CtrlRow kCtrl[] = {
    {101, M3UA_ELEM_GEN, 1, 3, Extra::None},          {102, M3UA_ELEM_GEN, 2, 3, Extra::None},
    {103, M3UA_ELEM_GEN, 1, 6, Extra::None},          {104, M3UA_ELEM_GEN, 2, 6, Extra::None},
    {105, M3UA_ELEM_GEN, 1, 5, Extra::AllOnes},       {106, M3UA_ELEM_GEN, 2, 5, Extra::AllOnes},
    {109, M3UA_ELEM_GEN, 1, 4, Extra::TraceMask},     {110, M3UA_ELEM_GEN, 2, 4, Extra::TraceMask},
    {111, M3UA_ELEM_SCTSAP, 0x1E, 1, Extra::None},    {112, M3UA_ELEM_SCTSAP, 0x1F, 1, Extra::None},
    {121, M3UA_ELEM_PSP, 0x66, 1, Extra::IdWord},     {122, M3UA_ELEM_PSP, 0x67, 1, Extra::IdWord},
    {123, M3UA_ELEM_PSP, 8, 1, Extra::IdWord},        {124, M3UA_ELEM_PSP, 9, 1, Extra::IdWord},
    {131, M3UA_ELEM_PSP, 0x0104, 1, Extra::IdWord},   {132, M3UA_ELEM_PSP, 0x0105, 1, Extra::IdWord},
    {133, M3UA_ELEM_PSP, 0x0102, 1, Extra::IdWordAct}, {134, M3UA_ELEM_PSP, 0x0103, 1, Extra::IdWordAct},
    {151, M3UA_ELEM_PSP, 4, 1, Extra::TosBytes},
};

void timer(M3uaTimer &t, uint8_t enable, uint16_t value) {
    t.enable = enable;
    t.value = value;
}

} // namespace

extern "C" {

// The first call clears the whole board table before opening anything; later calls leave boards
// that are already open alone. The flag is set before the open is tried, so a failed first call
// doesn't cause a second clearing.
MgmtResult M3uaMgmtInit(uint8_t board, uint8_t srcEntity, uint8_t srcInst) {
    if (!bM3uaMgmtInitialized) {
        g_boards.close_all();
        bM3uaMgmtInitialized = 1;
    }
    return adm::mgmt_init(policy(), g_boards, board, srcEntity, srcInst);
}

MgmtResult M3uaMgmtTerm(uint8_t board) { return adm::mgmt_term(policy(), g_boards, board); }

// Clears chosen header fields in place and returns the same pointer, null included. Class, entity,
// board and element, at 18, 24, 25 and 28, keep their values, whereas instance and get flag, at 30
// and 34, are zeroed.
uint8_t *M3uaInitCommonHdr(uint8_t *r) {
    if (!r)
        return r;
    for (size_t at : {14, 20, 30, 32, 34, 44, 45, 46, 48, 50})
        r[at] = 0;
    // These are the second bytes of the halfwords started in the loop above; 44, 45 and 46 are
    // single bytes and have no partner here.
    for (size_t at : {15, 21, 31, 33, 35, 49, 51})
        r[at] = 0;
    // Offsets 36 to 42, which include the PS key that M3uaGetPsCfg writes at 36.
    std::memset(r + 36, 0, 7);
    return r;
}

// Fills a caller's record with defaults and sends nothing; M3uaSetGenCfg does that. As in the
// other record initialisers, the pointer must be valid and the result is always 0.
MgmtResult M3uaInitGenCfg(M3uaGenConfig *r) {
    r->NodeType = 2;
    r->dpcLrnFlag = r->drkmSupp = r->drstSupp = 0;
    // Values and pointers are matched by position, so both lists must change together, along with
    // the 10 in the loop: the eighth value, 128, goes to maxNmbMsg.
    const uint16_t maxima[] = {2, 1, 2, 16, 32, 8, 16, 128, 4, 4};
    uint16_t *m[] = {&r->maxNmbNSap, &r->maxNmbSctSap, &r->maxNmbNwk,      &r->maxNmbRtEnt, &r->maxNmbDpcEnt,
                     &r->maxNmbPs,   &r->maxNmbPsp,    &r->maxNmbMsg,      &r->maxNmbRndRbnLs, &r->maxNmbSlsLs};
    for (size_t i = 0; i < 10; ++i)
        *m[i] = maxima[i];
    r->maxNmbSls = 128;
    r->qSize = 256;
    // The three levels rise and stay below the qSize of 256; keep that order when changing one of
    // them.
    r->congLevel1 = 64;
    r->congLevel2 = 128;
    r->congLevel3 = 196;
    r->nmbAspUp1 = 3;
    r->maxNmbRkTry = 3;
    timer(r->tmrRestart, 1, 1000);
    timer(r->tmrMtp3Sta, 0, 0);
    timer(r->tmrAsPend, 1, 5000);
    timer(r->tmrHeartbeat, 0, 0);
    for (M3uaTimer *t : {&r->tmrAspUp1, &r->tmrAspUp2, &r->tmrAspDn, &r->tmrAspM, &r->tmrDaud, &r->tmrDrkm})
        timer(*t, 1, 2000);
    timer(r->tmrDunaSettle, 1, 1000);
    timer(r->tmrSeqCntrl, 1, 1000);
    r->timeRes = 1;
    r->word100 = r->word104 = 0;
    r->half108 = r->half110 = 0;
    std::memset(r->bytes112, 0, sizeof r->bytes112);
    return 0;
}

MgmtResult M3uaSetGenCfg(uint8_t board, M3uaGenConfig *record) { return set_cfg(board, M3UA_ELEM_GEN, 0, record, kGenCfg); }

MgmtResult M3uaGetGenCfg(uint8_t board, M3uaGenConfig *out) {
    Request r = request(board, adm::kClassConfig, M3UA_ELEM_GEN, 0, true);
    return get_cfg(r, out, kGenCfg);
}

MgmtResult M3uaInitNSapCfg(M3uaNSapConfig *r, uint16_t sap) {
    r->sapId = sap;
    r->nwkId = 1;
    r->suType = 5;
    r->memRegion = r->memPool = 0;
    r->selector = r->priority = r->route = 0;
    return 0;
}

// The SAP id goes out twice, as the header's instance and inside the record, and both come from
// record->sapId, so they can't disagree.
MgmtResult M3uaSetNSapCfg(uint8_t board, M3uaNSapConfig *record) {
    return set_cfg(board, M3UA_ELEM_NSAP, record->sapId, record, kNSapCfg);
}

MgmtResult M3uaGetNSapCfg(uint8_t board, M3uaNSapConfig *out, uint16_t sap) {
    Request r = request(board, adm::kClassConfig, M3UA_ELEM_NSAP, sap, true);
    return get_cfg(r, out, kNSapCfg);
}

MgmtResult M3uaInitNwkCfg(M3uaNwkConfig *r, uint8_t nwk) {
    r->nwkId = nwk;
    r->ssf = 2;
    r->dpcLen = 1;
    r->slsLen = 5;
    r->suSwtch = 1;
    r->su2Swtch = 7;
    std::memset(r->nwkApp, 0, sizeof r->nwkApp);
    return 0;
}

MgmtResult M3uaSetNwkCfg(uint8_t board, M3uaNwkConfig *record) { return set_cfg(board, M3UA_ELEM_NWK, 0, record, kNwkCfg); }

// The network is named in the header and again in the first payload byte, not through the
// instance, which stays 0.
MgmtResult M3uaGetNwkCfg(uint8_t board, M3uaNwkConfig *out, uint8_t nwk) {
    Request r = request(board, adm::kClassConfig, M3UA_ELEM_NWK, 0, true);
    r.bytes()[kNetworkId] = nwk;
    r.payload()[0] = nwk;
    return get_cfg(r, out, kNwkCfg);
}

// Leaves srcAddrLst untouched and sets its count to 0. A caller who adds addresses must fill the
// entries and raise nmbSrcAddr to match, up to M3UA_MAX_ADDRS. Port 2905 is the registered M3UA
// port.
MgmtResult M3uaInitSctSapCfg(M3uaSctSapConfig *r, uint16_t sap) {
    r->sctSapId = sap;
    r->srcPort = 2905;
    r->nmbSrcAddr = 0;
    timer(r->tmrPrim, 1, 2000);
    timer(r->tmrSta, 0, 0);
    r->memRegion = r->memPool = 0;
    r->selector = 1;
    r->ent = 0x16;
    r->inst = r->prior = r->route = 0;
    r->spId = 0;
    return 0;
}

MgmtResult M3uaSetSctSapCfg(uint8_t board, M3uaSctSapConfig *record) {
    return set_cfg(board, M3UA_ELEM_SCTSAP, record->sctSapId, record, kSctSapCfg);
}

MgmtResult M3uaGetSctSapCfg(uint8_t board, M3uaSctSapConfig *out, uint16_t sap) {
    Request r = request(board, adm::kClassConfig, M3UA_ELEM_SCTSAP, sap, true);
    return get_cfg(r, out, kSctSapCfg);
}

// Zeroes the record first, so only fields with other defaults are set below. The primary address
// is taken in host order, since kPspCfg swaps it on sending, and it isn't added to dstAddrLst,
// whose count stays 0.
MgmtResult M3uaInitPspCfg(M3uaPspConfig *r, uint16_t psp, uint32_t primaryDestAddr) {
    std::memset(r, 0, sizeof *r);
    r->pspId = psp;
    r->pspType = 3;
    r->ipspMode = 1;
    r->loadShareMode = 1;
    r->nwkId = 1;
    r->priDestType = 4;
    r->priDestAddr = primaryDestAddr;
    r->destPort = 2905;
    r->locOutStrms = 2;
    r->byte204 = 1;
    return 0;
}

// Built by hand instead of through set_cfg because the header word at 14 must be 1 for this
// element. The PSP id travels only in the record, while M3uaGetPspCfg sends it as the instance.
MgmtResult M3uaSetPspCfg(uint8_t board, M3uaPspConfig *record) {
    Request r = request(board, adm::kClassConfig, M3UA_ELEM_PSP);
    qb::store_be16(r.bytes() + kHeaderWord, 1);
    r.put(record, kPspCfg);
    return r.run(kCfgReq, kCfgCfm);
}

MgmtResult M3uaGetPspCfg(uint8_t board, uint16_t psp, M3uaPspConfig *out) {
    Request r = request(board, adm::kClassConfig, M3UA_ELEM_PSP, psp, true);
    return get_cfg(r, out, kPspCfg);
}

// Starts with one PSP, id 1. The rest of pspIds isn't written, so nmbPsps has to be raised
// together with the entries it counts.
MgmtResult M3uaInitPsCfg(M3uaPsConfig *r, uint32_t ps) {
    r->nwkId = 1;
    r->mode = 1;
    r->loadShMode = 1;
    r->reqAvail = 0;
    r->psId = ps;
    r->routCtx = 0;
    r->actPspReqd = 1;
    r->nmbPsps = 1;
    r->pspIds[0] = 1;
    r->psLocal = 0;
    return 0;
}

MgmtResult M3uaSetPsCfg(uint8_t board, M3uaPsConfig *record) { return set_cfg(board, M3UA_ELEM_PS, 0, record, kPsCfg); }

// The PS id is 32 bits wide and the instance only 16, so it goes into the header at 36 and into
// the payload at 4. Both are stored big-endian by hand, as kPsCfg is applied only to the answer.
MgmtResult M3uaGetPsCfg(uint8_t board, M3uaPsConfig *out, uint32_t ps) {
    Request r = request(board, adm::kClassConfig, M3UA_ELEM_PS, 0, true);
    qb::store_be32(r.bytes() + kPsKey, ps);
    qb::store_be32(r.payload() + 4, ps);
    return get_cfg(r, out, kPsCfg);
}

MgmtResult M3uaInitRteCfg(M3uaRteConfig *r, uint32_t dpc) {
    r->byte0 = 1;
    r->byte1 = 3;
    r->word4 = 0xFFFFFF;
    r->dpc = dpc;
    r->word12 = r->word16 = 0;
    std::memset(r->bytes20, 0, sizeof r->bytes20);
    r->half24 = r->half26 = 0;
    std::memset(r->bytes28, 0, sizeof r->bytes28);
    r->word32 = r->word36 = r->word40 = 0;
    r->byte44 = r->byte45 = 0;
    r->half46 = 0;
    return 0;
}

MgmtResult M3uaSetRteCfg(uint8_t board, M3uaRteConfig *record) { return set_cfg(board, M3UA_ELEM_ROUTE, 0, record, kRteCfg); }

// The key is placed where the record itself holds dpc, at offset 8.
MgmtResult M3uaGetRteCfg(uint8_t board, M3uaRteConfig *out, uint32_t dpc) {
    Request r = request(board, adm::kClassConfig, M3UA_ELEM_ROUTE, 0, true);
    qb::store_be32(r.payload() + 8, dpc);
    return get_cfg(r, out, kRteCfg);
}

MgmtResult M3uaGenStatus(uint8_t board, M3uaGenState *out) { return status(board, M3UA_ELEM_GEN, out, kGenState); }

// The one status call that also sends its key as the instance and sets the get flag.
MgmtResult M3uaNSapStatus(uint8_t board, uint16_t sap, M3uaNSapState *out) {
    Request r = request(board, adm::kClassStatus, M3UA_ELEM_NSAP, sap, true);
    qb::store_be16(r.payload() + 8, sap);
    return status(r, out, kNSapState);
}

MgmtResult M3uaAddrTransStatus(uint8_t board, M3uaAddrTransState *out) {
    return status(board, M3UA_ELEM_ADDRTRANS, out, kAddrTransState);
}

// Two keys: the point code fills payload 8 to 11 and the network is the single byte after it. The
// answer is read from 8 too and overwrites both.
MgmtResult M3uaDpcStatus(uint8_t board, uint32_t dpc, uint8_t nwk, M3uaDpcState *out) {
    Request r = request(board, adm::kClassStatus, M3UA_ELEM_DPC);
    qb::store_be32(r.payload() + 8, dpc);
    r.payload()[12] = nwk;
    return status(r, out, kDpcState);
}

MgmtResult M3uaRteStatus(uint8_t board, M3uaRteState *out) { return status(board, M3UA_ELEM_ROUTE, out, kRteState); }

MgmtResult M3uaGetSysId(uint8_t board, M3uaSysIdState *out) { return status(board, M3UA_ELEM_SYSID, out, kSysIdState); }

MgmtResult M3uaPspStatus(uint8_t board, uint16_t psp, M3uaPspState *out) {
    Request r = request(board, adm::kClassStatus, M3UA_ELEM_PSP);
    qb::store_be16(r.payload() + 8, psp);
    return status(r, out, kPspState);
}

MgmtResult M3uaSctSapStatus(uint8_t board, uint16_t sap, M3uaSctSapState *out) {
    Request r = request(board, adm::kClassStatus, M3UA_ELEM_SCTSAP);
    qb::store_be16(r.payload() + 8, sap);
    return status(r, out, kSctSapState);
}

// The key is a full word here, unlike the 16-bit ids of the PSP and SAP calls.
MgmtResult M3uaPsStatus(uint8_t board, uint32_t ps, M3uaPsState *out) {
    Request r = request(board, adm::kClassStatus, M3UA_ELEM_PS);
    qb::store_be32(r.payload() + 8, ps);
    return status(r, out, kPsState);
}

MgmtResult M3uaRkStatus(uint8_t board, M3uaRkState *out) { return status(board, M3UA_ELEM_RK, out, kRkState); }

MgmtResult M3uaPspRkIdStatus(uint8_t board, M3uaPspRkIdState *out, uint16_t psp) {
    Request r = request(board, adm::kClassStatus, M3UA_ELEM_PSPRK);
    qb::store_be16(r.payload() + 8, psp);
    return status(r, out, kPspRkIdState);
}

// General counters exist once per board, so no key is sent and the 0 passed for it is ignored.
MgmtResult M3uaGenStatistics(uint8_t board, M3uaGenCounters *out, uint8_t reset) {
    return stats(board, M3UA_ELEM_GEN, reset, false, 0, out, kGenCounters);
}

MgmtResult M3uaNSapStatistics(uint8_t board, M3uaNSapCounters *out, uint8_t reset, uint16_t sap) {
    return stats(board, M3UA_ELEM_NSAP, reset, true, sap, out, kNSapCounters);
}

MgmtResult M3uaSctSapStatistics(uint8_t board, M3uaSctSapCounters *out, uint8_t reset, uint16_t sap) {
    return stats(board, M3UA_ELEM_SCTSAP, reset, true, sap, out, kSctSapCounters);
}

MgmtResult M3uaPspStatistics(uint8_t board, M3uaPspCounters *out, uint8_t reset, uint16_t psp) {
    return stats(board, M3UA_ELEM_PSP, reset, true, psp, out, kPspCounters);
}

// Looks the action up, then sends its words at payload 8 and 10 and whatever extra it calls for.
// Action 133 with id 5 gives 0x0102 at 8, 1 at 10, 5 at 12 and a 1 in byte 18. The id is also sent
// as the instance, even for actions that put no id in the payload.
MgmtResult M3uaMgmtCtrl(uint8_t board, uint16_t id, uint8_t action) {
    for (const CtrlRow &c : kCtrl) {
        if (c.action != action)
            continue;
        Request r = request(board, adm::kClassControl, c.element, id);
        uint8_t *p = r.payload();
        qb::store_be16(p + 8, c.action_word);
        qb::store_be16(p + 10, c.sub_word);
        switch (c.extra) {
        case Extra::None:
            break;
        case Extra::AllOnes:
            qb::store_be32(p + 16, 0xFFFFFFFF);
            break;
        case Extra::TraceMask:
            qb::store_be32(p + 16, 0x3F);
            break;
        // Adds its one byte, then falls through on purpose so that the id is stored as for IdWord.
        case Extra::IdWordAct:
            p[18] = 1;
            [[fallthrough]];
        case Extra::IdWord:
            qb::store_be16(p + 12, id);
            break;
        case Extra::TosBytes:
            // Here id packs two values: the high byte goes out as a halfword and the low byte
            // alone at 16, so 0x0207 sends 2 and 7.
            qb::store_be16(p + 12, static_cast<uint16_t>(id >> 8));
            p[16] = static_cast<uint8_t>(id);
            break;
        }
        return r.run(kCtlReq, kCtlCfm);
    }
    // Reached only when no row matches; nothing has been sent to the board by then.
    return M3UA_BAD_ACTION;
}

} // extern "C"
