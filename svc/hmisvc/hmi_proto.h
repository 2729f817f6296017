/* The HMI IPC protocol between the HMI service and the health monitor boardmond: the event and
 * status-code numbers shared with the monitor's board state machines, the asynchronous status
 * record and the board status record of the status reply. */
#ifndef HMI_PROTO_H
#define HMI_PROTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Request, reply and status codes, and the board-manager events behind them. */
enum {
    HMAPI_SUCCESS = 0,
    HMAPI_EV_NOWPRIMARY = 1,
    HMAPI_EV_NOWBACKUP = 2,
    HMAPI_EV_NOWSTANDALONE = 3,
    HMAPI_EV_TASKFAIL = 4,
    HMAPI_EV_BRDFAIL = 5,
    HMAPI_EV_CONNECTED = 6,
    HMAPI_EV_ISOLATED = 7,
    HMAPI_EV_NET_UP = 8,
    HMAPI_EV_NET_DOWN = 9,
    HMAPI_EV_CONFLICT = 10,
    HMAPI_EV_STARTED = 11,
    HMAPI_EV_STATSRSP = 12,
    HMAPI_EV_ASYNC = 13,
    HMAPI_EV_SHUTDN = 14,
    HMAPI_EV_RESET = 15,
    HMAPI_EV_STATSREQ = 16,
    HMAPI_EV_PRIMARY = 17,
    HMAPI_EV_BACKUP = 18,
    HMAPI_EV_LOAD = 19,
    HMAPI_EV_HALT = 20,
    HMAPI_EV_BRDEVENT = 21,
    HMAPI_EV_LOADED = 22,
    HMAPI_EV_STANDALONE = 23,
    HMAPI_EV_NOTFILLED = 24,
    HMAPI_EV_STOP = 25,
    HMAPI_EV_INSERT = 26,
    HMAPI_EV_EXTRACT = 27,
    HMAPI_EV_EXTRACT_READY = 28,
    HMAPI_EV_START = 29,
    BMGR_EV_SHUTDOWN = 30,
    BMGR_EV_HBTIMER = 31,
    BMGR_EV_TXMON = 32,
    BMGR_EV_LOAD_TIMER = 33,
    HMAPI_EV_FREE_STREAM = 34
};

/* The asynchronous record of an event stream: one per board event, several may come back to back. */
typedef struct HmiStatusRecord {
    uint8_t code;      /* status code */
    uint8_t unused[2];
    uint8_t board;
    uint8_t magic[2];  /* 'H', 'M' */
    uint8_t unused2[2];
    uint8_t code2;     /* the status code again */
} HmiStatusRecord;

#define HMI_MAX_TASKS 32

/* A task entry of the board status: three counters of the board's own, the task state, its name
 * (not NUL-terminated when 8 long). */
typedef struct HmiTaskEntry {
    uint32_t word[3];
    uint8_t state;
    uint8_t reserved[3];
    char name[8];
} HmiTaskEntry;

/* The board status of the status reply: the board's statistics response in host order. */
typedef struct HmiBoardStatus {
    uint32_t heartbeatsSent;
    uint32_t heartbeatsReceived;
    uint32_t linkState;        /* as the board wrote it: not converted */
    uint8_t taskCount;         /* 0..32 */
    uint8_t networkState;
    uint8_t reserved[2];
    HmiTaskEntry tasks[HMI_MAX_TASKS];
} HmiBoardStatus;

#ifdef __cplusplus
}

static_assert(sizeof(HmiStatusRecord) == 9, "HmiStatusRecord is 9 bytes");
static_assert(sizeof(HmiTaskEntry) == 24, "a task entry is 24 bytes");
static_assert(sizeof(HmiBoardStatus) == 784, "HmiBoardStatus is 784 bytes");
static_assert(offsetof(HmiBoardStatus, taskCount) == 12 && offsetof(HmiBoardStatus, tasks) == 16,
              "HmiBoardStatus field offsets");
static_assert(offsetof(HmiTaskEntry, state) == 12 && offsetof(HmiTaskEntry, name) == 16, "task entry offsets");
#endif

#endif
