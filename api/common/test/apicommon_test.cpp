// The API call frame and the message dumps. The test defines the two dispatcher calls the frame
// makes, and records what it was given.
#include "api_frame.h"
#include "msg_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<DispatchCommand> g_commands;
// What the stubbed dispatcher returns for every command until a test changes it.
int g_slot_result = 0;
struct ApiError {
    uint32_t context, code;
    std::string name;
};
std::vector<ApiError> g_errors;

} // namespace

extern "C" int dispSendCommand(DispatchCommand *cmd) {
    // Copied before the two writes below, so the tests see what the sender asked for and not the
    // answer.
    g_commands.push_back(*cmd);
    // Two recognisable answers: a caller finds 0xB1 and 21 in its result only if send_command
    // copies the record back after the call.
    cmd->word4 = 0xB1;
    cmd->size = 21;
    return g_slot_result;
}

extern "C" int dispApiError(OrvContext context, uint32_t code, const char *function, uint32_t) {
    g_errors.push_back({context, code, function});
    return 0;
}

namespace {

class ApiFrameTest : public ::testing::Test {
protected:
    // The logs are globals and outlive each test, so the counts and indexes used below rely on
    // this reset.
    void SetUp() override {
        g_commands.clear();
        g_errors.clear();
        g_slot_result = 0;
    }
};

// An Spi twin: sends one SCCP message with its caller id.
int SpiSend(uint32_t context, uint8_t tag, uint16_t caller) {
    // Static, so the buffer pointer kept in g_commands stays valid after the function returns.
    static uint8_t msg[1414];
    msg[0] = tag;
    return api::send_message(api::kSccp, context, msg, caller);
}

TEST_F(ApiFrameTest, PublicCallRunsItsTwinWithTheApiCallerIdAndReportsFailures) {
    EXPECT_EQ(api::public_call("SCCPUDataRqst", 7, SpiSend, uint8_t{163}), 0);
    ASSERT_EQ(g_commands.size(), 1u);
    const DispatchCommand &c = g_commands[0];
    EXPECT_EQ(c.id, 0x263000u);
    EXPECT_EQ(c.context, 7u);
    // SpiSend passes no size, so this is the send_size of kSccp.
    EXPECT_EQ(c.size, 1414u);
    EXPECT_EQ(c.word4, 0u);
    // SpiSend got this as its last argument, which public_call appends after the tag.
    EXPECT_EQ(c.callerId, 0x2000);
    EXPECT_EQ(c.serviceId, 0x26);
    for (uint32_t w : c.reserved)
        EXPECT_EQ(w, 0u);
    EXPECT_TRUE(g_errors.empty()) << "a call that succeeds reports nothing";

    // A failing result must come back unchanged through the twin and be logged exactly once, with
    // the context and name given to public_call.
    g_slot_result = 0x260001;
    EXPECT_EQ(api::public_call("SCCPUDataRqst", 7, SpiSend, uint8_t{163}), 0x260001);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].context, 7u);
    EXPECT_EQ(g_errors[0].code, 0x260001u);
    EXPECT_EQ(g_errors[0].name, "SCCPUDataRqst");

    // The errors are not cleared between these calls, so the counts are cumulative: the quiet code
    // leaves the one entry from above, and the different code that follows makes it two.
    g_slot_result = 0x250005;
    EXPECT_EQ(api::public_call_except("TCAPRetrieveMessage", 0x250005, 7, SpiSend, uint8_t{1}), 0x250005);
    EXPECT_EQ(g_errors.size(), 1u) << "the one quiet result is not reported";
    g_slot_result = 0x250002;
    EXPECT_EQ(api::public_call_except("TCAPRetrieveMessage", 0x250005, 7, SpiSend, uint8_t{1}), 0x250002);
    EXPECT_EQ(g_errors.size(), 2u);
}

TEST_F(ApiFrameTest, SendersFillTheirRecordsPerService) {
    uint8_t buf[1612];
    DispatchCommand out{};
    // The expected sizes are written out instead of read from the service's table, so a mistaken
    // edit there fails here. For kMtp3, the output flag with 1412 gives 0x80000584.
    struct Case {
        const api::Senders &s;
        uint32_t get_size, stats_size;
    } cases[] = {{api::kIsup, 0x8000064c, 0x80000024}, {api::kSccp, 0x80000586, 0x80000028},
                 {api::kTcap, 0x80000432, 0x80000028}, {api::kTup, 0x80000154, 0x80000024},
                 {api::kMtp3, 0x80000584, 0x8000002c}, {api::kM3ua, 0x8000064c, 0x8000002c}};
    for (const Case &k : cases) {
        // Cleared for each service, so that index 0 is its get and index 1 its statistics call.
        g_commands.clear();
        EXPECT_EQ(api::get_message(k.s, 3, buf, 0x11, &out), 0);
        EXPECT_EQ(out.word4, 0xB1u) << "the record as the manager left it";
        EXPECT_EQ(out.size, 21u);
        EXPECT_EQ(api::get_statistics(k.s, 3, buf, 1, 0x11), 0);
        ASSERT_EQ(g_commands.size(), 2u);
        // The service number fills the upper half of the id: 0x26 shifted by 16, with 0x3001,
        // gives 0x263001.
        EXPECT_EQ(g_commands[0].id, static_cast<uint32_t>(k.s.service) << 16 | 0x3001);
        EXPECT_EQ(g_commands[0].size, k.get_size);
        EXPECT_EQ(g_commands[0].buffer, buf);
        EXPECT_EQ(g_commands[0].callerId, 0x11);
        EXPECT_EQ(g_commands[0].serviceId, k.s.service);
        // A service without a congestion command has its statistics id one lower: 0x213002 for
        // kMtp3 against 0x243003 for kIsup.
        const uint32_t stats_index = k.s.congestion_id ? 3 : 2;
        EXPECT_EQ(g_commands[1].id, static_cast<uint32_t>(k.s.service) << 16 | 0x3000 | stats_index);
        EXPECT_EQ(g_commands[1].size, k.stats_size);
        EXPECT_EQ(g_commands[1].word4, 1u) << "the reset flag";
    }
    g_commands.clear();
    EXPECT_EQ(api::send_message(api::kMtp3, 3, buf, 0x2000, 76), 0);
    EXPECT_EQ(g_commands[0].size, 76u) << "MTP3 sends the message's size";
    // Level 2 must arrive in the size word and the second byte, 5, in word 4.
    EXPECT_EQ(api::send_congestion(api::kTcap, 3, 2, 0x2000, 5), 0);
    EXPECT_EQ(g_commands[1].id, 0x253002u);
    EXPECT_EQ(g_commands[1].size, 2u);
    EXPECT_EQ(g_commands[1].word4, 5u);
    EXPECT_EQ(g_commands[1].buffer, nullptr);
    EXPECT_EQ(api::send_congestion(api::kM3ua, 3, 2, 0x2000), ORVERR_NOT_IMPLEMENTED);
    // Still two: the refused M3UA call sent no command.
    EXPECT_EQ(g_commands.size(), 2u);
}

TEST(MsgDumpTest, HexdumpPadsMissingBytes) {
    char line[MSG_DUMP_LINE];
    // A printable byte, a zero, and 0x7f, the first value above the printable range; the last two
    // must show as dots.
    const uint8_t b[3] = {0x41, 0x00, 0x7f};
    hexdump(b, line, 3);
    // The 13 missing bytes take three blanks each in the hex part and one each in the text part.
    EXPECT_EQ(std::string(line), "41 00 7F " + std::string(13 * 3, ' ') + "A.." + std::string(13, ' '));
    uint8_t full[20];
    for (int i = 0; i < 20; ++i)
        full[i] = static_cast<uint8_t>('a' + i);
    hexdump(full, line, 20);
    // 16 times 3 hex characters plus 16 of text make 64, which with the terminator fills
    // MSG_DUMP_LINE exactly.
    EXPECT_EQ(std::strlen(line), 64u) << "at most 16 bytes";
    EXPECT_EQ(std::string(line + 48), "abcdefghijklmnop");
}

TEST(MsgDumpTest, DumpOfSeventeenBytesPrintsTwoLines) {
    // One byte more than a line holds, so the second line carries a single byte, 0x30 + 16 = 0x40,
    // shown as "@".
    uint8_t b[17];
    for (int i = 0; i < 17; ++i)
        b[i] = static_cast<uint8_t>(0x30 + i);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dumpMsg(b, 17), 0);
    std::string out = testing::internal::GetCapturedStdout();
    char head[64];
    // The text of %p depends on the platform, so the expected title is built with the same format
    // and pointer.
    std::snprintf(head, sizeof head, "Dumping 17 bytes at %p\n", static_cast<void *>(b));
    const std::string l1 = "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 0123456789:;<=>?";
    const std::string l2 = "40 " + std::string(15 * 3, ' ') + "@" + std::string(15, ' ');
    // Each dump line is printed with a newline before it, hence the empty line after the title.
    EXPECT_EQ(out, std::string(head) + "\n" + l1 + "\n" + l2 + "\n");

    testing::internal::CaptureStdout();
    dumpMsg(b, 0);
    out = testing::internal::GetCapturedStdout();
    std::snprintf(head, sizeof head, "Dumping 0 bytes at %p\n", static_cast<void *>(b));
    EXPECT_EQ(out, std::string(head) + "\n" + std::string(64, ' ') + "\n") << "one line of blanks";

    // The title keeps -5 while the byte count is clamped to 0, so the rest matches the dump of
    // length 0.
    testing::internal::CaptureStdout();
    dumpMsg(b, -5);
    out = testing::internal::GetCapturedStdout();
    std::snprintf(head, sizeof head, "Dumping -5 bytes at %p\n", static_cast<void *>(b));
    EXPECT_EQ(out, std::string(head) + "\n" + std::string(64, ' ') + "\n") << "the length as given, no byte read";
}

} // namespace
