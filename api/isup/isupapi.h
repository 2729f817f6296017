/* libisupuser: the ISUP call-control primitives of the ISUP service ("ISUP", managed by "ISUPKIT").
 *
 * Every request packs one primitive with the ISUP codec into a MsgBuffer on the library's stack
 * (start = end = MSGBUF_API_START, 512 bytes of headroom) and sends it to the ISUP manager, which
 * forwards it to the ISUP layer of the board. ISUPRetrieveMessage fetches the next received
 * message once ISUPEVN_DATA arrived and decodes it into the caller's IsupEvent and IsupEventInfo.
 *
 * Every public call has an Spi twin with a trailing caller id; the public call passes 0x2000 and
 * reports a non-zero result through dispApiError under its own name (ISUPRetrieveMessage not
 * ISUPERR_NO_MSG). Results: 0, an ISUPERR_* code, the codec's results (1 bad content, 2 message
 * ended early, -1 request longer than the headroom), or the dispatcher's (ORVERR_*). The caller
 * owns every record it passes; the library keeps no state but isupDumpTrace. */
#ifndef ISUPAPI_H
#define ISUPAPI_H

#include "isup_codec.h" /* MsgBuffer, the event records and the codec */
#include "isupsvc.h"    /* the ISUP service codes */
#include "api_stats.h"  /* ApiStats */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ISUP_API __attribute__((visibility("default")))

enum {
    ISUPERR_NO_MSG = 0x240001,         /* nothing waits, or the message was a board congestion report */
    ISUPERR_BAD_EVENT_TYPE = 0x240003, /* a request's event type is above its limit */
    ISUPERR_RECEIVE = 0x240004,        /* the get failed, or the message is too short for its header */
    ISUPERR_BAD_PRIMITIVE = 0x240006   /* a received primitive code the library does not know */
};

/* Event-type limits of the requests that carry one. */
#define ISUP_CNST_EVNT_MAX 18
#define ISUP_FAC_EVNT_MAX 5
#define ISUP_STA_EVNT_MAX 35

/* What the retrieve call found besides the event record (20 bytes). */
typedef struct IsupEventInfo {
    uint8_t primitive; /* the primitive code */
    uint8_t evntType;  /* of a connect-status, facility or status indication; else 0 */
    int16_t h16;       /* the header fields, carried unchanged */
    uint32_t h32a;
    uint32_t h32b;
    uint32_t h32c;
    uint8_t h8;        /* of a status indication; else 0 */
    uint8_t hdrByte1;  /* byte 1 of the received frame's header, as the board sent it */
    uint8_t spare[2];
} IsupEventInfo;

/* The retrieve call's event area: the record of the primitive received. */
typedef union IsupEvent {
    ConEvnt con;   /* 13 connect confirm, 14 connect indication */
    CnStEvnt cnSt; /* 90 connect status */
    RelEvnt rel;   /* 93 release confirm, 94 release indication */
    DatEvnt dat;   /* 22 data */
    SuspEvnt susp; /* 58 suspend */
    ResmEvnt resm; /* 54 resume */
    FacEvnt fac;   /* 106 facility */
    StaEvnt sta;   /* 122 status */
    RawEvnt raw;   /* 45 raw */
} IsupEvent;

/* Non-zero: every message sent or received is dumped on standard output ("Dumping <n> bytes at
 * <address>" and 16 bytes a line; a request shows its message data[start .. end), a received message
 * the frame as read). 0 at load. */
ISUP_API extern uint16_t isupDumpTrace;

/* --- message initialisers: each clears its record and puts in the parameters its message needs by
 * default for the protocol variant (IsupSwitchType, isup_switch.h); they send nothing. 0, or
 * ORVERR_BAD_ARGUMENT for a NULL record (nothing written). Digits are BCD, two a byte, the first in
 * the low nibble; NULL digits act as none. The Spi twins ignore their caller id. --- */

ISUP_API int ISUPInitIAM(int16_t variant, ConEvnt *evnt, const uint8_t *cdDigits, uint8_t nCdDigits,
                         const uint8_t *cgDigits, uint8_t nCgDigits);
ISUP_API int ISUPInitSAM(int16_t variant, CnStEvnt *evnt, const uint8_t *digits, uint8_t nDigits);
ISUP_API int ISUPInitACM(int16_t variant, CnStEvnt *evnt);
ISUP_API int ISUPInitCPG(int16_t variant, CnStEvnt *evnt);
ISUP_API int ISUPInitINF(int16_t variant, CnStEvnt *evnt);
ISUP_API int ISUPInitINR(int16_t variant, CnStEvnt *evnt);
ISUP_API int ISUPInitFOT(int16_t variant, CnStEvnt *evnt);
ISUP_API int ISUPInitANM(int16_t variant, ConEvnt *evnt);
ISUP_API int ISUPInitCON(int16_t variant, ConEvnt *evnt);
ISUP_API int ISUPInitCOT(int16_t variant, StaEvnt *evnt, uint8_t continuity);
ISUP_API int ISUPInitCRM(int16_t variant, StaEvnt *evnt);
ISUP_API int ISUPInitREL(int16_t variant, RelEvnt *evnt, uint8_t cause);
ISUP_API int ISUPInitFRJ(int16_t variant, FacEvnt *evnt, uint8_t cause);
ISUP_API int ISUPInitFAA(int16_t variant, FacEvnt *evnt);
ISUP_API int ISUPInitFAR(int16_t variant, FacEvnt *evnt);
ISUP_API int ISUPInitFAC(int16_t variant, FacEvnt *evnt);
ISUP_API int ISUPInitFAD(int16_t variant, FacEvnt *evnt);
ISUP_API int ISUPInitFAI(int16_t variant, FacEvnt *evnt);
ISUP_API int ISUPInitSUS(int16_t variant, SuspEvnt *evnt);
ISUP_API int ISUPInitRES(int16_t variant, ResmEvnt *evnt);
ISUP_API int ISUPSpiInitIAM(int16_t variant, ConEvnt *evnt, const uint8_t *cdDigits, uint8_t nCdDigits,
                            const uint8_t *cgDigits, uint8_t nCgDigits, uint16_t callerId);
ISUP_API int ISUPSpiInitSAM(int16_t variant, CnStEvnt *evnt, const uint8_t *digits, uint8_t nDigits, uint16_t callerId);
ISUP_API int ISUPSpiInitACM(int16_t variant, CnStEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitCPG(int16_t variant, CnStEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitINF(int16_t variant, CnStEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitINR(int16_t variant, CnStEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitFOT(int16_t variant, CnStEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitANM(int16_t variant, ConEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitCON(int16_t variant, ConEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitCOT(int16_t variant, StaEvnt *evnt, uint8_t continuity, uint16_t callerId);
ISUP_API int ISUPSpiInitCRM(int16_t variant, StaEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitREL(int16_t variant, RelEvnt *evnt, uint8_t cause, uint16_t callerId);
ISUP_API int ISUPSpiInitFRJ(int16_t variant, FacEvnt *evnt, uint8_t cause, uint16_t callerId);
ISUP_API int ISUPSpiInitFAA(int16_t variant, FacEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitFAR(int16_t variant, FacEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitFAC(int16_t variant, FacEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitFAD(int16_t variant, FacEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitFAI(int16_t variant, FacEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitSUS(int16_t variant, SuspEvnt *evnt, uint16_t callerId);
ISUP_API int ISUPSpiInitRES(int16_t variant, ResmEvnt *evnt, uint16_t callerId);

/* --- requests: a NULL record (but StaEvnt) is refused with ORVERR_BAD_ARGUMENT, an event type
 * above its limit with ISUPERR_BAD_EVENT_TYPE; nothing is sent then, nor when the codec fails. --- */

ISUP_API int ISUPConnectReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                            const ConEvnt *evnt);
ISUP_API int ISUPSpiConnectReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                               const ConEvnt *evnt, uint16_t caller);
ISUP_API int ISUPConnectResp(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                             const ConEvnt *evnt);
ISUP_API int ISUPSpiConnectResp(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                const ConEvnt *evnt, uint16_t caller);
ISUP_API int ISUPConnectStatusReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                  const CnStEvnt *evnt, uint8_t evntType);
ISUP_API int ISUPSpiConnectStatusReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                     const CnStEvnt *evnt, uint8_t evntType, uint16_t caller);
ISUP_API int ISUPReleaseReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                            const RelEvnt *evnt);
ISUP_API int ISUPSpiReleaseReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                               const RelEvnt *evnt, uint16_t caller);
ISUP_API int ISUPReleaseResp(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                             const RelEvnt *evnt);
ISUP_API int ISUPSpiReleaseResp(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                const RelEvnt *evnt, uint16_t caller);
ISUP_API int ISUPDataReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                         const DatEvnt *evnt);
ISUP_API int ISUPSpiDataReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                            const DatEvnt *evnt, uint16_t caller);
ISUP_API int ISUPSuspendReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                            const SuspEvnt *evnt);
ISUP_API int ISUPSpiSuspendReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                               const SuspEvnt *evnt, uint16_t caller);
ISUP_API int ISUPResumeReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                           const ResmEvnt *evnt);
ISUP_API int ISUPSpiResumeReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                              const ResmEvnt *evnt, uint16_t caller);
/* evnt may be NULL: the elements are then sent absent. */
ISUP_API int ISUPStatusReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                           uint8_t evntType, const StaEvnt *evnt);
ISUP_API int ISUPSpiStatusReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                              uint8_t evntType, const StaEvnt *evnt, uint16_t caller);
ISUP_API int ISUPFacilityReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                             const FacEvnt *evnt, uint8_t evntType);
ISUP_API int ISUPSpiFacilityReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint32_t h32c,
                                const FacEvnt *evnt, uint8_t evntType, uint16_t caller);
ISUP_API int ISUPRawReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                        const RawEvnt *evnt, uint8_t trailer);
ISUP_API int ISUPSpiRawReq(uint32_t context, int16_t h16, uint32_t h32a, uint32_t h32b, uint8_t h8, uint32_t h32c,
                           const RawEvnt *evnt, uint8_t trailer, uint16_t caller);

/* Sends a buffer packed by the caller as it stands (the manager refuses indexes outside
 * 0 <= start <= end <= 1600 with ORVERR_BAD_SIZE). */
ISUP_API int ISUPSSendMsg(uint32_t context, MsgBuffer *msg, uint16_t caller);
/* Fetches one message into msg and takes its header into info: info->primitive, the header
 * fields, hdrByte1. ISUPERR_NO_MSG when nothing waits, ISUPERR_RECEIVE when the message's indexes
 * do not fit the bytes received, a codec result when the header is cut short. */
ISUP_API int ISUPSRecvMsg(uint32_t context, IsupEventInfo *info, MsgBuffer *msg, uint8_t unused, uint16_t caller);

/* Fetches and decodes the next message: area and info are cleared first (NULL: ORVERR_BAD_ARGUMENT,
 * before anything is fetched). A bind confirm (8) gives 0 and the header alone; a board congestion
 * report (144: u16, u16, level) goes to the manager as the application's level and gives
 * ISUPERR_NO_MSG (ISUPERR_RECEIVE, nothing sent, when it is cut short); an unknown primitive gives
 * ISUPERR_BAD_PRIMITIVE with the header in info; a get failure ISUPERR_RECEIVE; the decoders'
 * results otherwise. The last argument is not read. */
ISUP_API int ISUPRetrieveMessage(uint32_t context, IsupEvent *area, IsupEventInfo *info, uint8_t unused);
ISUP_API int ISUPSpiRetrieveMessage(uint32_t context, IsupEvent *area, IsupEventInfo *info, uint8_t unused,
                                    uint16_t caller);

/* The manager's statistics (ApiStats, 36 bytes; api_stats.h); a non-zero reset clears the path's
 * counters afterwards. */
ISUP_API int ISUPGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset);
ISUP_API int ISUPSpiGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller);

/* Packs the NUL-ended digits two to a byte, the first in the low nibble, into out (cleared first):
 * the number of digits, or 0 for a NULL pointer, an out length of 0, a character other than a digit,
 * more digits than out holds or more than 255 (the digits packed so far stay in out). */
ISUP_API uint8_t ISUPASCIItoBCD(const char *digits, uint8_t *out, uint8_t outLength);
/* Unpacks count digits into out (cleared first) and ends them with a 0 byte: count, or 0 for a NULL
 * pointer, a count of 0, a count not below the out length or a nibble above 9 (the characters written
 * so far stay). */
ISUP_API uint8_t ISUPBCDtoASCII(const uint8_t *bcd, uint8_t count, char *out, uint8_t outLength);

#ifdef __cplusplus
}
static_assert(sizeof(IsupEventInfo) == 20, "IsupEventInfo is 20 bytes");
static_assert(__builtin_offsetof(IsupEventInfo, h16) == 2 && __builtin_offsetof(IsupEventInfo, h32a) == 4 &&
                  __builtin_offsetof(IsupEventInfo, h32b) == 8 && __builtin_offsetof(IsupEventInfo, h32c) == 12 &&
                  __builtin_offsetof(IsupEventInfo, h8) == 16 && __builtin_offsetof(IsupEventInfo, hdrByte1) == 17,
              "IsupEventInfo offsets");
static_assert(sizeof(IsupEvent) == sizeof(ConEvnt), "the event area is the size of ConEvnt");
#endif

#endif
