// Writes the seed corpus of the indication fuzzer: every indication body the unit tests decode,
// laid out as the fuzzer reads its input (code, mode 0, message).
#include "sccp_cases.h"

int main(int argc, char **argv) {
    std::vector<qbsim::Bytes> seeds;
    for (const sccpcases::Case &c : sccpcases::cases()) {
        qbsim::Bytes s{c.code, 0};
        s.insert(s.end(), c.body.begin(), c.body.end());
        seeds.push_back(s);
    }
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
