// The console core.
#include "cfg_console.h"

#include <cctype>
#include <cstdarg>

namespace cfgl {

void prompt(const char *fmt, ...) {
    // A longer prompt is cut to 255 characters.
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fputs(line, stdout);
    std::fflush(stdout);
}

bool read_line(FILE *in, char *buf, size_t size) {
    size_t n = 0;
    int c;
    bool any = false;
    // A full buffer does not end the loop: the rest of the line is read and dropped, so that it
    // cannot turn up as the next line. With size 4, "abcdef" gives "abc".
    while ((c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (n + 1 < size)
            buf[n++] = static_cast<char>(c);
    }
    if (size)
        buf[n] = '\0';
    return any;
}

void strip_trailing(char *line) {
    size_t n = std::strlen(line);
    // The cast keeps bytes from 0x80 up, which would be negative and below the blank where char is
    // signed.
    while (n > 0 && static_cast<unsigned char>(line[n - 1]) < ' ')
        line[--n] = '\0';
}

size_t tokenize(char *line, char **tokens, size_t max) {
    size_t count = 0;
    char *p = line;
    while (*p && count < max) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        // Tokens point into line itself, so they last only as long as it does.
        tokens[count++] = p;
        while (*p && *p != ' ' && *p != '\t') {
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
            ++p;
        }
        if (*p)
            *p++ = '\0';
    }
    return count;
}

} // namespace cfgl
