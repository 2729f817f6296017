// Seeds of hotswap_wire_fuzz: answers of the simulator and request lines of the stand-in.
#include "qbsim_testenv.h"

#include <string>

// Turns a fixed list of texts into byte strings and passes them to write_seed_corpus, whose result
// becomes the exit status. The short texts are answers; the long ones hold several request lines
// each.
int main(int argc, char **argv) {
    const char *texts[] = {
        "ok 0\n",
        "ok 0 101\n",
        "ok 0 101 9 8\n",
        "ok 6\n",
        "ok 5\n",
        "error: unknown command\n",
        "0 hotswapInitialize HMI 04020000000000000000000000000000 0\n1 hotswapQuerySlotByIdentData 1 qbpci\n"
        "1 hotswapQueryNegotiationState 101\n1 hotswapGetMessage -1\n1 wait\n",
        "0 hotswapInitialize HMI 04020000000000000000000000000000 0\n1 hotswapQuerySlotInfo 102\n"
        "1 hotswapBoardPrepared 102\n1 hotswapForeignBoard 101\n1 hotswapClose\n",
        "0 hotswapGetErrorText 4\n0 hotswapGetStateName 7\n3 hotswapPrintMessage 101 2\n",
    };
    std::vector<qbsim::Bytes> seeds;
    // The range ends before the terminating NUL, so "ok 6\n" becomes a seed of five bytes.
    for (const char *t : texts)
        seeds.emplace_back(t, t + std::string(t).size());
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
