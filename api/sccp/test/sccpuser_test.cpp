// libsccpuser as an application uses it: the framework loads the SCCP manager from the build tree,
// the service is opened on board 1 of a simulator of the test's own, and every request is checked
// byte for byte in the frames the board's SS7 data task received; indications are sent by the task
// and retrieved through the manager.
#include "sccpapi.h"

#include "orv.h"
#include "orv_reports.h"
#include "qb_bytes.h"
#include "sccp_cases.h"
#include "ss7_fixture.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace sccpcases;
namespace ss7data = qbsim::ss7data;

// Drives the SCCP library's public calls from the application side and compares both directions of
// traffic with literal bytes. The fixture opens the service, takes the bind frame and its confirm
// out of the way, and keeps a cursor over the frames at the board, so a test must consume frames
// in the order it caused them. Requests go call, frame, next_sent; indications go indicate, data
// event, SCCPRetrieveMessage. Refused calls are seen through a report sink that collects function
// names and codes, which a test takes and compares as one ordered list.
constexpr uint8_t kEntity = 0x1e;
constexpr int kBoard = 1;
constexpr uint8_t kSub = 3, kInstance = 5;

// Collects the API errors reported while a test runs, in order of arrival. The mutex guards the
// list between the sink that appends to it and the test that empties it.
struct ApiErrors {
    std::mutex mu;
    std::vector<std::string> seen; // "<function> <code>"
    // Static, so that it can be registered as a plain callback; the collector comes back through
    // arg, as given to orvSetReportSink.
    static void sink(const OrvReport *r, void *arg) {
        // Other kinds of report are dropped, since the tests compare the whole list and an
        // unrelated entry would fail them.
        if (r->kind != ORV_REPORT_API_ERROR)
            return;
        auto *s = static_cast<ApiErrors *>(arg);
        std::lock_guard<std::mutex> g(s->mu);
        s->seen.push_back(std::string(r->function) + " " + std::to_string(r->code));
    }
    // Swapping the list out leaves it empty, so the next take returns just the errors reported
    // since this one.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(mu);
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
};

// Builds the text that the sink stores, function name, space, decimal code; the two must keep the
// same format or no comparison matches.
std::string report(const char *function, int code) { return std::string(function) + " " + std::to_string(code); }

class SccpApiTest : public Ss7SimFixture {
protected:
    void SetUp() override {
        Ss7SimFixture::SetUp();
        // The sink is set before the framework is initialised, so errors reported while the
        // service opens are collected as well.
        orvSetReportSink(ApiErrors::sink, &errors_);
        OrvServiceName names[] = {{"SCCP", "SCCPKIT"}};
        OrvInitRecord rec{};
        rec.size = sizeof rec;
        rec.compatLevel = 2;
        ASSERT_EQ(orvInitialize(names, 1, &rec), 0);
        ASSERT_EQ(orvCreateQueue(nullptr, 0, &queue_), 0);
        ASSERT_EQ(orvCreateContext(queue_, 0, "SCCPAPI", &ctx_), 0);
        OrvOpenServiceRecord r{};
        r.service = "SCCP";
        r.manager = "SCCPKIT";
        uint32_t *w = r.args.word;
        // Board, sub and instance return in the first bytes of every frame header, where next_sent
        // checks them. The words not set here stay zero from the initialiser of r.
        w[0] = kBoard, w[1] = kSub, w[2] = kInstance, w[4] = 0x12, w[5] = 0x34, w[8] = 100;
        ASSERT_EQ(orvOpenServices(ctx_, &r, 1), 0);
        FrameworkEvent ev = next();
        // A done event for the single service may come ahead of the one for the whole open call;
        // it is skipped if it does.
        if (ev.id == ORVEVN_OPEN_SERVICE_DONE)
            ev = next();
        ASSERT_EQ(ev.id, ORVEVN_OPEN_SERVICES_DONE);
        ASSERT_EQ(ev.value, ORV_REASON_FINISHED);
        ASSERT_EQ(frames_at_board(kBoard, 1).size(), 1u) << "the bind request";
        ApiStats s{};
        // Opening is complete for these tests once the bind confirm has been read as well. Without
        // this wait the count of frames read in StatisticsOfThePath could be 0 or 1, depending on
        // timing.
        ASSERT_TRUE(eventually([&] { return SCCPGetStats(ctx_, &s, 0) == 0 && s.counter[3] >= 1; }))
            << "the manager read the bind confirm";
        // Frame 0 is the bind request, so the cursor starts at the first frame a test causes.
        sent_ = 1;
    }
    // The sink is removed before the fixture object, and errors_ with it, is destroyed; the
    // simulator goes down last, after the queue that used it.
    void TearDown() override {
        orvDestroyQueue(queue_);
        orvSetReportSink(nullptr, nullptr);
        Ss7SimFixture::TearDown();
    }

    FrameworkEvent next() { return orv_next_event(queue_); }
    bool nothing_queued() { return orv_nothing_queued(queue_); }

    // The message of the next frame the board received, after checking its FrameHeader.
    Bytes next_sent() {
        // Frames are taken strictly in order of arrival. A frame that should not have been sent
        // therefore turns up in the next comparison, which is how the tests show that a refused
        // call sent nothing.
        auto frames = frames_at_board(kBoard, sent_ + 1);
        EXPECT_GE(frames.size(), sent_ + 1) << "one more frame at the board";
        // EXPECT does not leave the function, so this return is what keeps the index below inside
        // the vector.
        if (frames.size() < sent_ + 1)
            return {};
        // The cursor moves before the header is checked, so a bad frame is reported once and not
        // met again by the next call.
        const Bytes f = frames[sent_++];
        EXPECT_GE(f.size(), 44u);
        // The header is 44 bytes, and the reads below at 4, 8, 10 and 12 to 43 need all of it.
        if (f.size() < 44)
            return {};
        const size_t n = f.size() - 44;
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{kInstance, kSub, kEntity, kBoard}));
        EXPECT_EQ(qb::load_u16(&f[4]), f.size()) << "length, host order";
        // Start and end are big-endian, unlike the length, and count from byte 12. A 13-byte
        // message makes a frame of 57 bytes with start 32 and end 45, and its first byte is at 12
        // + 32 = 44.
        EXPECT_EQ(qb::load_be16(&f[8]), 32) << "start";
        EXPECT_EQ(qb::load_be16(&f[10]), 32 + n) << "end";
        // The 32 bytes that start skips must be zero, so nothing left over in the sender's buffer
        // reaches the board.
        EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 44), Bytes(32, 0));
        return Bytes(f.begin() + 44, f.end());
    }
    size_t frames_now() { return ss7data::frames(*sim_, kBoard).size(); }

    // An indication from the board's SCCP layer, and the data event it raises.
    void indicate(const Bytes &msg, uint16_t start = 5) {
        ASSERT_TRUE(ss7data::send_message(*sim_, kBoard, kInstance, kEntity, msg, start));
        // The data event is consumed here, so a test that looks at the queue afterwards sees just
        // what the retrieve itself raised. A failed ASSERT leaves this helper but not the test
        // that called it.
        FrameworkEvent ev = next();
        ASSERT_EQ(ev.id, static_cast<uint32_t>(SCCPEVN_DATA));
    }

    ApiErrors errors_;
    OrvQueue queue_ = 0;
    OrvContext ctx_ = 0;
    // Number of frames already consumed, which is also the index of the next one to check.
    size_t sent_ = 0;
};

// The marker bytes 61, 62 and 6c differ from each other, so two swapped fields change the wire
// bytes. Empty data clears the present flag. The copy has no bound of its own: data must fit the
// record's array.
SccpEventData unit_record(const SccpAddr &called, const SccpAddr &calling, const Bytes &data) {
    SccpEventData ev{};
    ev.unit.b[0] = 0x61;
    ev.unit.b[1] = 0x62;
    ev.unit.called = called;
    ev.unit.calling = calling;
    ev.unit.opt[0] = 0x6c;
    ev.unit.data.present = data.empty() ? 0 : 1;
    ev.unit.data.length = static_cast<uint16_t>(data.size());
    std::copy(data.begin(), data.end(), ev.unit.data.data);
    return ev;
}

// Fills both addresses, although a connect response sends the called one alone; the expected bytes
// of the two connect response rows depend on that.
SccpEventData con_record(const SccpAddr &called, const SccpAddr &calling, const Bytes &data) {
    SccpEventData ev{};
    ev.con.b[0] = 0x61;
    ev.con.b[1] = 0x62;
    ev.con.called = called;
    ev.con.calling = calling;
    ev.con.opt[0] = 0x6c;
    ev.con.opt[1] = 0x6d;
    ev.con.opt[2] = 0x6e;
    ev.con.opt[3] = 0x6f; // not sent by any request
    ev.con.data.present = data.empty() ? 0 : 1;
    ev.con.data.length = static_cast<uint16_t>(data.size());
    std::copy(data.begin(), data.end(), ev.con.data.data);
    return ev;
}

// A release sends b[1] after the address and leaves b[0] out, so 62 appears in its expected bytes
// and 61 does not.
SccpEventData rel_record(const SccpAddr &addr, const Bytes &data) {
    SccpEventData ev{};
    ev.rel.b[0] = 0x61;
    ev.rel.b[1] = 0x62;
    ev.rel.addr = addr;
    ev.rel.data.present = data.empty() ? 0 : 1;
    ev.rel.data.length = static_cast<uint16_t>(data.size());
    std::copy(data.begin(), data.end(), ev.rel.data.data);
    return ev;
}

// Sets the present flag even for an empty buffer, unlike the record builders above.
SccpData data_of(const Bytes &b) {
    SccpData d{};
    d.present = 1;
    d.length = static_cast<uint16_t>(b.size());
    std::copy(b.begin(), b.end(), d.data);
    return d;
}


TEST_F(SccpApiTest, EveryRequestReachesTheBoardByteExact) {
    // A zeroed address has present 0 and goes out as 01 00, a length of one and the present byte.
    const SccpAddr itu = itu_addr(), ansi = ansi_addr(), absent{};
    const ConnId id = conn();
    const SccpEventData unit_full = unit_record(itu, ansi, hex_bytes("d1d2d3"));
    const SccpEventData unit_bare = unit_record(absent, absent, {});
    const SccpEventData con_full = con_record(itu, absent, hex_bytes("c1c2"));
    const SccpEventData con_bare = con_record(absent, ansi, {});
    const SccpEventData rel_full = rel_record(ansi, hex_bytes("e1e2"));
    const SccpEventData rel_bare = rel_record(absent, {});
    const SccpData data = data_of(hex_bytes("f1f2f3")), empty{};
    const uint8_t value = 0x33;
    // The connection id is two 16-bit and two 32-bit words, 12 bytes in all. Each address starts
    // with a length that does not count itself: 0x10 for the 16 bytes after it in itus, 09 for the
    // nine in ansis.
    const std::string c = "0102 0304 05060708 090a0b0c", itus = "10 01 0001 13 00001234 08 00 11 04 03 214305",
                      ansis = "09 01 0002 4a 07 0a 02 2143";
    struct Req {
        const char *name;
        std::function<int()> call;
        std::string wire;
    };
    // Each row pairs a call with its complete message, whose first byte is the primitive. The
    // lambdas capture locals by reference, so the records above must outlive the loop. The caller
    // id 0x1234 of the last row does not appear in its message.
    const Req reqs[] = {
        {"unit data, both addresses and data", [&] { return SCCPUDataRqst(ctx_, 0x0102, &unit_full); },
         "a3 0102 61 62 00" + itus + ansis + "00 6c 00 d1d2d3"},
        {"unit data, absent addresses, no data", [&] { return SCCPUDataRqst(ctx_, 7, &unit_bare); },
         "a3 0007 61 62 00 0100 0100 00 6c 00"},
        {"coordination request", [&] { return SCCPCoordRqst(ctx_, 0x0102, &value); }, "a4 0102 33"},
        {"coordination response", [&] { return SCCPCoordResp(ctx_, 0xfffe, &value); }, "a5 fffe 33"},
        {"state request", [&] { return SCCPStateRqst(ctx_, 0x0102, 0x0a, 0x0b); }, "a6 0102 0a 0b"},
        {"connect request with data", [&] { return SCCPConnectRqst(ctx_, &id, &con_full); },
         "a7" + c + "61 62 6c 00" + itus + "0100 6d 6e c1c2"},
        {"connect request without data", [&] { return SCCPConnectRqst(ctx_, &id, &con_bare); },
         "a7" + c + "61 62 6c 00 0100" + ansis + "6d 6e"},
        {"connect response", [&] { return SCCPConnectResp(ctx_, &id, &con_full); },
         "a8" + c + "61 62 6c 04" + itus + "6d 6e c1c2"},
        {"connect response without address or data", [&] { return SCCPConnectResp(ctx_, &id, &con_bare); },
         "a8" + c + "61 62 6c 04 0100 6d 6e"},
        {"data", [&] { return SCCPDataRqst(ctx_, &id, &data); }, "a9" + c + "00 f1f2f3"},
        {"data, empty", [&] { return SCCPDataRqst(ctx_, &id, &empty); }, "a9" + c + "00"},
        {"expedited data", [&] { return SCCPEDataRqst(ctx_, &id, &data); }, "aa" + c + "f1f2f3"},
        {"reset request", [&] { return SCCPResetRqst(ctx_, &id, &value); }, "ab" + c + "33 01"},
        {"reset response", [&] { return SCCPResetResp(ctx_, &id); }, "ac" + c + "00 01"},
        {"data acknowledgement", [&] { return SCCPDAckRqst(ctx_, &id, nullptr); }, "ad" + c},
        {"release with address and data", [&] { return SCCPReleaseRqst(ctx_, &id, &rel_full); },
         "ae" + c + ansis + "62 01 e1e2"},
        {"release, bare", [&] { return SCCPReleaseRqst(ctx_, &id, &rel_bare); }, "ae" + c + "0100 62 01"},
        {"connection audit", [&] { return SCCPConnAuditRqst(ctx_, &id); }, "af" + c + "00000000"},
        {"inactivity response", [&] { return SCCPInactResp(ctx_, &id); }, "c0" + c},
        {"Spi twin", [&] { return SCCPSpiCoordRqst(ctx_, 9, &value, 0x1234); }, "a4 0009 33"},
    };
    for (const Req &r : reqs) {
        SCOPED_TRACE(r.name);
        // Stops at a refused call, because next_sent would then look for a frame that was not
        // sent.
        ASSERT_EQ(r.call(), 0);
        EXPECT_EQ(next_sent(), hex_bytes(r.wire));
    }
    EXPECT_TRUE(errors_.take().empty()) << "successful calls report nothing";
}

// Nature of address with bit 7 set: only ITU GTI 4 masks it.
SccpAddr gt_addr84(uint16_t variant, uint8_t gti, uint8_t es) { return gt_addr(variant, gti, es, 0x84); }

// Sends each address as the called address of an otherwise fixed unit-data request, so a
// difference can come from the address encoding alone.
TEST_F(SccpApiTest, EveryGlobalTitleFormAsTheBoardReceivesIt) {
    struct Form {
        const char *name;
        SccpAddr addr;
        const char *wire;
    };
    SccpAddr masked = gt_addr84(1, 0x12, 2);
    // Each value has bits beyond its field, and the low ones alone count. GTI 0x12 becomes 2,
    // giving 08; ssnInd 3 gives 02 and routeInd 5 gives 40, while pcInd 2 and natInd 4 give
    // nothing. The sum is 4a, and the point code is left out because its indicator came to 0.
    masked.pcInd = 2, masked.ssnInd = 3, masked.routeInd = 5, masked.natInd = 4, masked.pointCode = 0x11223344;
    masked.ssn = 0x99;
    SccpAddr pc_only = gt_addr84(1, 2, 2);
    // The indicator 89 is natInd 80, GTI 2 as 08 and pcInd 01. The point code follows directly, as
    // no SSN is present, which makes 12 bytes after the length.
    pc_only.pcInd = 1, pc_only.natInd = 1, pc_only.pointCode = 0x11223344;
    SccpAddr other_present = gt_addr84(1, 2, 2);
    // With a present value other than 1 just that value is sent, after a length of 1, and the rest
    // of the address is ignored.
    other_present.present = 3;
    // The indicator byte holds the GTI shifted left by two, so GTI 4 alone is 10 and GTI 5 is 14.
    // Forms marked none keep that byte but send no title after it. For ITU GTI 1 the odd and even
    // rows expect the same bytes.
    const Form forms[] = {
        {"ANSI GTI 1", gt_addr84(2, 1, 2), "09 01 0002 04 0a 72 02 2143"},
        {"ANSI GTI 2", gt_addr84(2, 2, 1), "08 01 0002 08 0a 02 2143"},
        {"ANSI GTI 4: none", gt_addr84(2, 4, 2), "04 01 0002 10"},
        {"ITU GTI 1 odd", gt_addr84(0, 1, 1), "08 01 0000 04 84 02 2143"},
        {"ITU GTI 1 even", gt_addr84(0, 1, 2), "08 01 0000 04 84 02 2143"},
        {"ITU GTI 2", gt_addr84(0, 2, 2), "08 01 0000 08 0a 02 2143"},
        {"ITU GTI 3", gt_addr84(3, 3, 1), "09 01 0003 0c 0a 71 02 2143"},
        {"ITU GTI 4", gt_addr84(1, 4, 2), "0a 01 0001 10 0a 72 04 02 2143"},
        {"GTI 0: none", gt_addr84(0, 0, 2), "04 01 0000 00"},
        {"GTI 5: none", gt_addr84(0, 5, 2), "04 01 0000 14"},
        {"one-bit fields masked", masked, "09 01 0001 4a 99 0a 02 2143"},
        {"point code, no SSN", pc_only, "0c 01 0001 89 11223344 0a 02 2143"},
        {"present other than 1", other_present, "01 03"},
    };
    for (const Form &f : forms) {
        SCOPED_TRACE(f.name);
        const SccpEventData ev = unit_record(f.addr, SccpAddr{}, {});
        ASSERT_EQ(SCCPUDataRqst(ctx_, 1, &ev), 0);
        // The text around the address is the rest of unit_record with an absent calling address
        // and no data.
        EXPECT_EQ(next_sent(), hex_bytes(std::string("a3 0001 61 62 00") + f.wire + "0100 00 6c 00"));
    }
}

TEST_F(SccpApiTest, TheLargestRequestIsSentAndOneByteMoreIsRefused) {
    // 13 bytes around the data: the data area from 43 to 1261 holds 1218.
    Bytes data(1205);
    // Multiplying by 7 repeats after 256 bytes at the earliest, so a lost or shifted byte shows in
    // the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    SccpEventData ev = unit_record(SccpAddr{}, SccpAddr{}, data);
    ASSERT_EQ(SCCPUDataRqst(ctx_, 1, &ev), 0);
    const Bytes got = next_sent();
    ASSERT_EQ(got.size(), 1218u);
    EXPECT_EQ(Bytes(got.begin() + 13, got.end()), data);

    // 1206 + 13 = 1219, one more than the area holds. Just the length changes; the refusal must
    // come before anything is sent.
    ev.unit.data.length = 1206;
    EXPECT_EQ(SCCPUDataRqst(ctx_, 1, &ev), SCCPERR_OVERRUN);
    ev.unit.data.length = 60000; // beyond the record: refused without reading it
    EXPECT_EQ(SCCPUDataRqst(ctx_, 1, &ev), SCCPERR_OVERRUN);
    const ConnId id = conn();
    // A valid request serves as a probe: had either refused call sent a frame, next_sent would
    // return that one instead.
    ASSERT_EQ(SCCPDAckRqst(ctx_, &id, nullptr), 0);
    EXPECT_EQ(next_sent(), hex_bytes("ad 0102 0304 05060708 090a0b0c")) << "nothing was sent before it";
    EXPECT_EQ(errors_.take(), (std::vector<std::string>{report("SCCPUDataRqst", SCCPERR_OVERRUN),
                                                         report("SCCPUDataRqst", SCCPERR_OVERRUN)}));
}

TEST_F(SccpApiTest, MissingPointersAndBadAddressesSendNothingAndAreReported) {
    const ConnId id = conn();
    const SccpEventData ev = unit_record(itu_addr(), ansi_addr(), {});
    const SccpData d = data_of({1});
    const uint8_t v = 1;
    SccpEventData too_many = unit_record(itu_addr(), ansi_addr(), {});
    // The called address is good and the calling one is not, so the refusal shows that the second
    // address is checked too and that the part already encoded is not sent.
    too_many.unit.calling.digitBytes = 33;
    SccpEventData rel_too_many = rel_record(itu_addr(), {});
    rel_too_many.rel.addr.digitBytes = 200;
    struct Bad {
        const char *function;
        std::function<int()> call;
        int code;
    };
    // The rows leave one pointer out at a time where a call takes two. The last argument of
    // SCCPDAckRqst is not among them, since other tests pass it as null and succeed.
    const Bad bad[] = {
        {"SCCPUDataRqst", [&] { return SCCPUDataRqst(ctx_, 1, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPCoordRqst", [&] { return SCCPCoordRqst(ctx_, 1, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPCoordResp", [&] { return SCCPCoordResp(ctx_, 1, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPConnectRqst", [&] { return SCCPConnectRqst(ctx_, nullptr, &ev); }, SCCPERR_NULLPTR},
        {"SCCPConnectRqst", [&] { return SCCPConnectRqst(ctx_, &id, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPConnectResp", [&] { return SCCPConnectResp(ctx_, nullptr, &ev); }, SCCPERR_NULLPTR},
        {"SCCPConnectResp", [&] { return SCCPConnectResp(ctx_, &id, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPDataRqst", [&] { return SCCPDataRqst(ctx_, &id, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPDataRqst", [&] { return SCCPDataRqst(ctx_, nullptr, &d); }, SCCPERR_NULLPTR},
        {"SCCPEDataRqst", [&] { return SCCPEDataRqst(ctx_, &id, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPResetRqst", [&] { return SCCPResetRqst(ctx_, &id, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPResetRqst", [&] { return SCCPResetRqst(ctx_, nullptr, &v); }, SCCPERR_NULLPTR},
        {"SCCPResetResp", [&] { return SCCPResetResp(ctx_, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPDAckRqst", [&] { return SCCPDAckRqst(ctx_, nullptr, &v); }, SCCPERR_NULLPTR},
        {"SCCPReleaseRqst", [&] { return SCCPReleaseRqst(ctx_, &id, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPReleaseRqst", [&] { return SCCPReleaseRqst(ctx_, nullptr, &ev); }, SCCPERR_NULLPTR},
        {"SCCPConnAuditRqst", [&] { return SCCPConnAuditRqst(ctx_, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPInactResp", [&] { return SCCPInactResp(ctx_, nullptr); }, SCCPERR_NULLPTR},
        {"SCCPUDataRqst", [&] { return SCCPUDataRqst(ctx_, 1, &too_many); }, SCCPERR_PARAM},
        {"SCCPConnectRqst", [&] { return SCCPConnectRqst(ctx_, &id, &too_many); }, SCCPERR_PARAM},
        {"SCCPReleaseRqst", [&] { return SCCPReleaseRqst(ctx_, &id, &rel_too_many); }, SCCPERR_PARAM},
    };
    std::vector<std::string> want;
    for (const Bad &b : bad) {
        // EXPECT lets the loop go on after a mismatch, so want covers every row and the ordered
        // comparison below still makes sense.
        EXPECT_EQ(b.call(), b.code) << b.function;
        want.push_back(report(b.function, b.code));
    }
    // This call's error is left out of want on purpose: the comparison fails if the twin reports
    // it.
    EXPECT_EQ(SCCPSpiInactResp(ctx_, nullptr, 0x2000), SCCPERR_NULLPTR);
    EXPECT_EQ(errors_.take(), want) << "each public call reports under its own name; the Spi twin does not";
    ASSERT_EQ(SCCPInactResp(ctx_, &id), 0);
    EXPECT_EQ(next_sent(), hex_bytes("c0 0102 0304 05060708 090a0b0c")) << "none of them sent anything";
}

TEST_F(SccpApiTest, EveryIndicationIsRetrievedIntoItsFields) {
    for (const Case &c : cases()) {
        // A congestion indication does not come back as a message; its retrieve returns
        // SCCPERR_NOMSG, and it has a test of its own below.
        if (c.code == SCCP_CONG_IND)
            continue;
        SCOPED_TRACE(c.name);
        Bytes msg = c.body;
        // The shared cases hold the body alone, while on the wire the primitive code comes first.
        msg.insert(msg.begin(), c.code);
        indicate(msg);
        SccpEventData ev;
        SccpEventInfo info;
        // Cleared for each case, so a field that the decoder misses cannot keep the value of the
        // case before.
        std::memset(&ev, 0, sizeof ev);
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(SCCPRetrieveMessage(ctx_, &ev, &info, 0), 0);
        EXPECT_EQ(info.primitive, c.code);
        c.check(ev, info);
    }
    EXPECT_TRUE(errors_.take().empty());
}

TEST_F(SccpApiTest, TruncatedUnknownAndMissingMessages) {
    SccpEventData ev;
    SccpEventInfo info;
    // The 0xEE fill marks what the decoder did not write, so the checks below can tell an
    // untouched field from one decoded as zero.
    std::memset(&ev, 0xEE, sizeof ev);
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(SCCPRetrieveMessage(ctx_, &ev, &info, 0), SCCPERR_NOMSG) << "nothing waits";
    EXPECT_EQ(errors_.take(), std::vector<std::string>{report("SCCPRetrieveMessage", SCCPERR_NOMSG)});

    // A unit-data indication cut inside its called address: the fields before it are decoded.
    Bytes cut = cat({hex_bytes("b1 51 52 a1a2a3a4 61 62 00"), Bytes(kItuAddr.begin(), kItuAddr.begin() + 6)});
    indicate(cut);
    EXPECT_EQ(SCCPRetrieveMessage(ctx_, &ev, &info, 0), SCCPERR_UNDERRUN);
    EXPECT_EQ(info.primitive, 177);
    EXPECT_EQ(info.w20, 0xa1a2a3a4u);
    EXPECT_EQ(ev.unit.b[1], 0x62);
    EXPECT_EQ(ev.unit.called.present, 1);
    EXPECT_EQ(ev.unit.called.pointCode, 0xEEEEEEEEu) << "the point code was cut";
    EXPECT_EQ(ev.unit.calling.present, 0xEE);
    EXPECT_EQ(errors_.take(), std::vector<std::string>{report("SCCPRetrieveMessage", SCCPERR_UNDERRUN)});

    // A data acknowledgement one byte short of its connection id.
    indicate(hex_bytes("bd 0102 0304 05060708 090a0b"));
    // Eleven of the twelve bytes arrive. The first reference is complete and stored; the three
    // bytes of the second are not, so it keeps its fill.
    EXPECT_EQ(SCCPRetrieveMessage(ctx_, &ev, &info, 0), SCCPERR_UNDERRUN);
    EXPECT_EQ(info.connId.ref1, 0x05060708u);
    EXPECT_EQ(info.connId.ref2, 0xEEEEEEEEu);

    // An unknown primitive sets the code alone.
    std::memset(&ev, 0xEE, sizeof ev);
    std::memset(&info, 0xEE, sizeof info);
    indicate(hex_bytes("c8 0102 0304"));
    EXPECT_EQ(SCCPRetrieveMessage(ctx_, &ev, &info, 0), 0);
    EXPECT_EQ(info.primitive, 0xc8);
    SccpEventInfo want;
    std::memset(&want, 0xEE, sizeof want);
    want.primitive = 0xc8;
    // Comparing whole records proves that no other byte of info was written. Both were filled with
    // memset, so padding compares equal too.
    EXPECT_EQ(std::memcmp(&info, &want, sizeof info), 0);
    EXPECT_EQ(ev.raw[0], 0xEE);

    // A NULL record is refused before the get: the message still waits.
    indicate(hex_bytes("bd 0102 0304 05060708 090a0b0c"));
    EXPECT_EQ(SCCPRetrieveMessage(ctx_, nullptr, &info, 0), SCCPERR_NULLPTR);
    EXPECT_EQ(SCCPRetrieveMessage(ctx_, &ev, nullptr, 0), SCCPERR_NULLPTR);
    ASSERT_EQ(SCCPRetrieveMessage(ctx_, &ev, &info, 0), 0);
    EXPECT_EQ(info.primitive, 189);
    EXPECT_EQ(info.connId.ref2, 0x090a0b0cu);
    errors_.take();
}

TEST_F(SccpApiTest, TheBoardsCongestionReportBecomesTheCongestionEvent) {
    indicate(hex_bytes("ed 51 52 2b 03"));
    SccpEventData ev{};
    SccpEventInfo info{};
    // The fields are filled in even though the result says that no message was retrieved; the
    // application learns of the congestion through the event below.
    EXPECT_EQ(SCCPRetrieveMessage(ctx_, &ev, &info, 0), SCCPERR_NOMSG);
    EXPECT_EQ(info.primitive, 237);
    EXPECT_EQ(info.b5, 0x51);
    EXPECT_EQ(info.b4, 0x52);
    EXPECT_EQ(info.b2, 0x2b);
    EXPECT_EQ(ev.raw[2], 3);
    FrameworkEvent e = next();
    // The data event was already consumed by indicate, so this is the event that handling the
    // report raised. Its value is the last byte of the message, 3.
    EXPECT_EQ(e.id, static_cast<uint32_t>(SCCPEVN_CONGEST));
    EXPECT_EQ(e.value, 3u);
    ApiStats s{};
    ASSERT_EQ(SCCPGetStats(ctx_, &s, 0), 0);
    EXPECT_EQ(s.appCong, 3);
    EXPECT_EQ(s.reportedCong, 3);
    EXPECT_EQ(errors_.take(), std::vector<std::string>{report("SCCPRetrieveMessage", SCCPERR_NOMSG)});

    indicate(hex_bytes("ed 51 52 2b")); // truncated: no congestion command
    EXPECT_EQ(SCCPRetrieveMessage(ctx_, &ev, &info, 0), SCCPERR_UNDERRUN);
    // A report without its command must not raise a congestion event.
    EXPECT_TRUE(nothing_queued());
}

TEST_F(SccpApiTest, StatisticsOfThePath) {
    const ConnId id = conn();
    ASSERT_EQ(SCCPDAckRqst(ctx_, &id, nullptr), 0);
    ASSERT_EQ(SCCPInactResp(ctx_, &id), 0);
    // Both frames are taken at the board before the counters are read, so the counts do not depend
    // on how fast they travel.
    next_sent();
    next_sent();
    // Raises its event but is deliberately not retrieved, which puts the received count one above
    // the read count.
    indicate(hex_bytes("bd 0102 0304 05060708 090a0b0c"));
    ApiStats s;
    std::memset(&s, 0xEE, sizeof s);
    // The last argument asks for a reset: this call still returns the old values, and the next one
    // finds them cleared.
    ASSERT_EQ(SCCPGetStats(ctx_, &s, 1), 0);
    EXPECT_EQ(s.counter[0], 3u) << "frames sent: the bind and two requests";
    EXPECT_EQ(s.counter[2], 2u) << "frames received: the confirm and the indication";
    EXPECT_EQ(s.counter[3], 1u) << "frames read: the confirm";
    // The bind frame takes 51 bytes, and each request 44 of header and 13 of message, 165 in all.
    EXPECT_EQ(s.counter[5], 51u + 2 * 57) << "bytes sent";
    EXPECT_EQ(s.spare, 0xEE) << "the manager fills 39 bytes";
    ASSERT_EQ(SCCPGetStats(ctx_, &s, 0), 0);
    EXPECT_EQ(s.counter[0], 0u) << "the reset cleared the counters";
    EXPECT_EQ(SCCPGetStats(ctx_, nullptr, 0), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(errors_.take(), std::vector<std::string>{report("SCCPGetStats", ORVERR_BAD_ARGUMENT)});
}

TEST_F(SccpApiTest, SendSccpEvtSendsTheCallersMessage) {
    SccpMsgBuf m{};
    // An empty message has cur and end at the same place. The connection id is added at the end,
    // then the code is put in front by moving cur back one, so the start position must leave room
    // before it.
    m.cur = m.end = SCCP_MSG_START;
    const ConnId id = conn();
    ASSERT_EQ(packConnId(&id, &m), 0);
    const uint8_t code = SCCP_DACK_REQ;
    m.data[--m.cur] = code;
    ASSERT_EQ(SendSccpEvt(ctx_, &m, 0x2000), 0);
    EXPECT_EQ(next_sent(), hex_bytes("ad 0102 0304 05060708 090a0b0c"));
    char line[MSG_DUMP_LINE];
    // Just two bytes are dumped, and the test looks at the first six characters, leaving the rest
    // of the line's layout open.
    hexdump(m.data + m.cur, line, 2);
    EXPECT_EQ(std::string(line).substr(0, 6), "AD 01 ") << "the dump routines come with the library";
}

} // namespace
