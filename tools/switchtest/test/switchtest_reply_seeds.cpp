// Writes the seed corpus of the readers' fuzzer: the count of sampled bytes asked, then a
// capabilities or a sample reply as the switching task sends it.
#include "qbswi_wire.h"

#include "qb_bytes.h"
#include "qbsim_testenv.h"

namespace {

qbsim::Bytes seed(uint8_t asked, uint32_t function, uint32_t count, std::vector<uint32_t> words, size_t extra = 0) {
    qbsim::Bytes m(1 + 28 + 4 * words.size() + extra, 0x11);
    m[0] = asked;
    uint8_t *r = &m[1];
    const uint32_t h[5] = {function, 2, 0, count, 0};
    for (int i = 0; i < 5; ++i)
        qb::store_be32(r + 8 + 4 * i, h[i]);
    for (size_t i = 0; i < words.size(); ++i)
        qb::store_be32(r + 28 + 4 * i, words[i]);
    return m;
}

} // namespace

int main(int argc, char **argv) {
    using namespace qbswi;
    return qbsim::write_seed_corpus(
        argc, argv,
        {seed(0, kGetSwitchCaps, 0, {1, 0, 1, 0, 1, 1, 1, 1, 4, 32, 0xA0, 32, 0xA0, 128, 0xA1, 0, 0xF0}),
         seed(128, kSampleInput, 128, {}, 128), seed(31, kSampleInput, 31, {}, 31), seed(31, kSampleInput, 30, {}, 30)});
}
