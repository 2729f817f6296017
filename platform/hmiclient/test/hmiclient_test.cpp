// The HMI client calls: the command record each one hands the dispatcher, and the result it
// returns. The test defines dispSendCommand and dispApiError.
#include "hmiclient.h"
#include "hmisvc.h"

#include "orv.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the client calls against a fake dispatcher that stores a copy of each command and returns
// a result chosen by the test. Both tests clear the stored commands before a call, then compare
// the one that arrived field by field. The list and the result are shared globals, so each test
// sets them itself.
std::vector<DispatchCommand> g_commands;
int g_result = 0;

} // namespace

// Stores the command by value, so the tests can inspect it after the client call has returned.
extern "C" int dispSendCommand(DispatchCommand *cmd) {
    g_commands.push_back(*cmd);
    return g_result;
}

extern "C" int dispApiError(OrvContext, uint32_t, const char *, uint32_t) { return 0; }

namespace {

TEST(HmiClientCalls, EachCallIsOneCommandOfTheHmiService) {
    struct Row {
        const char *name;
        int (*call)(uint32_t);
        uint32_t id;
    };
    // The ids are written as numbers, not as the header's constants, so a changed constant makes
    // the test fail.
    const Row rows[] = {{"hmiReset", hmiReset, 0x2c3001},         {"hmiBackup", hmiBackup, 0x2c3003},
                        {"hmiPrimary", hmiPrimary, 0x2c3004},     {"hmiStandalone", hmiStandalone, 0x2c3005},
                        {"hmiLoadBoard", hmiLoadBoard, 0x2c3006}, {"hmiHaltBoard", hmiHaltBoard, 0x2c3007},
                        {"hmiStop", hmiStop, 0x2c3008},           {"hmiStart", hmiStart, 0x2c3009}};
    for (const Row &r : rows) {
        g_commands.clear();
        // A non-zero result shows that the call passes it on and does not just return 0.
        g_result = HMI_ERR_REFUSED;
        EXPECT_EQ(r.call(77), HMI_ERR_REFUSED) << r.name << ": the dispatcher's result";
        ASSERT_EQ(g_commands.size(), 1u) << r.name;
        const DispatchCommand &c = g_commands[0];
        EXPECT_EQ(c.id, r.id) << r.name;
        EXPECT_EQ(c.context, 77u) << r.name;
        EXPECT_EQ(c.size, 0u) << r.name;
        EXPECT_EQ(c.buffer, nullptr) << r.name;
        EXPECT_EQ(c.word4, 0u) << r.name;
        EXPECT_EQ(c.callerId, 0x2000) << r.name;
        EXPECT_EQ(c.serviceId, 0x2c) << r.name;
    }
}

TEST(HmiClientCalls, StatusRequestCarriesTheRecordAndTheZeroFlag) {
    // The 9 shows that the flag is not reduced to 0 or 1.
    for (int zero : {0, 1, 9}) {
        g_commands.clear();
        g_result = 0;
        HmiBoardStatus st{};
        EXPECT_EQ(hmiStatusReq(5, &st, zero), 0);
        ASSERT_EQ(g_commands.size(), 1u);
        const DispatchCommand &c = g_commands[0];
        EXPECT_EQ(c.id, 0x2c3000u);
        EXPECT_EQ(c.context, 5u);
        // The top bit marks an output buffer and the rest is the record's size, which pins
        // HmiBoardStatus at 784 bytes.
        EXPECT_EQ(c.size, 0x80000000u | 784);
        EXPECT_EQ(c.buffer, &st);
        EXPECT_EQ(c.word4, static_cast<uint32_t>(zero)) << "the zero flag as given";
        EXPECT_EQ(c.callerId, 0x2000);
        EXPECT_EQ(c.serviceId, 0x2c);
    }
    g_result = HMI_ERR_CLOSED;
    HmiBoardStatus st{};
    EXPECT_EQ(hmiStatusReq(5, &st, 0), HMI_ERR_CLOSED);
}

} // namespace
