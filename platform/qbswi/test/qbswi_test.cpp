// libqbswi against the simulator's decoder of the switching layout: sizes, request words, replies.
#include "qbswi.h"
#include "qbswi_wire.h"

#include "qb_bytes.h"
#include "switch_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using qbsim::Bytes;
using qbsim::SwitchRequest;

// Builds a request the way the console does: size, address, build.
Bytes make(const std::function<uint32_t(void *)> &builder, uint32_t *rc = nullptr) {
    // The first call passes null and only asks for the size. A size of 0 is the builder's refusal,
    // so nothing is allocated or addressed.
    const uint32_t size = builder(nullptr);
    if (size == 0)
        return {};
    Bytes m(size);
    // The address goes in before the build. The second builder call gets a bare pointer, so the
    // packet header is where it can learn how large the buffer is.
    EXPECT_EQ(qbswiAddress(m.data(), static_cast<int32_t>(size), 2, 3), 0u);
    const uint32_t r = builder(m.data());
    // A caller that passes rc expects a refusal and checks the code itself; for the others the
    // build has to succeed.
    if (rc)
        *rc = r;
    else
        EXPECT_EQ(r, 0u);
    return m;
}

SwitchRequest decode(const Bytes &m) {
    SwitchRequest q;
    // ASSERT_TRUE would not compile here, since it returns void from the function. After a failed
    // decode the test goes on with whatever q holds.
    EXPECT_TRUE(qbsim::decode_switch_request(m, q));
    return q;
}

TEST(Qbswi, AddressAndHeader) {
    const Bytes m = make([](void *r) { return qbswiGetSwitchCaps(r); });
    ASSERT_EQ(m.size(), 28u);
    // The packet header is read with load_u16, but the header words behind it are big-endian and
    // start at byte 8, so word i lies at 8 + 4 * i.
    EXPECT_EQ(qb::load_u16(&m[0]), 3);
    // Board 2 is in the high byte and the switching channel 0xF1 in the low byte.
    EXPECT_EQ(qb::load_u16(&m[2]), 0x02F1);
    EXPECT_EQ(qb::load_u16(&m[4]), 28);
    EXPECT_EQ(qb::load_be32(&m[8]), 7u);
    EXPECT_EQ(qb::load_be32(&m[12]), 1u);
    // Byte 20 is word 3, the item count, which stays 0 for a function without arguments.
    EXPECT_EQ(qb::load_be32(&m[20]), 0u);
}

TEST(Qbswi, RequestsDecodeToTheirWords) {
    // The lambdas below capture these records by reference, so they have to outlive the case
    // table.
    const SwiClockConfig clock = {36, 5, 4, 2, 1, 1, 0, 1, 0};
    const SwiNetrefConfig netref = {16, 3, 1, 2};
    const SwiTerminus in[2] = {{0, 1, 2}, {1, 3, 4}}, out[2] = {{1, 5, 6}, {0, 7, 8}};
    const uint8_t pattern[2] = {0x55, 0xAA};
    const SwiPortDevice dev = {0, 0, 0xA1, 0xC6};
    const SwiPortRecord port = {5, 1, 1, 0, 3};
    const SwiStreamRecord query = {2, 0xA1, 0xCB};
    CarrierConfig carrier{};
    // Marking the first and last of the 60 bytes makes a shifted or shortened copy show up.
    carrier.bytes[0] = 3;
    carrier.bytes[59] = 0x77;
    struct Case {
        const char *name;
        std::function<uint32_t(void *)> build;
        // Whole message: 28 bytes of headers plus the arguments. Two connections take 28 + 2 * 12
        // + 2 * 12 = 76, and two patterns 28 + 2 + 2 * 12 = 54.
        size_t size;
        // A function that takes a fixed record carries count 1, one without arguments 0, and a
        // counted one the number of termini.
        uint32_t function, count;
        std::vector<uint32_t> words;
        Bytes bytes;
    } cases[] = {
        {"caps", [](void *r) { return qbswiGetSwitchCaps(r); }, 28, 7, 0, {}, {}},
        {"clock", [&](void *r) { return qbswiConfigBoardClock(r, &clock); }, 64, 0x0E, 1, {36, 5, 4, 2, 1, 1, 0, 1, 0}, {}},
        {"netref", [&](void *r) { return qbswiConfigNetrefClock(r, &netref); }, 44, 0x0B, 1, {16, 3, 1, 2}, {}},
        {"getclock", [](void *r) { return qbswiGetBoardClock(r); }, 28, 0x0C, 0, {}, {}},
        {"enable", [](void *r) { return qbswiEnableSwitch(r); }, 28, 2, 0, {}, {}},
        {"disable", [](void *r) { return qbswiDisableSwitch(r); }, 28, 1, 0, {}, {}},
        {"reset", [](void *r) { return qbswiResetSwitch(r); }, 28, 8, 0, {}, {}},
        {"status", [](void *r) { return qbswiXGetStatus(r); }, 28, 0x80, 0, {}, {}},
        {"connect", [&](void *r) { return qbswiMakeConnection(r, in, out, 2); }, 76, 5, 2,
         {0, 1, 2, 1, 3, 4, 1, 5, 6, 0, 7, 8}, {}},
        {"pattern", [&](void *r) { return qbswiSendPattern(r, pattern, out, 2); }, 54, 0x0A, 2, {1, 5, 6, 0, 7, 8},
         {0x55, 0xAA}},
        {"break", [&](void *r) { return qbswiDisableOutput(r, out, 1); }, 40, 3, 1, {1, 5, 6}, {}},
        {"sample", [&](void *r) { return qbswiSampleInput(r, in, 2); }, 52, 9, 2, {0, 1, 2, 1, 3, 4}, {}},
        {"query", [&](void *r) { return qbswiGetOutputState(r, out, 1); }, 40, 4, 1, {1, 5, 6}, {}},
        {"port", [&](void *r) { return qbswiConfigLocalTimeslot(r, &dev, &port, 20); }, 64, 0x15, 1,
         {0, 0, 0xA1, 0xC6, 5, 1, 1, 0, 3}, {}},
        {"ports", [&](void *r) { return qbswiGetLocalStreamInfo(r, &query, 0, 0); }, 40, 0x14, 1, {2, 0xA1, 0xCB}, {}},
    };
    for (const Case &c : cases) {
        const Bytes m = make(c.build);
        // A wrong size ends the test here, before the message is decoded.
        ASSERT_EQ(m.size(), c.size) << c.name;
        const SwitchRequest q = decode(m);
        EXPECT_EQ(q.function, c.function) << c.name;
        EXPECT_EQ(q.count, c.count) << c.name;
        EXPECT_EQ(q.words, c.words) << c.name;
        EXPECT_EQ(q.bytes, c.bytes) << c.name;
    }
    // The carrier configuration travels byte for byte behind the stream record.
    const Bytes m = make([&](void *r) { return qbswiConfigLocalStream(r, &query, &carrier, 60); });
    ASSERT_EQ(m.size(), 28u + 12 + 60);
    const SwitchRequest q = decode(m);
    EXPECT_EQ(q.words, (std::vector<uint32_t>{2, 0xA1, 0xCB}));
    EXPECT_EQ(q.bytes, Bytes(carrier.bytes, carrier.bytes + 60));
}

TEST(Qbswi, BuilderRefusals) {
    const SwiTerminus t = {0, 1, 2};
    // Counted requests take 1 to 256 items, so both 0 and 257 give size 0.
    EXPECT_EQ(qbswiMakeConnection(nullptr, &t, &t, 0), 0u);
    EXPECT_EQ(qbswiMakeConnection(nullptr, &t, &t, qbswi::kMaxItems + 1), 0u);
    EXPECT_EQ(qbswiConfigLocalStream(nullptr, nullptr, nullptr, 59), 0u);
    // Starting from 0 matters: if the size call already refused, make would return early, rc would
    // stay 0 and the check below would fail. The missing output array is thus reported by the
    // build, not by the size call.
    uint32_t rc = 0;
    make([&](void *r) { return qbswiMakeConnection(r, &t, nullptr, 1); }, &rc);
    EXPECT_EQ(rc, QBSWI_MISSING_PARAMETER);
    // The capabilities request needs 28 bytes, and a buffer addressed as 40 is refused although it
    // is larger.
    Bytes small(40);
    qbswiAddress(small.data(), 40, 1, 3);
    EXPECT_EQ(qbswiGetSwitchCaps(small.data()), QBSWI_INVALID_PARAMETER);
}

// A reply as the switching task sends it.
Bytes reply(uint32_t function, uint32_t type, uint32_t code, uint32_t count, const std::vector<uint32_t> &words,
            size_t extra_bytes = 0) {
    // The packet header stays zero, its length field included; the tests hand the size to
    // qbswiReply as an argument. Extra bytes follow the last word and hold the byte fields.
    Bytes r(28 + words.size() * 4 + extra_bytes, 0);
    const uint32_t h[5] = {function, type, code, count, 0};
    for (size_t i = 0; i < 5; ++i)
        qb::store_be32(&r[8 + 4 * i], h[i]);
    for (size_t i = 0; i < words.size(); ++i)
        qb::store_be32(&r[28 + 4 * i], words[i]);
    return r;
}

TEST(Qbswi, ReplyMinimums) {
    struct Case {
        const char *name;
        Bytes msg;
        // Whether qbswiReply returns a pointer. Minimums count from behind the packet header:
        // three status words give 20 + 12 = 32 of the 36 bytes needed, four give 36. For the huge
        // pair count, (14 + 2 * 0xFFFFFFFF) * 4 would wrap to 48 in 32 bits and seem to fit the 64
        // bytes present, so the size has to be computed wider.
        bool usable;
    } cases[] = {
        {"header only", Bytes(27), false},
        {"enable", reply(2, 2, 0, 0, {}), true},
        {"status short", reply(0x80, 2, 0, 0, {1, 1, 0}), false},
        {"status", reply(0x80, 2, 0, 0, {1, 1, 0, 0}), true},
        {"clock short", reply(0x0C, 2, 0, 0, std::vector<uint32_t>(10)), false},
        {"clock", reply(0x0C, 2, 0, 0, std::vector<uint32_t>(11)), true},
        {"caps without its pairs", reply(7, 2, 0, 0, {1, 0, 1, 0, 1, 1, 1, 1, 2, 32, 0xA0, 32}), false},
        {"caps", reply(7, 2, 0, 0, {1, 0, 1, 0, 1, 1, 1, 1, 2, 32, 0xA0, 32, 0xF0}), true},
        {"caps with a huge count", reply(7, 2, 0, 0, {1, 0, 1, 0, 1, 1, 1, 1, 0xFFFFFFFF, 32, 0xA0}), false},
        {"sample short", reply(9, 2, 0, 4, {}, 3), false},
        {"sample of no byte: boardcfg still reads the first", reply(9, 2, 0, 0, {}, 0), false},
        {"sample of one byte", reply(9, 2, 0, 0, {}, 1), true},
        {"sample", reply(9, 2, 0, 4, {}, 4), true},
        {"output state short", reply(4, 2, 0, 1, {0, 1, 2}, 1), false},
        {"output state", reply(4, 2, 0, 1, {0, 1, 2}, 2), true},
        {"stream info short", reply(0x14, 2, 0, 1, std::vector<uint32_t>(226)), false},
        {"stream info", reply(0x14, 2, 0, 1, std::vector<uint32_t>(227)), true},
        {"refused status: its header is enough", reply(0x80, 2, 0xD3, 0, {}), true},
        {"notification", reply(0x81, 3, 0, 0, {}), true},
    };
    for (Case &c : cases) {
        uint32_t code = 99;
        const SwitchReply *r = qbswiReply(c.msg.data(), static_cast<int16_t>(c.msg.size()), &code);
        EXPECT_EQ(r != nullptr, c.usable) << c.name;
    }
}

TEST(Qbswi, ReplyWordsInHostOrder) {
    Bytes m = reply(7, 2, 0, 0, {0x11, 2, 3, 4, 5, 6, 7, 8, 2, 32, 0xA0, 128, 0xA1});
    uint32_t code = 99;
    const SwitchReply *r = qbswiReply(m.data(), static_cast<int16_t>(m.size()), &code);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(r[0], 7u);
    EXPECT_EQ(r[1], 2u);
    // Data begins at word 5, so r[5] is the first element given to reply and r[13], the pair
    // count, the ninth. The pairs start at word 14, which makes r[16] and r[17] the second pair.
    EXPECT_EQ(r[5], 0x11u);
    EXPECT_EQ(r[13], 2u);
    EXPECT_EQ(r[16], 128u);
    EXPECT_EQ(r[17], 0xA1u);

    Bytes q = reply(4, 2, 0, 1, {1, 3, 9}, 2);
    // Byte 32 of the reply is byte 40 of the message, behind the 8-byte packet header. The message
    // ends after the pattern, at 42 bytes, so word 8 is incomplete and these two bytes must come
    // through unswapped.
    q[40] = 2;    // mode
    q[41] = 0x5A; // pattern
    r = qbswiReply(q.data(), static_cast<int16_t>(q.size()), &code);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[6], 3u);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(r)[32], 2);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(r)[33], 0x5A);

    // A refusal from the board still yields a usable reply. Callers have to check the code as well
    // as the pointer, since null means only that the message could not be used.
    Bytes e = reply(2, 2, 0xD3, 0, {});
    r = qbswiReply(e.data(), static_cast<int16_t>(e.size()), &code);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(code, 0xD3u);
}

} // namespace
