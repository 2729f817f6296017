/* The message pack functions of the MTP3 and M3UA services: big-endian prepends to, and takes from
 * the front of, a message buffer in the MsgBuffer layout (isup_msgbuf.h: the i16 start index at
 * byte 8, the end index at byte 10, data index i at byte 12 + i). The manager plug-ins carry them
 * inside; libmtp3user and libm3uauser export them, each binding its own calls, so they keep their
 * behaviour beside the ISUP codec's SAddPreMsg (declared here exactly as the codec declares it).
 *
 * Every function returns 0, or -1 when it refuses and then changes nothing:
 *  - a prepend needs 1 <= width <= start <= 1600 for the whole value; a refused one prints
 *    "SAddPreMsg attempting to write before start\n" once on standard output;
 *  - a take needs 0 <= start, start + width <= end <= 1600. */
#ifndef MTPPACK_H
#define MTPPACK_H

#include "isup_msgbuf.h"

#include <stdint.h>

#ifndef MTPPACK_API
#define MTPPACK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

MTPPACK_API int16_t SAddPreMsg(uint8_t byte, MsgBuffer* mBuf);

MTPPACK_API int16_t PackU8(uint8_t value, MsgBuffer* mBuf);
MTPPACK_API int16_t PackU16(uint16_t value, MsgBuffer* mBuf);
MTPPACK_API int16_t PackS16(int16_t value, MsgBuffer* mBuf);
MTPPACK_API int16_t PackU32(uint32_t value, MsgBuffer* mBuf);

MTPPACK_API int16_t UnpackU8(uint8_t* out, MsgBuffer* mBuf);
MTPPACK_API int16_t UnpackU16(uint16_t* out, MsgBuffer* mBuf);
MTPPACK_API int16_t UnpackS16(int16_t* out, MsgBuffer* mBuf);
MTPPACK_API int16_t UnpackU32(uint32_t* out, MsgBuffer* mBuf);

#ifdef __cplusplus
}
#endif

#endif
