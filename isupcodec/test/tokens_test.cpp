// Tokens and the common records: golden bytes, round trips and the bounds on what is unpacked.
#include "codec_test_util.h"

using namespace isuptest;

namespace {

// Packs rec, compares the bytes, unpacks them into a cleared record and packs that again: the same
// bytes (records with padding cannot be compared byte for byte).
template <class T>
void expectWire(const T& rec, int16_t (*pk)(const T*, MsgBuffer*), int16_t (*unpk)(T*, MsgBuffer*),
                const Bytes& wire) {
    // Comparing with literal bytes comes first on purpose of coverage: a packer and an unpacker
    // that share the same mistake would still survive a round trip.
    Buf b;
    ASSERT_EQ(pk(&rec, &b.m), 0);
    EXPECT_EQ(b.bytes(), wire);
    T back;
    std::memset(&back, 0, sizeof back);
    ASSERT_EQ(unpk(&back, &b.m), 0);
    // Nothing may be left over; otherwise the next element of a larger message would be read from
    // the wrong place.
    EXPECT_EQ(b.len(), 0);
    Buf again;
    ASSERT_EQ(pk(&back, &again.m), 0);
    EXPECT_EQ(again.bytes(), wire);
}

TEST(Tokens, Layouts) {
    // Event records place their elements back to back, and these sizes are what that layout is
    // built from. A changed size shifts every member behind it.
    EXPECT_EQ(sizeof(TknU8), 4u);
    EXPECT_EQ(sizeof(TknU16), 4u);
    EXPECT_EQ(sizeof(TknU32), 8u);
    EXPECT_EQ(sizeof(TknStr), 140u);
    EXPECT_EQ(sizeof(TknStrE), 260u);
    EXPECT_EQ(sizeof(TknExt), 260u);
    EXPECT_EQ(sizeof(ElmtHdr), 4u);
    // The areas of these two strings are set by named constants, so only the multiple of 4 is
    // fixed here and not the size.
    EXPECT_EQ(sizeof(TknStrM) % 4, 0u);
    EXPECT_EQ(sizeof(TknStrS) % 4, 0u);
}

TEST(Tokens, GoldenBytes) {
    TknU8 u8{};
    expectWire(u8, cmPkTknU8, cmUnpkTknU8, hex("00"));
    u8 = {5, 0x9A, {}};
    expectWire(u8, cmPkTknU8, cmUnpkTknU8, hex("05 9A")); // the presence byte travels as it stands

    TknU16 u16{1, 0, 0x1234};
    expectWire(u16, cmPkTknU16, cmUnpkTknU16, hex("01 12 34"));

    TknU32 u32{};
    expectWire(u32, cmPkTknU32, cmUnpkTknU32, hex("00"));
    u32 = {1, {}, 0xA1B2C3D4};
    expectWire(u32, cmPkTknU32, cmUnpkTknU32, hex("01 A1 B2 C3 D4"));

    TknStr str{};
    str.pres = 1;
    str.len = 3;
    std::memcpy(str.val, "abc", 3);
    expectWire(str, cmPkTknStr, cmUnpkTknStr, hex("01 03 63 62 61")); // value bytes last first

    // A present string of length 0 takes two bytes, 01 00, and so stays distinct from an absent
    // one, which is a single 00.
    TknStr empty{};
    empty.pres = 1;
    expectWire(empty, cmPkTknStr, cmUnpkTknStr, hex("01 00"));

    TknStr full{};
    full.pres = 1;
    // 136 (0x88) is the longest value the area holds. StringLongerThanItsAreaIsRefused covers 137,
    // the first length beyond it.
    full.len = 136;
    Bytes fullWire = hex("01 88");
    for (int i = 0; i < 136; ++i) full.val[i] = uint8_t(i);
    for (int i = 135; i >= 0; --i) fullWire.push_back(uint8_t(i));
    expectWire(full, cmPkTknStr, cmUnpkTknStr, fullWire);

    TknStrE stre{};
    stre.pres = 1;
    stre.len = 255;
    Bytes streWire = hex("01 FF");
    // The product wraps at 256, so the byte at index 254 is 762 - 512 = 250. All 255 bytes still
    // differ from each other, so any misplaced byte shows.
    for (int i = 0; i < 255; ++i) stre.val[i] = uint8_t(i * 3);
    for (int i = 254; i >= 0; --i) streWire.push_back(uint8_t(i * 3));
    expectWire(stre, cmPkTknStrE, cmUnpkTknStrE, streWire);

    TknStrM strm{};
    strm.pres = 2;
    strm.len = 2;
    strm.val[0] = 0x10;
    strm.val[1] = 0x20;
    expectWire(strm, cmPkTknStrM, cmUnpkTknStrM, hex("02 02 20 10"));

    TknStrS strs{};
    strs.pres = 1;
    strs.len = TKNSTRS_SIZE;
    Bytes strsWire = hex("01") + Bytes{uint8_t(TKNSTRS_SIZE)};
    for (int i = 0; i < TKNSTRS_SIZE; ++i) strs.val[i] = uint8_t(0x40 + i);
    for (int i = TKNSTRS_SIZE - 1; i >= 0; --i) strsWire.push_back(uint8_t(0x40 + i));
    expectWire(strs, cmPkTknStrS, cmUnpkTknStrS, strsWire);

    TknExt ext{};
    ext.pres = 1;
    ext.tag = 7;
    ext.count = 2;
    ext.val[0] = 0x10;
    ext.val[1] = 0x20;
    expectWire(ext, cmPkTknExt, cmUnpkTknExt, hex("01 07 02 10 20")); // extension bytes in order

    ElmtHdr eh{3, {}};
    expectWire(eh, cmPkElmtHdr, cmUnpkElmtHdr, hex("03"));
}

// An absent token is one byte; unpacking it clears pres and len (count) and nothing else.
TEST(Tokens, AbsentUnpackClearsOnlyPresAndLength) {
    // Three tokens are read in turn from one message of four zero bytes, each taking one, so one
    // byte is left at the end.
    Buf b = Buf::holding(hex("00 00 00 00"), 10);
    TknU32 u32{7, {}, 0x55};
    ASSERT_EQ(cmUnpkTknU32(&u32, &b.m), 0);
    EXPECT_EQ(b.len(), 3);
    EXPECT_EQ(u32.pres, 0);
    // The old value survives, so a caller must look at pres before using val, or clear the record
    // before unpacking.
    EXPECT_EQ(u32.val, 0x55u);

    TknStr str{};
    str.pres = 1;
    str.len = 9;
    str.val[0] = 0x77;
    ASSERT_EQ(cmUnpkTknStr(&str, &b.m), 0);
    EXPECT_EQ(str.pres, 0);
    EXPECT_EQ(str.len, 0);
    EXPECT_EQ(str.val[0], 0x77);

    TknExt ext{};
    ext.pres = 1;
    ext.tag = 4;
    ext.count = 9;
    ASSERT_EQ(cmUnpkTknExt(&ext, &b.m), 0);
    EXPECT_EQ(ext.count, 0);
    EXPECT_EQ(ext.tag, 4);
    EXPECT_EQ(b.len(), 1);
}

TEST(Tokens, StringLongerThanItsAreaIsRefused) {
    TknStr str{};
    str.pres = 1;
    str.len = 137;
    Buf b;
    EXPECT_EQ(cmPkTknStr(&str, &b.m), 1);
    // The length is checked before anything is written, so the buffer is still empty and can be
    // used again for the next two refusals.
    EXPECT_EQ(b.len(), 0);

    TknStrM strm{};
    strm.pres = 1;
    strm.len = TKNSTRM_SIZE + 1;
    EXPECT_EQ(cmPkTknStrM(&strm, &b.m), 1);
    TknStrS strs{};
    strs.pres = 1;
    strs.len = TKNSTRS_SIZE + 1;
    EXPECT_EQ(cmPkTknStrS(&strs, &b.m), 1);
    EXPECT_EQ(b.len(), 0);
}

// A string whose unpack fails keeps len 0: the caller never sees a length beyond what val holds.
TEST(Tokens, FailedStringUnpackLeavesLengthZero) {
    struct Row {
        const char* what;
        Bytes wire;
        int16_t rc;
        int taken;
    };
    // The first two rows supply every byte their length promises, so the result 1 can only come
    // from the bound. The last two run out of bytes and give 2. The last column counts the bytes
    // taken: presence and length, or presence alone when the length is missing.
    const Row rows[] = {
        {"length above 136", hex("01 89") + Bytes(137, 0x41), 1, 2},
        {"length 255", hex("01 FF") + Bytes(255, 0x41), 1, 2},
        {"value cut short", hex("01 05 41 42"), 2, 2},
        {"no length", hex("01"), 2, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Buf b = Buf::holding(r.wire, 0);
        TknStr str{};
        str.len = 99;
        str.val[0] = 0x11;
        EXPECT_EQ(cmUnpkTknStr(&str, &b.m), r.rc);
        EXPECT_EQ(str.len, 0);
        // The presence byte is stored before the length is read and is not undone on failure, so
        // pres alone does not tell that the string is usable.
        EXPECT_EQ(str.pres, 1);
        EXPECT_EQ(str.val[0], 0x11); // no value byte was written
        EXPECT_EQ(b.m.start, r.taken);
    }
    // The count promises three extension bytes but only one follows. The count falls back to 0,
    // just as the length of a string does.
    Buf b = Buf::holding(hex("01 07 03 10"), 0);
    TknExt ext{};
    ext.count = 50;
    EXPECT_EQ(cmUnpkTknExt(&ext, &b.m), 2);
    EXPECT_EQ(ext.count, 0);

    Buf m = Buf::holding(hex("01 21") + Bytes(33, 0x41), 0);
    TknStrM strm{};
    EXPECT_EQ(cmUnpkTknStrM(&strm, &m.m), 1);
    EXPECT_EQ(strm.len, 0);
}

TEST(Tokens, NumberCutShortKeepsValue) {
    Buf b = Buf::holding(hex("01 12"), 0);
    TknU16 u16{0, 0, 0x7777};
    EXPECT_EQ(cmUnpkTknU16(&u16, &b.m), 2);
    EXPECT_EQ(u16.pres, 1);
    EXPECT_EQ(u16.val, 0x7777);
    // The presence byte was taken, but the lone byte 12 was not: a 16-bit value is read whole or
    // not at all, and val keeps what it held.
    EXPECT_EQ(b.len(), 1);
}

// ---- common records --------------------------------------------------------------------------------

TEST(CommonRecords, GoldenBytes) {
    expectWire(DateTime{1, 2, 3, 4, 5, 6, 7}, cmPkDateTime, cmUnpkDateTime, hex("01 02 03 04 05 06 07"));
    expectWire(Duration{1, 2, 3, 4, 5}, cmPkDuration, cmUnpkDuration, hex("01 02 03 04 05"));
    expectWire(EntityId{0x14, 2}, cmPkEntityId, cmUnpkEntityId, hex("14 02"));
    expectWire(MemoryId{3, 4}, cmPkMemoryId, cmUnpkMemoryId, hex("03 04"));
    expectWire(ElmntId{0x0102, -1, 0x0304, 0x0506}, cmPkElmntId, cmUnpkElmntId, hex("01 02 FF FF 03 04 05 06"));
    expectWire(AddrMask{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}, cmPkAddrMask,
               cmUnpkAddrMask, hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14"));
    // Every field has a value of its own because the wire order is not the memory order: the last
    // field B9 goes first, B7 precedes B8, and the two 16-bit values stand apart from each other.
    Pst pst{0x0A0B, 0x0C0D, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9};
    expectWire(pst, cmPkPst, cmUnpkPst, hex("B9 B7 B8 B4 B5 0A 0B B0 B1 0C 0D B2 B3 B6"));
    Header h{0x0102, 3, 4, 0x0506, {7, 8}, {0x090A, 0x0B0C, 0x0D0E, 0x0F10}};
    expectWire(h, cmPkHeader, cmUnpkHeader, hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"));
    expectWire(SmCfg{1, 2, 3, 4, 5, 6, 7}, cmPkSmCfg, cmUnpkSmCfg, hex("01 02 03 04 05 06 07"));
    expectWire(TmrCfg{9, 0x1234}, cmPkTmrCfg, cmUnpkTmrCfg, hex("09 12 34"));

    Addrs a{};
    a.count = 3;
    a.addr[0] = 0xA0;
    a.addr[1] = 0xA1;
    a.addr[2] = 0xA2;
    expectWire(a, cmPkAddrs, cmUnpkAddrs, hex("03 A0 A1 A2"));
    ShrtAddrs s{};
    s.count = 32;
    // The braces make a vector with the single byte 32, the count. Parentheses would make 32 zero
    // bytes instead.
    Bytes sWire{32};
    for (int i = 0; i < 32; ++i) sWire.push_back(s.addr[i] = uint8_t(i + 1));
    expectWire(s, cmPkShrtAddrs, cmUnpkShrtAddrs, sWire);
}

TEST(CommonRecords, AddressCountsAreBounded) {
    Addrs a{};
    // The area holds 20 addresses and that of ShrtAddrs 32, so 21 and 33 are the first counts
    // refused.
    a.count = 21;
    Buf b;
    EXPECT_EQ(cmPkAddrs(&a, &b.m), 1);
    EXPECT_EQ(b.len(), 0);
    ShrtAddrs s{};
    s.count = 33;
    EXPECT_EQ(cmPkShrtAddrs(&s, &b.m), 1);
    EXPECT_EQ(b.len(), 0);

    // Unpacked counts beyond the area give 1 and a count of 0, as do counts cut short.
    Buf in = Buf::holding(hex("15") + Bytes(21, 1), 0);
    a.count = 5;
    EXPECT_EQ(cmUnpkAddrs(&a, &in.m), 1);
    EXPECT_EQ(a.count, 0);
    // Only the count byte was taken: 0x15 is 21, and no address is read once the count is found
    // too large.
    EXPECT_EQ(in.m.start, 1);
    Buf in2 = Buf::holding(hex("21") + Bytes(33, 1), 0);
    s.count = 5;
    EXPECT_EQ(cmUnpkShrtAddrs(&s, &in2.m), 1);
    EXPECT_EQ(s.count, 0);
    Buf in3 = Buf::holding(hex("04 01 02"), 0);
    a.count = 5;
    EXPECT_EQ(cmUnpkAddrs(&a, &in3.m), 2);
    EXPECT_EQ(a.count, 0);
}

TEST(CommonRecords, SystemIdText) {
    char text[] = "QB4";
    SystemId id{1, 2, 3, 4, text};
    Buf b;
    ASSERT_EQ(cmPkSystemId(&id, &b.m), 0);
    // Four 16-bit numbers, then the text in reading order with its terminating zero, unlike the
    // token strings, whose value bytes travel last first.
    EXPECT_EQ(b.bytes(), hex("00 01 00 02 00 03 00 04 51 42 34 00"));
    char back[CM_SYSTEMID_TEXT_SIZE];
    std::memset(back, 'x', sizeof back);
    SystemId out{0, 0, 0, 0, back};
    ASSERT_EQ(cmUnpkSystemId(&out, &b.m), 0);
    EXPECT_STREQ(back, "QB4");
    EXPECT_EQ(out.s3, 4);
    EXPECT_EQ(b.len(), 0);

    char emptyText[] = "";
    SystemId empty{1, 2, 3, 4, emptyText};
    // A null text and an empty one give the same single zero byte, so the receiver cannot tell
    // them apart.
    SystemId none{1, 2, 3, 4, nullptr};
    for (const SystemId* rec : {&empty, &none}) {
        Buf e;
        ASSERT_EQ(cmPkSystemId(rec, &e.m), 0);
        EXPECT_EQ(e.bytes(), hex("00 01 00 02 00 03 00 04 00"));
    }
}

// The unpacker keeps at most the text area less one byte, terminates it and takes every byte left;
// with no text area the bytes are taken and dropped.
TEST(CommonRecords, SystemIdUnpackIsBounded) {
    Bytes wire = hex("00 01 00 02 00 03 00 04") + Bytes(200, 'A') + hex("00");
    Buf b = Buf::holding(wire, 0);
    // Both members are char arrays, so guard follows text without a gap and the first byte written
    // past the text area changes it.
    struct Guarded {
        char text[CM_SYSTEMID_TEXT_SIZE];
        char guard[16];
    } area;
    std::memset(&area, '#', sizeof area);
    SystemId out{0, 0, 0, 0, area.text};
    ASSERT_EQ(cmUnpkSystemId(&out, &b.m), 0);
    EXPECT_EQ(std::strlen(area.text), size_t(CM_SYSTEMID_TEXT_SIZE - 1));
    EXPECT_EQ(std::string(area.guard, sizeof area.guard), std::string(16, '#'));
    EXPECT_EQ(b.len(), 0);

    Buf n = Buf::holding(wire, 0);
    SystemId noText{0, 0, 0, 0, nullptr};
    ASSERT_EQ(cmUnpkSystemId(&noText, &n.m), 0);
    EXPECT_EQ(noText.s0, 1);
    EXPECT_EQ(n.len(), 0);

    // Five bytes end in the middle of the third number, which gives 2. Only the text part may have
    // any length.
    Buf shortId = Buf::holding(hex("00 01 00 02 00"), 0);
    EXPECT_EQ(cmUnpkSystemId(&noText, &shortId.m), 2);
}

TEST(CommonRecords, BndCfgCarriesOneTextByte) {
    char text[] = "Z9";
    BndCfg cfg{};
    cfg.text = text;
    cfg.f1 = 1, cfg.f2 = 2, cfg.f3 = 3, cfg.f4 = 4, cfg.f5 = 5, cfg.f6 = 6, cfg.f7 = 7, cfg.f8 = 8, cfg.f9 = 9;
    cfg.addrs.count = 2;
    cfg.addrs.addr[0] = 0xA0;
    cfg.addrs.addr[1] = 0xA1;
    cfg.f10 = 10;
    Buf b;
    ASSERT_EQ(cmPkBndCfg(&cfg, &b.m), 0);
    // Of "Z9" only the first character, 5A, is sent. The address list takes its count and two
    // bytes in the middle, so f10 moves with the number of addresses.
    EXPECT_EQ(b.bytes(), hex("5A 01 02 03 04 05 06 07 08 09 02 A0 A1 0A"));

    char back[CM_BNDCFG_TEXT_SIZE] = {'x', 'x'};
    BndCfg out{};
    out.text = back;
    ASSERT_EQ(cmUnpkBndCfg(&out, &b.m), 0);
    // The unpacker adds the terminator itself, since the wire has only the one character. The text
    // area must therefore have room for two.
    EXPECT_STREQ(back, "Z");
    EXPECT_EQ(out.f9, 9);
    EXPECT_EQ(out.addrs.count, 2);
    EXPECT_EQ(out.addrs.addr[1], 0xA1);
    EXPECT_EQ(out.f10, 10);

    cfg.text = nullptr;
    Buf n;
    ASSERT_EQ(cmPkBndCfg(&cfg, &n.m), 0);
    EXPECT_EQ(n.bytes(), hex("00 01 02 03 04 05 06 07 08 09 02 A0 A1 0A"));
    BndCfg noText{};
    ASSERT_EQ(cmUnpkBndCfg(&noText, &n.m), 0);
    // With no text area the text byte is still taken; if it were not, every field after it, down
    // to f10, would be off by one.
    EXPECT_EQ(noText.f10, 10);
}

// Every common record cut short at each byte gives 2.
TEST(CommonRecords, TruncatedRecordsGiveTwo) {
    const Bytes wire = hex("B9 B7 B8 B4 B5 0A 0B B0 B1 0C 0D B2 B3 B6");
    for (size_t n = 0; n < wire.size(); ++n) {
        Buf b = Buf::holding(Bytes(wire.begin(), wire.begin() + long(n)), 0);
        Pst p{};
        EXPECT_EQ(cmUnpkPst(&p, &b.m), 2) << n;
    }
    const Bytes hdr = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
    for (size_t n = 0; n < hdr.size(); ++n) {
        Buf b = Buf::holding(Bytes(hdr.begin(), hdr.begin() + long(n)), 0);
        Header h{};
        EXPECT_EQ(cmUnpkHeader(&h, &b.m), 2) << n;
    }
}

} // namespace
