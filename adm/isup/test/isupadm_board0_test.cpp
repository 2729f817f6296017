// libisupadm on board 0, whose header words and records travel in host order, and its Init on an
// open slot, against a double of the management-channel and channel calls.
#include "chn.h"
#include "isupadm.h"
#include "qb_bytes.h"
#include "sigadm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Double {
    std::vector<std::vector<uint8_t>> sent;
    int inits = 0, terms = 0, open = 0;
    uint16_t reply_len = 352; // the confirm: the request echoed, this long
    uint8_t reply_code = 61;
    std::vector<uint8_t> reply; // when set, the confirm's bytes
} g;

} // namespace

extern "C" {
int SS7MgmtInit(uint8_t, uint8_t, uint8_t, int32_t *handle) {
    ++g.inits;
    ++g.open;
    *handle = 7;
    return 0;
}
int SS7MgmtTerm(uint8_t, uint8_t) {
    ++g.terms;
    --g.open;
    return 0;
}
int chn_send(ChannelHandle, void *message) {
    const uint8_t *m = static_cast<const uint8_t *>(message);
    g.sent.emplace_back(m, m + qb::load_u16(m + 4));
    return 0;
}
int chn_wait_msg(ChannelHandle, void *buffer, uint16_t *length, int32_t) {
    std::vector<uint8_t> r = g.reply.empty() ? g.sent.back() : g.reply;
    r.resize(g.reply_len, 0);
    r[12] = g.reply_code;
    if (r.size() > *length)
        return 1;
    std::memcpy(buffer, r.data(), r.size());
    *length = static_cast<uint16_t>(r.size());
    return 0;
}
int chn_get_data(ChannelHandle, void *, uint16_t *length) {
    *length = 0;
    return 0;
}
int chn_get_last_error(void) { return 0; }
int __chn_geterr(void) { return 0; }
}

namespace {

class Board0 : public ::testing::Test {
protected:
    void SetUp() override {
        g = Double{};
        ASSERT_EQ(isupInitMgmtAPI(0, 0x33), 0);
    }
    void TearDown() override { isupTermMgmtAPI(0); }
};

TEST_F(Board0, HeaderWordsAndRecordsInHostOrder) {
    IsupGenConfig gen;
    isupInitGenCfg(&gen, 0x010203);
    ASSERT_EQ(isupGenCfg(0, &gen), 0);
    const std::vector<uint8_t> &r = g.sent.back();
    ASSERT_EQ(r.size(), 352u);
    // The envelope as for every board: length at 4 in host order, body length big-endian.
    EXPECT_EQ(r[0], 0x33);
    EXPECT_EQ(r[2], 0x14);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(qb::load_be16(&r[10]), 316);
    EXPECT_EQ(r[12], 60);
    EXPECT_EQ(r[18], 1);
    EXPECT_EQ(r[24], 0x14);
    EXPECT_EQ(r[25], 0);
    EXPECT_EQ(r[28], 0x01); // element 1 in host order: 01 00
    EXPECT_EQ(r[29], 0x00);
    EXPECT_EQ(std::memcmp(&r[36], &gen, sizeof gen), 0);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 36 + 132, r.begin() + 36 + 136),
              (std::vector<uint8_t>{0xD0, 0x07, 0x00, 0x00}));

    // Circuit keys, control words and the reset word, in host order too.
    IsupCircCounters cc;
    ASSERT_EQ(isupCircuitStatsEx(0, 0x00020005, &cc, 0), 0);
    EXPECT_EQ(qb::load_u16(&g.sent.back()[30]), 2);
    EXPECT_EQ(qb::load_u16(&g.sent.back()[32]), 5);
    EXPECT_EQ(qb::load_u16(&g.sent.back()[34]), 1);
    ASSERT_EQ(isupBlockCircuit(0, 0x01020304), 0);
    EXPECT_EQ(qb::load_u16(&g.sent.back()[32]), 1);
    EXPECT_EQ(qb::load_u32(&g.sent.back()[48]), 0x01020304u);
    EXPECT_EQ(g.sent.back()[44], 2);
    IsupCircConfig c;
    ASSERT_EQ(isupGetCircCfg(0, &c, 0x0a0b0c0d), 0);
    EXPECT_EQ(qb::load_u16(&g.sent.back()[34]), 1);
    EXPECT_EQ(qb::load_u32(&g.sent.back()[36]), 0x0a0b0c0du);

    // What comes back is taken as it is.
    std::vector<uint8_t> reply(352, 0);
    qb::store_u32(&reply[36 + 16], 0x11223344);
    qb::store_u32(&reply[36 + 164], 0x55667788);
    g.reply = reply;
    IsupNSapCounters nc;
    std::memset(&nc, 0, sizeof nc);
    ASSERT_EQ(isupNSapStats(0, 1, &nc), 0);
    EXPECT_EQ(nc.counters1[0], 0x11223344u);
    EXPECT_EQ(nc.counters2[0], 0x55667788u);
}

TEST_F(Board0, InitOnAnOpenSlotClosesTheOldChannel) {
    EXPECT_EQ(isupInitMgmtAPI(0, 0x33), 0);
    EXPECT_EQ(g.inits, 2);
    EXPECT_EQ(g.terms, 1);
    EXPECT_EQ(g.open, 1);
    EXPECT_EQ(isupTermMgmtAPI(0), 0);
    EXPECT_EQ(g.open, 0);
}

TEST_F(Board0, ConfirmsTooShortOrRejected) {
    IsupGenConfig gen;
    isupInitGenCfg(&gen, 1);
    g.reply_len = 9;
    EXPECT_EQ(isupGenCfg(0, &gen), ISUP_MGMT_BAD_RESPONSE);
    g.reply_len = 352;
    g.reply_code = 0xff;
    EXPECT_EQ(isupGenCfg(0, &gen), ISUP_MGMT_BAD_RESPONSE);
    g.reply_code = 0;
    EXPECT_EQ(isupGenCfg(0, &gen), 0);
}

} // namespace
