// The number options of the console tools: the number glued to its letter when a digit starts
// there, else the next word, which must start with a digit.
#ifndef QB_TOOL_OPTIONS_H
#define QB_TOOL_OPTIONS_H

namespace qbtool {

// The number as atoi reads it, held without overflow: a value out of range stays at the end of the
// range, so the whole value is checked, never a byte of it.
long read_number(const char *s);

// The number of the option at argv[i] (i moves past a number in the next word); without one,
// prints missing and ends the program with status 1.
long option_number(int argc, char **argv, int &i, const char *missing);

} // namespace qbtool

#endif
