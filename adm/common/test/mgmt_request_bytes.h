// Expected requests of the layer-management tests: a request of a library's size as it reaches
// the board, with the header that every call shares and then the bytes given at their offsets.
#ifndef MGMT_REQUEST_BYTES_H
#define MGMT_REQUEST_BYTES_H

#include "qb_bytes.h"
#include "qbsim_testenv.h"

#include <string>
#include <utility>
#include <vector>

struct LayerRequest {
    uint16_t size;  // record size
    uint8_t src;    // caller entity, byte 0
    uint8_t entity; // layer manager, bytes 2 and 24
    uint8_t board;

    qbsim::Bytes operator()(uint8_t code, uint8_t cls, uint16_t element, uint16_t instance, bool get,
                            std::vector<std::pair<size_t, std::string>> bytes = {}) const {
        qbsim::Bytes r(size, 0);
        r[0] = src;
        r[2] = entity;
        r[3] = board;
        qb::store_be16(&r[4], size);
        qb::store_be16(&r[10], static_cast<uint16_t>(size - 12));
        r[12] = code;
        r[18] = cls;
        r[24] = entity;
        r[25] = board;
        qb::store_be16(&r[28], element);
        qb::store_be16(&r[30], instance);
        qb::store_be16(&r[34], get ? 1 : 0);
        for (auto &[off, hex] : bytes) {
            const qbsim::Bytes b = qbsim::hex_bytes(hex);
            std::copy(b.begin(), b.end(), r.begin() + static_cast<long>(off));
        }
        return r;
    }
};

#endif
