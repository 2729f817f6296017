// Writes the seed corpus of the SCCP record fuzzer: the default records of the Init calls, with
// their lists filled, in board order.
#include "qbsim_testenv.h"
#include "recconv.h"
#include "sccp_tables.h"
#include "sccpadm.h"

#include <cstring>

namespace {

template <typename R> qbsim::Bytes board_order(R r, const adm::FieldTable &t) {
    qbsim::Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    adm::convert_record(t, b.data(), b.size(), adm::Dir::ToBoard);
    return b;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    SccpUSapCfg u;
    SccpInitUSapCfg(&u, SCCP_SW_ITU92);
    u.numAltPc = 8;
    for (SccpAltOpc &e : u.altOpc) {
        e.AltOpc = 0x010203;
        e.numConPc = 8;
    }
    SccpRouteCfg r;
    SccpInitRteCfg(&r, 0x010203);
    r.numAltPc = 2;
    r.numSsns = 8;
    for (SccpSsnEntry &s : r.ssnList)
        s.numConPc = 3;
    SccpUSapState st{};
    st.numEntries = 8;
    return qbsim::write_seed_corpus(argc, argv, {board_order(u, sccp::kUSapCfg), board_order(r, sccp::kRouteCfg),
                                              board_order(st, sccp::kUSapState)});
}
