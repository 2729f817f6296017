// Writes the seed corpus of the alarm fuzzer: alarms as boards send them, with and without the NULs
// of their texts, and a short message.
#include "alarm_record.h"

#include "qb_bytes.h"
#include "qbsim_testenv.h"

#include <cstring>
#include <string>

namespace {

qbsim::Bytes alarm(uint8_t board, uint32_t lost, const std::string &texts, uint16_t length) {
    qbsim::Bytes m(56 + texts.size(), 0);
    m[0] = 12;
    m[1] = board;
    qb::store_u16(&m[4], length);
    qb::store_be32(&m[8], 1000);
    std::memcpy(&m[20], "TASKNAME1234", 12);
    qb::store_be32(&m[32], lost);
    qb::store_be16(&m[36], 77);
    qb::store_be16(&m[38], 3);
    std::memcpy(&m[56], texts.data(), texts.size());
    return m;
}

} // namespace

int main(int argc, char **argv) {
    using std::string;
    return qbsim::write_seed_corpus(argc, argv,
                                    {alarm(1, 0, string("SRC\0text\0", 9), 65), alarm(2, 3, "SRCtext", 63),
                                     alarm(33, 0, string("S\0T\0", 4), 60), alarm(1, 5, string("\0", 1), 2000),
                                     qbsim::Bytes(40, 0)});
}
