// Small text helpers of the simulator's programs and command language.
#ifndef QBSIM_UTIL_H
#define QBSIM_UTIL_H

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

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

} // namespace qbsim

#endif
