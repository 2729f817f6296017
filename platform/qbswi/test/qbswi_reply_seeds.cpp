// Writes the seed corpus of the reply fuzzer: a good reply of every function whose reply is
// read, a confirmation, a refusal and a notification, as the switching task sends them.
#include "qbswi_wire.h"

#include "qb_bytes.h"
#include "qbsim_testenv.h"

namespace {

qbsim::Bytes reply(uint32_t function, uint32_t type, uint32_t code, uint32_t count, std::vector<uint32_t> words,
                   size_t extra = 0) {
    qbsim::Bytes m(28 + 4 * words.size() + extra, 0);
    const uint32_t h[5] = {function, type, code, count, 0};
    for (int i = 0; i < 5; ++i)
        qb::store_be32(&m[8 + 4 * i], h[i]);
    for (size_t i = 0; i < words.size(); ++i)
        qb::store_be32(&m[28 + 4 * i], words[i]);
    qb::store_be16(&m[4], static_cast<uint16_t>(m.size()));
    return m;
}

} // namespace

int main(int argc, char **argv) {
    using namespace qbswi;
    std::vector<uint32_t> stream(227, 0);
    stream[0] = 1, stream[1] = 0xA1, stream[2] = 0xCB, stream[9] = 1;
    return qbsim::write_seed_corpus(
        argc, argv,
        {reply(kGetSwitchCaps, 2, 0, 0, {1, 0, 1, 0, 1, 1, 1, 1, 2, 32, 0xA0, 128, 0xA1}),
         reply(kGetBoardClock, 2, 0, 0, std::vector<uint32_t>(11, 1)), reply(kGetStatus, 2, 0, 0, {1, 1, 0, 0}),
         reply(kGetOutputState, 2, 0, 1, {0, 1, 2}, 2), reply(kSampleInput, 2, 0, 4, {}, 4),
         reply(kGetLocalStreamInfo, 2, 0, 1, stream), reply(kEnableSwitch, 2, 0, 0, {}),
         reply(kEnableSwitch, 2, 0xD3, 0, {}), reply(kLocalStreamNotif, 3, 0, 0, {1})});
}
