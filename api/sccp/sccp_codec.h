// The SCCP codec of libsccpuser: the request encoder and the indication decoder, each one engine
// over a table of primitives, and the element readers.
#ifndef SCCP_CODEC_H
#define SCCP_CODEC_H

#include "sccpapi.h"

#include <cstddef>
#include <cstdint>

namespace sccpu {

// --- requests ---

// What a request call was given; each primitive reads the arguments its steps name.
struct RequestArgs {
    uint16_t id = 0;
    const uint8_t *value = nullptr;
    uint8_t a = 0, b = 0;
    const ConnId *conn = nullptr;
    const SccpEventData *rec = nullptr;
    const SccpData *data = nullptr;
};

// Encodes request `code` into msg (zeroed first, written backwards from SCCP_MSG_START). The
// arguments are checked before anything is written: SCCPERR_NULLPTR for a NULL pointer the
// primitive needs, SCCPERR_PARAM for an address with too many digits; then SCCPERR_OVERRUN when the
// message does not fit. SCCPERR_PARAM for a code that is not a request.
int encode_request(uint8_t code, const RequestArgs &args, SccpMsgBuf &msg);

// --- indications ---

// Decodes the message data[cur .. end) of a received primitive (cur just past its code) into the
// records. 0, or SCCPERR_UNDERRUN for indexes outside the buffer and at the first field missing
// (what was decoded before stays). An unknown code decodes nothing. *congestion is set for the
// board's congestion report, whose level is then ev.raw[2].
int decode_indication(uint8_t code, const SccpMsgBuf &msg, SccpEventData &ev, SccpEventInfo &info, bool *congestion);

// --- element readers over a received message ---

class Reader {
public:
    Reader(const uint8_t *data, size_t pos, size_t end) : d_(data), pos_(pos), end_(end) {}
    bool u8(uint8_t &v);
    bool be16(uint16_t &v);
    bool be32(uint32_t &v);
    size_t left() const { return end_ - pos_; }
    const uint8_t *here() const { return d_ + pos_; }
    void skip(size_t n) { pos_ += n; } // n <= left()

private:
    const uint8_t *d_;
    size_t pos_, end_;
};

int unpackConnId(Reader &r, ConnId &id);
// The rest of the message into an SccpData whose data area holds capacity bytes; bytes beyond it
// are passed over. present 1 and the stored length when any byte remains, else present 0, length 0.
void unpackData(Reader &r, uint8_t &present, uint16_t &length, uint8_t *area, size_t capacity);
// [count][count bytes]: at most capacity bytes stored, the rest passed over, the stored count in
// *count. Nothing is stored when the bytes run out.
int unpackString(Reader &r, uint8_t *area, size_t capacity, uint8_t &count);
int unpackAddress(Reader &r, SccpAddr &addr);

} // namespace sccpu

#endif
