// Small text helpers of the simulator's programs and command language.
#ifndef QBSIM_UTIL_H
#define QBSIM_UTIL_H

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qbsim {

// A whole word as an unsigned 32-bit number, decimal or 0x-hex.
inline bool parse_number(const std::string &s, uint32_t &v) {
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || n > 0xFFFFFFFFull)
        return false;
    v = static_cast<uint32_t>(n);
    return true;
}

// Bytes as lower-case hex digits, two a byte, nothing between.
inline std::string hex_text(const std::vector<uint8_t> &b) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(b.size() * 2);
    for (uint8_t c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Hex digits to bytes; blanks between pairs are allowed. False on anything else or an odd count.
inline bool parse_hex_text(std::string_view text, std::vector<uint8_t> &out) {
    out.clear();
    int hi = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return hi < 0;
}

} // namespace qbsim

#endif
