// The operator console and the status display.
#include "rmg.h"

int RmgCmdProc() { return 0; }
void RmgShowStatus(int) {}
