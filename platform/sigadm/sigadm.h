/* libsigadm: opens and closes the management channel of a caller's entity to the layer managers of
 * a board. The handle it gives is a synchronous libchn channel. */
#ifndef SIGADM_H
#define SIGADM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIGADM_API __attribute__((visibility("default")))

/* Opens (board, srcEntity): 0 and *handle written, or -1 (*handle untouched). Opening a pair that
 * is open already gives its handle again; each open needs its own SS7MgmtTerm. */
SIGADM_API int SS7MgmtInit(uint8_t board, uint8_t srcEntity, uint8_t srcInst, int32_t *handle);

/* Closes (board, srcEntity) once its last open is closed: 0, or -1 when it is not open. */
SIGADM_API int SS7MgmtTerm(uint8_t board, uint8_t srcEntity);

#ifdef __cplusplus
}
#endif

#endif
