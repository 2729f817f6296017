// The controller thread and its dispatch.
#include "rmg.h"

void *RmgCfsmThread(void *) { return nullptr; }
int RmgcDispatchFsm(int, uint32_t, uint32_t) { return 0; }
void RmgcInit() {}
