// A simulator of its own for one test, in a temporary directory that goes with it: construct,
// configure through sim(), start(); the programs under test find it through QB_SIM_DIR.
#ifndef QBSIM_TESTENV_H
#define QBSIM_TESTENV_H

#include "qbsim.h"
#include "sim_util.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace qbsim {

class TestSim {
public:
    TestSim() {
        char tmpl[] = "/tmp/qbtest.XXXXXX";
        if (!mkdtemp(tmpl))
            throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        sim_ = std::make_unique<Sim>(dir_);
    }
    ~TestSim() {
        sim_->stop();
        sim_.reset();
        nftw(dir_.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return ::remove(p); }, 8,
             FTW_DEPTH | FTW_PHYS);
    }
    TestSim(const TestSim &) = delete;
    TestSim &operator=(const TestSim &) = delete;

    Sim &sim() { return *sim_; }
    const std::string &dir() const { return dir_; }

    // Starts the simulator and points QB_SIM_DIR at it; false when it cannot listen.
    bool start() {
        if (sim_->start() != 0)
            return false;
        setenv("QB_SIM_DIR", dir_.c_str(), 1);
        return true;
    }

    static BoardConfig board(uint32_t number, Node node = Node::Pci, uint32_t device_id = 0x3431, uint32_t word3 = 0,
                             uint32_t word4 = 0) {
        BoardConfig c;
        c.board = number;
        c.node = node;
        c.device_id = device_id;
        c.word3 = word3;
        c.word4 = word4;
        return c;
    }

private:
    std::string dir_;
    std::unique_ptr<Sim> sim_;
};

// Hex digits to bytes for expected values in tests (blanks allowed); empty on bad text.
inline Bytes hex_bytes(std::string_view text) {
    Bytes b;
    return parse_hex_text(text, b) ? b : Bytes{};
}

// The main of a fuzzer's seed-writing program, "<program> <corpus directory>": the directory is
// emptied (or made), then one file per seed. Returns the program's exit status: 0, 2 for a wrong
// command line, 1 after a message on standard error.
inline int write_seed_corpus(int argc, char **argv, const std::vector<Bytes> &seeds) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argc > 0 ? argv[0] : "seeds");
        return 2;
    }
    const std::string dir = argv[1];
    std::string clear = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (dir.empty() || dir.find('\'') != std::string::npos || std::system(clear.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the corpus directory %s\n", dir.c_str());
        return 1;
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = dir + "/seed" + std::to_string(i);
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace qbsim

#endif
