/* libtupadm: configuration, control, statistics and status of the TUP layer manager of a board.
 * Records are in host order in memory; the library sends only their listed fields, in the board's
 * byte order, and reads back into a cleared record. The caller owns every record. */
#ifndef TUPADM_H
#define TUPADM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TUPADM_API __attribute__((visibility("default")))

#ifndef MGMT_RESULT_DEFINED
#define MGMT_RESULT_DEFINED
typedef int16_t MgmtResult;
#endif

/* Results besides 0 and the board's status word; a failed send or wait gives the channel library's
 * error code. */
#define TUP_MGMT_NOT_OPEN 515
#define TUP_MGMT_BAD_BOARD 516   /* board not 1..32 */
#define TUP_MGMT_NO_RESPONSE 517 /* open failed, no confirm within 5 s, an empty or a short one */

/* Operations and elements of TupMgmtUnit. */
#define TUP_OP_SET 1
#define TUP_OP_GET 2
#define TUP_OP_RESET 3
#define TUP_OP_STATS 4
#define TUP_OP_STATUS 5
#define TUP_OP_TRACE 6
#define TUP_OP_BLOCK 8
#define TUP_OP_UNBLOCK 11
#define TUP_OP_DELETE 14
#define TUP_OP_ALARM 15
#define TUP_OP_STATS_RESET 16
#define TUP_OP_QUIET_RESET 17
#define TUP_ELEM_GEN 1
#define TUP_ELEM_NSAP 3
#define TUP_ELEM_USAP 4
#define TUP_ELEM_ROUTE 10
#define TUP_ELEM_CIRCUIT 0x23
#define TUP_ELEM_GROUP 0x24

#define TUP_MAX_ROUTE_PCS 16

/* The 340-byte request and confirm: the management envelope, then the TUP body. */
typedef struct TupMgmtUnit {
    uint8_t envelope[13]; /* source, destination, board, length, body length, code 0x7b */
    uint8_t pad13[3];
    uint8_t magic[4];     /* "!MDU" */
    uint16_t status;      /* BE: 0 in requests; the board's result in the confirm */
    uint8_t pad22[2];
    uint32_t value;       /* BE: trace mask or alarm level */
    uint16_t sap;         /* BE: SAP, network SAP or route */
    uint16_t group;       /* BE */
    uint32_t circuit;     /* BE */
    uint16_t extra;       /* BE: argument of a circuit deletion */
    uint8_t operation;
    uint8_t element;
    uint8_t payload[300];
} TupMgmtUnit;

typedef struct TupTimer {
    uint8_t enable;
    uint8_t reserved;
    uint16_t value;
} TupTimer;

typedef struct TupGrpConfig {
    uint32_t d0, d4;
    uint16_t h8;
    uint8_t pad10[2];
    uint32_t d12;
    uint16_t h16;
    uint8_t b18;
    uint8_t pad19;
    uint16_t group;
    uint8_t pad22[2];
    TupTimer timers[21];
} TupGrpConfig;

typedef struct TupGenConfig {
    uint16_t h0, h2;
    uint32_t d4, d8;
    uint16_t h12, h14, h16, h18, h20, h22, h24, h26;
    TupGrpConfig grp; /* the default circuit-group template */
    uint8_t pad136[16];
    uint32_t d152;
    uint8_t b156, b157, b158, b159;
    uint8_t b160;
    uint8_t pad161;
    uint16_t h162;
} TupGenConfig;

typedef struct TupUSapConfig {
    uint16_t h[7];
    uint8_t pad14[38];
} TupUSapConfig;

typedef struct TupNSapConfig {
    uint16_t nsap;
    uint16_t value;
    uint16_t h4;
    uint8_t b6, b7;
    uint32_t value32;
    uint8_t pad12[4];
} TupNSapConfig;

typedef struct TupCircConfig {
    uint32_t circuit;
    uint16_t h4;
    uint8_t pad6[2];
    uint32_t value1, value2;
    uint16_t h16, h18, h20, h22;
    TupTimer timers[20];
} TupCircConfig;

typedef struct TupRouteConfig {
    uint8_t pad0[24];
    int16_t count; /* 0..16 */
    uint8_t pad26[2];
    struct {
        uint32_t pc;
        uint8_t pad[4];
    } pcs[TUP_MAX_ROUTE_PCS];
} TupRouteConfig;

typedef struct TupNSapStats {
    uint8_t head[16];
    uint32_t counters[2];
} TupNSapStats;
typedef struct TupCircStats {
    uint8_t head[16];
    uint32_t counters[52];
} TupCircStats;
typedef struct TupGrpStats {
    uint8_t head[16];
    uint32_t counters[28];
} TupGrpStats;
typedef struct TupCircStatus {
    uint8_t head[8];
    uint16_t h8, h10;
} TupCircStatus;
typedef struct TupGrpStatus {
    uint8_t head[8];
    uint32_t d8, d12;
    uint16_t h16;
    uint8_t pad18[2];
    uint16_t h20;
    uint8_t pad22[2];
} TupGrpStatus;

/* Non-zero: every request and every confirm is dumped (dumpMsg) on standard output. */
TUPADM_API extern uint16_t dataTrace;

TUPADM_API MgmtResult TUPInitMgmtAPI(uint8_t board, uint8_t srcEntity);
TUPADM_API MgmtResult TUPTermMgmtAPI(uint8_t board);

TUPADM_API void TUPInitGenCfg(TupGenConfig *record);
TUPADM_API void TUPInitUSapCfg(TupUSapConfig *record);
TUPADM_API void TUPInitNSapCfg(TupNSapConfig *record, uint16_t nsap, uint16_t value, uint32_t value32);
TUPADM_API void TUPInitCircCfg(TupCircConfig *record, uint32_t circuit, uint32_t value1, uint32_t value2);
TUPADM_API void TUPInitGrpCfg(TupGrpConfig *record, uint16_t group);
TUPADM_API void TUPInitRouteCfg(TupRouteConfig *record);

TUPADM_API MgmtResult TUPSetGenCfg(uint8_t board, const TupGenConfig *record);
TUPADM_API MgmtResult TUPGetGenCfg(uint8_t board, TupGenConfig *out);
TUPADM_API MgmtResult TUPStatusControl(uint8_t board);
TUPADM_API MgmtResult TUPTraceControl(uint8_t board, uint8_t on, uint32_t mask);
TUPADM_API MgmtResult TUPAlarmControl(uint8_t board, uint32_t level);
TUPADM_API MgmtResult TUPSetUSapCfg(uint8_t board, const TupUSapConfig *record, uint16_t sap);
TUPADM_API MgmtResult TUPGetUSapCfg(uint8_t board, TupUSapConfig *out, uint16_t sap);
TUPADM_API MgmtResult TUPSetNSapCfg(uint8_t board, const TupNSapConfig *record);
TUPADM_API MgmtResult TUPGetNSapCfg(uint8_t board, TupNSapConfig *out, uint16_t nsap);
TUPADM_API MgmtResult TUPGetNSapStats(uint8_t board, uint16_t nsap, TupNSapStats *out, uint8_t reset);
TUPADM_API MgmtResult TUPSetCircCfg(uint8_t board, const TupCircConfig *record, uint16_t sap);
TUPADM_API MgmtResult TUPGetCircCfg(uint8_t board, TupCircConfig *out, uint32_t circuit);
TUPADM_API MgmtResult TUPResetCircuit(uint8_t board, uint32_t circuit);
TUPADM_API MgmtResult TUPBlockCircuit(uint8_t board, uint32_t circuit);
TUPADM_API MgmtResult TUPUnblockCircuit(uint8_t board, uint32_t circuit);
TUPADM_API MgmtResult TUPDeleteCircuit(uint8_t board, uint32_t circuit, uint16_t value);
TUPADM_API MgmtResult TUPGetCircStats(uint8_t board, uint32_t circuit, TupCircStats *out, uint8_t reset);
TUPADM_API MgmtResult TUPGetCircStatus(uint8_t board, uint32_t circuit, TupCircStatus *out);
TUPADM_API MgmtResult TUPGetGrpStatus(uint8_t board, uint16_t group, TupGrpStatus *out);
TUPADM_API MgmtResult TUPGetGrpCfg(uint8_t board, uint16_t group, TupGrpConfig *out);
TUPADM_API MgmtResult TUPResetGroup(uint8_t board, uint16_t group);
TUPADM_API MgmtResult TUPDeleteGroup(uint8_t board, uint16_t group);
TUPADM_API MgmtResult TUPBlockGroup(uint8_t board, uint16_t group, uint8_t operation);
TUPADM_API MgmtResult TUPUnblockGroup(uint8_t board, uint16_t group, uint8_t operation);
TUPADM_API MgmtResult TUPGetGrpStats(uint8_t board, uint16_t group, TupGrpStats *out, uint8_t reset);
TUPADM_API MgmtResult TUPQuietReset(uint8_t board);
TUPADM_API MgmtResult TUPSetRouteCfg(uint8_t board, const TupRouteConfig *record, uint16_t route);
TUPADM_API MgmtResult TUPGetRouteCfg(uint8_t board, TupRouteConfig *out, uint16_t route);

#ifdef __cplusplus
}
#endif

#include "msg_dump.h"

#endif
