// Seeds of the framing fuzzer: two messages, an empty one, and a cut length word.
#include "qbsim_testenv.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    return qbsim::write_seed_corpus(argv[1], {qbsim::hex_bytes("05 00000003 616263 00000002 6465 00000000"),
                                              qbsim::hex_bytes("02 00000008 1500000148 4d0000 0000")});
}
