// The checks of a message from the board during a flash transfer and of the read-id reply: what
// the board sent, counted from its BoardMsgHeader on, decides; nothing beyond the bytes that came
// is read.
#ifndef QB_FLASH_REPLY_H
#define QB_FLASH_REPLY_H

#include "board_msg.h"

#include <cstddef>
#include <cstdint>

namespace flash {

enum class Verdict {
    Small,      // too short for its header or for a reply's result
    Invalid,    // not a flash message, not a reply, or an unknown progress event
    Event,      // a progress event: reported, the wait goes on
    Error,      // a reply with a non-zero completion code
    BadCommand, // a reply to another command than the outstanding request
    Reply,      // the reply to the outstanding request
};

struct ReplyInfo {
    Verdict verdict = Verdict::Small;
    uint8_t command = 0;
    uint8_t direction = 0;
    uint8_t category = 0;
    uint16_t ccode = 0;
    uint32_t result = 0;
};

// A message of body bytes (from the BoardMsgHeader on) during a transfer whose outstanding request
// is the command outstanding (0: none).
ReplyInfo check_transfer_message(const uint8_t *body, size_t bytes, uint8_t outstanding);

// The read-id reply. Small (fewer than 16 bytes, or a successful reply without its whole record),
// Invalid (not a reply to 0x81), Error (non-zero code), BadCommand (a result other than 256), or
// Reply (the record is at body + 16).
ReplyInfo check_idrec_reply(const uint8_t *body, size_t bytes);

// The text of a progress event, or nullptr.
const char *progress_text(uint8_t command);

} // namespace flash

#endif
