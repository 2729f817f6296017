// The management transaction: Init, Term and the request/confirm exchange of every
// layer-management library, driven by the library's policy.
#include "mgmt.h"

#include "chn.h"
#include "qb_bytes.h"
#include "sigadm.h"

#include <algorithm>
#include <cstring>

namespace adm {

namespace {

MgmtResult to_result(int code) {
    if (code == kChnLastError)
        code = chn_get_last_error();
    else if (code == kChnGetErr)
        code = __chn_geterr();
    return static_cast<MgmtResult>(static_cast<int16_t>(code & 0xFFFF));
}

bool in_range(const MgmtPolicy &p, int board) { return board >= p.board_min && board <= p.board_max; }

// Confirms are received whole into this much (the largest board message).
constexpr size_t kRxMax = 2048;

// Drops every message that waits on the channel: a confirm that arrived after its request timed
// out must not be taken for the answer of the next request.
void drain(ChannelHandle h) {
    uint8_t scratch[kRxMax];
    for (int i = 0; i < 1024; ++i) {
        uint16_t n = sizeof scratch;
        int rc = chn_get_data(h, scratch, &n);
        if (rc < 0 || (rc == 0 && n == 0))
            return;
    }
}

} // namespace

bool mgmt_board_open(const MgmtPolicy &p, const MgmtTable &t, int board) {
    return in_range(p, board) && board < MgmtTable::kSlots && t.slot[board].handle != -1;
}

MgmtResult mgmt_init(const MgmtPolicy &p, MgmtTable &t, int board, uint8_t src_entity, uint8_t src_inst) {
    if (!in_range(p, board) || board >= MgmtTable::kSlots)
        return to_result(p.bad_board);
    MgmtSlot &s = t.slot[board];
    if (s.handle != -1) {
        if (p.init_open == InitOpenSlot::ReturnZero)
            return 0;
        if (p.init_open == InitOpenSlot::SameIds)
            return (s.srcEntity == src_entity && s.srcInst == src_inst) ? 0 : to_result(p.too_many);
        if (p.init_open == InitOpenSlot::CloseReopen) {
            // Opening again over an open channel would leak it.
            SS7MgmtTerm(static_cast<uint8_t>(board), s.srcEntity);
            s.handle = -1;
        }
    }
    int32_t h = -1;
    if (SS7MgmtInit(static_cast<uint8_t>(board), src_entity, src_inst, &h) != 0 ||
        (p.minus_one_handle_fails && h == -1)) {
        s.handle = -1;
        return to_result(p.open_failed);
    }
    s.handle = h;
    s.srcEntity = src_entity;
    s.srcInst = p.store_instance ? src_inst : 0;
    return 0;
}

MgmtResult mgmt_term(const MgmtPolicy &p, MgmtTable &t, int board) {
    if (!in_range(p, board) || board >= MgmtTable::kSlots)
        return to_result(p.bad_board);
    MgmtSlot &s = t.slot[board];
    if (s.handle == -1)
        return to_result(p.term_not_open);
    SS7MgmtTerm(static_cast<uint8_t>(board), s.srcEntity);
    s.handle = -1;
    if (p.clear_ids_on_term)
        s.srcEntity = s.srcInst = 0;
    return 0;
}

MgmtResult mgmt_request(const MgmtPolicy &p, MgmtTable &t, uint8_t *record, uint8_t request_code,
                        uint8_t expected_code, int board_arg) {
    const int board = p.board_from == BoardFrom::Argument ? board_arg : record[hdr::kLayerBoard];
    if (!in_range(p, board) || board >= MgmtTable::kSlots)
        return to_result(p.bad_board);
    const MgmtSlot &s = t.slot[board];
    if (s.handle == -1)
        return to_result(p.not_open);

    record[hdr::kSrcEntity] = s.srcEntity;
    record[hdr::kSrcInst] = s.srcInst;
    record[hdr::kDstEntity] = p.dest_entity;
    record[hdr::kBoard] = static_cast<uint8_t>(board);
    qb::store_u16(record + hdr::kLength, p.record_size);
    std::memset(record + 6, 0, 4);
    qb::store_be16(record + hdr::kBodyLength, p.body_length);
    record[hdr::kCode] = request_code;

    if (p.trace_request)
        p.trace_request(record, p.record_size);

    drain(s.handle);
    if (chn_send(s.handle, record) != 0)
        return to_result(p.send_failed);

    uint8_t rx[kRxMax];
    uint16_t len = static_cast<uint16_t>(std::min<size_t>(std::max(p.rx_size, p.record_size), sizeof rx));
    const int rc = chn_wait_msg(s.handle, rx, &len, kMgmtWaitMs);
    if (rc == 2)
        return to_result(p.timeout);
    if (rc < 0)
        return to_result(p.wait_error);
    if (rc == 1)
        return to_result(p.cut);
    if (len == 0)
        return to_result(p.empty);
    std::memcpy(record, rx, std::min<size_t>(len, p.record_size));
    if (p.trace_confirm)
        p.trace_confirm(record, std::min<size_t>(len, p.record_size));
    // A confirm too short to hold the status and the record read back, the driver's 9-byte status
    // message among them, is not an answer.
    if (len < p.min_confirm)
        return to_result(p.invalid_response);

    switch (p.code_check) {
    case CodeCheck::Expected:
        if (record[hdr::kCode] != expected_code)
            return to_result(p.bad_code);
        break;
    case CodeCheck::RejectFF:
        if (record[hdr::kCode] == 0xFF)
            return to_result(p.bad_code);
        break;
    case CodeCheck::None:
        break;
    }

    switch (p.status_from) {
    case StatusFrom::None:
        return 0;
    case StatusFrom::Word32:
        return static_cast<MgmtResult>(qb::load_be16(record + hdr::kStatus));
    case StatusFrom::StatusReason48: {
        // A failure status must come with its reason: without one it is no answer.
        if (qb::load_be16(record + 48) == 0)
            return 0;
        const uint16_t reason = qb::load_be16(record + 50);
        return reason ? static_cast<MgmtResult>(reason) : to_result(p.invalid_response);
    }
    case StatusFrom::Word20Back: {
        const uint16_t v = qb::load_be16(record + 20);
        qb::store_u16(record + 20, v);
        return static_cast<MgmtResult>(v);
    }
    }
    return 0;
}

} // namespace adm
