/*
 * Turns the text of a keyword file into a list of lines linked to their sections, answers context
 * lookups over that list and converts a line's fields to typed values. Config::parse splits the
 * text and tracks open sections on a stack; Config::find then follows the links it left, and
 * convert needs just the line found. A line has two numbers: its handle, the 1-based line number
 * in the file that callers see, and its index in lines_, which the links use. The two drift apart
 * as blank and comment lines are counted but not stored. Keywords are stored in upper case and
 * compared exactly, so callers must pass them in upper case.
 */
#include "scan_core.h"

#include <array>
#include <cstring>

#include "keyscan.h"

namespace keyscan {
namespace {

// Section keywords of the top level and the block keywords that open nested blocks directly inside
// them.
struct SectionKind {
    // An empty entry in blocks means that the section has no nested blocks; is_block_of skips it.
    std::string_view keyword;
    std::array<std::string_view, 1> blocks;
};
constexpr SectionKind kSections[] = {
    {"USER_SAP", {"ALT_OPC"}}, {"NSAP", {}},    {"ADDRESS", {}}, {"ROUTE", {"SSN"}},
    {"LINK", {}},              {"LINK_SET_DESCRIPTOR", {}},      {"CIRCUIT", {}},
};

const SectionKind *section_kind(std::string_view keyword) {
    for (const auto &k : kSections)
        if (k.keyword == keyword) return &k;
    return nullptr;
}

bool is_block_of(std::string_view section, std::string_view keyword) {
    const SectionKind *k = section_kind(section);
    if (!k) return false;
    for (auto b : k->blocks)
        if (!b.empty() && b == keyword) return true;
    return false;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
// separators.
inline bool is_sep(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Splits one line into fields; a comment ends it. Returns false on a quoting error (the fields read
// so far are kept, so the keyword is still known).
bool split_fields(std::string_view s, std::vector<std::string> &out) {
    size_t i = 0;
    const size_t n = s.size();
    while (true) {
        while (i < n && is_sep(s[i])) ++i;
        // "#" is tested only at the start of a field, so a#b is one field and no comment.
        if (i >= n || s[i] == '#') return true;
        if (s[i] == '"') {
            size_t end = s.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            // The quotes are dropped and not remembered. A pair of quotes with nothing between
            // them still adds an empty field, which the value parsers must expect.
            out.emplace_back(s.substr(i + 1, end - i - 1));
            i = end + 1;
            // Text directly after the closing quote is an error, but the quoted field has already
            // been added to out.
            if (i < n && !is_sep(s[i])) return false;
            continue;
        }
        size_t start = i;
        while (i < n && !is_sep(s[i])) ++i;
        out.emplace_back(s.substr(start, i - start));
    }
}

// Only a is folded; b must already be in upper case.
bool ieq(std::string_view a, std::string_view b) { return upper(a) == b; }

// Port "T<n>", "S<n>" or "R": kind << 8 | n.
bool parse_port(std::string_view t, uint32_t &out) {
    if (t.empty()) return false;
    char c = t[0];
    if (c == 'R' || c == 'r') {
        if (t.size() != 1) return false;
        out = CFG_PORT_R << 8;
        return true;
    }
    uint32_t kind;
    if (c == 'T' || c == 't')
        kind = CFG_PORT_T;
    else if (c == 'S' || c == 's')
        kind = CFG_PORT_S;
    else
        return false;
    std::string_view digits = t.substr(1);
    // Three digits at most keep n below 1000, so it cannot overflow. "T12" gives 4 << 8 | 12 =
    // 0x40C, "T007" is accepted and "T0255" is refused for its length.
    if (digits.empty() || digits.size() > 3) return false;
    uint32_t n = 0;
    for (char d : digits) {
        if (d < '0' || d > '9') return false;
        n = n * 10 + static_cast<uint32_t>(d - '0');
    }
    if (n > 255) return false;
    out = kind << 8 | n;
    return true;
}

// Point code of a file: dotted 8-8-8 ("1.2.3"), dashed 3-8-3 ("1-2-3", ITU), or a plain unsigned
// number.
bool parse_file_pc(std::string_view t, uint32_t &out) {
    uint32_t f[3];
    int r = parse_pc_fields(t, f);
    if (r == 0) {
        // parse_pc_fields accepts one kind of separator per text, so a single dash proves the
        // dashed form.
        const bool itu = t.find('-') != std::string_view::npos;
        const uint32_t outer = itu ? 7 : 255;
        if (f[0] > outer || f[1] > 255 || f[2] > outer) return false;
        out = itu ? (f[0] << 11 | f[1] << 3 | f[2]) : (f[0] << 16 | f[1] << 8 | f[2]);
        return true;
    }
    if (r == -2) return false;
    // Reached for a text without a separator and also for a broken one such as "1-2"; parse_number
    // refuses the latter at its dash.
    return parse_number(t, false, out);
}

// f holds all value fields, the value itself first. This is also the check on the field count for
// the two types with a qualifier: a third field fails here.
bool parse_qualifier(const std::vector<std::string> &f, uint8_t &q) {
    q = 0;
    if (f.size() == 1) return true;
    uint32_t v;
    if (f.size() != 2 || !parse_number(f[1], false, v) || v > 255) return false;
    q = static_cast<uint8_t>(v);
    return true;
}

// memcpy puts no alignment demand on dest; a null dest makes the lookup a mere check of the value.
void store_u32(void *dest, uint32_t v) {
    if (dest) std::memcpy(dest, &v, sizeof v);
}

void store_qual(void *dest, uint8_t q) {
    if (dest) static_cast<uint8_t *>(dest)[4] = q;
}

} // namespace

std::string upper(std::string_view text) {
    std::string s(text);
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Writes out only on success. Negative values are stored as their bit pattern: "-1" gives
// 0xFFFFFFFF, the same as "4294967295". "0x" without digits falls to the decimal branch and is
// refused at the x.
bool parse_number(std::string_view t, bool signed_ok, uint32_t &out) {
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        if (!signed_ok) return false;
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return false;
    uint64_t v = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t.remove_prefix(2);
        for (char c : t) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            v = v * 16 + static_cast<uint64_t>(d);
            // Checked after each digit, so v is at most 32 bits wide before the next
            // multiplication and the 64-bit value cannot wrap.
            if (v > 0xFFFFFFFFull) return false;
        }
    } else {
        for (char c : t) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<uint64_t>(c - '0');
            if (v > 0xFFFFFFFFull) return false;
        }
    }
    if (neg) {
        if (v > 0x80000000ull) return false;
        out = static_cast<uint32_t>(0u - static_cast<uint32_t>(v));
    } else {
        out = static_cast<uint32_t>(v);
    }
    return true;
}

// The first "-" or "." sets the separator, and the other one then counts as a bad character:
// "1.2-3" gives -1. f may be partly written when the result is not 0.
int parse_pc_fields(std::string_view t, uint32_t f[3]) {
    char sep = 0;
    for (char c : t)
        if (c == '-' || c == '.') {
            sep = c;
            break;
        }
    if (!sep) return -1;
    int field = 0;
    uint64_t v = 0;
    size_t digits = 0;
    bool overflow = false;
    // Runs one step past the end so that the last field is closed by the same code as the others.
    for (size_t i = 0; i <= t.size(); ++i) {
        if (i == t.size() || t[i] == sep) {
            if (digits == 0 || field > 2) return -1;
            f[field++] = static_cast<uint32_t>(v);
            v = 0;
            digits = 0;
            continue;
        }
        char c = t[i];
        if (c < '0' || c > '9') return -1;
        ++digits;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) {
            // Parsing goes on after an overflow, so a later syntax error still gives -1 and not
            // -2. Clamping v keeps the next multiplication within 64 bits.
            overflow = true;
            v = 0xFFFFFFFFull;
        }
    }
    if (field != 3) return -1;
    return overflow ? -2 : 0;
}

void Config::parse(std::string_view text) {
    lines_.clear();
    std::vector<int> open; // stack of open section and block lines
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view raw = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Counted before blank lines are skipped, so that handles match the line numbers of the
        // file.
        ++number;

        Line line;
        line.handle = number;
        std::vector<std::string> fields;
        line.bad = !split_fields(raw, fields);
        if (fields.empty()) continue; // blank, comment, or a quoting error before any keyword
        line.keyword = upper(fields.front());
        fields.erase(fields.begin());
        line.fields = std::move(fields);
        line.is_end = line.keyword == "END";

        const int index = static_cast<int>(lines_.size());
        if (line.is_end) {
            if (!open.empty()) {
                // An END closes the innermost open line and takes that line's parent, which puts
                // it at the level of the section or block it ends, not inside it.
                int o = open.back();
                open.pop_back();
                lines_[o].close = index;
                line.closes = o;
                line.parent = lines_[o].parent;
            }
        } else {
            // A section line inside an open section: that section lacks its END. It ends here, so
            // that its END is reported missing instead of the next section's END being taken for it.
            if (!open.empty() && section_kind(line.keyword) &&
                !(open.size() == 1 && is_block_of(lines_[open.front()].keyword, line.keyword))) {
                for (int o : open) {
                    // For a section without an END, close is the index of the first line after it;
                    // for a terminated one it is the index of the END itself. find relies on
                    // unterminated to tell them apart.
                    lines_[o].close = index;
                    lines_[o].unterminated = true;
                }
                open.clear();
            }
            line.parent = open.empty() ? -1 : open.back();
            if (open.empty())
                line.opens = section_kind(line.keyword) != nullptr;
            else
                line.opens = open.size() == 1 && is_block_of(lines_[open.front()].keyword, line.keyword);
            // The index is pushed before the line itself is stored below. The stack holds at most
            // two entries, a section and one block, as nothing opens inside a block.
            if (line.opens) open.push_back(index);
        }
        lines_.push_back(std::move(line));
    }
    for (int o : open) {
        lines_[o].close = static_cast<int>(lines_.size());
        lines_[o].unterminated = true;
    }
}

// The binary search works because handles rise strictly with the index. The handle of a blank or
// comment line gives -1.
int Config::index_of(int handle) const {
    size_t lo = 0, hi = lines_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (lines_[mid].handle < handle)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < lines_.size() && lines_[lo].handle == handle) return static_cast<int>(lo);
    return -1;
}

int Config::scan(std::string_view keyword, int from, int limit) const {
    for (int j = from; j < limit; ++j)
        if (lines_[j].keyword == keyword) return j;
    return -1;
}

int Config::find(std::string_view keyword, int context) const {
    const int n = static_cast<int>(lines_.size());
    if (context == 0) return scan(keyword, 0, n);
    const int at = index_of(context);
    if (at < 0) return -1;
    if (keyword == "END") {
        // The first END after the line, within the section that holds it.
        int top = at;
        while (lines_[top].parent >= 0) top = lines_[top].parent;
        if (!lines_[top].opens) return scan(keyword, at + 1, n); // top level, a section's END included
        const Line &t = lines_[top];
        // The END of a terminated section is itself a valid answer, hence the + 1. Without an END,
        // close is already the line after the section and must stay out.
        return scan(keyword, at + 1, t.unterminated ? t.close : t.close + 1);
    }

    // The line itself, the section or block that an END closes, or an enclosing one, of this kind:
    // the next one at its level.
    const Line &l = lines_[at];
    int frame = l.is_end ? l.closes : at;
    while (frame >= 0 && lines_[frame].keyword != keyword) frame = lines_[frame].parent;
    if (frame >= 0) {
        const Line &f = lines_[frame];
        const int parent = f.parent;
        const int from = f.opens ? (f.unterminated ? f.close : f.close + 1) : frame + 1;
        const int limit = parent >= 0 ? lines_[parent].close : n;
        // Comparing the parent skips lines of the same keyword that lie deeper, inside other
        // sections or blocks.
        for (int j = from; j < limit; ++j)
            if (lines_[j].keyword == keyword && lines_[j].parent == parent) return j;
        return -1;
    }

    // Otherwise within the section of the line.
    if (l.opens) return scan(keyword, at + 1, l.close);
    // For the END of a block the parent is the enclosing section, so the search goes on behind the
    // block up to that section's end.
    const int container = l.parent;
    return scan(keyword, at + 1, container >= 0 ? lines_[container].close : n);
}

// Returns 1 or -1 and writes dest only after all checks of the type have passed, so a refused
// value leaves it untouched.
int convert(const Line &line, int type, void *dest) {
    if (line.is_end || type == CFG_TYPE_ANY) return 1;
    const auto &f = line.fields;
    // From here on f[0] exists, which the cases below rely on.
    if (line.bad || f.empty()) return -1;
    uint32_t v;
    uint8_t q;
    switch (type) {
    case CFG_TYPE_INT:
        if (f.size() != 1 || !parse_number(f[0], true, v)) return -1;
        store_u32(dest, v);
        return 1;
    case CFG_TYPE_NUM_QUAL:
        if (!parse_number(f[0], true, v) || !parse_qualifier(f, q)) return -1;
        store_u32(dest, v);
        store_qual(dest, q);
        return 1;
    case CFG_TYPE_WORD:
        if (f.size() != 1 || f[0].size() > CFG_WORD_MAX) return -1;
        // Copies the terminating NUL too, so dest needs up to 80 bytes.
        if (dest) std::memcpy(dest, f[0].c_str(), f[0].size() + 1);
        return 1;
    case CFG_TYPE_PC:
        if (f.size() != 1 || !parse_file_pc(f[0], v)) return -1;
        store_u32(dest, v);
        return 1;
    case CFG_TYPE_BOOL:
        if (f.size() != 1) return -1;
        if (ieq(f[0], "TRUE"))
            v = 1;
        else if (ieq(f[0], "FALSE"))
            v = 0;
        else
            return -1;
        store_u32(dest, v);
        return 1;
    case CFG_TYPE_PORT:
        if (f.size() != 1 || !parse_port(f[0], v)) return -1;
        store_u32(dest, v);
        return 1;
    case CFG_TYPE_PC_QUAL:
        if (!parse_file_pc(f[0], v) || !parse_qualifier(f, q)) return -1;
        store_u32(dest, v);
        store_qual(dest, q);
        return 1;
    case CFG_TYPE_LINK:
        if (f.size() != 1) return -1;
        // A port starts with a letter and a number with a digit, so the order of the two attempts
        // cannot confuse them. "T5" gives 0x405 and "5" gives 0x10005.
        if (parse_port(f[0], v)) {
            store_u32(dest, v);
            return 1;
        }
        if (!parse_number(f[0], false, v) || v > 255) return -1;
        store_u32(dest, 0x10000u | v);
        return 1;
    default:
        return -1;
    }
}

} // namespace keyscan
