/* ISUP codec: the message buffer and its byte operations.
 *
 * A message lives in data[start] .. data[end - 1] of one fixed 1612-byte buffer, the same bytes that
 * travel to and from a board as one SS7 frame. Messages are built backwards (every packer prepends)
 * and taken apart from the front. Every operation checks 0 <= start <= end <= 1600 before it
 * touches the data area, so a malformed frame is refused, never read or written outside the buffer. */
#ifndef ISUP_MSGBUF_H
#define ISUP_MSGBUF_H

#include <stdint.h>

/* Public names of the codec; the shared libraries that link the static codec export them. */
#ifndef ISUP_CODEC_API
#define ISUP_CODEC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MSGBUF_DATA_SIZE 1600   /* bytes of the data area */
#define MSGBUF_SIZE 1612        /* the whole buffer, frame header included */
#define MSGBUF_API_START 512    /* start = end of a request built by the ISUP API: 512 bytes of headroom */
#define MSGBUF_GET_START 256    /* start = end of a buffer from SGetMsg */

/* Results of the buffer operations (and of every packer and unpacker built on them). */
#define SMSG_OK 0
#define SMSG_BAD_CONTENT 1      /* a length or count beyond its area, a refused combination */
#define SMSG_EXHAUSTED 2        /* the message ends before the bytes asked for, or a malformed frame */
#define SMSG_NO_ROOM (-1)       /* the headroom (or, appending, the data area) is exhausted */

typedef struct MsgBuffer {
    uint8_t frameHdr[8];        /* frame address and length: filled by the service manager, never by the codec */
    int16_t start;              /* index of the first byte of the message (host order while the codec works) */
    int16_t end;                /* index one past the last byte */
    uint8_t data[MSGBUF_DATA_SIZE];
} MsgBuffer;

/* Single bytes. */
ISUP_CODEC_API int16_t SAddPreMsg(uint8_t byte, MsgBuffer* mBuf);   /* -1 at start 0: prints a line */
ISUP_CODEC_API int16_t SAddPstMsg(uint8_t byte, MsgBuffer* mBuf);   /* -1 at end 1600 */
ISUP_CODEC_API int16_t SRemPreMsg(uint8_t* out, MsgBuffer* mBuf);   /* 2 when empty */
ISUP_CODEC_API int16_t SRemPstMsg(uint8_t* out, MsgBuffer* mBuf);   /* 2 when empty */

/* Blocks, one byte at a time: the prepended block reads backwards, the appended one forwards. */
ISUP_CODEC_API int16_t SAddPreMsgMult(const uint8_t* src, int16_t count, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SAddPstMsgMult(const uint8_t* src, int16_t count, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SRemPreMsgMult(uint8_t* dst, int16_t count, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SRemPstMsgMult(uint8_t* dst, int16_t count, MsgBuffer* mBuf);

/* *len = end - start; a malformed frame gives 2 and *len = 0. */
ISUP_CODEC_API int16_t SFndLenMsg(const MsgBuffer* mBuf, int16_t* len);

/* Big-endian numbers: the pack operations prepend the low 8, 16 or 32 bits of value so that the
 * message then begins with the most significant byte; the unpack operations take from the front and
 * leave out and the buffer untouched (result 2) unless the whole width is there. */
ISUP_CODEC_API int16_t SPkU8(uint32_t value, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SPkS8(int32_t value, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SPkU16(uint32_t value, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SPkS16(int32_t value, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SPkU32(uint32_t value, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SPkS32(int32_t value, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SUnpkU8(uint8_t* out, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SUnpkS8(int8_t* out, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SUnpkU16(uint16_t* out, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SUnpkS16(int16_t* out, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SUnpkU32(uint32_t* out, MsgBuffer* mBuf);
ISUP_CODEC_API int16_t SUnpkS32(int32_t* out, MsgBuffer* mBuf);

/* Checks a frame's indexes (0 <= start <= end <= 1600): 0, or 2 for a malformed frame. Callers that
 * receive a frame from a board check it before they take anything from it. */
ISUP_CODEC_API int16_t SChkMsg(const MsgBuffer* mBuf);

/* A zeroed buffer from the heap with start = end = 256 (the two first arguments are ignored);
 * -1 when the heap is exhausted. */
ISUP_CODEC_API int16_t SGetMsg(int region, int pool, MsgBuffer** out);
ISUP_CODEC_API int16_t SPutMsg(MsgBuffer* mBuf);

/* Prints the sequence and reason and ends the process with exit status 1. */
ISUP_CODEC_API void SError(int16_t sequence, int16_t reason) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
