// Writes the seed corpus of the ISUP confirm fuzzer: for every call, on board 1 and on board 0, a
// 352-byte confirm the board would give (the confirm code, a record after the layer header).
#include "qbsim_testenv.h"

int main(int argc, char **argv) {
    const uint8_t codes[] = {61, 61, 61, 61, 69, 69, 65, 61, 77};
    std::vector<qbsim::Bytes> seeds;
    for (uint8_t board : {1, 0}) {
        for (size_t i = 0; i < sizeof codes; ++i) {
            qbsim::Bytes s{static_cast<uint8_t>(i | (board ? 0 : 0x80)), 0};
            qbsim::Bytes cfm(352, 0);
            cfm[2] = 0x33, cfm[3] = board;
            cfm[10] = 316 >> 8, cfm[11] = 316 & 0xff;
            cfm[12] = codes[i];
            cfm[24] = 0x14, cfm[25] = board;
            for (size_t k = 36; k < cfm.size(); ++k)
                cfm[k] = static_cast<uint8_t>(k * 7);
            cfm[36 + 26] = 0, cfm[36 + 27] = 3; // a route's DPC count
            s.insert(s.end(), cfm.begin(), cfm.end());
            seeds.push_back(s);
        }
    }
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
