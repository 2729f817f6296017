// The message buffer: prepend, append, take, numbers, headroom and malformed frames.
#include "codec_test_util.h"

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

using namespace isuptest;

namespace {

// Twelve bytes ahead of data and 1600 bytes of data make 1612. Padding or a moved field would
// break code that takes the frame as raw memory.
TEST(MsgBuffer, LayoutIsOneFrame) {
    EXPECT_EQ(sizeof(MsgBuffer), 1612u);
    EXPECT_EQ(offsetof(MsgBuffer, start), 8u);
    EXPECT_EQ(offsetof(MsgBuffer, end), 10u);
    EXPECT_EQ(offsetof(MsgBuffer, data), 12u);
}

TEST(MsgBuffer, NumbersPrependBigEndian) {
    Buf b;
    ASSERT_EQ(SPkU16(0x1234, &b.m), 0);
    ASSERT_EQ(SPkU8(0x56, &b.m), 0);
    // A default Buf starts empty at 512. Three prepended bytes move start down to 509 and leave
    // end where it was.
    EXPECT_EQ(b.m.start, 509);
    EXPECT_EQ(b.m.end, 512);
    EXPECT_EQ(b.bytes(), hex("56 12 34"));

    Buf c;
    ASSERT_EQ(SPkU32(0xA1B2C3D4, &c.m), 0);
    ASSERT_EQ(SPkS16(-2, &c.m), 0);
    ASSERT_EQ(SPkS8(-1, &c.m), 0);
    ASSERT_EQ(SPkS32(-0x01020304, &c.m), 0);
    ASSERT_EQ(SPkU16(0xABCDEF, &c.m), 0); // only the low 16 bits are used
    // From the front these are the calls in reverse: CD EF from the last one, FE FD FC FC for
    // -0x01020304 in two's complement, FF for -1, FF FE for -2, then the first value.
    EXPECT_EQ(c.bytes(), hex("CD EF FE FD FC FC FF FF FE A1 B2 C3 D4"));
}

TEST(MsgBuffer, NumbersTakeBigEndianAndRoundTrip) {
    Buf b = Buf::holding(hex("CD EF FE FD FC FC FF FF FE A1 B2 C3 D4"), 100);
    uint16_t u16;
    int32_t s32;
    int8_t s8;
    int16_t s16;
    uint32_t u32;
    ASSERT_EQ(SUnpkU16(&u16, &b.m), 0);
    ASSERT_EQ(SUnpkS32(&s32, &b.m), 0);
    ASSERT_EQ(SUnpkS8(&s8, &b.m), 0);
    ASSERT_EQ(SUnpkS16(&s16, &b.m), 0);
    ASSERT_EQ(SUnpkU32(&u32, &b.m), 0);
    EXPECT_EQ(u16, 0xCDEF);
    EXPECT_EQ(s32, -0x01020304);
    EXPECT_EQ(s8, -1);
    EXPECT_EQ(s16, -2);
    EXPECT_EQ(u32, 0xA1B2C3D4u);
    EXPECT_EQ(b.m.start, b.m.end);
    uint8_t u8 = 0x77;
    EXPECT_EQ(SUnpkU8(&u8, &b.m), 2);
    EXPECT_EQ(u8, 0x77);
}

// A take that finds too few bytes takes nothing and leaves out untouched.
TEST(MsgBuffer, ShortTakesLeaveEverything) {
    struct Row {
        const char* what;
        int have;
        std::function<int16_t(MsgBuffer*)> take;
    };
    // Every output starts at 9 and the message is filled with 0xEE, so even a partly read number
    // would show in v.
    const Row rows[] = {
        {"u32 of 3", 3, [](MsgBuffer* m) { uint32_t v = 9; int16_t r = SUnpkU32(&v, m); EXPECT_EQ(v, 9u); return r; }},
        {"s32 of 0", 0, [](MsgBuffer* m) { int32_t v = 9; int16_t r = SUnpkS32(&v, m); EXPECT_EQ(v, 9); return r; }},
        {"u16 of 1", 1, [](MsgBuffer* m) { uint16_t v = 9; int16_t r = SUnpkU16(&v, m); EXPECT_EQ(v, 9); return r; }},
        {"s16 of 1", 1, [](MsgBuffer* m) { int16_t v = 9; int16_t r = SUnpkS16(&v, m); EXPECT_EQ(v, 9); return r; }},
        {"u8 of 0", 0, [](MsgBuffer* m) { uint8_t v = 9; int16_t r = SUnpkU8(&v, m); EXPECT_EQ(v, 9); return r; }},
        {"rem pre of 0", 0, [](MsgBuffer* m) { uint8_t v = 9; int16_t r = SRemPreMsg(&v, m); EXPECT_EQ(v, 9); return r; }},
        {"rem pst of 0", 0, [](MsgBuffer* m) { uint8_t v = 9; int16_t r = SRemPstMsg(&v, m); EXPECT_EQ(v, 9); return r; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Buf b = Buf::holding(Bytes(size_t(r.have), 0xEE), 40);
        EXPECT_EQ(r.take(&b.m), 2);
        EXPECT_EQ(b.m.start, 40);
        EXPECT_EQ(b.m.end, 40 + r.have);
    }
}

TEST(MsgBuffer, BlocksPrependBackwardsAndTakeInOrder) {
    Buf b;
    const uint8_t src[] = {1, 2, 3};
    // The block goes in one byte at a time from src[0], so src[2] ends up at the front. Taking
    // from the front then returns 3, 2, 1: this pair of calls reverses a block.
    ASSERT_EQ(SAddPreMsgMult(src, 3, &b.m), 0);
    EXPECT_EQ(b.bytes(), hex("03 02 01"));
    uint8_t dst[3] = {};
    ASSERT_EQ(SRemPreMsgMult(dst, 3, &b.m), 0);
    EXPECT_EQ(Bytes(dst, dst + 3), hex("03 02 01"));
    EXPECT_EQ(b.len(), 0);

    Buf c = Buf::holding(hex("01 02 03"), 10);
    uint8_t last[2] = {};
    // Taking from the end also runs backwards, 03 before 02, and leaves 01 behind. Only the append
    // below keeps the source order.
    ASSERT_EQ(SRemPstMsgMult(last, 2, &c.m), 0);
    EXPECT_EQ(Bytes(last, last + 2), hex("03 02"));
    EXPECT_EQ(c.bytes(), hex("01"));

    Buf d(0);
    ASSERT_EQ(SAddPstMsgMult(src, 3, &d.m), 0);
    EXPECT_EQ(d.bytes(), hex("01 02 03"));
    uint8_t one = 0;
    ASSERT_EQ(SRemPstMsg(&one, &d.m), 0);
    EXPECT_EQ(one, 3);
}

TEST(MsgBuffer, CountZeroDoesNothing) {
    Buf b = Buf::holding(hex("01 02"), 10);
    uint8_t x[1] = {0x55};
    EXPECT_EQ(SAddPreMsgMult(x, 0, &b.m), 0);
    EXPECT_EQ(SAddPstMsgMult(x, 0, &b.m), 0);
    EXPECT_EQ(SRemPreMsgMult(x, 0, &b.m), 0);
    EXPECT_EQ(SRemPstMsgMult(x, 0, &b.m), 0);
    EXPECT_EQ(b.bytes(), hex("01 02"));
    EXPECT_EQ(b.m.start, 10);
    EXPECT_EQ(x[0], 0x55);
}

// Unlike the number takes, a block take is not all or nothing: it hands over the two bytes there
// are, empties the message and then returns 2. A caller that sees 2 cannot assume the message is
// unchanged.
TEST(MsgBuffer, BlockTakeBeyondTheMessageStopsAt2) {
    Buf b = Buf::holding(hex("01 02"), 10);
    uint8_t dst[4] = {};
    EXPECT_EQ(SRemPreMsgMult(dst, 4, &b.m), 2);
    EXPECT_EQ(Bytes(dst, dst + 2), hex("01 02"));
    EXPECT_EQ(b.len(), 0);
}

TEST(MsgBuffer, LengthOfTheMessage) {
    Buf b = Buf::holding(Bytes(20, 7), 300);
    int16_t len = -1;
    EXPECT_EQ(SFndLenMsg(&b.m, &len), 0);
    EXPECT_EQ(len, 20);
    EXPECT_EQ(b.m.start, 300);
    EXPECT_EQ(b.m.end, 320);
}

// The API's 512 bytes of headroom take 512 prepends; the next is refused with the printed line.
TEST(MsgBuffer, HeadroomExhaustedAtIndexZero) {
    Buf b;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 512; ++i) ASSERT_EQ(SAddPreMsg(uint8_t(i), &b.m), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(b.m.start, 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(SAddPreMsg(0xAA, &b.m), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SAddPreMsg attempting to write before start\n");
    EXPECT_EQ(b.m.start, 0);
    EXPECT_EQ(b.len(), 512);
    // uint8_t(511) is 0xFF, the last byte accepted, still in place after 0xAA was refused.
    EXPECT_EQ(b.m.data[0], uint8_t(511));
}

// A multi-byte prepend that runs out writes what fits, refuses the rest once and passes -1 up.
TEST(MsgBuffer, NumberCutAtTheHeadroom) {
    // Room for one byte. The low byte is prepended first, so 34 lands at index 0 and 12 is
    // refused; what was written is not rolled back.
    Buf b(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SPkU16(0x1234, &b.m), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SAddPreMsg attempting to write before start\n");
    EXPECT_EQ(b.m.start, 0);
    EXPECT_EQ(b.m.data[0], 0x34);

    // With room for two of the four bytes, the low half 03 04 stays in the message.
    Buf c(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SPkU32(0x01020304, &c.m), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.bytes(), hex("03 04"));
}

TEST(MsgBuffer, AppendStopsAtTheEndOfTheDataArea) {
    // Two bytes below the limit. end is exclusive, so 1600 is a legal value that means the data
    // area is full.
    Buf b(1598);
    EXPECT_EQ(SAddPstMsg(1, &b.m), 0);
    EXPECT_EQ(SAddPstMsg(2, &b.m), 0);
    EXPECT_EQ(b.m.end, 1600);
    EXPECT_EQ(SAddPstMsg(3, &b.m), -1);
    EXPECT_EQ(b.m.end, 1600);
    const uint8_t more[] = {4, 5};
    EXPECT_EQ(SAddPstMsgMult(more, 2, &b.m), -1);
    EXPECT_EQ(b.bytes(), hex("01 02"));
}

// Indexes from a board that break 0 <= start <= end <= 1600: every take gives 2, every write -1,
// and nothing moves.
TEST(MsgBuffer, MalformedFramesAreRefused) {
    // The pairs break the rule in different ways: a negative start, an end before start, an end
    // past 1600, both negative, and the int16_t extremes. 32767..32767 and 1601..1601 look like
    // empty messages but lie outside the data area.
    const std::pair<int, int> frames[] = {{-1, 10}, {10, 5}, {0, 1601}, {1600, 1700}, {-5, -1},
                                          {32767, 32767}, {-32768, 0}, {1601, 1601}};
    for (auto [start, end] : frames) {
        SCOPED_TRACE(testing::Message() << start << ".." << end);
        Buf b(0);
        b.m.start = int16_t(start);
        b.m.end = int16_t(end);
        uint8_t u8 = 1;
        uint16_t u16 = 1;
        uint32_t u32 = 1;
        uint8_t block[4] = {};
        // Starts at 99 because SFndLenMsg, unlike the takes, does write its output on a bad frame:
        // it returns 2 and sets the length to 0.
        int16_t len = 99;
        EXPECT_EQ(SChkMsg(&b.m), 2);
        EXPECT_EQ(SUnpkU8(&u8, &b.m), 2);
        EXPECT_EQ(SUnpkU16(&u16, &b.m), 2);
        EXPECT_EQ(SUnpkU32(&u32, &b.m), 2);
        EXPECT_EQ(SRemPreMsg(&u8, &b.m), 2);
        EXPECT_EQ(SRemPstMsg(&u8, &b.m), 2);
        EXPECT_EQ(SRemPreMsgMult(block, 4, &b.m), 2);
        EXPECT_EQ(SRemPstMsgMult(block, 4, &b.m), 2);
        EXPECT_EQ(SFndLenMsg(&b.m, &len), 2);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(SAddPreMsg(1, &b.m), -1);
        EXPECT_EQ(SPkU32(1, &b.m), -1);
        EXPECT_EQ(SAddPstMsg(1, &b.m), -1);
        EXPECT_EQ(u8, 1);
        EXPECT_EQ(u16, 1);
        EXPECT_EQ(u32, 1u);
        EXPECT_EQ(b.m.start, start);
        EXPECT_EQ(b.m.end, end);
    }
    // The highest frame that still holds a byte: start 1599 and end 1600 pass the check.
    Buf ok = Buf::holding(hex("01"), 1599);
    EXPECT_EQ(SChkMsg(&ok.m), 0);
}

TEST(MsgBuffer, GetMsgGivesAClearedBufferAt256) {
    MsgBuffer* m = nullptr;
    ASSERT_EQ(SGetMsg(0, 0, &m), 0);
    ASSERT_NE(m, nullptr);
    // Half the headroom of a default Buf, so 256 prepends fit here instead of 512.
    EXPECT_EQ(m->start, 256);
    EXPECT_EQ(m->end, 256);
    for (size_t i = 0; i < sizeof m->data; ++i) ASSERT_EQ(m->data[i], 0) << i;
    for (uint8_t byte : m->frameHdr) EXPECT_EQ(byte, 0);
    EXPECT_EQ(SPutMsg(m), 0);
}

// SError prints its line on standard output and ends the process with status 1.
TEST(MsgBuffer, SErrorPrintsAndExits) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // SError ends its process, so it runs in a child whose standard output is redirected into the
    // pipe, and the parent checks text and exit status.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        SError(3, -4);
    }
    // The parent has to close its own copy of the write end, or read would never report end of
    // file after the child exits and the loop below would hang.
    close(fds[1]);
    std::string out;
    char chunk[128];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, size_t(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status, so the normal exit is asserted before the
    // status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(out, " SError!!  Sequence= 3,  Reason= -4!");
}

} // namespace
