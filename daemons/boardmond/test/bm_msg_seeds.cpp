// Seeds of the channel-25 message fuzzer: a status message and a statistics response with two
// task entries, as the board manager sends them.
#include "qbsim_testenv.h"
#include "tasks/board_mgr.h"

int main(int argc, char **argv) {
    qbsim::Bytes stats = qbsim::hex_bytes("1901 1900 004c 0000 0000 0040 e8 e8 01 00 0000000000 434d4430"
                                          "00000010 00000020 01000000 02 01 0000");
    for (int t = 0; t < 2; ++t) {
        const qbsim::Bytes entry = qbsim::hex_bytes("00000001 00000002 00000003 05 000000 495355500000 0000");
        stats.insert(stats.end(), entry.begin(), entry.end());
    }
    return qbsim::write_seed_corpus(argc, argv, {qbsim::BoardMgrTask::status_message(1, 1, 3, 1), stats});
}
