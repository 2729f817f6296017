// The system-information request as built, and what the reply parser gives for good, foreign and
// short messages.
#include "qbinfo.h"
#include "qbinfo_wire.h"

#include "qb_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qbinfowire;

TEST(QbInfo, RequestIsSizedAddressedAndBuilt) {
    const int size = qbinfoSystemInfo(nullptr, 0);
    ASSERT_EQ(size, 24);
    // The 0xEE fill makes any byte that neither builder writes show up in the comparison below.
    std::vector<uint8_t> req(static_cast<size_t>(size), 0xEE);
    EXPECT_EQ(qbinfoAddress(req.data(), size - 1, 3, 249), -1);
    // Addressing first proves that building the body afterwards keeps the PacketHeader.
    ASSERT_EQ(qbinfoAddress(req.data(), size, 3, 249), 0);
    ASSERT_EQ(qbinfoSystemInfo(req.data(), 0), 0);
    // Channel 249 is 0xF9, and board 3 with task 0x31 gives 0x0331, stored low byte first on a
    // little-endian host.
    const std::vector<uint8_t> want = {0xF9, 0x00, 0x31, 0x03, 24, 0,    0,    0,    'Q', 'B', 'S', 'I',
                                       0,    0,    0,    1,    0,  0,    0,    0,    0,   0,   0,   0};
    EXPECT_EQ(req, want);
}

TEST(QbInfo, RepliesForeignAndShortMessages) {
    std::vector<uint8_t> r(kReplySize, 0);
    qb::store_be32(&r[kHeader + kOffMagic], kMagic);
    qb::store_be32(&r[kHeader + kOffType], kTypeNotification);
    qb::store_be32(&r[kHeader + kOffError], 5);
    std::fill(r.begin() + kHeader + kOffText, r.end(), 'x'); // no NUL in the text
    int error = -1;
    const QbInfoRecord *rec = qbinfoReply(r.data(), static_cast<int>(r.size()), &error);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->type, 3u);
    EXPECT_EQ(error, 5);
    EXPECT_EQ(std::string(rec->text), std::string(31, 'x'));

    // Starting from -1 shows that the error is cleared even when no record is returned.
    error = -1;
    EXPECT_EQ(qbinfoReply(r.data(), static_cast<int>(r.size()) - 1, &error), nullptr);
    EXPECT_EQ(error, 0);
    // One flipped bit in the magic is enough to make the full-length message foreign.
    r[kHeader] ^= 1;
    EXPECT_EQ(qbinfoReply(r.data(), static_cast<int>(r.size()), &error), nullptr);
    EXPECT_EQ(qbinfoReply(nullptr, 100, &error), nullptr);
}

} // namespace
