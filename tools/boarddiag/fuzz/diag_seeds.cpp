// Writes the seed corpus of the diagnostics fuzzer: a sweep results reply, a system-information
// reply and a mailbox command block with the diagnostic's failure details.
#include "qbinfo_wire.h"
#include "qbsim_testenv.h"

#include "qb_bytes.h"

int main(int argc, char **argv) {
    qbsim::Bytes sweep = qbsim::hex_bytes("f900 0001 0054 0000 02010501 02000000 0000 0000 00000000");
    sweep.resize(84, 0);
    qb::store_be32(&sweep[8 + 56], 1);
    qb::store_be32(&sweep[8 + 60], 0x00400000);
    qbsim::Bytes info(qbinfowire::kReplySize, 0);
    qb::store_be32(&info[8 + qbinfowire::kOffMagic], qbinfowire::kMagic);
    qb::store_be32(&info[8 + qbinfowire::kOffType], qbinfowire::kTypeReply);
    qb::store_be32(&info[8 + qbinfowire::kOffError], 5);
    qbsim::Bytes block(172, 0);
    block[1] = 8, block[2] = 0x40, block[3] = 0x40;
    qb::store_be32(&block[20], 0x00400000);
    qb::store_be32(&block[24], 0xA1B2C3D4);
    return qbsim::write_seed_corpus(argc, argv, {sweep, info, block});
}
