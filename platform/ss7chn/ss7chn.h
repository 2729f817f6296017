/* libss7chn: the SS7 data path between the service managers and the protocol layers of the boards.
 *
 * A path is opened per (board, instance). All paths of a board share one asynchronous board channel
 * to the board's SS7 data task (ss7chn_wire.h). Frames from the board wait in the path's queue, at
 * most `depth` of them (later ones are dropped and counted), until the manager reads them with
 * ss7ChnGetData; the receive callback announces each queued frame, the congestion callback each
 * congestion report of the board. Both callbacks run on the library's one I/O thread and
 * outside every lock of the library, so they may call any function here.
 *
 * Frames are handed over with their FrameHeader (12 bytes: instance, sub-address, entity, board,
 * u16 length in host order, 2 reserved bytes, u16 start and end indexes big-endian) and the message
 * between data[start] and data[end], data beginning at byte 12.
 *
 * Every call returns 0 or one of the SS7CHN_ERR_ codes below, which are never 0 or 1. */
#ifndef SS7CHN_H
#define SS7CHN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SS7CHN_API __attribute__((visibility("default")))

enum {
    SS7CHN_ERR_ARGUMENT = 9001,  /* a NULL pointer, a length out of range */
    SS7CHN_ERR_BOARD = 9002,     /* board outside 1..32 */
    SS7CHN_ERR_HANDLE = 9003,    /* no open path with this handle */
    SS7CHN_ERR_IN_USE = 9004,    /* (board, instance) already has an open path */
    SS7CHN_ERR_OPEN = 9005,      /* the board channel could not be opened */
    SS7CHN_ERR_SEND = 9006,      /* the board channel did not take the frame */
    SS7CHN_ERR_BUSY = 9007,      /* every transmit slot stayed taken */
    SS7CHN_ERR_BAD_FRAME = 9008, /* the waiting frame's indexes do not fit it: dropped and counted */
    SS7CHN_ERR_NO_MEMORY = 9010,
    SS7CHN_ERR_THREAD = 9011,    /* the I/O thread could not be started */
    SS7CHN_ERR_CLOSED = 9012     /* the board channel failed; reopen the path */
};

/* The queue depth of a path opened with depth 0. */
#define SS7CHN_DEFAULT_DEPTH 256

/* Size of the buffers of ss7ChnAllocateBuffer: every frame of every manager fits. */
#define SS7CHN_FRAME_BYTES 1704

/* Receive callback (path, context, channel object): a frame waits in the path's queue. */
typedef void (*Ss7ChnRxCallback)(uint32_t path, uint32_t context, void *channel);
/* Congestion callback (path, level, channel object): the board's congestion level changed. */
typedef void (*Ss7ChnCongCallback)(uint32_t path, uint8_t level, void *channel);

/* Statistics of a path: eleven u32 words.
 *   s0  frames handed to the board channel        s6  bytes handed to the board channel
 *   s1  frames the board channel refused          s7  bytes received from the board
 *   s2  frames received from the board and queued s8  congestion reports from the board
 *   s3  frames read by ss7ChnGetData              s9  most frames waiting at one time
 *   s4  frames dropped: the queue was full        s10 the board's congestion level (low byte,
 *   s5  frames dropped: bad FrameHeader indexes,      record byte 40); not reset
 *       or a message beyond the reader's buffer
 */
typedef struct Ss7ChnStats {
    uint32_t s[11];
} Ss7ChnStats;

/* depth: the most frames waiting in the path's queue; 0 gives SS7CHN_DEFAULT_DEPTH. */
SS7CHN_API int ss7ChnOpen(uint32_t context, uint8_t board, uint8_t instance, uint16_t depth, Ss7ChnRxCallback rx,
                          Ss7ChnCongCallback cong, void *channel, uint32_t *path);
/* Accepted on any open path: paths deliver from the moment they open. */
SS7CHN_API int ss7ChnStart(uint32_t context, uint32_t path);
/* A zeroed buffer of SS7CHN_FRAME_BYTES bytes for one frame; ss7ChnSend takes it over. */
SS7CHN_API int ss7ChnAllocateBuffer(uint32_t path, void **buffer);
/* Sends the frame's first `length` bytes (FrameHeader bytes 4-5, 12..SS7CHN_FRAME_BYTES) to the
 * board and takes the buffer over, also when it fails. Waits up to 2 seconds for a transmit slot
 * when every slot is taken, except on the I/O thread. */
SS7CHN_API int ss7ChnSend(uint32_t path, void *buffer);
/* Moves the oldest waiting frame into buffer: *length in is the buffer's size, out the bytes
 * written (0: nothing waits). A frame whose start index is above its end index, or whose message
 * runs past its last byte or past the buffer, is dropped (s5) with SS7CHN_ERR_BAD_FRAME; bytes
 * after the message that do not fit the buffer are cut. The message begins at frame byte 12, in a
 * TCAP frame (entity 0x17, byte 2) at byte 11: a TCAP frame is end + 11 bytes long. */
SS7CHN_API int ss7ChnGetData(uint32_t path, void *buffer, int16_t *length);
/* Fills the statistics; a non-zero reset clears s0..s9 afterwards. */
SS7CHN_API int ss7ChnGetStat(uint32_t path, Ss7ChnStats *stats, uint8_t reset);
/* Closes the path: frames still waiting are dropped and no callback follows its return. Called
 * from another thread while a callback of the path runs, it waits for that callback to return. */
SS7CHN_API int ss7ChnClose(uint32_t context, uint32_t path);

/* Test hook: sets the path's board congestion level as a report of the board would, calling the
 * congestion callback on the I/O thread. */
SS7CHN_API int ss7ChnSetBoardCongestion(uint32_t path, uint8_t level);

/* Test hook: the next ss7ChnSend (send_code) and the next ss7ChnClose (close_code) of the path of
 * (board, instance), open now or opened later, fail with the code given (0: no failure). A failed
 * send takes the buffer over; a failed close closes the path all the same, so that no callback
 * follows. */
SS7CHN_API int ss7ChnFailNext(uint8_t board, uint8_t instance, int send_code, int close_code);

#ifdef __cplusplus
}
static_assert(sizeof(Ss7ChnStats) == 44, "statistics record is 44 bytes");
#endif

#endif
