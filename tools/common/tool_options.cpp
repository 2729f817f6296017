/*
 * Turns the decimal text of an option into a long: option_number finds where the digits are, and
 * read_number converts them.
 */
#include "tool_options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace qbtool {

long read_number(const char *s) {
    errno = 0;
    long v = std::strtol(s, nullptr, 10);
    if (errno == ERANGE)
        v = v < 0 ? LONG_MIN : LONG_MAX;
    return v;
}

long option_number(int argc, char **argv, int &i, const char *missing) {
    const char *w = argv[i];
    if (std::isdigit(static_cast<unsigned char>(w[2])))
        return read_number(w + 2);
    // The digit test also turns down a sign, so -5 as the next word ends the program.
    if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])))
        return read_number(argv[++i]);
    std::printf("%s", missing);
    std::exit(1);
}

} // namespace qbtool
