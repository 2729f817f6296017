// The scanner's engine: the parsed file, its section structure, the lookups and the value
// conversions. keyscan.cpp wraps it in the C interface; the fuzz target drives it directly.
#ifndef KEYSCAN_SCAN_CORE_H
#define KEYSCAN_SCAN_CORE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keyscan {

constexpr size_t kMaxFileBytes = 16u << 20;

struct Line {
    int handle = 0;                  // line number in the file, from 1
    std::string keyword;             // upper case
    std::vector<std::string> fields; // the value fields, quotes removed
    bool bad = false;                // unterminated quote or text glued to a closing quote
    bool is_end = false;
    bool opens = false;              // a section or block line
    int parent = -1;                 // enclosing section or block line (an END: that of the one it closes)
    int close = -1;                  // opener: index of its END; without one, of the line that ended it
    bool unterminated = false;       // opener ended by the next section line or the end of the file
    int closes = -1;                 // END: the opener it closes, -1 for a stray END
};

class Config {
public:
    // Splits the text into lines and builds the section structure.
    void parse(std::string_view text);

    // Index of the line that a lookup of keyword (upper case) from the context handle finds, or -1.
    int find(std::string_view keyword, int context) const;

    const std::vector<Line> &lines() const { return lines_; }

private:
    int index_of(int handle) const;
    int scan(std::string_view keyword, int from, int limit) const;

    std::vector<Line> lines_;
};

// Converts the value of a line for a value type; dest may be NULL (check only). 1 ok, -1 malformed.
int convert(const Line &line, int type, void *dest);

// Numbers: decimal or 0x hexadecimal, optional sign when signed_ok. Stores the 32-bit pattern.
bool parse_number(std::string_view text, bool signed_ok, uint32_t &out);

// Three-field point code "a-b-c" or "a.b.c": 0 ok (fields in f), -1 not that form, -2 a field above
// 32 bits.
int parse_pc_fields(std::string_view text, uint32_t f[3]);

// Upper-cases ASCII letters.
std::string upper(std::string_view text);

} // namespace keyscan

#endif
