// Byte-order helpers shared by the host libraries: unaligned host-order and big-endian loads and
// stores. Board data is big-endian; host-order fields are copied as they are.
#ifndef QB_BYTES_H
#define QB_BYTES_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
namespace qb {

// Loads, stores and swaps 16- and 32-bit values at addresses of any alignment, going through
// memcpy or single bytes instead of casting the pointer. The plain load and store pairs keep host
// order, and the host_to_be functions swap on a little-endian host and do nothing otherwise. The
// _be loads and stores work by shifts, so they need no test of the host's order.
inline uint16_t load_u16(const void *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline uint32_t load_u32(const void *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void store_u16(void *p, uint16_t v) { memcpy(p, &v, 2); }
inline void store_u32(void *p, uint32_t v) { memcpy(p, &v, 4); }

// The cast drops what the left shift pushes above bit 15: 0x1234 becomes 0x3412.
inline uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline uint16_t host_to_be16(uint16_t v) { return swap16(v); }
inline uint32_t host_to_be32(uint32_t v) { return swap32(v); }
#else
inline uint16_t host_to_be16(uint16_t v) { return v; }
inline uint32_t host_to_be32(uint32_t v) { return v; }
#endif
// Swapping twice restores the value, so one function serves both directions.
inline uint16_t be16_to_host(uint16_t v) { return host_to_be16(v); }
inline uint32_t be32_to_host(uint32_t v) { return host_to_be32(v); }

inline uint16_t load_be16(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t load_be32(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    // Each shifted byte is widened first, since a byte of 0x80 or more shifted by 24 would not fit
    // an int.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
inline void store_be16(void *p, uint16_t v) {
    uint8_t *b = static_cast<uint8_t *>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}
inline void store_be32(void *p, uint32_t v) {
    uint8_t *b = static_cast<uint8_t *>(p);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

} // namespace qb
#endif

#endif
