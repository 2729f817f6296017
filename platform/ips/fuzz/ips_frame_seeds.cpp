// Seeds of the framing fuzzer: two messages, an empty one, and a cut length word.
#include "qbsim_testenv.h"

int main(int argc, char **argv) {
    return qbsim::write_seed_corpus(argc, argv, {qbsim::hex_bytes("05 00000003 616263 00000002 6465 00000000"),
                                              qbsim::hex_bytes("02 00000008 1500000148 4d0000 0000")});
}
