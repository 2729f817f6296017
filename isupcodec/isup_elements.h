/* ISUP codec: the ISUP parameter elements.
 *
 * Each element record is an ElmtHdr (eh) followed by its tokens t1, t2, ... in table order. On the
 * wire an element is its presence byte and, when that is not 0, every token in order by its own
 * rule: an absent element is the single byte 0. The table below is the one source of the records,
 * of the descriptors the codec walks and of the pack and unpack functions: for each row X(Name,
 * kinds...) there is a record Name, siPkName(const Name*, MsgBuffer*) and siUnpkName(Name*,
 * MsgBuffer*), both returning 0 or the first non-zero result (1 bad content, 2 message ended early,
 * -1 headroom exhausted). A token kind K stands for the token type TknK. */
#ifndef ISUP_ELEMENTS_H
#define ISUP_ELEMENTS_H

#include "isup_pp.h"
#include "isup_tokens.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ISUP_ELEMENTS(X) \
    X(AccTrnspt, Str) \
    X(AppTransParam, U16, U8, U8, U8, U8, U8, U8, StrE) \
    X(AutoCongLvl, U8) \
    X(SubNum, U8, U8, Str) \
    X(BckCalInd, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8) \
    X(CallRef, U32, U32) \
    X(PropDly, U16) \
    X(NetSpecFacil, Str) \
    X(CllDiverInfo, U8, U8, U8) \
    X(RedirRestr, U8, U8) \
    X(McidReqInd, U8, U8, U8) \
    X(McidRspInd, U8, U8, U8) \
    X(RemotOper, U8, U8, Str) \
    X(AccDelInfo, U8, U8) \
    X(EchoCtl, U8, U8, U8, U8) \
    X(ParmCompInfo, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8) \
    X(BiccParmCompInfo, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, \
       U8, U8, U8, U8, U8, U8, U8) \
    X(MsgCompInfo, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8) \
    X(BiccMsgCompInfo, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8) \
    X(MlppPrec, U8, U8, U8, U8, U8, U8, U8, U8, U32) \
    X(CalModInd, U8, U8) \
    X(CauseDgn, U8, U8, U8, U8, U8, Str) \
    X(CdPtyNum, U8, U8, U8, U8, U8, U8, Str) \
    X(CgPtyCat, U8) \
    X(LocNum, U8, U8, U8, U8, U8, U8, Str) \
    X(CgPtyNum, U8, U8, U8, U8, U8, U8, U8, Str) \
    X(GenNum, U8, U8, U8, U8, U8, U8, U8, Str) \
    X(CirGrpSupMTypInd, U8, U8) \
    X(CirStateInd, Str) \
    X(ConnectedNum, U8, U8, U8, U8, U8, U8, Str) \
    X(ConnReq, U32, U32, U8, U8) \
    X(ContInd, U8, U8) \
    X(CugIntCode, U8, U8, U8, U8, U16, U16) \
    X(EvntInfo, U8, U8) \
    X(FacInd, U8) \
    X(FwdCallInd, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8) \
    X(InfoInd, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8) \
    X(InfoReqInd, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8) \
    X(NatConInd, U8, U8, U8, U8) \
    X(OpFwdCalInd, U8, U8, U8, U8, U8, U8, U8) \
    X(OptBckCalInd, U8, U8, U8, U8, U8, U8, U8, U8) \
    X(OrigCdNum, U8, U8, U8, U8, U8, U8, Str) \
    X(PassAlng, Str) \
    X(OutgTrkGrpNum, Str) \
    X(RangStat, U8, Str) \
    X(RedirgNum, U8, U8, U8, U8, U8, U8, Str) \
    X(RedirInfo, U8, U8, U8, U8, U8, U8) \
    X(RedirNum, U8, U8, U8, U8, U8, Str) \
    X(SigPointCode, U32) \
    X(SusResInd, U8, U8) \
    X(TranNetSel, U8, U8, U8, U8, Str) \
    X(TxMedReq, U8) \
    X(Usr2UsrInd, U8, U8, U8, U8, U8, U8) \
    X(Usr2UsrInfo, Str) \
    X(UsrServInfo, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, \
       U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8) \
    X(GenDigits, U8, U8, Str) \
    X(GenAddr, U8, U8, U8, U8, U8, U8, U8, Str) \
    X(NotifInd, U8) \
    X(ServiceAct, Str) \
    X(ChargeNum, U8, U8, U8, U8, U8, Str) \
    X(OrigLineInf, U8) \
    X(Index, U32) \
    X(FacInfInd, U8, U8, U8, U8, U8) \
    X(BusinessGrp, U8, U8, U8, U8, U8, U32, U16, U8) \
    X(CarrierId, U8, U8, U8, U8, U8, U8, U8) \
    X(CarrierSelInf, U8) \
    X(Egress, Str) \
    X(JurisInf, U8, U8, U8, U8, U8, U8) \
    X(NetTransport, Str) \
    X(SpecProcReq, U8) \
    X(TransReq, U32, Str) \
    X(GenName, U8, U8, U8, U8, Str) \
    X(HopCount, U8, U8) \
    X(OpServInfo, U8, U8) \
    X(CirAssignMap, U8, U8, Str) \
    X(ServiceCode, U8) \
    X(MsgAreaInfo, U8, U8, Str) \
    X(ChargeInfo, Str) \
    X(ChargeInfoType, U8) \
    X(ChargeInfoDly, Str) \
    X(CarrierInfoTrans, U8, U8, Str) \
    X(ContractorNum, U8, U8, U8, U8, U8, Str) \
    X(CgNumNonNotRsn, U8) \
    X(AddUsrId, Str) \
    X(BckGVNS, U8, U8) \
    X(CallDivTrtmnt, U8, U8) \
    X(CallOffTrtmnt, U8, U8) \
    X(CallXferNum, U8, U8, U8, U8, U8, U8, Str) \
    X(CallXferRef, U8) \
    X(CdINNum, U8, U8, U8, U8, U8, U8, Str) \
    X(CCSS, U8, U8) \
    X(CirAssMap, U8, U8, U8, U8, U8, U8, U8) \
    X(CollCallReq, U8, U8) \
    X(ConfTrtmnt, U8, U8) \
    X(LoopPrevInd, U8, U8) \
    X(NetMngmtCtrls, U8, U8) \
    X(UIDActionInd, U8, U8, U8) \
    X(UIDCapInd, U8, U8, U8) \
    X(FreePhnInd, U8, U8) \
    X(CCNR, U8, U8) \
    X(ScfId, Str) \
    X(CorrId, Str) \
    X(ElementExt, Ext)

#define ISUP_TOKEN_MEMBER_(elem, i, kind) Tkn##kind ISUP_PP_TNAME(i);
#define ISUP_DECLARE_ELEMENT_(name, ...) \
    typedef struct name { ElmtHdr eh; ISUP_PP_FOR_EACH(ISUP_TOKEN_MEMBER_, name, __VA_ARGS__) } name; \
    ISUP_CODEC_API int16_t siPk##name(const name* p, MsgBuffer* mBuf); \
    ISUP_CODEC_API int16_t siUnpk##name(name* p, MsgBuffer* mBuf);
ISUP_ELEMENTS(ISUP_DECLARE_ELEMENT_)

#ifdef __cplusplus
}
#endif

#endif
