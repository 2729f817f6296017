// The indication bodies both SCCP tests decode: each with the exact record fields it must give.
#ifndef SCCP_CASES_H
#define SCCP_CASES_H

#include "sccpapi.h"

#include "qbsim_testenv.h" // hex_bytes

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace sccpcases {

using qbsim::Bytes;
using qbsim::hex_bytes;

// A received message as the get command leaves it: cur just past the primitive code.
inline SccpMsgBuf received(uint8_t code, const Bytes &body, int16_t at = 20) {
    // The code sits at `at` and the body right behind it, so cur is at + 1 and end is one past the
    // last body byte. With the default 20 and the 12 bytes of kConn, the code is at 20, cur is 21
    // and end is 33. The copy has no bounds check, so the body must fit in the data area behind
    // `at`.
    SccpMsgBuf m;
    std::memset(&m, 0, sizeof m);
    m.data[at] = code;
    std::copy(body.begin(), body.end(), m.data + at + 1);
    m.cur = static_cast<int16_t>(at + 1);
    m.end = static_cast<int16_t>(at + 1 + body.size());
    return m;
}

// An address as the board lays it out.
// ITU (variant 1), GTI 4, point code and SSN, five digits, odd.
inline const Bytes kItuAddr = hex_bytes("10 01 0001 13 00001234 08 00 11 04 03 214305");
// The decoded form of kItuAddr; change the two together. The leading 0x10 counts the 16 bytes
// after it. Indicator 0x13 is 0x01 for the point code, 0x02 for the SSN and GTI 4 shifted left by
// two (0x10). Byte 0x11 holds the numbering plan in its high half and the encoding scheme in its
// low half. Digits are stored low half first, so 12345 gives 21 43 05.
inline SccpAddr itu_addr() {
    SccpAddr a{};
    a.present = 1;
    a.variant = 1;
    a.pcInd = 1;
    a.ssnInd = 1;
    a.gti = 4;
    a.pointCode = 0x1234;
    a.ssn = 8;
    a.transType = 0;
    a.numPlan = 1;
    a.encScheme = 1;
    a.natAddr = 4;
    a.digitBytes = 3;
    a.digits[0] = 0x21, a.digits[1] = 0x43, a.digits[2] = 0x05;
    return a;
}
// ANSI, GTI 2, routing on SSN, no point code, four digits.
inline const Bytes kAnsiAddr = hex_bytes("09 01 0002 4a 07 0a 02 2143");
// The decoded form of kAnsiAddr. Indicator 0x4a is 0x40 for the routing bit, GTI 2 shifted left by
// two (0x08) and 0x02 for the SSN. This title form carries just a translation type before the
// digits, so plan, encoding scheme and nature of address stay 0 here and must be 0 in the decoded
// record too.
inline SccpAddr ansi_addr() {
    SccpAddr a{};
    a.present = 1;
    a.variant = 2;
    a.ssnInd = 1;
    a.gti = 2;
    a.routeInd = 1;
    a.ssn = 7;
    a.transType = 0x0a;
    a.digitBytes = 2;
    a.digits[0] = 0x21, a.digits[1] = 0x43;
    return a;
}
// An absent address still takes two bytes: a length of 1 and a present byte of 0.
inline const Bytes kAbsentAddr = hex_bytes("01 00");

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Twelve bytes, high byte first: two 16-bit ids, then two 32-bit references. conn() is the same id
// as a record, so the bytes 01 02 must come out as id1 0x0102. Tests rely on the length of 12 when
// they count fixed bytes and when they cut a message short.
inline const Bytes kConn = hex_bytes("0102 0304 05060708 090a0b0c");
inline ConnId conn() { return ConnId{0x0102, 0x0304, 0x05060708, 0x090a0b0c}; }
inline bool same(const ConnId &a, const ConnId &b) {
    return a.id1 == b.id1 && a.id2 == b.id2 && a.ref1 == b.ref1 && a.ref2 == b.ref2;
}

// Compares the raw bytes of the whole record, so digits beyond digitBytes and fields the form
// doesn't carry count as well. The record must therefore have been zeroed before the decode, or
// leftovers in those bytes fail the comparison.
inline void expect_addr(const SccpAddr &got, const SccpAddr &want, const char *what) {
    EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t *>(&got), reinterpret_cast<const uint8_t *>(&got) + sizeof got),
              Bytes(reinterpret_cast<const uint8_t *>(&want), reinterpret_cast<const uint8_t *>(&want) + sizeof want))
        << what;
}

// Empty expected data means present 0 and length 0. The length is asserted before the bytes are
// compared, so a wrong length can't make the last line read a range of the wrong size. A failed
// assertion leaves just this helper, and the calling check goes on.
inline void expect_data(const SccpData &got, const Bytes &want) {
    EXPECT_EQ(got.present, want.empty() ? 0 : 1);
    ASSERT_EQ(got.length, want.size());
    EXPECT_EQ(Bytes(got.data, got.data + got.length), want);
}

// An address with a global title of the form (variant, gti): translation type 0x0a, numbering
// plan 7, the encoding scheme and nature of address given, four digits "1234".
inline SccpAddr gt_addr(uint16_t variant, uint8_t gti, uint8_t es, uint8_t nat_addr = 0x04) {
    // The point code and SSN indicators stay 0, so on the wire the title follows the indicator
    // byte directly. That keeps the expected bytes in the address tests down to the title itself.
    SccpAddr a{};
    a.present = 1;
    a.variant = variant;
    a.gti = gti;
    a.transType = 0x0a;
    a.numPlan = 0x07;
    a.encScheme = es;
    a.natAddr = nat_addr;
    a.digitBytes = 2;
    a.digits[0] = 0x21, a.digits[1] = 0x43;
    return a;
}

// One message and what it must decode to. The check assumes records that were zeroed before the
// decode, because several cases also expect untouched fields to be 0. The truncation test uses
// `fixed` as its border: a body shorter than that must fail, and one of that length or longer must
// decode.
struct Case {
    const char *name;
    uint8_t code;
    Bytes body;
    size_t fixed; // bytes before the trailing data (the whole body when there is none)
    std::function<void(const SccpEventData &, const SccpEventInfo &)> check;
};

// The checks that need the sample addresses capture them by value, since the returned cases
// outlive the locals of this function. The sample bytes differ within a body, so a field read from
// the wrong place shows up as a wrong value.
inline std::vector<Case> cases() {
    const SccpAddr itu = itu_addr(), ansi = ansi_addr();
    std::vector<Case> c;
    {
        // The fixed part is 9 + 17 + 10 + 3 = 39 bytes, and the three data bytes follow without a
        // length of their own. The 00 bytes have no expectation in the check, but they hold their
        // places: without them the fields behind would shift.
        Bytes fixed = cat({hex_bytes("51 52 a1a2a3a4 61 62 00"), kItuAddr, kAnsiAddr, hex_bytes("00 6c 00")});
        c.push_back({"UDATA_IND", 177, cat({fixed, hex_bytes("dddddd")}), fixed.size(), [=](auto &ev, auto &info) {
                         EXPECT_EQ(info.b5, 0x51);
                         EXPECT_EQ(info.b4, 0x52);
                         EXPECT_EQ(info.w20, 0xa1a2a3a4u);
                         EXPECT_EQ(ev.unit.b[0], 0x61);
                         EXPECT_EQ(ev.unit.b[1], 0x62);
                         expect_addr(ev.unit.called, itu, "called");
                         expect_addr(ev.unit.calling, ansi, "calling");
                         EXPECT_EQ(ev.unit.opt[0], 0x6c);
                         expect_data(ev.unit.data, hex_bytes("dddddd"));
                         EXPECT_EQ(ev.con.data.present, 0) << "the connection data stays";
                     }});
    }
    {
        // The calling address is the two-byte absent form, so the fixed part is 9 + 10 + 2 + 4 =
        // 25 bytes. The last fixed byte, 2b, goes to info.b2 and not into the event record. One
        // data byte follows it.
        Bytes fixed = cat({hex_bytes("51 52 a1a2a3a4 61 62 00"), kAnsiAddr, kAbsentAddr, hex_bytes("00 6c 00 2b")});
        c.push_back({"STA_IND", 178, cat({fixed, hex_bytes("d1")}), fixed.size(), [=](auto &ev, auto &info) {
                         EXPECT_EQ(info.b5, 0x51);
                         EXPECT_EQ(info.b4, 0x52);
                         EXPECT_EQ(info.w20, 0xa1a2a3a4u);
                         EXPECT_EQ(info.b2, 0x2b);
                         EXPECT_EQ(ev.unit.b[0], 0x61);
                         EXPECT_EQ(ev.unit.b[1], 0x62);
                         expect_addr(ev.unit.called, ansi, "called");
                         SccpAddr absent{};
                         expect_addr(ev.unit.calling, absent, "an absent address sets only present (0)");
                         EXPECT_EQ(ev.unit.opt[0], 0x6c);
                         expect_data(ev.unit.data, hex_bytes("d1"));
                     }});
    }
    // Both codes share one three-byte layout, so one check serves the two.
    for (uint8_t code : {179, 180})
        c.push_back({code == 179 ? "CRDIND" : "CRD_CFM", code, hex_bytes("51 52 61"), 3, [](auto &ev, auto &info) {
                         EXPECT_EQ(info.b5, 0x51);
                         EXPECT_EQ(info.b4, 0x52);
                         EXPECT_EQ(ev.raw[0], 0x61);
                     }});
    // The wire order is not the record order: the fourth byte, 63, goes to raw[2], and the fifth,
    // 62, to raw[1]. The distinct values are there to catch a decoder that stores them in
    // sequence. The fixed length is 5 single bytes and two 4-byte words, 13.
    c.push_back({"STATE_IND", 181, hex_bytes("51 52 61 63 62 a1a2a3a4 b1b2b3b4"), 13, [](auto &ev, auto &info) {
                     EXPECT_EQ(info.b5, 0x51);
                     EXPECT_EQ(info.b4, 0x52);
                     EXPECT_EQ(ev.raw[0], 0x61);
                     EXPECT_EQ(ev.raw[2], 0x63);
                     EXPECT_EQ(ev.raw[1], 0x62);
                     EXPECT_EQ(info.w20, 0xa1a2a3a4u);
                     EXPECT_EQ(info.w24, 0xb1b2b3b4u);
                 }});
    // The single byte between the two words goes to raw[2], the same place STATE_IND uses for its
    // 63. The length is 2 + 4 + 1 + 4 = 11.
    c.push_back({"PCSTATE_IND", 182, hex_bytes("51 52 a1a2a3a4 63 b1b2b3b4"), 11, [](auto &ev, auto &info) {
                     EXPECT_EQ(info.b5, 0x51);
                     EXPECT_EQ(info.b4, 0x52);
                     EXPECT_EQ(info.w20, 0xa1a2a3a4u);
                     EXPECT_EQ(ev.raw[2], 0x63);
                     EXPECT_EQ(info.w24, 0xb1b2b3b4u);
                 }});
    {
        // The word comes before the connection id here. Of the option bytes, 6c stands before the
        // addresses and 6d 6e behind them, so opt[1] and opt[2] are found correctly just when both
        // address lengths were followed. The fixed part is 4 + 12 + 4 + 17 + 10 + 2 = 49 bytes.
        Bytes fixed = cat({hex_bytes("a1a2a3a4"), kConn, hex_bytes("61 62 6c 00"), kItuAddr, kAnsiAddr, hex_bytes("6d 6e")});
        c.push_back({"CON_IND", 183, cat({fixed, hex_bytes("c1c2")}), fixed.size(), [=](auto &ev, auto &info) {
                         EXPECT_EQ(info.w20, 0xa1a2a3a4u);
                         EXPECT_TRUE(same(info.connId, conn()));
                         EXPECT_EQ(ev.con.b[0], 0x61);
                         EXPECT_EQ(ev.con.b[1], 0x62);
                         EXPECT_EQ(ev.con.opt[0], 0x6c);
                         expect_addr(ev.con.called, itu, "called");
                         expect_addr(ev.con.calling, ansi, "calling");
                         EXPECT_EQ(ev.con.opt[1], 0x6d);
                         EXPECT_EQ(ev.con.opt[2], 0x6e);
                         expect_data(ev.con.data, hex_bytes("c1c2"));
                     }});
    }
    {
        // The one address on the wire goes to the calling field, and the called field must keep
        // its zeros. The body ends with the fixed part, 12 + 4 + 17 + 2 = 35 bytes, which also
        // tests that missing trailing data is no error.
        Bytes fixed = cat({kConn, hex_bytes("61 62 6c 00"), kItuAddr, hex_bytes("6d 6e")});
        c.push_back({"CON_CFM", 184, fixed, fixed.size(), [=](auto &ev, auto &info) {
                         EXPECT_EQ(info.connId.id1, 0x0102);
                         EXPECT_EQ(info.connId.ref2, 0x090a0b0cu);
                         EXPECT_EQ(ev.con.b[0], 0x61);
                         EXPECT_EQ(ev.con.b[1], 0x62);
                         EXPECT_EQ(ev.con.opt[0], 0x6c);
                         SccpAddr none{};
                         expect_addr(ev.con.called, none, "called untouched");
                         expect_addr(ev.con.calling, itu, "the responding address at 56");
                         EXPECT_EQ(ev.con.opt[1], 0x6d);
                         EXPECT_EQ(ev.con.opt[2], 0x6e);
                         expect_data(ev.con.data, {}); // nothing left: present 0, length 0
                     }});
    }
    // One byte stands between the connection id and the data, so the fixed part is 13 bytes.
    // EDAT_IND below has no such byte and its data starts at 12; the two layouts must not be
    // merged.
    c.push_back({"DAT_IND", 185, cat({kConn, hex_bytes("00 f1f2f3")}), 13, [](auto &ev, auto &info) {
                     EXPECT_EQ(info.connId.id2, 0x0304);
                     EXPECT_EQ(info.connId.ref1, 0x05060708u);
                     expect_data(ev.dat, hex_bytes("f1f2f3")); // the record from byte 0
                 }});
    c.push_back({"EDAT_IND", 186, cat({kConn, hex_bytes("f1")}), 12, [](auto &ev, auto &info) {
                     EXPECT_EQ(info.connId.ref2, 0x090a0b0cu);
                     expect_data(ev.dat, hex_bytes("f1"));
                 }});
    // The last 00 has no expectation of its own but counts towards the 14 fixed bytes, so a body
    // cut at 13 must still fail.
    for (uint8_t code : {187, 188})
        c.push_back({code == 187 ? "RESET_IND" : "RESET_CFM", code, cat({kConn, hex_bytes("61 00")}), 14,
                     [](auto &ev, auto &info) {
                         EXPECT_EQ(info.connId.id1, 0x0102);
                         EXPECT_EQ(ev.raw[0], 0x61);
                     }});
    for (uint8_t code : {189, 224})
        c.push_back({code == 189 ? "DACK_IND" : "INACT_IND", code, kConn, 12, [](auto &, auto &info) {
                         EXPECT_TRUE(same(info.connId, conn()));
                     }});
    {
        // The two bytes after the address are stored in reverse: the first, 62, goes to b[1] and
        // the second, 61, to b[0]. The fixed part is 12 + 10 + 2 = 24 bytes.
        Bytes fixed = cat({kConn, kAnsiAddr, hex_bytes("62 61")});
        c.push_back({"DISC_IND", 190, cat({fixed, hex_bytes("e1e2")}), fixed.size(), [=](auto &ev, auto &info) {
                         EXPECT_EQ(info.connId.id1, 0x0102);
                         expect_addr(ev.rel.addr, ansi, "address at 4");
                         EXPECT_EQ(ev.rel.b[1], 0x62);
                         EXPECT_EQ(ev.rel.b[0], 0x61);
                         expect_data(ev.rel.data, hex_bytes("e1e2"));
                     }});
    }
    {
        // A first byte of 0 means that the rest follows, and then the whole body of 1 + 12 + 3 +
        // 17 + 10 + 2 + 4 = 49 bytes is fixed. The next case has the same code with a first byte
        // of 7: decoding stops there with success, so its fixed length is 1 although a connection
        // id follows.
        Bytes body = cat({hex_bytes("00"), kConn, hex_bytes("61 62 6f"), kItuAddr, kAnsiAddr, hex_bytes("6d 6e a1a2a3a4")});
        c.push_back({"CNST_IND", 191, body, body.size(), [=](auto &ev, auto &info) {
                         EXPECT_EQ(info.b2, 0);
                         EXPECT_EQ(info.connId.id1, 0x0102);
                         EXPECT_EQ(ev.con.b[0], 0x61);
                         EXPECT_EQ(ev.con.b[1], 0x62);
                         EXPECT_EQ(ev.con.opt[3], 0x6f);
                         expect_addr(ev.con.called, itu, "called");
                         expect_addr(ev.con.calling, ansi, "calling");
                         EXPECT_EQ(ev.con.opt[1], 0x6d);
                         EXPECT_EQ(ev.con.opt[2], 0x6e);
                         EXPECT_EQ(info.w20, 0xa1a2a3a4u);
                     }});
    }
    c.push_back({"CNST_IND with a first byte", 191, cat({hex_bytes("07"), kConn}), 1, [](auto &ev, auto &info) {
                     EXPECT_EQ(info.b2, 7);
                     EXPECT_EQ(info.connId.id1, 0) << "only the first byte is decoded";
                     EXPECT_EQ(ev.raw[0], 0);
                 }});
    // This is the one code for which the decoder must raise its congestion flag. The level in
    // raw[2] is what the retrieve call sends back to the manager, and the command tests use this
    // same four-byte layout.
    c.push_back({"congestion", 237, hex_bytes("51 52 2b 03"), 4, [](auto &ev, auto &info) {
                     EXPECT_EQ(info.b5, 0x51);
                     EXPECT_EQ(info.b4, 0x52);
                     EXPECT_EQ(info.b2, 0x2b);
                     EXPECT_EQ(ev.raw[2], 3) << "the level";
                 }});
    c.push_back({"RUNST_IND", 239, hex_bytes("51 52 2b"), 3, [](auto &, auto &info) {
                     EXPECT_EQ(info.b5, 0x51);
                     EXPECT_EQ(info.b4, 0x52);
                     EXPECT_EQ(info.b2, 0x2b);
                 }});
    return c;
}

} // namespace sccpcases

#endif
