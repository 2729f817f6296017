// The command interpreter of boardcfg: see cmd_interp.h.
#include "cmd_interp.h"
#include "boardcfg.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace boardcfg {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// The cast is needed because isxdigit is undefined for negative values, which a plain char above
// 0x7F can have.
bool hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// strtoul as the 32-bit host gives it: a magnitude beyond 32 bits is ULONG_MAX (0xFFFFFFFF), not
// its low word, so a long number never turns into a small one.
uint32_t strtoul32(const char *s, int base) {
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    const unsigned long long v = std::strtoull(s, nullptr, base);
    const bool negative = s[0] == '-';
    // strtoull returns "-1" as the 64-bit wrap of 1. Negating it again gives the magnitude 1,
    // which passes the limit, and the low word returned is 0xFFFFFFFF.
    const unsigned long long magnitude = negative ? 0 - v : v;
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

// Cuts at 35 characters so that the terminator fits; taking the array by reference keeps its real
// size available to sizeof.
void copy_text(char (&dst)[36], const char *src, size_t n) {
    n = n < sizeof dst - 1 ? n : sizeof dst - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Number and kind of one word (of n characters, not NUL-ended).
void parse_word(const char *w, size_t n, CommandToken &t) {
    // Only the first "=" splits the word: "xp0=$1F" gives the text "xp0" and the number "$1F",
    // stored as 31. Without one, the whole word is both text and number.
    const char *eq = static_cast<const char *>(std::memchr(w, '=', n));
    const std::string num = eq ? std::string(eq + 1, w + n) : std::string(w, n);
    copy_text(t.text, w, eq ? static_cast<size_t>(eq - w) : n);
    t.kind = eq ? kNameValue : kWord;

    const char *s = num.c_str();
    // Decimal unless a prefix says otherwise, so "010" is ten, not eight. A prefix counts only
    // when a digit of its base follows; a lone "$" stays a word.
    int base = 10;
    if (s[0] == '$' && hex_digit(s[1])) {
        base = 16;
        s += 1;
    } else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hex_digit(s[2])) {
        base = 16;
        s += 2;
    } else if (s[0] == '%' && (s[1] == '0' || s[1] == '1')) {
        base = 2;
        s += 1;
    }
    const uint32_t v = strtoul32(s, base);
    // A nonzero result proves that digits were read. Zero proves nothing, since strtoull also
    // returns it for text such as "esf", so that case is examined below.
    if (v != 0) {
        t.value = v;
        if (!eq)
            t.kind = kNumber;
        return;
    }
    // Zero: a number only when nothing but "0" follows the prefix.
    bool zeros = true;
    // "0", "000" and "$0" pass as numbers, while "esf" becomes a word. "xp0=abc" becomes a word
    // too, despite its "=".
    for (const char *p = s; *p; ++p)
        zeros = zeros && *p == '0';
    t.value = 0;
    if (zeros)
        t.kind = eq ? kNameValue : kNumber;
    else
        t.kind = kWord;
}

// Copies at most size - 1 characters and ends the result with NUL, so size must be at least 1. The
// source text is left as typed.
const char *lower(const char *text, char *buf, size_t size) {
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i)
        buf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    buf[i] = '\0';
    return buf;
}

// Only the typed text is lowered, so names in command_set must be in lower case to be found, and
// rows before the end row need a non-null name. The buffer matches the token text size, so nothing
// more is cut.
const CommandRow *find_row(const char *text) {
    char low[36];
    lower(text, low, sizeof low);
    for (const CommandRow *r = command_set; r->type != kEndRow; ++r)
        if (std::strcmp(r->name, low) == 0)
            return r;
    return nullptr;
}

} // namespace

void cmdParseLine(const char *line, CommandLine &out) {
    std::memset(&out, 0, sizeof out);
    // Points into out itself; a plain copy of the structure would still point at the tokens of the
    // original.
    out.first = out.tokens;
    const char *p = line;
    while (*p && blank(*p))
        ++p;
    // A line starting with "#" or "!" is a comment and gives a count of 0. Later in the line "!"
    // is ordinary text, as in "!alm".
    if (*p == '\0' || *p == '#' || *p == '!')
        return;
    // Words beyond kMaxWords are dropped silently, which keeps the token array from overrunning.
    while (*p && out.count < kMaxWords) {
        const char *w = p;
        while (*p && !blank(*p))
            ++p;
        parse_word(w, static_cast<size_t>(p - w), out.tokens[out.count++]);
        while (*p && blank(*p))
            ++p;
    }
}

// Runs one line of input: parse it, look up its words, then show help, report missing arguments or
// call the handler. Any reply expected from an earlier command is cleared first, even when the
// line turns out to be empty.
void cmdRequest(const char *text) {
    clear_expected_reply();
    std::string line(text);
    const size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos)
        line.resize(end);
    if (line.empty())
        return;
    CommandLine cl;
    cmdParseLine(line.c_str(), cl);
    if (cl.count == 0)
        return;
    // All words are looked up, not just the first, so that "? <command>" can find the row of its
    // second word. Numbers and name=value tokens keep a null row.
    for (uint32_t i = 0; i < cl.count; ++i)
        if (cl.tokens[i].kind == kWord)
            cl.tokens[i].row = find_row(cl.tokens[i].text);

    const CommandToken &t0 = cl.tokens[0];
    if (t0.row && t0.row->handler) {
        // Help is tested before the argument count, so "<command> ?" works for commands that need
        // more arguments. The + 1 covers the command word: min_args 4 requires five words.
        if (cl.count >= 2 && std::strcmp(cl.tokens[1].text, "?") == 0)
            cmdShowHelp(*t0.row);
        else if (cl.count < static_cast<uint32_t>(t0.row->min_args) + 1)
            cmdPrintf("ERROR: Expecting: %s %s", t0.row->name, t0.row->syntax ? t0.row->syntax : "");
        else
            t0.row->handler(cl);
        return;
    }
    if (t0.text[0] == '?') {
        if (cl.count >= 2 && cl.tokens[1].row && cl.tokens[1].row->handler)
            cmdShowHelp(*cl.tokens[1].row);
        else
            cmdShowList();
        return;
    }
    cmdPrintf("[%s] Invalid command. Type \"?\" for command list.", t0.text);
}

// Two passes over the same table, titles first and then commands. Rows of other types are not
// listed, though find_row can still match them.
void cmdShowList() {
    cmdPrintf("%s", "");
    for (const CommandRow *r = command_set; r->type != kEndRow; ++r)
        if (r->type == kTitleRow)
            cmdPrintf("%s", r->description);
    cmdPrintf("%s", "");
    for (const CommandRow *r = command_set; r->type != kEndRow; ++r)
        if (r->type == kCommandRow)
            cmdPrintf("%12.12s - %s", r->name, r->description);
    cmdPrintf("%s", "");
}

void cmdShowHelp(const CommandRow &row) {
    cmdPrintf("%s", "");
    cmdPrintf("%s", row.description ? row.description : row.name);
    cmdPrintf("%s", "");
    if (row.syntax) {
        cmdPrintf("SYNTAX: %s %s", row.name, row.syntax);
        cmdPrintf("%s", "");
    }
    if (row.help) {
        for (const char *const *h = row.help; *h; ++h)
            cmdPrintf("%s", *h);
        cmdPrintf("%s", "");
    }
}

// Adds the newline itself, so an empty string prints a blank line. Pass typed text through "%s",
// never as the format.
void cmdPrintf(const char *format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, 255, format, ap); // at most 254 characters
    va_end(ap);
    if (n < 0)
        n = 0;
    // vsnprintf returns the length the full text would have had, 300 for instance, so it is capped
    // at the 254 characters really in buf; the newline then overwrites the terminator.
    size_t len = static_cast<size_t>(n) < 254 ? static_cast<size_t>(n) : 254;
    buf[len++] = '\n';
    std::fwrite(buf, 1, len, stdout);
}

// Finds the name of a value, or formats the number with the first row's text when no row matches.
// A null name ends the table only after the first row.
std::string cmdValueName(uint32_t value, const NameTableRow *table) {
    for (const NameTableRow *r = table;; ++r) {
        if (static_cast<uint32_t>(r->value) == value && r->name)
            return r->name;
        if (r != table && !r->name)
            break;
    }
    // The fallback is the table's own printf format of one number: an unsigned long where it
    // says so ("%08lX"), else an unsigned int.
    const char *fmt = table[0].name;
    char buf[64];
    const char *conv = std::strchr(fmt, '%');
    // Steps over flags and width to reach the length letter: in "%08lX" it stops with conv[1] at
    // "l". The argument type must match it, since unsigned long may be wider than unsigned int.
    while (conv && std::strchr("0123456789-+ #", conv[1]))
        ++conv;
    if (conv && conv[1] == 'l')
        std::snprintf(buf, sizeof buf, fmt, static_cast<unsigned long>(value));
    else
        std::snprintf(buf, sizeof buf, fmt, static_cast<unsigned int>(value));
    return buf;
}

bool cmdMatchName(const char *label, const char *text, const NameTableRow *table, uint32_t *result) {
    // Refusing long text first ensures that the lowered copy is complete, so a cut-off word can't
    // match by accident.
    if (std::strlen(text) >= 256) {
        cmdPrintf("ERROR: Match string too long [%s]", text);
        return false;
    }
    char low[256];
    lower(text, low, sizeof low);
    // Starts at the second row because the first holds the list of choices for the error message.
    // Names in the table must be lower case.
    for (const NameTableRow *r = table + 1; r->name; ++r) {
        if (std::strcmp(r->name, low) == 0) {
            *result = static_cast<uint32_t>(r->value);
            return true;
        }
    }
    cmdPrintf("ERROR: Expecting %s of %s", label, table[0].name);
    return false;
}

// Parses "lo-hi" in decimal, so "5-9" gives 5 and 9. It returns false without a message, and
// writes lo and hi only on success, so the caller's values survive a failure.
bool cmdParseRange(const char *text, uint32_t *lo, uint32_t *hi) {
    const char *dash = std::strchr(text, '-');
    if (!dash)
        return false;
    const std::string a(text, static_cast<size_t>(dash - text) < 31 ? static_cast<size_t>(dash - text) : 31);
    std::string b(dash + 1);
    if (b.size() > 31)
        b.resize(31);
    if (a.empty() || b.empty())
        return false;
    // Zero is accepted only when the part is all zeros, which lets "0-3" through and rejects
    // "x-3".
    auto part = [](const std::string &s, uint32_t &v) {
        v = strtoul32(s.c_str(), 10);
        return v != 0 || s.find_first_not_of('0') == std::string::npos;
    };
    uint32_t l = 0, h = 0;
    // A descending range such as "9-5" is refused, while equal ends such as "4-4" are accepted as
    // a single value.
    if (!part(a, l) || !part(b, h) || l > h)
        return false;
    *lo = l;
    *hi = h;
    return true;
}

} // namespace boardcfg
