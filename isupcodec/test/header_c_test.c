/* The public headers are plain C: this file is compiled as C and calls the codec. */
#include "isup_codec.h"

#include <string.h>

int isupcodecFromC(uint8_t* first, int16_t* len) {
    MsgBuffer m;
    ConEvnt evnt;
    memset(&m, 0, sizeof m);
    memset(&evnt, 0, sizeof evnt);
    m.start = m.end = MSGBUF_API_START;
    evnt.cdPtyNum.eh.pres = 1;
    evnt.cdPtyNum.t7.pres = 1;
    evnt.cdPtyNum.t7.len = 1;
    if (siPkLiSitConReq(1, 2, 3, 4, 5, &evnt, &m) != 0) return -1;
    *first = m.data[m.start];
    return SFndLenMsg(&m, len);
}
