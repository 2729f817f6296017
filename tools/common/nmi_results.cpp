// The status texts of the NMI mailbox, and the results of its commands from the bytes the board left
// in its data area.
#include "nmi_mailbox.h"

#include "qb_bytes.h"

#include <cstdio>
#include <cstring>

namespace qbtool {

// The rows are searched by code, so their order is free, but the row count is repeated in the
// header's declaration and both must change together.
const NmiCcodeRow nmi_ccode_map[9] = {
    {0, "successful operation"},
    {1, "invalid address requested"},
    {2, "invalid byte length requested"},
    {3, "function not supported"},
    {4, "unknown command requested"},
    {5, "unknown memory set width"},
    {6, "unknown memory check width"},
    {7, "unknown diagnostic test"},
    {8, "mismatch on check when expecting exact match"},
};

const char *nmi_ccode_name(uint8_t status) {
    for (const NmiCcodeRow &r : nmi_ccode_map)
        if (r.code == status)
            return r.text;
    // The longest text, "0xFF", takes five bytes with its terminator, so eight are enough.
    static char other[8];
    std::snprintf(other, sizeof other, "0x%X", status);
    return other;
}

// Only the size is converted from big-endian; the kernel bytes are copied in the order they
// arrive. Short input leaves out unchanged.
bool nmi_parse_memory_size(const uint8_t *p, size_t n, NmiMemorySize &out) {
    if (n < 8)
        return false;
    out.megabytes = qb::load_be32(p);
    std::memcpy(out.kernel, p + 4, 4);
    return true;
}

bool nmi_parse_registers(const uint8_t *p, size_t n, uint32_t out[kNmiRegisterCount]) {
    // 38 registers of 4 bytes need 152 bytes.
    if (n < 4 * kNmiRegisterCount)
        return false;
    for (size_t i = 0; i < kNmiRegisterCount; ++i)
        out[i] = qb::load_be32(p + 4 * i);
    return true;
}

bool nmi_parse_region(const uint8_t *p, size_t n, uint32_t &address, uint32_t &size) {
    if (n < 8)
        return false;
    address = qb::load_be32(p);
    size = qb::load_be32(p + 4);
    return true;
}

// Offsets count from the command byte, not from the data area 4 bytes later; the last word, at 32,
// ends at 36, hence the minimum.
bool nmi_parse_diag_failure(const uint8_t *block, size_t n, NmiDiagFailure &out) {
    if (n < 36)
        return false;
    out = {qb::load_be32(block + 20), qb::load_be32(block + 24), qb::load_be32(block + 28), qb::load_be32(block + 32)};
    return true;
}

} // namespace qbtool
