/*
 * Turns raw alarm records into printable lines and warns when a board's count of lost alarms grows
 * or restarts. ProcessAlarm checks a message, converts its fields in place and builds the line;
 * the converted time and lost count then go to CheckLostAlarms, which compares them with the count
 * kept per board in LostAlarms. A warning is packed by InternalAlarm as a wire-format record and
 * goes through ProcessAlarm too, so it looks like any other alarm. Since conversion changes the
 * buffer, a message may pass through ProcessAlarm only once: a second pass would swap the bytes
 * back on a little-endian host.
 */
#include "alarm_record.h"

#include "qb_bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace alarmview {

namespace {

// Text of at most `max` bytes that ends at its first NUL.
std::string bounded(const uint8_t *p, size_t max) {
    const void *nul = std::memchr(p, 0, max);
    return std::string(reinterpret_cast<const char *>(p), nul ? static_cast<const uint8_t *>(nul) - p : max);
}

template <class... A>
std::string fmt(const char *f, A... a) {
    char buf[64];
    // snprintf gives the length it wanted to write, so it is capped at 63 for a cut text; a
    // negative result gives an empty string.
    const int n = std::snprintf(buf, sizeof buf, f, a...);
    return std::string(buf, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1) : 0);
}

using qb::load_u16;
using qb::load_u32;
using qb::store_u16;

void convert16(uint8_t *p) { store_u16(p, qb::load_be16(p)); }
void convert32(uint8_t *p) { qb::store_u32(p, qb::load_be32(p)); }

} // namespace

bool ProcessAlarm(uint8_t *msg, size_t received, std::string &line, unsigned options, AlarmFields *fields) {
    const bool sev = options & kShowSeverity;
    if (!msg) {
        line = sev ? "<MM/DD/YY HH:MM:SS> TaskName Bd Sev Number Message\n"
                   : "<MM/DD/YY HH:MM:SS> TaskName Bd Number Message\n";
        return false;
    }
    // The header's length counts only as far as bytes came.
    size_t length = received;
    if (received >= kOffLength + 2)
        length = std::min<size_t>(load_u16(msg + kOffLength), received);
    // Past this check the fixed fields are in range and length - kOffSource is at least 6, so it
    // cannot wrap.
    if (length < kMinAlarm) {
        line = fmt("Message of %d bytes too small to be alarm\n", static_cast<int>(length));
        return false;
    }
    const int board = msg[kOffBoard];
    if (board > kMaxBoard) {
        line = fmt("Message from invalid board number: %d\n", board);
        return false;
    }
    // Converting waits until both checks have passed, so a rejected message keeps its bytes.
    convert32(msg + kOffTime);
    convert32(msg + kOffLost);
    convert16(msg + kOffNumber);
    convert16(msg + kOffSeverity);
    const uint32_t when = load_u32(msg + kOffTime);
    const uint16_t number = load_u16(msg + kOffNumber);
    const uint16_t severity = load_u16(msg + kOffSeverity);

    const std::string source = bounded(msg + kOffSource, length - kOffSource);
    const size_t text_at = kOffSource + source.size() + 1;
    // The source "SRC" puts the text at 56 + 3 + 1 = 60. A source without a NUL runs to the end,
    // text_at becomes length + 1 and the text is empty.
    const std::string text = text_at < length ? bounded(msg + text_at, length - text_at) : std::string();

    const time_t t = when;
    struct tm tm {};
    localtime_r(&t, &tm);
    line = fmt("<%02d/%02d/%02d %02d:%02d:%02d> ", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, tm.tm_hour,
               tm.tm_min, tm.tm_sec);
    line += bounded(msg + kOffTask, kTaskSize);
    line += fmt(" %2d ", board);
    if (sev) {
        static constexpr char kLetters[] = "SIWEC";
        line += fmt("[%c] ", severity < 5 ? kLetters[severity] : '?');
    }
    line += fmt("%6d ", static_cast<int>(number));
    line += text;
    line += '\n';
    if (fields)
        *fields = {when, load_u32(msg + kOffLost)};
    return true;
}

std::string DisplayBanner(unsigned options) {
    std::string head;
    ProcessAlarm(nullptr, 0, head, options, nullptr);
    std::string under;
    for (char c : head) {
        if (c == '\n')
            break;
        under += c == ' ' ? ' ' : '=';
    }
    // Without the severity column the header has 46 characters, so 34 more '=' run on over the
    // message column.
    if (under.size() < 80)
        under.append(80 - under.size(), '=');
    return head + under + "\n";
}

std::string InternalAlarm(uint32_t time, int board, const std::string &text, unsigned options) {
    uint8_t rec[kInternalLength] = {};
    rec[kOffChannel] = 12;
    rec[kOffBoard] = static_cast<uint8_t>(board);
    store_u16(rec + kOffDest, 12);
    store_u16(rec + kOffLength, kInternalLength);
    // Stored big-endian because ProcessAlarm will convert it like a board's record.
    qb::store_be32(rec + kOffTime, time);
    qb::store_be16(rec + kOffSeverity, 2);
    std::memcpy(rec + kOffTask, "INTERNAL", 8);
    std::memcpy(rec + kOffSource, "INTERNAL", 8);
    const size_t at = kOffSource + 9;
    // The text starts at 65, so at most 188 - 65 - 1 = 122 bytes fit and the zeroed last byte
    // stays as the NUL.
    std::memcpy(rec + at, text.data(), std::min(text.size(), sizeof rec - at - 1));
    std::string line;
    ProcessAlarm(rec, sizeof rec, line, options, nullptr);
    return line;
}

void CheckLostAlarms(LostAlarms &state, const AlarmFields *fields, int board, unsigned options, std::string &line) {
    line.clear();
    if (!fields || board < 0 || board > kMaxBoard)
        return;
    const uint32_t p = state.alarms_lost[board];
    const uint32_t n = fields->lostCount;
    std::string warning;
    // With 5 remembered, a count of 8 reports 3 more of 8 in total, a count of 2 is taken as a
    // reboot that lost 2, and 5 or 0 gives no warning.
    if (p == 0 && n > 0)
        warning = fmt("WARNING: %d alarm messages reported lost", static_cast<int>(n));
    else if (p > 0 && n > 0 && n < p)
        warning = fmt("WARNING: %d alarm messages lost during reboot", static_cast<int>(n));
    else if (p > 0 && n > p)
        warning = fmt("WARNING: %d more alarm messages lost (total of %d lost)", static_cast<int>(n - p),
                      static_cast<int>(n));
    if (!warning.empty())
        line = InternalAlarm(fields->alarmTime, board, warning, options);
    // Remembered without a warning too, so after a count of 0 the next loss is reported as a first
    // one.
    state.alarms_lost[board] = n;
}

} // namespace alarmview
