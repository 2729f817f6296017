// Start and stop of the library, alarm lines, the state-machine trace and configuration keys.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "hsk.h"
#include "hsk_internal.h"
#include "keyscan.h"

// Writes alarm and trace lines to standard error and an optional alarm file, and looks up
// configuration keys. HsK_Init resets the machines and timers, then opens the alarm file and the
// configuration; HsK_Stop closes those two again. HsK_Alarm and HsK_Trace filter by their own
// levels, build complete lines and pass them to emit. The output lock covers the alarm file and
// the writing, while the library lock covers the configuration scanner and the machine lookup.
int16_t alarmLevel = 0;
FILE *alarmFileDesc = nullptr;

namespace hsk {
namespace {

std::mutex g_output_lock;              // the alarm file and the writing of lines
// 0 writes no trace, 1 folds repeats and 2 writes a line for each call.
std::atomic<uint16_t> g_trace_level{0};
bool g_config_open = false;            // library lock

constexpr const char *kNotApplicable = "Not Applicable";

// Full texts of the last traced pair of each machine, so that folding compares them whole; the rows
// of the machine table hold them cut to their size. Changed only by the machine's own thread.
struct TraceState {
    bool has_last = false;
    std::string state, event;
};
// Indexed by the same row number as MachineTable.
TraceState g_trace[HSK_MAX_MACHINES];

std::string stamp(const HskTime &t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "<%02d/%02d %02d:%02d:%02d>", t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

// One write per destination: standard error, and the alarm file when one is open.
void emit(const std::string &line) {
    std::lock_guard<std::mutex> g(g_output_lock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Tested under the lock that HsK_Init and HsK_Stop hold while closing the file, so a line
    // cannot go to a closed one.
    if (alarmFileDesc) std::fwrite(line.data(), 1, line.size(), alarmFileDesc);
}

// Longer text is not cut; it only pushes the following column to the right.
std::string pad(const std::string &s, size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string trace_line(const HskTime &t, MachID id, const std::string &state, const std::string &event,
                       uint32_t repeats) {
    char name[5];
    HsK_MachID2ASCII(id, name);
    std::string line = stamp(t) + "        " + name + " STATE:" + pad(state, 18) + " EVENT:" + pad(event, 18);
    // A count of 0 marks an ordinary line; 3 folded repeats add " [3]".
    if (repeats > 0) {
        char count[16];
        std::snprintf(count, sizeof count, " [%u]", repeats);
        line += count;
    }
    return line + "\n";
}

void copy_bounded(char *dest, size_t size, const std::string &text) {
    // size must be at least 1, for the terminator. The 17 bytes of lastState therefore hold up to
    // 16 characters.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

} // namespace

// Called when a row is cleared or given to a new machine, so that its first trace is not folded
// into that of the row's former owner.
void reset_trace(int row) { g_trace[row] = TraceState{}; }

} // namespace hsk

extern "C" {

int HsK_Init(const char *, const char *configPath, const char *alarmPath) {
    hsk::reset_machines();
    hsk::reset_timers();
    HsK_TraceInit();
    {
        std::lock_guard<std::mutex> g(hsk::g_output_lock);
        // Closing a file left from an earlier call lets HsK_Init be called again.
        if (alarmFileDesc) std::fclose(alarmFileDesc);
        alarmFileDesc = nullptr;
        if (alarmPath) {
            alarmFileDesc = std::fopen(alarmPath, "w");
            // Returns before the configuration is touched, but the machines and timers have been
            // reset by now.
            if (!alarmFileDesc) return HSK_NO_ALARM_FILE;
            // Unbuffered, so lines reach the file without a flush in emit; setvbuf has to come
            // before the first write.
            std::setvbuf(alarmFileDesc, nullptr, _IONBF, 0);
        }
    }
    std::lock_guard<std::mutex> g(hsk::library_lock());
    if (hsk::g_config_open) endcfg();
    // Cleared before the new open, so a failing initcfg leaves HsK_GetCfg answering HSK_EMPTY.
    hsk::g_config_open = false;
    if (configPath) {
        if (initcfg(configPath) != 0) return HSK_EMPTY;
        hsk::g_config_open = true;
    }
    return HSK_OK;
}

int HsK_Stop(void) {
    {
        std::lock_guard<std::mutex> g(hsk::g_output_lock);
        if (alarmFileDesc) std::fclose(alarmFileDesc);
        alarmFileDesc = nullptr;
    }
    std::lock_guard<std::mutex> g(hsk::library_lock());
    if (hsk::g_config_open) endcfg();
    hsk::g_config_open = false;
    return HSK_OK;
}

int HsK_Alarm(uint16_t level, const char *text, int32_t code) {
    if (!text) return HSK_BAD_ARG;
    // Checked before the length, so a suppressed alarm returns HSK_OK even when its text is too
    // long. A negative alarmLevel suppresses every alarm.
    if (static_cast<int>(level) > __atomic_load_n(&alarmLevel, __ATOMIC_RELAXED)) return HSK_OK;
    // Scans at most 133 characters: 132 pass, 133 are refused.
    if (strnlen(text, HSK_ALARM_TEXT_MAX + 1) > HSK_ALARM_TEXT_MAX) return HSK_TOO_LONG;
    HskTime now;
    GetLocalTime(&now);
    char num[16];
    std::snprintf(num, sizeof num, " %6d ", static_cast<int>(code));
    hsk::emit(hsk::stamp(now) + num + text + "\n");
    return HSK_OK;
}

// Returns the level just set, not the previous one.
int16_t HsK_SetAlarmLvl(int16_t level) {
    __atomic_store_n(&alarmLevel, level, __ATOMIC_RELAXED);
    return level;
}

int HsK_Trace(MachID id, const char *state, const char *event) {
    const uint16_t level = hsk::g_trace_level.load();
    // With tracing off, an unregistered id is not reported either.
    if (level == 0) return HSK_OK;
    int row;
    {
        std::lock_guard<std::mutex> g(hsk::library_lock());
        row = hsk::find_machine(id);
    }
    if (row < 0) return HSK_BAD_ARG;
    const std::string s = state ? state : hsk::kNotApplicable;
    const std::string e = event ? event : hsk::kNotApplicable;
    HskTime now;
    GetLocalTime(&now);
    if (level >= 2) {
        hsk::emit(hsk::trace_line(now, id, s, e, 0));
        return HSK_OK;
    }
    // From here on the row is used without the library lock, so a machine must be traced from its
    // own thread and stay registered during the call.
    HskMachine &m = MachineTable[row];
    hsk::TraceState &ts = hsk::g_trace[row];
    // Example: the same pair four times writes one line and counts 3; the next different pair
    // first writes the old one with " [3]" and the time of its last repeat, then itself.
    if (ts.has_last && ts.state == s && ts.event == e) {
        ++m.repeatCount;
        m.lastTraceTime = now;
        return HSK_OK;
    }
    std::string out;
    // Built before the saved pair is overwritten below.
    if (ts.has_last && m.repeatCount > 0) out = hsk::trace_line(m.lastTraceTime, id, ts.state, ts.event, m.repeatCount);
    ts.has_last = true;
    ts.state = s;
    ts.event = e;
    hsk::copy_bounded(m.lastState, sizeof m.lastState, s);
    hsk::copy_bounded(m.lastEvent, sizeof m.lastEvent, e);
    m.lastTraceTime = now;
    m.repeatCount = 0;
    if (!out.empty()) hsk::emit(out);
    hsk::emit(hsk::trace_line(now, id, s, e, 0));
    return HSK_OK;
}

int HsK_SetTraceLvl(uint16_t level) {
    if (level > 2) return HSK_BAD_ARG;
    hsk::g_trace_level.store(level);
    return HSK_OK;
}

int HsK_TraceInit(void) { return HSK_OK; }

char *HsK_MachID2ASCII(MachID id, char out[5]) {
    if (!out) return nullptr;
    for (int i = 0; i < 4; ++i) {
        // The highest byte comes first: 0x4D41494E gives "MAIN". Unprintable bytes become dots.
        const unsigned c = (id >> (24 - 8 * i)) & 0xFF;
        out[i] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
    }
    out[4] = '\0';
    return out;
}

int HsK_GetCfg(int16_t type, const char *key, void *dest, uint32_t size) {
    if (!key || !dest || (type != CFG_TYPE_INT && type != CFG_TYPE_WORD)) return HSK_BAD_ARG;
    std::lock_guard<std::mutex> g(hsk::library_lock());
    if (!hsk::g_config_open) return HSK_EMPTY;
    char word[100];
    int32_t number = 0;
    const int r = getcfgval(key, type, type == CFG_TYPE_WORD ? static_cast<void *>(word) : &number, 0);
    if (r == 0) return HSK_EMPTY;
    if (r < 0) return HSK_NO_VALUE;
    if (type == CFG_TYPE_INT) {
        if (size < sizeof number) return HSK_NO_RESOURCE;
        std::memcpy(dest, &number, sizeof number);
        return HSK_OK;
    }
    const size_t len = strnlen(word, sizeof word - 1);
    // The terminator needs room too: a 4-character word takes a size of 5. Size 0 is tested first
    // because size - 1 would wrap.
    if (size == 0 || len > size - 1) return HSK_NO_RESOURCE;
    std::memcpy(dest, word, len);
    static_cast<char *>(dest)[len] = '\0';
    return HSK_OK;
}

} // extern "C"
