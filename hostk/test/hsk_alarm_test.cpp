// Alarm lines, the trace and its folding, machine names and configuration keys.
#include "hsk_fixture.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

using namespace hsktest;

namespace {

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Empty lines are kept and a last line without a newline still counts, but a final newline adds no
// extra entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

// A library with an alarm file in a temporary directory.
class Output : public HskTest {
protected:
    void SetUp() override {
        HskTest::SetUp();
        char tmpl[] = "/tmp/hsk_out_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        alarm_ = dir_ + "/alarms.log";
        {
            // Written before HsK_Init, so that the empty file found afterwards proves the
            // truncation.
            std::ofstream(alarm_) << "old contents\n";
        }
        ASSERT_EQ(HsK_Init("TEST", nullptr, alarm_.c_str()), 0);
        ASSERT_NE(alarmFileDesc, nullptr);
        EXPECT_EQ(read_file(alarm_), "") << "the alarm file is truncated";
        // Registered after HsK_Init, which frees every machine row. The trace tests rely on MAIN
        // being row 0 of MachineTable.
        ASSERT_NE(HsK_DispReg(MAIN), nullptr);
    }
    void TearDown() override {
        HskTest::TearDown();
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    std::string file() { return read_file(alarm_); }
    std::string dir_, alarm_;
};

// Matches exactly 16 characters, which is why the trace tests split their lines at offset 16.
const std::string kStamp = R"(<\d\d/\d\d \d\d:\d\d:\d\d>)";

// At level 1 a level 2 alarm is dropped yet still returns 0, so two of the three calls print. The
// number is right-aligned to end seven columns after the stamp, as 19506 and -42 show, and "%s%n"
// must come out unchanged, which proves that the text is not used as a format.
TEST_F(Output, AlarmLevelsAndLine) {
    HsK_SetAlarmLvl(1);
    EXPECT_EQ(alarmLevel, 1);
    Capture err(2);
    EXPECT_EQ(HsK_Alarm(2, "filtered", 1), 0);
    EXPECT_EQ(HsK_Alarm(1, "BRD5 initialized %s%n", 19506), 0);
    EXPECT_EQ(HsK_Alarm(0, "negative", -42), 0);
    const std::string text = err.stop();
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + "  19506 BRD5 initialized %s%n"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(kStamp + "    -42 negative"))) << lines[1];
    EXPECT_EQ(file(), text) << "the same lines in the alarm file";

    // The stamp is month/day hour:minute:second of the local time.
    HskTime now;
    GetLocalTime(&now);
    char day[8];
    std::snprintf(day, sizeof day, "<%02d/%02d", now.month, now.day);
    // The first six characters are "<", the month, "/" and the day; the time is left out because
    // it may have moved on since the alarm.
    EXPECT_EQ(lines[0].substr(0, 6), day);
}

// A text one character over the limit is refused whole instead of being cut, and so is a null
// text. Only the text of exactly the maximum length leaves a line.
TEST_F(Output, AlarmTextLimit) {
    const std::string ok(HSK_ALARM_TEXT_MAX, 'a');
    const std::string over(HSK_ALARM_TEXT_MAX + 1, 'b');
    Capture err(2);
    EXPECT_EQ(HsK_Alarm(0, over.c_str(), 1), HSK_TOO_LONG);
    EXPECT_EQ(HsK_Alarm(0, nullptr, 1), HSK_BAD_ARG);
    EXPECT_EQ(HsK_Alarm(0, ok.c_str(), 2), 0);
    const std::string text = err.stop();
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + "      2 " + ok)));
}

// After a stop, alarms still reach standard error but no longer the file. An HsK_Init whose alarm
// file cannot be created reports that and leaves no file open.
TEST_F(Output, StopClosesTheAlarmFile) {
    EXPECT_EQ(HsK_Stop(), 0);
    EXPECT_EQ(alarmFileDesc, nullptr);
    Capture err(2);
    EXPECT_EQ(HsK_Alarm(0, "after stop", 3), 0);
    EXPECT_NE(err.stop().find("after stop"), std::string::npos);
    EXPECT_EQ(file(), "");
    EXPECT_EQ(HsK_Init("TEST", nullptr, (dir_ + "/missing/alarms.log").c_str()), HSK_NO_ALARM_FILE);
    EXPECT_EQ(alarmFileDesc, nullptr);
}

// Builds the part of a trace line that follows the stamp. Short texts are filled to 18 columns, so
// "Started" gets 11 spaces, while longer ones are left whole.
std::string trace_line(const std::string &state, const std::string &event) {
    auto pad = [](std::string s) { return s.size() < 18 ? s + std::string(18 - s.size(), ' ') : s; };
    return "        MAIN STATE:" + pad(state) + " EVENT:" + pad(event);
}

// Level 0 prints nothing, level 1 folds repeats and level 2 prints each call. Of three equal
// traces at level 1 the first is printed and two are counted; the next different event first
// brings out the line ending in " [2]", then its own. Null texts show as "Not Applicable", and an
// unregistered machine is refused.
TEST_F(Output, TraceLevelsAndFolding) {
    Capture err(2);
    EXPECT_EQ(HsK_Trace(MAIN, "Started", "HMAPI_EV_LOAD"), 0) << "level 0: nothing";
    EXPECT_EQ(HsK_SetTraceLvl(3), HSK_BAD_ARG);
    ASSERT_EQ(HsK_SetTraceLvl(1), 0);
    // The folding checked below shows that the refused call left level 1 in force.
    EXPECT_EQ(HsK_SetTraceLvl(3), HSK_BAD_ARG) << "and the level stays 1";
    EXPECT_EQ(HsK_Trace(BRD1, "Started", "x"), HSK_BAD_ARG);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(HsK_Trace(MAIN, "Started", "BMGR_EV_TXMON"), 0);
    // Counts the repeats after the printed line, so three calls give 2.
    EXPECT_EQ(MachineTable[0].repeatCount, 2u);
    EXPECT_EQ(HsK_Trace(MAIN, "Started", "HMAPI_EV_STATUS"), 0);
    EXPECT_EQ(HsK_Trace(MAIN, nullptr, nullptr), 0);
    ASSERT_EQ(HsK_SetTraceLvl(2), 0);
    EXPECT_EQ(HsK_Trace(MAIN, "Loading", "HMAPI_EV_LOADED"), 0);
    EXPECT_EQ(HsK_Trace(MAIN, "Loading", "HMAPI_EV_LOADED"), 0);
    const std::string text = err.stop();
    const auto lines = lines_of(text);
    const std::vector<std::string> expect = {
        trace_line("Started", "BMGR_EV_TXMON"),
        trace_line("Started", "BMGR_EV_TXMON") + " [2]",
        trace_line("Started", "HMAPI_EV_STATUS"),
        trace_line("Not Applicable", "Not Applicable"),
        trace_line("Loading", "HMAPI_EV_LOADED"),
        trace_line("Loading", "HMAPI_EV_LOADED"),
    };
    ASSERT_EQ(lines.size(), expect.size()) << text;
    for (size_t i = 0; i < expect.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i].substr(0, 16), std::regex(kStamp))) << lines[i];
        EXPECT_EQ(lines[i].substr(16), expect[i]);
    }
    EXPECT_EQ(file(), text);
}

TEST_F(Output, LongTraceTextsAreCutInTheRowButFoldWhole) {
    ASSERT_EQ(HsK_SetTraceLvl(1), 0);
    const std::string state(40, 'S');
    // The two events differ only in character 31, beyond the 18 that the row keeps. If folding
    // compared the row's cut texts, they would count as one event.
    const std::string ev1 = std::string(30, 'E') + "1";
    const std::string ev2 = std::string(30, 'E') + "2";
    Capture err(2);
    EXPECT_EQ(HsK_Trace(MAIN, state.c_str(), ev1.c_str()), 0);
    EXPECT_EQ(HsK_Trace(MAIN, state.c_str(), ev2.c_str()), 0) << "same first 18 characters, another event";
    EXPECT_EQ(HsK_Trace(MAIN, state.c_str(), ev2.c_str()), 0);
    // A different trace is needed to bring out the pending " [1]" line of the second ev2.
    EXPECT_EQ(HsK_Trace(MAIN, "Halted", "BMGR_EV_HBTIMER"), 0);
    const auto lines = lines_of(err.stop());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(16), trace_line(state, ev1));
    EXPECT_EQ(lines[1].substr(16), trace_line(state, ev2));
    EXPECT_EQ(lines[2].substr(16), trace_line(state, ev2) + " [1]");
    EXPECT_EQ(std::string(MachineTable[0].lastState), "Halted");
    // Sent after the capture has stopped, because only the row matters here: it keeps 16 of the 40
    // state characters and 18 of the 31 event characters.
    HsK_Trace(MAIN, state.c_str(), ev1.c_str());
    EXPECT_EQ(std::string(MachineTable[0].lastState), std::string(16, 'S'));
    EXPECT_EQ(std::string(MachineTable[0].lastEvent), std::string(18, 'E'));
}

// Bytes from 0x20 to 0x7E are printed as they are and others become a dot, so 0x00207F80 gives
// dot, space, dot, dot. The buffer needs five bytes, four characters and the terminator, and a
// null buffer returns null.
TEST(MachineNames, FourCharactersHighByteFirst) {
    char out[5];
    EXPECT_STREQ(HsK_MachID2ASCII(id("MAIN"), out), "MAIN");
    EXPECT_STREQ(HsK_MachID2ASCII(0x42524401u, out), "BRD.");
    EXPECT_STREQ(HsK_MachID2ASCII(0x00207F80u, out), ". ..");
    EXPECT_STREQ(HsK_MachID2ASCII(0x4D7E2141u, out), "M~!A");
    EXPECT_EQ(HsK_MachID2ASCII(1, nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Configuration keys.

class Config : public HskTest {
protected:
    void SetUp() override {
        HskTest::SetUp();
        char tmpl[] = "/tmp/hsk_cfg_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        // mkstemp is used only to reserve a unique name; the stream below opens the file again by
        // path.
        close(fd);
        path_ = tmpl;
        // The stream is a temporary that closes at the end of the statement, so the whole text is
        // on disk before HsK_Init reads it. The entries include edge cases: a number with a
        // trailing letter, a quoted value with a space, and words of 20 and 80 characters.
        std::ofstream(path_) << "# monitor settings\n"
                                "ALARM_LEVEL 2\n"
                                "TRACE ON-NHB\n"
                                "TIMER_HB 1500\n"
                                "TIMER_LOAD 70x\n"
                                "BOARD_NUMBER1 5\n"
                                "SS7LOAD_FILE1 \"/opt/QB/bin/Load.sh 5\"\n"
                                "TWENTY 01234567890123456789\n"
                                "LONG " + std::string(80, 'L') + "\n";
        ASSERT_EQ(HsK_Init("HMI", path_.c_str(), nullptr), 0);
    }
    void TearDown() override {
        HskTest::TearDown();
        unlink(path_.c_str());
    }
    std::string path_;
};

// Type 0 reads an integer and type 2 a word; type 1 is refused. A key that is absent gives
// HSK_EMPTY, while one whose value does not fit the type, such as "70x" or "ON-NHB" read as a
// number, gives HSK_NO_VALUE.
TEST_F(Config, IntegersAndWords) {
    int32_t v = -1;
    EXPECT_EQ(HsK_GetCfg(0, "ALARM_LEVEL", &v, sizeof v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(HsK_GetCfg(0, "TIMER_HB", &v, sizeof v), 0);
    EXPECT_EQ(v, 1500);
    EXPECT_EQ(HsK_GetCfg(0, "TIMER_LOAD", &v, sizeof v), HSK_NO_VALUE);
    EXPECT_EQ(HsK_GetCfg(0, "BOARD_NUMBER2", &v, sizeof v), HSK_EMPTY);
    EXPECT_EQ(HsK_GetCfg(0, "TRACE", &v, sizeof v), HSK_NO_VALUE);
    // Two bytes cannot hold the 32-bit result, so the call fails and v keeps the 1500 read
    // earlier.
    EXPECT_EQ(HsK_GetCfg(0, "ALARM_LEVEL", &v, 2), HSK_NO_RESOURCE);
    EXPECT_EQ(v, 1500);

    char buf[80];
    EXPECT_EQ(HsK_GetCfg(2, "TRACE", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "ON-NHB");
    EXPECT_EQ(HsK_GetCfg(2, "SS7LOAD_FILE1", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/opt/QB/bin/Load.sh 5");
    // Twenty characters plus the terminator need 21 bytes, so a size of 20 must fail and 21 must
    // succeed. The 'X' fill reveals any partial copy.
    char twenty[21];
    std::memset(twenty, 'X', sizeof twenty);
    EXPECT_EQ(HsK_GetCfg(2, "TWENTY", twenty, 20), HSK_NO_RESOURCE);
    EXPECT_EQ(twenty[0], 'X') << "nothing copied when it does not fit";
    EXPECT_EQ(HsK_GetCfg(2, "TWENTY", twenty, 21), 0);
    EXPECT_STREQ(twenty, "01234567890123456789");
    EXPECT_EQ(HsK_GetCfg(2, "LONG", buf, sizeof buf), HSK_NO_VALUE) << "words hold at most 79 characters";
    EXPECT_EQ(HsK_GetCfg(2, "TRACE", buf, 0), HSK_NO_RESOURCE);

    EXPECT_EQ(HsK_GetCfg(1, "ALARM_LEVEL", &v, sizeof v), HSK_BAD_ARG);
    EXPECT_EQ(HsK_GetCfg(0, nullptr, &v, sizeof v), HSK_BAD_ARG);
    EXPECT_EQ(HsK_GetCfg(0, "ALARM_LEVEL", nullptr, 4), HSK_BAD_ARG);
}

// Covers the ways to be without keys: after HsK_Stop, after a configuration file that cannot be
// opened, and after HsK_Init with a null path. The successful load in between shows that the null
// path drops keys that were really there.
TEST_F(Config, NoConfiguration) {
    int32_t v = 0;
    ASSERT_EQ(HsK_Stop(), 0);
    EXPECT_EQ(HsK_GetCfg(0, "ALARM_LEVEL", &v, sizeof v), HSK_EMPTY);
    EXPECT_EQ(HsK_Init("HMI", "/nonexistent/hmi.cfg", nullptr), HSK_EMPTY);
    EXPECT_EQ(HsK_GetCfg(0, "ALARM_LEVEL", &v, sizeof v), HSK_EMPTY);
    ASSERT_EQ(HsK_Init("HMI", path_.c_str(), nullptr), 0);
    EXPECT_EQ(HsK_GetCfg(0, "ALARM_LEVEL", &v, sizeof v), 0);
    ASSERT_EQ(HsK_Init("HMI", nullptr, nullptr), 0);
    EXPECT_EQ(HsK_GetCfg(0, "ALARM_LEVEL", &v, sizeof v), HSK_EMPTY);
}

} // namespace
