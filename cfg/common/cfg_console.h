// The console core that sccpkit and m3uakit share: the prompt flushed before each read, whole
// lines of which the first N characters are used, trailing control characters removed, upper-cased
// tokens, and {word, value} tables that end with their fallback row.
#ifndef CFG_CONSOLE_H
#define CFG_CONSOLE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace cfgl {

// Writes the prompt (composed first) and flushes standard output, so that it shows before the
// read waits.
void prompt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads one whole line from in: its first size - 1 characters go to buf (NUL-terminated), the rest
// up to the newline is dropped. False at the end of input with nothing read.
bool read_line(FILE *in, char *buf, size_t size);

// Removes every trailing character below the blank.
void strip_trailing(char *line);

// Splits line in place at blanks and tabs into at most max tokens, upper-casing letters; the text
// after the last token taken is ignored. Returns the count.
size_t tokenize(char *line, char **tokens, size_t max);

// A {word, value} row. Tables end with a fallback row: its word names values not in the table (or
// is nullptr, where a table has none) and its value answers words not in it.
struct NameValue {
    const char *word;
    int value;
};

// The value of an exact word, or the fallback row's value.
template <size_t N> int value_of(const NameValue (&t)[N], const char *word) {
    for (size_t i = 0; i + 1 < N; ++i)
        if (std::strcmp(t[i].word, word) == 0)
            return t[i].value;
    return t[N - 1].value;
}
// True when the word is in the table (the fallback row not counted); the value in v.
template <size_t N> bool find_word(const NameValue (&t)[N], const char *word, int &v) {
    for (size_t i = 0; i + 1 < N; ++i)
        if (std::strcmp(t[i].word, word) == 0) {
            v = t[i].value;
            return true;
        }
    return false;
}
// The word of a value, or the fallback row's word.
template <size_t N> const char *name_of(const NameValue (&t)[N], int value) {
    for (size_t i = 0; i + 1 < N; ++i)
        if (t[i].value == value)
            return t[i].word;
    return t[N - 1].word;
}

} // namespace cfgl

#endif
