/* The HMI service as the HMI manager plug-in (hmisvc, "HMIKIT") and its callers share it: the
 * command and event codes and the open arguments. The HMI results are in hmi_client.h. */
#ifndef HMISVC_H
#define HMISVC_H

#include "hmi_client.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    HMICMD_STATUS = 0x2c3000,
    HMICMD_RESET = 0x2c3001,
    HMICMD_SHUTDOWN = 0x2c3002,
    HMICMD_BACKUP = 0x2c3003,
    HMICMD_PRIMARY = 0x2c3004,
    HMICMD_STANDALONE = 0x2c3005,
    HMICMD_LOAD = 0x2c3006,
    HMICMD_HALT = 0x2c3007,
    HMICMD_STOP = 0x2c3008,
    HMICMD_START = 0x2c3009
};

/* Events: the value is the board number. */
enum {
    HMI_EVN_CONNECTED = 0x2c2001,
    HMI_EVN_ISOLATED = 0x2c2002,
    HMI_EVN_NOWPRIMARY = 0x2c2003,
    HMI_EVN_NOWBACKUP = 0x2c2004,
    HMI_EVN_TASKDEAD = 0x2c2005,
    HMI_EVN_BRDDEAD = 0x2c2006,
    HMI_EVN_HALTED = 0x2c2007,
    HMI_EVN_STARTING = 0x2c2008,
    HMI_EVN_CONFLICT = 0x2c2009,
    HMI_EVN_NOWSTANDALONE = 0x2c200a,
    HMI_EVN_LOADING = 0x2c200b,
    HMI_EVN_SERVICE_DOWN = 0x2c200c,
    HMI_EVN_NO_BOARD = 0x2c200d,
    HMI_EVN_INSERT = 0x2c200e,
    HMI_EVN_EXTRACT = 0x2c200f,
    HMI_EVN_STOP = 0x2c2010,
    HMI_EVN_EXTRACT_READY = 0x2c2011,
    HMI_EVN_START = 0x2c2012,
    HMI_EVN_NETWORK_UP = 0x2c2013,
    HMI_EVN_NETWORK_DOWN = 0x2c2014
};

/* Open arguments (u32 words). */
enum {
    HMI_ARG_KIND = 0,  /* not read */
    HMI_ARG_BOARD = 1, /* events: 0..32 or 255 (all boards); commands: 0..32 (0: auxiliary) */
    HMI_ARG_MODE = 2   /* 'E' events, anything else commands ('C') */
};
#define HMI_MODE_EVENTS 0x45
#define HMI_MODE_COMMANDS 0x43
#define HMI_ALL_BOARDS 255

#ifdef __cplusplus
}
#endif

#endif
