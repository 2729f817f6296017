// Line input of the console tools: see console_input.h.
#include "console_input.h"

#include "chn.h"

#include <unistd.h>

#include <cstring>

namespace qbtool {

namespace {

void discard_line(FILE *f) {
    for (int c = std::fgetc(f); c != EOF && c != '\n'; c = std::fgetc(f)) {
    }
}

int keyboard_end_fd = -1; // the write end of the pipe that stands for standard input

} // namespace

LineResult read_line(FILE *f, size_t max, std::string &line) {
    std::string buf(max + 2, '\0');
    if (!std::fgets(&buf[0], static_cast<int>(max + 1), f))
        return std::ferror(f) ? kReadError : kEndOfInput;
    buf.resize(std::strlen(buf.c_str()));
    if ((!buf.empty() && buf.back() == '\n') || buf.size() < max) { // complete, or the last line
        line = buf;
        return kLine;
    }
    // The buffer is full: the line fits only when its line end comes next.
    int c = std::fgetc(f);
    if (c == '\r') {
        const int d = std::fgetc(f);
        if (d == '\n' || d == EOF)
            c = d;
        else
            std::ungetc(d, f);
    }
    if (c == '\n' || c == EOF) {
        line = buf;
        return kLine;
    }
    discard_line(f);
    line = buf;
    return kLineTooLong;
}

void end_keyboard_input() {
    int p[2];
    if (keyboard_end_fd < 0 && pipe(p) == 0) {
        dup2(p[0], stdInput);
        close(p[0]);
        keyboard_end_fd = p[1];
    }
    qb_core_set_poll(stdInput, 0);
}

} // namespace qbtool
