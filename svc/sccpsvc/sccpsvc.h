/* The SCCP service as the SCCP manager plug-in (sccpsvc, "SCCPKIT") and the SCCP API library share
 * it: the message buffer, the service codes and the open arguments. */
#ifndef SCCPSVC_H
#define SCCPSVC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCCP_SERVICE_ID 0x26

/* A message: data[cur .. end). Requests are written backwards from SCCP_MSG_START; a received
 * frame is laid in with its byte 4 + i at data[i], so frame data index k is data[k + 8]. */
#define SCCP_MSG_DATA 1410
#define SCCP_MSG_START 1261
#define SCCP_MSG_HEADROOM 44
typedef struct SccpMsgBuf {
    int16_t cur;
    int16_t end;
    uint8_t data[SCCP_MSG_DATA];
} SccpMsgBuf;

enum {
    SCCPERR_OVERRUN = 0x260001,
    SCCPERR_UNDERRUN = 0x260002,
    SCCPERR_UNBOUND = 0x260003,
    SCCPERR_BOARD = 0x260004,
    SCCPERR_DRIVER = 0x260005,
    SCCPERR_NOMSG = 0x260006,
    SCCPERR_NOTBOUND = 0x260007,
    SCCPERR_RESOURCES = 0x260008,
    SCCPERR_UNINIT = 0x260009,
    SCCPERR_TOOMANY = 0x26000a,
    SCCPERR_INSTANCE = 0x26000b,
    SCCPERR_TIMEOUT = 0x26000c,
    SCCPERR_SWTYPE = 0x26000d,
    SCCPERR_PARAM = 0x26000e,
    SCCPERR_NOGENCFG = 0x26000f,
    SCCPERR_NOTFOUND = 0x260010,
    SCCPERR_EXCEEDMAXCFG = 0x260011,
    SCCPERR_INTERNAL = 0x260012,
    SCCPERR_BUFLEN = 0x260013,
    SCCPERR_BADDIGIT = 0x260014,
    SCCPERR_MAXROUTES = 0x260015,
    SCCPERR_NULLPTR = 0x260016,
    SCCPERR_TIMERVALUE = 0x260017,
    SCCPERR_HOPCOUNT = 0x260018,
    SCCPERR_POINTCODE = 0x260019,
    SCCPERR_RANGE = 0x26001a,
    SCCP_REASON_SPID_RANGE = 0x261001,
    SCCP_REASON_SPID_UNDEF = 0x261002,
    SCCP_REASON_NO_NSAP = 0x261003,
    SCCP_REASON_UNKNOWN = 0x2610ff,
    SCCPEVN_DATA = 0x262001,
    SCCPEVN_CONGEST = 0x262002,
    SCCPCMD_SEND_MSG = 0x263000,
    SCCPCMD_GET_MSG = 0x263001,
    SCCPCMD_CONG_IND = 0x263002,
    SCCPCMD_GET_STATS = 0x263003
};

/* Open arguments (low byte of each word; the depth's low 16 bits). */
enum {
    SCCP_ARG_BOARD = 0,
    SCCP_ARG_SUBADDRESS = 1,
    SCCP_ARG_INSTANCE = 2,
    SCCP_ARG_BIND_ID_B = 4, /* the second bind identifier */
    SCCP_ARG_BIND_ID_A = 5, /* the first bind identifier */
    SCCP_ARG_BIND_6 = 6,
    SCCP_ARG_BIND_7 = 7,
    SCCP_ARG_DEPTH = 8
};

/* Primitive codes the manager itself uses. */
#define SCCP_BIND_REQ 161
#define SCCP_UNBIND_REQ 162
#define SCCP_BIND_CFM 176

#ifdef __cplusplus
}
static_assert(sizeof(SccpMsgBuf) == 1414, "SccpMsgBuf is 1414 bytes");
#endif

#endif
