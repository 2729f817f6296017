/* libips: IPC streams between processes of one host. Streams are TCP connections on the loopback
 * address 127.0.0.1 only; each message travels behind a 4-byte length, so that one write is one
 * read at the peer (a read into a smaller buffer takes the message's first bytes, the next read the
 * rest).
 *
 * Operations are asynchronous: a read or a write is started (-1: pending) and finished later by
 * ipsIPCCommandComplete, once the stream's wait object signals. At most one read and one write are
 * pending on a stream; a read started over a pending one takes its place. Each completion reports
 * one finished operation, in the order they finished.
 *
 * The wait object is a struct pollfd {descriptor, POLLIN | POLLPRI, 0} owned by the stream: its
 * descriptor is readable exactly while a completion waits or the peer has closed the stream. Its 8
 * bytes double as a wait object of the dispatcher framework {descriptor, type 3, 0}.
 *
 * Setting: the environment variable QB_IPS_PORT, when set to a port number, replaces the port of
 * every acceptor and connector of the process (tests run side by side, each on a port of its own). */
#ifndef IPS_H
#define IPS_H

#include <poll.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IPS_API __attribute__((visibility("default")))

typedef uint32_t IpsHandle; /* 0 is never a handle */

/* What ipsIPCCommandComplete reports of the operation it finished. */
typedef struct IpsCompletion {
    uint32_t failed; /* non-zero: the operation failed */
    uint32_t bytes;  /* bytes transferred */
    uint32_t isRead; /* non-zero: a read finished; zero: a write (or an accept) */
} IpsCompletion;

enum {
    IPS_OK = 0,
    IPS_PENDING = -1,   /* started; also: a wait that timed out, an operation not finished */
    IPS_FAILED = -2,    /* refused, or another error */
    IPS_BAD_COMMAND = -4, /* nothing pending to complete */
    IPS_NO_MEMORY = -5,
    IPS_CLOSED = -6     /* the peer closed the stream */
};

/* Server side. The acceptor listens on 127.0.0.1:port (the address reused at once after a restart). */
IPS_API int ipsIPCCreateAcceptor(uint16_t port, int flags, IpsHandle *acceptor);
/* Starts accepting the next connection into a new stream: -1 (pending). The accept is finished by
 * ipsIPCCommandComplete on the new stream once the acceptor's wait object signals. */
IPS_API int ipsIPCCreateAcceptorStream(IpsHandle acceptor, int flags, IpsHandle *stream);
IPS_API int ipsIPCDestroyAcceptor(IpsHandle acceptor);

/* Client side: connects to 127.0.0.1:port within timeoutMs. 0; -5 out of memory; -1 timeout; -2
 * refused or failed. */
IPS_API int ipsIPCCreateConnectorStream(int reserved, uint16_t port, int flags, int32_t timeoutMs, IpsHandle *stream);

/* The wait object of a stream or an acceptor. */
IPS_API int ipsIPCGetWaitObject(IpsHandle handle, struct pollfd **wait);
/* Start one write of the message / one read of at most size bytes: -1 (pending), -2 on a bad
 * handle or a write whose completion has not been taken yet, -6 when the peer has closed. The data is copied at once; the
 * read's buffer must stay valid until the read completes or is replaced. */
IPS_API int ipsIPCWriteStream(IpsHandle stream, const void *data, uint32_t length, int reserved1, int reserved2);
IPS_API int ipsIPCReadStream(IpsHandle stream, void *buffer, uint32_t size, int reserved1, int reserved2);
/* Waits until the wait object signals: 0; -1 on timeout (milliseconds -1: no limit); -2 on error. */
IPS_API int ipsIPCWait(struct pollfd *wait, int32_t milliseconds);
/* Finishes one operation: 0 and the record; -6 the peer has closed (also with nothing pending);
 * -4 nothing pending; -1 not finished yet; -2 bad handle. */
IPS_API int ipsIPCCommandComplete(IpsHandle stream, IpsCompletion *completion);
IPS_API int ipsIPCDestroyStream(IpsHandle stream);
/* The text of the stream's last error (NUL-terminated within size bytes). */
IPS_API int ipsIPCGetLastErrorString(IpsHandle stream, char *text, int size);

#ifdef __cplusplus
}

static_assert(sizeof(struct pollfd) == 8, "the wait object is 8 bytes");
static_assert((POLLIN | POLLPRI) == 3, "the wait object's events word is the framework's descriptor type 3");
static_assert(sizeof(IpsCompletion) == 12, "the completion record is three words");
#endif

#endif
