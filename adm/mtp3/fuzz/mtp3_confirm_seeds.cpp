// Writes the seed corpus of the MTP3 confirm fuzzer: for every call, a confirm the board would give
// (the confirm code of the request, status 0, a record after the layer header).
#include "qbsim_testenv.h"

int main(int argc, char **argv) {
    // Confirm codes in the fuzzer's call order: five configuration reads, five status reads, four
    // statistics reads, a configuration write and a control request.
    const uint8_t codes[] = {61, 61, 61, 61, 61, 65, 65, 65, 65, 65, 69, 69, 69, 69, 61, 77};
    std::vector<qbsim::Bytes> seeds;
    for (size_t i = 0; i < sizeof codes; ++i) {
        qbsim::Bytes s{static_cast<uint8_t>(i), 0};
        qbsim::Bytes cfm(1076, 0);
        cfm[2] = 0x15, cfm[3] = 1;
        cfm[4] = 1076 & 0xff, cfm[5] = 1076 >> 8;
        cfm[10] = (1064 >> 8), cfm[11] = 1064 & 0xff;
        cfm[12] = codes[i];
        cfm[24] = 0x15, cfm[25] = 1;
        for (size_t k = 36; k < cfm.size(); ++k)
            cfm[k] = static_cast<uint8_t>(k * 7);
        cfm[32] = cfm[33] = 0;
        s.insert(s.end(), cfm.begin(), cfm.end());
        seeds.push_back(s);
    }
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
