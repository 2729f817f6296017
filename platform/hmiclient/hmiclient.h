/* The HMI client calls: board-control commands on a context of the HMI service, each one
 * synchronous command through the framework. Each returns 0 or the manager's result (an HMI_ERR_*
 * code of hmi_client.h or a framework error). */
#ifndef HMICLIENT_H
#define HMICLIENT_H

#include "hmi_proto.h"

#include <stdint.h>

#define HMICLIENT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Fills status with the board's status; a non-zero zero flag asks the board to zero its counters. */
HMICLIENT_API int hmiStatusReq(uint32_t context, HmiBoardStatus *status, int zero);
HMICLIENT_API int hmiReset(uint32_t context);
HMICLIENT_API int hmiBackup(uint32_t context);
HMICLIENT_API int hmiPrimary(uint32_t context);
HMICLIENT_API int hmiStandalone(uint32_t context);
HMICLIENT_API int hmiLoadBoard(uint32_t context);
HMICLIENT_API int hmiHaltBoard(uint32_t context);
HMICLIENT_API int hmiStop(uint32_t context);
HMICLIENT_API int hmiStart(uint32_t context);

#ifdef __cplusplus
}
#endif

#endif
