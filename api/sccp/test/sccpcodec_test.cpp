// The SCCP codec on its own: every indication body decoded into the exact record fields, truncated
// at every length, the address forms both ways, and the encoders' limits.
#include "sccp_codec.h"

#include "sccp_cases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace sccpcases;

// Turns a record into bytes so that whole records can be compared, including the parts no field
// check looks at.
Bytes bytes_of(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    return Bytes(b, b + n);
}

TEST(SccpDecode, EveryIndicationIntoItsFields) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        SccpEventData ev;
        SccpEventInfo info;
        // The checks compare whole addresses and expect untouched fields to be 0, so both records
        // must start zeroed.
        std::memset(&ev, 0, sizeof ev);
        std::memset(&info, 0, sizeof info);
        // Starts as true so that the decoder has to clear it for the other codes; a flag left
        // alone would fail the comparison with code 237.
        bool congestion = true;
        ASSERT_EQ(sccpu::decode_indication(c.code, received(c.code, c.body), ev, info, &congestion), 0);
        EXPECT_EQ(congestion, c.code == 237);
        c.check(ev, info);
        EXPECT_EQ(info.primitive, 0) << "the code is the retrieve call's to set";
    }
}

// Cut before its last fixed byte, a body fails with SCCPERR_UNDERRUN, and what was decoded before
// the cut is what the whole body decodes to there; from the last fixed byte on it decodes.
TEST(SccpDecode, TruncatedAtEveryFixedField) {
    for (const Case &c : cases()) {
        SccpEventData full;
        SccpEventInfo full_info;
        // Fills the records with a byte that occurs in none of the case bodies, so a byte that is
        // no longer 0xEE was written by the decoder. A new case must keep 0xEE out of its body, or
        // written bytes would be counted as untouched.
        std::memset(&full, 0xEE, sizeof full);
        std::memset(&full_info, 0xEE, sizeof full_info);
        ASSERT_EQ(sccpu::decode_indication(c.code, received(c.code, c.body), full, full_info, nullptr), 0) << c.name;
        const Bytes want = cat({bytes_of(&full, sizeof full), bytes_of(&full_info, sizeof full_info)});
        size_t written_before = 0;
        // Runs up to and including the full length. For UDATA_IND the lengths 0 to 38 must fail,
        // and 39 to 42 must decode with 0 to 3 data bytes.
        for (size_t len = 0; len <= c.body.size(); ++len) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(len));
            SccpEventData ev;
            SccpEventInfo info;
            std::memset(&ev, 0xEE, sizeof ev);
            std::memset(&info, 0xEE, sizeof info);
            const Bytes body(c.body.begin(), c.body.begin() + len);
            bool congestion = true;
            const int rc = sccpu::decode_indication(c.code, received(c.code, body), ev, info, &congestion);
            // A failed decode must also clear the congestion flag. Otherwise the retrieve call
            // could act on a level that was not read.
            if (len < c.fixed) {
                EXPECT_EQ(rc, SCCPERR_UNDERRUN);
                EXPECT_FALSE(congestion);
            } else {
                EXPECT_EQ(rc, 0);
            }
            const Bytes got = cat({bytes_of(&ev, sizeof ev), bytes_of(&info, sizeof info)});
            size_t written = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                if (got[i] != 0xEE)
                    ++written;
                // Partial output is allowed but must be right: a byte written before the cut has
                // to equal the one from the whole body. Past the fixed part this is not compared,
                // because the data length then depends on the cut.
                if (len < c.fixed && got[i] != 0xEE) {
                    ASSERT_EQ(got[i], want[i]) << "byte " << i << " differs from the whole body's decode";
                }
            }
            if (len < c.fixed) {
                // One more byte of input may not lead to fewer bytes written. This catches a
                // decoder that stops early at one length and further on at a shorter one.
                EXPECT_GE(written, written_before) << "decoding stops where the body ends";
                written_before = written;
            }
        }
    }
}

TEST(SccpDecode, IndexesOutsideTheBufferAndUnknownCodes) {
    const Bytes body = cat({kConn});
    // In order: a negative start, an end before the start, an end outside the data area, and the
    // same end with a start near it. They must be refused before anything is read, so the
    // connection id stays 0.
    for (auto idx : std::vector<std::pair<int16_t, int16_t>>{{-1, 12}, {13, 12}, {0, 1411}, {1400, 1411}}) {
        SccpMsgBuf m = received(189, body);
        m.cur = idx.first;
        m.end = idx.second;
        SccpEventData ev{};
        SccpEventInfo info{};
        EXPECT_EQ(sccpu::decode_indication(189, m, ev, info, nullptr), SCCPERR_UNDERRUN) << idx.first << " " << idx.second;
        EXPECT_EQ(info.connId.id1, 0);
    }
    SccpMsgBuf m = received(189, body);
    m.cur = m.end; // an empty rest: the fixed field is missing
    SccpEventData ev;
    SccpEventInfo info;
    std::memset(&ev, 0xEE, sizeof ev);
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(sccpu::decode_indication(189, m, ev, info, nullptr), SCCPERR_UNDERRUN);
    // Codes next to the known ones (176 and 192 around 177 to 191, and 238 between 237 and 239)
    // and some further off. Such a code is no error: the result is 0 and both records keep their
    // bytes, which the snapshot taken before the call proves.
    for (uint8_t code : {0, 176, 192, 200, 238, 255}) {
        const Bytes before = cat({bytes_of(&ev, sizeof ev), bytes_of(&info, sizeof info)});
        EXPECT_EQ(sccpu::decode_indication(code, received(code, body), ev, info, nullptr), 0) << int(code);
        EXPECT_EQ(cat({bytes_of(&ev, sizeof ev), bytes_of(&info, sizeof info)}), before) << "nothing decoded";
    }
}

TEST(SccpDecode, DigitsBeyondTheDigitAreaArePassedOverAndTheCountClipped) {
    Bytes digits(40);
    // Gives the forty digit bytes distinct values from 0x10 to 0x37, so a shifted or wrongly
    // clipped copy shows.
    for (size_t i = 0; i < digits.size(); ++i)
        digits[i] = static_cast<uint8_t>(0x10 + i);
    // ITU GTI 2: [tt][count][digits]
    Bytes addr = cat({hex_bytes("01 0001 08 0b"), Bytes{40}, digits});
    // The length goes in front once the rest is built: 5 bytes, the count and 40 digits make 46.
    // The address then takes 47 bytes of the body, and the decoder has to move past all of them
    // although it keeps 32 digits.
    addr.insert(addr.begin(), static_cast<uint8_t>(addr.size()));
    const Bytes body = cat({kConn, addr, hex_bytes("62 61 e1e2")});
    SccpEventData ev;
    SccpEventInfo info;
    std::memset(&ev, 0xEE, sizeof ev);
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(sccpu::decode_indication(190, received(190, body), ev, info, nullptr), 0);
    EXPECT_EQ(ev.rel.addr.digitBytes, 32);
    EXPECT_EQ(Bytes(ev.rel.addr.digits, ev.rel.addr.digits + 32), Bytes(digits.begin(), digits.begin() + 32));
    EXPECT_EQ(ev.raw[56], 0xEE) << "nothing written past the address";
    EXPECT_EQ(ev.rel.b[1], 0x62) << "the fields after the address are read where they are";
    EXPECT_EQ(ev.rel.b[0], 0x61);
    expect_data(ev.rel.data, hex_bytes("e1e2"));

    // The digits running out of the message fail the decode; nothing of them is stored.
    Bytes cut(body.begin(), body.begin() + 12 + 7 + 20);
    // The cut leaves the 12 bytes of the connection id, the 7 from the address length to the digit
    // count, and 20 of the 40 digits. The count must not be stored before the digits are known to
    // be there, so digitBytes keeps its 0xEE.
    std::memset(&ev, 0xEE, sizeof ev);
    EXPECT_EQ(sccpu::decode_indication(190, received(190, cut), ev, info, nullptr), SCCPERR_UNDERRUN);
    EXPECT_EQ(ev.rel.addr.digitBytes, 0xEE);
    EXPECT_EQ(ev.rel.addr.digits[0], 0xEE);
}

TEST(SccpDecode, TheLargestMessageFillsTheDataAreaAndNothingBeyond) {
    SccpMsgBuf m;
    // The whole buffer holds 0x5A, so the last data byte can be told from the 0xEE of the record
    // behind it.
    std::memset(&m, 0x5A, sizeof m);
    m.cur = 1; // data[0] is the code
    m.end = SCCP_MSG_DATA;
    SccpEventData ev;
    SccpEventInfo info;
    std::memset(&ev, 0xEE, sizeof ev);
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(sccpu::decode_indication(186, m, ev, info, nullptr), 0);
    // What remains for data once the code byte and the 12-byte connection id are taken off. The
    // record's byte at index n must still be 0xEE, so the copy ends exactly there.
    const size_t n = SCCP_MSG_DATA - 1 - 12;
    EXPECT_EQ(ev.dat.present, 1);
    ASSERT_EQ(ev.dat.length, n);
    EXPECT_EQ(ev.dat.data[n - 1], 0x5A);
    EXPECT_EQ(ev.dat.data[n], 0xEE);
}

// --- the address forms, both ways ---

struct AddrCase {
    const char *name;
    SccpAddr addr;
    const char *wire; // [length] and what follows
};


TEST(SccpAddress, EveryGlobalTitleFormPacksAndReadsBack) {
    // The variant picks the title layout: 2 is ANSI, and the 0, 1 and 3 used here are ITU. For ITU
    // GTI 4, 0a counts ten bytes, indicator 10 is 4 shifted left by two, 0a is the translation
    // type, 72 is plan 7 with scheme 2, 04 is the nature of address and 02 the digit byte count. A
    // GTI without a layout keeps its indicator bits but sends no title.
    const AddrCase cases[] = {
        {"ANSI GTI 1", gt_addr(2, 1, 2), "09 01 0002 04 0a 72 02 2143"},
        {"ANSI GTI 2", gt_addr(2, 2, 2), "08 01 0002 08 0a 02 2143"},
        {"ITU GTI 1 odd", gt_addr(0, 1, 1), "08 01 0000 04 84 02 2143"},
        {"ITU GTI 1 even", gt_addr(0, 1, 2), "08 01 0000 04 04 02 2143"},
        {"ITU GTI 2", gt_addr(0, 2, 2), "08 01 0000 08 0a 02 2143"},
        {"ITU GTI 3", gt_addr(3, 3, 1), "09 01 0003 0c 0a 71 02 2143"},
        {"ITU GTI 4", gt_addr(1, 4, 2), "0a 01 0001 10 0a 72 04 02 2143"},
        {"ANSI GTI 3: no global title", gt_addr(2, 3, 2), "04 01 0002 0c"},
        {"GTI 0: no global title", gt_addr(0, 0, 2), "04 01 0000 00"},
    };
    for (const AddrCase &c : cases) {
        SCOPED_TRACE(c.name);
        SccpMsgBuf m{};
        // Equal indexes make an empty message. The pack calls write in front of cur and lower it
        // while end stays, so the packed bytes are those from cur to end.
        m.cur = m.end = SCCP_MSG_START;
        ASSERT_EQ(packAddress(&c.addr, &m), 0);
        EXPECT_EQ(Bytes(m.data + m.cur, m.data + m.end), hex_bytes(c.wire));

        // Read back, the fields the form carries come back as they were.
        SccpAddr back{};
        sccpu::Reader r(m.data, m.cur, m.end);
        ASSERT_EQ(sccpu::unpackAddress(r, back), 0);
        // Nothing may be left over: the reader must have used as many bytes as the packer wrote.
        EXPECT_EQ(r.left(), 0u);
        EXPECT_EQ(back.variant, c.addr.variant);
        EXPECT_EQ(back.gti, c.addr.gti);
        const Bytes wire = hex_bytes(c.wire);
        // A form without a title is exactly five bytes: the length, the present byte, two for the
        // variant and the indicator. There are no digits to compare then.
        if (wire.size() > 5) {
            EXPECT_EQ(back.digitBytes, 2);
            EXPECT_EQ(back.digits[1], 0x43);
        }
        // This form has no field for the encoding scheme. Odd is sent as bit 7 of the nature of
        // address, so scheme 1 gives 84 and scheme 2 gives 04, and reading must turn the bit back
        // into 1 or 2 and leave 4 as the nature.
        if (std::string(c.name).find("ITU GTI 1") == 0) {
            EXPECT_EQ(back.natAddr, 4);
            EXPECT_EQ(back.encScheme, c.addr.encScheme) << "odd from bit 7, else even";
        }
        if (std::string(c.name) == "ITU GTI 4") {
            EXPECT_EQ(back.numPlan, 7);
        }
    }
}

TEST(SccpAddress, IndicatorBitsAreMaskedAndDecideWhatIsSent) {
    SccpAddr a = gt_addr(1, 2, 2);
    a.pcInd = 2;    // low bit 0: no point code
    a.ssnInd = 3;   // low bit 1: the SSN
    a.routeInd = 5; // 1
    a.natInd = 4;   // 0
    a.gti = 0x12;   // 2
    a.pointCode = 0x11223344;
    a.ssn = 0x99;
    SccpMsgBuf m{};
    m.cur = m.end = SCCP_MSG_START;
    ASSERT_EQ(packAddress(&a, &m), 0);
    // Indicator 4a is 0x40 from routeInd 5, 0x08 from GTI 2 and 0x02 from ssnInd 3. The point code
    // is set in the record but not sent, because the low bit of pcInd is 0. The length is 1 + 2 +
    // 1 + 1 + 1 + 1 + 2 = 9.
    EXPECT_EQ(Bytes(m.data + m.cur, m.data + m.end), hex_bytes("09 01 0001 4a 99 0a 02 2143"));

    a.pcInd = 1;
    a.ssnInd = 0;
    a.natInd = 1;
    m.cur = m.end;
    ASSERT_EQ(packAddress(&a, &m), 0);
    // Now c9 is 0x80, 0x40, 0x08 and 0x01. The four bytes of the point code are sent and the SSN
    // is left out, which makes the length 12.
    EXPECT_EQ(Bytes(m.data + m.cur, m.data + m.end), hex_bytes("0c 01 0001 c9 11223344 0a 02 2143"));

    a.present = 0;
    m.cur = m.end;
    ASSERT_EQ(packAddress(&a, &m), 0);
    EXPECT_EQ(Bytes(m.data + m.cur, m.data + m.end), hex_bytes("01 00")) << "absent: [1][present]";
    // A present value of 2 counts as absent too, yet the byte is sent as it stands and not masked.
    a.present = 2;
    m.cur = m.end;
    ASSERT_EQ(packAddress(&a, &m), 0);
    EXPECT_EQ(Bytes(m.data + m.cur, m.data + m.end), hex_bytes("01 02"));
}

TEST(SccpAddress, DigitCountsAboveTheDigitAreaAreRefusedWithNothingWritten) {
    SccpAddr a = gt_addr(0, 4, 2);
    // The largest count that fits the digit area. The sum below goes through the length, present,
    // variant, indicator, three title bytes, the count and the digits, 41 bytes in all; one more
    // digit byte must be refused with cur unmoved.
    a.digitBytes = 32;
    SccpMsgBuf m{};
    m.cur = m.end = SCCP_MSG_START;
    ASSERT_EQ(packAddress(&a, &m), 0);
    EXPECT_EQ(m.end - m.cur, 1 + 1 + 2 + 1 + 3 + 1 + 32);
    a.digitBytes = 33;
    m.cur = m.end;
    EXPECT_EQ(packAddress(&a, &m), SCCPERR_PARAM);
    EXPECT_EQ(m.cur, m.end);
    a.gti = 0; // no digits sent: the count does not matter
    EXPECT_EQ(packAddress(&a, &m), 0);
    // Back to a form with digits, but absent now: the count of 33 is still in the record and does
    // not matter, since no digits are sent.
    a.gti = 4;
    a.present = 0;
    EXPECT_EQ(packAddress(&a, &m), 0);
}

// --- the encoders' limits ---

TEST(SccpEncode, PrependsStopBelowTheHeadroomAndOutsideTheBuffer) {
    SccpMsgBuf m{};
    // Leaves room for exactly the 12 bytes down to 44. One more byte may still go to 43, and after
    // that a prepend is refused. So 12 bytes fit from 55, where they end at 43, but not from 54,
    // where they would reach 42.
    m.cur = m.end = 44 + 12;
    const ConnId id = conn();
    ASSERT_EQ(packConnId(&id, &m), 0);
    EXPECT_EQ(Bytes(m.data + m.cur, m.data + m.end), kConn);
    EXPECT_EQ(m.cur, 44);
    const uint8_t one = 7;
    // A second argument of 0 still writes one byte, as the move of cur from 44 to 43 shows.
    ASSERT_EQ(packString(&one, 0, &m), 0) << "the last byte goes at 43";
    EXPECT_EQ(m.cur, 43);
    EXPECT_EQ(packString(&one, 0, &m), SCCPERR_OVERRUN);
    m.cur = 44 + 10;
    EXPECT_EQ(packConnId(&id, &m), SCCPERR_OVERRUN) << "12 bytes need cur 55";
    m.cur = 44 + 11;
    EXPECT_EQ(packConnId(&id, &m), 0);
    m.cur = SCCP_MSG_DATA + 1;
    EXPECT_EQ(packString(&one, 1, &m), SCCPERR_OVERRUN) << "cur outside the data area";
    m.cur = -5;
    EXPECT_EQ(packString(&one, 1, &m), SCCPERR_OVERRUN);

    SccpData d{};
    d.present = 1;
    d.length = 60000; // more than the data area: refused before a byte is read
    m.cur = m.end = SCCP_MSG_START;
    EXPECT_EQ(packData(&d, &m), SCCPERR_OVERRUN);
    d.length = 3;
    d.data[0] = 1, d.data[1] = 2, d.data[2] = 3;
    ASSERT_EQ(packData(&d, &m), 0);
    EXPECT_EQ(Bytes(m.data + m.cur, m.data + m.end), hex_bytes("010203")) << "no length on the wire";
    // Absent data and data of length 0 both succeed without moving cur, so the three bytes packed
    // before are still the whole message.
    d.present = 0;
    ASSERT_EQ(packData(&d, &m), 0);
    d.present = 1;
    d.length = 0;
    ASSERT_EQ(packData(&d, &m), 0);
    EXPECT_EQ(m.end - m.cur, 3) << "nothing for absent or empty data";

    EXPECT_EQ(packConnId(nullptr, &m), SCCPERR_NULLPTR);
    EXPECT_EQ(packData(&d, nullptr), SCCPERR_NULLPTR);
    EXPECT_EQ(packAddress(nullptr, &m), SCCPERR_NULLPTR);
    EXPECT_EQ(packString(nullptr, 2, &m), SCCPERR_NULLPTR);
}

TEST(SccpEncode, RequestsCheckTheirArgumentsBeforeWriting) {
    SccpEventData ev{};
    const ConnId id = conn();
    SccpData d{};
    const uint8_t v = 1;
    struct NullCase {
        uint8_t code;
        sccpu::RequestArgs args;
    };
    sccpu::RequestArgs none;
    sccpu::RequestArgs with_conn;
    with_conn.conn = &id;
    sccpu::RequestArgs with_rec;
    with_rec.rec = &ev;
    // Each row lacks one pointer that its request needs: the connection, the record, the data or
    // the value. The state request 166 is not here because it takes none, and 173 appears without
    // a connection but not without a value, which it can do without.
    const NullCase nulls[] = {{163, none}, {164, none}, {165, none}, {167, with_conn}, {167, with_rec}, {168, with_conn},
                              {169, with_conn}, {170, with_conn}, {171, with_conn}, {172, none}, {173, none},
                              {174, with_conn}, {174, with_rec}, {175, none}, {192, none}};
    for (const NullCase &c : nulls) {
        SccpMsgBuf m;
        // Fills the message with 0x77 so that cur reads 0x7777 until the encoder sets it. Finding
        // that value afterwards proves that the arguments were checked before the message was even
        // started.
        std::memset(&m, 0x77, sizeof m);
        EXPECT_EQ(sccpu::encode_request(c.code, c.args, m), SCCPERR_NULLPTR) << int(c.code);
        EXPECT_EQ(m.cur, 0x7777) << "nothing packed";
    }
    sccpu::RequestArgs all;
    all.conn = &id;
    all.rec = &ev;
    all.data = &d;
    all.value = &v;
    // Left uninitialised on purpose: encode_request sets the indexes itself and expects no
    // prepared message.
    SccpMsgBuf m;
    EXPECT_EQ(sccpu::encode_request(166, none, m), 0) << "the state request takes no pointer";
    EXPECT_EQ(sccpu::encode_request(173, with_conn, m), 0) << "the data acknowledgement needs only the connection";
    EXPECT_EQ(sccpu::encode_request(161, all, m), SCCPERR_PARAM) << "not a request of the library";

    // A bad address anywhere refuses the request, even behind data that would not fit.
    ev.unit.calling = gt_addr(0, 2, 2);
    ev.unit.calling.digitBytes = 40;
    // Both faults are present at once, 40 digit bytes and 1400 data bytes, and the address error
    // must win. With the digit count put right, the same request fails for its size. The change
    // takes effect because the arguments point at ev and hold no copy.
    ev.unit.data.present = 1;
    ev.unit.data.length = 1400;
    EXPECT_EQ(sccpu::encode_request(163, all, m), SCCPERR_PARAM);
    ev.unit.calling.digitBytes = 2;
    EXPECT_EQ(sccpu::encode_request(163, all, m), SCCPERR_OVERRUN);
}

TEST(SccpDigits, ToIntAndAscToBcd) {
    EXPECT_EQ(toint('0'), 0);
    EXPECT_EQ(toint('9'), 9);
    EXPECT_EQ(toint('A'), 10);
    EXPECT_EQ(toint('f'), 15);
    // A character that is no hex digit gives 0, the same as '0', so the result can't be used to
    // tell bad input.
    EXPECT_EQ(toint('g'), 0);
    EXPECT_EQ(toint(' '), 0);

    uint8_t out[33];
    uint8_t n = 99;
    std::memset(out, 0xEE, sizeof out);
    // The return value counts digits and n counts bytes: five digits take three bytes. The first
    // digit of a pair goes to the low half, so 1 and 2 give 21, and the odd last digit gets a 0 in
    // the high half. The fourth byte keeps its 0xEE.
    EXPECT_EQ(asctobcd(out, "12345", 5, &n), 5);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Bytes(out, out + 4), hex_bytes("214305EE"));
    EXPECT_EQ(asctobcd(out, "9aF0", 4, &n), 4);
    EXPECT_EQ(n, 2);
    // The buffer was not refilled between the two calls, so the third byte is still the 05 of the
    // first one. That shows that four digits write two bytes and no more.
    EXPECT_EQ(Bytes(out, out + 3), hex_bytes("A90F05"));

    const std::string digits(65, '7');
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(asctobcd(out, digits.c_str(), 64, &n), 64);
    EXPECT_EQ(n, 32);
    EXPECT_EQ(out[31], 0x77);
    EXPECT_EQ(out[32], 0xEE) << "64 digits fill the 32-byte digit area exactly";
    std::memset(out, 0xEE, sizeof out);
    // One digit over the limit refuses the whole string: nothing is written, and both the result
    // and n are 0. A negative count or an empty string also gives 0.
    EXPECT_EQ(asctobcd(out, digits.c_str(), 65, &n), 0) << "more than the digit area holds";
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(asctobcd(out, digits.c_str(), -1, &n), 0);
    EXPECT_EQ(asctobcd(out, "", 0, &n), 0);
    EXPECT_EQ(n, 0);
}

} // namespace
