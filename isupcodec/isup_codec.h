/* The ISUP message codec: every ISUP primitive between the host and a board's ISUP layer, packed
 * into and unpacked from a MsgBuffer in the board's positional encoding. All operations are
 * reentrant, keep no state and touch only the records and buffers they are given. */
#ifndef ISUP_CODEC_H
#define ISUP_CODEC_H

#include "isup_msgbuf.h"
#include "isup_tokens.h"
#include "isup_elements.h"
#include "isup_events.h"

#endif
