// The alarm records that boards send on their alarm channel, formatted as the monitor's lines, and
// the check of the alarms a board counted as lost.
#ifndef ALARMVIEW_ALARM_RECORD_H
#define ALARMVIEW_ALARM_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace alarmview {

// Byte offsets of an AlarmRecord (multi-byte fields big-endian on the wire, except the length,
// which the channel library delivers in host order).
constexpr size_t kOffChannel = 0;
constexpr size_t kOffBoard = 1;
constexpr size_t kOffDest = 2;
constexpr size_t kOffLength = 4;
constexpr size_t kOffTime = 8;
constexpr size_t kOffTask = 20;
constexpr size_t kTaskSize = 12;
constexpr size_t kOffLost = 32;
constexpr size_t kOffNumber = 36;
constexpr size_t kOffSeverity = 38;
constexpr size_t kOffSource = 56;
constexpr size_t kMinAlarm = 62;
constexpr size_t kInternalLength = 188;
constexpr int kMaxBoard = 32;

constexpr unsigned kShowSeverity = 1; // display option of -s

// The converted fields of a record, handed from the formatting to the lost-alarm check.
struct AlarmFields {
    uint32_t alarmTime;
    uint32_t lostCount;
};

// The header line (msg null), or the line of a received message of `received` bytes. The four
// fields are converted to host order in place. Gives true with the fields when the message is an
// alarm, false when it printed an error line instead.
bool ProcessAlarm(uint8_t *msg, size_t received, std::string &line, unsigned options, AlarmFields *fields);

// The underlined header.
std::string DisplayBanner(unsigned options);

// Lost-alarm bookkeeping of every board 0..32.
struct LostAlarms {
    uint32_t alarms_lost[kMaxBoard + 1] = {};
};

// Compares the record's lost count with the board's last one; a warning becomes the line of the
// program's own alarm in `line` (empty without one). The count is remembered.
void CheckLostAlarms(LostAlarms &state, const AlarmFields *fields, int board, unsigned options, std::string &line);

// The line of the program's own alarm with `text`.
std::string InternalAlarm(uint32_t time, int board, const std::string &text, unsigned options);

} // namespace alarmview

#endif
