/* The ISUP service as the ISUP manager plug-in (isupsvc, "ISUPKIT") and the ISUP API library share
 * it: the service codes and the open arguments.
 *
 * A service opened on a context gets one board path to the ISUP layer (entity 0x14) of a board.
 * Board paths are keyed by (board, instance), whatever the layer: ISUP and another service (SCCP,
 * TCAP, TUP, ...) opened on one board need distinct instances; the second open of an instance
 * fails, reported with the data path's SS7CHN_ERR_IN_USE. */
#ifndef ISUPSVC_H
#define ISUPSVC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ISUP_SERVICE_ID 0x24

enum {
    ISUPEVN_DATA = 0x242001,          /* a message waits: retrieve it */
    ISUPEVN_CONG = 0x242002,          /* value: the congestion level */
    ISUPCMD_SEND_MSG = 0x243000,
    ISUPCMD_GET_MSG = 0x243001,
    ISUPCMD_CONG_MSG = 0x243002,
    ISUPCMD_STATS_REQ = 0x243003,
    ISUPCMD_OPEN_DONE_IND = 0x243004  /* issued by the framework when the open completes */
};

/* Open arguments (u32 words; the low byte of words 0 to 5, the low 16 bits of the depth). */
enum {
    ISUP_ARG_BOARD = 0,     /* 0..16 */
    ISUP_ARG_INSTANCE = 2,
    ISUP_ARG_BIND = 3,      /* non-zero: bind the path to the ISUP layer first */
    ISUP_ARG_BIND_ID_B = 4, /* the second bind identifier */
    ISUP_ARG_BIND_ID_A = 5, /* the first bind identifier */
    ISUP_ARG_DEPTH = 6      /* frames a path queues; outside 32..1024: 128 */
};

/* Primitive codes the manager itself uses. */
#define ISUP_BIND_REQ 4
#define ISUP_BIND_CFM 8

#ifdef __cplusplus
}
#endif

#endif
