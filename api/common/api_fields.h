// The byte-order conversion of the API libraries' records: a record's multi-byte fields that
// travel big-endian, listed as rows, converted in place by one engine.
#ifndef API_FIELDS_H
#define API_FIELDS_H

#include "qb_bytes.h"

#include <cstddef>
#include <cstdint>

namespace api {

// A field of a record that travels big-endian; a row of width 0 ends a list.
struct BeField {
    uint16_t at;
    uint8_t width; // 2 or 4
};

// Host order to big-endian (or back) for every field of the list, from base.
inline void fields_to_big(uint8_t *base, const BeField *fields) {
    for (const BeField *f = fields; f->width; ++f)
        f->width == 2 ? qb::store_be16(base + f->at, qb::load_u16(base + f->at))
                      : qb::store_be32(base + f->at, qb::load_u32(base + f->at));
}
inline void fields_to_host(uint8_t *base, const BeField *fields) {
    for (const BeField *f = fields; f->width; ++f)
        f->width == 2 ? qb::store_u16(base + f->at, qb::load_be16(base + f->at))
                      : qb::store_u32(base + f->at, qb::load_be32(base + f->at));
}

} // namespace api

#endif
