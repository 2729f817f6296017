// The request builders shared by the layer-management libraries: clear a request, fill its layer
// header, copy a record into the payload in the board's byte order, carry the inverted statistics
// reset word, run the transaction and, on success only, hand the payload's record back in host
// order. A library describes where its header fields sit (ReqLayout) and which transaction it runs
// (Requester); the calls themselves stay thin entries.
#ifndef ADM_REQUEST_H
#define ADM_REQUEST_H

#include "mgmt.h"
#include "recconv.h"

#include <array>

namespace adm {

// Offsets of the layer-header fields in a library's requests.
struct ReqLayout {
    uint16_t cls, entity, board, element, instance, get, payload;
    uint16_t reset; // the statistics reset word: 1 keeps the counters, 0 resets them
};

// The layer header of the SCCP, MTP3 and ISUP requests, with the reset word at reset.
constexpr ReqLayout layer_header(uint16_t reset) {
    return {hdr::kClass, hdr::kEntity, hdr::kLayerBoard, hdr::kElement, hdr::kInstance, hdr::kGetFlag,
            hdr::kPayload, reset};
}

// One library: its transaction, its board table, the layer manager's entity and its header layout.
struct Requester {
    const MgmtPolicy &policy;
    MgmtTable &table;
    uint8_t entity;
    ReqLayout layout;
};

constexpr size_t kMaxRecord = 2048;

class Request {
public:
    // A cleared request with its layer header filled (element and instance big-endian).
    Request(const Requester &lib, uint8_t board, uint8_t cls, uint16_t element, uint16_t instance, bool get = false);

    uint8_t *bytes() { return b_.data(); }
    uint8_t *payload() { return b_.data() + lib_.layout.payload; }

    // Copies the host-order record into the payload at `at` and converts the copy to board order.
    void put(const void *record, const FieldTable &t, size_t at = 0);
    // The statistics reset word, inverted: reset 0 sends 1 (keep), anything else 0.
    void reset_word(uint8_t reset);

    // From here on the request is in host order (a board that takes its header words and records
    // unconverted): the header words already written are turned back, records are copied as they
    // are, and what comes back is not converted.
    void host_order();
    // A u16 or u32 at a byte offset of the request, in the request's byte order.
    void word(size_t at, uint16_t v);
    void word32(size_t at, uint32_t v);

    MgmtResult run(uint8_t req, uint8_t cfm, int board_arg = -1);
    // Runs the request and, on success only, converts the record at payload + at to host order and
    // copies it to out; on failure out is untouched.
    MgmtResult read_back(uint8_t req, uint8_t cfm, void *out, const FieldTable &t, size_t at = 0);

private:
    const Requester &lib_;
    bool host_ = false;
    std::array<uint8_t, kMaxRecord> b_;
};

// A configuration Set: the record converted into the payload, class 1, get flag 0.
MgmtResult set_record(const Requester &lib, uint8_t board, uint16_t element, uint16_t instance, const void *record,
                      const FieldTable &t, uint8_t req, uint8_t cfm);
// A configuration Get by element and instance, class 1, get flag 1.
MgmtResult get_record(const Requester &lib, uint8_t board, uint16_t element, uint16_t instance, void *out,
                      const FieldTable &t, uint8_t req, uint8_t cfm);

} // namespace adm

#endif
