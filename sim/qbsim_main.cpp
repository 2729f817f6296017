// qbsim: the board simulator as a program.
//   qbsim -d DIR [-c BOARD-FILE] [-b NUM:pci|pex:DEVID[:W3:W4]]... [-f]
// Listens in DIR (default $QB_SIM_DIR), prints "qbsim: ready DIR" once its sockets listen, and runs
// in the foreground until SIGTERM or SIGINT, then removes its sockets. -f is accepted for scripts
// that ask for the foreground explicitly.
#include "qbsim.h"
#include "sim_util.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void usage() {
    std::fprintf(stderr, "usage: qbsim -d DIR [-c BOARD-FILE] [-b NUM:pci|pex:DEVID[:W3:W4]]... [-f]\n");
}

// NUM:pci|pex:DEVID[:W3:W4]
bool parse_board_option(const std::string &text, qbsim::BoardConfig &c) {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        f.push_back(text.substr(start, colon - start));
    f.push_back(text.substr(start));
    if (f.size() != 3 && f.size() != 5)
        return false;
    if (f[1] == "pci")
        c.node = qbsim::Node::Pci;
    else if (f[1] == "pex")
        c.node = qbsim::Node::Pex;
    else
        return false;
    using qbsim::parse_number;
    if (!parse_number(f[0], c.board) || c.board < 1 || c.board > DRV_MAX_BOARDS || !parse_number(f[2], c.device_id) ||
        c.device_id == 0)
        return false;
    return f.size() == 3 || (parse_number(f[3], c.word3) && parse_number(f[4], c.word4));
}

} // namespace

int main(int argc, char **argv) {
    const char *env = std::getenv("QB_SIM_DIR");
    std::string dir = env ? env : "";
    std::vector<qbsim::BoardConfig> boards;
    int opt;
    while ((opt = getopt(argc, argv, "d:c:b:f")) != -1) {
        switch (opt) {
        case 'd':
            dir = optarg;
            break;
        case 'c': {
            std::string err;
            if (!qbsim::parse_board_file(optarg, boards, err)) {
                std::fprintf(stderr, "qbsim: %s\n", err.c_str());
                return 2;
            }
            break;
        }
        case 'b': {
            qbsim::BoardConfig c;
            if (!parse_board_option(optarg, c)) {
                std::fprintf(stderr, "qbsim: bad board option: %s\n", optarg);
                usage();
                return 2;
            }
            boards.push_back(c);
            break;
        }
        case 'f':
            break;
        default:
            usage();
            return 2;
        }
    }
    if (dir.empty() || optind != argc) {
        usage();
        return 2;
    }

    // Only this thread takes the stop signals; the simulator's threads block them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    qbsim::Sim sim(dir);
    sim.set_registered_task(25, true); // every board runs its board manager on channel 25
    for (const auto &b : boards)
        if (!sim.add_board(b))
            std::fprintf(stderr, "qbsim: board %u: the node's 32 entries are taken\n", static_cast<unsigned>(b.board));
    if (sim.start() != 0) {
        std::fprintf(stderr, "qbsim: cannot listen in %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("qbsim: ready %s\n", dir.c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop_signals, &sig);
    sim.stop();
    return 0;
}
