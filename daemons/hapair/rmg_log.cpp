// The event log, the traces and the error reports.
#include "rmg.h"

const char *RmgReasonName(uint32_t) { return "UNKNOWN"; }
const char *RmgReasonText(uint32_t) { return "unknown reason"; }
void RmgSetLastReason(uint8_t) {}
uint8_t RmgLastReason() { return 0; }
void LogEntry(uint32_t, int, const char *, const char *) {}
uint32_t LogEvent(uint32_t event) { return event; }
void LogStateChange(int state) { RmgState = state; }
void LogError(const char *, const char *) {}
void LogProgress(const char *, const char *) {}
std::string LogNameEvent(uint32_t) { return ""; }
std::string LogNameState(int) { return ""; }
void RmgTrace(uint32_t, const std::string &) {}
void RmgInternalError(int, const char *, int32_t) {}
void RmgReportUnexpected(uint32_t, int) {}
void RmgHmiResult(const char *, int, int) {}
bool RmgUserIfLock(int) { return true; }
void RmgUserIfUnlock() {}
