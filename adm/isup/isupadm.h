/* libisupadm: configuration, control, statistics and status of the ISUP layer manager of a board.
 * Records are in host order in memory; the library converts a copy to the board's byte order
 * (big-endian for boards 1..32, host order for board 0) and converts what it reads back. The
 * caller owns every record. */
#ifndef ISUPADM_H
#define ISUPADM_H

#include <stdint.h>

#include "isup_switch.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ISUPADM_API __attribute__((visibility("default")))

#ifndef MGMT_RESULT_DEFINED
#define MGMT_RESULT_DEFINED
typedef int16_t MgmtResult;
#endif

/* Results; a failed wait otherwise gives the channel library's error code. */
#define ISUP_MGMT_SUCCESS 0
#define ISUP_MGMT_NOT_OPEN 0x1003
#define ISUP_MGMT_BAD_BOARD 0x1004 /* board above 32 */
#define ISUP_MGMT_DRIVER 0x1005    /* open, send or wait failed, or no confirm within 5 s */
#define ISUP_MGMT_BAD_RESPONSE 0x1008 /* confirm code 0xff, or a confirm too short */

/* Element codes of the ISUP layer manager. */
#define ISUP_ELEM_GEN 1
#define ISUP_ELEM_USAP 0x22
#define ISUP_ELEM_NSAP 3
#define ISUP_ELEM_CIRCUIT 0x23
#define ISUP_ELEM_ROUTE 10

/* Trace flags of the general record. */
#define ISUP_TRACE_EVENT 0x1
#define ISUP_TRACE_DATA 0x100
#define ISUP_TRACE_ERROR 0x200
#define ISUP_TRACE_WARNING 0x400
#define ISUP_TRACE_ELEMENT 0x800
#define ISUP_TRACE_TOKEN 0x1000

#define ISUP_MAX_ROUTE_DPCS 10

/* A timer: enabled when enable is non-zero. */
typedef struct IsupTimer {
    uint8_t enable;
    uint8_t reserved;
    uint16_t value;
} IsupTimer;

typedef struct IsupGenConfig {
    uint16_t maxSaps, maxNSaps, maxGroups, maxRoutes;
    uint32_t maxCircuits, maxCallRefs, opc;
    uint8_t byte20;
    uint8_t ituUcics;
    uint16_t upperLimit, lowerLimit, timerRes;
    uint16_t qCongOnset1, qCongAbate1, qCongOnset2, qCongAbate2, qCongOnset3, qCongAbate3;
    uint16_t mCongOnset1, mCongAbate1, mCongOnset2, mCongAbate2, mCongOnset3, mCongAbate3;
    uint8_t clliNameLen;
    uint8_t pad53[3];
    char clliName[20];
    IsupTimer t18, t19, t20, t21, t22, t23, t28, timer104, tgres;
    uint16_t half112, half114;
    uint8_t byte116;
    uint8_t pad117[11];
    uint32_t traceFlags;
    uint32_t txmonTimeout;
    uint8_t igPassAlng, extElmts, rawMsgs, oneGrpMsg, rmtUsrUnavl, grpResetEvent, slsFromCics, pad143;
    uint8_t dsblRmtUsrUnavl, restartT7, disableAcl, pad147;
} IsupGenConfig;

typedef struct IsupUSapConfig {
    uint16_t switchType;
    uint8_t pad2[2];
    char database[32];
    uint8_t pad36[4];
    char mask[20];  /* routing mask: characters 0 and 1 */
    uint8_t pad60[4];
    uint8_t maskInUse;
    uint8_t pad65[30];
    uint8_t maxUser2User;
    uint8_t pad96[3];
    uint8_t byte99;
    IsupTimer t1, t2, t5, t6, t7, t8, t9, t16, t17, t31, t33, tccr, t27, t34, tex, tcrm, tcra;
    uint8_t pad168[8];
} IsupUSapConfig;

typedef struct IsupNSapConfig {
    uint16_t switchType;
    uint16_t mtpSap;
    char database[32];
    uint8_t pad36[4];
    uint8_t ssf;         /* 0 international, 1 spare, 2 national, 3 reserved */
    uint8_t mtpEntity;
    uint8_t mtpInstance; /* 0..32; above 32 means the board itself */
    uint8_t pad43;
    uint16_t half44, half46;
    uint8_t pad48;
    uint8_t numResInd;
    uint8_t pad50[6];
} IsupNSapConfig;

typedef struct IsupCircConfig {
    uint32_t circuitId;
    uint32_t cic;
    uint16_t switchType;
    uint8_t pad10[2];
    uint32_t altOpc;
    uint32_t dpc;
    uint8_t controlType;   /* 0 NONE, 1 ALL, 2 ODD_EVEN */
    uint8_t circuitType;   /* 0 INCOMING, 1 OUTGOING, 2 BOTHWAY */
    uint8_t bearerProfile; /* 0 VOICE */
    uint8_t groupChars;
    uint8_t contCheck;
    uint8_t nonSs7;
    uint8_t ssf;           /* 0..3; 255 = not given */
    uint8_t pad27;
    uint8_t trunkNameLen;
    uint8_t pad29[3];
    char trunkName[44];
    IsupTimer t4, t12, t13, t14, t15, t37, tpause, tval;
} IsupCircConfig;

typedef struct IsupRouteDpc {
    uint32_t dpc;
    uint8_t reserved;
    uint8_t qualifier;
    uint8_t pad[2];
} IsupRouteDpc;

typedef struct IsupRouteConfig {
    uint8_t nameLen;
    uint8_t pad1[3];
    char name[20];
    uint8_t loadShare;
    uint8_t pad25;
    int16_t dpcCount; /* 0..10 */
    IsupRouteDpc dpc[ISUP_MAX_ROUTE_DPCS];
} IsupRouteConfig;

typedef struct IsupNSapCounters {
    uint8_t head[16];
    uint32_t counters1[33];
    uint8_t gap[16]; /* not written by the statistics calls */
    uint32_t counters2[33];
} IsupNSapCounters;

typedef struct IsupCircCounters {
    uint8_t head[16];
    uint32_t counters[34];
} IsupCircCounters;

typedef struct IsupCircState {
    uint8_t bytes[12];
} IsupCircState;

ISUPADM_API MgmtResult isupInitMgmtAPI(uint8_t board, uint8_t srcEntity);
ISUPADM_API MgmtResult isupTermMgmtAPI(uint8_t board);

ISUPADM_API void isupInitGenCfg(IsupGenConfig *record, uint32_t opc);
ISUPADM_API MgmtResult isupGenCfg(uint8_t board, const IsupGenConfig *record);
ISUPADM_API MgmtResult isupGetGenCfg(uint8_t board, IsupGenConfig *out);
ISUPADM_API void isupInitUSapCfg(IsupUSapConfig *record, IsupSwitchType switchType);
ISUPADM_API MgmtResult isupUSapCfg(uint8_t board, const IsupUSapConfig *record, uint16_t sap);
ISUPADM_API MgmtResult isupGetUSapCfg(uint8_t board, IsupUSapConfig *out, uint16_t sap);
ISUPADM_API void isupInitNSapCfg(IsupNSapConfig *record, IsupSwitchType switchType);
/* An MTP instance above 32 is replaced by the board number in the caller's record first. */
ISUPADM_API MgmtResult isupNSapCfg(uint8_t board, IsupNSapConfig *record, uint16_t nsap);
/* Writes the board into out's MTP instance and nsap into its MTP SAP before the request. */
ISUPADM_API MgmtResult isupGetNSapCfg(uint8_t board, IsupNSapConfig *out, uint16_t nsap);
ISUPADM_API void isupInitCircCfg(IsupCircConfig *record, uint32_t dpc);
ISUPADM_API MgmtResult isupCircCfg(uint8_t board, const IsupCircConfig *record);
ISUPADM_API MgmtResult isupGetCircCfg(uint8_t board, IsupCircConfig *out, uint32_t circuit);
ISUPADM_API void isupInitRouteCfg(IsupRouteConfig *record);
ISUPADM_API MgmtResult isupRouteCfg(uint8_t board, const IsupRouteConfig *record);
ISUPADM_API MgmtResult isupGetRouteCfg(uint8_t board, IsupRouteConfig *out);

ISUPADM_API MgmtResult isupResetCircuit(uint8_t board, uint32_t circuit);
ISUPADM_API MgmtResult isupValidateCircuit(uint8_t board, uint32_t circuit);
ISUPADM_API MgmtResult isupBlockCircuit(uint8_t board, uint32_t circuit);
ISUPADM_API MgmtResult isupUnblockCircuit(uint8_t board, uint32_t circuit);
ISUPADM_API MgmtResult isupDeleteCircuit(uint8_t board, uint32_t circuit);
ISUPADM_API MgmtResult isupQuietReset(uint8_t board);
ISUPADM_API MgmtResult isupBillingControl(uint8_t board, uint8_t on);
ISUPADM_API MgmtResult isupStatusControl(uint8_t board, uint8_t on);
ISUPADM_API MgmtResult isupTraceControl(uint8_t board, uint8_t on, uint32_t mask);

/* Statistics: the plain calls reset the counters; the Ex calls reset them when reset is non-zero. */
ISUPADM_API MgmtResult isupNSapStats(uint8_t board, uint16_t nsap, IsupNSapCounters *out);
ISUPADM_API MgmtResult isupNSapStatsEx(uint8_t board, uint16_t nsap, IsupNSapCounters *out, uint8_t reset);
ISUPADM_API MgmtResult isupCircuitStats(uint8_t board, uint32_t circuit, IsupCircCounters *out);
ISUPADM_API MgmtResult isupCircuitStatsEx(uint8_t board, uint32_t circuit, IsupCircCounters *out, uint8_t reset);
ISUPADM_API MgmtResult isupCircuitStatus(uint8_t board, uint32_t circuit, IsupCircState *out);

#ifdef __cplusplus
}
#endif

#include "msg_dump.h"

#endif
