/* libtupuser: the TUP call-control primitives of the TUP service ("TUP", managed by "TUPKIT").
 *
 * Every request fills a zeroed 340-byte TupSdu on the library's stack and sends it whole to the TUP
 * manager; TUPRetrieveMessage fetches one TupSdu and copies its payload into the caller's event.
 * Multi-byte fields travel big-endian: the library converts its copy of a record, never the
 * caller's.
 *
 * Every public call has an Spi twin with a trailing caller id; the public call passes 0x2000 and
 * reports a non-zero result through dispApiError under its own name. Results: 0, the dispatcher's
 * codes, or the library's own: */
#ifndef TUPAPI_H
#define TUPAPI_H

#include "tupsvc.h"    /* TupSdu and the TUP service codes */
#include "msg_dump.h"  /* hexdump, dumpMsg */
#include "api_stats.h" /* ApiStats */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TUP_API __attribute__((visibility("default")))

enum {
    TUP_ERR_EVENT_TYPE = -2, /* an event type out of range */
    TUP_ERR_NO_MSG = -3,     /* nothing received, or the get command failed */
    TUP_ERR_PRIMITIVE = -5,  /* an unknown primitive was received */
    TUP_ERR_BOARD = -6,      /* a board argument outside 1..16 */
    TUP_ERR_MISSING = -7     /* a NULL record, or a mandatory part of it missing */
};
/* TUP_NOMSG (0x206): the indication was consumed (a congestion report). */

/* The payload records (big-endian on the wire, host order in these records). Bytes the library
 * does not convert are carried as they are. */
typedef struct TupConnect {  /* 168 bytes; bytes 0, 8 and 16 mark mandatory parts (non-zero) */
    uint8_t part0;
    uint8_t b1[7];
    uint8_t part8;
    uint8_t b9[3];
    uint16_t w12;
    uint8_t b14[2];
    uint8_t part16;
    uint8_t b17[147];
    uint32_t l164;
} TupConnect;
typedef struct TupConnectStatus { /* 268 bytes */
    uint8_t b0[264];
    uint16_t w264;
    uint8_t b266[2];
} TupConnectStatus;
typedef struct TupCause { /* 8 bytes; a connect response's byte 0 must be non-zero */
    uint8_t b0[8];
} TupCause;
typedef struct TupStatus { /* 284 bytes; sub-code 25 of a status indication: byte 281 a level */
    uint8_t b0[12];
    uint32_t l12;
    uint8_t b16[268];
} TupStatus;

/* What the retrieve call found besides the payload (16 bytes). */
typedef struct TupEventInfo {
    uint8_t primitive;
    uint8_t subCode; /* TupSdu byte 45 */
    uint16_t w30;    /* TupSdu byte 30 */
    uint32_t l36;    /* TupSdu byte 36 */
    uint32_t l32;    /* TupSdu byte 32 */
    uint32_t l40;    /* TupSdu byte 40 */
} TupEventInfo;

/* The retrieve call's event (292 bytes). */
typedef struct TupEvent {
    union {
        TupConnect con;       /* 14 */
        TupConnectStatus cnSt; /* 90 */
        TupCause cause;       /* 13, 93, 94: the first 8 payload bytes */
        TupStatus sta;        /* 122, 123 */
        uint8_t bytes[288];
    };
    uint32_t l288; /* TupSdu byte 336 */
} TupEvent;

/* An address of the conversion calls (132 bytes): byte 1 the digit count, the digits from byte 4,
 * two to a byte, the first in the low nibble. */
#define TUP_ADDR_DIGITS 128
typedef struct TupAddr {
    uint8_t b0;
    uint8_t count;
    uint8_t b2[2];
    uint8_t digits[TUP_ADDR_DIGITS];
} TupAddr;

/* --- requests: the board (1..16, else TUP_ERR_BOARD) is checked, not sent; a goes to byte 28, b to
 * 36, c to 32 and d to 40. The result is the send command's. --- */

/* 12: d goes to byte 40 only when flag is non-zero. */
TUP_API int TUPConnectReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint8_t flag,
                          uint32_t d, const TupConnect *rec);
TUP_API int TUPSpiConnectReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint8_t flag,
                             uint32_t d, const TupConnect *rec, uint16_t caller);
/* 15 */
TUP_API int TUPConnectResp(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                           const TupCause *rec);
TUP_API int TUPSpiConnectResp(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                              const TupCause *rec, uint16_t caller);
/* 88: event types 0..15. */
TUP_API int TUPConnectStatusReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                                const TupConnectStatus *rec, uint8_t evntType);
TUP_API int TUPSpiConnectStatusReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                                   const TupConnectStatus *rec, uint8_t evntType, uint16_t caller);
/* 92 */
TUP_API int TUPReleaseReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                          const TupCause *rec);
TUP_API int TUPSpiReleaseReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                             const TupCause *rec, uint16_t caller);
/* 95 */
TUP_API int TUPReleaseResp(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                           const TupCause *rec);
TUP_API int TUPSpiReleaseResp(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                              const TupCause *rec, uint16_t caller);
/* 120: event types 0..19 and 129..146. */
TUP_API int TUPStatusReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                         uint8_t evntType, const TupStatus *rec);
TUP_API int TUPSpiStatusReq(uint32_t context, uint8_t board, uint16_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint8_t evntType, const TupStatus *rec, uint16_t caller);

/* The manager's statistics (ApiStats, 36 bytes; api_stats.h). */
TUP_API int TUPGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset);
TUP_API int TUPSpiGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller);

/* Fetches one record: ev and info are cleared first (NULL: TUP_ERR_MISSING before the get). 5 (bind
 * confirm) copies nothing; 13, 93, 94 the first 8 payload bytes; 14 168 bytes; 90 268 bytes; 122 and
 * 123 284 bytes, a 122 with sub-code 25 being the board's congestion report, whose level (byte 281)
 * goes to the manager: the congestion command's error or TUP_NOMSG. TUP_ERR_NO_MSG when nothing
 * came, TUP_ERR_PRIMITIVE for another primitive. */
TUP_API int TUPRetrieveMessage(uint32_t context, TupEvent *ev, TupEventInfo *info);
TUP_API int TUPSpiRetrieveMessage(uint32_t context, TupEvent *ev, TupEventInfo *info, uint16_t caller);

/* Packs count digits into addr (count at byte 1, (count + 1) / 2 bytes from byte 4) and returns the
 * count; a count below 0 or above 255, or a NULL pointer, writes nothing and returns 0. */
TUP_API int TUPASCIItoADDR(const char *digits, TupAddr *addr, int16_t count);
/* Writes the address's digits as characters and a NUL into out (at least 256 bytes) and returns
 * (count + 1) / 2, the digit bytes read. */
TUP_API int TUPADDRtoASCII(const TupAddr *addr, char *out);

#ifdef __cplusplus
}
static_assert(sizeof(TupConnect) == 168 && __builtin_offsetof(TupConnect, l164) == 164, "TupConnect");
static_assert(sizeof(TupConnectStatus) == 268 && sizeof(TupCause) == 8 && sizeof(TupStatus) == 284, "TUP records");
static_assert(sizeof(TupEventInfo) == 16 && __builtin_offsetof(TupEventInfo, l40) == 12, "TupEventInfo");
static_assert(sizeof(TupEvent) == 292 && __builtin_offsetof(TupEvent, l288) == 288, "TupEvent");
static_assert(sizeof(TupAddr) == 132, "TupAddr");
#endif

#endif
