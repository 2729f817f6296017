/* The client half of the HMI IPC protocol, which the HMI service carries: a process-wide table of
 * ten connections to boardmond, and the operations that open a connection, run one request and
 * reply, fetch the asynchronous status records and close. Results are 0 or an HMI_ERR_* code. */
#ifndef HMI_CLIENT_H
#define HMI_CLIENT_H

#include "hmi_proto.h"
#include "ips.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HMI_SERVICE_ID 0x2c
#define HMI_ERR_CLOSED 0x2c4000
#define HMI_ERR_BADCMD 0x2c4001
#define HMI_ERR_TIMEOUT 0x2c4002
#define HMI_ERR_INTERROR 0x2c4003
#define HMI_ERR_INVHANDLE 0x2c4004
#define HMI_ERR_REFUSED 0x2c4005
#define HMI_ERR_NOMEM 0x2c4006

#define HMI_DEFAULT_PORT 4801
#define HMI_MAX_CONNECTIONS 10
#define HMI_REQUEST_BUFFER 1033
#define HMI_REPLY_BUFFER 1028
#define HMI_RECORD_SIZE 9
#define HMI_BOARD_STATUS_SIZE 784

/* The 8-byte header in front of every request, reply and opening message. */
typedef struct HmiIpcHeader {
    uint8_t code;     /* opening code, request code, or the reply's result */
    uint8_t unused;
    uint8_t sequence; /* 0 in an opening message */
    uint8_t board;    /* 1..32; 255 all boards (event streams); 0 auxiliary */
    uint8_t magic[2]; /* 'H', 'M' */
    uint8_t unused2[2];
} HmiIpcHeader;

/* One row of the connection table. */
typedef struct HmiConnection {
    uint8_t kind;         /* 0 free, 1 command or auxiliary, 2 event */
    uint8_t holds;        /* operations using the row now (saturates at 255) */
    uint8_t closePending;
    uint8_t streamOpen;
    IpsHandle stream;
    struct pollfd *wait;
    uint8_t request[HMI_REQUEST_BUFFER];
    uint8_t reply[HMI_REPLY_BUFFER];
    uint32_t replyLength; /* bytes of the last read */
    /* Event rows: bytes read and not handed out yet (records beyond the caller's capacity, and a
     * tail shorter than a record), from carryOffset up to carryLength. */
    uint8_t carry[2 * HMI_REPLY_BUFFER];
    uint32_t carryLength;
    uint32_t carryOffset;
} HmiConnection;

/* The HMI service's channel object as the send operations read it (size word 60). */
typedef struct HmiChannelObject {
    uint32_t size;
    uint32_t created;
    uint32_t context;
    uint32_t slot;
    uint32_t traceMask;
    uint8_t mode;          /* 'E' event channel, 'C' command channel */
    uint8_t board;
    uint8_t waitRegistered;
    struct pollfd *wait;
    int16_t connection;    /* index into the table; 10: none */
    void *device;
    uint32_t commands;
} HmiChannelObject;
#define HMI_CHANNEL_OBJECT_SIZE 60

extern HmiConnection hmiConnections[HMI_MAX_CONNECTIONS];

void hmapiInitChans(void);
int hmiOpen(uint16_t *index, struct pollfd **wait, uint8_t board);
int hmiRegStatusEvent(uint16_t *index, struct pollfd **wait, uint8_t board);
int hmiSendCommand(const HmiChannelObject *channel, uint8_t code);
int hmiSendStatsCommand(const HmiChannelObject *channel, void *destination, int reset);
int hmiGetStatusEvent(uint16_t index, uint8_t *codes, uint8_t *boards, int *count);
int hmiClose(uint16_t index);

int hmiAllocConnection(uint8_t kind);
int hmiReleaseConnection(uint16_t index);
int hmiHoldConnection(uint16_t index);
int hmiReleaseHold(uint16_t index);
int hmiTransact(uint16_t index, uint32_t payload, IpsCompletion *completion, uint8_t expected);
uint16_t hmiNetToHostShort(uint16_t value);

/* Takes the whole records with "HM" from bytes [*offset, length) into the arrays, at most capacity;
 * *offset moves past every record looked at. Returns how many it took. */
int hmiTakeRecords(const uint8_t *bytes, uint32_t length, uint32_t *offset, uint8_t *codes, uint8_t *boards,
                   int capacity);

/* Non-zero while the event row still holds a whole record of an earlier read: the next
 * hmiGetStatusEvent hands it out without waiting for the stream. */
int hmiPendingRecords(uint16_t index);

/* Test hook: the milliseconds of every wait (15000). */
extern int32_t hmiWaitMs;

#ifdef __cplusplus
}

static_assert(sizeof(HmiIpcHeader) == 8, "HmiIpcHeader is 8 bytes");
#endif

#endif
