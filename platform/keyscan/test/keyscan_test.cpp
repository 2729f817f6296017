/*
 * Drives the public lookup calls (initcfg, getcfgval, endcfg) and the point-code text calls with
 * small configuration texts. A Scanner test writes its text to a temporary file, reads it through
 * initcfg and checks the line number that getcfgval returns as well as the bytes it stores. A
 * positive result is the handle of the line found, 0 means absent and -1 means malformed; tests
 * pass a returned handle back as the next context, which is how sections, blocks and repeated
 * lines are walked. The file read and CDebug outlive a single test, so the fixture resets both.
 * The PointCode tests need no file.
 */
#include "keyscan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes the lines into a temporary file and reads it; line i of the vector has handle i + 1.
class Scanner : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/keyscan_test_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        // Only the name is kept: load_text opens the file again by path, and initcfg reads it by
        // path.
        close(fd);
        path_ = tmpl;
    }
    void TearDown() override {
        // AbsentAndNoFile starts by expecting that no file is read, which holds in a shared
        // process only because each test releases its own here.
        endcfg();
        unlink(path_.c_str());
        CDebug = 0;
    }
    void load(const std::vector<std::string> &lines) {
        std::string text;
        for (const auto &l : lines) text += l + "\n";
        load_text(text);
    }
    // Text goes through unchanged, so tests that care about line ends or odd bytes call this
    // directly, while load ends each line with a newline.
    void load_text(const std::string &text) {
        // Binary mode keeps CR LF as given. The stream is a temporary that closes at the end of
        // this statement, so the text is on file before initcfg reads it.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        // A fatal assertion in a helper returns from the helper only; the calling test records the
        // failure but runs on.
        ASSERT_EQ(initcfg(path_.c_str()), 0);
    }
    static int32_t get_int(const char *key, int context = 0, int *result = nullptr) {
        // The odd start value comes back when nothing was stored, so an absent or malformed value
        // cannot pass for a stored 0.
        int32_t v = -12345;
        int r = getcfgval(key, CFG_TYPE_INT, &v, context);
        if (result) *result = r;
        return v;
    }
    std::string path_;
};

// ---------------------------------------------------------------------------------------------
// Value types and syntax.

struct ValueCase {
    int type;
    const char *line;
    int ok;          // 1 found, -1 malformed
    uint32_t value;  // first word of dest
    int qualifier;   // byte 4 of dest for types 1 and 6, -1: not checked
};

TEST_F(Scanner, ValueTypesConvertOrRefuse) {
    // Numbers are kept as 32-bit patterns, so both 4294967295 and -2147483648 fit and one step
    // beyond either is malformed. The separator of a point code picks its layout: 1.2.3 packs 8
    // bits a field to 0x010203, while 1-2-3 packs 3-8-3 bits to 2048 + 16 + 3 = 2067. A port holds
    // its letter's code above the low byte and its number in it; a bare link number n is stored as
    // 0x10000 + n, so 2 gives 0x10002.
    const ValueCase cases[] = {
        {CFG_TYPE_INT, "K 42", 1, 42, -1},
        {CFG_TYPE_INT, "K -7", 1, static_cast<uint32_t>(-7), -1},
        {CFG_TYPE_INT, "K +7", 1, 7, -1},
        {CFG_TYPE_INT, "K 0x1F", 1, 0x1F, -1},
        {CFG_TYPE_INT, "K 0XfF", 1, 0xFF, -1},
        {CFG_TYPE_INT, "K 010", 1, 10, -1}, // a leading zero is decimal
        {CFG_TYPE_INT, "K 4294967295", 1, 0xFFFFFFFFu, -1},
        {CFG_TYPE_INT, "K -2147483648", 1, 0x80000000u, -1},
        {CFG_TYPE_INT, "K 4294967296", -1, 0, -1},
        {CFG_TYPE_INT, "K -2147483649", -1, 0, -1},
        {CFG_TYPE_INT, "K 0x100000000", -1, 0, -1},
        {CFG_TYPE_INT, "K 12abc", -1, 0, -1},
        {CFG_TYPE_INT, "K 0x", -1, 0, -1},
        {CFG_TYPE_INT, "K -", -1, 0, -1},
        {CFG_TYPE_INT, "K", -1, 0, -1},
        {CFG_TYPE_INT, "K 1 2", -1, 0, -1},
        {CFG_TYPE_INT, "K 1 # trailing comment", 1, 1, -1},
        {CFG_TYPE_NUM_QUAL, "K 300", 1, 300, 0},
        {CFG_TYPE_NUM_QUAL, "K 300 7", 1, 300, 7},
        {CFG_TYPE_NUM_QUAL, "K 5 0xFF", 1, 5, 255},
        {CFG_TYPE_NUM_QUAL, "K 5 256", -1, 0, -1},
        {CFG_TYPE_NUM_QUAL, "K 5 1 2", -1, 0, -1},
        {CFG_TYPE_PC, "K 1.2.3", 1, 0x010203, -1},
        {CFG_TYPE_PC, "K 255.255.255", 1, 0xFFFFFF, -1},
        {CFG_TYPE_PC, "K 256.1.1", -1, 0, -1},
        {CFG_TYPE_PC, "K 1-2-3", 1, (1 << 11) | (2 << 3) | 3, -1}, // dashed: ITU 3-8-3
        {CFG_TYPE_PC, "K 7-255-7", 1, 0x3FFF, -1},
        {CFG_TYPE_PC, "K 8-1-1", -1, 0, -1},
        {CFG_TYPE_PC, "K 1-2", -1, 0, -1},
        {CFG_TYPE_PC, "K 1-2-3-4", -1, 0, -1},
        {CFG_TYPE_PC, "K 1-2.3", -1, 0, -1},
        {CFG_TYPE_PC, "K 16384", 1, 16384, -1},
        {CFG_TYPE_PC, "K 0x1000000", 1, 0x1000000, -1}, // range checks stay with the caller
        {CFG_TYPE_PC, "K -5", -1, 0, -1},
        {CFG_TYPE_PC_QUAL, "K 3.2.1 9", 1, 0x030201, 9},
        {CFG_TYPE_PC_QUAL, "K 3.2.1", 1, 0x030201, 0},
        {CFG_TYPE_PC_QUAL, "K 3.2.1 x", -1, 0, -1},
        {CFG_TYPE_BOOL, "K TRUE", 1, 1, -1},
        {CFG_TYPE_BOOL, "K false", 1, 0, -1},
        {CFG_TYPE_BOOL, "K yes", -1, 0, -1},
        {CFG_TYPE_BOOL, "K 1", -1, 0, -1},
        {CFG_TYPE_PORT, "K T1", 1, CFG_PORT_T << 8 | 1, -1},
        {CFG_TYPE_PORT, "K s255", 1, CFG_PORT_S << 8 | 255, -1},
        {CFG_TYPE_PORT, "K R", 1, CFG_PORT_R << 8, -1},
        {CFG_TYPE_PORT, "K R1", -1, 0, -1},
        {CFG_TYPE_PORT, "K T256", -1, 0, -1},
        {CFG_TYPE_PORT, "K T", -1, 0, -1},
        {CFG_TYPE_PORT, "K X1", -1, 0, -1},
        {CFG_TYPE_LINK, "K T3", 1, CFG_PORT_T << 8 | 3, -1},
        {CFG_TYPE_LINK, "K 2", 1, 0x10002, -1},
        {CFG_TYPE_LINK, "K 256", -1, 0, -1},
        {CFG_TYPE_LINK, "K -1", -1, 0, -1},
        {CFG_TYPE_INT - 1, "K 1", -1, 0, -1},
        {CFG_TYPE_ANY + 1, "K 1", -1, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        load({"# value test", c.line});
        uint8_t dest[8];
        // The filler shows what was written: a refused value must leave it, and a store narrower
        // than four bytes would leave filler inside the word compared below.
        std::memset(dest, 0xEE, sizeof dest);
        int r = getcfgval("K", c.type, dest, 0);
        if (c.ok > 0) {
            ASSERT_EQ(r, 2);
            uint32_t v;
            std::memcpy(&v, dest, 4);
            EXPECT_EQ(v, c.value);
            if (c.qualifier >= 0) {
                EXPECT_EQ(dest[4], c.qualifier);
            }
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(dest[0], 0xEE) << "dest written on a malformed value";
        }
    }
}

TEST_F(Scanner, TypeAnyFindsTheLineOfAValueNoOtherTypeReads) {
    for (const char *line : {"K", "K 1 2 3", "K \"open", "K 7"}) {
        SCOPED_TRACE(line);
        // A comment and a blank line come first and still count, which makes the handle 3.
        load({"# any", "", line});
        uint8_t dest[4];
        std::memset(dest, 0xEE, sizeof dest);
        EXPECT_EQ(getcfgval("K", CFG_TYPE_ANY, dest, 0), 3);
        EXPECT_EQ(dest[0], 0xEE) << "no value is stored";
    }
}

TEST_F(Scanner, WordsAreBoundedAndQuoted) {
    const std::string w79(79, 'w');
    const std::string w80(80, 'w');
    load({"A " + w79, "B " + w80, "C \"/bin/load # 1\"", "D \"\"", "E \"open", "F \"ab\"cd", "G a\"b",
          "H MixedCase", "I \"" + std::string(79, 'q') + "\"", "J \"" + std::string(80, 'q') + "\""});
    char buf[CFG_WORD_MAX + 1 + 16];
    std::memset(buf, 'X', sizeof buf);
    ASSERT_EQ(getcfgval("A", CFG_TYPE_WORD, buf, 0), 1);
    EXPECT_EQ(std::string(buf), w79);
    EXPECT_EQ(buf[80], 'X') << "wrote past the 80 bytes of a word";
    EXPECT_EQ(getcfgval("B", CFG_TYPE_WORD, buf, 0), -1);
    // Within quotes, a # after a blank does not start a comment.
    ASSERT_EQ(getcfgval("C", CFG_TYPE_WORD, buf, 0), 3);
    EXPECT_STREQ(buf, "/bin/load # 1");
    ASSERT_EQ(getcfgval("D", CFG_TYPE_WORD, buf, 0), 4);
    EXPECT_STREQ(buf, "");
    // E never closes its quote and F has text glued to the closing one, so both are malformed. In
    // G the quote is not at the start of the field and is an ordinary character.
    EXPECT_EQ(getcfgval("E", CFG_TYPE_WORD, buf, 0), -1);
    EXPECT_EQ(getcfgval("F", CFG_TYPE_WORD, buf, 0), -1);
    ASSERT_EQ(getcfgval("G", CFG_TYPE_WORD, buf, 0), 7);
    EXPECT_STREQ(buf, "a\"b");
    ASSERT_EQ(getcfgval("h", CFG_TYPE_WORD, buf, 0), 8) << "keywords match without regard to case";
    EXPECT_STREQ(buf, "MixedCase") << "words come back as written";
    EXPECT_EQ(getcfgval("I", CFG_TYPE_WORD, buf, 0), 9);
    EXPECT_EQ(getcfgval("J", CFG_TYPE_WORD, buf, 0), -1);
}

TEST_F(Scanner, CommentsBlanksAndLineEnds) {
    load_text("# header\r\n\r\n   \t\n  max_users\t3 # three\r\nTRACE ON#x\r\nEND\r\n# tail");
    int r;
    EXPECT_EQ(get_int("MAX_USERS", 0, &r), 3);
    EXPECT_EQ(r, 4);
    char buf[80];
    ASSERT_EQ(getcfgval("TRACE", CFG_TYPE_WORD, buf, 0), 5);
    EXPECT_STREQ(buf, "ON#x") << "# inside a field is text";
    // END has no value, yet it is found with the INT type; the section walks further down depend
    // on that.
    EXPECT_EQ(getcfgval("END", CFG_TYPE_INT, nullptr, 0), 6);
    EXPECT_EQ(getcfgval("#", CFG_TYPE_INT, nullptr, 0), 0);
}

TEST_F(Scanner, AbsentAndNoFile) {
    int32_t v = 77;
    EXPECT_EQ(getcfgval("X", CFG_TYPE_INT, &v, 0), 0) << "no file read yet";
    load({"X 1"});
    EXPECT_EQ(getcfgval("Y", CFG_TYPE_INT, &v, 0), 0);
    EXPECT_EQ(v, 77) << "dest untouched when absent";
    // A null or empty keyword, an unknown context and a missing file all answer 0, the same as an
    // absent keyword, so a caller cannot tell these apart.
    EXPECT_EQ(getcfgval(nullptr, CFG_TYPE_INT, &v, 0), 0);
    EXPECT_EQ(getcfgval("", CFG_TYPE_INT, &v, 0), 0);
    EXPECT_EQ(getcfgval("X", CFG_TYPE_INT, &v, 99), 0) << "a context that is no line";
    EXPECT_EQ(getcfgval("X", CFG_TYPE_INT, &v, -3), 0);
    EXPECT_EQ(getcfgval("X", CFG_TYPE_INT, nullptr, 0), 1) << "NULL dest only checks";
    EXPECT_EQ(endcfg(), 0);
    EXPECT_EQ(getcfgval("X", CFG_TYPE_INT, &v, 0), 0);
    EXPECT_EQ(v, 77);
}

TEST_F(Scanner, InitcfgFailures) {
    EXPECT_NE(initcfg("/nonexistent/keyscan.cfg"), 0);
    // A directory can be opened for reading on POSIX systems, so a successful open alone must not
    // count as success.
    EXPECT_NE(initcfg("/tmp"), 0);
    EXPECT_NE(initcfg(nullptr), 0);
    load({"A 1"});
    EXPECT_NE(initcfg("/nonexistent/keyscan.cfg"), 0);
    EXPECT_EQ(getcfgval("A", CFG_TYPE_INT, nullptr, 0), 0) << "a failed initcfg releases the old file";
    // 16777216 comment characters plus the five of the tail put the file five bytes above the
    // limit. The content is otherwise well formed, so only its size can cause the refusal.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << std::string(16u << 20, '#') << "\nA 1\n";
    EXPECT_NE(initcfg(path_.c_str()), 0) << "a file above 16 MiB is refused";
}

TEST_F(Scanner, DebugTraceOnStandardOutput) {
    load({"A 1"});
    CDebug = 1;
    testing::internal::CaptureStdout();
    getcfgval("a", CFG_TYPE_INT, nullptr, 0);
    // The keyword must reach the trace as data: used as a format string, its conversions would be
    // interpreted instead of printed.
    getcfgval("%s%n", CFG_TYPE_INT, nullptr, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("getcfgval: A type 0 context 0 -> 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("getcfgval: %S%N type 0 context 0 -> 0\n"), std::string::npos) << out;
    CDebug = 0;
    // Reading the captured text ended the first capture, so the silent case needs a new one.
    testing::internal::CaptureStdout();
    getcfgval("A", CFG_TYPE_INT, nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---------------------------------------------------------------------------------------------
// Context rules, on files shaped like the loaders' files.

// An SCCP-style file; the comment gives each line's handle.
const std::vector<std::string> kSccp = {
    "MAX_USERS 4",         // 1
    "MAX_HOPS 9",          // 2  general keyword that also appears in sections
    "END",                 // 3  closes the general part
    "USER_SAP 1",          // 4
    "  MAX_HOPS 5",        // 5
    "  CONC_PC 1.1.1",     // 6  section-level list
    "  ALT_OPC 2.2.2",     // 7  block
    "    CONC_PC 7.7.1",   // 8
    "    CONC_PC 7.7.2",   // 9
    "  END",               // 10
    "  CONC_PC 1.1.2",     // 11 section-level, after a block
    "  ALT_OPC 3.3.3",     // 12 block
    "    CONC_PC 8.8.1",   // 13
    "  END",               // 14
    "END",                 // 15
    "USER_SAP 2",          // 16
    "  ALT_OPC 4.4.4",     // 17
    "  END",               // 18
    "END",                 // 19
    "ADDRESS 12345",       // 20
    "  SSN 8",             // 21 plain keyword here
    "  DPC 1.2.3",         // 22
    "END",                 // 23
    "ROUTE 1.2.3",         // 24
    "  ALT_OPC 5.5.1",     // 25 plain repeated list here
    "  ALT_OPC 5.5.2",     // 26
    "  SSN 3",             // 27 block
    "    SSN_SNR TRUE",    // 28
    "    CONC_PC 9.9.1",   // 29
    "  END",               // 30
    "  SSN 4",             // 31 block
    "  END",               // 32
    "  BACKUP_PC 6.6.6",   // 33
    "END",                 // 34
    "ROUTE 2.2.2",         // 35
    "END",                 // 36
};

// Both numbers are handles in kSccp; an expect of 0 means that the lookup must find nothing.
struct Lookup {
    const char *keyword;
    int context;
    int expect;
};

TEST_F(Scanner, SectionAndBlockContexts) {
    load(kSccp);
    const Lookup cases[] = {
        // Context 0: the first line of the file.
        {"MAX_HOPS", 0, 2},
        {"END", 0, 3},
        {"USER_SAP", 0, 4},
        {"CONC_PC", 0, 6},
        // From a section line: its lines, nested blocks included; END: the first END after it.
        {"MAX_HOPS", 4, 5},
        {"ALT_OPC", 4, 7},
        {"END", 4, 10},
        {"CONC_PC", 4, 6},
        {"BACKUP_PC", 4, 0},
        {"SSN", 20, 21},
        {"SSN", 24, 27},
        {"BACKUP_PC", 24, 33},
        {"DPC", 24, 0},
        // From a block line: the block's lines.
        {"CONC_PC", 7, 8},
        {"CONC_PC", 12, 13},
        {"SSN_SNR", 27, 28},
        {"SSN_SNR", 31, 0},
        {"END", 7, 10},
        // From a line inside a block or section, or an END closing a block: up to that END.
        {"CONC_PC", 10, 11},
        {"ALT_OPC", 5, 7},
        {"SSN_SNR", 25, 28},
        {"BACKUP_PC", 30, 33},
        {"CONC_PC", 14, 0},
        {"END", 14, 15},
        {"MAX_HOPS", 8, 0},
        // The next one at its own level: sections, blocks, repeated lines.
        {"USER_SAP", 4, 16},
        {"USER_SAP", 15, 16},
        {"USER_SAP", 5, 16},
        {"USER_SAP", 10, 16},
        {"USER_SAP", 19, 0},
        {"ALT_OPC", 10, 12},
        {"ALT_OPC", 7, 12},
        {"ALT_OPC", 9, 12},
        {"ALT_OPC", 14, 0},
        {"ALT_OPC", 18, 0},
        {"CONC_PC", 8, 9},
        {"CONC_PC", 9, 0},
        {"CONC_PC", 6, 11},
        {"CONC_PC", 11, 0},
        {"ALT_OPC", 25, 26},
        {"ALT_OPC", 26, 0},
        {"SSN", 30, 31},
        {"SSN", 28, 31},
        {"SSN", 32, 0},
        {"ROUTE", 24, 35},
        {"ROUTE", 34, 35},
        {"ROUTE", 30, 35},
        {"ROUTE", 35, 0},
        {"ADDRESS", 23, 0},
        // From a top-level line: the rest of the file.
        {"USER_SAP", 3, 4},
        {"MAX_HOPS", 1, 2},
        {"MAX_HOPS", 2, 0},
        {"ROUTE", 3, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " from " + std::to_string(c.context));
        // Apart from END, the lines of kSccp carry one short field, which reads as a word. The
        // conversion therefore cannot fail, and a wrong result can come only from where the search
        // went.
        EXPECT_EQ(getcfgval(c.keyword, CFG_TYPE_WORD, nullptr, c.context), c.expect);
    }
}

// Walks the file as the SCCP loader does: sections, their blocks and lists.
TEST_F(Scanner, LoaderIterationVisitsEverySectionOnce) {
    load(kSccp);
    std::vector<std::string> seen;
    // All three levels store into this one variable, so each value has to be used before the next
    // lookup overwrites it.
    uint32_t v = 0;
    int sec = getcfgval("USER_SAP", CFG_TYPE_INT, &v, 0);
    while (sec > 0) {
        seen.push_back("USER_SAP " + std::to_string(v));
        // Marks how far the section has been walked: first the section line, then the END of each
        // finished block, so the next ALT_OPC lookup goes on behind that block.
        int pos = sec;
        for (int blk = getcfgval("ALT_OPC", CFG_TYPE_PC, &v, pos); blk > 0;
             blk = getcfgval("ALT_OPC", CFG_TYPE_PC, &v, pos)) {
            // CfgFmtPc returns a buffer that its next call overwrites; building a string copies
            // the text at once.
            seen.push_back(std::string(" ALT_OPC ") + CfgFmtPc(v, 1, 0));
            for (int h = getcfgval("CONC_PC", CFG_TYPE_PC, &v, blk); h > 0; h = getcfgval("CONC_PC", CFG_TYPE_PC, &v, h))
                seen.push_back(std::string("  CONC_PC ") + CfgFmtPc(v, 1, 0));
            pos = getcfgval("END", CFG_TYPE_INT, nullptr, blk);
            ASSERT_GT(pos, 0);
        }
        int end = getcfgval("END", CFG_TYPE_INT, nullptr, pos);
        ASSERT_GT(end, 0);
        sec = getcfgval("USER_SAP", CFG_TYPE_INT, &v, end);
    }
    const std::vector<std::string> expect = {"USER_SAP 1", " ALT_OPC 2.2.2", "  CONC_PC 7.7.1", "  CONC_PC 7.7.2",
                                             " ALT_OPC 3.3.3", "  CONC_PC 8.8.1", "USER_SAP 2", " ALT_OPC 4.4.4"};
    EXPECT_EQ(seen, expect);
}

TEST_F(Scanner, Mtp3LinksAndRepeatedLines) {
    load({
        "POINT_CODE 1.1.1",   // 1
        "MAX_ROUTE_MASKS 2",  // 2
        "ROUTE_MASK 1",       // 3
        "ROUTE_MASK 2",       // 4
        "LINK T1",            // 5 old form
        "  ADJACENT_DPC 2.2.2", // 6
        "END",                // 7
        "LINK 2",             // 8 new form
        "  PORT S3",          // 9
        "  ADJACENT_DPC 3.3.3", // 10
        "END",                // 11
        "LINK_SET_DESCRIPTOR 1", // 12
        "  ROUTE_NUMBER 4 2", // 13
        "  ROUTE_NUMBER 5",   // 14
        "END",                // 15
        "ROUTE 7",            // 16
        "  DPC 0x20",         // 17
        "END",                // 18
    });
    int32_t link = 0;
    ASSERT_EQ(getcfgval("LINK", CFG_TYPE_LINK, &link, 0), 5);
    EXPECT_EQ(link, CFG_PORT_T << 8 | 1);
    uint32_t pc = 0;
    EXPECT_EQ(getcfgval("ADJACENT_DPC", CFG_TYPE_PC, &pc, 5), 6);
    EXPECT_EQ(pc, 0x020202u);
    ASSERT_EQ(getcfgval("LINK", CFG_TYPE_LINK, &link, 7), 8);
    EXPECT_EQ(link, 0x10002);
    int32_t port = 0;
    ASSERT_EQ(getcfgval("PORT", CFG_TYPE_PORT, &port, 8), 9);
    EXPECT_EQ(port, CFG_PORT_S << 8 | 3);
    EXPECT_EQ(getcfgval("ADJACENT_DPC", CFG_TYPE_PC, &pc, 9), 10);
    EXPECT_EQ(pc, 0x030303u);
    EXPECT_EQ(getcfgval("LINK", CFG_TYPE_LINK, &link, 9), 0) << "no further LINK section from inside the last";
    // ROUTE_MASK lines from the MAX_ROUTE_MASKS line, then from each hit.
    EXPECT_EQ(getcfgval("ROUTE_MASK", CFG_TYPE_INT, nullptr, 2), 3);
    EXPECT_EQ(getcfgval("ROUTE_MASK", CFG_TYPE_INT, nullptr, 3), 4);
    EXPECT_EQ(getcfgval("ROUTE_MASK", CFG_TYPE_INT, nullptr, 4), 0);
    // Route numbers with qualifiers.
    uint8_t rn[8] = {};
    // The number fills bytes 0 to 3 and the qualifier is byte 4, so rn[0] is the number's low byte
    // on a little-endian host.
    ASSERT_EQ(getcfgval("ROUTE_NUMBER", CFG_TYPE_NUM_QUAL, rn, 12), 13);
    EXPECT_EQ(rn[0], 4);
    EXPECT_EQ(rn[4], 2);
    ASSERT_EQ(getcfgval("ROUTE_NUMBER", CFG_TYPE_NUM_QUAL, rn, 13), 14);
    EXPECT_EQ(rn[0], 5);
    EXPECT_EQ(rn[4], 0);
    EXPECT_EQ(getcfgval("ROUTE_NUMBER", CFG_TYPE_NUM_QUAL, rn, 14), 0);
    EXPECT_EQ(getcfgval("ROUTE", CFG_TYPE_INT, nullptr, 15), 16) << "ROUTE_NUMBER is not ROUTE";
    EXPECT_EQ(getcfgval("DPC", CFG_TYPE_PC, &pc, 16), 17);
    EXPECT_EQ(pc, 0x20u);
}

TEST_F(Scanner, SectionsWithoutEnd) {
    // Handles: the NSAP sections start at 1 and 3 with an END at 5; the USER_SAP sections start at
    // 6 and 10, with the ALT_OPC block at 7 and an END at 9.
    load({"NSAP 0", "  DPC 1.1.1", "NSAP 1", "  DPC 2.2.2", "END", "USER_SAP 1", "  ALT_OPC 1.2.3", "  MAX_HOPS 3",
          "END", "USER_SAP 2", "  MAX_HOPS 4"});
    // A section line inside an open section ends it: NSAP 0 has no END of its own, and the END of
    // NSAP 1 is not taken for it.
    EXPECT_EQ(getcfgval("END", CFG_TYPE_INT, nullptr, 1), 0);
    EXPECT_EQ(getcfgval("END", CFG_TYPE_INT, nullptr, 2), 0);
    // Going from section to section by keyword still works where the section's END lookup gives 0.
    EXPECT_EQ(getcfgval("NSAP", CFG_TYPE_INT, nullptr, 1), 3);
    EXPECT_EQ(getcfgval("DPC", CFG_TYPE_PC, nullptr, 1), 2);
    EXPECT_EQ(getcfgval("END", CFG_TYPE_INT, nullptr, 3), 5);
    EXPECT_EQ(getcfgval("NSAP", CFG_TYPE_INT, nullptr, 5), 0);
    // A block left open by a missing END ends with its section too: the END of line 9 closes the
    // ALT_OPC block, the next USER_SAP is still found, and USER_SAP 1 has no END of its own.
    EXPECT_EQ(getcfgval("USER_SAP", CFG_TYPE_INT, nullptr, 6), 10);
    // The last section has no END: its lines run to the end of the file.
    EXPECT_EQ(getcfgval("MAX_HOPS", CFG_TYPE_INT, nullptr, 10), 11);
    EXPECT_EQ(getcfgval("END", CFG_TYPE_INT, nullptr, 10), 0);
    EXPECT_EQ(getcfgval("USER_SAP", CFG_TYPE_INT, nullptr, 11), 0);
}

TEST_F(Scanner, MalformedSectionValueStopsTheSearch) {
    load({"USER_SAP x", "END", "USER_SAP 2", "END"});
    int32_t v = -1;
    EXPECT_EQ(getcfgval("USER_SAP", CFG_TYPE_INT, &v, 0), -1);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(getcfgval("USER_SAP", CFG_TYPE_INT, &v, 2), 3);
    EXPECT_EQ(v, 2);
}

// ---------------------------------------------------------------------------------------------
// Point-code texts.

TEST(PointCode, ScanForms) {
    struct Case {
        const char *text;
        int itu;
        int result;
        uint32_t pc;
    };
    // Here the itu flag picks the layout and the separator does not, unlike in a lookup: 1-2-3
    // packs to 0x010203 without the flag. Text of the wrong form gives -1; three numeric fields
    // with one too large give -2, even when that field exceeds 32 bits. A plain number such as
    // 1234 is refused, though a lookup of type PC accepts one.
    const Case cases[] = {
        {"1-2-3", 0, 0, 0x010203},  {"1-2-3", 1, 0, (1u << 11) | (2u << 3) | 3},
        {"7-255-7", 1, 0, 0x3FFF},  {"8-0-0", 1, -2, 0},
        {"0-0-8", 1, -2, 0},        {"0-256-0", 1, -2, 0},
        {"255.255.255", 0, 0, 0xFFFFFF}, {"256-0-0", 0, -2, 0},
        {"99999999999-1-1", 0, -2, 0},   {"1234", 0, -1, 0},
        {"0x10", 0, -1, 0},         {"1-2", 0, -1, 0},
        {"1-2-3-", 0, -1, 0},       {"a-b-c", 0, -1, 0},
        {"", 0, -1, 0},             {"-1-2", 0, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The marker must survive each failure, since the output may be written only when the
        // result is 0.
        uint32_t pc = 0xDEAD;
        EXPECT_EQ(CfgScanPc(c.text, &pc, c.itu), c.result);
        EXPECT_EQ(pc, c.result == 0 ? c.pc : 0xDEADu);
    }
    uint32_t pc;
    EXPECT_EQ(CfgScanPc(nullptr, &pc, 0), -1);
    EXPECT_EQ(CfgScanPc("1-2-3", nullptr, 0), -1);
}

TEST(PointCode, FormatAndRoundTrip) {
    EXPECT_STREQ(CfgFmtPc(0x010203, 1, 0), "1.2.3");
    EXPECT_STREQ(CfgFmtPc(0x010203, 1, 1), "1.2.3") << "the ANSI flag wins";
    // 0x3FFF is 14 set bits, split into 3, 8 and 3: 7, 255 and 7.
    EXPECT_STREQ(CfgFmtPc(0x3FFF, 0, 1), "7-255-7");
    EXPECT_STREQ(CfgFmtPc(4660, 0, 0), "4660");
    // The first field is whatever lies above the low 16 bits, without a mask, so a code wider than
    // 24 bits shows as 65535 and is not cut to 255.
    EXPECT_STREQ(CfgFmtPc(0xFFFFFFFF, 1, 0), "65535.255.255");
    const char *first = CfgFmtPc(1, 0, 0);
    CfgFmtPc(2, 0, 0);
    EXPECT_STREQ(first, "2") << "the next call overwrites the buffer";
    // 0x123 is 291 = 36 * 8 + 3, so it travels as 0-36-3 and comes back unchanged.
    for (uint32_t pc : {0u, 1u, 0x123u, 0x3FFFu}) {
        uint32_t back = 0;
        ASSERT_EQ(CfgScanPc(CfgFmtPc(pc, 0, 1), &back, 1), 0);
        EXPECT_EQ(back, pc);
    }
    for (uint32_t pc : {0u, 0x10203u, 0xFFFFFFu}) {
        uint32_t back = 0;
        ASSERT_EQ(CfgScanPc(CfgFmtPc(pc, 1, 0), &back, 0), 0);
        EXPECT_EQ(back, pc);
    }
    EXPECT_EQ(CfgPcDispFmt, 0);
}

// ---------------------------------------------------------------------------------------------
// Untrusted input: random files never crash a lookup, and a word never overruns its 80 bytes.

TEST_F(Scanner, RandomFilesAreSafe) {
    // The fixed seed gives the same files on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // Made from the letters of section keywords, with extra newlines, quotes and comment signs, so
    // that keywords and broken syntax turn up far more often than with uniform bytes.
    const char alphabet[] = "ENDUSER_SAPALT_OPCROUTESSNK \t\n\n\n#\"-.0123456789xTR\r";
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int len = static_cast<int>(rng() % 600);
        for (int i = 0; i < len; ++i) {
            // About one character in fifty is an arbitrary byte, NUL included. load_text still
            // expects initcfg to accept the file, as it does an empty one.
            if (rng() % 50 == 0)
                text += static_cast<char>(rng() % 256);
            else
                text += alphabet[rng() % (sizeof alphabet - 1)];
        }
        load_text(text);
        const char *keys[] = {"END", "USER_SAP", "ALT_OPC", "ROUTE", "SSN", "K", "E", "N"};
        // Runs past the last line of short files, so contexts that name no line are covered too.
        for (int ctx = 0; ctx < 40; ++ctx)
            for (const char *k : keys)
                for (int type = 0; type <= 7; ++type) {
                    char buf[CFG_WORD_MAX + 1 + 8];
                    // Filled again for each lookup; otherwise a terminator left by an earlier type
                    // could hide a missing one.
                    std::memset(buf, 'Z', sizeof buf);
                    int r = getcfgval(k, type, buf, ctx);
                    ASSERT_GE(r, -1);
                    // This is the first byte behind the longest word with its terminator, and no
                    // value type may touch it.
                    ASSERT_EQ(buf[CFG_WORD_MAX + 1], 'Z');
                    if (r > 0 && type == CFG_TYPE_WORD) {
                        ASSERT_NE(std::memchr(buf, 0, CFG_WORD_MAX + 1), nullptr);
                    }
                    // Context 0 is left out because it stands for the start of the file and not
                    // for a line.
                    if (r > 0 && ctx > 0) {
                        // Loops that feed each hit back as the next context end only because
                        // handles strictly increase; a hit at or before the context could repeat
                        // for ever.
                        ASSERT_GT(r, ctx) << "a lookup from a line finds a later line";
                    }
                }
    }
}

} // namespace
