/* libm3uaadm: configuration, control, status and statistics of the M3UA layer manager of a board.
 * Records are in host order in memory; the library converts a copy to the board's byte order
 * before sending and converts what it reads back. It does not judge record contents. */
#ifndef M3UAADM_H
#define M3UAADM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Default visibility keeps these names exported when the rest of a library is built with hidden
   visibility, so a new public function needs the macro on its declaration. */
#define M3UAADM_API __attribute__((visibility("default")))

#ifndef MGMT_RESULT_DEFINED
#define MGMT_RESULT_DEFINED
/* The guard macro lets another header that defines the same macro and type be included beside this
   one. The type is signed and 16 bits wide; the library codes from 0x1004 (4100) up stay positive
   in it. */
typedef int16_t MgmtResult;
#endif

/* Results of the library itself; any other non-zero value is the board's reason word (or a
 * channel error code). */
#define M3UA_BAD_BOARD 0x1004
#define M3UA_DRIVER_ERROR 0x1005
#define M3UA_NOT_OPEN 0x1006
#define M3UA_NO_RESPONSE 0x1007
#define M3UA_BAD_RESPONSE 0x1008 /* a short confirm, or a failure status without a reason */
/* Returned by M3uaMgmtCtrl for an action it does not list. Its value lies among small numbers like
   the board's reason words, so interpret 34 together with the call that returned it. */
#define M3UA_BAD_ACTION 34

/* Element codes. */
#define M3UA_ELEM_SYSID 1
/* General records, and also the target of control actions 101 to 106 and 109 to 112 except 111 and
   112, which go to M3UA_ELEM_SCTSAP. Actions from 121 up go to M3UA_ELEM_PSP. */
#define M3UA_ELEM_GEN 2
#define M3UA_ELEM_NSAP 3
#define M3UA_ELEM_SCTSAP 4
#define M3UA_ELEM_NWK 5
#define M3UA_ELEM_ROUTE 6
#define M3UA_ELEM_PS 7
#define M3UA_ELEM_PSP 8
#define M3UA_ELEM_ADDRTRANS 10
#define M3UA_ELEM_DPC 13
#define M3UA_ELEM_RK 14
#define M3UA_ELEM_PSPRK 15

/* Fixes the board layout as well as the array size: eight entries of 20 bytes take 160 bytes,
   which puts the field after srcAddrLst at 8 + 160 = 168. Another value would shift every later
   offset. */
#define M3UA_MAX_ADDRS 8
/* Sizes lists of ids and also tables indexed directly by PSP id, where the highest usable id is
   127. It is part of the record layout, so it cannot change on the host side alone. */
#define M3UA_MAX_IDS 128

/* Four bytes, of which just value needs byte swapping. Treating the whole timer as one 32-bit word
   during conversion would move enable to the wrong end. */
typedef struct M3uaTimer {
    uint8_t enable;
    uint8_t reserved;
    uint16_t value;
} M3uaTimer;

/* An IPv4 address entry of an address list: its type word and the address. */
typedef struct M3uaNetAddr {
    uint32_t type;
    uint32_t addr;
    /* Pads an entry to 20 bytes, the step from one list entry to the next in the board's records. */
    uint8_t reserved[12];
} M3uaNetAddr;

/* The offsets in the comments are the layout shared with the board, 124 bytes in all. The reserved
   fields keep each wider field on its natural boundary, so the compiler adds no padding; a new
   field must take reserved space or it moves what follows. */
typedef struct M3uaGenConfig {
    uint8_t NodeType;      /* 0 */
    uint8_t dpcLrnFlag;    /* 1 */
    uint8_t drkmSupp;      /* 2 */
    uint8_t drstSupp;      /* 3 */
    uint16_t maxNmbNSap, maxNmbSctSap, maxNmbNwk, maxNmbRtEnt, maxNmbDpcEnt, maxNmbPs, maxNmbPsp, maxNmbMsg,
        maxNmbRndRbnLs, maxNmbSlsLs; /* 4..22 */
    uint32_t maxNmbSls, qSize, congLevel1, congLevel2, congLevel3; /* 24..40 */
    uint8_t nmbAspUp1;     /* 44 */
    uint8_t maxNmbRkTry;   /* 45 */
    uint8_t reserved46[2];
    /* Twelve timers of 4 bytes each, so timer n starts at 48 + 4 * n and the last, tmrSeqCntrl, at
       48 + 44 = 92. */
    M3uaTimer tmrRestart, tmrMtp3Sta, tmrAsPend, tmrHeartbeat, tmrAspUp1, tmrAspUp2, tmrAspDn, tmrAspM, tmrDaud,
        tmrDrkm, tmrDunaSettle, tmrSeqCntrl; /* 48..92 */
    uint16_t timeRes;      /* 96 */
    uint8_t reserved98[2];
    /* From here the names give width and byte offset. The width still matters, because it decides
       how the bytes are swapped on the way to the board. */
    uint32_t word100, word104;
    uint16_t half108, half110;
    uint8_t bytes112[10];
    uint16_t half122;
} M3uaGenConfig;

/* M3uaSetNSapCfg takes the instance in the request header from sapId, so the record alone selects
   the SAP to configure. */
typedef struct M3uaNSapConfig {
    uint16_t sapId;        /* 0 */
    uint8_t nwkId;         /* 2 */
    uint8_t suType;        /* 3: 3 SCCP, 4 TUP, 5 ISUP, 13 BICC */
    uint8_t memRegion;     /* 4 */
    uint8_t memPool;       /* 5 */
    uint8_t reserved6[2];
    uint8_t selector;      /* 8 */
    uint8_t priority;      /* 9 */
    uint8_t route;         /* 10 */
    uint8_t reserved11;
} M3uaNSapConfig;

/* A set request goes out with instance 0, so the network is identified by nwkId inside the record.
   The 128 words of nwkApp bring the size to 8 + 512 = 520 bytes. */
typedef struct M3uaNwkConfig {
    uint8_t nwkId;         /* 0 */
    uint8_t ssf;           /* 1: 0 INTL, 1 SPARE, 2 NAT, 3 RSVRD */
    uint8_t dpcLen;        /* 2: 0 DPC14, 1 DPC24, 2 DFLT, 3 DPC16 */
    uint8_t slsLen;        /* 3 */
    int16_t suSwtch;       /* 4 */
    int16_t su2Swtch;      /* 6 */
    uint32_t nwkApp[M3UA_MAX_IDS]; /* 8: NetAppear values */
} M3uaNwkConfig;

typedef struct M3uaSctSapConfig {
    uint16_t sctSapId;     /* 0 */
    uint16_t srcPort;      /* 2 */
    /* The library does not reject a count above 8: it converts the eight entries present and hands
       the count back as received. After a get, limit a loop over srcAddrLst by M3UA_MAX_ADDRS as
       well as by this count. */
    uint32_t nmbSrcAddr;   /* 4: 0..8 */
    M3uaNetAddr srcAddrLst[M3UA_MAX_ADDRS]; /* 8 */
    M3uaTimer tmrPrim;     /* 168 */
    M3uaTimer tmrSta;      /* 172 */
    uint8_t memRegion;     /* 176 */
    uint8_t memPool;       /* 177 */
    uint8_t reserved178[2];
    uint8_t selector;      /* 180 */
    uint8_t reserved181;
    uint16_t procId;       /* 182, not converted */
    uint8_t ent;           /* 184 */
    uint8_t inst;          /* 185 */
    uint8_t prior;         /* 186 */
    uint8_t route;         /* 187 */
    uint16_t spId;         /* 188 */
    uint8_t reserved190[2];
} M3uaSctSapConfig;

/* The request for a set carries instance 0, so pspId in the record is the key. The size is 212
   bytes. */
typedef struct M3uaPspConfig {
    uint16_t pspId;        /* 0 */
    uint8_t pspType;       /* 2: 0 LOCAL, 1 ASP, 2 SGP, 3 IPSP */
    uint8_t ipspMode;      /* 3 */
    uint8_t dynRegAllow;   /* 4 */
    uint8_t loadShareMode; /* 5 */
    uint8_t nwkAppIncl;    /* 6 */
    uint8_t rxTxAspId;     /* 7 */
    uint32_t selfAspId;    /* 8 */
    uint8_t nwkId;         /* 12 */
    uint8_t reserved13[3];
    /* Offsets 16 to 35 have the shape of one M3uaNetAddr: type, address and 12 reserved bytes.
       This primary address stands outside dstAddrLst and is not included in nmbDstAddr. */
    uint32_t priDestType;  /* 16 */
    uint32_t priDestAddr;  /* 20 */
    uint8_t reserved24[12];
    /* Decides how many entries of dstAddrLst are converted. With a count of 2, entries 2 to 7
       travel as they lie in host memory, so set the count before sending and do not read meaning
       into entries beyond it. */
    uint32_t nmbDstAddr;   /* 36: 0..8 */
    M3uaNetAddr dstAddrLst[M3UA_MAX_ADDRS]; /* 40 */
    uint16_t destPort;     /* 200 */
    uint16_t locOutStrms;  /* 202 */
    uint8_t byte204;
    uint8_t reserved205;
    uint8_t tos;           /* 206 */
    uint8_t reserved207;
    uint32_t word208;
} M3uaPspConfig;

typedef struct M3uaPsConfig {
    uint8_t nwkId;         /* 0 */
    uint8_t mode;          /* 1 */
    uint8_t loadShMode;    /* 2 */
    uint8_t reqAvail;      /* 3 */
    /* A 32-bit key, too wide for the 16-bit instance of the request header. M3uaGetPsCfg therefore
       sends it in the request as a full word and leaves the instance 0. */
    uint32_t psId;         /* 4 */
    uint32_t routCtx;      /* 8 */
    uint16_t actPspReqd;   /* 12 */
    uint16_t nmbPsps;      /* 14 */
    uint16_t pspIds[M3UA_MAX_IDS]; /* 16 */
    uint8_t psLocal;       /* 272 */
    uint8_t reserved273[3];
} M3uaPsConfig;

typedef struct M3uaRteConfig {
    uint8_t byte0, byte1;
    uint8_t reserved2[2];
    uint32_t word4;
    /* The key of M3uaGetRteCfg, which places it in the request where this field would lie in a
       record: payload start 56 + 8 = 64. */
    uint32_t dpc;          /* 8 */
    uint32_t word12, word16;
    uint8_t bytes20[4];
    uint16_t half24, half26;
    uint8_t bytes28[4];
    uint32_t word32, word36, word40;
    uint8_t byte44, byte45;
    uint16_t half46;
} M3uaRteConfig;

typedef struct M3uaGenState {
    uint32_t memSize, memAlloc;
    uint8_t haState;       /* 0 STANDALONE, 1 STARTING, 2 PRIMARY, 3 BACKUP */
    uint8_t connected;
    uint8_t reserved[2];
} M3uaGenState;

typedef struct M3uaNSapState {
    uint16_t lclSapId, remSapId;
    uint8_t hlSt;          /* 0 UNKNOWN .. 5 READY */
    uint8_t reserved[3];
} M3uaNSapState;

typedef struct M3uaAddrTransState {
    uint16_t nmbDpc, nmbRte;
} M3uaAddrTransState;

typedef struct M3uaDpcState {
    uint32_t dpc;
    uint8_t nwkId, dpcSt, congLevel, reserved;
} M3uaDpcState;

/* The same 48 bytes in size as M3uaRteConfig, but without any conversion. Multi-byte values in it
   stay in the board's big-endian order and the caller has to swap them. */
typedef struct M3uaRteState {
    uint8_t bytes[48]; /* passed through */
} M3uaRteState;

typedef struct M3uaSysIdState {
    uint16_t word[4];
    uint8_t bytes[4];
} M3uaSysIdState;

/* The two lists hold PS ids, which are 32 bits wide, unlike the 16-bit PSP ids in M3uaPsState. The
   library does not judge the counts, so a loop over either list should also stop at M3UA_MAX_IDS. */
typedef struct M3uaPspState {
    uint16_t pspId;
    uint8_t reserved2[2];
    uint32_t assocId;      /* 4 */
    uint8_t assocSt;       /* 8 */
    uint8_t aspSt;         /* 9 */
    uint8_t inhibit;       /* 10 */
    uint8_t reserved11;
    uint16_t nmbActPs;     /* 12 */
    uint16_t nmbRegPs;     /* 14 */
    uint32_t actPs[M3UA_MAX_IDS]; /* 16 */
    uint32_t regPs[M3UA_MAX_IDS]; /* 528 */
} M3uaPspState;

typedef struct M3uaSctSapState {
    uint16_t sapId;
    uint8_t state;
    uint8_t reserved3;
    uint32_t endpSp;       /* 4 */
    uint16_t nmbActAssoc;  /* 8 */
    uint8_t reserved10[2];
} M3uaSctSapState;

typedef struct M3uaPsRtCtx {
    uint32_t rtCtx;
    uint8_t valid, mode;
    uint8_t reserved[2];
} M3uaPsRtCtx;

/* Two ways of indexing meet here. aspSt and rtCtx are indexed by PSP id, while actPsp is a list of
   ids: with PSP 3 the first active one, actPsp[0] is 3 and its details are in aspSt[3] and
   rtCtx[3]. The size is 396 + 128 * 8 = 1420 bytes. */
typedef struct M3uaPsState {
    uint32_t psId;
    uint8_t asSt;          /* 4: 0 UNKNOWN .. 4 PENDING */
    uint8_t reserved5[3];
    uint8_t aspSt[M3UA_MAX_IDS];     /* 8: per PSP id */
    uint16_t nmbRegPsp;    /* 136 */
    uint16_t nmbActPsp;    /* 138 */
    uint16_t actPsp[M3UA_MAX_IDS];   /* 140 */
    M3uaPsRtCtx rtCtx[M3UA_MAX_IDS]; /* 396: per PSP id */
} M3uaPsState;

typedef struct M3uaRkState {
    uint16_t nmbRk;
    uint8_t reserved[2];
} M3uaRkState;

typedef struct M3uaPspRkIdState {
    uint16_t pspId, sctSuId;
    uint32_t nmbPendReq;
    uint32_t lclRkId[4];
} M3uaPspRkIdState;

/* Start of counting: month, day, years since 1900, hour, minute, second. */
typedef struct M3uaTimeStamp {
    /* A year of 105 means 2005. All six fields are single bytes and need no conversion; the
       counter records add two reserved bytes after them so that the 32-bit counters stay aligned. */
    uint8_t month, day, year, hour, min, sec;
} M3uaTimeStamp;

/* MTP3 counters in the order Data, Pause, Resume, Cong, Restrict, ResetBegin, ResetEnd, UPUs;
 * M3UA message counters Data, DUNA, DAVA, DAUD, SCON, DUPU, DRST, REGREQ, DEREGREQ, REGRSP,
 * DEREGRSP, ASPUP, ASPUPACK, ASPDN, ASPDNACK, ASPAC, ASPACACK, ASPIA, ASPIAACK, HBEAT, HBEATACK,
 * ERROR, NOTIFY; dropped messages NoRoute, PC-Unavail, PC-Cong, PSP-Unavail, NSAP-Unavail,
 * LoadSH-Fail, M3uaMsgFail, Que-Cong, AS-Pending. */
#define M3UA_NMB_MTP3_CNT 8
/* These counts are array sizes, and the listed order gives the indexes: Data is 0, DUNA 1 and
   NOTIFY 22. Changing a count moves all counters behind that array. */
#define M3UA_NMB_MSG_CNT 23
#define M3UA_NMB_DROP_CNT 9

/* Unlike the other counter records, this one has no id in front, so its time stamp starts at 0
   instead of 4 and the counters at 8 instead of 12. */
typedef struct M3uaGenCounters {
    M3uaTimeStamp ts;
    uint8_t reserved6[2];
    uint32_t mtp3Tx[M3UA_NMB_MTP3_CNT], mtp3Rx[M3UA_NMB_MTP3_CNT]; /* 8, 40 */
    uint32_t msgTx[M3UA_NMB_MSG_CNT], msgRx[M3UA_NMB_MSG_CNT];    /* 72, 164 */
    uint32_t lowerTxPdu, lowerTxByte, lowerRxPdu, lowerRxByte;    /* 256 */
    uint32_t upperTxPdu, upperTxByte, upperRxPdu, upperRxByte;    /* 272 */
    uint32_t dropDn[M3UA_NMB_DROP_CNT], dropUp[M3UA_NMB_DROP_CNT]; /* 288, 324 */
} M3uaGenCounters;

typedef struct M3uaNSapCounters {
    uint16_t sapId;
    uint8_t reserved2[2];
    M3uaTimeStamp ts;      /* 4 */
    uint8_t reserved10[2];
    uint32_t mtp3Tx[M3UA_NMB_MTP3_CNT], mtp3Rx[M3UA_NMB_MTP3_CNT]; /* 12, 44 */
    uint32_t txPdu, txByte, rxPdu, rxByte;                        /* 76 */
    uint32_t drop[M3UA_NMB_DROP_CNT];                              /* 92 */
} M3uaNSapCounters;

typedef struct M3uaSctSapCounters {
    uint16_t sapId;
    uint8_t reserved2[2];
    M3uaTimeStamp ts;
    uint8_t reserved10[2];
    uint32_t txPdu, txByte, rxPdu, rxByte; /* 12 */
} M3uaSctSapCounters;

typedef struct M3uaPspCounters {
    uint16_t pspId;
    uint8_t reserved2[2];
    M3uaTimeStamp ts;
    uint8_t reserved10[2];
    uint32_t msgTx[M3UA_NMB_MSG_CNT], msgRx[M3UA_NMB_MSG_CNT]; /* 12, 104 */
    uint32_t txPdu, txByte, rxPdu, rxByte;                    /* 196 */
    uint32_t drop[M3UA_NMB_DROP_CNT];                          /* 212 */
} M3uaPspCounters;

/* Set by the first Init (every board closed then); never cleared. */
M3UAADM_API extern uint8_t bM3uaMgmtInitialized;
/* Exported and never read. */
M3UAADM_API extern uint16_t M3uadebug;
M3UAADM_API extern uint8_t myInst;

/* Needed before any call that talks to the board; while the board is closed a get returns
   M3UA_NOT_OPEN. Repeating it on an open board returns 0, and a board number out of range, such as
   40, gives M3UA_BAD_BOARD. srcEntity becomes the first byte of the requests. */
M3UAADM_API MgmtResult M3uaMgmtInit(uint8_t board, uint8_t srcEntity, uint8_t srcInst);
/* Closes the board for later calls; M3uaMgmtInit opens it again. */
M3UAADM_API MgmtResult M3uaMgmtTerm(uint8_t board);
/* Clears the header words of a request of 1484 bytes; returns the request. */
M3UAADM_API uint8_t *M3uaInitCommonHdr(uint8_t *request);

/* The Init calls for records take no board and prepare the caller's memory. Fill a record this
   way, adjust fields, then pass it to the matching Set call. */
M3UAADM_API MgmtResult M3uaInitGenCfg(M3uaGenConfig *record);
M3UAADM_API MgmtResult M3uaSetGenCfg(uint8_t board, M3uaGenConfig *record);
/* A get writes to out on success and leaves it untouched on failure, so check the result before
   using the record. */
M3UAADM_API MgmtResult M3uaGetGenCfg(uint8_t board, M3uaGenConfig *out);
M3UAADM_API MgmtResult M3uaInitNSapCfg(M3uaNSapConfig *record, uint16_t sap);
M3UAADM_API MgmtResult M3uaSetNSapCfg(uint8_t board, M3uaNSapConfig *record);
M3UAADM_API MgmtResult M3uaGetNSapCfg(uint8_t board, M3uaNSapConfig *out, uint16_t sap);
M3UAADM_API MgmtResult M3uaInitNwkCfg(M3uaNwkConfig *record, uint8_t nwk);
M3UAADM_API MgmtResult M3uaSetNwkCfg(uint8_t board, M3uaNwkConfig *record);
M3UAADM_API MgmtResult M3uaGetNwkCfg(uint8_t board, M3uaNwkConfig *out, uint8_t nwk);
M3UAADM_API MgmtResult M3uaInitSctSapCfg(M3uaSctSapConfig *record, uint16_t sap);
M3UAADM_API MgmtResult M3uaSetSctSapCfg(uint8_t board, M3uaSctSapConfig *record);
M3UAADM_API MgmtResult M3uaGetSctSapCfg(uint8_t board, M3uaSctSapConfig *out, uint16_t sap);
M3UAADM_API MgmtResult M3uaInitPspCfg(M3uaPspConfig *record, uint16_t psp, uint32_t primaryDestAddr);
M3UAADM_API MgmtResult M3uaSetPspCfg(uint8_t board, M3uaPspConfig *record);
/* Here the key comes before the output record, while the other keyed gets take it last. */
M3UAADM_API MgmtResult M3uaGetPspCfg(uint8_t board, uint16_t psp, M3uaPspConfig *out);
M3UAADM_API MgmtResult M3uaInitPsCfg(M3uaPsConfig *record, uint32_t ps);
M3UAADM_API MgmtResult M3uaSetPsCfg(uint8_t board, M3uaPsConfig *record);
M3UAADM_API MgmtResult M3uaGetPsCfg(uint8_t board, M3uaPsConfig *out, uint32_t ps);
M3UAADM_API MgmtResult M3uaInitRteCfg(M3uaRteConfig *record, uint32_t dpc);
M3UAADM_API MgmtResult M3uaSetRteCfg(uint8_t board, M3uaRteConfig *record);
M3UAADM_API MgmtResult M3uaGetRteCfg(uint8_t board, M3uaRteConfig *out, uint32_t dpc);

M3UAADM_API MgmtResult M3uaGenStatus(uint8_t board, M3uaGenState *out);
M3UAADM_API MgmtResult M3uaNSapStatus(uint8_t board, uint16_t sap, M3uaNSapState *out);
M3UAADM_API MgmtResult M3uaAddrTransStatus(uint8_t board, M3uaAddrTransState *out);
M3UAADM_API MgmtResult M3uaDpcStatus(uint8_t board, uint32_t dpc, uint8_t nwk, M3uaDpcState *out);
M3UAADM_API MgmtResult M3uaRteStatus(uint8_t board, M3uaRteState *out);
M3UAADM_API MgmtResult M3uaGetSysId(uint8_t board, M3uaSysIdState *out);
M3UAADM_API MgmtResult M3uaPspStatus(uint8_t board, uint16_t psp, M3uaPspState *out);
M3UAADM_API MgmtResult M3uaSctSapStatus(uint8_t board, uint16_t sap, M3uaSctSapState *out);
M3UAADM_API MgmtResult M3uaPsStatus(uint8_t board, uint32_t ps, M3uaPsState *out);
M3UAADM_API MgmtResult M3uaRkStatus(uint8_t board, M3uaRkState *out);
M3UAADM_API MgmtResult M3uaPspRkIdStatus(uint8_t board, M3uaPspRkIdState *out, uint16_t psp);

/* reset non-zero clears the board's counters after reading them. */
M3UAADM_API MgmtResult M3uaGenStatistics(uint8_t board, M3uaGenCounters *out, uint8_t reset);
/* The request carries the opposite sense of reset: 0 is sent as the word 1 (keep) and non-zero as
   0. The SAP travels in the payload, with instance 0 in the header. */
M3UAADM_API MgmtResult M3uaNSapStatistics(uint8_t board, M3uaNSapCounters *out, uint8_t reset, uint16_t sap);
M3UAADM_API MgmtResult M3uaSctSapStatistics(uint8_t board, M3uaSctSapCounters *out, uint8_t reset, uint16_t sap);
M3UAADM_API MgmtResult M3uaPspStatistics(uint8_t board, M3uaPspCounters *out, uint8_t reset, uint16_t psp);

/* Control actions 101..106, 109..112, 121..124, 131..134 and 151 (TOS: id = pspId << 8 | tos); any
 * other action returns M3UA_BAD_ACTION without sending. */
M3UAADM_API MgmtResult M3uaMgmtCtrl(uint8_t board, uint16_t id, uint8_t action);

#ifdef __cplusplus
}
#endif

#endif
