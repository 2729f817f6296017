// Seeds of the mate datagram fuzzer: a heartbeat, a reject with its reason, an extracting request,
// as hapair sends them, and a message of an unknown type.
#include "qbsim_testenv.h"
#include "rmg.h"

static qbsim::Bytes message(uint32_t type, uint8_t node, uint8_t reason, uint8_t net, bool extracting)
{
    qbsim::Bytes b(sizeof(RmgMsg));
    RmgMsgEncode(type, node, reason, net, extracting, b.data());
    return b;
}

int main(int argc, char **argv)
{
    return qbsim::write_seed_corpus(argc, argv,
                                    {message(RMG_HEARTBEAT, 1, 0, 1, false), message(RMG_ACTVREJ, 2, 4, 0, false),
                                     message(RMG_SWOVERRQST, 1, 0, 2, true), message(0x20002071, 1, 0, 1, false)});
}
