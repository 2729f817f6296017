/* Message dumps of the API and management libraries, exported by each library that links them. */
#ifndef MSG_DUMP_H
#define MSG_DUMP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MSG_DUMP_API __attribute__((visibility("default")))

/* One dump line of up to 16 bytes: "%02X " each, three blanks for each missing byte, then each byte
 * as itself when printable, else ".", and a blank for each missing byte. line holds at least
 * MSG_DUMP_LINE bytes. */
#define MSG_DUMP_LINE (16 * 3 + 16 + 1)
MSG_DUMP_API void hexdump(const void *bytes, char *line, int16_t count);
/* Prints "Dumping <length> bytes at <address>" and one line per 16 bytes on standard output. */
MSG_DUMP_API int dumpMsg(const void *bytes, int16_t length);

#ifdef __cplusplus
}
#endif

#endif
