// The fixed times of the maintenance tools (pauses, waits, limits) all go through here, so that
// tests can shorten them: the environment setting QB_TOOL_TIME_DIVISOR=N divides every time by N
// (a time never drops below 1 ms). Unset or invalid, the times are as written.
#ifndef QB_TOOL_TIME_H
#define QB_TOOL_TIME_H

#include <cstdint>

namespace qbtool {

// The divisor in force (1 when unset).
uint32_t tool_time_divisor();
// A time of ms milliseconds as the tool applies it.
int32_t tool_ms(int32_t ms);
// Sleeps ms milliseconds, scaled.
void tool_sleep_ms(int32_t ms);
// Milliseconds of the tool's clock (a monotonic clock running N times as fast under the seam).
int64_t tool_clock_ms();
// Whole seconds of the tool's clock (a monotonic clock running N times as fast under the seam).
int64_t tool_clock_s();

} // namespace qbtool

#endif
