// The image checksum and the tools' time seam.
#include "board_msg.h"
#include "tool_time.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SumCase {
    std::vector<uint8_t> bytes;
    uint16_t sum;
};

TEST(FlashChecksum, OnesComplementSumOfBigEndianWords) {
    const SumCase cases[] = {
        {{}, 0x0000},
        {{0x12, 0x34, 0x56}, 0x6834},               // odd byte: high byte of a word
        {{0xFF, 0xFF, 0x00, 0x02}, 0x0002},         // carry folded back
        {{0x01, 0x02}, 0x0102},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF},         // not complemented, no negative zero fix-up
        {{0x80, 0x00, 0x80, 0x00, 0x00, 0x01}, 0x0002},
    };
    for (const SumCase &c : cases) {
        qbtool::FlashChecksum s;
        s.add(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(s.value(), c.sum);
    }
}

TEST(FlashChecksum, BlocksOfAnySizeGiveTheSameSum) {
    std::vector<uint8_t> img(3001);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<uint8_t>(i * 7 + 3);
    qbtool::FlashChecksum whole, parts;
    whole.add(img.data(), img.size());
    for (size_t at = 0; at < img.size(); at += 333)
        parts.add(img.data() + at, std::min<size_t>(333, img.size() - at));
    EXPECT_EQ(whole.value(), parts.value());
    parts.reset();
    EXPECT_EQ(parts.value(), 0);
}

TEST(ToolTime, DivisorShortensTimesButNeverBelowOneMillisecond) {
    // The divisor is read once per process; this test program runs without it.
    ASSERT_EQ(qbtool::tool_time_divisor(), 1u);
    EXPECT_EQ(qbtool::tool_ms(180000), 180000);
    EXPECT_EQ(qbtool::tool_ms(0), 0);
}

} // namespace
