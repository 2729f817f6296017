/* libtcapuser: TCAP transactions and their components over the TCAP service ("TCAP", managed by
 * "TCAPKIT").
 *
 * Messages are 1080-byte TcapMsg records (tcapsvc.h) that the manager sends whole. A transaction is
 * built with TCAPInitTrans and TCAPAddComp and sent with TCAPTransRqst; the simple requests build
 * their own. The library sends its records' multi-byte fields big-endian (the manager converts the
 * header words): the builders convert the copies they put in the message, TCAPTransRqst a copy of
 * the caller's message, so that the caller's records stay as they are and a message sent twice
 * gives the same bytes. TCAPRetrieveMessage fetches the next message into the caller's TcapMsg and
 * decodes it into a TcapEvent; TCAPGetComp reads the components of a received transaction.
 *
 * Every public call (context first) has an Spi twin with a trailing caller id; the public call
 * passes 0x2000 and reports a non-zero result through dispApiError under its own name
 * (TCAPRetainTrans as "TcapRetainTrans"; TCAPRetrieveMessage not TCAP_NOMSG). The builders take no
 * context and report nothing. Results: 0, the TCAP_* codes of tcapsvc.h, the dispatcher's codes. */
#ifndef TCAPAPI_H
#define TCAPAPI_H

#include "tcapsvc.h"   /* TcapMsg and the TCAP service codes */
#include "msg_dump.h"  /* hexdump, dumpMsg */
#include "api_stats.h" /* ApiStats */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TCAP_API __attribute__((visibility("default")))

/* Primitive codes. */
enum {
    TCAP_COORD_REQ = 164,
    TCAP_COORD_RSP = 165,
    TCAP_STATE_REQ = 166,
    TCAP_TRANS_REQ = 169,
    TCAP_RETAIN_REQ = 170,
    TCAP_DAT_IND = 177,
    TCAP_STA_IND = 178,
    TCAP_COORD_IND = 179,
    TCAP_COORD_CFM = 180,
    TCAP_SSN_STATE = 181,
    TCAP_PC_STATE = 182,
    TCAP_RUN_STATE = 183,
    TCAP_CONG_IND = 185, /* the board's congestion report: consumed by the retrieve call */
    TCAP_NOT_IND = 191
};

/* The transaction information (124 bytes): the u16 at 4, 18 and 70 and the u32 at 8, 12, 24 and 76
 * travel big-endian, the rest as it is. Its first byte decides the component layout: below 6, a
 * component's u16 at 20 travels big-endian too. */
typedef struct TcapTransInfo {
    uint8_t type;
    uint8_t b1[3];
    uint16_t w4;
    uint8_t b6[2];
    uint32_t l8;
    uint32_t l12;
    uint8_t b16[2];
    uint16_t w18;
    uint8_t b20[4];
    uint32_t l24;
    uint8_t b28[42];
    uint16_t w70;
    uint8_t b72[4];
    uint32_t l76;
    uint8_t b80[44];
} TcapTransInfo;

/* The user-information block (284 bytes): the u16 at 8, 76, 144 and 212 travel big-endian. */
#define TCAP_USER_INFO_SIZE 284
typedef struct TcapUserInfo {
    uint8_t b0[8];
    uint16_t w8;
    uint8_t b10[66];
    uint16_t w76;
    uint8_t b78[66];
    uint16_t w144;
    uint8_t b146[66];
    uint16_t w212;
    uint8_t b214[70];
} TcapUserInfo;

/* A component (88 bytes): the u16 at 12 travels big-endian, the u16 at 20 too when the transaction
 * information's first byte is below 6. On the wire: the 88 bytes, a big-endian u16 parameter length
 * and the parameters, padded with a zero byte to an even length. */
typedef struct TcapComp {
    uint8_t b0[12];
    uint16_t w12;
    uint8_t b14[6];
    uint16_t w20;
    uint8_t b22[66];
} TcapComp;

/* A decoded message: the primitive, the message's u16 at 18, then by primitive. */
typedef struct TcapEvent {
    uint8_t primitive; /* 0 */
    uint8_t spare1;
    uint16_t w18; /* 2 */
    union {       /* from byte 4 */
        struct {  /* TCAP_DAT_IND */
            uint32_t l24;               /* 4 */
            TcapTransInfo transInfo;    /* 8 */
            TcapUserInfo userInfo;      /* 132: b0[0] 255 when absent */
            uint16_t compCount;         /* 416 */
            uint16_t paramLength;       /* 418: 0 when absent */
        } dat;
        struct { /* TCAP_STA_IND */
            uint16_t w22; /* 4 */
            uint16_t w18; /* 6 */
        } sta;
        struct { /* TCAP_COORD_IND, TCAP_COORD_CFM */
            uint8_t b20; /* 4 */
            uint8_t b21; /* 5 */
        } coord;
        struct { /* TCAP_SSN_STATE */
            uint8_t b20;   /* 4 */
            uint8_t w22lo; /* 5 */
            uint8_t b21;   /* 6 */
            uint8_t spare;
            uint32_t l24; /* 8 */
            uint32_t l28; /* 12 */
        } ssn;
        struct { /* TCAP_PC_STATE */
            uint32_t l24;  /* 4 */
            uint8_t w22lo; /* 8 */
            uint8_t spare[3];
            uint32_t l28; /* 12 */
        } pc;
        struct { /* TCAP_RUN_STATE */
            uint8_t w22lo; /* 4 */
        } run;
        struct { /* TCAP_NOT_IND */
            TcapTransInfo transInfo; /* 4 */
            uint8_t w22lo;           /* 128 */
        } notice;
        uint8_t bytes[416];
    };
    const uint8_t *param; /* DAT_IND: the parameters in the caller's TcapMsg, NULL when absent */
} TcapEvent;

/* --- requests --- */

/* [164][u16 a at 16][b at 20], end 21. */
TCAP_API int TCAPCoordReq(uint32_t context, uint16_t a, uint8_t b);
TCAP_API int TCAPSpiCoordReq(uint32_t context, uint16_t a, uint8_t b, uint16_t caller);
/* [165], as TCAPCoordReq. */
TCAP_API int TCAPCoordResp(uint32_t context, uint16_t a, uint8_t b);
TCAP_API int TCAPSpiCoordResp(uint32_t context, uint16_t a, uint8_t b, uint16_t caller);
/* [166][u16 a at 16][b at 20][u16 c at 22], end 21. */
TCAP_API int TCAPStateReq(uint32_t context, uint16_t a, uint8_t b, uint8_t c);
TCAP_API int TCAPSpiStateReq(uint32_t context, uint16_t a, uint8_t b, uint8_t c, uint16_t caller);
/* Sends a message built by TCAPInitTrans (primitive 169, else TCAP_PARAM and nothing sent) with id
 * at 16; the caller's message is not changed. */
TCAP_API int TCAPTransRqst(uint32_t context, uint16_t id, const TcapMsg *msg);
TCAP_API int TCAPSpiTransRqst(uint32_t context, uint16_t id, const TcapMsg *msg, uint16_t caller);
/* [170][id at 16][the transaction information at 32], end 157. */
TCAP_API int TCAPRetainTrans(uint32_t context, uint16_t id, const TcapTransInfo *info);
TCAP_API int TCAPSpiRetainTrans(uint32_t context, uint16_t id, const TcapTransInfo *info, uint16_t caller);

/* The manager's statistics (ApiStats, 40 bytes; api_stats.h). */
TCAP_API int TCAPGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset);
TCAP_API int TCAPSpiGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller);

/* Fetches the next message into msg (at most 1074 bytes) and decodes it into ev (NULL records:
 * TCAP_PARAM, before the get). TCAP_NOMSG when nothing waits or the message was consumed (a
 * congestion report, whose level goes to the manager, or an unknown primitive); TCAP_DRIVER when
 * the get failed. A DAT_IND's user information is taken only when its block lies inside the
 * variable area and the bytes received (else absent), its parameters only when they do (else
 * length 0 and param NULL). */
TCAP_API int TCAPRetrieveMessage(uint32_t context, TcapMsg *msg, TcapEvent *ev);
TCAP_API int TCAPSpiRetrieveMessage(uint32_t context, TcapMsg *msg, TcapEvent *ev, uint16_t caller);

/* --- builders (no context; nothing reported); every argument is checked before anything is
 * written --- */

/* A transaction request: zeroes msg, primitive 169, the transaction information at 32, the user
 * information (or none) and the parameters in the variable area, no components yet. TCAP_PARAM for
 * a NULL message or information or NULL parameters with a length, TCAP_OVERFLOW when the parameters
 * do not fit. */
TCAP_API int TCAPInitTrans(TcapMsg *msg, const TcapTransInfo *info, const TcapUserInfo *user, uint16_t paramLength,
                           const uint8_t *params);
/* Appends a component and its parameters at byte end + 11. TCAP_UNINIT when msg is no transaction
 * request, TCAP_OVERFLOW when 1065 - end leaves no more than the component's 88 bytes or the
 * parameters do not fit, TCAP_PARAM for a NULL message or component or NULL parameters with a
 * length. */
TCAP_API int TCAPAddComp(TcapMsg *msg, const TcapComp *comp, uint16_t paramLength, const uint8_t *params);
/* Reads component index of a received DAT_IND into comp; with length and buffer given, copies at
 * most *length parameter bytes and sets *length to the parameter length (TCAP_OVERFLOW when cut).
 * TCAP_UNINIT for another primitive, TCAP_PARAM for a NULL message or comp, TCAP_INDEX for an index
 * not below the count or a component that does not lie inside the message. */
TCAP_API int TCAPGetComp(const TcapMsg *msg, uint8_t index, TcapComp *comp, uint16_t *length, uint8_t *buffer);

#ifdef __cplusplus
}
static_assert(sizeof(TcapTransInfo) == 124 && __builtin_offsetof(TcapTransInfo, w70) == 70 &&
                  __builtin_offsetof(TcapTransInfo, l76) == 76,
              "TcapTransInfo");
static_assert(sizeof(TcapUserInfo) == TCAP_USER_INFO_SIZE && __builtin_offsetof(TcapUserInfo, w212) == 212,
              "TcapUserInfo");
static_assert(sizeof(TcapComp) == 88 && __builtin_offsetof(TcapComp, w20) == 20, "TcapComp");
static_assert(__builtin_offsetof(TcapEvent, dat.transInfo) == 8 && __builtin_offsetof(TcapEvent, dat.userInfo) == 132 &&
                  __builtin_offsetof(TcapEvent, dat.compCount) == 416 &&
                  __builtin_offsetof(TcapEvent, dat.paramLength) == 418 &&
                  __builtin_offsetof(TcapEvent, ssn.l24) == 8 && __builtin_offsetof(TcapEvent, pc.w22lo) == 8 &&
                  __builtin_offsetof(TcapEvent, notice.w22lo) == 128 && __builtin_offsetof(TcapEvent, param) >= 420,
              "TcapEvent offsets");
#endif

#endif
