// The command records libsccpuser hands to the dispatcher, seen by a dispatcher of the test's own:
// this program defines dispSendCommand and dispApiError, so the library's calls land here instead
// of in the framework. Each call's id, size word, word 4, caller id and service id, the result it
// returns and the report its public call makes.
#include "sccpapi.h"

#include "orv.h"
#include "sccp_cases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace sccpcases;

struct Sent {
    DispatchCommand cmd;
    Bytes message; // data[cur .. end) of a send command's SccpMsgBuf
};

struct Report {
    uint32_t context, code;
    std::string function;
    uint32_t reserved;
};

// What the fake dispatcher saw and what it answers.
struct Dispatcher {
    // Commands are kept in the order they arrive, and the tests pick them by position: a public
    // call before its twin, a get before the congestion command it leads to.
    std::vector<Sent> sent;
    std::vector<Report> reports;
    // Receives the command by reference, so a test can act as the manager: fill the buffer, change
    // word 4 and choose the result. Without a test's own answer, commands succeed with 0.
    std::function<int(DispatchCommand &)> answer = [](DispatchCommand &) { return 0; };
};
// The two C functions below have no object to work on, so they reach the running test's dispatcher
// through this pointer. Neither checks it for null, so library calls belong between SetUp and
// TearDown.
Dispatcher *g_disp = nullptr;

} // namespace

// Records first and answers afterwards, so the stored command shows what the library sent and not
// what the answer wrote into it. That is why the retrieve test can expect word 4 to be 0 although
// the fake manager puts the code there.
extern "C" int dispSendCommand(DispatchCommand *command) {
    Sent s{*command, {}};
    // The low 16 bits of the id select the command: 0x263000 gives 0x3000, a send. Other commands
    // also carry a buffer, but statistics is no SccpMsgBuf and a get has not been filled yet, so
    // their contents are not read.
    if ((command->id & 0xffff) == 0x3000 && command->buffer) {
        const auto *m = static_cast<const SccpMsgBuf *>(command->buffer);
        // Indexes outside the data area leave the message empty instead of reading beyond the
        // buffer. The tests that look at a sent message then fail on the empty bytes.
        if (m->cur >= 0 && m->cur <= m->end && m->end <= SCCP_MSG_DATA)
            s.message.assign(m->data + m->cur, m->data + m->end);
    }
    g_disp->sent.push_back(s);
    return g_disp->answer(*command);
}

extern "C" int dispApiError(OrvContext context, uint32_t code, const char *function, uint32_t reserved) {
    g_disp->reports.push_back({context, code, function ? function : "(null)", reserved});
    return 0;
}

namespace {

constexpr uint32_t kCtx = 0x51;
// Differs from 0x2000, the id the public calls send, so a twin that ignored its caller id argument
// would fail.
constexpr uint16_t kCaller = 0x1234;

class SccpCommandTest : public ::testing::Test {
protected:
    // The fixture object is new for each test, so no commands or answers carry over. Tests may
    // assign a fresh Dispatcher to disp_ midway: the object keeps its address and g_disp stays
    // valid.
    void SetUp() override { g_disp = &disp_; }
    void TearDown() override { g_disp = nullptr; }

    // The fields every command of the library carries; the reserved words stay 0.
    static void expect_command(const DispatchCommand &c, uint32_t id, uint32_t size, uint32_t word4, uint16_t caller) {
        // The buffer is not compared here, because for some commands it is the caller's own
        // pointer and for others one the library supplies. Tests that know the pointer check it
        // themselves.
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(c.context, kCtx);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.word4, word4);
        for (uint32_t w : c.reserved)
            EXPECT_EQ(w, 0u);
        EXPECT_EQ(c.callerId, caller);
        EXPECT_EQ(c.serviceId, 0x26);
    }

    Dispatcher disp_;
};

TEST_F(SccpCommandTest, EveryRequestAndItsTwinSendOneCommandWithTheirCallerId) {
    const ConnId id = conn();
    SccpEventData ev{};
    const SccpData data{};
    const uint8_t v = 9;
    struct Call {
        const char *name;
        uint8_t code;
        std::function<int()> pub;
        std::function<int(uint16_t)> spi;
    };
    // Each row pairs a public call with its twin on the same arguments, so the caller id is the
    // one thing that may differ between the two commands. The lambdas refer to the locals above
    // and must not outlive this test. The null pointer for SCCPDAckRqst is deliberate: that
    // argument may be missing.
    const Call calls[] = {
        {"SCCPUDataRqst", 163, [&] { return SCCPUDataRqst(kCtx, 1, &ev); },
         [&](uint16_t c) { return SCCPSpiUDataRqst(kCtx, 1, &ev, c); }},
        {"SCCPCoordRqst", 164, [&] { return SCCPCoordRqst(kCtx, 1, &v); },
         [&](uint16_t c) { return SCCPSpiCoordRqst(kCtx, 1, &v, c); }},
        {"SCCPCoordResp", 165, [&] { return SCCPCoordResp(kCtx, 1, &v); },
         [&](uint16_t c) { return SCCPSpiCoordResp(kCtx, 1, &v, c); }},
        {"SCCPStateRqst", 166, [&] { return SCCPStateRqst(kCtx, 1, 2, 3); },
         [&](uint16_t c) { return SCCPSpiStateRqst(kCtx, 1, 2, 3, c); }},
        {"SCCPConnectRqst", 167, [&] { return SCCPConnectRqst(kCtx, &id, &ev); },
         [&](uint16_t c) { return SCCPSpiConnectRqst(kCtx, &id, &ev, c); }},
        {"SCCPConnectResp", 168, [&] { return SCCPConnectResp(kCtx, &id, &ev); },
         [&](uint16_t c) { return SCCPSpiConnectResp(kCtx, &id, &ev, c); }},
        {"SCCPDataRqst", 169, [&] { return SCCPDataRqst(kCtx, &id, &data); },
         [&](uint16_t c) { return SCCPSpiDataRqst(kCtx, &id, &data, c); }},
        {"SCCPEDataRqst", 170, [&] { return SCCPEDataRqst(kCtx, &id, &data); },
         [&](uint16_t c) { return SCCPSpiEDataRqst(kCtx, &id, &data, c); }},
        {"SCCPResetRqst", 171, [&] { return SCCPResetRqst(kCtx, &id, &v); },
         [&](uint16_t c) { return SCCPSpiResetRqst(kCtx, &id, &v, c); }},
        {"SCCPResetResp", 172, [&] { return SCCPResetResp(kCtx, &id); },
         [&](uint16_t c) { return SCCPSpiResetResp(kCtx, &id, c); }},
        {"SCCPDAckRqst", 173, [&] { return SCCPDAckRqst(kCtx, &id, nullptr); },
         [&](uint16_t c) { return SCCPSpiDAckRqst(kCtx, &id, nullptr, c); }},
        {"SCCPReleaseRqst", 174, [&] { return SCCPReleaseRqst(kCtx, &id, &ev); },
         [&](uint16_t c) { return SCCPSpiReleaseRqst(kCtx, &id, &ev, c); }},
        {"SCCPConnAuditRqst", 175, [&] { return SCCPConnAuditRqst(kCtx, &id); },
         [&](uint16_t c) { return SCCPSpiConnAuditRqst(kCtx, &id, c); }},
        {"SCCPInactResp", 192, [&] { return SCCPInactResp(kCtx, &id); },
         [&](uint16_t c) { return SCCPSpiInactResp(kCtx, &id, c); }},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        // Success: one send command, nothing reported.
        disp_ = Dispatcher{};
        ASSERT_EQ(c.pub(), 0);
        ASSERT_EQ(c.spi(kCaller), 0);
        ASSERT_EQ(disp_.sent.size(), 2u);
        // The size word 1414 is 0x586, the same size the get command carries in the retrieve test.
        // There, and for statistics, the top bit is set as well, in commands whose buffer the
        // manager fills; sends go out without it.
        expect_command(disp_.sent[0].cmd, 0x263000, 1414, 0, 0x2000);
        expect_command(disp_.sent[1].cmd, 0x263000, 1414, 0, kCaller);
        ASSERT_FALSE(disp_.sent[0].message.empty());
        EXPECT_EQ(disp_.sent[0].message[0], c.code) << "the primitive code first";
        EXPECT_EQ(disp_.sent[1].message, disp_.sent[0].message);
        EXPECT_TRUE(disp_.reports.empty());

        // The manager's failure comes back unchanged; only the public call reports it, by its name.
        disp_.answer = [](DispatchCommand &) { return 23; };
        // Two failing calls follow, yet one report is expected, which shows that the twin stays
        // silent. The result must be 23 although dispApiError itself returns 0.
        EXPECT_EQ(c.pub(), 23);
        EXPECT_EQ(c.spi(kCaller), 23);
        ASSERT_EQ(disp_.reports.size(), 1u);
        EXPECT_EQ(disp_.reports[0].context, kCtx);
        EXPECT_EQ(disp_.reports[0].code, 23u);
        EXPECT_EQ(disp_.reports[0].function, c.name);
        EXPECT_EQ(disp_.reports[0].reserved, 0u);
    }
}

TEST_F(SccpCommandTest, SendStatisticsAndTheirFailures) {
    SccpMsgBuf m{};
    // A hand-made message of three bytes at an unusual place, from 100 up to but not including
    // 103. SendSccpEvt must pass it on without copying it or moving its indexes, hence the
    // comparison of the buffer with &m below.
    m.cur = 100, m.end = 103;
    m.data[100] = 0xad, m.data[101] = 1, m.data[102] = 2;
    ASSERT_EQ(SendSccpEvt(kCtx, &m, 0x77), 0);
    ASSERT_EQ(disp_.sent.size(), 1u);
    expect_command(disp_.sent[0].cmd, 0x263000, 1414, 0, 0x77);
    EXPECT_EQ(disp_.sent[0].cmd.buffer, &m) << "the caller's message as it is";
    EXPECT_EQ(disp_.sent[0].message, hex_bytes("ad 01 02"));

    ApiStats s{};
    disp_.sent.clear();
    // The last argument of the public call goes out as word 4: 1 in the first command and 0 in the
    // twin's. The size word is 0x28 with the top bit set.
    ASSERT_EQ(SCCPGetStats(kCtx, &s, 1), 0);
    ASSERT_EQ(SCCPSpiGetStats(kCtx, &s, 0, kCaller), 0);
    ASSERT_EQ(disp_.sent.size(), 2u);
    expect_command(disp_.sent[0].cmd, 0x263003, 0x80000028, 1, 0x2000);
    EXPECT_EQ(disp_.sent[0].cmd.buffer, &s);
    expect_command(disp_.sent[1].cmd, 0x263003, 0x80000028, 0, kCaller);

    disp_.answer = [](DispatchCommand &) { return SCCPERR_DRIVER; };
    EXPECT_EQ(SCCPGetStats(kCtx, &s, 0), SCCPERR_DRIVER);
    ASSERT_EQ(disp_.reports.size(), 1u);
    EXPECT_EQ(disp_.reports[0].function, "SCCPGetStats");
    EXPECT_EQ(disp_.reports[0].code, static_cast<uint32_t>(SCCPERR_DRIVER));
}

// The fake manager's get: the message as the SCCP manager leaves it (cur just past the code, the
// code in word 4).
std::function<int(DispatchCommand &)> get_answer(uint8_t code, const Bytes &body, int cong_result = 0) {
    // Captures the body by value, because the returned function runs after the arguments are gone.
    // Any command but the get is answered with cong_result, which lets a test make the congestion
    // command fail on its own.
    return [=](DispatchCommand &c) {
        if (c.id == 0x263001) {
            // Puts the code at 30 instead of the default 20, so cur is 31. The library has to
            // start decoding at cur; a fixed offset would read the wrong bytes.
            SccpMsgBuf m = received(code, body, 30);
            std::memcpy(c.buffer, &m, sizeof m);
            c.word4 = 0xab00 | code; // only the low byte is the code
            return 0;
        }
        return cong_result;
    };
}

TEST_F(SccpCommandTest, RetrieveGetsDecodesAndReportsEveryFailure) {
    SccpEventData ev;
    SccpEventInfo info;
    std::memset(&ev, 0, sizeof ev);
    std::memset(&info, 0, sizeof info);
    disp_.answer = get_answer(SCCP_DACK_IND, kConn);
    ASSERT_EQ(SCCPRetrieveMessage(kCtx, &ev, &info, 0), 0);
    ASSERT_EQ(SCCPSpiRetrieveMessage(kCtx, &ev, &info, 0, kCaller), 0);
    ASSERT_EQ(disp_.sent.size(), 2u);
    expect_command(disp_.sent[0].cmd, 0x263001, 0x80000586, 0, 0x2000);
    // The message buffer belongs to the library here, so the test can ask no more than that there
    // is one.
    EXPECT_NE(disp_.sent[0].cmd.buffer, nullptr);
    expect_command(disp_.sent[1].cmd, 0x263001, 0x80000586, 0, kCaller);
    EXPECT_EQ(info.primitive, SCCP_DACK_IND);
    EXPECT_TRUE(same(info.connId, conn()));
    EXPECT_TRUE(disp_.reports.empty());

    // Nothing waiting: the manager's code, reported too; the info is not touched.
    std::memset(&info, 0xEE, sizeof info);
    disp_.answer = [](DispatchCommand &) { return SCCPERR_NOMSG; };
    EXPECT_EQ(SCCPRetrieveMessage(kCtx, &ev, &info, 0), SCCPERR_NOMSG);
    EXPECT_EQ(info.primitive, 0xEE);
    EXPECT_EQ(SCCPSpiRetrieveMessage(kCtx, &ev, &info, 0, kCaller), SCCPERR_NOMSG);
    ASSERT_EQ(disp_.reports.size(), 1u);
    EXPECT_EQ(disp_.reports[0].function, "SCCPRetrieveMessage");
    EXPECT_EQ(disp_.reports[0].code, static_cast<uint32_t>(SCCPERR_NOMSG));

    // A truncated message fails the decode, reported under the public name.
    disp_.reports.clear();
    // Eleven of the twelve connection id bytes, one short of the last fixed field. The get itself
    // succeeds, so the error must come from the decoder. The primitive is set all the same, which
    // the line after the call checks against the 0xEE left in it.
    disp_.answer = get_answer(SCCP_DACK_IND, Bytes(kConn.begin(), kConn.begin() + 11));
    EXPECT_EQ(SCCPRetrieveMessage(kCtx, &ev, &info, 0), SCCPERR_UNDERRUN);
    EXPECT_EQ(info.primitive, SCCP_DACK_IND);
    ASSERT_EQ(disp_.reports.size(), 1u);
    EXPECT_EQ(disp_.reports[0].code, static_cast<uint32_t>(SCCPERR_UNDERRUN));
}

TEST_F(SccpCommandTest, TheCongestionReportSendsTheLevelBack) {
    SccpEventData ev{};
    SccpEventInfo info{};
    // The body ends in 03, the level. A congestion message is dealt with inside the retrieve call:
    // it sends a second command with the level and then tells the caller that there is no message,
    // though the records are filled.
    disp_.answer = get_answer(SCCP_CONG_IND, hex_bytes("51 52 2b 03"));
    EXPECT_EQ(SCCPSpiRetrieveMessage(kCtx, &ev, &info, 0, kCaller), SCCPERR_NOMSG);
    ASSERT_EQ(disp_.sent.size(), 2u);
    const DispatchCommand &c = disp_.sent[1].cmd;
    EXPECT_EQ(c.id, 0x263002u);
    EXPECT_EQ(c.context, kCtx);
    EXPECT_EQ(c.size, 3u) << "the level in the size word";
    EXPECT_EQ(c.buffer, nullptr);
    EXPECT_EQ(c.word4, 0u);
    EXPECT_EQ(c.serviceId, 0x26);
    EXPECT_EQ(info.primitive, SCCP_CONG_IND);
    EXPECT_EQ(ev.raw[2], 3);

    // The congestion command's error is the result.
    disp_ = Dispatcher{};
    // The get succeeds and the congestion command returns 7, so that 7 replaces SCCPERR_NOMSG as
    // the result. The level is 1 this time, which shows that the size word follows the message.
    disp_.answer = get_answer(SCCP_CONG_IND, hex_bytes("51 52 2b 01"), 7);
    EXPECT_EQ(SCCPRetrieveMessage(kCtx, &ev, &info, 0), 7);
    ASSERT_EQ(disp_.sent.size(), 2u);
    EXPECT_EQ(disp_.sent[1].cmd.size, 1u);
    ASSERT_EQ(disp_.reports.size(), 1u);
    EXPECT_EQ(disp_.reports[0].code, 7u);
}

} // namespace
