// What the loaders and consoles share: composed output lines, strict number reading, the loaders'
// command line, keyword readers over the configuration scanner and the walk over the sections of
// one keyword.
#ifndef CFG_LOAD_H
#define CFG_LOAD_H

#include "keyscan.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cfgl {

// Composes the whole line first and writes it unchanged: text from a file or an operator is an
// argument, never the format.
void out(FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void vout(FILE *f, const char *fmt, va_list ap);

// The whole text as a decimal integer: optional sign (when sign_ok), digits, nothing after them.
// A value beyond the 64-bit range saturates (it is out of any range the caller checks).
bool whole_number(const char *text, bool sign_ok, long long &v);

// The loaders' command line: "-b <board>" (board reads the number, false when it is none), "-d"
// (the scanner's debugging output), "-f <file>". False at the first other word or missing value.
bool load_options(int argc, char **argv, bool (*board)(const char *text), std::string &file);

// A keyword's value: true when the line is there and well formed.
inline bool get(const char *keyword, int type, void *dest, int context) {
    return getcfgval(keyword, type, dest, context) > 0;
}

// The first END after context (0 when there is none).
inline int end_of(int context) {
    const int e = getcfgval("END", CFG_TYPE_INT, nullptr, context);
    return e > 0 ? e : 0;
}

// The next line of a section or repeated keyword from context, with its value. The handle is
// found even when the value is malformed (valid is then false), so that the lines after it can
// still be reached. 0: none left. lost: a malformed line whose handle cannot be had (no value, or
// more fields than a word) ended the search.
int find_next(const char *keyword, int type, void *dest, int context, bool &valid, bool &lost);

// Readers into record fields: an absent or malformed line keeps the field.
void flag(const char *keyword, uint8_t &field, int context);
template <typename T> void integer(const char *keyword, T &field, int context) {
    int32_t v;
    if (get(keyword, CFG_TYPE_INT, &v, context))
        field = static_cast<T>(v);
}
void point_code(const char *keyword, uint32_t &field, int context);

// How a walk over sections ended.
enum class WalkEnd {
    Done,      // no further section line
    Malformed, // a section line with a malformed value (only when malformed lines are not skipped)
    Lost,      // a malformed line without a handle ended the search
    Stopped,   // the body asked to stop
};

// Walks the section lines of one keyword in file order, the value read into dest. body(handle)
// handles one section and returns the context to search the next one from (its END, or the
// section line to skip it), or 0 to stop. With skip_malformed a section line whose value is
// malformed counts as absent and the search goes on past it. lost_from, when given, receives the
// context of the search that a lost line ended.
template <typename Body>
WalkEnd walk_sections(const char *keyword, int type, void *dest, bool skip_malformed, Body body,
                      int *lost_from = nullptr) {
    int from = 0;
    for (;;) {
        bool valid = true, lost = false;
        const int h = skip_malformed ? find_next(keyword, type, dest, from, valid, lost)
                                     : getcfgval(keyword, type, dest, from);
        if (lost) {
            if (lost_from)
                *lost_from = from;
            return WalkEnd::Lost;
        }
        if (h == 0)
            return WalkEnd::Done;
        if (h < 0)
            return WalkEnd::Malformed;
        if (!valid) {
            from = h;
            continue;
        }
        from = body(h);
        if (from <= 0)
            return WalkEnd::Stopped;
    }
}

} // namespace cfgl

#endif
