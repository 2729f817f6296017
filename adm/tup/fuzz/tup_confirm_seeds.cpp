// Writes the seed corpus of the TUP confirm fuzzer: for every call, a 340-byte confirm the board
// would give (status 0, a record in the payload; a route with three point codes).
#include "qbsim_testenv.h"

int main(int argc, char **argv) {
    std::vector<qbsim::Bytes> seeds;
    for (uint8_t i = 0; i < 12; ++i) {
        qbsim::Bytes s{i, 0};
        qbsim::Bytes cfm(340, 0);
        cfm[2] = 0x40, cfm[3] = 1;
        cfm[10] = 328 >> 8, cfm[11] = 328 & 0xff;
        cfm[12] = 0x7b;
        cfm[16] = '!', cfm[17] = 'M', cfm[18] = 'D', cfm[19] = 'U';
        for (size_t k = 40; k < cfm.size(); ++k)
            cfm[k] = static_cast<uint8_t>(k * 5);
        cfm[40 + 24] = 0, cfm[40 + 25] = 3;
        s.insert(s.end(), cfm.begin(), cfm.end());
        seeds.push_back(s);
    }
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
