/* libmtp3user: the MTP3 user primitives of the MTP3 service ("MTP3", managed by "MTP3KIT").
 *
 * Every request packs one primitive with the pack functions (mtppack.h) into a zeroed pack buffer
 * on the library's stack so that it begins at MTP3_MSG_START, and sends it to the MTP3 manager,
 * which frames it for entity 0x15 of the board. MTP3RetrieveMessage fetches the next received
 * primitive once MTP3EVN_DATA arrived and decodes it into the caller's Mtp3Event.
 *
 * Every public call has an Spi twin with a trailing caller id; the public call passes 0x2000 and
 * reports every non-zero result through dispApiError under its own name. Results are 0, an MTP3
 * code (mtp3svc.h) or a framework code (ORVERR_*, orv.h). The library also exports the pack
 * functions and binds its own calls to them. */
#ifndef MTP3API_H
#define MTP3API_H

#include "api_stats.h" /* ApiStats */
#include "mtp3svc.h"   /* the MTP3 codes and primitive codes */
#include "mtpevent.h"  /* Mtp3Event */
#include "mtppack.h"   /* the pack functions */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MTP3_API __attribute__((visibility("default")))

/* The most data bytes a data request carries (the pack buffer's room after the fields). */
#define MTP3_MAX_DATA 1346

/* [24][a][b][c][f][d][e] and the data: a length below 0 or above MTP3_MAX_DATA gives
 * ORVERR_BAD_SIZE, NULL data with a length ORVERR_BAD_ARGUMENT; nothing is sent then. */
MTP3_API int MTP3SendData(uint32_t context, int16_t a, uint32_t b, uint32_t c, uint8_t d, uint8_t e,
                          const uint8_t *data, int16_t length, uint8_t f);
MTP3_API int MTP3SpiSendData(uint32_t context, int16_t a, uint32_t b, uint32_t c, uint8_t d, uint8_t e,
                             const uint8_t *data, int16_t length, uint8_t f, uint16_t caller);
/* [40][a][i16 1 when flag is 0, else 0] */
MTP3_API int MTP3Flow(uint32_t context, int16_t a, int16_t flag);
MTP3_API int MTP3SpiFlow(uint32_t context, int16_t a, int16_t flag, uint16_t caller);
/* [56][a][1] and [56][a][0] */
MTP3_API int MTP3RegXStaReq(uint32_t context, int16_t a);
MTP3_API int MTP3SpiRegXStaReq(uint32_t context, int16_t a, uint16_t caller);
MTP3_API int MTP3DeregXStaReq(uint32_t context, int16_t a);
MTP3_API int MTP3SpiDeregXStaReq(uint32_t context, int16_t a, uint16_t caller);
/* The manager fills 41 bytes of the ApiStats record (api_stats.h); reset non-zero clears the
 * counters after reading them. */
MTP3_API int MTP3GetApiStats(uint32_t context, ApiStats *stats, uint8_t reset);
MTP3_API int MTP3SpiGetApiStats(uint32_t context, ApiStats *stats, uint8_t reset, uint16_t caller);
/* The next received primitive: 0 with *length the bytes after its code, or MTP3_NO_MSG for
 * nothing waiting, a failed get, a malformed frame and an unknown primitive alike (the event then
 * untouched); NULL pointers give ORVERR_BAD_ARGUMENT and leave the frame waiting. */
MTP3_API int MTP3RetrieveMessage(uint32_t context, Mtp3Event *event, int16_t *length);
MTP3_API int MTP3SpiRetrieveMessage(uint32_t context, Mtp3Event *event, int16_t *length, uint16_t caller);

#ifdef __cplusplus
}
#endif

#endif
