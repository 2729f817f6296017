// The decoding of a board indication into the MTP3 and M3UA event record, one engine over a table
// of the primitives and their fields.
#ifndef MTP_DECODE_H
#define MTP_DECODE_H

#include "mtp3svc.h"
#include "mtpevent.h"
#include "mtppack.h"

#include <cstdint>

namespace mtp {

// Decodes the frame of n bytes that a get left in m (the pack buffer layout, start and end
// big-endian). A frame whose message does not lie inside the data area (0 <= start <= end <=
// s.data_limit()) and inside the n bytes, an empty one and an unknown primitive give s.no_msg();
// *length is written from the primitive's code on, the event only for a known primitive. 0 when
// decoded.
int decode_event(const Service &s, MsgBuffer &m, uint32_t n, MtpEvent &event, int16_t &length);

} // namespace mtp

#endif
