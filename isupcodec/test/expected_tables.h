// Expected layouts, written out independently of the codec's own tables: the token kinds of every
// element ("6U8 Str": six TknU8, then a TknStr), the members of every event record in memory order,
// and the wire order of every element list (P: one member, PB: a compatibility pair, ISUP member
// first). The tests check the codec's records and bytes against these rows.
#ifndef ISUP_EXPECTED_TABLES_H
#define ISUP_EXPECTED_TABLES_H

// The caller passes in a macro that takes an element name and its token string, and each row
// expands to one call of it. Nothing separates the expanded rows, so ELEMENT must supply its own
// comma or semicolon. In a string, a number repeats the kind after it and a kind without a number
// stands once: "U16 6U8 StrE" is eight tokens. Order counts as much as number: in CdPtyNum's "6U8
// Str" the string is the seventh token, the t7 that the C header test fills. The last row has no
// backslash, so a row added below it needs one there.
#define EXPECTED_ELEMENTS(ELEMENT) \
    ELEMENT(AccTrnspt, "Str") \
    ELEMENT(AppTransParam, "U16 6U8 StrE") \
    ELEMENT(AutoCongLvl, "U8") \
    ELEMENT(SubNum, "2U8 Str") \
    ELEMENT(BckCalInd, "13U8") \
    ELEMENT(CallRef, "2U32") \
    ELEMENT(PropDly, "U16") \
    ELEMENT(NetSpecFacil, "Str") \
    ELEMENT(CllDiverInfo, "3U8") \
    ELEMENT(RedirRestr, "2U8") \
    ELEMENT(McidReqInd, "3U8") \
    ELEMENT(McidRspInd, "3U8") \
    ELEMENT(RemotOper, "2U8 Str") \
    ELEMENT(AccDelInfo, "2U8") \
    ELEMENT(EchoCtl, "4U8") \
    ELEMENT(ParmCompInfo, "21U8") \
    ELEMENT(BiccParmCompInfo, "27U8") \
    ELEMENT(MsgCompInfo, "12U8") \
    ELEMENT(BiccMsgCompInfo, "12U8") \
    ELEMENT(MlppPrec, "8U8 U32") \
    ELEMENT(CalModInd, "2U8") \
    ELEMENT(CauseDgn, "5U8 Str") \
    ELEMENT(CdPtyNum, "6U8 Str") \
    ELEMENT(CgPtyCat, "U8") \
    ELEMENT(LocNum, "6U8 Str") \
    ELEMENT(CgPtyNum, "7U8 Str") \
    ELEMENT(GenNum, "7U8 Str") \
    ELEMENT(CirGrpSupMTypInd, "2U8") \
    ELEMENT(CirStateInd, "Str") \
    ELEMENT(ConnectedNum, "6U8 Str") \
    ELEMENT(ConnReq, "2U32 2U8") \
    ELEMENT(ContInd, "2U8") \
    ELEMENT(CugIntCode, "4U8 2U16") \
    ELEMENT(EvntInfo, "2U8") \
    ELEMENT(FacInd, "U8") \
    ELEMENT(FwdCallInd, "11U8") \
    ELEMENT(InfoInd, "12U8") \
    ELEMENT(InfoReqInd, "13U8") \
    ELEMENT(NatConInd, "4U8") \
    ELEMENT(OpFwdCalInd, "7U8") \
    ELEMENT(OptBckCalInd, "8U8") \
    ELEMENT(OrigCdNum, "6U8 Str") \
    ELEMENT(PassAlng, "Str") \
    ELEMENT(OutgTrkGrpNum, "Str") \
    ELEMENT(RangStat, "U8 Str") \
    ELEMENT(RedirgNum, "6U8 Str") \
    ELEMENT(RedirInfo, "6U8") \
    ELEMENT(RedirNum, "5U8 Str") \
    ELEMENT(SigPointCode, "U32") \
    ELEMENT(SusResInd, "2U8") \
    ELEMENT(TranNetSel, "4U8 Str") \
    ELEMENT(TxMedReq, "U8") \
    ELEMENT(Usr2UsrInd, "6U8") \
    ELEMENT(Usr2UsrInfo, "Str") \
    ELEMENT(UsrServInfo, "34U8") \
    ELEMENT(GenDigits, "2U8 Str") \
    ELEMENT(GenAddr, "7U8 Str") \
    ELEMENT(NotifInd, "U8") \
    ELEMENT(ServiceAct, "Str") \
    ELEMENT(ChargeNum, "5U8 Str") \
    ELEMENT(OrigLineInf, "U8") \
    ELEMENT(Index, "U32") \
    ELEMENT(FacInfInd, "5U8") \
    ELEMENT(BusinessGrp, "5U8 U32 U16 U8") \
    ELEMENT(CarrierId, "7U8") \
    ELEMENT(CarrierSelInf, "U8") \
    ELEMENT(Egress, "Str") \
    ELEMENT(JurisInf, "6U8") \
    ELEMENT(NetTransport, "Str") \
    ELEMENT(SpecProcReq, "U8") \
    ELEMENT(TransReq, "U32 Str") \
    ELEMENT(GenName, "4U8 Str") \
    ELEMENT(HopCount, "2U8") \
    ELEMENT(OpServInfo, "2U8") \
    ELEMENT(CirAssignMap, "2U8 Str") \
    ELEMENT(ServiceCode, "U8") \
    ELEMENT(MsgAreaInfo, "2U8 Str") \
    ELEMENT(ChargeInfo, "Str") \
    ELEMENT(ChargeInfoType, "U8") \
    ELEMENT(ChargeInfoDly, "Str") \
    ELEMENT(CarrierInfoTrans, "2U8 Str") \
    ELEMENT(ContractorNum, "5U8 Str") \
    ELEMENT(CgNumNonNotRsn, "U8") \
    ELEMENT(AddUsrId, "Str") \
    ELEMENT(BckGVNS, "2U8") \
    ELEMENT(CallDivTrtmnt, "2U8") \
    ELEMENT(CallOffTrtmnt, "2U8") \
    ELEMENT(CallXferNum, "6U8 Str") \
    ELEMENT(CallXferRef, "U8") \
    ELEMENT(CdINNum, "6U8 Str") \
    ELEMENT(CCSS, "2U8") \
    ELEMENT(CirAssMap, "7U8") \
    ELEMENT(CollCallReq, "2U8") \
    ELEMENT(ConfTrtmnt, "2U8") \
    ELEMENT(LoopPrevInd, "2U8") \
    ELEMENT(NetMngmtCtrls, "2U8") \
    ELEMENT(UIDActionInd, "3U8") \
    ELEMENT(UIDCapInd, "3U8") \
    ELEMENT(FreePhnInd, "2U8") \
    ELEMENT(CCNR, "2U8") \
    ELEMENT(ScfId, "Str") \
    ELEMENT(CorrId, "Str") \
    ELEMENT(ElementExt, "Ext")

// Element type and member name for the connection record that CON_IND_PLACES and CON_CFM_PLACES
// share; each member here appears in at least one of the two. A type may repeat but a member name
// may not: TxMedReq stands behind txMedReq, txMedReq2 and txMedReq3, and UsrServInfo and PropDly
// behind two members each. Because the order is that of memory, moving an entry changes the
// expected offsets of those it passes, even when no wire list changes. txMedReq2 shows the
// difference: it follows txMedReq directly here but comes far later in CON_IND_PLACES.
#define CON_MEMBERS(X) X(NatConInd, natConInd) X(FwdCallInd, fwdCallInd) X(CgPtyCat, cgPtyCat) \
        X(TxMedReq, txMedReq) X(TxMedReq, txMedReq2) X(CdPtyNum, cdPtyNum) X(TranNetSel, tranNetSel) \
        X(CallRef, callRef) X(CgPtyNum, cgPtyNum) X(OpFwdCalInd, opFwdCalInd) X(RedirgNum, redirgNum) \
        X(RedirInfo, redirInfo) X(CugIntCode, cugIntCode) X(ConnReq, connReq) X(OrigCdNum, origCdNum) \
        X(Usr2UsrInfo, usr2UsrInfo) X(AccTrnspt, accTrnspt) X(AppTransParam, appTransParam) \
        X(ChargeNum, chargeNum) X(OrigLineInf, origLineInf) X(UsrServInfo, usrServInfo) \
        X(Usr2UsrInd, usr2UsrInd) X(PropDly, propDly) X(UsrServInfo, usrServInfo2) \
        X(NetSpecFacil, netSpecFacil) X(SigPointCode, sigPointCode) X(GenDigits, genDigits) \
        X(GenNum, genNum) X(RemotOper, remotOper) X(ParmCompInfo, parmCompInfo) \
        X(BiccParmCompInfo, biccParmCompInfo) X(NotifInd, notifInd) X(InfoInd, infoInd) \
        X(ServiceAct, serviceAct) X(MlppPrec, mlppPrec) X(TxMedReq, txMedReq3) X(BckCalInd, bckCalInd) \
        X(OptBckCalInd, optBckCalInd) X(ConnectedNum, connectedNum) X(AccDelInfo, accDelInfo) \
        X(PropDly, propDly2) X(RedirNum, redirNum) X(RedirRestr, redirRestr) X(BusinessGrp, businessGrp) \
        X(CarrierId, carrierId) X(CarrierSelInf, carrierSelInf) X(Egress, egress) X(GenAddr, genAddr) \
        X(InfoReqInd, infoReqInd) X(JurisInf, jurisInf) X(NetTransport, netTransport) \
        X(SpecProcReq, specProcReq) X(TransReq, transReq) X(EchoCtl, echoCtl) X(CirAssignMap, cirAssignMap) \
        X(GenName, genName) X(HopCount, hopCount) X(OpServInfo, opServInfo) X(ServiceCode, serviceCode) \
        X(LocNum, locNum) X(MsgAreaInfo, msgAreaInfo) X(ContractorNum, contractorNum) \
        X(CgNumNonNotRsn, cgNumNonNotRsn) X(AddUsrId, addUsrId) X(CarrierInfoTrans, carrierInfoTrans) \
        X(CCSS, ccss) X(NetMngmtCtrls, netMngmtCtrls) X(CirAssMap, cirAssMap) \
        X(CallDivTrtmnt, callDivTrtmnt) X(CdINNum, cdINNum) X(CallOffTrtmnt, callOffTrtmnt) \
        X(ConfTrtmnt, confTrtmnt) X(UIDCapInd, uidCapInd) X(CollCallReq, collCallReq) X(BckGVNS, bckGVNS) \
        X(FreePhnInd, freePhnInd) X(ScfId, scfId) X(CorrId, corrId)
// Twenty members, in the same order that REL_IND_PLACES follows on the wire. The counts differ by
// one, since parmCompInfo and biccParmCompInfo are two members in memory but a single PB place
// there. The lists still answer different questions: an entry inserted here shifts the offsets
// after it, while a place inserted there shifts bytes in the message.
#define REL_MEMBERS(X) X(CauseDgn, causeDgn) X(RedirInfo, redirInfo) X(RedirNum, redirNum) \
        X(RedirgNum, redirgNum) X(CallRef, callRef) X(CugIntCode, cugIntCode) X(SigPointCode, sigPointCode) \
        X(AccTrnspt, accTrnspt) X(Usr2UsrInfo, usr2UsrInfo) X(AutoCongLvl, autoCongLvl) \
        X(AccDelInfo, accDelInfo) X(ParmCompInfo, parmCompInfo) X(BiccParmCompInfo, biccParmCompInfo) \
        X(NetSpecFacil, netSpecFacil) X(RedirRestr, redirRestr) X(Usr2UsrInd, usr2UsrInd) \
        X(ChargeNum, chargeNum) X(GenAddr, genAddr) X(ServiceAct, serviceAct) X(CdPtyNum, cdPtyNum)
// The layout of a member follows from the row of its type in EXPECTED_ELEMENTS, so passAlng is a
// single string token. callRef opens this record but comes second in SUSP_MEMBERS: a member that
// several records share has no common offset, and its position must be taken from each record's
// own list.
#define DAT_MEMBERS(X) X(CallRef, callRef) X(PassAlng, passAlng) X(Usr2UsrInfo, usr2UsrInfo) \
        X(AccTrnspt, accTrnspt)
// Two U8 tokens for susResInd come first, then two U32 tokens for callRef. Swapping the entries
// would keep the same set of members and still describe another layout, so the order is part of
// the expectation.
#define SUSP_MEMBERS(X) X(SusResInd, susResInd) X(CallRef, callRef)
// One record serves all the types in CNST_TYPE_ROWS, so it holds the union of their lists: 53
// members, of which any one type uses a part. subNum is used by type 8 alone and outgTrkGrpNum by
// type 9 alone, while callRef serves many types. Each element type occurs once here, unlike in
// CON_MEMBERS. The two halves of a compatibility pair are members in their own right, so a pair
// takes two entries in this list and one PB place in a row.
#define CNST_MEMBERS(X) X(SubNum, subNum) X(BckCalInd, bckCalInd) X(ChargeNum, chargeNum) \
        X(OptBckCalInd, optBckCalInd) X(CauseDgn, causeDgn) X(ConnectedNum, connectedNum) \
        X(Usr2UsrInd, usr2UsrInd) X(Usr2UsrInfo, usr2UsrInfo) X(RedirInfo, redirInfo) \
        X(AccTrnspt, accTrnspt) X(AppTransParam, appTransParam) X(CalModInd, calModInd) \
        X(EvntInfo, evntInfo) X(RedirNum, redirNum) X(InfoInd, infoInd) X(InfoReqInd, infoReqInd) \
        X(RedirgNum, redirgNum) X(CgPtyCat, cgPtyCat) X(CgPtyNum, cgPtyNum) X(Index, index) \
        X(ConnReq, connReq) X(CallRef, callRef) X(NotifInd, notifInd) X(TxMedReq, txMedReq) \
        X(EchoCtl, echoCtl) X(AccDelInfo, accDelInfo) X(GenNum, genNum) X(GenDigits, genDigits) \
        X(ParmCompInfo, parmCompInfo) X(BiccParmCompInfo, biccParmCompInfo) X(CllDiverInfo, cllDiverInfo) \
        X(NetSpecFacil, netSpecFacil) X(RemotOper, remotOper) X(ServiceAct, serviceAct) \
        X(RedirRestr, redirRestr) X(McidReqInd, mcidReqInd) X(McidRspInd, mcidRspInd) \
        X(MsgCompInfo, msgCompInfo) X(BiccMsgCompInfo, biccMsgCompInfo) X(OrigLineInf, origLineInf) \
        X(BusinessGrp, businessGrp) X(NetTransport, netTransport) X(MsgAreaInfo, msgAreaInfo) \
        X(ChargeInfo, chargeInfo) X(ChargeInfoType, chargeInfoType) X(ChargeInfoDly, chargeInfoDly) \
        X(CarrierInfoTrans, carrierInfoTrans) X(OutgTrkGrpNum, outgTrkGrpNum) X(ConfTrtmnt, confTrtmnt) \
        X(UIDActionInd, uidActionInd) X(CallXferNum, callXferNum) X(BckGVNS, bckGVNS) X(CCNR, ccnr)
// Seventeen members, the union of the lists in FAC_TYPE_ROWS. The rows pick from them in an order
// of their own: callRef precedes usr2UsrInd in memory, yet in the row for type 1 usr2UsrInd goes
// first. facInfInd is used by type 3 alone and causeDgn by type 2 alone, so a change to the wire
// form of either shows in one row.
#define FAC_MEMBERS(X) X(FacInd, facInd) X(FacInfInd, facInfInd) X(CdPtyNum, cdPtyNum) X(CgPtyNum, cgPtyNum) \
        X(CallRef, callRef) X(ConnReq, connReq) X(Usr2UsrInd, usr2UsrInd) X(CauseDgn, causeDgn) \
        X(MsgCompInfo, msgCompInfo) X(BiccMsgCompInfo, biccMsgCompInfo) X(ParmCompInfo, parmCompInfo) \
        X(BiccParmCompInfo, biccParmCompInfo) X(RemotOper, remotOper) X(ServiceAct, serviceAct) \
        X(CallXferNum, callXferNum) X(AccTrnspt, accTrnspt) X(NotifInd, notifInd)
// Sixteen members, the union of the lists in STA_TYPE_ROWS. rangStat is the first member in
// memory, but the rows for types 28, 29, 31, 32, 34 and 35 put cirGrpSupMTypInd ahead of it, so
// wire order cannot be derived from this list. A member added here also needs a place in some row,
// or it would take up memory without being expected in a message.
#define STA_MEMBERS(X) X(RangStat, rangStat) X(CirGrpSupMTypInd, cirGrpSupMTypInd) \
        X(CirStateInd, cirStateInd) X(ContInd, contInd) X(CauseDgn, causeDgn) X(ParmCompInfo, parmCompInfo) \
        X(BiccParmCompInfo, biccParmCompInfo) X(NatConInd, natConInd) X(CirAssignMap, cirAssignMap) \
        X(MsgCompInfo, msgCompInfo) X(BiccMsgCompInfo, biccMsgCompInfo) X(AppTransParam, appTransParam) \
        X(OptBckCalInd, optBckCalInd) X(OpFwdCalInd, opFwdCalInd) X(CallXferRef, callXferRef) \
        X(LoopPrevInd, loopPrevInd)

// Expands to a run of places with commas between them, none at the end and no braces, so it fits
// as macro arguments or inside an initialiser. P and PB take their meaning from the code that
// expands the list and must be defined by then. There are 66 places for 67 members, since the PB
// entry covers two. The order departs from CON_MEMBERS: usrServInfo is fifth on the wire but
// twenty-first in memory, and txMedReq2 waits until after mlppPrec.
#define CON_IND_PLACES P(natConInd), P(fwdCallInd), P(cgPtyCat), P(txMedReq), P(usrServInfo), P(cdPtyNum), \
        P(tranNetSel), P(callRef), P(cgPtyNum), P(opFwdCalInd), P(redirgNum), P(redirInfo), P(cugIntCode), \
        P(connReq), P(origCdNum), P(usr2UsrInfo), P(accTrnspt), P(appTransParam), P(chargeNum), \
        P(origLineInf), P(usr2UsrInd), P(propDly), P(usrServInfo2), P(netSpecFacil), P(sigPointCode), \
        P(genDigits), P(genNum), P(remotOper), PB(parmCompInfo, biccParmCompInfo), P(notifInd), \
        P(serviceAct), P(mlppPrec), P(txMedReq2), P(businessGrp), P(carrierId), P(carrierSelInf), P(egress), \
        P(genAddr), P(infoReqInd), P(jurisInf), P(netTransport), P(specProcReq), P(transReq), \
        P(cirAssignMap), P(genName), P(hopCount), P(opServInfo), P(serviceCode), P(locNum), P(msgAreaInfo), \
        P(contractorNum), P(cgNumNonNotRsn), P(addUsrId), P(carrierInfoTrans), P(ccss), P(netMngmtCtrls), \
        P(cirAssMap), P(callDivTrtmnt), P(cdINNum), P(callOffTrtmnt), P(confTrtmnt), P(uidCapInd), \
        P(collCallReq), P(freePhnInd), P(scfId), P(corrId)
// Draws on the same record as CON_IND_PLACES: 26 places, 15 of which are also in that list. For
// two element types that both lists carry, the record has separate members, so this list names
// propDly2 and txMedReq3 where the other names propDly and txMedReq. Dropping the digit here would
// still name a member of the right type, but the wrong one. bckCalInd goes first on the wire
// although many members, callRef among them, precede it in memory.
#define CON_CFM_PLACES P(bckCalInd), P(optBckCalInd), P(connectedNum), P(callRef), P(usr2UsrInd), \
        P(usr2UsrInfo), P(accTrnspt), P(appTransParam), P(notifInd), P(propDly2), P(genNum), P(txMedReq3), \
        P(echoCtl), P(accDelInfo), P(redirNum), P(netSpecFacil), P(remotOper), P(serviceAct), P(redirRestr), \
        P(businessGrp), P(infoInd), P(netTransport), P(connReq), PB(parmCompInfo, biccParmCompInfo), \
        P(msgAreaInfo), P(bckGVNS)
// The 19 places follow REL_MEMBERS entry for entry, with PB standing for the two neighbouring
// compatibility members. After that pair the numbering is one apart: netSpecFacil is the
// fourteenth member but the thirteenth place. As both orders agree here, it is the CON lists that
// tell wire order from memory order.
#define REL_IND_PLACES P(causeDgn), P(redirInfo), P(redirNum), P(redirgNum), P(callRef), P(cugIntCode), \
        P(sigPointCode), P(accTrnspt), P(usr2UsrInfo), P(autoCongLvl), P(accDelInfo), \
        PB(parmCompInfo, biccParmCompInfo), P(netSpecFacil), P(redirRestr), P(usr2UsrInd), P(chargeNum), \
        P(genAddr), P(serviceAct), P(cdPtyNum)

// A row holds the first and last type it covers, both included, then two lists: {13, 17} stands
// for five types. Together the rows cover 0 to 255 once each, though not in sequence, since 18
// comes before 13 to 17. The two lists are separate expectations: type 18 has the same six places
// in opposite orders, and type 9 is REFUSED in the first slot but has outgTrkGrpNum in the second.
// An edit to one slot therefore does not carry over to the other. LIST gets each place as its own
// argument and must accept a varying number.
#define CNST_TYPE_ROWS \
    {0, 0, LIST(P(bckCalInd), P(connReq), P(optBckCalInd), P(causeDgn), P(connectedNum), P(callRef), \
        P(usr2UsrInd), P(usr2UsrInfo), P(redirInfo), P(accTrnspt), P(appTransParam), P(txMedReq), \
        P(echoCtl), P(accDelInfo), P(redirNum), PB(parmCompInfo, biccParmCompInfo), P(cllDiverInfo), \
        P(netSpecFacil), P(remotOper), P(serviceAct), P(redirRestr), P(businessGrp), P(infoInd), \
        P(netTransport), P(notifInd), P(msgAreaInfo), P(chargeInfo), P(chargeInfoType), P(chargeInfoDly), \
        P(carrierInfoTrans), P(confTrtmnt), P(uidActionInd), P(ccnr)), LIST(P(bckCalInd), P(connReq), \
        P(optBckCalInd), P(causeDgn), P(connectedNum), P(callRef), P(usr2UsrInd), P(usr2UsrInfo), \
        P(redirInfo), P(accTrnspt), P(appTransParam), P(txMedReq), P(echoCtl), P(accDelInfo), P(redirNum), \
        PB(parmCompInfo, biccParmCompInfo), P(cllDiverInfo), P(netSpecFacil), P(remotOper), P(serviceAct), \
        P(redirRestr), P(businessGrp), P(infoInd), P(netTransport), P(notifInd), P(msgAreaInfo), \
        P(chargeInfo), P(chargeInfoType), P(chargeInfoDly), P(carrierInfoTrans), P(confTrtmnt), \
        P(uidActionInd), P(ccnr))}, \
    {1, 1, LIST(P(calModInd), P(callRef), P(usr2UsrInfo)), LIST(P(calModInd), P(callRef), P(usr2UsrInfo))}, \
    {2, 2, LIST(P(calModInd), P(callRef), P(usr2UsrInfo)), LIST(P(calModInd), P(callRef), P(usr2UsrInfo))}, \
    {3, 3, LIST(P(calModInd), P(callRef), P(usr2UsrInfo)), LIST(P(calModInd), P(callRef), P(usr2UsrInfo))}, \
    {4, 4, LIST(P(evntInfo), P(causeDgn), P(callRef), P(bckCalInd), P(optBckCalInd), P(accTrnspt), \
        P(appTransParam), P(usr2UsrInd), P(usr2UsrInfo), P(txMedReq), P(accDelInfo), P(redirNum), \
        PB(parmCompInfo, biccParmCompInfo), P(cllDiverInfo), P(netSpecFacil), P(remotOper), P(serviceAct), \
        P(redirRestr), P(businessGrp), P(infoInd), P(netTransport), P(notifInd), P(callXferNum), P(bckGVNS), \
        P(confTrtmnt), P(uidActionInd), P(ccnr)), LIST(P(evntInfo), P(causeDgn), P(callRef), P(bckCalInd), \
        P(optBckCalInd), P(accTrnspt), P(appTransParam), P(usr2UsrInd), P(usr2UsrInfo), P(txMedReq), \
        P(accDelInfo), P(redirNum), PB(parmCompInfo, biccParmCompInfo), P(cllDiverInfo), P(netSpecFacil), \
        P(remotOper), P(serviceAct), P(redirRestr), P(businessGrp), P(infoInd), P(netTransport), \
        P(notifInd), P(callXferNum), P(bckGVNS), P(confTrtmnt), P(uidActionInd), P(ccnr))}, \
    {5, 5, LIST(P(callRef)), LIST(P(callRef))}, \
    {6, 6, LIST(P(infoInd), P(cgPtyCat), P(cgPtyNum), P(connectedNum), P(chargeNum), P(usr2UsrInfo), \
        P(index), P(redirgNum), P(callRef), P(connReq), P(accTrnspt), PB(parmCompInfo, biccParmCompInfo), \
        P(netSpecFacil), P(redirInfo), P(origLineInf), P(businessGrp)), LIST(P(infoInd), P(cgPtyCat), \
        P(cgPtyNum), P(connectedNum), P(chargeNum), P(usr2UsrInfo), P(index), P(redirgNum), P(callRef), \
        P(connReq), P(accTrnspt), PB(parmCompInfo, biccParmCompInfo), P(netSpecFacil), P(redirInfo), \
        P(origLineInf), P(businessGrp))}, \
    {7, 7, LIST(P(infoReqInd), P(connReq), P(callRef), PB(parmCompInfo, biccParmCompInfo), P(netSpecFacil), \
        P(netTransport)), LIST(P(infoReqInd), P(connReq), P(callRef), PB(parmCompInfo, biccParmCompInfo), \
        P(netSpecFacil), P(netTransport))}, \
    {8, 8, LIST(P(subNum)), LIST(P(subNum))}, \
    {9, 9, REFUSED, LIST(P(outgTrkGrpNum))}, \
    {10, 10, LIST(PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo), P(txMedReq), \
        P(echoCtl)), LIST(PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo), P(txMedReq), \
        P(echoCtl))}, \
    {11, 11, LIST(P(mcidReqInd), PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo)), \
        LIST(P(mcidReqInd), PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo))}, \
    {12, 12, LIST(P(mcidRspInd), PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo), \
        P(cgPtyNum), P(accTrnspt), P(genNum)), LIST(P(mcidRspInd), PB(msgCompInfo, biccMsgCompInfo), \
        PB(parmCompInfo, biccParmCompInfo), P(cgPtyNum), P(accTrnspt), P(genNum))}, \
    {18, 18, LIST(P(accTrnspt), P(usr2UsrInfo), PB(msgCompInfo, biccMsgCompInfo), P(genDigits), P(notifInd), \
        P(genNum)), LIST(P(genNum), P(notifInd), P(genDigits), PB(msgCompInfo, biccMsgCompInfo), \
        P(usr2UsrInfo), P(accTrnspt))}, \
    {13, 17, REFUSED, NONE}, \
    {19, 255, REFUSED, NONE},
// Same row form as CNST_TYPE_ROWS, covering 0 to 255 without gap or overlap. Types 1 to 5 begin
// with facInd; type 0 does not carry it. For type 5 the slots differ by one swap: callRef then
// usr2UsrInd in the first, usr2UsrInd then callRef in the second. Making them alike would change
// the expected bytes. Types 6 to 255 are NONE in both slots, whereas the CNST rows without lists
// say REFUSED in the first, so the two words must stay distinct outcomes. The comma after the last
// row suits a braced initialiser.
#define FAC_TYPE_ROWS \
    {0, 0, LIST(PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo), P(remotOper), \
        P(serviceAct), P(callXferNum), P(accTrnspt), P(notifInd)), LIST(PB(msgCompInfo, biccMsgCompInfo), \
        PB(parmCompInfo, biccParmCompInfo), P(remotOper), P(serviceAct), P(callXferNum), P(accTrnspt), \
        P(notifInd))}, \
    {1, 1, LIST(P(facInd), P(cdPtyNum), P(cgPtyNum), P(usr2UsrInd), P(callRef), \
        PB(parmCompInfo, biccParmCompInfo), P(connReq)), LIST(P(facInd), P(cdPtyNum), P(cgPtyNum), \
        P(usr2UsrInd), P(callRef), PB(parmCompInfo, biccParmCompInfo), P(connReq))}, \
    {2, 2, LIST(P(facInd), P(causeDgn), P(cdPtyNum), P(cgPtyNum), P(usr2UsrInd), P(callRef)), \
        LIST(P(facInd), P(causeDgn), P(cdPtyNum), P(cgPtyNum), P(usr2UsrInd), P(callRef))}, \
    {3, 3, LIST(P(facInd), P(facInfInd), P(cdPtyNum), P(cgPtyNum), P(callRef)), LIST(P(facInd), \
        P(facInfInd), P(cdPtyNum), P(cgPtyNum), P(callRef))}, \
    {4, 4, LIST(P(facInd), P(cdPtyNum), P(cgPtyNum), P(callRef)), LIST(P(facInd), P(cdPtyNum), P(cgPtyNum), \
        P(callRef))}, \
    {5, 5, LIST(P(facInd), P(cdPtyNum), P(cgPtyNum), P(callRef), P(usr2UsrInd), \
        PB(parmCompInfo, biccParmCompInfo), P(connReq)), LIST(P(facInd), P(cdPtyNum), P(cgPtyNum), \
        P(usr2UsrInd), P(callRef), PB(parmCompInfo, biccParmCompInfo), P(connReq))}, \
    {6, 255, NONE, NONE},
// The rows are not in numeric order, but each value from 0 to 255 falls in exactly one range. A
// new type must therefore be cut out of the range that holds it: a row for type 12 would split
// {10, 24} into {10, 11} and {13, 24}. The slots differ for three types: 6 and 37 have NONE first
// and a list second, while 30 has rangStat first and NONE second. {39, 44} gives six types the
// same single place, and REFUSED does not occur here.
#define STA_TYPE_ROWS \
    {1, 1, LIST(P(causeDgn)), LIST(P(causeDgn))}, \
    {2, 2, LIST(P(causeDgn)), LIST(P(causeDgn))}, \
    {7, 7, LIST(P(causeDgn)), LIST(P(causeDgn))}, \
    {4, 4, LIST(P(contInd)), LIST(P(contInd))}, \
    {6, 6, NONE, LIST(P(rangStat), P(cirStateInd))}, \
    {9, 9, LIST(P(natConInd)), LIST(P(natConInd))}, \
    {25, 25, LIST(P(appTransParam), PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo), \
        P(optBckCalInd), P(opFwdCalInd)), LIST(P(appTransParam), PB(msgCompInfo, biccMsgCompInfo), \
        PB(parmCompInfo, biccParmCompInfo), P(optBckCalInd), P(opFwdCalInd))}, \
    {26, 26, LIST(PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo), P(callXferRef), \
        P(loopPrevInd)), LIST(PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo), \
        P(callXferRef), P(loopPrevInd))}, \
    {27, 27, LIST(P(appTransParam), PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo)), \
        LIST(P(appTransParam), PB(msgCompInfo, biccMsgCompInfo), PB(parmCompInfo, biccParmCompInfo))}, \
    {28, 28, LIST(P(cirGrpSupMTypInd), P(rangStat)), LIST(P(cirGrpSupMTypInd), P(rangStat))}, \
    {29, 29, LIST(P(cirGrpSupMTypInd), P(rangStat)), LIST(P(cirGrpSupMTypInd), P(rangStat))}, \
    {31, 31, LIST(P(cirGrpSupMTypInd), P(rangStat)), LIST(P(cirGrpSupMTypInd), P(rangStat))}, \
    {32, 32, LIST(P(cirGrpSupMTypInd), P(rangStat)), LIST(P(cirGrpSupMTypInd), P(rangStat))}, \
    {34, 34, LIST(P(cirGrpSupMTypInd), P(rangStat)), LIST(P(cirGrpSupMTypInd), P(rangStat))}, \
    {35, 35, LIST(P(cirGrpSupMTypInd), P(rangStat)), LIST(P(cirGrpSupMTypInd), P(rangStat))}, \
    {30, 30, LIST(P(rangStat)), NONE}, \
    {33, 33, LIST(P(rangStat), P(cirAssignMap)), LIST(P(rangStat), P(cirAssignMap))}, \
    {37, 37, NONE, LIST(P(rangStat), P(cirAssignMap))}, \
    {39, 44, LIST(P(rangStat)), LIST(P(rangStat))}, \
    {0, 0, NONE, NONE}, \
    {3, 3, NONE, NONE}, \
    {5, 5, NONE, NONE}, \
    {8, 8, NONE, NONE}, \
    {10, 24, NONE, NONE}, \
    {36, 36, NONE, NONE}, \
    {38, 38, NONE, NONE}, \
    {45, 255, NONE, NONE},

#endif

