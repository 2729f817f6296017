// The simulator's answer to a request of the hot-swap stand-in: "ok <result> [values...]" on its
// first line, decimal numbers separated by blanks.
#ifndef HOTSWAP_ANSWER_H
#define HOTSWAP_ANSWER_H

#include "hotswap.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// A whole word as a decimal u32.
inline bool hotswapNumber(const std::string &w, uint32_t &v) {
    if (w.empty() || w.size() > 10 || w[0] < '0' || w[0] > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(w.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n > 0xFFFFFFFFull)
        return false;
    v = static_cast<uint32_t>(n);
    return true;
}

// The answer's result, and on 0 its first count values; HOTSWAP_ERR_NOSERVICE when the text is
// not such an answer or lacks the values.
inline int hotswapParseAnswer(const std::string &answer, std::vector<uint32_t> &values, size_t count) {
    std::istringstream in(answer.substr(0, answer.find('\n')));
    std::string w;
    uint32_t result = 0;
    if (!(in >> w) || w != "ok" || !(in >> w) || !hotswapNumber(w, result))
        return HOTSWAP_ERR_NOSERVICE;
    if (result != 0)
        return result > 0x7FFFFFFFu ? HOTSWAP_ERR_NOSERVICE : static_cast<int>(result);
    values.assign(count, 0);
    for (size_t i = 0; i < count; ++i)
        if (!(in >> w) || !hotswapNumber(w, values[i]))
            return HOTSWAP_ERR_NOSERVICE;
    return 0;
}

#endif
