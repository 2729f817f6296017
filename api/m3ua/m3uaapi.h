/* libm3uauser: the MTP3 user primitives over M3UA ("M3UA", managed by "M3UAKIT"): the MTP3 API's
 * design (mtp3api.h) with the M3UA values: messages begin at M3UA_MSG_START, codes M3UA_* of
 * mtp3svc.h, point-code status in place of the extended status.
 *
 * Every public call has an Spi twin with a trailing caller id; the public call passes 0x2000 and
 * reports every non-zero result through dispApiError under its own name. The library also exports
 * the pack functions and binds its own calls to them. */
#ifndef M3UAAPI_H
#define M3UAAPI_H

#include "api_stats.h" /* ApiStats */
#include "mtp3svc.h"   /* the M3UA codes and primitive codes */
#include "mtpevent.h"  /* M3uaEvent */
#include "mtppack.h"   /* the pack functions */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define M3UA_API __attribute__((visibility("default")))

/* The most data bytes a data request carries. */
#define M3UA_MAX_DATA 1506

/* [24][a][b][c][f][d][e] and the data; refused as MTP3SendData's. */
M3UA_API int M3UASendData(uint32_t context, int16_t a, uint32_t b, uint32_t c, uint8_t d, uint8_t e,
                          const uint8_t *data, int16_t length, uint8_t f);
M3UA_API int M3UASpiSendData(uint32_t context, int16_t a, uint32_t b, uint32_t c, uint8_t d, uint8_t e,
                             const uint8_t *data, int16_t length, uint8_t f, uint16_t caller);
/* [40][a][i16 1 when flag is 0, else 0] */
M3UA_API int M3UAFlow(uint32_t context, int16_t a, int16_t flag);
M3UA_API int M3UASpiFlow(uint32_t context, int16_t a, int16_t flag, uint16_t caller);
/* [128][a][u32 point code] */
M3UA_API int M3UAPcStatus(uint32_t context, int16_t a, uint32_t pointCode);
M3UA_API int M3UASpiPcStatus(uint32_t context, int16_t a, uint32_t pointCode, uint16_t caller);
/* The manager fills 41 bytes of the ApiStats record (api_stats.h). */
M3UA_API int M3UAGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset);
M3UA_API int M3UASpiGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller);
/* As MTP3RetrieveMessage, with M3UA_NO_MSG. */
M3UA_API int M3UARetrieveMessage(uint32_t context, M3uaEvent *event, int16_t *length);
M3UA_API int M3UASpiRetrieveMessage(uint32_t context, M3uaEvent *event, int16_t *length, uint16_t caller);

#ifdef __cplusplus
}
#endif

#endif
