/* The TCAP service as the TCAP manager plug-in (tcapsvc, "TCAPKIT") and the TCAP API library share
 * it: the message record, the service codes and the open arguments.
 *
 * Board paths are keyed by (board, instance), whatever the layer: TCAP and another service opened
 * on one board need distinct instances (the second open fails with SS7CHN_ERR_IN_USE). */
#ifndef TCAPSVC_H
#define TCAPSVC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TCAP_SERVICE_ID 0x25

/* A TCAP message (1080 bytes), sent whole. Start is always 0 and the frame is end + 11 bytes: the
 * indexes count from byte 11, so the fixed fields end at index 21 (byte 31), the variable area
 * begins at index 157 (byte 168) and the component at index i lies at byte i + 11. The manager
 * converts the header words (start, end, id, w18, w22, l24) for the board, the API library the
 * rest. */
#define TCAP_MSG_SIZE 1080
#define TCAP_MAX_FRAME 1074 /* the longest frame the manager sends: end - start + 11 */
#define TCAP_VAR_SIZE 912
typedef struct TcapMsg {
    uint8_t frameHdr[8];     /* 0: frame address and length, written by the manager */
    uint16_t start;          /* 8 */
    uint16_t end;            /* 10 */
    uint8_t primitive;       /* 12 */
    uint8_t spare13[3];
    uint16_t id;             /* 16: transaction or user identifier */
    uint16_t w18;            /* 18 */
    uint8_t b20;             /* 20 */
    uint8_t b21;             /* 21 */
    uint16_t w22;            /* 22 */
    uint32_t l24;            /* 24 */
    uint32_t l28;            /* 28 */
    uint8_t transInfo[124];  /* 32: a TcapTransInfo */
    uint16_t userInfoOffset; /* 156: in the variable area */
    uint16_t userInfoLength; /* 158: 284 or 0 */
    uint16_t paramOffset;    /* 160 */
    uint16_t paramLength;    /* 162 */
    uint16_t compOffset;     /* 164 */
    uint16_t compCount;      /* 166 */
    uint8_t var[TCAP_VAR_SIZE]; /* 168: user information, parameters, components */
} TcapMsg;

enum {
    TCAP_BOARD = 0x250001,
    TCAP_DRIVER = 0x250002,   /* the get command failed */
    TCAP_UNINIT = 0x250003,   /* the message is of the wrong type */
    TCAP_INDEX = 0x250004,    /* no component of that index */
    TCAP_NOMSG = 0x250005,    /* nothing waits, or the message was consumed */
    TCAP_OVERFLOW = 0x250006, /* no room, or parameters cut */
    TCAP_PARAM = 0x250007,    /* a missing argument */
    TCAP_REASON_SPID_RANGE = 0x251001,
    TCAP_REASON_SPID_UNDEF = 0x251002,
    TCAP_REASON_SCCP_SPID_RANGE = 0x251003,
    TCAP_REASON_SCCP_SPID_UNDEF = 0x251004,
    TCAP_REASON_SCCP_NO_NSAP = 0x251005,
    TCAP_REASON_UNKNOWN = 0x2510ff,
    TCAPEVN_DATA = 0x252001,
    TCAPEVN_CONGEST = 0x252002,
    TCAPCMD_SEND_MSG = 0x253000,
    TCAPCMD_GET_MSG = 0x253001,
    TCAPCMD_CONG_MSG = 0x253002,
    TCAPCMD_STATS_REQ = 0x253003
};

/* Open arguments (u32 words). */
enum {
    TCAP_ARG_BOARD = 0,      /* low byte; 0..16 */
    TCAP_ARG_INSTANCE = 1,   /* low byte */
    TCAP_ARG_SUBADDRESS = 2, /* low byte, sent as frame byte 1 */
    TCAP_ARG_BIND_3 = 3,     /* low 16 bits: the bind's u16 at 18 */
    TCAP_ARG_BIND_4 = 4,     /* low 16 bits: the bind's and unbind's u16 at 16 */
    TCAP_ARG_BIND_5 = 5,     /* low byte: the bind's byte 20 */
    TCAP_ARG_DEPTH = 6       /* low 16 bits; outside 32..1024: 128 */
};

/* Primitive codes the manager itself uses. */
#define TCAP_BIND_REQ 161
#define TCAP_UNBIND_REQ 162
#define TCAP_BIND_CFM 184

#ifdef __cplusplus
}
static_assert(sizeof(TcapMsg) == TCAP_MSG_SIZE, "TcapMsg is 1080 bytes");
static_assert(__builtin_offsetof(TcapMsg, transInfo) == 32 && __builtin_offsetof(TcapMsg, userInfoOffset) == 156 &&
                  __builtin_offsetof(TcapMsg, compCount) == 166 && __builtin_offsetof(TcapMsg, var) == 168,
              "TcapMsg offsets");
#endif

#endif
