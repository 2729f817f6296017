// Writes the seed corpus of the reply fuzzer: a good reply of every command as the board sends it
// (its header, the echoed request header, zero data: no addresses, routes of kind 0, summary
// pages of one entry), one refused and one of type 3.
#include "brdip_tables.h"

#include "qb_bytes.h"
#include "qbsim_testenv.h"

int main(int argc, char **argv) {
    std::vector<qbsim::Bytes> seeds;
    size_t n = 0;
    const brdip::IpCommand *cmds = brdip::commands(n);
    for (size_t i = 0; i < n; ++i) {
        qbsim::Bytes m(8 + cmds[i].reply_minimum, 0);
        qb::store_be32(&m[8], cmds[i].number);
        qb::store_be32(&m[12], 2);
        qb::store_be32(&m[44], cmds[i].number);
        qb::store_be32(&m[48], 1);
        qb::store_be32(&m[80], 1); // a page's total, else a first word
        qb::store_be16(&m[4], static_cast<uint16_t>(m.size()));
        seeds.push_back(m);
    }
    qbsim::Bytes refused = seeds[0], unknown = seeds[0];
    qb::store_be32(&refused[20], 0xCA);
    qb::store_be32(&unknown[12], 3);
    seeds.push_back(refused);
    seeds.push_back(unknown);
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
