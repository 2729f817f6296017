// The command interpreter: tokens, the list and help, output lines, name lookups and ranges.
#include "boardcfg.h"
#include "cmd_interp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace boardcfg;

// Runs one line and returns what it printed. No channel is set up in these tests, so the lines
// used end without needing a board. Globals that a line changes, such as qbcore_result, stay
// changed for the next test.
std::string run(const char *line) {
    testing::internal::CaptureStdout();
    cmdRequest(line);
    return testing::internal::GetCapturedStdout();
}

// Each word is parsed as a line of its own. Leading digits make a number, so 7abc gives 7, but
// zero counts only if nothing follows it: 000 is a number, 0a a word. The name before the first =
// is kept even without a number, so net=abc becomes the word net.
TEST(Interp, Tokens) {
    struct Case {
        const char *word;
        const char *text;
        int kind;
        // Values are unsigned, so a minus sign wraps within 32 bits: -4294967295 gives 4294967296
        // - 4294967295 = 1.
        uint32_t value;
    } cases[] = {
        {"12", "12", kNumber, 12},           {"$1F", "$1F", kNumber, 31},      {"0x1f", "0x1f", kNumber, 31},
        {"0X1F", "0X1F", kNumber, 31},       {"%101", "%101", kNumber, 5},     {"0", "0", kNumber, 0},
        {"$0", "$0", kNumber, 0},            {"000", "000", kNumber, 0},       {"abc", "abc", kWord, 0},
        {"xp0=7", "xp0", kNameValue, 7},     {"net=0", "net", kNameValue, 0},  {"net=abc", "net", kWord, 0},
        {"7abc", "7abc", kNumber, 7},        {"-1", "-1", kNumber, 0xFFFFFFFF}, {"0a", "0a", kWord, 0},
        {"$", "$", kWord, 0},                {"%2", "%2", kWord, 0},           {"net=$10", "net", kNameValue, 16},
        {"a=b=3", "a", kWord, 0},            {"?", "?", kWord, 0},
        // Beyond 32 bits a number is 0xFFFFFFFF, as strtoul gives it there, never its low word.
        {"4294967295", "4294967295", kNumber, 0xFFFFFFFF}, {"4294967296", "4294967296", kNumber, 0xFFFFFFFF},
        {"4294967297", "4294967297", kNumber, 0xFFFFFFFF}, {"$100000002", "$100000002", kNumber, 0xFFFFFFFF},
        {"x=4294967298", "x", kNameValue, 0xFFFFFFFF},    {"-4294967295", "-4294967295", kNumber, 1},
        {"-4294967296", "-4294967296", kNumber, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        CommandLine cl;
        cmdParseLine(c.word, cl);
        ASSERT_EQ(cl.count, 1u) << c.word;
        EXPECT_STREQ(cl.tokens[0].text, c.text) << c.word;
        EXPECT_EQ(cl.tokens[0].kind, c.kind) << c.word;
        EXPECT_EQ(cl.tokens[0].value, c.value) << c.word;
    }
}

TEST(Interp, LinesAndWords) {
    CommandLine cl;
    cmdParseLine("   # comment", cl);
    EXPECT_EQ(cl.count, 0u);
    cmdParseLine("!note", cl);
    EXPECT_EQ(cl.count, 0u);
    cmdParseLine(" \t \t ", cl);
    EXPECT_EQ(cl.count, 0u);
    // These are 17 words: the last, q, is dropped at the limit of 16, though the tokens array has
    // room for 32.
    cmdParseLine("a b c d e f g h i j k l m n o p q", cl);
    EXPECT_EQ(cl.count, 16u);
    EXPECT_STREQ(cl.tokens[15].text, "p");
    // first points into the same object, so a plain copy of a CommandLine would still point at the
    // tokens of the original.
    EXPECT_EQ(cl.first, cl.tokens);
    // A long word: its text cut to 35 characters, its number read from the whole word.
    cmdParseLine(("x 7" + std::string(39, 'y')).c_str(), cl);
    EXPECT_EQ(std::string(cl.tokens[1].text), "7" + std::string(34, 'y'));
    EXPECT_EQ(cl.tokens[1].kind, kNumber);
    EXPECT_EQ(cl.tokens[1].value, 7u);
    // The = comes after 36 characters, past the 35 that are kept, so the 12 is found only if the
    // whole word is searched and not the cut text.
    const std::string word40 = std::string(36, 'a') + "=12";
    cmdParseLine(word40.c_str(), cl);
    EXPECT_EQ(std::string(cl.tokens[0].text), std::string(35, 'a'));
    EXPECT_EQ(cl.tokens[0].value, 12u);
    EXPECT_EQ(cl.tokens[0].kind, kNameValue);
}

// Names are right-aligned to 12 columns. The text is compared character by character, so a command
// added, moved or reworded needs the same change here.
const char *const kList =
    "\nQB Configuration Commands\n\n"
    "          cp - Set target CP number (destination QB board number)\n"
    "           q - Quit the BOARDCFG utility\n"
    "        caps - Query H.100/H.110 switch capabilities        [GetSwitchCaps]\n"
    "       clock - Set the H.100/H.110 clock registers          [ConfigBoardClock]\n"
    "      netref - Set the H.100/H.110 NETREF signal            [ConfigNetrefClock]\n"
    "    getclock - Get the current clocking configuation        [GetBoardClock]\n"
    "      enable - Enable the H.100/H.110 switch                [EnableSwitch]\n"
    "     disable - Disable the H.100/H.110 switch               [DisableSwitch]\n"
    "       reset - Reset the H.100/H.110 switch                 [ResetSwitch]\n"
    "      status - Display the current status of the switch     [XGetStatus]\n"
    "     connect - Make half-duplex connection                  [MakeConnection]\n"
    "     pattern - Issue repeating character pattern            [SendPattern]\n"
    "       break - Break half-duplex connection                 [DisableOutput]\n"
    "      sample - Display data sample from connection source   [SampleInput]\n"
    "       query - Query how output connection is configured    [GetOutputState]\n"
    "        port - Make full-duplex connection                  [ConfigLocalTimeslot]\n"
    "       speed - Adjust speed of local communications port    [ConfigLocalTimeslot]\n"
    "       ports - Display all defined communications ports     [GetLocalStreamInfo]\n"
    "       e1cfg - Configure trunk as E1 mode                   [XConfigCarrier]\n"
    "       t1cfg - Configure trunk as T1 mode                   [XConfigCarrier]\n"
    "       j1cfg - Configure trunk as J1 mode                   [XConfigCarrier]\n"
    "       e1opt - Set E1 configuration option\n"
    "       t1opt - Set T1 configuration option\n"
    "       j1opt - Set J1 configuration option\n"
    "        mate - Set mate IP address\n"
    "       ifopt - Specify IP interface configuration option\n"
    "    ifcreate - Create an IP interface\n"
    "     gateway - Define a gateway route\n"
    "       route - Manage IP Routing Table\n"
    "    ethtrace - Control Ethernet data tracing\n"
    "      ethcfg - Configure Ethernet interface\n\n";

TEST(Interp, ListHelpAndErrors) {
    // Text after the ? that names no command, joined to it or as a separate word, gives the whole
    // list.
    EXPECT_EQ(run("?"), kList);
    EXPECT_EQ(run("?x"), kList);
    EXPECT_EQ(run("? nothing"), kList);
    const std::string cp_help = "\nSet target CP number (destination QB board number)\n\nSYNTAX: cp <CP number>\n\n";
    EXPECT_EQ(run("cp ?"), cp_help);
    EXPECT_EQ(run("CP ?"), cp_help);
    EXPECT_EQ(run("? cp"), cp_help);
    EXPECT_EQ(run("q ?"), "\nQuit the BOARDCFG utility\n\n");
    // Without its argument cp is answered with its syntax. Further down, cp two has an argument
    // and fails on its value, with a different message.
    EXPECT_EQ(run("cp"), "ERROR: Expecting: cp <CP number>\n");
    EXPECT_EQ(run("boardcfg"), "[boardcfg] Invalid command. Type \"?\" for command list.\n");
    EXPECT_EQ(run("  Frob 1 2"), "[Frob] Invalid command. Type \"?\" for command list.\n");
    EXPECT_EQ(run("# cp 1"), "");
    EXPECT_EQ(run("\r\ncp"), "");
    EXPECT_EQ(run("cp two"), "Error: Expecting <CP number>\n");
    // Set to 0 first so that the -2 must come from this q line, and again afterwards because the
    // global outlives the test.
    qbcore_result = 0;
    EXPECT_EQ(run("Q extra words"), "");
    EXPECT_EQ(qbcore_result, -2);
    qbcore_result = 0;
}

TEST(Interp, RunningALineClearsTheAwaitedReply) {
    // Nonzero values stand for replies still due; even a line without a command must clear them.
    expect_reply = 7;
    expect_count = 3;
    run("# only a comment");
    EXPECT_EQ(expect_reply, 0u);
    EXPECT_EQ(expect_count, 0u);
}

TEST(Interp, OutputLinesAreCutAt254) {
    testing::internal::CaptureStdout();
    cmdPrintf("%s", std::string(300, 'x').c_str());
    // The first formatting turns %% into %. The result must then be written as it is, since
    // formatting 100%s again would look for an argument that is not there.
    cmdPrintf("%s%%s", "100");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(254, 'x') + "\n100%s\n");
}

TEST(Interp, ValueNames) {
    EXPECT_EQ(cmdValueName(0xC7, cmd_error_name), "[$000000C7]");
    EXPECT_EQ(cmdValueName(0, cmd_error_name), "SUCCESS");
    // 0xFFFFFFFF is -1 as int32_t and so matches row 0, whose name is the fallback format itself;
    // it comes back unformatted.
    EXPECT_EQ(cmdValueName(0xFFFFFFFF, cmd_error_name), "[$%08lX]");
    EXPECT_EQ(cmdValueName(0xD3, cmd_error_name), "INVALID_TIMESLOT");
    EXPECT_EQ(cmdValueName(0x1C000003, cmd_error_name), "IP:UNKNOWN_COMMAND");
    // The end row also has the value 0, but its name is null: the search must stop there and use
    // the fallback, not take it as a match.
    EXPECT_EQ(cmdValueName(0, cmd_swi_pkt_name), "[$00000000]");
    EXPECT_EQ(cmdValueName(0x14, cmd_swi_pkt_name), "GET_LOCAL_STREAM_INFO");
    const NameTableRow narrow[] = {{-1, "[$%12X]"}, {1, "ONE"}, {0, nullptr}};
    EXPECT_EQ(cmdValueName(0xAB, narrow), "[$          AB]");
    // Two fallbacks in one line each keep their own text.
    testing::internal::CaptureStdout();
    // The returned strings are temporaries that live until the whole call has ended, so their
    // c_str pointers stay valid while cmdPrintf runs.
    cmdPrintf("Invalid response [%s] received when expecting response to %s.", cmdValueName(0x99, cmd_swi_pkt_name).c_str(),
              cmdValueName(0x98, cmd_swi_pkt_name).c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid response [[$00000099]] received when expecting response to [$00000098].\n");
}

TEST(Interp, MatchNames) {
    // The row for false has the value 0, like the end row, so only the null name marks the end.
    const NameTableRow loopmaster[] = {{-1, "true|false"}, {1, "true"}, {0, "false"}, {2, "monitor"}, {0, nullptr}};
    // Keywords are matched as text: the word 10 gives its row's value 1, not ten.
    const NameTableRow speeds[] = {{-1, "auto|10|100"}, {0, "auto"}, {1, "10"}, {2, "100"}, {0, nullptr}};
    uint32_t v = 99;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(cmdMatchName("master", "TRUE", loopmaster, &v));
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(cmdMatchName("master", "false", loopmaster, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(cmdMatchName("speed", "10", speeds, &v));
    EXPECT_EQ(v, 1u);
    EXPECT_FALSE(cmdMatchName("master", "yes", loopmaster, &v));
    // The error line is itself cut at 254: its opening takes 30 characters, which leaves room for
    // 224 of the 256 letters and nothing after them.
    EXPECT_FALSE(cmdMatchName("master", std::string(256, 't').c_str(), loopmaster, &v));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Expecting master of true|false\nERROR: Match string too long [" + std::string(254 - 30, 't') + "\n");
}

TEST(Interp, Ranges) {
    struct Case {
        const char *text;
        bool ok;
        // A bound beyond 32 bits becomes 0xFFFFFFFF, so 4294967298-3 is refused because its low
        // bound exceeds 3. Cut to its low word, 2, it would have passed as 2-3.
        uint32_t lo, hi;
    } cases[] = {{"1-24", true, 1, 24}, {"5-5", true, 5, 5}, {"0-0", true, 0, 0}, {"00-3", true, 0, 3},
                 {"9-3", false, 0, 0},  {"-5", false, 0, 0}, {"5-", false, 0, 0}, {"a-b", false, 0, 0},
                 {"0x-3", false, 0, 0}, {"12", false, 0, 0}, {"1-4294967297", true, 1, 0xFFFFFFFF},
                 {"4294967298-3", false, 0, 0}};
    for (const Case &c : cases) {
        // No case expects 77, so 0-0 passes only if both results are really written.
        uint32_t lo = 77, hi = 77;
        EXPECT_EQ(cmdParseRange(c.text, &lo, &hi), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(lo, c.lo) << c.text;
            EXPECT_EQ(hi, c.hi) << c.text;
        }
    }
}

} // namespace
