/* libqbinfoapi: builds a board's system-information request and parses its reply. */
#ifndef QBINFO_H
#define QBINFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QBINFO_API __attribute__((visibility("default")))

/* The reply's record in host order; type 2 reply, 3 notification. */
typedef struct QbInfoRecord {
    uint32_t magic;
    uint32_t type;
    uint32_t error;
    uint32_t model;
    char text[32];
} QbInfoRecord;

/* Without a buffer: the size of the request. With one: builds the request into it (its
 * PacketHeader is left to qbinfoAddress); 0. */
QBINFO_API int qbinfoSystemInfo(void *buffer, int flags);
/* Fills the request's PacketHeader: source the host channel, destination the board's
 * system-information task; 0, or -1 when the buffer is too small. */
QBINFO_API int qbinfoAddress(void *buffer, int size, int board, int channel);
/* The record of a system-information reply or notification of length bytes (PacketHeader
 * included), valid until the next call on the thread; NULL when the message is not one or too
 * short for its record. *error gets the record's error code (0 = none; 0 also without a
 * record). */
QBINFO_API const QbInfoRecord *qbinfoReply(const void *message, int length, int *error);

#ifdef __cplusplus
}
static_assert(sizeof(QbInfoRecord) == 48, "QbInfoRecord is 48 bytes");
#endif

#endif
