// Byte-order conversion of the layer-management records, described as field tables: each row names
// a big-endian field (or a list of them, or a list of sub-records) and, for lists whose length is
// given by a count in the record, where that count sits. One routine walks a table in either
// direction. Counts are read in host order: before the swap on the way to the board, after it on
// the way back. A count never reaches past the list's declared length.
#ifndef ADM_RECCONV_H
#define ADM_RECCONV_H

#include <stddef.h>
#include <stdint.h>

namespace adm {

enum class Dir : uint8_t { ToBoard, ToHost };
enum class FieldKind : uint8_t { Be16, Be32, Group };

struct FieldTable;

struct FieldRow {
    uint16_t offset;            // of the first element, within the record (or the group element)
    FieldKind kind;
    uint16_t count;             // elements at most
    uint16_t stride;            // bytes from one element to the next
    int16_t count_at;           // offset of the count that limits the list, -1: all count elements
    uint8_t count_size;         // 1, 2 or 4 bytes
    uint8_t flags;              // kAtLeastOne
    const FieldTable *group;    // FieldKind::Group: the table of one element
};

constexpr uint8_t kAtLeastOne = 0x01; // a count of 0 still converts the first element

struct FieldTable {
    const FieldRow *rows;
    uint16_t n_rows;
    uint16_t size; // bytes of the record
};

constexpr size_t kMaxRows = 64;

// Row builders.
constexpr FieldRow be16(uint16_t off, uint16_t n = 1, uint16_t stride = 2) {
    return {off, FieldKind::Be16, n, stride, -1, 0, 0, nullptr};
}
constexpr FieldRow be32(uint16_t off, uint16_t n = 1, uint16_t stride = 4) {
    return {off, FieldKind::Be32, n, stride, -1, 0, 0, nullptr};
}
// n timer sub-records {u8 enable, u8 reserved, u16 value} from off: their values.
constexpr FieldRow timers(uint16_t off, uint16_t n) { return be16(static_cast<uint16_t>(off + 2), n, 4); }
// A list whose length is the count of count_size bytes at count_at.
constexpr FieldRow counted(FieldRow r, int16_t count_at, uint8_t count_size, uint8_t flags = 0) {
    r.count_at = count_at;
    r.count_size = count_size;
    r.flags = flags;
    return r;
}
constexpr FieldRow group(uint16_t off, uint16_t n, uint16_t stride, const FieldTable *t) {
    return {off, FieldKind::Group, n, stride, -1, 0, 0, t};
}

template <size_t N>
constexpr FieldTable table(const FieldRow (&rows)[N], uint16_t size) {
    static_assert(N <= kMaxRows, "too many rows in one field table");
    return {rows, static_cast<uint16_t>(N), size};
}

// Converts the record of len bytes (at most the table's size is touched).
void convert_record(const FieldTable &t, uint8_t *record, size_t len, Dir dir);

// True when every row of the table (and of its groups) lies inside its record.
bool table_fits(const FieldTable &t);

} // namespace adm

#endif
