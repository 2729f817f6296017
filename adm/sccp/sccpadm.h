/* libsccpadm: configuration, control, statistics and status of the SCCP layer manager of a board.
 * Records are in host order in memory; the library checks a record before sending it, converts a
 * copy to the board's byte order and converts what it reads back. The caller owns every record. */
#ifndef SCCPADM_H
#define SCCPADM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCCPADM_API __attribute__((visibility("default")))

#ifndef MGMT_RESULT_DEFINED
#define MGMT_RESULT_DEFINED
typedef int16_t MgmtResult;
#endif

/* Results. The codes that the library does not return itself can come back as the board's status
 * word; any other board status is passed through unchanged. */
#define SCCP_SUCCESS 0
#define SCCP_OVERRUN 0x1001
#define SCCP_UNDERRUN 0x1002
#define SCCP_UNBOUND 0x1003
#define SCCP_BOARD 0x1004        /* board not 1..32 */
#define SCCP_DRIVER 0x1005       /* open, send or wait failed, or an empty confirm */
#define SCCP_NOMSG 0x1006
#define SCCP_NOTBOUND 0x1007
#define SCCP_RESOURCES 0x1008
#define SCCP_UNINIT 0x1009       /* board not open */
#define SCCP_TOOMANY 0x100a      /* SccpMgmtInit on a board open with other ids */
#define SCCP_INSTANCE 0x100b     /* SccpMgmtInit with an instance other than 0 */
#define SCCP_TIMEOUT 0x100c      /* no confirm within 5 s, a confirm with another code, or a short one */
#define SCCP_SWTYPE 0x100d
#define SCCP_PARAM 0x100e        /* digit conversion of zero digits */
#define SCCP_NOGENCFG 0x100f
#define SCCP_NOTFOUND 0x1010
#define SCCP_EXCEEDMAXCFG 0x1011
#define SCCP_INTERNAL 0x1012     /* element code not handled */
#define SCCP_BUFLEN 0x1013       /* a length or count out of range, or a buffer too short */
#define SCCP_BADDIGIT 0x1014
#define SCCP_MAXROUTES 0x1015
#define SCCP_NULLPTR 0x1016
#define SCCP_TIMERVALUE 0x1017   /* an enabled timer with value 0 */
#define SCCP_HOPCOUNT 0x1018
#define SCCP_POINTCODE 0x1019
#define SCCP_RANGE 0x101a

/* Element codes of the SCCP layer manager. */
#define SCCP_ELEM_GEN 1
#define SCCP_ELEM_USAP 2
#define SCCP_ELEM_NSAP 3
#define SCCP_ELEM_ROUTE 10
#define SCCP_ELEM_ADDR 18
#define SCCP_ELEM_DELADDR 19
#define SCCP_ELEM_DELROUTE 30

/* Switch types (SccpSwitchType): network SAPs, routes and addresses ITU or ANSI; user SAPs 3..8. */
#define SCCP_SW_ITU 1
#define SCCP_SW_ANSI 2
#define SCCP_SW_ITU88 3
#define SCCP_SW_ITU92 4
#define SCCP_SW_ANSI88 5
#define SCCP_SW_ANSI92 6
#define SCCP_SW_ITU96 7
#define SCCP_SW_ANSI96 8

#define SCCP_MAX_DIGITS 64 /* digits of a 32-byte BCD area */

typedef struct SccpTimer {
    uint8_t enable;
    uint8_t reserved;
    uint16_t value;
} SccpTimer;

/* A BCD digit or mask string: length in bytes, then two nibbles a byte, the first one low. */
typedef struct SccpStrg {
    uint8_t length;
    uint8_t reserved[3];
    uint8_t strg[32];
} SccpStrg;
typedef SccpStrg SccpAddrMask;

typedef struct SccpGenCfg {
    uint8_t maxSaps;       /* 0 */
    uint8_t maxNSaps;      /* 1 */
    uint16_t maxScli;      /* 2 */
    uint16_t maxAddrs;     /* 4 */
    uint16_t maxRtes;      /* 6, not 0 */
    uint8_t DefRouting;    /* 8 */
    uint8_t ConnDrop;      /* 9 */
    uint16_t maxAdjDpc;    /* 10 */
    uint16_t maxMsgDrn;    /* 12 */
    uint16_t maxXUDTs;     /* 14 */
    uint16_t maxXUDTref;   /* 16 */
    uint8_t status;        /* 18: 1 = layer on line */
    uint8_t pcDispFmt;     /* 19 */
    int16_t sogThresh;     /* 20 */
    int16_t scliTimeRes;   /* 22 */
    int16_t rteTimeRes;    /* 24 */
    int16_t sapTimeRes;    /* 26 */
    int16_t nsapTimeRes;   /* 28 */
    int16_t xrefTimeRes;   /* 30 */
    int16_t asmbTimeRes;   /* 32 */
    uint8_t reserved34[2];
    SccpTimer scliTimer;   /* 36 */
    SccpTimer sstTimer;    /* 40 */
    SccpTimer nsapTimer;   /* 44 */
    SccpTimer srtTimer;    /* 48 */
    SccpTimer ignoreTimer; /* 52 */
    SccpTimer coordTimer;  /* 56 */
    SccpTimer xrefFrzTimer; /* 60 */
    SccpTimer defAsmbTmr;  /* 64 */
    uint16_t reserved68;   /* 68, converted */
    uint16_t reserved70;   /* 70, converted */
    uint8_t reserved72[12];
    uint16_t maxConn;      /* 84 */
    int16_t connThresh;    /* 86 */
    int16_t queueThresh;   /* 88 */
    int16_t conTimeRes;    /* 90 */
    int16_t frzTimeRes;    /* 92 */
    uint8_t reserved94[2];
    SccpTimer freezeTimer; /* 96 */
    SccpTimer connTimer;   /* 100 */
    SccpTimer txInactTimer; /* 104 */
    SccpTimer rxInactTimer; /* 108 */
    SccpTimer relTimer;    /* 112 */
    SccpTimer repRelTimer; /* 116 */
    SccpTimer intvalTimer; /* 120 */
    SccpTimer guardTimer;  /* 124 */
    SccpTimer resetTimer;  /* 128 */
    SccpTimer aicTimer;    /* 132 */
    SccpTimer aicRespTimer; /* 136 */
    SccpTimer conRespTimer; /* 140 */
    uint8_t alarmLevel;    /* 144: 0..3 */
    uint8_t traceFlags;    /* 145: bit 0 data trace */
    uint8_t reserved146[2];
    uint32_t memThresh1;   /* 148 */
    uint32_t memThresh2;   /* 152 */
    uint32_t memThresh3;   /* 156 */
} SccpGenCfg;

/* An alternate OPC of a user SAP with its concerned point codes. */
typedef struct SccpAltOpc {
    uint16_t numConPc;     /* 0..8 */
    uint8_t reserved[2];
    uint32_t AltOpc;
    uint32_t conPcList[8];
} SccpAltOpc;

typedef struct SccpUSapCfg {
    int16_t swType;        /* 0: 3..8 */
    uint8_t selector;      /* 2 */
    uint8_t reserved3[5];
    uint8_t bkupPcInd;     /* 8 */
    uint8_t aicEnabled;    /* 9: inactivity control */
    uint16_t numAltPc;     /* 10: 0..8; with 0, entry 0 holds the SAP's own concerned point codes */
    SccpAltOpc altOpc[8];  /* 12 */
    uint32_t bkupPc;       /* 332 */
    SccpAddrMask addrMsk[4]; /* 336 */
    uint8_t useMsk;        /* 480: masks in use */
    uint8_t reserved481[2];
    uint8_t hopCnt;        /* 483: 1..15 */
    uint32_t qThresh1;     /* 484 */
    uint32_t qThresh2;     /* 488 */
    uint32_t qThresh3;     /* 492 */
} SccpUSapCfg;

typedef struct SccpNSapCfg {
    int16_t swType;        /* 0: 1 ITU, 2 ANSI */
    uint8_t dpcLen;        /* 2: 0 14-bit, 1 24-bit */
    uint8_t useMsk;        /* 3 */
    uint32_t dpc;          /* 4 */
    int16_t maxMsgLen;     /* 8: 32..1500 */
    int16_t txQThr;        /* 10 */
    SccpAddrMask addrMsk[4]; /* 12 */
    uint8_t reserved156[4];
    uint16_t mem;          /* 160, not used */
    int16_t spId;          /* 162: the NSAP number */
    uint8_t selector;      /* 164 */
    uint8_t priority;      /* 165, not used */
    uint8_t route;         /* 166, not used */
    uint8_t dstEnt;        /* 167 */
    uint8_t dstInst;       /* 168 */
    uint8_t hopCnt;        /* 169 */
    uint8_t ssf;           /* 170: 0..3 */
    uint8_t niInd;         /* 171: 0..1 */
    uint8_t reserved172[4];
} SccpNSapCfg;

typedef struct SccpGtF1 { uint8_t oddEven, natAddr; } SccpGtF1;
typedef struct SccpGtF2 { uint8_t tType; } SccpGtF2;
typedef struct SccpGtF3 { uint8_t tType, numPlan, encSch; } SccpGtF3;
typedef struct SccpGtF4 { uint8_t tType, numPlan, encSch, natAddr; } SccpGtF4;

typedef struct SccpGlobalTitle {
    uint8_t format;        /* 0..4 */
    uint8_t reserved[3];
    union {
        SccpGtF1 f1;
        SccpGtF2 f2;
        SccpGtF3 f3;
        SccpGtF4 f4;
        uint8_t bytes[4];
    } gt;
    SccpStrg addr;         /* the outgoing global title's digits */
} SccpGlobalTitle;

typedef struct SccpAddr {
    uint8_t pres;          /* 40 */
    uint8_t reserved41;
    int16_t swType;        /* 42: 1 ITU, 2 ANSI */
    uint8_t niInd;         /* 44 */
    uint8_t rtgInd;        /* 45 */
    uint8_t ssnInd;        /* 46 */
    uint8_t pcInd;         /* 47 */
    uint8_t ssn;           /* 48 */
    uint8_t reserved49[3];
    uint32_t pc;           /* 52 */
    SccpGlobalTitle gt;    /* 56 */
} SccpAddr;

typedef struct SccpAddrMapCfg {
    SccpStrg gtI;          /* 0: the incoming global title, 1..32 bytes */
    uint8_t replGt;        /* 36 */
    uint8_t reserved37[3];
    SccpAddr addr;         /* 40 */
} SccpAddrMapCfg;

/* Flags of a route's alternate-OPC entries and status of its subsystems. */
#define SCCP_RTE_ACCESSIBLE 0x01
#define SCCP_RTE_CONGESTED 0x02 /* a status bit, refused in a configuration */
#define SCCP_RTE_TRANSLATOR 0x04
#define SCCP_RTE_ADJACENT 0x08
#define SCCP_SSN_ACCESSIBLE 0x01
#define SCCP_SSN_SNR 0x10

typedef struct SccpRteAltOpc {
    uint32_t AltOpc;
    uint8_t status;        /* SCCP_RTE_* flags */
    uint8_t reserved[3];
} SccpRteAltOpc;

typedef struct SccpSsnEntry {
    int16_t swType;        /* +0 */
    uint8_t ssn;           /* +2 */
    uint8_t status;        /* +3: SCCP_SSN_* */
    uint8_t bkupPcInd;     /* +4 */
    uint8_t upOnResume;    /* +5 */
    uint16_t numConPc;     /* +6: 0..8 */
    uint32_t bkupPc;       /* +8 */
    uint32_t conPcList[8]; /* +12 */
} SccpSsnEntry;

typedef struct SccpRouteCfg {
    int16_t swType;        /* 0 */
    uint8_t bkupPcInd;     /* 2 */
    uint8_t ssf;           /* 3 */
    uint32_t dpc;          /* 4 */
    uint16_t numAltPc;     /* 8: alternate-OPC entries, 0..8 */
    uint8_t reserved10[2];
    SccpRteAltOpc altOpc[8]; /* 12; entry 0's status is the route's status */
    uint32_t bkupPc;       /* 76 */
    uint8_t numSsns;       /* 80: 0..8 */
    uint8_t reserved81[3];
    SccpSsnEntry ssnList[8]; /* 84 */
} SccpRouteCfg;

typedef struct SccpGenCounters {
    uint8_t header[16];    /* passed through */
    uint32_t rfNTASN, rfNTSA, rfNetFail, rfNetCong, rfSsnFail, rfSsnCong, rfUnequip, rfHopViolate, synError,
        rfUnknown, uDataTx, uDataSrvTx, uDataRx, uDataSrvRx, xuDataTx, xuDataSrvTx, xuDataRx, xuDataSrvRx, msgHand,
        msgLoc, gttReq, msgTxC0, msgTxC1, msgRxC0, msgRxC1; /* 16..112 */
    uint8_t redState;      /* 116 */
    uint8_t redSubState;   /* 117 */
    uint8_t MemCongLevel;  /* 118 */
    uint8_t reserved119;
    uint32_t InCongDisc;   /* 120 */
} SccpGenCounters;

typedef struct SccpUSapCounters {
    uint8_t header[16];
    uint32_t ssOOSReqGr, ssOOSreqDn, msgTxBSS, inCongDisc, inCongRtnd, outCongDisc, outCongRtnd;
} SccpUSapCounters;

typedef struct SccpNSapCounters {
    uint8_t header[16];
    uint32_t ssAllTx, ssOutGTx, ssOutRTx, ssProhTx, ssStatTx, ssAllRx, ssOutGRx, ssOutRRx, ssProhRx, ssStatRx,
        connActv;
} SccpNSapCounters;

typedef struct SccpOpcState {
    uint32_t opc;
    int16_t status;
    uint8_t reserved[2];
} SccpOpcState;

typedef struct SccpUSapState {
    uint8_t header[8];     /* passed through */
    uint16_t usapStatus;   /* 8 */
    uint16_t numEntries;   /* 10: entries that follow (the record holds 8) */
    SccpOpcState entry[8]; /* 12 */
    uint8_t qCongLevel;    /* 76 */
    uint8_t reserved77[3];
} SccpUSapState;

/* Non-zero: every request prints its first 30 bytes on standard output before it is sent. */
SCCPADM_API extern int bSccpMgmtDebug;

SCCPADM_API MgmtResult SccpMgmtInit(uint8_t board, uint8_t srcEntity, uint8_t srcInst);
SCCPADM_API MgmtResult SccpMgmtTerm(uint8_t board);

SCCPADM_API MgmtResult SccpInitGenCfg(SccpGenCfg *record);
SCCPADM_API MgmtResult SccpSetGenCfg(uint8_t board, SccpGenCfg *record);
SCCPADM_API MgmtResult SccpGetGenCfg(uint8_t board, SccpGenCfg *out);

SCCPADM_API MgmtResult SccpInitUSapCfg(SccpUSapCfg *record, int16_t swType);
SCCPADM_API MgmtResult SccpSetUSapCfg(uint8_t board, SccpUSapCfg *record, uint16_t sap);
SCCPADM_API MgmtResult SccpGetUSapCfg(uint8_t board, SccpUSapCfg *out, uint16_t sap);

SCCPADM_API MgmtResult SccpInitNSapCfg(SccpNSapCfg *record, uint16_t nsap, uint32_t dpc, int16_t swType);
SCCPADM_API MgmtResult SccpSetNSapCfg(uint8_t board, SccpNSapCfg *record, uint16_t nsap);
SCCPADM_API MgmtResult SccpGetNSapCfg(uint8_t board, SccpNSapCfg *out, uint16_t nsap);

/* bcdDigits: byteCount bytes of BCD digits (1..32) of the incoming global title. */
SCCPADM_API MgmtResult SccpInitAddrCfg(SccpAddrMapCfg *record, const uint8_t *bcdDigits, uint16_t byteCount);
SCCPADM_API MgmtResult SccpSetAddrCfg(uint8_t board, SccpAddrMapCfg *record);
/* key: the incoming global title's keyLen BCD bytes (1..32). */
SCCPADM_API MgmtResult SccpGetAddrCfg(uint8_t board, SccpAddrMapCfg *out, const uint8_t *key, uint16_t keyLen);
SCCPADM_API MgmtResult SccpDelAddrCfg(uint8_t board, const uint8_t *key, uint16_t keyLen);

SCCPADM_API MgmtResult SccpInitRteCfg(SccpRouteCfg *record, uint32_t pc);
SCCPADM_API MgmtResult SccpSetRteCfg(uint8_t board, SccpRouteCfg *record);
SCCPADM_API MgmtResult SccpGetRteCfg(uint8_t board, SccpRouteCfg *out, uint32_t pc);
SCCPADM_API MgmtResult SccpDelRteCfg(uint8_t board, uint32_t pc);

/* level 0..3; what must be 1. */
SCCPADM_API MgmtResult SccpAlarmControl(uint8_t board, uint8_t level);
SCCPADM_API MgmtResult SccpTraceControl(uint8_t board, uint8_t on, uint8_t what);

/* reset non-zero clears the board's counters after reading them. */
SCCPADM_API MgmtResult SccpGetGenStats(uint8_t board, SccpGenCounters *out, uint8_t reset);
SCCPADM_API MgmtResult SccpGetUSapStats(uint8_t board, SccpUSapCounters *out, uint16_t sap, uint8_t reset);
SCCPADM_API MgmtResult SccpGetNSapStats(uint8_t board, SccpNSapCounters *out, uint16_t nsap, uint8_t reset);
SCCPADM_API MgmtResult SccpGetUSapStatus(uint8_t board, SccpUSapState *out, uint16_t sap);

/* Digit converters. Text to BCD: the digit count is the text's length; the buffer must hold
 * (count + 1) / 2 bytes and is cleared to bufLen first. BCD to text: digitCount 1..64 nibbles into
 * a buffer of at least digitCount bytes, cleared to bufLen first; the text is NUL-terminated only
 * when bufLen exceeds digitCount. */
SCCPADM_API MgmtResult SccpAsciiNumToBcd(const char *text, uint8_t *buf, uint16_t bufLen, uint16_t *digitCount);
SCCPADM_API MgmtResult SccpAsciiMaskToBcd(const char *text, uint8_t *buf, uint16_t bufLen, uint16_t *digitCount);
SCCPADM_API MgmtResult SccpBcdNumToAscii(const uint8_t *bcd, uint16_t digitCount, char *buf, uint16_t bufLen);
SCCPADM_API MgmtResult SccpBcdMaskToAscii(const uint8_t *bcd, uint16_t digitCount, char *buf, uint16_t bufLen);

#ifdef __cplusplus
}
#endif

#endif
