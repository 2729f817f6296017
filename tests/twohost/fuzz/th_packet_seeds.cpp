// Seeds of the harness's decoder fuzzer: a mate heartbeat as an IPv4 UDP packet, one with IP options,
// and two framed status records.
#include "qbsim_testenv.h"

int main(int argc, char **argv) {
    return qbsim::write_seed_corpus(
        argc, argv,
        {qbsim::hex_bytes("4500002c 00000000 40110000 c6120001 c6120002 06a406a4 00180000 52474d52 11200020 01010001 00000000"),
         qbsim::hex_bytes("46000030 00000000 40110000 c6120001 c6120002 01010100 06a406a400180000 52474d52 11200020 "
                          "01010001 00000000"),
         qbsim::hex_bytes("00000009 0b000001484d00000b 00000009 06000001484d000006")});
}
