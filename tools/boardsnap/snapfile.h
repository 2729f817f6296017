// The snapshot file's record header: four u32 in little-endian order (tag, sub-tag, value, size);
// tags are four ASCII characters laid down in reading order, and a record's size counts the bytes
// that follow its header.
#ifndef QB_SNAPFILE_H
#define QB_SNAPFILE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qbtool {

struct SnapRecordHeader {
    uint32_t tag;
    uint32_t subtag;
    uint32_t value;
    uint32_t size;
};
static_assert(sizeof(SnapRecordHeader) == 16 && offsetof(SnapRecordHeader, size) == 12, "snapshot header layout");
// The kernel address follows the first header.
constexpr long kSnapKernelOffset = sizeof(SnapRecordHeader);

// Four characters as a tag word: their bytes in reading order.
inline uint32_t snap_tag(const char *four) {
    uint8_t b[4];
    std::memcpy(b, four, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline SnapRecordHeader snap_header(const char *tag, const char *sub, uint32_t value, uint32_t size) {
    return {snap_tag(tag), snap_tag(sub), value, size};
}

} // namespace qbtool

#endif
