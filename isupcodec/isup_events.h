/* ISUP codec: primitives and event records.
 *
 * A primitive on the wire is [code][header][event type, for connect-status, facility and status]
 * [named elements][the eight extension elements]. Requests are packed whole by the siPkLiSit*
 * functions (the message is prepended, so the buffer needs headroom for all of it); indications are
 * unpacked by the siUnpkCcLiSit* functions from a buffer whose code byte and header have already been
 * taken. Results: 0, or the first non-zero result (1 bad content, 2 message ended early or malformed
 * frame, -1 headroom exhausted). A packer that fails leaves a partial message to be thrown away.
 *
 * Compatibility pairs (parmCompInfo/biccParmCompInfo, msgCompInfo/biccMsgCompInfo): an indication
 * carries both records, the ISUP one first; a request carries one record in their place, the BICC one
 * when it is present, and fails with 1 when both are present. */
#ifndef ISUP_EVENTS_H
#define ISUP_EVENTS_H

#include "isup_elements.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first byte of every message. */
typedef enum IsupPrimitiveCode {
    ISUP_PRIM_BND_REQ = 4,
    ISUP_PRIM_BND_CFM = 8,
    ISUP_PRIM_CON_REQ = 12,
    ISUP_PRIM_CON_CFM = 13,
    ISUP_PRIM_CON_IND = 14,
    ISUP_PRIM_CON_RSP = 15,
    ISUP_PRIM_DAT_REQ = 20,
    ISUP_PRIM_DAT_IND = 22,
    ISUP_PRIM_RAW_REQ = 44,
    ISUP_PRIM_RAW_IND = 45,
    ISUP_PRIM_RESM_REQ = 52,
    ISUP_PRIM_RESM_IND = 54,
    ISUP_PRIM_SUSP_REQ = 56,
    ISUP_PRIM_SUSP_IND = 58,
    ISUP_PRIM_CNST_REQ = 88,
    ISUP_PRIM_CNST_IND = 90,
    ISUP_PRIM_REL_REQ = 92,
    ISUP_PRIM_REL_CFM = 93,
    ISUP_PRIM_REL_IND = 94,
    ISUP_PRIM_REL_RSP = 95,
    ISUP_PRIM_FAC_REQ = 104,
    ISUP_PRIM_FAC_IND = 106,
    ISUP_PRIM_STA_REQ = 120,
    ISUP_PRIM_STA_IND = 122,
    ISUP_PRIM_CONG_IND = 144
} IsupPrimitiveCode;

/* The header fields behind the code byte (big-endian on the wire), carried unchanged. Their order
 * on the wire: h16, h32a, h32b, h32c; the connect and raw requests put h8 before h32c, the status
 * request and indication put it after h32c. */
typedef struct IsupPrimitiveHeader {
    int16_t h16;
    uint32_t h32a;
    uint32_t h32b;
    uint32_t h32c;
    uint8_t h8;
} IsupPrimitiveHeader;

#define ISUP_NUM_ELEMENT_EXT 8
#define ISUP_RAW_DATA_SIZE 272

/* The connect event: connect request, indication, response and confirm. */
typedef struct ConEvnt {
    NatConInd natConInd;
    FwdCallInd fwdCallInd;
    CgPtyCat cgPtyCat;
    TxMedReq txMedReq;
    TxMedReq txMedReq2;
    CdPtyNum cdPtyNum;
    TranNetSel tranNetSel;
    CallRef callRef;
    CgPtyNum cgPtyNum;
    OpFwdCalInd opFwdCalInd;
    RedirgNum redirgNum;
    RedirInfo redirInfo;
    CugIntCode cugIntCode;
    ConnReq connReq;
    OrigCdNum origCdNum;
    Usr2UsrInfo usr2UsrInfo;
    AccTrnspt accTrnspt;
    AppTransParam appTransParam;
    ChargeNum chargeNum;
    OrigLineInf origLineInf;
    UsrServInfo usrServInfo;
    Usr2UsrInd usr2UsrInd;
    PropDly propDly;
    UsrServInfo usrServInfo2;
    NetSpecFacil netSpecFacil;
    SigPointCode sigPointCode;
    GenDigits genDigits;
    GenNum genNum;
    RemotOper remotOper;
    ParmCompInfo parmCompInfo;
    BiccParmCompInfo biccParmCompInfo;
    NotifInd notifInd;
    InfoInd infoInd;
    ServiceAct serviceAct;
    MlppPrec mlppPrec;
    TxMedReq txMedReq3;
    BckCalInd bckCalInd;
    OptBckCalInd optBckCalInd;
    ConnectedNum connectedNum;
    AccDelInfo accDelInfo;
    PropDly propDly2;
    RedirNum redirNum;
    RedirRestr redirRestr;
    BusinessGrp businessGrp;
    CarrierId carrierId;
    CarrierSelInf carrierSelInf;
    Egress egress;
    GenAddr genAddr;
    InfoReqInd infoReqInd;
    JurisInf jurisInf;
    NetTransport netTransport;
    SpecProcReq specProcReq;
    TransReq transReq;
    EchoCtl echoCtl;
    CirAssignMap cirAssignMap;
    GenName genName;
    HopCount hopCount;
    OpServInfo opServInfo;
    ServiceCode serviceCode;
    LocNum locNum;
    MsgAreaInfo msgAreaInfo;
    ContractorNum contractorNum;
    CgNumNonNotRsn cgNumNonNotRsn;
    AddUsrId addUsrId;
    CarrierInfoTrans carrierInfoTrans;
    CCSS ccss;
    NetMngmtCtrls netMngmtCtrls;
    CirAssMap cirAssMap;
    CallDivTrtmnt callDivTrtmnt;
    CdINNum cdINNum;
    CallOffTrtmnt callOffTrtmnt;
    ConfTrtmnt confTrtmnt;
    UIDCapInd uidCapInd;
    CollCallReq collCallReq;
    BckGVNS bckGVNS;
    FreePhnInd freePhnInd;
    ScfId scfId;
    CorrId corrId;
    ElementExt elementExt[ISUP_NUM_ELEMENT_EXT];
} ConEvnt;

/* The connect-status event; the event type selects the members on the wire. */
typedef struct CnStEvnt {
    SubNum subNum;
    BckCalInd bckCalInd;
    ChargeNum chargeNum;
    OptBckCalInd optBckCalInd;
    CauseDgn causeDgn;
    ConnectedNum connectedNum;
    Usr2UsrInd usr2UsrInd;
    Usr2UsrInfo usr2UsrInfo;
    RedirInfo redirInfo;
    AccTrnspt accTrnspt;
    AppTransParam appTransParam;
    CalModInd calModInd;
    EvntInfo evntInfo;
    RedirNum redirNum;
    InfoInd infoInd;
    InfoReqInd infoReqInd;
    RedirgNum redirgNum;
    CgPtyCat cgPtyCat;
    CgPtyNum cgPtyNum;
    Index index;
    ConnReq connReq;
    CallRef callRef;
    NotifInd notifInd;
    TxMedReq txMedReq;
    EchoCtl echoCtl;
    AccDelInfo accDelInfo;
    GenNum genNum;
    GenDigits genDigits;
    ParmCompInfo parmCompInfo;
    BiccParmCompInfo biccParmCompInfo;
    CllDiverInfo cllDiverInfo;
    NetSpecFacil netSpecFacil;
    RemotOper remotOper;
    ServiceAct serviceAct;
    RedirRestr redirRestr;
    McidReqInd mcidReqInd;
    McidRspInd mcidRspInd;
    MsgCompInfo msgCompInfo;
    BiccMsgCompInfo biccMsgCompInfo;
    OrigLineInf origLineInf;
    BusinessGrp businessGrp;
    NetTransport netTransport;
    MsgAreaInfo msgAreaInfo;
    ChargeInfo chargeInfo;
    ChargeInfoType chargeInfoType;
    ChargeInfoDly chargeInfoDly;
    CarrierInfoTrans carrierInfoTrans;
    OutgTrkGrpNum outgTrkGrpNum;
    ConfTrtmnt confTrtmnt;
    UIDActionInd uidActionInd;
    CallXferNum callXferNum;
    BckGVNS bckGVNS;
    CCNR ccnr;
    ElementExt elementExt[ISUP_NUM_ELEMENT_EXT];
} CnStEvnt;

/* The release event: release request, indication, response and confirm. */
typedef struct RelEvnt {
    CauseDgn causeDgn;
    RedirInfo redirInfo;
    RedirNum redirNum;
    RedirgNum redirgNum;
    CallRef callRef;
    CugIntCode cugIntCode;
    SigPointCode sigPointCode;
    AccTrnspt accTrnspt;
    Usr2UsrInfo usr2UsrInfo;
    AutoCongLvl autoCongLvl;
    AccDelInfo accDelInfo;
    ParmCompInfo parmCompInfo;
    BiccParmCompInfo biccParmCompInfo;
    NetSpecFacil netSpecFacil;
    RedirRestr redirRestr;
    Usr2UsrInd usr2UsrInd;
    ChargeNum chargeNum;
    GenAddr genAddr;
    ServiceAct serviceAct;
    CdPtyNum cdPtyNum;
    ElementExt elementExt[ISUP_NUM_ELEMENT_EXT];
} RelEvnt;

/* The facility event; the event type selects the members on the wire. */
typedef struct FacEvnt {
    FacInd facInd;
    FacInfInd facInfInd;
    CdPtyNum cdPtyNum;
    CgPtyNum cgPtyNum;
    CallRef callRef;
    ConnReq connReq;
    Usr2UsrInd usr2UsrInd;
    CauseDgn causeDgn;
    MsgCompInfo msgCompInfo;
    BiccMsgCompInfo biccMsgCompInfo;
    ParmCompInfo parmCompInfo;
    BiccParmCompInfo biccParmCompInfo;
    RemotOper remotOper;
    ServiceAct serviceAct;
    CallXferNum callXferNum;
    AccTrnspt accTrnspt;
    NotifInd notifInd;
    ElementExt elementExt[ISUP_NUM_ELEMENT_EXT];
} FacEvnt;

/* The status event; the event type selects the members on the wire. */
typedef struct StaEvnt {
    RangStat rangStat;
    CirGrpSupMTypInd cirGrpSupMTypInd;
    CirStateInd cirStateInd;
    ContInd contInd;
    CauseDgn causeDgn;
    ParmCompInfo parmCompInfo;
    BiccParmCompInfo biccParmCompInfo;
    NatConInd natConInd;
    CirAssignMap cirAssignMap;
    MsgCompInfo msgCompInfo;
    BiccMsgCompInfo biccMsgCompInfo;
    AppTransParam appTransParam;
    OptBckCalInd optBckCalInd;
    OpFwdCalInd opFwdCalInd;
    CallXferRef callXferRef;
    LoopPrevInd loopPrevInd;
    ElementExt elementExt[ISUP_NUM_ELEMENT_EXT];
} StaEvnt;

/* The data event: [0][passAlng] when passAlng is present, else [1][accTrnspt][callRef][usr2UsrInfo]. */
typedef struct DatEvnt {
    CallRef callRef;
    PassAlng passAlng;
    Usr2UsrInfo usr2UsrInfo;
    AccTrnspt accTrnspt;
    ElementExt elementExt[ISUP_NUM_ELEMENT_EXT];
} DatEvnt;

/* Suspend and resume share one layout. */
typedef struct SuspEvnt {
    SusResInd susResInd;
    CallRef callRef;
    ElementExt elementExt[ISUP_NUM_ELEMENT_EXT];
} SuspEvnt;
typedef SuspEvnt ResmEvnt;

/* A raw message: len bytes of data (at most 272), no elements and no extension block. */
typedef struct RawEvnt {
    uint16_t len;
    uint8_t spare[2];
    uint8_t data[ISUP_RAW_DATA_SIZE];
} RawEvnt;

/* Requests. */
ISUP_CODEC_API int16_t siPkLiSitBndReq(int16_t first, int16_t second, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siPkLiSitConReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                                       const ConEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siPkLiSitConRsp(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                       const ConEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siPkLiSitRelReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                       const RelEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siPkLiSitRelRsp(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                       const RelEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siPkLiSitDatReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                       const DatEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siPkLiSitSuspReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                        const SuspEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siPkLiSitResmReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                        const ResmEvnt* evnt, MsgBuffer* mBuf);
/* len above 272: 1, nothing packed. [44][header][len u16][data][trailer]. */
ISUP_CODEC_API int16_t siPkLiSitRawReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                                       const RawEvnt* evnt, uint8_t trailer, MsgBuffer* mBuf);
/* Event types 9, 13 to 17 and above 18 are refused with 1 after the extension block was prepended. */
ISUP_CODEC_API int16_t siPkLiSitCnStReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                        const CnStEvnt* evnt, uint8_t evntType, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siPkLiSitFacReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                       const FacEvnt* evnt, uint8_t evntType, MsgBuffer* mBuf);
/* evnt may be NULL: the listed elements are then packed absent and the extension block left out. */
ISUP_CODEC_API int16_t siPkLiSitStaReq(int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                                       uint8_t evntType, const StaEvnt* evnt, MsgBuffer* mBuf);

/* Bodies: a release body (code 92: all twenty members; any other code: causeDgn alone), and
 * susResInd then callRef of suspend and resume. No extension block. */
ISUP_CODEC_API int16_t siPkRelEvnt(uint8_t code, const RelEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siPkSuspEvnt(const SuspEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siPkResmEvnt(const ResmEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkSuspEvnt(SuspEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkResmEvnt(ResmEvnt* evnt, MsgBuffer* mBuf);

/* Indications, from a buffer positioned behind the header. An indication that ends before its
 * extension block fails with 2. */
ISUP_CODEC_API int16_t siUnpkCcLiSitConInd(ConEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkCcLiSitConCfm(ConEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkCcLiSitRelInd(RelEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkCcLiSitRelCfm(RelEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkCcLiSitDatInd(DatEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkCcLiSitSuspInd(SuspEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkCcLiSitResmInd(ResmEvnt* evnt, MsgBuffer* mBuf);
/* [len u16][len bytes]; len above 272: 1 with len 0. */
ISUP_CODEC_API int16_t siUnpkCcLiSitRawInd(RawEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkCcLiSitCnStInd(uint8_t* evntType, CnStEvnt* evnt, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkCcLiSitFacInd(FacEvnt* evnt, uint8_t* evntType, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t siUnpkCcLiSitStaInd(uint8_t* h8, uint8_t* evntType, StaEvnt* evnt, MsgBuffer* mBuf);

#ifdef __cplusplus
}
#endif

#endif
