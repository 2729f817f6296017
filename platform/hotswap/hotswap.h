/* libhotswap: the hot-swap notification service. A client initialises a session, looks up the slots
 * of its boards, follows their negotiation state and takes the service's messages (a board was
 * inserted, an extraction was requested), and tells the service which inserted boards it takes over.
 * Every call returns 0 on success or one of the HOTSWAP_ERR_* codes.
 *
 * The stand-in here serves the slots of the board simulator (QB_SIM_DIR): each call is reported,
 * with its arguments, to the simulator's hot-swap call log. Calls of one session are made one at a
 * time (hotswapGetMessage holds the session while it waits). */
#ifndef HOTSWAP_H
#define HOTSWAP_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t HotswapHandle; /* 0: no session */

enum {
    HOTSWAP_OK = 0,
    HOTSWAP_ERR_NOSERVICE = 1, /* the service cannot be reached */
    HOTSWAP_ERR_HANDLE = 2,    /* not a session, or a session whose wait was cut off */
    HOTSWAP_ERR_ARG = 3,
    HOTSWAP_ERR_SLOT = 4,      /* no such slot */
    HOTSWAP_ERR_FAILED = 5,    /* the service refused or failed the call */
    HOTSWAP_ERR_TIMEOUT = 6
};

#define HOTSWAP_NO_SLOT 0xFFFFFFFFu
#define HOTSWAP_WAIT_FOREVER (-1)

/* Negotiation states of a slot. */
enum {
    HOTSWAP_STATE_EMPTY = 1,       /* no board in the slot */
    HOTSWAP_STATE_INSERTED = 2,    /* a board is in, not ready yet */
    HOTSWAP_STATE_READY = 7,       /* the board is present and ready */
    HOTSWAP_STATE_EXTRACTING = 8   /* its extraction was requested */
};

/* Message kinds. */
enum { HOTSWAP_MSG_INSERTED = 2, HOTSWAP_MSG_EXTRACT = 9 };

/* Parameter block of hotswapInitialize: bits of byte 0 and byte 1. */
#define HOTSWAP_PARAM_BYTES 16
#define HOTSWAP_P0_NOTIFY 0x04 /* byte 0: deliver insertion and extraction messages */
#define HOTSWAP_P1_CLAIM 0x02  /* byte 1: the client prepares the boards it claims */

/* What names a board to the slot lookup. */
typedef struct {
    uint32_t board;
    char driver[256];
    char reserved[256];
} HotswapIdentData;

typedef struct {
    uint32_t slot;
    uint32_t state;
    uint32_t reserved[2];
} HotswapNegotiationState;

typedef struct {
    uint32_t slot;
    uint32_t kind;
    uint32_t state; /* the slot's negotiation state when the message was made */
    uint32_t reserved;
} HotswapMessage;

typedef struct {
    uint32_t slot;
    uint32_t board;
    uint32_t state;
    char driver[256];
} HotswapSlotInfo;

int hotswapInitialize(const char *client, HotswapHandle *handle, const uint8_t *params, uint32_t reserved);
int hotswapClose(HotswapHandle handle);
int hotswapSetOutput(HotswapHandle handle, FILE *out);
int hotswapQuerySlotByIdentData(HotswapHandle handle, const HotswapIdentData *ident, uint32_t *slot);
int hotswapQueryNegotiationState(HotswapHandle handle, uint32_t slot, HotswapNegotiationState *state);
int hotswapQuerySlotInfo(HotswapHandle handle, uint32_t slot, HotswapSlotInfo *info);
/* Waits for the next message: timeout in ms, HOTSWAP_WAIT_FOREVER for no limit. */
int hotswapGetMessage(HotswapHandle handle, HotswapMessage *message, int32_t timeout);
int hotswapPrintMessage(HotswapHandle handle, const HotswapMessage *message);
int hotswapBoardPrepared(HotswapHandle handle, uint32_t slot);
int hotswapBoardUnprepared(HotswapHandle handle, uint32_t slot);
int hotswapPrepareBoardFailed(HotswapHandle handle, uint32_t slot);
int hotswapForeignBoard(HotswapHandle handle, uint32_t slot);
int hotswapInsertBoard(HotswapHandle handle, uint32_t slot);
int hotswapExtractBoard(HotswapHandle handle, uint32_t slot);
const char *hotswapGetErrorText(int code);
const char *hotswapGetMessageName(uint32_t kind);
const char *hotswapGetStateName(uint32_t state);

#ifdef __cplusplus
}
#endif

#endif
