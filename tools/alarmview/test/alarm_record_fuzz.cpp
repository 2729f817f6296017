// Arbitrary alarm messages through the line formatting and the lost-alarm check.
#include "alarm_record.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Static, so counts carry over between inputs and the reboot and more-lost warnings can be
    // reached.
    static alarmview::LostAlarms lost;
    std::vector<uint8_t> msg(data, data + size);
    std::string line;
    alarmview::AlarmFields fields{};
    // An odd size sets kShowSeverity, so both line layouts are run.
    const bool alarm = alarmview::ProcessAlarm(msg.data(), msg.size(), line, size & 1, &fields);
    // Header, error and alarm lines must alike end in a newline.
    if (line.empty() || line.back() != '\n')
        __builtin_trap();
    alarmview::CheckLostAlarms(lost, alarm ? &fields : nullptr, size > 1 ? msg[1] : 0, 0, line);
    return 0;
}
