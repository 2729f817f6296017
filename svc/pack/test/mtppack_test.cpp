// The message pack functions: prepends and takes at every edge of the buffer, the refusals that
// change nothing, and the printed line counted.
#include "mtppack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kLine[] = "SAddPreMsg attempting to write before start\n";

// A buffer with start = end = at, every data byte 0xEE, between two canaries.
struct Buf {
    uint8_t before[16];
    MsgBuffer m;
    uint8_t after[16];
    explicit Buf(int at = 100, int end = -1) {
        std::memset(this, 0xEE, sizeof *this);
        m.start = static_cast<int16_t>(at);
        m.end = static_cast<int16_t>(end < 0 ? at : end);
    }
    std::vector<uint8_t> message() const { return {m.data + m.start, m.data + m.end}; }
    bool canaries_intact() const {
        for (int i = 0; i < 16; ++i)
            if (before[i] != 0xEE || after[i] != 0xEE)
                return false;
        return true;
    }
    size_t untouched() const { // data bytes still 0xEE
        size_t n = 0;
        for (uint8_t b : m.data)
            n += b == 0xEE;
        return n;
    }
};

// Runs f with standard output captured; the printed lines go to *out.
template <typename F>
int16_t captured(std::string *out, F f) {
    testing::internal::CaptureStdout();
    const int16_t rc = f();
    *out = testing::internal::GetCapturedStdout();
    return rc;
}

TEST(Pack, ValuesReadBigEndianFromTheNewStart) {
    Buf b(10);
    ASSERT_EQ(PackU32(0x01020304, &b.m), 0);
    EXPECT_EQ(b.m.start, 6);
    EXPECT_EQ(b.m.data[6], 0x01) << "most significant byte at data[6]";
    EXPECT_EQ(b.m.data[9], 0x04) << "least significant at data[9]";
    ASSERT_EQ(PackS16(-2, &b.m), 0);
    ASSERT_EQ(PackU16(0xA1B2, &b.m), 0);
    ASSERT_EQ(PackU8(0x7F, &b.m), 0);
    ASSERT_EQ(SAddPreMsg(0x55, &b.m), 0);
    b.m.end = 10;
    EXPECT_EQ(b.message(), (std::vector<uint8_t>{0x55, 0x7F, 0xA1, 0xB2, 0xFF, 0xFE, 1, 2, 3, 4}));
    EXPECT_EQ(b.m.start, 0);
}

// Every width at the edges of the data area: the whole value fits, or nothing is written, the line
// is printed once and the result is -1.
TEST(Pack, RoomIsCheckedForTheWholeValue) {
    struct Case {
        int width, start;
        bool fits;
    };
    const Case cases[] = {
        {1, 0, false},    {1, 1, true},     {1, 1600, true},  {1, 1601, false}, {1, -1, false},
        {2, 1, false},    {2, 2, true},     {2, 1600, true},  {2, 1601, false},
        {4, 3, false},    {4, 4, true},     {4, 1600, true},  {4, 1601, false}, {4, -4, false},
        {4, 0x7fff, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " start " + std::to_string(c.start));
        for (int sadd = 0; sadd < (c.width == 1 ? 2 : 1); ++sadd) {
            Buf b(c.start, 1600);
            std::string out;
            const int16_t rc = captured(&out, [&] {
                switch (c.width) {
                case 1: return sadd ? SAddPreMsg(0x11, &b.m) : PackU8(0x11, &b.m);
                case 2: return PackU16(0x1122, &b.m);
                default: return PackU32(0x11223344, &b.m);
                }
            });
            EXPECT_TRUE(b.canaries_intact());
            if (c.fits) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(out, "");
                EXPECT_EQ(b.m.start, c.start - c.width);
                EXPECT_EQ(b.m.data[b.m.start], 0x11);
                EXPECT_EQ(b.untouched(), 1600u - c.width);
            } else {
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(out, kLine) << "one line per refused call";
                EXPECT_EQ(b.m.start, c.start);
                EXPECT_EQ(b.untouched(), 1600u);
            }
        }
    }
}

TEST(Pack, SixteenBitValueAtStartOneWritesNothing) {
    Buf b(1);
    std::string out;
    EXPECT_EQ(captured(&out, [&] { return PackS16(0x1234, &b.m); }), -1);
    EXPECT_EQ(out, kLine);
    EXPECT_EQ(b.m.start, 1);
    EXPECT_EQ(b.m.data[0], 0xEE);
    EXPECT_EQ(b.m.data[1], 0xEE);
}

TEST(Pack, NullBufferIsRefused) {
    EXPECT_EQ(PackU8(1, nullptr), -1);
    EXPECT_EQ(PackU32(1, nullptr), -1);
    uint32_t v = 7;
    EXPECT_EQ(UnpackU32(&v, nullptr), -1);
    EXPECT_EQ(v, 7u);
    Buf b(0, 4);
    EXPECT_EQ(UnpackU32(nullptr, &b.m), -1);
    EXPECT_EQ(b.m.start, 0);
}

// A take needs the whole width between start and end, and indexes inside the data area; a refusal
// leaves the output and the indexes as they were.
TEST(Unpack, TakesOnlyWhatLiesInsideTheMessage) {
    struct Case {
        int width, start, end;
        bool ok;
    };
    const Case cases[] = {
        {1, 0, 0, false},      {1, 0, 1, true},       {1, 1599, 1600, true}, {1, 1600, 1601, false},
        {1, -1, 1, false},     {1, 5, 4, false},      {2, 3, 4, false},      {2, 3, 5, true},
        {2, 1598, 1600, true}, {2, -2, 0, false},     {4, 0, 3, false},      {4, 0, 4, true},
        {4, 1596, 1600, true}, {4, 1597, 1601, false}, {4, -32768, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " start " + std::to_string(c.start) + " end " +
                     std::to_string(c.end));
        Buf b(c.start, c.end);
        for (int i = 0; i < 1600; ++i)
            b.m.data[i] = static_cast<uint8_t>(i);
        uint32_t want = 0;
        for (int i = 0; c.ok && i < c.width; ++i)
            want = want << 8 | static_cast<uint8_t>(c.start + i);
        // The output starts as a marker of the width's size; a refusal must leave it.
        uint32_t got;
        int16_t rc;
        if (c.width == 1) {
            uint8_t v = 0xAB;
            rc = UnpackU8(&v, &b.m);
            got = rc == 0 ? v : (v == 0xAB ? 0xDEADBEEF : v);
        } else if (c.width == 2) {
            uint16_t v = 0xABCD;
            int16_t s = 0x1BCD;
            rc = UnpackU16(&v, &b.m);
            b.m.start = static_cast<int16_t>(c.start); // the signed take reads the same bytes
            EXPECT_EQ(UnpackS16(&s, &b.m), rc);
            EXPECT_EQ(static_cast<uint16_t>(s), rc == 0 ? v : 0x1BCD);
            got = rc == 0 ? v : (v == 0xABCD ? 0xDEADBEEF : v);
        } else {
            got = 0xDEADBEEF;
            rc = UnpackU32(&got, &b.m);
        }
        EXPECT_TRUE(b.canaries_intact());
        if (c.ok) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(got, want);
            EXPECT_EQ(b.m.start, c.start + c.width);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(got, 0xDEADBEEFu) << "output untouched";
            EXPECT_EQ(b.m.start, c.start);
        }
        EXPECT_EQ(b.m.end, c.end);
    }
}

TEST(Unpack, SixteenBitsWithOneByteLeftLeaveStart) {
    Buf b(7, 8);
    uint16_t v = 3;
    EXPECT_EQ(UnpackU16(&v, &b.m), -1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(b.m.start, 7);
}

// What the packers prepend, the unpackers take back in reading order.
TEST(PackUnpack, RoundTrip) {
    const uint32_t values[] = {0, 1, 0x7f, 0x80, 0xff, 0x1234, 0x8000, 0xffff, 0x12345678, 0x80000000, 0xffffffff};
    for (uint32_t v : values) {
        Buf b(40);
        ASSERT_EQ(PackU32(v, &b.m), 0);
        ASSERT_EQ(PackS16(static_cast<int16_t>(v), &b.m), 0);
        ASSERT_EQ(PackU16(static_cast<uint16_t>(v >> 3), &b.m), 0);
        ASSERT_EQ(PackU8(static_cast<uint8_t>(v), &b.m), 0);
        EXPECT_EQ(b.m.start, 40 - 9);
        uint8_t u8;
        uint16_t u16;
        int16_t s16;
        uint32_t u32;
        ASSERT_EQ(UnpackU8(&u8, &b.m), 0);
        ASSERT_EQ(UnpackU16(&u16, &b.m), 0);
        ASSERT_EQ(UnpackS16(&s16, &b.m), 0);
        ASSERT_EQ(UnpackU32(&u32, &b.m), 0);
        EXPECT_EQ(u8, static_cast<uint8_t>(v));
        EXPECT_EQ(u16, static_cast<uint16_t>(v >> 3));
        EXPECT_EQ(s16, static_cast<int16_t>(v));
        EXPECT_EQ(u32, v);
        EXPECT_EQ(UnpackU8(&u8, &b.m), -1) << "the message is used up";
    }
}

} // namespace
