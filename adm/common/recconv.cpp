// The field-table walker of the management records.
#include "recconv.h"

#include "qb_bytes.h"

#include <algorithm>

namespace adm {

namespace {

// Swaps the big-endian fields of a record in place, following a table of rows. convert_record
// limits the length to the table's size and hands over to convert_rows, which settles how many
// elements each row has and lets convert_row swap them. A group row leads back into convert_rows
// with the sub-record as the new base, so offsets and counts inside a group are relative to that
// element.
size_t elem_size(const FieldRow &r) {
    switch (r.kind) {
    case FieldKind::Be16:
        return 2;
    case FieldKind::Be32:
        return 4;
    case FieldKind::Group:
        return r.group ? r.group->size : 0;
    }
    return 0;
}

uint32_t read_count(const uint8_t *base, size_t len, const FieldRow &r) {
    const size_t at = static_cast<size_t>(r.count_at);
    // A count that does not lie wholly inside the record reads as 0, so its list is skipped unless
    // kAtLeastOne raises it to 1.
    if (at + r.count_size > len)
        return 0;
    switch (r.count_size) {
    case 1:
        return base[at];
    case 2:
        return qb::load_u16(base + at);
    case 4:
        return qb::load_u32(base + at);
    }
    return 0;
}

uint32_t elements(const uint8_t *base, size_t len, const FieldRow &r) {
    if (r.count_at < 0)
        return r.count;
    uint32_t n = read_count(base, len, r);
    if (n == 0 && (r.flags & kAtLeastOne))
        n = 1;
    // The count comes from the record, so the declared length caps it: a count of 500 on a list of
    // 10 gives 10.
    return std::min<uint32_t>(n, r.count);
}

void convert_rows(const FieldTable &t, uint8_t *base, size_t len, Dir dir);

void convert_row(const FieldRow &r, uint32_t n, uint8_t *base, size_t len, Dir dir) {
    const size_t size = elem_size(r);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = r.offset + size_t{i} * r.stride;
        // Elements lie at rising offsets, so the first one that would cross the end finishes the
        // row; a field only partly inside stays unswapped.
        if (at + size > len)
            return;
        uint8_t *p = base + at;
        switch (r.kind) {
        case FieldKind::Be16:
            qb::store_u16(p, dir == Dir::ToBoard ? qb::host_to_be16(qb::load_u16(p)) : qb::be16_to_host(qb::load_u16(p)));
            break;
        case FieldKind::Be32:
            qb::store_u32(p, dir == Dir::ToBoard ? qb::host_to_be32(qb::load_u32(p)) : qb::be32_to_host(qb::load_u32(p)));
            break;
        case FieldKind::Group:
            convert_rows(*r.group, p, std::min(len - at, size), dir);
            break;
        }
    }
}

void convert_rows(const FieldTable &t, uint8_t *base, size_t len, Dir dir) {
    // The cap keeps n within its array; rows past kMaxRows are not converted. Two rows must not
    // cover the same field, as the second swap would undo the first.
    const size_t rows = std::min<size_t>(t.n_rows, kMaxRows);
    if (dir == Dir::ToBoard) {
        // Every count is taken before any field of this record is swapped.
        uint32_t n[kMaxRows];
        for (size_t i = 0; i < rows; ++i)
            n[i] = elements(base, len, t.rows[i]);
        for (size_t i = 0; i < rows; ++i)
            convert_row(t.rows[i], n[i], base, len, dir);
        return;
    }
    // From the board the counts are fields like the others: swap them first, then the lists.
    for (size_t i = 0; i < rows; ++i)
        if (t.rows[i].count_at < 0)
            convert_row(t.rows[i], t.rows[i].count, base, len, dir);
    // By now a count held in a plain row is in host order. A wide count therefore needs a plain
    // row of its own, not a place in another counted list.
    for (size_t i = 0; i < rows; ++i)
        if (t.rows[i].count_at >= 0)
            convert_row(t.rows[i], elements(base, len, t.rows[i]), base, len, dir);
}

} // namespace

void convert_record(const FieldTable &t, uint8_t *record, size_t len, Dir dir) {
    convert_rows(t, record, std::min<size_t>(len, t.size), dir);
}

bool table_fits(const FieldTable &t) {
    if (t.n_rows > kMaxRows)
        return false;
    for (size_t i = 0; i < t.n_rows; ++i) {
        const FieldRow &r = t.rows[i];
        const size_t size = elem_size(r);
        // The stride matters only with more than one element; a smaller one would make elements
        // overlap and swap shared bytes twice. A group row without a table has size 0 and fails
        // here.
        if (r.count == 0 || size == 0 || (r.count > 1 && r.stride < size))
            return false;
        // Checks the end of the last element: be32(16, 33) ends at 16 + 32 * 4 + 4 = 148, so the
        // record needs at least 148 bytes.
        if (r.offset + size_t{r.count - 1u} * r.stride + size > t.size)
            return false;
        if (r.count_at >= 0 && (r.count_size != 1 && r.count_size != 2 && r.count_size != 4))
            return false;
        if (r.count_at >= 0 && static_cast<size_t>(r.count_at) + r.count_size > t.size)
            return false;
        if (r.kind == FieldKind::Group && (!r.group || !table_fits(*r.group)))
            return false;
    }
    return true;
}

} // namespace adm
