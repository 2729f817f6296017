/* The TUP service as the TUP manager plug-in (tupsvc, "TUPKIT") and the TUP API library share it:
 * the record, the service codes and the open arguments.
 *
 * Board paths are keyed by (board, instance), whatever the layer: TUP and another service opened
 * on one board need distinct instances (the second open fails with SS7CHN_ERR_IN_USE). */
#ifndef TUPSVC_H
#define TUPSVC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TUP_SERVICE_ID 0x2f

/* A TUP record (340 bytes), sent whole: the manager writes bytes 0-15 (FrameHeader, start 0,
 * end 328, length 340, and the primitive copied to byte 12) into the caller's record itself. All
 * multi-byte fields from byte 16 are big-endian. */
#define TUP_SDU_SIZE 340
#define TUP_PAYLOAD_SIZE 288
#define TUP_SDU_TAG 0x55445321u /* stored least significant byte first: "!SDU" */
typedef struct TupSdu {
    uint8_t frameHdr[8]; /* 0 */
    uint16_t start;      /* 8 */
    uint16_t end;        /* 10 */
    uint8_t primitiveCopy; /* 12 */
    uint8_t spare13[3];
    uint8_t tag[4];      /* 16: "!SDU" */
    uint16_t w20;        /* 20: 0 */
    uint8_t spare22[2];
    uint32_t l24;        /* 24: 0 */
    uint16_t w28;        /* 28: the request's u16 argument */
    uint16_t w30;        /* 30: in indications, the value reported in the event information */
    uint32_t l32;        /* 32: the second u32 argument */
    uint32_t l36;        /* 36: the first u32 argument */
    uint32_t l40;        /* 40: the third u32 argument */
    uint8_t primitive;   /* 44 */
    uint8_t subCode;     /* 45: the event type */
    uint8_t spare46[2];
    uint8_t payload[TUP_PAYLOAD_SIZE]; /* 48: the primitive's record */
    uint32_t l336;       /* 336 */
} TupSdu;

/* Error codes of the TUP service: plain numbers. */
enum {
    TUP_BOARD = 0x204,
    TUP_DRIVER = 0x205,
    TUP_NOMSG = 0x206,
    TUP_UNINIT = 0x209,
    TUP_INDEX = 0x20a,
    TUP_PARAM = 0x20b,
    TUP_OVERFLOW = 0x20c
};
enum {
    TUPEVN_DATA = 0x2f2001,
    TUPEVN_CONGEST = 0x2f2002,
    TUPCMD_SEND_MSG = 0x2f3000,
    TUPCMD_GET_MSG = 0x2f3001,
    TUPCMD_CONG_IND = 0x2f3002,
    TUPCMD_GET_STATS = 0x2f3003
};

/* Open arguments (u32 words; the low byte of words 0 to 5, the low 16 bits of the depth). */
enum {
    TUP_ARG_BOARD = 0,    /* 0..16 */
    TUP_ARG_INSTANCE = 2,
    TUP_ARG_BIND = 3,     /* non-zero: bind the path to the TUP layer first */
    TUP_ARG_BIND_4 = 4,   /* the bind's u16 at 28 */
    TUP_ARG_BIND_5 = 5,   /* the bind's u16 at 30 */
    TUP_ARG_DEPTH = 6     /* as given; 0: the data path's default */
};

/* Primitive codes the manager itself uses. */
#define TUP_BIND_REQ 4
#define TUP_BIND_CFM 5

#ifdef __cplusplus
}
static_assert(sizeof(TupSdu) == TUP_SDU_SIZE, "TupSdu is 340 bytes");
static_assert(__builtin_offsetof(TupSdu, w28) == 28 && __builtin_offsetof(TupSdu, primitive) == 44 &&
                  __builtin_offsetof(TupSdu, payload) == 48 && __builtin_offsetof(TupSdu, l336) == 336,
              "TupSdu offsets");
#endif

#endif
