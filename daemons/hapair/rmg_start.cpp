// Command line and framework set-up of hapair.
#include "rmg.h"

int RmgParseArgs(int, char **) { return 0; }
void RmgUsage(const char *) {}
int RmgQueueInit() { return 0; }
int RmgOpenHmiService(const char *, uint32_t, uint32_t, OrvQueue, OrvContext *) { return 0; }
void RmgDestroyQueues() {}
int RmgSendEvent(OrvContext, uint32_t, uint32_t) { return 0; }
