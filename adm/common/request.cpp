// The shared request builders of the layer-management libraries.
#include "request.h"

#include "qb_bytes.h"

#include <algorithm>
#include <cstring>

namespace adm {

// Builds a request in a zeroed buffer, runs it through mgmt_request and hands the answer's record
// back. The constructor writes the header words big-endian; put, word and reset_word add to them,
// and run or read_back sends the result. The confirm overwrites the same buffer, so a request must
// be filled again before another run. host_order has to come before put, because it turns back
// header words only. The Requester is held by reference and must outlive the request.
Request::Request(const Requester &lib, uint8_t board, uint8_t cls, uint16_t element, uint16_t instance, bool get)
    : lib_(lib) {
    b_.fill(0);
    const ReqLayout &l = lib.layout;
    b_[l.cls] = cls;
    b_[l.entity] = lib.entity;
    b_[l.board] = board;
    qb::store_be16(&b_[l.element], element);
    qb::store_be16(&b_[l.instance], instance);
    qb::store_be16(&b_[l.get], get ? 1 : 0);
}

void Request::put(const void *record, const FieldTable &t, size_t at) {
    const size_t room = lib_.policy.record_size - lib_.layout.payload;
    if (at >= room)
        return;
    // A record larger than the room left in the payload is cut, and the conversion gets the cut
    // length too, so it stays inside the copied bytes.
    const size_t n = std::min<size_t>(t.size, room - at);
    std::memcpy(payload() + at, record, n);
    if (!host_)
        convert_record(t, payload() + at, n, Dir::ToBoard);
}

void Request::reset_word(uint8_t reset) { word(lib_.layout.reset, reset == 0 ? 1 : 0); }

void Request::host_order() {
    // A second call would swap the words back to big-endian.
    if (host_)
        return;
    host_ = true;
    const ReqLayout &l = lib_.layout;
    const uint16_t words[] = {l.element, l.instance, l.get, l.reset};
    // A layout may give two fields the same offset. If reset equalled get, the fourth word would
    // be found among the first three and skipped, since a second swap would undo the first.
    for (size_t i = 0; i < 4; ++i)
        if (std::find(words, words + i, words[i]) == words + i) // each word once
            qb::store_u16(&b_[words[i]], qb::load_be16(&b_[words[i]]));
}

void Request::word(size_t at, uint16_t v) {
    // The bound is the buffer, not the policy's record_size, and a write past it is dropped
    // without an error.
    if (at + 2 > b_.size())
        return;
    if (host_)
        qb::store_u16(&b_[at], v);
    else
        qb::store_be16(&b_[at], v);
}

void Request::word32(size_t at, uint32_t v) {
    if (at + 4 > b_.size())
        return;
    if (host_)
        qb::store_u32(&b_[at], v);
    else
        qb::store_be32(&b_[at], v);
}

MgmtResult Request::run(uint8_t req, uint8_t cfm, int board_arg) {
    return mgmt_request(lib_.policy, lib_.table, b_.data(), req, cfm, board_arg);
}

MgmtResult Request::read_back(uint8_t req, uint8_t cfm, void *out, const FieldTable &t, size_t at) {
    // No board is passed, so the policy must take it from the layer header; with
    // BoardFrom::Argument the default of -1 is out of range.
    const MgmtResult rc = run(req, cfm);
    if (rc != 0)
        return rc;
    const size_t room = lib_.policy.record_size - lib_.layout.payload;
    // An offset at or past the end of the payload copies nothing, yet the call still returns 0.
    const size_t n = at < room ? std::min<size_t>(t.size, room - at) : 0;
    if (!host_)
        convert_record(t, payload() + at, n, Dir::ToHost);
    std::memcpy(out, payload() + at, n);
    return 0;
}

MgmtResult set_record(const Requester &lib, uint8_t board, uint16_t element, uint16_t instance, const void *record,
                      const FieldTable &t, uint8_t req, uint8_t cfm) {
    Request r(lib, board, kClassConfig, element, instance);
    r.put(record, t);
    return r.run(req, cfm);
}

MgmtResult get_record(const Requester &lib, uint8_t board, uint16_t element, uint16_t instance, void *out,
                      const FieldTable &t, uint8_t req, uint8_t cfm) {
    Request r(lib, board, kClassConfig, element, instance, true);
    return r.read_back(req, cfm, out, t);
}

} // namespace adm
