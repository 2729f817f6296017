// The controller's four logical timers on one process timer.
#include "rmg.h"

RmgTimerRow Rmgc_timers[RMG_NUM_TIMERS] = {
    {"TIMER_T1", 3000, {0}, RMG_T1},
    {"TIMER_T2", 3000, {0}, RMG_T2},
    {"TIMER_T3", 500, {0}, RMG_T3},
    {"TIMER_T4", 30000, {0}, RMG_T4},
};

uint32_t RmgStartTimer(uint32_t, uint32_t, int) { return 55; }
void RmgStopTimer() {}
void RmgcStartTimer(int) {}
void RmgcCancelTimer(int) {}
void RmgcStopAllTimers() {}
bool RmgcTimerExpired(uint32_t, uint32_t) { return true; }
void RmgcUnexpectedEvent(uint32_t) {}
const RmgTimerRow *RmgGetTimerDesc(uint32_t) { return nullptr; }
