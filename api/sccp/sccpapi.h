/* libsccpuser: the SCCP user primitives of the SCCP service ("SCCP", managed by "SCCPKIT").
 *
 * Every request encodes one primitive into an SccpMsgBuf on the library's stack, written backwards
 * from SCCP_MSG_START, and sends it to the SCCP manager, which forwards it to the SCCP layer of the
 * board. SCCPRetrieveMessage fetches the next received primitive once SCCPEVN_DATA arrived and
 * decodes it into the caller's SccpEventData and SccpEventInfo.
 *
 * Every public call has an Spi twin with a trailing caller id; the public call passes 0x2000 and
 * reports a non-zero result through dispApiError under its own name. Results are 0 or a service
 * code (SCCPERR_*, the framework's ORVERR_* codes). The caller owns every record it passes. */
#ifndef SCCPAPI_H
#define SCCPAPI_H

#include "sccpsvc.h" /* SccpMsgBuf and the SCCP service codes */
#include "msg_dump.h" /* hexdump, dumpMsg */
#include "api_stats.h" /* ApiStats */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCCP_API __attribute__((visibility("default")))

/* Primitive codes: requests (host to board) and indications (board to host). */
enum {
    SCCP_UDATA_REQ = 163,
    SCCP_CRD_REQ = 164,
    SCCP_CRD_RSP = 165,
    SCCP_STATE_REQ = 166,
    SCCP_CON_REQ = 167,
    SCCP_CON_RSP = 168,
    SCCP_DAT_REQ = 169,
    SCCP_EDAT_REQ = 170,
    SCCP_RESET_REQ = 171,
    SCCP_RESET_RSP = 172,
    SCCP_DACK_REQ = 173,
    SCCP_DISC_REQ = 174,
    SCCP_CNST_REQ = 175,
    SCCP_UDATA_IND = 177,
    SCCP_STA_IND = 178,
    SCCP_CRD_IND = 179,
    SCCP_CRD_CFM = 180,
    SCCP_STATE_IND = 181,
    SCCP_PCSTATE_IND = 182,
    SCCP_CON_IND = 183,
    SCCP_CON_CFM = 184,
    SCCP_DAT_IND = 185,
    SCCP_EDAT_IND = 186,
    SCCP_RESET_IND = 187,
    SCCP_RESET_CFM = 188,
    SCCP_DACK_IND = 189,
    SCCP_DISC_IND = 190,
    SCCP_CNST_IND = 191,
    SCCP_INACT_RSP = 192,
    SCCP_INACT_IND = 224,
    SCCP_CONG_IND = 237, /* the board's congestion report: consumed by the retrieve call */
    SCCP_RUNST_IND = 239
};

/* An SCCP address (52 bytes). */
#define SCCP_ADDR_DIGITS 32     /* bytes of the digit area: 64 BCD digits */
#define SCCP_VARIANT_ANSI 2     /* protocol variant of the ANSI global-title forms */
#define SCCP_ES_ODD 1           /* encoding scheme: odd number of digits */
#define SCCP_ES_EVEN 2          /* encoding scheme: even number of digits */
typedef struct SccpAddr {
    uint8_t present;   /* 1: the address is present */
    uint8_t spare1;
    uint16_t variant;  /* protocol variant; SCCP_VARIANT_ANSI selects the ANSI global titles */
    uint8_t ssnInd;    /* 1: the subsystem number is present */
    uint8_t pcInd;     /* 1: the point code is present */
    uint8_t gti;       /* global-title indicator (4 bits) */
    uint8_t routeInd;  /* routing indicator (1 bit) */
    uint32_t pointCode;
    uint8_t natInd;    /* national indicator (1 bit) */
    uint8_t ssn;       /* subsystem number */
    uint8_t transType; /* translation type */
    uint8_t encScheme; /* encoding scheme: SCCP_ES_ODD or SCCP_ES_EVEN */
    uint8_t numPlan;   /* numbering plan */
    uint8_t natAddr;   /* nature of address */
    uint8_t spare18;
    uint8_t digitBytes;                /* digit bytes used, at most SCCP_ADDR_DIGITS */
    uint8_t digits[SCCP_ADDR_DIGITS]; /* BCD, first digit in the low nibble */
} SccpAddr;

/* A connection id (12 bytes), sent and received big-endian in field order. */
typedef struct ConnId {
    uint16_t id1;
    uint16_t id2;
    uint32_t ref1;
    uint32_t ref2;
} ConnId;

/* User data. On the wire the data bytes alone run to the end of the message. */
#define SCCP_DATA_MAX 1410 /* data bytes an SccpData holds */
typedef struct SccpData {
    uint8_t present; /* non-zero: data present */
    uint8_t spare;
    uint16_t length; /* data bytes used */
    uint8_t data[SCCP_DATA_MAX];
} SccpData;

/* The record the unit-data, connection and release calls read and the retrieve call fills. Its
 * views share their first bytes: b[0..3] are the record's bytes 0-3 and opt[0..3] its bytes
 * 108-111 ("d0" and "d108" of the primitive tables). */
#define SCCP_EVENT_DATA_SIZE 1552
typedef union SccpEventData {
    struct { /* connection primitives: data at 116 */
        uint8_t b[4];
        SccpAddr called;  /* 4 */
        SccpAddr calling; /* 56 */
        uint8_t opt[4];   /* 108 */
        uint8_t spare[4];
        SccpData data;    /* 116 */
    } con;
    struct { /* unit data: data at 136 */
        uint8_t b[4];
        SccpAddr called;
        SccpAddr calling;
        uint8_t opt[4];
        uint8_t spare[24];
        SccpData data;    /* 136 */
    } unit;
    struct { /* release request and disconnect indication: address at 4, data at 60 */
        uint8_t b[4];
        SccpAddr addr;    /* 4 */
        uint8_t spare[4];
        SccpData data;    /* 60 */
    } rel;
    SccpData dat;         /* data indications: the record from byte 0 */
    uint8_t raw[SCCP_EVENT_DATA_SIZE];
} SccpEventData;

/* What the retrieve call tells about the primitive (28 bytes); it writes only the fields that the
 * primitive carries and leaves the others as they were. */
typedef struct SccpEventInfo {
    uint8_t b0;
    uint8_t primitive; /* the primitive code */
    uint8_t b2;
    uint8_t spare3;
    uint8_t b4;
    uint8_t b5;
    uint8_t spare6[2];
    ConnId connId;     /* 8 */
    uint32_t w20;      /* 20 */
    uint32_t w24;      /* 24 */
} SccpEventInfo;

/* Statistics: ApiStats (api_stats.h); the SCCP manager fills 39 of its 40 bytes. */

/* --- element encoders: each prepends one element to the message, so that it reads forward as
 * described; 0, SCCPERR_OVERRUN when a byte does not fit (cur below SCCP_MSG_HEADROOM, or outside
 * the data area), SCCPERR_NULLPTR for a NULL pointer. --- */

/* The four fields, big-endian. */
SCCP_API int packConnId(const ConnId *id, SccpMsgBuf *msg);
/* The data bytes alone; nothing when not present or empty. */
SCCP_API int packData(const SccpData *data, SccpMsgBuf *msg);
/* [count][bytes]. */
SCCP_API int packString(const uint8_t *bytes, uint8_t count, SccpMsgBuf *msg);
/* [length][present], and when present is 1: [u16 variant][address indicator][point code, u32, when
 * pcInd][ssn, when ssnInd][global title by variant and gti]. The one-bit fields are taken as their
 * low bit. SCCPERR_PARAM, with nothing written, when a global title with digits has a digitBytes
 * above SCCP_ADDR_DIGITS. */
SCCP_API int packAddress(const SccpAddr *addr, SccpMsgBuf *msg);

/* '0'-'9' -> 0-9, 'A'-'F' and 'a'-'f' -> 10-15, anything else 0. */
SCCP_API int toint(char c);
/* Packs count digits two to a byte, the first in the low nibble (an odd count leaves the last high
 * nibble 0), sets *byteCount to the bytes written and returns the digits consumed. out must hold
 * (count + 1) / 2 bytes; counts above 64 (an SccpAddr's digit area) or below 0 are refused:
 * nothing is written, *byteCount becomes 0 and the result is 0. */
SCCP_API int asctobcd(uint8_t *out, const char *digits, int count, uint8_t *byteCount);

/* --- requests: the primitive code first, then the elements (u16 values big-endian) ---
 * A NULL pointer that a request needs is refused with SCCPERR_NULLPTR, an address with too many
 * digits with SCCPERR_PARAM and a message that does not fit with SCCPERR_OVERRUN; nothing is sent
 * then. */

/* [163][id][b0][b1][0][called][calling][0][opt0][0][unit.data] */
SCCP_API int SCCPUDataRqst(uint32_t context, uint16_t id, const SccpEventData *ev);
SCCP_API int SCCPSpiUDataRqst(uint32_t context, uint16_t id, const SccpEventData *ev, uint16_t caller);
/* [164][id][*value] */
SCCP_API int SCCPCoordRqst(uint32_t context, uint16_t id, const uint8_t *value);
SCCP_API int SCCPSpiCoordRqst(uint32_t context, uint16_t id, const uint8_t *value, uint16_t caller);
/* [165][id][*value] */
SCCP_API int SCCPCoordResp(uint32_t context, uint16_t id, const uint8_t *value);
SCCP_API int SCCPSpiCoordResp(uint32_t context, uint16_t id, const uint8_t *value, uint16_t caller);
/* [166][id][a][b] */
SCCP_API int SCCPStateRqst(uint32_t context, uint16_t id, uint8_t a, uint8_t b);
SCCP_API int SCCPSpiStateRqst(uint32_t context, uint16_t id, uint8_t a, uint8_t b, uint16_t caller);
/* [167][connId][b0][b1][opt0][0][called][calling][opt1][opt2][con.data] */
SCCP_API int SCCPConnectRqst(uint32_t context, const ConnId *connId, const SccpEventData *ev);
SCCP_API int SCCPSpiConnectRqst(uint32_t context, const ConnId *connId, const SccpEventData *ev, uint16_t caller);
/* [168][connId][b0][b1][opt0][4][called][opt1][opt2][con.data] */
SCCP_API int SCCPConnectResp(uint32_t context, const ConnId *connId, const SccpEventData *ev);
SCCP_API int SCCPSpiConnectResp(uint32_t context, const ConnId *connId, const SccpEventData *ev, uint16_t caller);
/* [169][connId][0][data] */
SCCP_API int SCCPDataRqst(uint32_t context, const ConnId *connId, const SccpData *data);
SCCP_API int SCCPSpiDataRqst(uint32_t context, const ConnId *connId, const SccpData *data, uint16_t caller);
/* [170][connId][data] */
SCCP_API int SCCPEDataRqst(uint32_t context, const ConnId *connId, const SccpData *data);
SCCP_API int SCCPSpiEDataRqst(uint32_t context, const ConnId *connId, const SccpData *data, uint16_t caller);
/* [171][connId][*value][1] */
SCCP_API int SCCPResetRqst(uint32_t context, const ConnId *connId, const uint8_t *value);
SCCP_API int SCCPSpiResetRqst(uint32_t context, const ConnId *connId, const uint8_t *value, uint16_t caller);
/* [172][connId][0][1] */
SCCP_API int SCCPResetResp(uint32_t context, const ConnId *connId);
SCCP_API int SCCPSpiResetResp(uint32_t context, const ConnId *connId, uint16_t caller);
/* [173][connId]; the last argument is not read. */
SCCP_API int SCCPDAckRqst(uint32_t context, const ConnId *connId, const void *unused);
SCCP_API int SCCPSpiDAckRqst(uint32_t context, const ConnId *connId, const void *unused, uint16_t caller);
/* [174][connId][rel.addr][b1][1][rel.data] */
SCCP_API int SCCPReleaseRqst(uint32_t context, const ConnId *connId, const SccpEventData *rel);
SCCP_API int SCCPSpiReleaseRqst(uint32_t context, const ConnId *connId, const SccpEventData *rel, uint16_t caller);
/* [175][connId][0][0][0][0] */
SCCP_API int SCCPConnAuditRqst(uint32_t context, const ConnId *connId);
SCCP_API int SCCPSpiConnAuditRqst(uint32_t context, const ConnId *connId, uint16_t caller);
/* [192][connId] */
SCCP_API int SCCPInactResp(uint32_t context, const ConnId *connId);
SCCP_API int SCCPSpiInactResp(uint32_t context, const ConnId *connId, uint16_t caller);

/* Sends a message built by the caller (data[cur .. end)) with the send command; the dispatcher's
 * result. */
SCCP_API int SendSccpEvt(uint32_t context, SccpMsgBuf *msg, uint16_t caller);

/* Fills the manager's statistics; a non-zero reset clears the path's counters afterwards. */
SCCP_API int SCCPGetStats(uint32_t context, ApiStats *stats, uint8_t reset);
SCCP_API int SCCPSpiGetStats(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller);

/* --- retrieve ---
 * Fetches the waiting primitive and decodes it: info->primitive always, then the primitive's fields
 * into ev and info. SCCPERR_NOMSG when nothing waits; SCCPERR_UNDERRUN for an empty or truncated
 * message (the fields decoded before the missing one stay written) or indexes outside the message
 * buffer; SCCPERR_NULLPTR for a NULL record, before anything is fetched. An unknown primitive
 * decodes nothing and returns 0. The board's congestion report (SCCP_CONG_IND) is decoded
 * (b5, b4, b2 and ev->raw[2] = level), handed to the manager as the application's congestion
 * level, and ends the call with SCCPERR_NOMSG, or the congestion command's error. The last
 * argument is not read. */
SCCP_API int SCCPRetrieveMessage(uint32_t context, SccpEventData *ev, SccpEventInfo *info, uint8_t unused);
SCCP_API int SCCPSpiRetrieveMessage(uint32_t context, SccpEventData *ev, SccpEventInfo *info, uint8_t unused,
                                    uint16_t caller);

#ifdef __cplusplus
}

static_assert(sizeof(SccpAddr) == 52, "SccpAddr is 52 bytes");
static_assert(__builtin_offsetof(SccpAddr, pointCode) == 8 && __builtin_offsetof(SccpAddr, natInd) == 12 &&
                  __builtin_offsetof(SccpAddr, digitBytes) == 19 && __builtin_offsetof(SccpAddr, digits) == 20,
              "SccpAddr offsets");
static_assert(sizeof(ConnId) == 12, "ConnId is 12 bytes");
static_assert(sizeof(SccpData) == 4 + SCCP_DATA_MAX, "SccpData header is 4 bytes");
static_assert(__builtin_offsetof(SccpEventData, con.called) == 4 && __builtin_offsetof(SccpEventData, con.calling) == 56 &&
                  __builtin_offsetof(SccpEventData, con.opt) == 108 && __builtin_offsetof(SccpEventData, con.data) == 116 &&
                  __builtin_offsetof(SccpEventData, unit.data) == 136 && __builtin_offsetof(SccpEventData, rel.addr) == 4 &&
                  __builtin_offsetof(SccpEventData, rel.data) == 60,
              "SccpEventData offsets");
static_assert(sizeof(SccpEventData) == SCCP_EVENT_DATA_SIZE, "SccpEventData size");
static_assert(sizeof(SccpEventInfo) == 28 && __builtin_offsetof(SccpEventInfo, connId) == 8 &&
                  __builtin_offsetof(SccpEventInfo, w20) == 20 && __builtin_offsetof(SccpEventInfo, w24) == 24,
              "SccpEventInfo layout");
#endif

#endif
