// Writes the seed corpus of the manager's receive-side fuzzer: frames as the board sends them,
// held while binding and read after the confirm, through gets of several sizes.
#include "qbsim_testenv.h"

#include "qb_bytes.h"

namespace {

using qbsim::Bytes;

void frame(Bytes &s, uint8_t code, size_t body) {
    const uint16_t n = static_cast<uint16_t>(45 + body);
    Bytes f(n, 0x5a);
    f[0] = 5, f[1] = 0, f[2] = 0x1e, f[3] = 1;
    qb::store_u16(&f[4], n);
    qb::store_u16(&f[6], 0);
    qb::store_be16(&f[8], 32);
    qb::store_be16(&f[10], static_cast<uint16_t>(33 + body));
    f[44] = code;
    s.push_back(0);
    s.push_back(static_cast<uint8_t>(n & 0xff));
    s.push_back(static_cast<uint8_t>(n >> 8));
    s.insert(s.end(), f.begin(), f.end());
}

void get(Bytes &s, uint32_t word) {
    s.push_back(2);
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

} // namespace

int main(int argc, char **argv) {
    std::vector<Bytes> seeds;
    { // held while binding, then returned first
        Bytes s;
        frame(s, 177, 20);
        s.push_back(1);
        s.push_back(3);
        get(s, 0x80000000u | 1414);
        seeds.push_back(s);
    }
    { // bound: frames wait on the path for gets of several sizes
        Bytes s{3};
        frame(s, 185, 100);
        get(s, 0x80000000u | 1414);
        frame(s, 183, 1300);
        get(s, 0x80000000u | 200);
        frame(s, 190, 0);
        get(s, 1414);
        seeds.push_back(s);
    }
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
