// The ISUP primitives: the element lists of every event record (per primitive, and per event type
// where the event type selects them), the primitive descriptors and the siPkLiSit/siUnpkCcLiSit
// entries into the engine. Hand-coded here: the data choice byte, the raw primitives and the bind
// request.
#include "si_engine.h"

#include <cstring>
#include <initializer_list>

namespace si {

namespace {

// ---- list rows -----------------------------------------------------------------------------------
// E(member) is one element of the record Rec in scope; PCI and MCI are the compatibility pairs. The
// element of each place is read off the member's type, so a list cannot disagree with its record.
#define E(m) Item{uint16_t(offsetof(Rec, m)), 0, ElemOf<decltype(Rec::m)>::id, EL_COUNT}
// Describes one place that has two candidate members, with the offset and element id of both. E
// fills the second half with offset 0 and EL_COUNT; the test for a pair must look at EL_COUNT,
// because 0 is also a valid offset.
#define PB(m, b) \
    Item{uint16_t(offsetof(Rec, m)), uint16_t(offsetof(Rec, b)), ElemOf<decltype(Rec::m)>::id, ElemOf<decltype(Rec::b)>::id}
// PCI and MCI resolve against whichever Rec is in scope, so a record that uses one must have both
// members of that pair under these names.
#define PCI PB(parmCompInfo, biccParmCompInfo)
#define MCI PB(msgCompInfo, biccMsgCompInfo)
// Builds a named item array and the List that points to it. Both are namespace-scope constants, so
// the pointer stays valid for the whole run. The count is held in 8 bits, which limits a list to
// 255 places. The order of the arguments is part of the list: changing it changes what the engine
// is told, not just the look of the source.
#define SI_LIST(name, ...)                                                                             \
    constexpr Item name##Items[] = {__VA_ARGS__};                                                      \
    constexpr List name = {name##Items, uint8_t(sizeof name##Items / sizeof(Item))};

namespace con {
using Rec = ConEvnt;
// Connect request and indication.
SI_LIST(kInd, E(natConInd), E(fwdCallInd), E(cgPtyCat), E(txMedReq), E(usrServInfo), E(cdPtyNum),
        E(tranNetSel), E(callRef), E(cgPtyNum), E(opFwdCalInd), E(redirgNum), E(redirInfo),
        E(cugIntCode), E(connReq), E(origCdNum), E(usr2UsrInfo), E(accTrnspt), E(appTransParam),
        E(chargeNum), E(origLineInf), E(usr2UsrInd), E(propDly), E(usrServInfo2), E(netSpecFacil),
        E(sigPointCode), E(genDigits), E(genNum), E(remotOper), PCI, E(notifInd), E(serviceAct),
        E(mlppPrec), E(txMedReq2), E(businessGrp), E(carrierId), E(carrierSelInf), E(egress),
        E(genAddr), E(infoReqInd), E(jurisInf), E(netTransport), E(specProcReq), E(transReq),
        E(cirAssignMap), E(genName), E(hopCount), E(opServInfo), E(serviceCode), E(locNum),
        E(msgAreaInfo), E(contractorNum), E(cgNumNonNotRsn), E(addUsrId), E(carrierInfoTrans), E(ccss),
        E(netMngmtCtrls), E(cirAssMap), E(callDivTrtmnt), E(cdINNum), E(callOffTrtmnt), E(confTrtmnt),
        E(uidCapInd), E(collCallReq), E(freePhnInd), E(scfId), E(corrId))
// Connect response and confirm.
SI_LIST(kCfm, E(bckCalInd), E(optBckCalInd), E(connectedNum), E(callRef), E(usr2UsrInd), E(usr2UsrInfo),
        E(accTrnspt), E(appTransParam), E(notifInd), E(propDly2), E(genNum), E(txMedReq3), E(echoCtl),
        E(accDelInfo), E(redirNum), E(netSpecFacil), E(remotOper), E(serviceAct), E(redirRestr),
        E(businessGrp), E(infoInd), E(netTransport), E(connReq), PCI, E(msgAreaInfo), E(bckGVNS))
} // namespace con

namespace rel {
using Rec = RelEvnt;
// Release request and indication.
SI_LIST(kInd, E(causeDgn), E(redirInfo), E(redirNum), E(redirgNum), E(callRef), E(cugIntCode),
        E(sigPointCode), E(accTrnspt), E(usr2UsrInfo), E(autoCongLvl), E(accDelInfo), PCI,
        E(netSpecFacil), E(redirRestr), E(usr2UsrInd), E(chargeNum), E(genAddr), E(serviceAct),
        E(cdPtyNum))
// Release response and confirm.
SI_LIST(kCfm, E(causeDgn))
} // namespace rel

namespace dat {
using Rec = DatEvnt;
// The two lists are alternatives, not parts of one body: kRows below selects one of them by the
// choice byte, which takes the role that the event type has in the other records with rows.
SI_LIST(kPass, E(passAlng))
SI_LIST(kUser, E(accTrnspt), E(callRef), E(usr2UsrInfo))
// The choice byte: 0 carries passAlng, any other value the three user elements.
constexpr TypeRow kRows[] = {{0, 0, &kPass, &kPass}, {1, 255, &kUser, &kUser}};
} // namespace dat

namespace susp {
using Rec = SuspEvnt;
// Shared by suspend and resume in both directions. The offsets are computed from SuspEvnt but are
// also applied to ResmEvnt, so the two records must keep susResInd and callRef at the same places.
SI_LIST(kBody, E(susResInd), E(callRef))
} // namespace susp

namespace cnst {
using Rec = CnStEvnt;
// The digits in the list names are event types, except that k1 serves types 1 to 3. In kRows a row
// reads first type, last type, list for requests, list for indications. Type 9 has a list for
// indications alone. Type 18 has the same six places in both directions but in opposite order, so
// a change to k18Req needs the mirrored change in k18Ind. The rows cover 0 to 255 without a gap.
SI_LIST(k0, E(bckCalInd), E(connReq), E(optBckCalInd), E(causeDgn), E(connectedNum), E(callRef),
        E(usr2UsrInd), E(usr2UsrInfo), E(redirInfo), E(accTrnspt), E(appTransParam), E(txMedReq),
        E(echoCtl), E(accDelInfo), E(redirNum), PCI, E(cllDiverInfo), E(netSpecFacil), E(remotOper),
        E(serviceAct), E(redirRestr), E(businessGrp), E(infoInd), E(netTransport), E(notifInd),
        E(msgAreaInfo), E(chargeInfo), E(chargeInfoType), E(chargeInfoDly), E(carrierInfoTrans),
        E(confTrtmnt), E(uidActionInd), E(ccnr))
SI_LIST(k1, E(calModInd), E(callRef), E(usr2UsrInfo))
SI_LIST(k4, E(evntInfo), E(causeDgn), E(callRef), E(bckCalInd), E(optBckCalInd), E(accTrnspt),
        E(appTransParam), E(usr2UsrInd), E(usr2UsrInfo), E(txMedReq), E(accDelInfo), E(redirNum), PCI,
        E(cllDiverInfo), E(netSpecFacil), E(remotOper), E(serviceAct), E(redirRestr), E(businessGrp),
        E(infoInd), E(netTransport), E(notifInd), E(callXferNum), E(bckGVNS), E(confTrtmnt),
        E(uidActionInd), E(ccnr))
SI_LIST(k5, E(callRef))
SI_LIST(k6, E(infoInd), E(cgPtyCat), E(cgPtyNum), E(connectedNum), E(chargeNum), E(usr2UsrInfo), E(index),
        E(redirgNum), E(callRef), E(connReq), E(accTrnspt), PCI, E(netSpecFacil), E(redirInfo),
        E(origLineInf), E(businessGrp))
SI_LIST(k7, E(infoReqInd), E(connReq), E(callRef), PCI, E(netSpecFacil), E(netTransport))
SI_LIST(k8, E(subNum))
SI_LIST(k9Ind, E(outgTrkGrpNum))
SI_LIST(k10, MCI, PCI, E(txMedReq), E(echoCtl))
SI_LIST(k11, E(mcidReqInd), MCI, PCI)
SI_LIST(k12, E(mcidRspInd), MCI, PCI, E(cgPtyNum), E(accTrnspt), E(genNum))
SI_LIST(k18Req, E(accTrnspt), E(usr2UsrInfo), MCI, E(genDigits), E(notifInd), E(genNum))
SI_LIST(k18Ind, E(genNum), E(notifInd), E(genDigits), MCI, E(usr2UsrInfo), E(accTrnspt))
constexpr TypeRow kRows[] = {
    {0, 0, &k0, &k0},         {1, 3, &k1, &k1},          {4, 4, &k4, &k4},
    {5, 5, &k5, &k5},         {6, 6, &k6, &k6},          {7, 7, &k7, &k7},
    {8, 8, &k8, &k8},         {9, 9, &kRefused, &k9Ind}, {10, 10, &k10, &k10},
    {11, 11, &k11, &k11},     {12, 12, &k12, &k12},      {13, 17, &kRefused, nullptr},
    {18, 18, &k18Req, &k18Ind}, {19, 255, &kRefused, nullptr},
};
} // namespace cnst

namespace fac {
using Rec = FacEvnt;
// Type 5 differs by direction: requests use k5Req and indications use k1. Both hold the same seven
// places, but k5Req puts callRef before usr2UsrInd and k1 after it, so the lists cannot be merged
// without changing one direction. The rows end at type 5.
SI_LIST(k0, MCI, PCI, E(remotOper), E(serviceAct), E(callXferNum), E(accTrnspt), E(notifInd))
SI_LIST(k1, E(facInd), E(cdPtyNum), E(cgPtyNum), E(usr2UsrInd), E(callRef), PCI, E(connReq))
SI_LIST(k2, E(facInd), E(causeDgn), E(cdPtyNum), E(cgPtyNum), E(usr2UsrInd), E(callRef))
SI_LIST(k3, E(facInd), E(facInfInd), E(cdPtyNum), E(cgPtyNum), E(callRef))
SI_LIST(k4, E(facInd), E(cdPtyNum), E(cgPtyNum), E(callRef))
SI_LIST(k5Req, E(facInd), E(cdPtyNum), E(cgPtyNum), E(callRef), E(usr2UsrInd), PCI, E(connReq))
constexpr TypeRow kRows[] = {
    {0, 0, &k0, &k0}, {1, 1, &k1, &k1}, {2, 2, &k2, &k2},
    {3, 3, &k3, &k3}, {4, 4, &k4, &k4}, {5, 5, &k5Req, &k1},
};
} // namespace fac

namespace sta {
using Rec = StaEvnt;
// Several event types share a list here, and some exist in one direction alone: 6 and 37 have a
// list for indications and none for requests, 30 the reverse. Types between the rows, such as 3, 5
// or 8, have no row. A new type needs a row, and if it uses a member that no list carries yet, its
// list must also join the StaEvnt check further down.
SI_LIST(kCause, E(causeDgn))
SI_LIST(kCont, E(contInd))
SI_LIST(kRangState, E(rangStat), E(cirStateInd))
SI_LIST(kNatCon, E(natConInd))
SI_LIST(k25, E(appTransParam), MCI, PCI, E(optBckCalInd), E(opFwdCalInd))
SI_LIST(k26, MCI, PCI, E(callXferRef), E(loopPrevInd))
SI_LIST(k27, E(appTransParam), MCI, PCI)
SI_LIST(kGroup, E(cirGrpSupMTypInd), E(rangStat))
SI_LIST(kRang, E(rangStat))
SI_LIST(kRangMap, E(rangStat), E(cirAssignMap))
constexpr TypeRow kRows[] = {
    {1, 2, &kCause, &kCause},      {4, 4, &kCont, &kCont},         {6, 6, nullptr, &kRangState},
    {7, 7, &kCause, &kCause},      {9, 9, &kNatCon, &kNatCon},     {25, 25, &k25, &k25},
    {26, 26, &k26, &k26},          {27, 27, &k27, &k27},           {28, 29, &kGroup, &kGroup},
    {30, 30, &kRang, nullptr},     {31, 32, &kGroup, &kGroup},     {33, 33, &kRangMap, &kRangMap},
    {34, 35, &kGroup, &kGroup},    {37, 37, nullptr, &kRangMap},   {39, 44, &kRang, &kRang},
};
} // namespace sta

#undef SI_LIST
#undef MCI
#undef PCI
#undef PB
#undef E

// Every member of a record but elementExt is carried by at least one of its lists.
constexpr size_t covered(std::initializer_list<const List*> lists) {
    // Adds up the sizes of the distinct members that the given lists name. If they name every
    // member before elementExt, and the record has no padding, the sum equals the offset of
    // elementExt. A forgotten member of 8 bytes leaves the sum 8 short and the static_assert
    // fails. This runs at compile time and costs nothing in the running program.
    size_t bytes = 0;
    // Room for 128 distinct members. A record with more would write past the array, which a
    // constant expression may not do, so the build would stop rather than give a wrong sum.
    uint16_t seen[128] = {};
    size_t nseen = 0;
    auto add = [&](uint16_t off, ElemId id) {
        // A member is known by its offset alone, so one that occurs in several lists, such as
        // callRef in con::kInd and con::kCfm, is counted once. It also means that the lists of one
        // call must belong to the same record.
        for (size_t i = 0; i < nseen; ++i)
            if (seen[i] == off) return;
        seen[nseen++] = off;
        bytes += kElemSize[id];
    };
    for (const List* l : lists)
        for (size_t i = 0; i < l->n; ++i) {
            add(l->items[i].off, l->items[i].elem);
            // The second member of a pair occupies its own bytes in the record, so it counts too.
            // Without this line a record using PCI or MCI would come out short.
            if (l->items[i].bicc != EL_COUNT) add(l->items[i].biccOff, l->items[i].bicc);
        }
    return bytes;
}
// These checks need elementExt to come after the members that the lists carry. When a member is
// added to a record, it must also go into a list named here, or the build fails.
static_assert(covered({&con::kInd, &con::kCfm}) == offsetof(ConEvnt, elementExt), "ConEvnt lists");
// kCfm is not needed in the sum: its one member, causeDgn, is already in kInd.
static_assert(covered({&rel::kInd}) == offsetof(RelEvnt, elementExt), "RelEvnt lists");
static_assert(covered({&dat::kPass, &dat::kUser}) == offsetof(DatEvnt, elementExt), "DatEvnt lists");
static_assert(covered({&susp::kBody}) == offsetof(SuspEvnt, elementExt), "SuspEvnt lists");
// k18Ind is left out because it repeats the members of k18Req.
static_assert(covered({&cnst::k0, &cnst::k1, &cnst::k4, &cnst::k5, &cnst::k6, &cnst::k7, &cnst::k8,
                       &cnst::k9Ind, &cnst::k10, &cnst::k11, &cnst::k12, &cnst::k18Req}) ==
                  offsetof(CnStEvnt, elementExt),
              "CnStEvnt lists");
// k5Req is left out because it has the same members as k1.
static_assert(covered({&fac::k0, &fac::k1, &fac::k2, &fac::k3, &fac::k4}) == offsetof(FacEvnt, elementExt),
              "FacEvnt lists");
// k27 and kRang are left out because their members are already in k25 and kGroup.
static_assert(covered({&sta::kCause, &sta::kCont, &sta::kRangState, &sta::kNatCon, &sta::k25, &sta::k26,
                       &sta::kGroup, &sta::kRangMap}) == offsetof(StaEvnt, elementExt),
              "StaEvnt lists");

// ---- primitive rows ------------------------------------------------------------------------------

template <class R, size_t N>
constexpr PrimDesc withRows(uint8_t code, bool ind, HdrLayout hdr, const TypeRow (&rows)[N], bool nullable = false) {
    // For primitives whose list depends on the event type: the single-list pointer is null and the
    // rows are set. withList does the opposite, so a descriptor has one of the two. The type R
    // supplies the offset of elementExt and the record size, and must be the record that the lists
    // in rows were written for; the compiler does not check that.
    return {code, ind, hdr, nullptr, rows, uint8_t(N), uint16_t(offsetof(R, elementExt)), uint16_t(sizeof(R)), nullable};
}
// For primitives with one fixed list whatever the event type. R is not tied to the list by the
// compiler either, which is what lets the ResmEvnt rows use susp::kBody.
template <class R> constexpr PrimDesc withList(uint8_t code, bool ind, HdrLayout hdr, const List& list) {
    return {code, ind, hdr, &list, nullptr, 0, uint16_t(offsetof(R, elementExt)), uint16_t(sizeof(R)), false};
}

// The flag tells the direction, not the exact kind: responses are marked REQ like requests, and
// confirms IND like indications.
constexpr bool REQ = false, IND = true;
// One row for each primitive that goes through packPrim or unpackPrim; bind and raw have none
// because they are coded by hand below. Request and indication share the long list of a record,
// response and confirm the short one. The header layout differs in three places: the connect
// request has h8 before c, and both status primitives have it after c. The status request is also
// the single row with nullable set.
constexpr PrimDesc kPrims[] = {
    withList<ConEvnt>(ISUP_PRIM_CON_REQ, REQ, HDR_H8_BEFORE_C, con::kInd),
    withList<ConEvnt>(ISUP_PRIM_CON_CFM, IND, HDR_STD, con::kCfm),
    withList<ConEvnt>(ISUP_PRIM_CON_IND, IND, HDR_STD, con::kInd),
    withList<ConEvnt>(ISUP_PRIM_CON_RSP, REQ, HDR_STD, con::kCfm),
    withRows<DatEvnt>(ISUP_PRIM_DAT_REQ, REQ, HDR_STD, dat::kRows),
    withRows<DatEvnt>(ISUP_PRIM_DAT_IND, IND, HDR_STD, dat::kRows),
    withList<ResmEvnt>(ISUP_PRIM_RESM_REQ, REQ, HDR_STD, susp::kBody),
    withList<ResmEvnt>(ISUP_PRIM_RESM_IND, IND, HDR_STD, susp::kBody),
    withList<SuspEvnt>(ISUP_PRIM_SUSP_REQ, REQ, HDR_STD, susp::kBody),
    withList<SuspEvnt>(ISUP_PRIM_SUSP_IND, IND, HDR_STD, susp::kBody),
    withRows<CnStEvnt>(ISUP_PRIM_CNST_REQ, REQ, HDR_STD, cnst::kRows),
    withRows<CnStEvnt>(ISUP_PRIM_CNST_IND, IND, HDR_STD, cnst::kRows),
    withList<RelEvnt>(ISUP_PRIM_REL_REQ, REQ, HDR_STD, rel::kInd),
    withList<RelEvnt>(ISUP_PRIM_REL_CFM, IND, HDR_STD, rel::kCfm),
    withList<RelEvnt>(ISUP_PRIM_REL_IND, IND, HDR_STD, rel::kInd),
    withList<RelEvnt>(ISUP_PRIM_REL_RSP, REQ, HDR_STD, rel::kCfm),
    withRows<FacEvnt>(ISUP_PRIM_FAC_REQ, REQ, HDR_STD, fac::kRows),
    withRows<FacEvnt>(ISUP_PRIM_FAC_IND, IND, HDR_STD, fac::kRows),
    withRows<StaEvnt>(ISUP_PRIM_STA_REQ, REQ, HDR_H8_AFTER_C, sta::kRows, true),
    withRows<StaEvnt>(ISUP_PRIM_STA_IND, IND, HDR_H8_AFTER_C, sta::kRows),
};

// Looks a descriptor up while compiling. It initialises the constexpr references below, so a code
// without a row reaches the throw during constant evaluation and becomes a build error instead of
// a failure at run time.
constexpr const PrimDesc& prim(uint8_t code) {
    for (const PrimDesc& d : kPrims)
        if (d.code == code) return d;
    throw "no such primitive"; // compile-time only
}

} // namespace

// The run-time counterpart of prim, for a code that is known only when a message is there. It
// answers null for a code without a row, so the caller must test the result before using it. The
// pointer refers to the constant table and must not be freed.
const PrimDesc* findPrim(uint8_t code) {
    for (const PrimDesc& d : kPrims)
        if (d.code == code) return &d;
    return nullptr;
}

} // namespace si

// ---- entries -------------------------------------------------------------------------------------

namespace {

// Bound at compile time, so the entries below reach their descriptor without searching the table
// on each message.
constexpr const si::PrimDesc& kConReq = si::prim(ISUP_PRIM_CON_REQ);
constexpr const si::PrimDesc& kConCfm = si::prim(ISUP_PRIM_CON_CFM);
constexpr const si::PrimDesc& kConInd = si::prim(ISUP_PRIM_CON_IND);
constexpr const si::PrimDesc& kConRsp = si::prim(ISUP_PRIM_CON_RSP);
constexpr const si::PrimDesc& kDatReq = si::prim(ISUP_PRIM_DAT_REQ);
constexpr const si::PrimDesc& kDatInd = si::prim(ISUP_PRIM_DAT_IND);
constexpr const si::PrimDesc& kResmReq = si::prim(ISUP_PRIM_RESM_REQ);
constexpr const si::PrimDesc& kResmInd = si::prim(ISUP_PRIM_RESM_IND);
constexpr const si::PrimDesc& kSuspReq = si::prim(ISUP_PRIM_SUSP_REQ);
constexpr const si::PrimDesc& kSuspInd = si::prim(ISUP_PRIM_SUSP_IND);
constexpr const si::PrimDesc& kCnStReq = si::prim(ISUP_PRIM_CNST_REQ);
constexpr const si::PrimDesc& kCnStInd = si::prim(ISUP_PRIM_CNST_IND);
constexpr const si::PrimDesc& kRelReq = si::prim(ISUP_PRIM_REL_REQ);
constexpr const si::PrimDesc& kRelCfm = si::prim(ISUP_PRIM_REL_CFM);
constexpr const si::PrimDesc& kRelInd = si::prim(ISUP_PRIM_REL_IND);
constexpr const si::PrimDesc& kRelRsp = si::prim(ISUP_PRIM_REL_RSP);
constexpr const si::PrimDesc& kFacReq = si::prim(ISUP_PRIM_FAC_REQ);
constexpr const si::PrimDesc& kFacInd = si::prim(ISUP_PRIM_FAC_IND);
constexpr const si::PrimDesc& kStaReq = si::prim(ISUP_PRIM_STA_REQ);
constexpr const si::PrimDesc& kStaInd = si::prim(ISUP_PRIM_STA_IND);

// Gathers the header fields in one fixed order with h8 last; where h8 goes on the wire is decided
// by the descriptor's layout. The default 0 serves the entries that take no h8.
IsupPrimitiveHeader hdr(int16_t h16, uint32_t a, uint32_t b, uint32_t c, uint8_t h8 = 0) {
    return {h16, a, b, c, h8};
}

// Handles the elements alone: it goes to packList instead of packPrim, so it is given no header
// and no primitive code. The record is passed as bytes because the items hold byte offsets. The
// void pointer hides its type, so the caller must pair the list with the right record.
int16_t packBody(const si::List& list, const void* evnt, MsgBuffer* m) {
    return si::withPacker(m, [&](si::Packer& pk) { return si::packList(pk, list, static_cast<const uint8_t*>(evnt)); });
}

// Counterpart of packBody: the message must already stand at the first element, with anything in
// front of it removed.
int16_t unpackBody(const si::List& list, void* evnt, MsgBuffer* m) {
    return si::withUnpacker(m, [&](si::Unpacker& up) { return si::unpackList(up, list, static_cast<uint8_t*>(evnt)); });
}

} // namespace

extern "C" {

// Prepending reverses the order, so the last field is packed first. With first 0x0102 and second
// 0x0304 the message begins with the primitive code, then 01 02 03 04. A negative value travels as
// its 16-bit two's complement.
int16_t siPkLiSitBndReq(int16_t first, int16_t second, MsgBuffer* mBuf) {
    return si::withPacker(mBuf, [&](si::Packer& pk) -> int16_t {
        if (int16_t rc = pk.putU16(uint16_t(second))) return rc;
        if (int16_t rc = pk.putU16(uint16_t(first))) return rc;
        return pk.put(ISUP_PRIM_BND_REQ);
    });
}

int16_t siPkLiSitConReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c, const ConEvnt* evnt,
                        MsgBuffer* mBuf) {
    // h8 moves from the fourth argument to the last, as hdr expects it. The 0 after evnt is the
    // event type, which has no influence on a primitive with one fixed list.
    return si::packPrim(kConReq, hdr(h16, h32a, h32b, h32c, h8), evnt, 0, mBuf);
}

int16_t siPkLiSitConRsp(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const ConEvnt* evnt,
                        MsgBuffer* mBuf) {
    return si::packPrim(kConRsp, hdr(h16, h32a, h32b, h32c), evnt, 0, mBuf);
}

int16_t siPkLiSitRelReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const RelEvnt* evnt,
                        MsgBuffer* mBuf) {
    return si::packPrim(kRelReq, hdr(h16, h32a, h32b, h32c), evnt, 0, mBuf);
}

int16_t siPkLiSitRelRsp(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const RelEvnt* evnt,
                        MsgBuffer* mBuf) {
    return si::packPrim(kRelRsp, hdr(h16, h32a, h32b, h32c), evnt, 0, mBuf);
}

int16_t siPkLiSitDatReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const DatEvnt* evnt,
                        MsgBuffer* mBuf) {
    // A pass-along element that is present gives choice 0 and the list kPass, so the three user
    // elements are not packed even if they are filled in. An absent one, or a null evnt, gives 1
    // and the list kUser. evnt is tested first so that a null pointer is not followed here.
    const uint8_t choice = evnt && evnt->passAlng.eh.pres ? 0 : 1;
    return si::packPrim(kDatReq, hdr(h16, h32a, h32b, h32c), evnt, choice, mBuf);
}

int16_t siPkLiSitSuspReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const SuspEvnt* evnt,
                         MsgBuffer* mBuf) {
    return si::packPrim(kSuspReq, hdr(h16, h32a, h32b, h32c), evnt, 0, mBuf);
}

int16_t siPkLiSitResmReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const ResmEvnt* evnt,
                         MsgBuffer* mBuf) {
    return si::packPrim(kResmReq, hdr(h16, h32a, h32b, h32c), evnt, 0, mBuf);
}

int16_t siPkLiSitRawReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c, const RawEvnt* evnt,
                        uint8_t trailer, MsgBuffer* mBuf) {
    // The length is checked before anything is packed, so a refused event leaves the message as it
    // was and the loop below cannot read past data.
    if (evnt == nullptr || evnt->len > ISUP_RAW_DATA_SIZE) return SMSG_BAD_CONTENT;
    return si::withPacker(mBuf, [&](si::Packer& pk) -> int16_t {
        // Being packed first, the trailer ends up behind the data. Read from the front, the result
        // is primitive code, header, 16-bit length, data, trailer.
        if (int16_t rc = pk.put(trailer)) return rc;
        // Runs from the last byte to the first, so that the prepended data reads forwards. i must
        // be signed: for a length of 0 it starts at -1 and the loop does not run.
        for (int i = evnt->len - 1; i >= 0; --i)
            if (int16_t rc = pk.put(evnt->data[i])) return rc;
        if (int16_t rc = pk.putU16(evnt->len)) return rc;
        if (int16_t rc = si::packHeader(pk, si::HDR_H8_BEFORE_C, hdr(h16, h32a, h32b, h32c, h8))) return rc;
        return pk.put(ISUP_PRIM_RAW_REQ);
    });
}

int16_t siPkLiSitCnStReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const CnStEvnt* evnt,
                         uint8_t evntType, MsgBuffer* mBuf) {
    // The event type picks the row of cnst::kRows, and with it the elements that are packed;
    // members that the chosen list does not name are not among them. Types 9, 13 to 17 and 19
    // upwards lead to kRefused for a request.
    return si::packPrim(kCnStReq, hdr(h16, h32a, h32b, h32c), evnt, evntType, mBuf);
}

int16_t siPkLiSitFacReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c, const FacEvnt* evnt,
                        uint8_t evntType, MsgBuffer* mBuf) {
    return si::packPrim(kFacReq, hdr(h16, h32a, h32b, h32c), evnt, evntType, mBuf);
}

int16_t siPkLiSitStaReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c, uint8_t evntType,
                        const StaEvnt* evnt, MsgBuffer* mBuf) {
    // Here evntType comes before evnt, unlike in the connection status and facility requests, and
    // h8 is again moved behind h32c for hdr.
    return si::packPrim(kStaReq, hdr(h16, h32a, h32b, h32c, h8), evnt, evntType, mBuf);
}

// Packs a release body without header or code. A code other than ISUP_PRIM_REL_REQ selects kCfm,
// which carries causeDgn and nothing else.
int16_t siPkRelEvnt(uint8_t code, const RelEvnt* evnt, MsgBuffer* mBuf) {
    return packBody(code == ISUP_PRIM_REL_REQ ? si::rel::kInd : si::rel::kCfm, evnt, mBuf);
}

// These four handle the body alone. Suspend and resume go through one list, so a change to
// susp::kBody alters both records in both directions.
int16_t siPkSuspEvnt(const SuspEvnt* evnt, MsgBuffer* mBuf) { return packBody(si::susp::kBody, evnt, mBuf); }
int16_t siPkResmEvnt(const ResmEvnt* evnt, MsgBuffer* mBuf) { return packBody(si::susp::kBody, evnt, mBuf); }
int16_t siUnpkSuspEvnt(SuspEvnt* evnt, MsgBuffer* mBuf) { return unpackBody(si::susp::kBody, evnt, mBuf); }
int16_t siUnpkResmEvnt(ResmEvnt* evnt, MsgBuffer* mBuf) { return unpackBody(si::susp::kBody, evnt, mBuf); }

// The entries from here to the resume indication pass null for h8 and for the event type, so
// neither is handed back to the caller. For the data indication this means that the choice byte is
// not reported.
int16_t siUnpkCcLiSitConInd(ConEvnt* evnt, MsgBuffer* mBuf) { return si::unpackPrim(kConInd, evnt, nullptr, nullptr, mBuf); }
int16_t siUnpkCcLiSitConCfm(ConEvnt* evnt, MsgBuffer* mBuf) { return si::unpackPrim(kConCfm, evnt, nullptr, nullptr, mBuf); }
int16_t siUnpkCcLiSitRelInd(RelEvnt* evnt, MsgBuffer* mBuf) { return si::unpackPrim(kRelInd, evnt, nullptr, nullptr, mBuf); }
int16_t siUnpkCcLiSitRelCfm(RelEvnt* evnt, MsgBuffer* mBuf) { return si::unpackPrim(kRelCfm, evnt, nullptr, nullptr, mBuf); }
int16_t siUnpkCcLiSitDatInd(DatEvnt* evnt, MsgBuffer* mBuf) { return si::unpackPrim(kDatInd, evnt, nullptr, nullptr, mBuf); }
int16_t siUnpkCcLiSitSuspInd(SuspEvnt* evnt, MsgBuffer* mBuf) { return si::unpackPrim(kSuspInd, evnt, nullptr, nullptr, mBuf); }
int16_t siUnpkCcLiSitResmInd(ResmEvnt* evnt, MsgBuffer* mBuf) { return si::unpackPrim(kResmInd, evnt, nullptr, nullptr, mBuf); }

// Reading starts at the 16-bit length, so the primitive code and header must have been taken off
// before the call. The trailer that siPkLiSitRawReq puts behind the data is not read here.
int16_t siUnpkCcLiSitRawInd(RawEvnt* evnt, MsgBuffer* mBuf) {
    if (evnt == nullptr) return SMSG_BAD_CONTENT;
    return si::withUnpacker(mBuf, [&](si::Unpacker& up) -> int16_t {
        uint16_t len;
        evnt->len = 0; // a length that fails is never left above what data holds
        if (int16_t rc = up.u16(len)) return rc;
        // Two separate limits: the length must fit the record's data area, else the result is 1,
        // and the message must really hold that many bytes, else it is 2. Both tests have to come
        // before memcpy, which checks nothing itself.
        if (len > ISUP_RAW_DATA_SIZE) return SMSG_BAD_CONTENT;
        if (!up.has(len)) return SMSG_EXHAUSTED;
        std::memcpy(evnt->data, up.data + up.pos, len);
        // memcpy does not move the read position, so it is advanced by hand. The new length is
        // stored last, once the data is in place; bytes of data beyond it keep their earlier
        // content.
        up.pos += len;
        evnt->len = len;
        return 0;
    });
}

int16_t siUnpkCcLiSitCnStInd(uint8_t* evntType, CnStEvnt* evnt, MsgBuffer* mBuf) {
    // evntType is the first parameter here but the second in the facility entry, while unpackPrim
    // takes it after the record. A caller that reads elements by event type needs this value to
    // know which list was unpacked.
    return si::unpackPrim(kCnStInd, evnt, nullptr, evntType, mBuf);
}

int16_t siUnpkCcLiSitFacInd(FacEvnt* evnt, uint8_t* evntType, MsgBuffer* mBuf) {
    return si::unpackPrim(kFacInd, evnt, nullptr, evntType, mBuf);
}

int16_t siUnpkCcLiSitStaInd(uint8_t* h8, uint8_t* evntType, StaEvnt* evnt, MsgBuffer* mBuf) {
    // The one entry that asks unpackPrim for both h8 and the event type.
    return si::unpackPrim(kStaInd, evnt, h8, evntType, mBuf);
}

} // extern "C"
