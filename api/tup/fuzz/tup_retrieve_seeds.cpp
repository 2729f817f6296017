// Writes the seed corpus of the TUP retrieve fuzzer: a record of each primitive the library knows,
// laid out as the fuzzer reads its input (u16 size word, word 4 = the primitive, the record).
#include "tupsvc.h"

#include "qbsim_testenv.h"

#include <cstdio>

int main(int argc, char **argv) {
    std::vector<qbsim::Bytes> seeds;
    for (uint8_t code : {5, 13, 14, 90, 93, 94, 122, 123}) {
        qbsim::Bytes s = {0x54, 0x01, code};
        qbsim::Bytes r(340, 0);
        r[44] = code;
        r[45] = code == 122 ? 25 : 0;
        s.insert(s.end(), r.begin(), r.end());
        seeds.push_back(s);
    }
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
