// The indication decoder on hostile frames: indexes outside the data area or the bytes received,
// fields cut short, data longer than the event; nothing is read or written outside the buffer and
// the event.
#include "mtp_decode.h"

#include "qb_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

struct Guarded {
    uint8_t before[16];
    MtpEvent ev;
    uint8_t after[16];
    Guarded() { std::memset(this, 0xEE, sizeof *this); }
    bool intact() const {
        for (int i = 0; i < 16; ++i)
            if (before[i] != 0xEE || after[i] != 0xEE)
                return false;
        return true;
    }
    bool untouched() const {
        const auto *p = reinterpret_cast<const uint8_t *>(&ev);
        for (size_t i = 0; i < sizeof ev; ++i)
            if (p[i] != 0xEE)
                return false;
        return true;
    }
};

// A frame in a heap buffer of exactly the bytes the get delivered (the sanitizer sees a read past).
struct Frame {
    std::unique_ptr<MsgBuffer> m = std::make_unique<MsgBuffer>();
    uint32_t n;
    Frame(uint16_t start, uint16_t end, const std::vector<uint8_t> &msg, uint32_t n_) : n(n_) {
        std::memset(m.get(), 0, sizeof *m);
        qb::store_be16(&m->start, start);
        qb::store_be16(&m->end, end);
        std::copy(msg.begin(), msg.end(), m->data + start);
    }
};

TEST(MtpDecode, HostileIndexesGiveNoMessageAndTouchNothing) {
    for (const mtp::Service *s : {&mtp::kMtp3, &mtp::kM3ua}) {
        const uint16_t lim = static_cast<uint16_t>(s->data_limit());
        struct Case {
            uint16_t start, end;
            uint32_t n;
        };
        const Case cases[] = {
            {10, 5, 1612},          // start above end
            {0, 0, 1612},           // empty
            {0, 20, 31},            // the message runs past the bytes received
            {0, 20, 11},            // not even a header
            {static_cast<uint16_t>(lim - 1), static_cast<uint16_t>(lim + 1), 1612}, // past the data area
            {0xffff, 0xffff, 1612}, // negative as i16
            {0x8000, 0x8001, 1612},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(s->name) + " start " + std::to_string(c.start) + " end " + std::to_string(c.end) +
                         " n " + std::to_string(c.n));
            Frame f(0, 0, {}, c.n);
            qb::store_be16(&f.m->start, c.start);
            qb::store_be16(&f.m->end, c.end);
            f.m->data[0] = MTP3_DATA_IND;
            Guarded g;
            int16_t length = 77;
            EXPECT_EQ(mtp::decode_event(*s, *f.m, c.n, g.ev, length), static_cast<int>(s->no_msg()));
            EXPECT_TRUE(g.untouched());
            EXPECT_TRUE(g.intact());
            EXPECT_EQ(length, 77);
        }
    }
}

TEST(MtpDecode, FieldsCutShortKeepTheirValuesAndDataIsBounded) {
    // A status indication with a and b only: c, d and e stay.
    Frame st(40, 47, {MTP3_STATUS_IND, 0x01, 0x02, 0xA1, 0xA2, 0xA3, 0xA4}, 1412);
    Guarded g;
    int16_t length = 0;
    ASSERT_EQ(mtp::decode_event(mtp::kMtp3, *st.m, st.n, g.ev, length), 0);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(g.ev.primitive, MTP3_STATUS_IND);
    EXPECT_EQ(g.ev.a, 0x0102);
    EXPECT_EQ(g.ev.u.staInd.b, 0xA1A2A3A4u);
    EXPECT_EQ(g.ev.u.staInd.c, static_cast<int16_t>(0xEEEE));
    EXPECT_EQ(g.ev.u.staInd.e, 0xEEEEEEEEu);

    // A data indication of 300 bytes: 272 land in the event, *length counts them all.
    std::vector<uint8_t> msg = {MTP3_DATA_IND, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5};
    for (int i = 0; i < 300; ++i)
        msg.push_back(static_cast<uint8_t>(i));
    Frame big(0, static_cast<uint16_t>(msg.size()), msg, static_cast<uint32_t>(12 + msg.size()));
    Guarded h;
    ASSERT_EQ(mtp::decode_event(mtp::kM3ua, *big.m, big.n, h.ev, length), 0);
    EXPECT_EQ(length, 312);
    EXPECT_EQ(h.ev.u.dataInd.data[271], 271 & 0xff);
    EXPECT_TRUE(h.intact());

    // Three data bytes: the rest of the data area is zeroed.
    Frame small(0, 16, {MTP3_DATA_IND, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 7, 8, 9}, 28);
    Guarded k;
    ASSERT_EQ(mtp::decode_event(mtp::kMtp3, *small.m, small.n, k.ev, length), 0);
    EXPECT_EQ(length, 15);
    EXPECT_EQ(k.ev.u.dataInd.data[2], 9);
    EXPECT_EQ(k.ev.u.dataInd.data[3], 0);
    EXPECT_EQ(k.ev.u.dataInd.data[271], 0);
}

} // namespace
