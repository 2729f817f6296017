// The loaders' shared helpers.
#include "cfg_load.h"

#include <climits>
#include <cstdarg>

namespace cfgl {

void vout(FILE *f, const char *fmt, va_list ap) {
    // A longer line is cut to 1023 characters, a newline at its end included.
    char line[1024];
    std::vsnprintf(line, sizeof line, fmt, ap);
    std::fputs(line, f);
}

void out(FILE *f, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vout(f, fmt, ap);
    va_end(ap);
}

bool whole_number(const char *text, bool sign_ok, long long &v) {
    if (!text)
        return false;
    const char *p = text;
    bool negative = false;
    if (sign_ok && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    unsigned long long n = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const unsigned d = static_cast<unsigned>(*p - '0');
        // Tested before multiplying, since n * 10 + d could wrap round to a small number that
        // passes a range check. Once n is ULLONG_MAX the test holds for each further digit, so it
        // stays there.
        n = n > (ULLONG_MAX - d) / 10 ? ULLONG_MAX : n * 10 + d;
    }
    const unsigned long long top = static_cast<unsigned long long>(LLONG_MAX);
    // A magnitude above LLONG_MAX is never negated: it becomes LLONG_MIN or LLONG_MAX directly.
    v = negative ? (n > top ? LLONG_MIN : -static_cast<long long>(n)) : (n > top ? LLONG_MAX : static_cast<long long>(n));
    return true;
}

bool load_options(int argc, char **argv, bool (*board)(const char *text), std::string &file) {
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "-b") {
            // The board reader runs at once, so a later -b replaces an earlier one, and options
            // before a bad word have already taken effect when false is returned.
            if (i + 1 >= argc || !board(argv[i + 1]))
                return false;
            ++i;
        } else if (opt == "-d") {
            CDebug = 1;
        } else if (opt == "-f") {
            if (i + 1 >= argc)
                return false;
            file = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

int find_next(const char *keyword, int type, void *dest, int context, bool &valid, bool &lost) {
    valid = false;
    lost = false;
    int h = getcfgval(keyword, type, dest, context);
    if (h > 0) {
        valid = true;
        return h;
    }
    if (h == 0)
        return 0;
    // The value did not read as the wanted type. Reading the same line as a word can still give
    // its handle, which is returned with valid false; dest must then not be used.
    char word[CFG_WORD_MAX + 1];
    h = getcfgval(keyword, CFG_TYPE_WORD, word, context);
    if (h > 0)
        return h;
    lost = true;
    return 0;
}

void flag(const char *keyword, uint8_t &field, int context) {
    int32_t v;
    // Any nonzero value is stored as 1.
    if (get(keyword, CFG_TYPE_BOOL, &v, context))
        field = static_cast<uint8_t>(v != 0);
}

void point_code(const char *keyword, uint32_t &field, int context) {
    uint32_t v;
    if (get(keyword, CFG_TYPE_PC, &v, context))
        field = v;
}

} // namespace cfgl
