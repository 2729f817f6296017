// Byte-order conversion of board records, described as field tables: each row names a big-endian
// field (or a list of them, or a list of sub-records) and, for lists whose length is given by a
// count in the record, where that count sits. One routine walks a table in either direction.
// Counts are read in host order: before the swap on the way to the board, after it on the way
// back. A count never reaches past the list's declared length.
//
// Besides plain fields a row can select a table by a tag word (a byte palindrome that reads the
// same in either order and is never converted: address records, route kinds), and a list can be a
// summary page, whose length is its total minus its start index. A tag without a table or a start
// index not below the total ends the walk with an error; what was converted before stays so.
#ifndef QB_RECCONV_H
#define QB_RECCONV_H

#include <stddef.h>
#include <stdint.h>

namespace qb {
namespace conv {

enum class Dir : uint8_t { ToBoard, ToHost };
enum class FieldKind : uint8_t { Be16, Be32, Group, Select };
enum class ConvError : uint8_t { None, BadTag, PageIndex };

struct FieldTable;

// One alternative of a Select row: the tag and the table walked over the whole record for it
// (nullptr: nothing converted).
struct Choice {
    uint32_t tag;
    const FieldTable *table;
};

struct FieldRow {
    uint16_t offset;            // of the first element, within the record (or the group element)
    FieldKind kind;
    uint16_t count;             // elements at most
    uint16_t stride;            // bytes from one element to the next
    int16_t count_at;           // offset of the count that limits the list, -1: all count elements
    uint8_t count_size;         // 1, 2 or 4 bytes
    uint8_t flags;              // kAtLeastOne, kPage
    const FieldTable *group;    // FieldKind::Group: the table of one element
    const Choice *choices;      // FieldKind::Select: the tag at offset picks one of these
    uint8_t n_choices;
};

constexpr uint8_t kAtLeastOne = 0x01; // a count of 0 still converts the first element
constexpr uint8_t kPage = 0x02;       // count_at holds a u32 total, then a u32 start index
constexpr uint8_t kSigned = 0x04;     // the count is signed: a negative one converts nothing

struct FieldTable {
    const FieldRow *rows;
    uint16_t n_rows;
    uint16_t size; // bytes of the record
};

constexpr size_t kMaxRows = 64;

// Row builders.
constexpr FieldRow be16(uint16_t off, uint16_t n = 1, uint16_t stride = 2) {
    return {off, FieldKind::Be16, n, stride, -1, 0, 0, nullptr, nullptr, 0};
}
constexpr FieldRow be32(uint16_t off, uint16_t n = 1, uint16_t stride = 4) {
    return {off, FieldKind::Be32, n, stride, -1, 0, 0, nullptr, nullptr, 0};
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
// A summary page's slots: as many as total - start (u32 total at page_at, u32 start behind it),
// at most the row's count.
constexpr FieldRow page(FieldRow r, int16_t page_at) { return counted(r, page_at, 4, kPage); }
constexpr FieldRow group(uint16_t off, uint16_t n, uint16_t stride, const FieldTable *t) {
    return {off, FieldKind::Group, n, stride, -1, 0, 0, t, nullptr, 0};
}
// The u32 tag at off selects the table of one of the choices; a tag not among them fails.
template <size_t N> constexpr FieldRow select(uint16_t off, const Choice (&choices)[N]) {
    static_assert(N < 256, "too many choices");
    return {off, FieldKind::Select, 1, 4, -1, 0, 0, nullptr, choices, static_cast<uint8_t>(N)};
}

template <size_t N>
constexpr FieldTable table(const FieldRow (&rows)[N], uint16_t size) {
    static_assert(N <= kMaxRows, "too many rows in one field table");
    return {rows, static_cast<uint16_t>(N), size};
}

// Converts the record of len bytes (at most the table's size is touched). Returns the first
// error met; the walk stops there.
ConvError convert(const FieldTable &t, uint8_t *record, size_t len, Dir dir);

// The same, for tables without tags or pages.
inline void convert_record(const FieldTable &t, uint8_t *record, size_t len, Dir dir) { convert(t, record, len, dir); }

// True when every row of the table (and of its groups and choices) lies inside its record.
bool table_fits(const FieldTable &t);

// Records whose fields travel at payload offsets of their own (only the listed fields are sent, some
// at other places than in the record): each row maps count fields of one kind from the record to the
// payload, each with its own stride. Plain bytes are copied as they are.
enum class MapKind : uint8_t { Byte, Be16, Be32 };
struct MapRow {
    uint16_t record, payload; // offsets of the first field
    MapKind kind;
    uint16_t count;
    uint16_t record_stride, payload_stride;
};
struct MapTable {
    const MapRow *rows;
    uint16_t n_rows;
    uint16_t record_size;
    uint16_t payload_size; // bytes of the payload the rows may reach
};
constexpr MapRow map_row(MapKind k, uint16_t record, uint16_t payload, uint16_t n = 1, uint16_t rstride = 0,
                         uint16_t pstride = 0) {
    return {record, payload, k, n, rstride, pstride};
}
template <size_t N> constexpr MapTable map_table(const MapRow (&rows)[N], uint16_t record_size, uint16_t payload_size) {
    return {rows, static_cast<uint16_t>(N), record_size, payload_size};
}
// ToBoard: the listed fields of record into payload (big-endian where the kind says). ToHost: the
// listed fields of payload into record, in host order; the rest of record is left as it is. Fields
// that would reach past either side are skipped.
void map_fields(const MapTable &t, uint8_t *record, uint8_t *payload, size_t payload_len, Dir dir);

} // namespace conv
} // namespace qb

// The layer-management libraries name the engine by their own namespace.
namespace adm {
using qb::conv::be16;
using qb::conv::be32;
using qb::conv::convert_record;
using qb::conv::counted;
using qb::conv::Dir;
using qb::conv::FieldKind;
using qb::conv::FieldRow;
using qb::conv::FieldTable;
using qb::conv::group;
using qb::conv::kAtLeastOne;
using qb::conv::kSigned;
using qb::conv::map_fields;
using qb::conv::map_row;
using qb::conv::map_table;
using qb::conv::MapKind;
using qb::conv::MapRow;
using qb::conv::MapTable;
using qb::conv::kMaxRows;
using qb::conv::table;
using qb::conv::table_fits;
using qb::conv::timers;
} // namespace adm

#endif
