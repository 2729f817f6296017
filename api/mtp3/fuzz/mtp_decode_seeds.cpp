// Writes the seed corpus of the decoder fuzzer: a frame of each indication as a get delivers it
// (header, message at start 40, big-endian indexes).
#include "mtp3svc.h"
#include "qbsim_testenv.h"

#include "qb_bytes.h"

namespace {

qbsim::Bytes frame(const qbsim::Bytes &msg) {
    qbsim::Bytes f(12 + 40 + msg.size(), 0);
    qb::store_be16(&f[8], 40);
    qb::store_be16(&f[10], static_cast<uint16_t>(40 + msg.size()));
    std::copy(msg.begin(), msg.end(), f.begin() + 52);
    return f;
}

} // namespace

int main(int argc, char **argv) {
    return qbsim::write_seed_corpus(
        argc, argv, {
                     frame({MTP3_BIND_CFM, 0, 1, 0, 0}),
                     frame({MTP3_DATA_IND, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 0xA0, 0xA1, 0xA2}),
                     frame({MTP3_XSTA_IND, 0, 1, 0, 2, 0, 3}),
                     frame({MTP3_STATUS_IND, 0, 1, 0, 0, 0, 2, 0, 3, 4, 0, 0, 0, 5}),
                     frame({M3UA_PCSTA_IND, 0, 1, 0, 0, 0, 2, 0, 3, 4}),
                 });
}
