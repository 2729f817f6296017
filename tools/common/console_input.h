// Line input of the console tools: lines of a bounded length read whole (a longer line is refused
// and skipped through its line end, so that its tail never runs as a line of its own), and the
// end of the keyboard, after which standard input never wakes the poll loop again.
#ifndef QB_CONSOLE_INPUT_H
#define QB_CONSOLE_INPUT_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace qbtool {

enum LineResult { kLine = 1, kEndOfInput = 0, kLineTooLong = -1, kReadError = -2 };

// Reads one line of at most max characters (its line end, "\n" or "\r\n", not counted); of a
// longer line, line gets the first max characters.
LineResult read_line(FILE *f, size_t max, std::string &line);

// Standard input has ended (or hung up): it is replaced by a pipe that never becomes readable,
// since poll reports a hang-up whatever events are asked, and its polling is turned off.
void end_keyboard_input();

} // namespace qbtool

#endif
