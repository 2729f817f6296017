// The command interpreter of boardcfg: tokens of a command line, the command table, the command
// list and help, the output lines of the commands, and the name tables of keywords and values.
#ifndef BOARDCFG_CMD_INTERP_H
#define BOARDCFG_CMD_INTERP_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace boardcfg {

struct CommandRow;

enum TokenKind : int32_t { kWord = 0, kNumber = 1, kNameValue = 2 };

struct CommandToken {
    char text[36];   // the word, at most 35 characters; of a name=value word the name
    int32_t kind;    // TokenKind
    uint32_t value;  // the number (kNumber), the value after "=" (kNameValue), else 0
    const CommandRow *row; // the command_set row a word names, or nullptr
};

constexpr size_t kMaxWords = 16;

struct CommandLine {
    uint32_t count;
    CommandToken *first;
    CommandToken tokens[32];
};

using CommandHandler = int (*)(CommandLine &line);

enum RowType : int { kEndRow = 0, kTitleRow = 1, kCommandRow = 2 };

struct CommandRow {
    const char *name;
    const char *syntax;  // or nullptr
    int type;            // RowType
    int min_args;
    uint32_t value;
    CommandHandler handler; // or nullptr
    const char *description;
    const char *const *help; // lines ending with nullptr, or nullptr
};

// Keyword and display tables: row 0 {-1, fallback}, the rows, the end row {0, nullptr}. The
// fallback of a display table is a printf format for one number, of a keyword table the list of
// the accepted words.
struct NameTableRow {
    int32_t value;
    const char *name;
};

extern const CommandRow command_set[];

// Splits a line into tokens (at most 16 words); count 0 for an empty line or a comment.
void cmdParseLine(const char *line, CommandLine &out);
// Runs one command line: clears the awaited reply, finds the command, runs its handler (or shows
// the list or a command's help).
void cmdRequest(const char *line);
void cmdShowList();
void cmdShowHelp(const CommandRow &row);
// Composes one output line (at most 254 characters, longer ones are cut), adds a newline and
// writes it to standard output.
void cmdPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The name of a value, or the table's fallback format applied to it.
std::string cmdValueName(uint32_t value, const NameTableRow *table);
// The value of a keyword (any letter case) into result; false after printing what was expected.
bool cmdMatchName(const char *label, const char *text, const NameTableRow *table, uint32_t *result);
// A decimal range "lo-hi" with lo <= hi.
bool cmdParseRange(const char *text, uint32_t *lo, uint32_t *hi);

} // namespace boardcfg

#endif
