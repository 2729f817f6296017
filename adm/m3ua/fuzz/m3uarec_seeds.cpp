// Writes the seed corpus of the M3UA record fuzzer: the default SCTP SAP and PSP records with their
// address lists filled, and a PS status, in board order.
#include "m3ua_tables.h"
#include "m3uaadm.h"
#include "qbsim_testenv.h"
#include "recconv.h"

#include <cstring>

namespace {

template <typename R> qbsim::Bytes board_order(const R &r, const adm::FieldTable &t) {
    qbsim::Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    adm::convert_record(t, b.data(), b.size(), adm::Dir::ToBoard);
    return b;
}

} // namespace

int main(int argc, char **argv) {
    M3uaSctSapConfig s{};
    M3uaInitSctSapCfg(&s, 1);
    s.nmbSrcAddr = 8;
    M3uaPspConfig p{};
    M3uaInitPspCfg(&p, 2, 0x0a000001);
    p.nmbDstAddr = 2;
    M3uaPsState ps{};
    ps.nmbActPsp = 3;
    return qbsim::write_seed_corpus(argc, argv,
                                    {board_order(s, m3ua::kSctSapCfg), board_order(p, m3ua::kPspCfg),
                                     board_order(ps, m3ua::kPsState)});
}
