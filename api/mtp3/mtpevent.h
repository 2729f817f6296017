/* The event record that MTP3RetrieveMessage and M3UARetrieveMessage decode a board indication into
 * (288 bytes; Mtp3Event and M3uaEvent are this record). Byte 0 is the primitive code, the i16 at 2
 * its first field; the rest by primitive, multi-byte fields in host order:
 *   5   bind confirm                bindCfm
 *   26  data indication             dataInd: 272 data bytes at 16, the valid ones *length - 12
 *   58  extended status (MTP3 only) xstaInd
 *   122 status indication           staInd
 *   129 point-code status (M3UA)    pcStaInd
 * The fields are named a, b, c... in the order the board sends them. A field the indication does not
 * carry keeps its old value. */
#ifndef MTPEVENT_H
#define MTPEVENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MTP_EVENT_DATA 272

typedef struct MtpEvent {
    uint8_t primitive; /* 0 */
    uint8_t spare;
    int16_t a; /* 2 */
    union {
        struct {
            int16_t b; /* 4 */
        } bindCfm;
        struct {
            uint32_t b; /* 4 */
            uint32_t c; /* 8 */
            uint8_t d;  /* 12 */
            uint8_t e;  /* 13 */
            uint8_t spare[2];
            uint8_t data[MTP_EVENT_DATA]; /* 16 */
        } dataInd;
        struct {
            uint16_t b; /* 4 */
            uint16_t c; /* 6 */
        } xstaInd;
        struct {
            uint32_t b; /* 4 */
            uint32_t e; /* 8: sent last */
            int16_t c;  /* 12 */
            uint8_t d;  /* 14 */
        } staInd;
        struct {
            uint32_t b; /* 4 */
            uint16_t c; /* 8 */
            uint8_t d;  /* 10 */
        } pcStaInd;
    } u;
} MtpEvent;

typedef MtpEvent Mtp3Event;
typedef MtpEvent M3uaEvent;

#ifdef __cplusplus
}
static_assert(sizeof(MtpEvent) == 288, "MtpEvent is 288 bytes");
static_assert(__builtin_offsetof(MtpEvent, u.dataInd.data) == 16 && __builtin_offsetof(MtpEvent, u.staInd.c) == 12 &&
                  __builtin_offsetof(MtpEvent, u.staInd.d) == 14 && __builtin_offsetof(MtpEvent, u.pcStaInd.d) == 10 &&
                  __builtin_offsetof(MtpEvent, u.xstaInd.c) == 6 && __builtin_offsetof(MtpEvent, u.dataInd.e) == 13,
              "MtpEvent offsets");
#endif

#endif
