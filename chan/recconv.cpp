// The field-table walker of the board records.
#include "recconv.h"

#include "qb_bytes.h"

#include <algorithm>

namespace qb {
namespace conv {

namespace {

// Converts records in place by walking their field tables, and copies fields between a record and
// a payload of different layout. convert() enters convert_rows(), which asks elements() how many
// entries each row covers and has convert_row() swap them; groups and selected tables lead back
// into convert_rows(). The order of counting and swapping depends on the direction, because counts
// are read in host order. table_fits() checks a table's description without a record, and
// map_fields() works on its own with map tables.
size_t elem_size(const FieldRow &r) {
    switch (r.kind) {
    case FieldKind::Be16:
        return 2;
    case FieldKind::Be32:
    case FieldKind::Select:
        return 4;
    case FieldKind::Group:
        return r.group ? r.group->size : 0;
    }
    return 0;
}

uint32_t read_count(const uint8_t *base, size_t len, size_t at, uint8_t size) {
    // A count that does not lie wholly inside the record reads as 0, so a truncated record yields
    // an empty list instead of a read past its end.
    if (at + size > len)
        return 0;
    switch (size) {
    case 1:
        return base[at];
    case 2:
        return load_u16(base + at);
    case 4:
        return load_u32(base + at);
    }
    return 0;
}

// Elements of the row to convert, or an error (a page whose start is not below its total).
ConvError elements(const uint8_t *base, size_t len, const FieldRow &r, uint32_t &n) {
    n = r.count;
    if (r.count_at < 0)
        return ConvError::None;
    const size_t at = static_cast<size_t>(r.count_at);
    if (r.flags & kPage) {
        const uint32_t total = read_count(base, len, at, 4), start = read_count(base, len, at + 4, 4);
        // Testing first keeps the subtraction from wrapping. Total 10 and start 8 leave 2
        // elements, and start 10 is an error. A record too short to hold the total reads 0 for it
        // and fails here as well.
        if (start >= total)
            return n = 0, ConvError::PageIndex;
        n = std::min<uint32_t>(total - start, r.count);
        return ConvError::None;
    }
    n = read_count(base, len, at, r.count_size);
    // Tests the top bit at the count's own width: a 2-byte 0xfffe is negative and becomes 0. This
    // comes before the kAtLeastOne step, so a row with both flags still converts one element.
    if ((r.flags & kSigned) && (n >> (8 * r.count_size - 1)) & 1)
        n = 0;
    if (n == 0 && (r.flags & kAtLeastOne))
        n = 1;
    // The count comes from the record, so it is capped at the declared length: 200 in a list of 16
    // converts 16.
    n = std::min<uint32_t>(n, r.count);
    return ConvError::None;
}

ConvError convert_rows(const FieldTable &t, uint8_t *base, size_t len, Dir dir);

ConvError convert_row(const FieldRow &r, uint32_t n, uint8_t *base, size_t len, Dir dir) {
    const size_t size = elem_size(r);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = r.offset + size_t{i} * r.stride;
        // An element that would cross the end stops the list without an error; a short record is
        // converted as far as whole elements reach.
        if (at + size > len)
            return ConvError::None;
        uint8_t *p = base + at;
        switch (r.kind) {
        case FieldKind::Be16:
            store_u16(p, dir == Dir::ToBoard ? host_to_be16(load_u16(p)) : be16_to_host(load_u16(p)));
            break;
        case FieldKind::Be32:
            store_u32(p, dir == Dir::ToBoard ? host_to_be32(load_u32(p)) : be32_to_host(load_u32(p)));
            break;
        case FieldKind::Group:
            if (ConvError e = convert_rows(*r.group, p, std::min(len - at, size), dir); e != ConvError::None)
                return e;
            break;
        case FieldKind::Select: {
            // The tag stays as it is; its table covers the whole record.
            const uint32_t tag = load_u32(p);
            const Choice *c = std::find_if(r.choices, r.choices + r.n_choices, [tag](const Choice &x) { return x.tag == tag; });
            if (c == r.choices + r.n_choices)
                return ConvError::BadTag;
            // The selected table takes its counts only now, so towards the board a count it uses
            // must not have been swapped by an earlier row of the outer table.
            if (c->table)
                if (ConvError e = convert_rows(*c->table, base, len, dir); e != ConvError::None)
                    return e;
            break;
        }
        }
    }
    return ConvError::None;
}

ConvError convert_rows(const FieldTable &t, uint8_t *base, size_t len, Dir dir) {
    len = std::min<size_t>(len, t.size);
    const size_t rows = std::min<size_t>(t.n_rows, kMaxRows);
    if (dir == Dir::ToBoard) {
        // Every count is taken before any field of this record is swapped.
        uint32_t n[kMaxRows];
        ConvError err[kMaxRows];
        // On a little-endian host a 16-bit count of 3 would read as 768 once swapped, hence the
        // separate pass. Errors are kept per row and returned when that row's turn comes, after
        // the rows before it were converted.
        for (size_t i = 0; i < rows; ++i)
            err[i] = elements(base, len, t.rows[i], n[i]);
        for (size_t i = 0; i < rows; ++i) {
            if (err[i] != ConvError::None)
                return err[i];
            if (ConvError e = convert_row(t.rows[i], n[i], base, len, dir); e != ConvError::None)
                return e;
        }
        return ConvError::None;
    }
    // From the board the counts are fields like the others: swap them first, then the lists.
    for (size_t i = 0; i < rows; ++i)
        if (t.rows[i].count_at < 0)
            if (ConvError e = convert_row(t.rows[i], t.rows[i].count, base, len, dir); e != ConvError::None)
                return e;
    // The counts are in host order by now, provided a row without a count of its own covers each
    // multi-byte one. Rows with fixed lengths were converted first even if they stand later in the
    // table, and remain so when a page fails here.
    for (size_t i = 0; i < rows; ++i) {
        if (t.rows[i].count_at < 0)
            continue;
        uint32_t n = 0;
        if (ConvError e = elements(base, len, t.rows[i], n); e != ConvError::None)
            return e;
        if (ConvError e = convert_row(t.rows[i], n, base, len, dir); e != ConvError::None)
            return e;
    }
    return ConvError::None;
}

} // namespace

ConvError convert(const FieldTable &t, uint8_t *record, size_t len, Dir dir) { return convert_rows(t, record, len, dir); }

bool table_fits(const FieldTable &t) {
    if (t.n_rows > kMaxRows)
        return false;
    for (size_t i = 0; i < t.n_rows; ++i) {
        const FieldRow &r = t.rows[i];
        const size_t size = elem_size(r);
        // Elements closer together than their size would overlap and have shared bytes swapped
        // twice. Rejecting a count of 0 also keeps the count - 1 below from wrapping.
        if (r.count == 0 || size == 0 || (r.count > 1 && r.stride < size))
            return false;
        // The end of the last element decides: offset 4, three elements, stride 4 and size 2 need
        // 14 bytes.
        if (r.offset + size_t{r.count - 1u} * r.stride + size > t.size)
            return false;
        if (r.count_at >= 0 && (r.count_size != 1 && r.count_size != 2 && r.count_size != 4))
            return false;
        if (r.count_at >= 0 && static_cast<size_t>(r.count_at) + r.count_size * ((r.flags & kPage) ? 2u : 1u) > t.size)
            return false;
        if (r.kind == FieldKind::Group && (!r.group || !table_fits(*r.group)))
            return false;
        if (r.kind == FieldKind::Select) {
            if (!r.choices || r.n_choices == 0)
                return false;
            // A choice's table is walked over this same record, so it may be smaller but not
            // larger. The check follows groups and choices recursively, so a table must not lead
            // back to itself.
            for (size_t c = 0; c < r.n_choices; ++c)
                if (r.choices[c].table && (r.choices[c].table->size > t.size || !table_fits(*r.choices[c].table)))
                    return false;
        }
    }
    return true;
}

void map_fields(const MapTable &t, uint8_t *record, uint8_t *payload, size_t payload_len, Dir dir) {
    // Only the payload's real length is passed in; the caller must provide record_size bytes of
    // record.
    payload_len = std::min<size_t>(payload_len, t.payload_size);
    for (size_t i = 0; i < t.n_rows; ++i) {
        const MapRow &r = t.rows[i];
        const size_t size = r.kind == MapKind::Byte ? 1 : r.kind == MapKind::Be16 ? 2 : 4;
        for (size_t k = 0; k < r.count; ++k) {
            const size_t ro = r.record + k * r.record_stride, po = r.payload + k * r.payload_stride;
            // Skips this field alone and goes on, as later ones may lie at lower offsets.
            if (ro + size > t.record_size || po + size > payload_len)
                continue;
            const uint8_t *from = dir == Dir::ToBoard ? record + ro : payload + po;
            uint8_t *to = dir == Dir::ToBoard ? payload + po : record + ro;
            switch (r.kind) {
            case MapKind::Byte:
                *to = *from;
                break;
            case MapKind::Be16:
                store_u16(to, dir == Dir::ToBoard ? host_to_be16(load_u16(from)) : be16_to_host(load_u16(from)));
                break;
            case MapKind::Be32:
                store_u32(to, dir == Dir::ToBoard ? host_to_be32(load_u32(from)) : be32_to_host(load_u32(from)));
                break;
            }
        }
    }
}

} // namespace conv
} // namespace qb
