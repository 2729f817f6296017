// The mate link: 16-byte datagrams over UDP.
#include "rmg.h"

bool RmgIsMsgType(uint32_t) { return false; }
int RmgCommInit() { return 0; }
void RmgCommCleanup() {}
void RmgCommSend(uint32_t, uint8_t, uint32_t) {}
