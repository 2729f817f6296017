// qbsimctl: sends one command line to a running simulator and prints its answer.
//   qbsimctl [-d DIR] <command words>
// DIR defaults to $QB_SIM_DIR. Exit status 0 when the answer starts with "ok", 1 otherwise.
#include "qbdrv_wire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Joins its arguments into one newline-terminated line, sends it over a stream socket in the
// simulator's directory, and copies everything that comes back to standard output. The directory
// is settled before the words are joined, and the socket is opened only once the line is complete.
// Misuse of the command line exits with 2, before a connection is tried.
int main(int argc, char **argv) {
    const char *env = std::getenv("QB_SIM_DIR");
    std::string dir = env ? env : "";
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "-d") == 0) {
        dir = argv[i + 1];
        i += 2;
    }
    if (i >= argc || dir.empty()) {
        std::fprintf(stderr, "usage: qbsimctl [-d DIR] <command>   (qbsimctl help lists the commands)\n");
        return 2;
    }
    std::string line;
    for (; i < argc; ++i) {
        // The receiver ends a command at its first newline, so anything after one inside an
        // argument would be lost.
        if (std::strchr(argv[i], '\n')) {
            std::fprintf(stderr, "qbsimctl: a command is one line\n");
            return 2;
        }
        // Argument borders vanish here: the two arguments "a b" and "c" give the same line as "a",
        // "b" and "c".
        line += (line.empty() ? "" : " ") + std::string(argv[i]);
    }
    line += '\n';

    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const std::string path = dir + "/" + qbwire::kControlSocket;
    if (path.size() >= sizeof sa.sun_path) {
        std::fprintf(stderr, "qbsimctl: path too long: %s\n", path.c_str());
        return 1;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        std::fprintf(stderr, "qbsimctl: no simulator at %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    for (size_t off = 0; off < line.size();) {
        ssize_t n = send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "qbsimctl: send: %s\n", std::strerror(errno));
            return 1;
        }
        off += static_cast<size_t>(n);
    }
    // Ends the sending direction only. The answer is still read below, until the simulator closes
    // its side.
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (answer.empty()) {
        std::fprintf(stderr, "qbsimctl: no answer\n");
        return 1;
    }
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    if (answer.back() != '\n')
        std::fputc('\n', stdout);
    return answer.compare(0, 2, "ok") == 0 ? 0 : 1;
}
