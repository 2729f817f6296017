/*
 * Sorts the bytes of a board message into a verdict, testing the length before each group of
 * fields is read. An early return for length leaves the verdict at its default, Small. The fields
 * are stored before the verdict is settled, so a caller can still print the code and result of a
 * refused reply.
 */
#include "flash_reply.h"

#include "qb_bytes.h"

namespace flash {

using namespace qbtool;

const char *progress_text(uint8_t command) {
    switch (command) {
    case kFlashBurn: return "<Programming Flash>\n";
    case kFlashErasing: return "<Erasing Flash>\n";
    case kFlashVerifying: return "<Verifying Flash>\n";
    default: return nullptr;
    }
}

namespace {
void take_reply_fields(const uint8_t *body, ReplyInfo &r) {
    r.ccode = qb::load_be16(body + offsetof(BoardReply, ccode));
    r.result = qb::load_be32(body + offsetof(BoardReply, result));
}
} // namespace

ReplyInfo check_transfer_message(const uint8_t *body, size_t bytes, uint8_t outstanding) {
    ReplyInfo r;
    if (bytes < sizeof(BoardMsgHeader))
        return r;
    r.category = body[2];
    r.command = body[3];
    r.direction = body[4];
    if (body[0] != kMsgFormat || r.category != kCategoryFlash) {
        r.verdict = Verdict::Invalid;
        return r;
    }
    // Events are settled before the reply's length test, since they need no more than the header.
    if (r.direction == kDirEvent) {
        r.verdict = progress_text(r.command) ? Verdict::Event : Verdict::Invalid;
        return r;
    }
    if (r.direction != kDirReply) {
        r.verdict = Verdict::Invalid;
        return r;
    }
    if (bytes < sizeof(BoardReply))
        return r; // Small
    take_reply_fields(body, r);
    // The completion code outranks a command mismatch: a failed reply is Error even when it
    // answers another command.
    if (r.ccode != 0)
        r.verdict = Verdict::Error;
    else if (r.command != outstanding || outstanding == 0)
        r.verdict = Verdict::BadCommand;
    else
        r.verdict = Verdict::Reply;
    return r;
}

ReplyInfo check_idrec_reply(const uint8_t *body, size_t bytes) {
    ReplyInfo r;
    if (bytes < sizeof(BoardReply))
        return r; // Small
    r.category = body[2];
    r.command = body[3];
    r.direction = body[4];
    if (body[0] != kMsgFormat || r.category != kCategoryFlash || r.direction != kDirReply ||
        r.command != kFlashReadId) {
        r.verdict = Verdict::Invalid;
        return r;
    }
    take_reply_fields(body, r);
    // The code is tested before the record's length, so a bare 16-byte reply is Error with a
    // non-zero code, but Small with code 0 and result 256.
    if (r.ccode != 0)
        r.verdict = Verdict::Error;
    else if (r.result != kIdRecordSize)
        r.verdict = Verdict::BadCommand;
    else if (bytes < kFlashReadIdReply)
        r.verdict = Verdict::Small;
    else
        r.verdict = Verdict::Reply;
    return r;
}

} // namespace flash
