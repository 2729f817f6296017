// hapair: the redundancy manager of a two-host pair. Start-up, the console on the main thread, and
// the end of the process.
#include "rmg.h"

#include <cstdio>
#include <cstdlib>

// How long the end of the process waits for the controller to finish its last event before it
// leaves the queues to the process's exit.
static constexpr int kControllerEndMs = 2000;

int main(int argc, char **argv)
{
    // Operators and scripts read the console's lines as they come, also through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%s: Redundancy manager version %s %s\n", argv[0], "2.0", __DATE__);

    if (RmgParseArgs(argc, argv) != 0)
        return 1;
    if (RmgQueueInit() != 0) {
        RmgDestroyQueues();
        return 1;
    }
    if (RmgLocalPort == RmgRemotePort && RmgMateNodeName[0] == '\0') {
        RmgStandAlone = 1;
    } else if (RmgCommInit() != 0) {
        RmgDestroyQueues();
        return 1;
    }
    if (const int rc = RmgcStartThread()) {
        std::printf("ERROR %d creating controller FSM thread\n", rc);
        RmgCommCleanup();
        RmgDestroyQueues();
        return 1;
    }

    RmgCmdProc();

    RmgSendEvent(CtlrFsmCmdHd, RMG_SHUTDN, 0);
    RmgCommCleanup();
    // The queues go only once the controller no longer waits on them; a controller still busy
    // (a board command waiting out its timeout) is left to the end of the process.
    if (!RmgcWaitThreadEnd(kControllerEndMs)) {
        std::fflush(stdout);
        std::_Exit(0);
    }
    RmgDestroyQueues();
    return 0;
}
