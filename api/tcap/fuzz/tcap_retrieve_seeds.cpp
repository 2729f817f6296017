// Writes the seed corpus of the TCAP retrieve fuzzer: data indications with components built by the
// library's own builders, and the other indications, laid out as the fuzzer reads its input (u16
// size word, word 4, the message as the manager hands it over: header words big-endian).
#include "tcapapi.h"

#include "qb_bytes.h"
#include "qbsim_testenv.h"

#include <cstdio>
#include <cstring>

namespace {

qbsim::Bytes seed(TcapMsg m) {
    auto *b = reinterpret_cast<uint8_t *>(&m);
    const size_t n = size_t(m.end) + 11;
    for (size_t at : {10, 16, 18, 22})
        qb::store_be16(b + at, qb::load_u16(b + at));
    qb::store_be32(b + 24, qb::load_u32(b + 24));
    if (m.primitive == TCAP_DAT_IND)
        for (size_t at = 156; at <= 166; at += 2)
            qb::store_be16(b + at, qb::load_u16(b + at));
    qbsim::Bytes s = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0};
    s.insert(s.end(), b, b + n);
    return s;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<qbsim::Bytes> seeds;
    TcapTransInfo ti{};
    TcapUserInfo ui{};
    TcapComp c{};
    const uint8_t p[] = {1, 2, 3};
    TcapMsg m;
    TCAPInitTrans(&m, &ti, &ui, sizeof p, p);
    TCAPAddComp(&m, &c, sizeof p, p);
    TCAPAddComp(&m, &c, 0, nullptr);
    m.primitive = TCAP_DAT_IND;
    seeds.push_back(seed(m));
    for (uint8_t code : {TCAP_STA_IND, TCAP_COORD_IND, TCAP_SSN_STATE, TCAP_PC_STATE, TCAP_RUN_STATE, TCAP_CONG_IND,
                         TCAP_NOT_IND}) {
        TcapMsg s{};
        s.primitive = code;
        s.end = code == TCAP_NOT_IND ? 157 : 21;
        seeds.push_back(seed(s));
    }
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
