// Writes the seed corpus of the retrieve fuzzer: frames of indications the library decodes, laid out
// as the fuzzer reads its input (u16 size word, primitive code, the frame as the manager leaves it:
// indexes in host order, start past the code).
#include "qb_bytes.h"
#include "qbsim_testenv.h"

#include <cstdio>

namespace {

qbsim::Bytes seed(uint8_t code, const qbsim::Bytes &body) {
    qbsim::Bytes msg = {0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}; // h16, h32a, h32b, h32c
    msg.insert(msg.end(), body.begin(), body.end());
    const uint16_t start = 100, end = static_cast<uint16_t>(start + msg.size());
    qbsim::Bytes f(12 + end, 0);
    qb::store_u16(&f[8], start);
    qb::store_u16(&f[10], end);
    std::copy(msg.begin(), msg.end(), f.begin() + 12 + start);
    qbsim::Bytes s = {static_cast<uint8_t>(f.size()), static_cast<uint8_t>(f.size() >> 8), code};
    s.insert(s.end(), f.begin(), f.end());
    return s;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<qbsim::Bytes> seeds = {
        seed(8, {}),
        seed(14, qbsim::Bytes(75, 0)),
        seed(13, qbsim::Bytes(75, 0)),
        seed(45, {0, 3, 1, 2, 3}),
        seed(144, {0, 0, 0, 0, 2}),
        seed(22, qbsim::Bytes(12, 0)),
        seed(94, qbsim::Bytes(40, 0)),
        seed(122, qbsim::Bytes(40, 0)),
    };
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
