/* The one interface through which libchn reaches a board driver: open a device node, put a message
 * with control and data parts, get a message by band, an I_STR ioctl, poll, close. The calls follow
 * the STREAMS calls they stand for (putpmsg, getpmsg, getmsg, ioctl I_STR, poll). */
#ifndef QBDRV_H
#define QBDRV_H

#include <poll.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A message part: maxlen is the buffer size on a get, len the part's length (-1 = no part). */
typedef struct qbdrv_strbuf {
    int maxlen;
    int len;
    void *buf;
} qbdrv_strbuf;

/* Argument of the I_STR ioctl. */
typedef struct qbdrv_strioctl {
    int ic_cmd;    /* request number | DRV_IOC_STR_FLAG */
    int ic_timout; /* -1: no limit */
    int ic_len;    /* argument length in, returned length out */
    void *ic_dp;   /* argument block */
} qbdrv_strioctl;

/* Get flags, as for getpmsg. */
#define QBDRV_MSG_HIPRI 0x01
#define QBDRV_MSG_ANY 0x02
#define QBDRV_MSG_BAND 0x04 /* first message of band >= *band */
#define QBDRV_MSG_BAND0 0x08 /* band 0 only: never takes a message of band 1 and above */

/* Results of a get when a part did not fit; the rest stays for the next get of the same band. */
#define QBDRV_MORECTL 0x01
#define QBDRV_MOREDATA 0x02

#define QBDRV_I_STR 0x5308

/* Poll events of a driver descriptor, as a stream head reports them. */
#define QBDRV_POLLRDNORM POLLRDNORM /* a band 0 message waits */
#define QBDRV_POLLRDBAND POLLRDBAND /* a message of band 1 and above waits */

/* Opens a device node ("/dev/qbpci", "/dev/qbpex"). Returns a descriptor that poll(2) reports
 * readable exactly while a message waits, or -1 with errno (ENOENT for an absent node). */
int qbdrv_open(const char *path, int oflag);
int qbdrv_close(int fd);

/* Sends one message; ctl or data may be NULL or have len -1. 0, or -1 with errno
 * (EAGAIN when the descriptor is non-blocking and the stream is full). */
int qbdrv_putpmsg(int fd, const qbdrv_strbuf *ctl, const qbdrv_strbuf *data, int band, int flags);

/* Receives one message: *flags is QBDRV_MSG_BAND (band >= *band), QBDRV_MSG_BAND0 or QBDRV_MSG_ANY.
 * Blocks unless the descriptor is non-blocking (then -1 with EAGAIN when nothing waits).
 * Returns 0, a mask of QBDRV_MORECTL / QBDRV_MOREDATA, or -1 with errno. On return *band is the
 * message's band and ctl->len, data->len the lengths received (-1 = no such part). */
int qbdrv_getpmsg(int fd, qbdrv_strbuf *ctl, qbdrv_strbuf *data, int *band, int *flags);

/* Puts a message back at the head of its band, as if it had not been taken: the next get of that
 * band returns it first and the descriptor stays readable. Used by a caller that reads past
 * messages that belong to someone else. 0, or -1 with errno. */
int qbdrv_unget(int fd, const qbdrv_strbuf *ctl, const qbdrv_strbuf *data, int band);

/* Receives the first message of any band; as qbdrv_getpmsg. */
int qbdrv_getmsg(int fd, qbdrv_strbuf *ctl, qbdrv_strbuf *data, int *flags);

/* request QBDRV_I_STR with a qbdrv_strioctl argument. Returns the driver's result (>= 0), or -1
 * with errno. */
int qbdrv_ioctl(int fd, int request, void *arg);

/* poll(2) over descriptors, where for driver descriptors QBDRV_POLLRDNORM and QBDRV_POLLRDBAND
 * tell band 0 and bands 1 and above apart; POLLIN and POLLPRI report any waiting message.
 * Other descriptors are polled as they are. */
int qbdrv_poll(struct pollfd *fds, nfds_t nfds, int timeout);

#ifdef __cplusplus
}
#endif

#endif
