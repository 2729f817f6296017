// The MTP3 and M3UA libraries as an application uses them: every request's frame at the board,
// every indication retrieved into the event, statistics, and the results reported. The same table
// runs over both libraries wherever they agree.
#include "app_fixture.h"
#include "isup_codec.h" // an application may include the codec's header beside both API headers
#include "m3uaapi.h"
#include "mtp3api.h"
#include "ss7chn.h"

#include "qb_bytes.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

// The process's own SAddPreMsg and PackU8, which the libraries must not call: each binds its own.
static std::atomic<int> g_foreign_calls{0};
// A definition in the executable comes ahead of shared libraries in dynamic symbol lookup, so a
// library reference left open to interposition would land here. The call is counted, and TearDown
// expects a count of zero after each test.
extern "C" int16_t SAddPreMsg(uint8_t, MsgBuffer *) {
    ++g_foreign_calls;
    return 42;
}
extern "C" int16_t PackU8(uint8_t, MsgBuffer *) {
    ++g_foreign_calls;
    return 42;
}

namespace {

using qbsim::Bytes;
namespace ss7data = qbsim::ss7data;

// Expected in byte 2 of every frame for both libraries; the frames of the two services are told
// apart by instance, not by this value.
constexpr uint8_t kEntity = 0x15;
constexpr uint8_t kInstance = 7;

// One row of the parameter table. The public calls of the two libraries have the same signatures,
// so a test body can call either library through these pointers; calls that only one library has
// are chosen by the service's xsta flag inside the test.
struct Lib {
    const mtp::Service *s;
    const char *api; // the public names' prefix
    int (*sendData)(uint32_t, int16_t, uint32_t, uint32_t, uint8_t, uint8_t, const uint8_t *, int16_t, uint8_t);
    int (*flow)(uint32_t, int16_t, int16_t);
    int (*stats)(uint32_t, ApiStats *, uint8_t);
    int (*retrieve)(uint32_t, MtpEvent *, int16_t *);
    // Same as flow, with the caller id as an explicit last argument.
    int (*spiFlow)(uint32_t, int16_t, int16_t, uint16_t);
    // Longest data length that sendData accepts: a message of this length ends exactly at
    // data_limit(), and one byte more is refused with ORVERR_BAD_SIZE.
    int max_data;
};
const Lib kLibs[] = {
    {&mtp::kMtp3, "MTP3", MTP3SendData, MTP3Flow, MTP3GetApiStats, MTP3RetrieveMessage, MTP3SpiFlow, MTP3_MAX_DATA},
    {&mtp::kM3ua, "M3UA", M3UASendData, M3UAFlow, M3UAGetApiStats, M3UARetrieveMessage, M3UASpiFlow, M3UA_MAX_DATA},
};
// GoogleTest finds this by argument-dependent lookup and prints the library's name for a parameter
// instead of dumping the struct's bytes.
void PrintTo(const Lib &l, std::ostream *os) { *os << l.api; }

// The first argument is taken by value and extended, so callers can reuse one field list for
// several messages.
Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Bytes that count up from the given value and wrap at 256: counting(20, 0x50) ends in 0x63, and
// with a start of 0xA0 the byte at index 96 is 0x00. A shifted or dropped byte therefore shows up
// in a comparison.
Bytes counting(size_t n, uint8_t from = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(from + i);
    return b;
}

class MtpUserTest : public AppFixture, public ::testing::WithParamInterface<Lib> {
protected:
    MtpUserTest() : AppFixture(GetParam().s->name, GetParam().s->manager, static_cast<uint16_t>(GetParam().s->id)) {}
    // Runs once before the first fixture of the suite is set up, so the variable is already in
    // place when a service is opened. The last argument makes it replace an inherited value.
    static void SetUpTestSuite() { setenv("QB_PLUGIN_DIR", QB_PLUGIN_BUILD_DIR, 1); }

    const Lib &lib() const { return GetParam(); }
    const mtp::Service &s() const { return *GetParam().s; }
    std::string name(const char *call) const { return std::string(lib().api) + call; }
    uint32_t no_msg() const { return s().no_msg(); }

    // Leaves each test with a service that is open and bound, one frame at the board and no
    // earlier API errors. The failure check is needed because a failed ASSERT in the base class
    // returns only from the base class's function.
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFatalFailure())
            return;
        g_foreign_calls = 0;
        ASSERT_EQ(open({1, 0x85, 0, kInstance, 32, 0, 256}), ORV_REASON_FINISHED);
        // Opening finishes separately from reading the bind confirm. Waiting until counter 6 shows
        // one message read keeps the confirm from being mixed up with a test's own indications and
        // fixes the counts that the statistics test expects.
        ASSERT_TRUE(eventually([&] { return stats().counter[6] >= 1; })) << "the confirm was read";
        // The bind frame is already at the board at index 0, so the first request of a test is
        // looked for at index 1.
        sent_ = 1;
        // Called for its effect, with the result dropped, so that the comparisons in a test start
        // from the reports made after set-up.
        api_errors();
    }
    void TearDown() override {
        EXPECT_EQ(g_foreign_calls, 0) << "a library called the process's SAddPreMsg or PackU8";
        AppFixture::TearDown();
    }

    // The record is filled with 0xEE first, so a byte the call does not write stays recognisable;
    // the statistics test relies on this for byte 41. A nonzero reset clears the counters after
    // they have been read.
    ApiStats stats(uint8_t reset = 0) {
        ApiStats st;
        std::memset(&st, 0xEE, sizeof st);
        EXPECT_EQ(lib().stats(context_, &st, reset), 0);
        return st;
    }
    // The frame the manager sends for a message of the given size word.
    Bytes frame_to_board(const Bytes &msg) const {
        // The size is the 12-byte header, the gap before the message and the message itself. For
        // MTP3 with msg_start 40 and a 24-byte message that is 76; past_message adds 52 zero
        // bytes, giving a frame of 128.
        const size_t size = s().msg_start + msg.size() + 12;
        Bytes f(size + s().past_message, 0);
        f[0] = kInstance;
        f[1] = 32;
        f[2] = kEntity;
        f[3] = 1;
        // The length covers the whole frame, including the bytes past the message, and is not
        // stored big-endian as the two indexes below are.
        qb::store_u16(&f[4], static_cast<uint16_t>(f.size()));
        qb::store_be16(&f[8], s().msg_start);
        // Both indexes count from byte 12, where the message area begins, so the end index is
        // msg_start plus the message length: 40 + 24 = 64 in the example above.
        qb::store_be16(&f[10], static_cast<uint16_t>(size - 12));
        std::copy(msg.begin(), msg.end(), f.begin() + 12 + s().msg_start);
        return f;
    }
    // The next frame at the board, which must be the one the request made.
    void expect_sent(const Bytes &msg) {
        // Waits for one frame more than those already accounted for. Comparing the whole frame
        // checks header, indexes, message and zeroed remainder together. If the count is wrong,
        // the ASSERT leaves before sent_ is advanced.
        const auto frames = frames_at_board(1, sent_ + 1);
        ASSERT_EQ(frames.size(), sent_ + 1);
        EXPECT_EQ(frames[sent_], frame_to_board(msg));
        ++sent_;
    }
    // A board indication and its data event.
    void indicate(const Bytes &msg, uint16_t start = 0) {
        // Waiting for the data event here means that a test calls retrieve only once the message
        // has been announced to the application.
        ASSERT_TRUE(ss7data::send_message(*sim_, 1, kInstance, kEntity, msg, start));
        expect_event(s().code(0x2001), 0);
    }

    // Frames at the board that have been accounted for, the bind included; also the index of the
    // next frame to compare.
    size_t sent_ = 0;
};

// Gives the test instances the suffixes MTP3 and M3UA instead of numbers. GoogleTest requires such
// names to be unique and free of punctuation.
std::string lib_name(const ::testing::TestParamInfo<Lib> &i) { return i.param.api; }
INSTANTIATE_TEST_SUITE_P(Libraries, MtpUserTest, ::testing::ValuesIn(kLibs), lib_name);

// Each argument byte has a value of its own, so a swapped byte or argument changes the expected
// frame. The argument 0x0D is passed last but stands before 0x0B and 0x0C on the wire.
TEST_P(MtpUserTest, DataRequestsByteExact) {
    const Bytes fields = {MTP3_DATA_REQ, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x0B, 0x0C};
    // An ordinary length, then no data at all, where a null pointer is accepted, then the longest
    // message that fits.
    for (int length : {10, 0, lib().max_data}) {
        SCOPED_TRACE(length);
        const Bytes data = counting(static_cast<size_t>(length), 0xA0);
        ASSERT_EQ(lib().sendData(context_, 0x0102, 0x03040506, 0x0708090A, 0x0B, 0x0C, length ? data.data() : nullptr,
                                 static_cast<int16_t>(length), 0x0D),
                  0);
        expect_sent(cat(fields, data)); // f before d and e; the buffer zeroed past the message
    }
    const auto frames = frames_at_board(1, 4);
    // The 36 is 12 header bytes, 14 bytes of fields and 10 data bytes. Index 1 is the first
    // request, since index 0 holds the bind.
    EXPECT_EQ(qb::load_u16(&frames[1][4]), s().msg_start + 36 + s().past_message) << "size 76 (116) + 52 (92)";
    EXPECT_EQ(qb::load_be16(&frames[2][10]), s().msg_start + 14) << "length 0: end 54 (94)";
    EXPECT_EQ(qb::load_be16(&frames[3][10]), s().data_limit()) << "the longest: end at the buffer's end";
    EXPECT_TRUE(api_errors().empty());

    // Refused before anything is packed or sent, and reported under the public name.
    const uint8_t byte = 1;
    // The pointer is valid in both size checks, so only the length can be the reason for the
    // refusal; the null pointer is tried separately with a length that is in range.
    EXPECT_EQ(lib().sendData(context_, 1, 2, 3, 4, 5, &byte, -1, 6), ORVERR_BAD_SIZE);
    EXPECT_EQ(lib().sendData(context_, 1, 2, 3, 4, 5, &byte, static_cast<int16_t>(lib().max_data + 1), 6),
              ORVERR_BAD_SIZE);
    EXPECT_EQ(lib().sendData(context_, 1, 2, 3, 4, 5, nullptr, 5, 6), ORVERR_BAD_ARGUMENT);
    // A report is the public call's name followed by the code it returned: 11 for ORVERR_BAD_SIZE,
    // twice, and 7 for ORVERR_BAD_ARGUMENT.
    EXPECT_EQ(api_errors(), (std::vector<std::string>{name("SendData") + " 11", name("SendData") + " 11",
                                                      name("SendData") + " 7"}));
    EXPECT_TRUE(reports_.errors().empty()) << "no command reached the manager";
    // Closing sends one last frame. Bind, three data requests and unbind make five, so a frame
    // sent by one of the refused calls would show up as an extra one.
    close();
    EXPECT_EQ(frames_at_board(1, 5).size(), 5u) << "only the unbind followed";
}

TEST_P(MtpUserTest, ControlRequestsByteExact) {
    ASSERT_EQ(lib().flow(context_, 0x0A0B, 0), 0);
    expect_sent({MTP3_FLOW_REQ, 0x0A, 0x0B, 0x00, 0x01});
    // The last argument is inverted on the wire: 0 was sent as 00 01 above, and the nonzero 5 is
    // sent as 00 00. The id -2 travels as its 16-bit pattern FF FE.
    ASSERT_EQ(lib().flow(context_, -2, 5), 0);
    expect_sent({MTP3_FLOW_REQ, 0xFF, 0xFE, 0x00, 0x00});
    // Here the libraries differ: MTP3 registers and deregisters for extended status with one
    // primitive whose last byte is 1 or 0, while M3UA asks for a point code's status.
    if (s().xsta) {
        ASSERT_EQ(MTP3RegXStaReq(context_, 0x1234), 0);
        expect_sent({MTP3_XSTA_REQ, 0x12, 0x34, 1});
        ASSERT_EQ(MTP3DeregXStaReq(context_, 0x1234), 0);
        expect_sent({MTP3_XSTA_REQ, 0x12, 0x34, 0});
    } else {
        ASSERT_EQ(M3UAPcStatus(context_, 0x0102, 0xA1B2C3D4), 0);
        expect_sent({M3UA_PCSTA_REQ, 0x01, 0x02, 0xA1, 0xB2, 0xC3, 0xD4});
    }
    const auto frames = frames_at_board(1, sent_);
    EXPECT_EQ(qb::load_u16(&frames[1][4]), s().msg_start + 17 + s().past_message) << "size 57 (97)";
    // The expected frame holds nothing of the caller id 0x1234; it has the same form as the frame
    // of the public call.
    EXPECT_EQ(lib().spiFlow(context_, 1, 1, 0x1234), 0) << "the twin with a caller id of its own";
    expect_sent({MTP3_FLOW_REQ, 0x00, 0x01, 0x00, 0x00});
    EXPECT_TRUE(api_errors().empty());
    close();
}

// Sends each indication to both libraries and compares the raw bytes of the event, so that the
// values, their offsets and the bytes left alone are all checked. An indication known to only one
// library must be refused by the other.
TEST_P(MtpUserTest, RetrieveDecodesEveryIndication) {
    struct Case {
        const char *what;
        Bytes msg;
        bool mtp3, m3ua; // decoded by the library
        // Message bytes after the primitive code: the bind confirm has 5 bytes and reports 4.
        int16_t length;
        // The event bytes the decode writes, from byte 0 (0xEE: left as it was).
        Bytes event;
    };
    const Bytes ee(4, 0xEE);
    // Wire values are big-endian and the event holds them in little-endian order, so 01 02 becomes
    // 02 01. In the status case the second 32-bit value also moves ahead of the 16-bit one. The
    // status cut short still succeeds, and the field of which only two bytes arrived stays at
    // 0xEE.
    const Case cases[] = {
        {"bind confirm", {MTP3_BIND_CFM, 0x01, 0x02, 0x03, 0x04}, true, true, 4, {5, 0xEE, 0x02, 0x01, 0x04, 0x03}},
        {"extended status", {MTP3_XSTA_IND, 0x00, 0x09, 0x12, 0x34, 0x56, 0x78}, true, false, 6,
         {58, 0xEE, 0x09, 0x00, 0x34, 0x12, 0x78, 0x56}},
        {"status", {MTP3_STATUS_IND, 0, 1, 0xA1, 0xA2, 0xA3, 0xA4, 0x0B, 0x0C, 0x0D, 0xB1, 0xB2, 0xB3, 0xB4}, true, true,
         13, {122, 0xEE, 1, 0, 0xA4, 0xA3, 0xA2, 0xA1, 0xB4, 0xB3, 0xB2, 0xB1, 0x0C, 0x0B, 0x0D, 0xEE}},
        {"status cut short", {MTP3_STATUS_IND, 0, 2, 0xA1, 0xA2}, true, true, 4, {122, 0xEE, 2, 0, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"point-code status", {M3UA_PCSTA_IND, 0, 3, 0xC1, 0xC2, 0xC3, 0xC4, 0xD1, 0xD2, 0xE1}, false, true, 9,
         {129, 0xEE, 3, 0, 0xC4, 0xC3, 0xC2, 0xC1, 0xD2, 0xD1, 0xE1, 0xEE}},
        {"unknown", {99, 1, 2, 3}, false, false, 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        indicate(c.msg, 40);
        MtpEvent ev;
        std::memset(&ev, 0xEE, sizeof ev);
        // No case expects this value, so a retrieve that forgot to set the length would fail the
        // comparison.
        int16_t length = -5;
        const bool decoded = s().xsta ? c.mtp3 : c.m3ua;
        const int rc = lib().retrieve(context_, &ev, &length);
        const auto *e = reinterpret_cast<const uint8_t *>(&ev);
        if (decoded) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(Bytes(e, e + c.event.size()), c.event);
            EXPECT_EQ(e[c.event.size()], 0xEE) << "nothing beyond the primitive's fields";
            EXPECT_TRUE(api_errors().empty());
        } else {
            // A refused indication has still been taken off the queue: the next case retrieves its
            // own message, not this one.
            EXPECT_EQ(rc, static_cast<int>(no_msg()));
            EXPECT_EQ(Bytes(e, e + sizeof ev), Bytes(sizeof ev, 0xEE)) << "the event untouched";
            EXPECT_EQ(api_errors(), std::vector<std::string>{name("RetrieveMessage") + " " + std::to_string(no_msg())});
        }
    }
    close();
}

// Covers a full data indication, calls with null pointers, an empty queue and a frame with indexes
// out of order.
TEST_P(MtpUserTest, DataIndicationsAndTheirLength) {
    const Bytes fields = {MTP3_DATA_IND, 0x00, 0x05, 0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32};
    indicate(cat(fields, counting(20, 0x50)), 7);
    MtpEvent ev;
    std::memset(&ev, 0xEE, sizeof ev);
    int16_t length = 0;
    ASSERT_EQ(lib().retrieve(context_, &ev, &length), 0);
    EXPECT_EQ(length, 32) << "20 data bytes after 12 bytes of fields";
    EXPECT_EQ(ev.primitive, MTP3_DATA_IND);
    EXPECT_EQ(ev.a, 5);
    EXPECT_EQ(ev.u.dataInd.b, 0x11121314u);
    EXPECT_EQ(ev.u.dataInd.c, 0x21222324u);
    EXPECT_EQ(ev.u.dataInd.d, 0x31);
    EXPECT_EQ(ev.u.dataInd.e, 0x32);
    EXPECT_EQ(Bytes(ev.u.dataInd.data, ev.u.dataInd.data + 20), counting(20, 0x50));
    // The event was filled with 0xEE beforehand, so these zeros must have been written by the
    // decode.
    EXPECT_EQ(Bytes(ev.u.dataInd.data + 20, ev.u.dataInd.data + MTP_EVENT_DATA), Bytes(MTP_EVENT_DATA - 20, 0))
        << "the rest of the data zeroed";

    // NULL pointers are refused before the get: the frame stays for the next call.
    indicate(cat(fields, {0x99}));
    EXPECT_EQ(lib().retrieve(context_, nullptr, &length), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(lib().retrieve(context_, &ev, nullptr), ORVERR_BAD_ARGUMENT);
    // Succeeds with the frame sent before the two refused calls: 12 bytes of fields and one data
    // byte give 13.
    ASSERT_EQ(lib().retrieve(context_, &ev, &length), 0);
    EXPECT_EQ(length, 13);
    EXPECT_EQ(ev.u.dataInd.data[0], 0x99);
    EXPECT_EQ(api_errors(), (std::vector<std::string>{name("RetrieveMessage") + " 7", name("RetrieveMessage") + " 7"}));

    // Nothing waiting, and a frame whose indexes do not fit it: no message, from both ends.
    reports_.clear();
    EXPECT_EQ(lib().retrieve(context_, &ev, &length), static_cast<int>(no_msg()));
    Bytes hostile = ss7data::frame(1, kInstance, kEntity, cat(fields, {1, 2}));
    // The indexes are overwritten after the frame has been built, so everything else in it stays
    // valid. The data event still arrives; only the retrieve finds the mismatch.
    qb::store_be16(&hostile[8], 9);
    qb::store_be16(&hostile[10], 3); // start above end
    ASSERT_TRUE(ss7data::send_frame(*sim_, 1, kInstance, hostile));
    expect_event(s().code(0x2001), 0);
    EXPECT_EQ(lib().retrieve(context_, &ev, &length), static_cast<int>(no_msg()));
    const auto errors = reports_.errors();
    EXPECT_EQ(api_errors(), (std::vector<std::string>{name("RetrieveMessage") + " " + std::to_string(no_msg()),
                                                      name("RetrieveMessage") + " " + std::to_string(no_msg())}));
    // One entry for each of the two failed retrieves, the empty queue and the bad frame. The text
    // is compared only at its start, so whatever follows the code is left open.
    ASSERT_EQ(errors.size(), 2u) << "the manager reports its side";
    EXPECT_EQ(errors[0].rfind(std::string(s().xsta ? "mtp3" : "m3ua") + "ProcessCommand " + std::to_string(no_msg()), 0),
              0u);
    close();
}

TEST_P(MtpUserTest, CongestionAndStatisticsReachTheApplication) {
    ASSERT_EQ(lib().flow(context_, 1, 0), 0);
    expect_sent({MTP3_FLOW_REQ, 0, 1, 0, 1});
    // Left unread on purpose: counter 5 then shows two messages received while counter 6 stays at
    // one.
    indicate({MTP3_DATA_IND, 0, 1});
    ASSERT_TRUE(ss7data::report_congestion(*sim_, 1, kInstance, 2));
    expect_event(s().code(0x2002), 2);
    ASSERT_TRUE(ss7data::report_congestion(*sim_, 1, kInstance, 0));
    expect_event(s().code(0x2002), 0);
    // Reporting the same level again still produces an event and is counted, which is why counter
    // 0 reaches 3.
    ASSERT_TRUE(ss7data::report_congestion(*sim_, 1, kInstance, 0));
    expect_event(s().code(0x2002), 0);
    // Reads and resets in one call; the second read further down must then find zero.
    const ApiStats st = stats(1);
    EXPECT_EQ(st.counter[0], 3u) << "s8: congestion reports";
    EXPECT_EQ(st.counter[4], 2u) << "s0: bind and flow sent";
    EXPECT_EQ(st.counter[5], 2u) << "s2: confirm and indication received";
    EXPECT_EQ(st.counter[6], 1u) << "s3: the confirm read, the indication waiting";
    EXPECT_EQ(st.byte[40], 0) << "the board's level";
    EXPECT_EQ(st.byte[41], 0xEE) << "nothing past byte 40";
    EXPECT_EQ(stats().counter[4], 0u) << "reset";
    EXPECT_EQ(lib().stats(context_, nullptr, 0), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(api_errors(), std::vector<std::string>{name("GetApiStats") + " 7"});
    close();
}

} // namespace

namespace {

// One application with both services on one board: distinct instances share the board's entity
// 0x15, one instance cannot carry both.
class BothServicesTest : public Ss7SimFixture {
protected:
    static void SetUpTestSuite() { setenv("QB_PLUGIN_DIR", QB_PLUGIN_BUILD_DIR, 1); }
    void SetUp() override {
        Ss7SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Installed before the framework is initialised, so that reports made during
        // initialisation are captured too.
        reports_.install();
        OrvServiceName names[] = {{"MTP3", "MTP3KIT"}, {"M3UA", "M3UAKIT"}};
        OrvInitRecord rec{};
        rec.size = sizeof rec;
        rec.compatLevel = 2;
        ASSERT_EQ(orvInitialize(names, 2, &rec), 0);
        // Both contexts use this one queue, so events of the two services arrive in a single
        // stream and have to be told apart by their context.
        ASSERT_EQ(orvCreateQueue(nullptr, 0, &queue_), 0);
        ASSERT_EQ(orvCreateContext(queue_, 0, "MTP3APP", &mtp3_), 0);
        ASSERT_EQ(orvCreateContext(queue_, 0, "M3UAAPP", &m3ua_), 0);
    }
    // The queue goes first, while reports can still be delivered; the sink is then removed before
    // reports_ is destroyed with the fixture.
    void TearDown() override {
        orvDestroyQueue(queue_);
        orvSetReportSink(nullptr, nullptr);
        Ss7SimFixture::TearDown();
    }
    // Opens a service on a context: the framework's completion value.
    uint32_t open(OrvContext ctx, const char *service, const char *manager, uint32_t instance) {
        // Only board and instance are set; the other argument words stay zero.
        OrvOpenServiceRecord r{};
        r.service = service;
        r.manager = manager;
        r.args.word[MTP3_ARG_BOARD] = 1;
        r.args.word[MTP3_ARG_INSTANCE] = instance;
        EXPECT_EQ(orvOpenServices(ctx, &r, 1), 0);
        FrameworkEvent ev = orv_next_event(queue_);
        // A per-service completion may come before the overall one. It is skipped, and the value
        // returned is that of the overall event, which also carries the reason when opening fails.
        if (ev.id == ORVEVN_OPEN_SERVICE_DONE)
            ev = orv_next_event(queue_);
        EXPECT_EQ(ev.id, ORVEVN_OPEN_SERVICES_DONE);
        return ev.value;
    }
    void close(OrvContext ctx, const char *service) {
        OrvOpenServiceRecord r{};
        r.service = service;
        ASSERT_EQ(orvCloseServices(ctx, &r, 1), 0);
        const FrameworkEvent ev = orv_next_event(queue_);
        EXPECT_EQ(ev.id, ORVEVN_CLOSE_SERVICE_DONE);
        EXPECT_EQ(ev.context, ctx);
    }
    // True once the service has read its first message, the bind confirm; false if that does not
    // happen before eventually gives up.
    bool bound(OrvContext ctx, int (*stats)(uint32_t, ApiStats *, uint8_t)) {
        ApiStats st{};
        return eventually([&] { return stats(ctx, &st, 0) == 0 && st.counter[6] >= 1; });
    }

    ReportLog reports_;
    OrvQueue queue_ = 0;
    OrvContext mtp3_ = 0, m3ua_ = 0;
};

TEST_F(BothServicesTest, OneBoardDistinctInstances) {
    ASSERT_EQ(open(mtp3_, "MTP3", "MTP3KIT", 7), ORV_REASON_FINISHED);
    // The refusal concerns the instance and leaves the context usable: the same context opens with
    // instance 8 two statements later.
    EXPECT_EQ(open(m3ua_, "M3UA", "M3UAKIT", 7), static_cast<uint32_t>(SS7CHN_ERR_IN_USE)) << "the instance is taken";
    EXPECT_EQ(reports_.errors(), std::vector<std::string>{"m3uaOpenService 9004 "});
    ASSERT_EQ(open(m3ua_, "M3UA", "M3UAKIT", 8), ORV_REASON_FINISHED);
    ASSERT_TRUE(bound(mtp3_, MTP3GetApiStats));
    ASSERT_TRUE(bound(m3ua_, M3UAGetApiStats));

    const uint8_t data[] = {0xD0, 0xD1};
    ASSERT_EQ(MTP3SendData(mtp3_, 1, 2, 3, 4, 5, data, 2, 6), 0);
    ASSERT_EQ(M3UASendData(m3ua_, 1, 2, 3, 4, 5, data, 2, 6), 0);
    // Two binds and two data requests. The frames of the two services are recognised by the
    // instance in byte 0, so their order does not matter.
    const auto frames = frames_at_board(1, 4);
    ASSERT_EQ(frames.size(), 4u);
    for (const Bytes &f : {frames[2], frames[3]}) {
        const bool m3ua = f[0] == 8;
        EXPECT_EQ(f[2], kEntity);
        EXPECT_EQ(qb::load_be16(&f[8]), m3ua ? 80 : 40);
        EXPECT_EQ(f[12 + (m3ua ? 80 : 40)], MTP3_DATA_REQ);
        // Message start, 14 bytes of fields, 2 data bytes, the 12-byte header and the bytes past
        // the message: 120 for MTP3 and 200 for M3UA.
        EXPECT_EQ(f.size(), (m3ua ? 80u + 14 + 2 + 12 + 92 : 40u + 14 + 2 + 12 + 52));
    }

    // Each indication reaches the context of its instance.
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 8, kEntity, {MTP3_DATA_IND, 0, 8}));
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 7, kEntity, {MTP3_DATA_IND, 0, 7}));
    // Either order of arrival is accepted. The context selects the expected event and the retrieve
    // call, and the id in the message repeats the instance it was sent to.
    for (int i = 0; i < 2; ++i) {
        const FrameworkEvent ev = orv_next_event(queue_);
        const bool m3ua = ev.context == m3ua_;
        EXPECT_EQ(ev.id, m3ua ? static_cast<uint32_t>(M3UAEVN_DATA) : static_cast<uint32_t>(MTP3EVN_DATA));
        MtpEvent e{};
        int16_t length = 0;
        ASSERT_EQ((m3ua ? M3UARetrieveMessage : MTP3RetrieveMessage)(ev.context, &e, &length), 0);
        EXPECT_EQ(e.a, m3ua ? 8 : 7);
    }
    close(mtp3_, "MTP3");
    close(m3ua_, "M3UA");
    EXPECT_EQ(frames_at_board(1, 6).size(), 6u) << "both unbinds";
}

} // namespace
