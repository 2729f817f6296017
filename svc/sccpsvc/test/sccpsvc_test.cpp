// The SCCP manager as an application reaches it: loaded by the framework from the build tree,
// opened on a context, driven with dispatcher commands, talking to the simulator's SS7 data task.
#include "api_frame.h"
#include "orv.h"
#include "orv_reports.h"
#include "sccpsvc.h"
#include "ss7_fixture.h"

#include "qb_bytes.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qbsim::Bytes;
namespace ss7data = qbsim::ss7data;

// Goes into byte 2 of each frame header, and shows up in decimal as the 30 in the expected trace
// lines.
constexpr uint8_t kEntity = 0x1e;

// One set of open arguments, from which both the open record and the expected frames are built.
// The default values all differ, so two arguments swapped on the way to the board would change the
// compared bytes.
struct Args {
    uint32_t board = 1, sub = 3, instance = 5, idB = 0x12, idA = 0x34, b6 = 0x56, b7 = 0x78, depth = 100;
};

// Lays the message in backwards, so that it ends at SCCP_MSG_START whatever its length: a 4-byte
// message gives cur 1257 and end 1261. The length is not checked, so msg must not exceed 1261
// bytes.
SccpMsgBuf request(const Bytes &msg) {
    SccpMsgBuf m{};
    m.cur = m.end = SCCP_MSG_START;
    for (auto it = msg.rbegin(); it != msg.rend(); ++it)
        m.data[--m.cur] = *it;
    return m;
}

// A frame the manager sends: header, 32 bytes of nothing, the message.
Bytes frame_to_board(const Args &a, const Bytes &msg) {
    // 44 is the 12-byte header plus the 32 zero bytes ahead of the message. A 7-byte bind request
    // therefore makes a 51-byte frame with start 32 and end 39.
    Bytes f(44 + msg.size(), 0);
    f[0] = static_cast<uint8_t>(a.instance);
    f[1] = static_cast<uint8_t>(a.sub);
    f[2] = kEntity;
    f[3] = static_cast<uint8_t>(a.board);
    qb::store_u16(&f[4], static_cast<uint16_t>(f.size())); // host order; start and end big-endian
    qb::store_be16(&f[8], 32);
    qb::store_be16(&f[10], static_cast<uint16_t>(32 + msg.size()));
    std::copy(msg.begin(), msg.end(), f.begin() + 44);
    return f;
}

// Gives each test its own queue and context on a running simulator. The helpers take events off
// the queue strictly in order, so a test must consume each event it causes before it calls a
// helper that waits for the next one.
class SccpTest : public Ss7SimFixture {
protected:
    // Set before the first orvInitialize, which SetUp calls; the last argument lets it replace a
    // value already in the environment.
    static void SetUpTestSuite() { setenv("QB_PLUGIN_DIR", QB_PLUGIN_BUILD_DIR, 1); }

    void SetUp() override {
        Ss7SimFixture::SetUp();
        // Installed ahead of orvInitialize, so that anything reported during initialization is
        // logged too.
        reports_.install();
        OrvServiceName names[] = {{"SCCP", "SCCPKIT"}};
        OrvInitRecord rec{};
        rec.size = sizeof rec;
        rec.compatLevel = 2;
        ASSERT_EQ(orvInitialize(names, 1, &rec), 0);
        ASSERT_EQ(orvCreateQueue(nullptr, 0, &queue_), 0);
        ASSERT_EQ(orvCreateContext(queue_, 0, "SCCPTEST", &context_), 0);
    }
    // The queue goes first, while the report sink and the simulator are still there. The sink must
    // be removed because it refers to reports_, which dies with the fixture, and the trace mask is
    // cleared so that a test which sets it does not affect the next one.
    void TearDown() override {
        orvDestroyQueue(queue_);
        orvSetReportSink(nullptr, nullptr);
        orvSetTraceMask(0);
        Ss7SimFixture::TearDown();
    }

    // Word 3 stays zero, as the open arguments define no meaning for it. Note that the second
    // identifier, idB, has the lower index, 4, and idA has 5.
    OrvOpenServiceRecord record(const Args &a) {
        OrvOpenServiceRecord r{};
        r.service = "SCCP";
        r.manager = "SCCPKIT";
        uint32_t *w = r.args.word;
        w[0] = a.board, w[1] = a.sub, w[2] = a.instance, w[4] = a.idB, w[5] = a.idA, w[6] = a.b6, w[7] = a.b7;
        w[8] = a.depth;
        return r;
    }
    FrameworkEvent next() { return orv_next_event(queue_); }
    bool nothing_queued() { return orv_nothing_queued(queue_); }
    // Opens the service and waits for the framework's completion; value 0x1001 or the failing code.
    uint32_t open(const Args &a) {
        // A successful open gives two events, one for the service and then one for the whole
        // request. A refused one gives just the second, which carries the error code, hence the
        // conditional read below.
        OrvOpenServiceRecord r = record(a);
        EXPECT_EQ(orvOpenServices(context_, &r, 1), 0);
        FrameworkEvent ev = next();
        if (ev.id == ORVEVN_OPEN_SERVICE_DONE) {
            EXPECT_EQ(ev.value, ORV_REASON_FINISHED);
            EXPECT_EQ(ev.service, static_cast<uint32_t>(SCCP_SERVICE_ID));
            ev = next();
        }
        EXPECT_EQ(ev.id, ORVEVN_OPEN_SERVICES_DONE);
        return ev.value;
    }
    // Opens and waits until the bind request reached the board and its confirm came back.
    void open_bound(const Args &a) {
        ASSERT_EQ(open(a), ORV_REASON_FINISHED);
        ASSERT_EQ(frames_at_board(static_cast<int>(a.board), 1).size(), 1u);
        // The confirm is the first frame the manager reads, so a read count of 1 means the bind is
        // complete. Without this wait, a data frame sent next could still be treated as one that
        // came while binding.
        ASSERT_TRUE(eventually([&] { return stats()[3] >= 1; })) << "the confirm was read";
    }
    // Expects the close completion as the very next event, so an event left unread by the test
    // makes this fail.
    void close() {
        OrvOpenServiceRecord r{};
        r.service = "SCCP";
        ASSERT_EQ(orvCloseServices(context_, &r, 1), 0);
        FrameworkEvent ev = next();
        EXPECT_EQ(ev.id, ORVEVN_CLOSE_SERVICE_DONE);
        EXPECT_EQ(ev.value, ORV_REASON_FINISHED);
    }
    // word4 carries an input for some commands, such as the reset flag of the statistics, and a
    // result for others, such as the primitive code of a get. Pass out to see the command record
    // as the manager left it.
    int command(uint32_t id, uint32_t size, void *buffer, uint32_t word4 = 0, DispatchCommand *out = nullptr) {
        return api::send_command(context_, id, size, buffer, word4, DISP_CALLER_API, SCCP_SERVICE_ID, out);
    }
    int send(const Bytes &msg) {
        SccpMsgBuf m = request(msg);
        return command(SCCPCMD_SEND_MSG, sizeof m, &m);
    }
    // The ApiStats words (9) and the three bytes after them.
    std::vector<uint32_t> stats(uint8_t reset = 0, uint8_t *bytes = nullptr) {
        // The nine words fill bytes 0 to 35 and the three single bytes 36 to 38. Byte 39 should
        // keep its 0xEE filling, which lets a caller that passes bytes check that the manager
        // stopped there.
        uint8_t rec[40];
        std::memset(rec, 0xEE, sizeof rec);
        EXPECT_EQ(command(SCCPCMD_GET_STATS, DISP_OUTPUT_BUFFER | 40, rec, reset), 0);
        std::vector<uint32_t> w;
        for (int i = 0; i < 9; ++i)
            w.push_back(qb::load_u32(rec + 4 * i));
        if (bytes)
            std::memcpy(bytes, rec + 36, 4);
        return w;
    }

    ReportLog reports_;
    OrvQueue queue_ = 0;
    OrvContext context_ = 0;
};

// Drives the manager through its table without opening a service. Attach yields the device that
// openServiceManager needs, and the two are undone in reverse order.
TEST_F(SccpTest, TableHasItsSixteenSlotsInOrder) {
    const ServiceManagerTable *t = orvGetManagerTable("SCCPKIT");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 68u);
    EXPECT_TRUE(t->defineService && t->attachServiceManager && t->detachServiceManager && t->openServiceManager &&
                t->closeServiceManager && t->openService && t->closeService && t->processCommand && t->getText &&
                t->formatMessage && t->setTraceLevel && t->formatTraceBuffer);
    EXPECT_EQ(t->slot8, nullptr);
    EXPECT_EQ(t->slot10, nullptr);
    EXPECT_EQ(t->slot11, nullptr);
    EXPECT_EQ(t->slot16, nullptr);

    void *dev = nullptr, *ch = nullptr;
    ASSERT_EQ(t->attachServiceManager(queue_, 0, &dev), 0);
    EXPECT_EQ(qb::load_u32(dev), 8u);
    ASSERT_EQ(t->openServiceManager(context_, dev, &ch), 0);
    EXPECT_EQ(qb::load_u32(ch), 1464u) << "the channel object's size word";
    DispatchCommand cmd{};
    // One past SCCPCMD_GET_STATS, the last command code, so it must be refused as unknown, even
    // with no service open.
    cmd.id = 0x263004;
    EXPECT_EQ(t->processCommand(context_, ch, &cmd), ORVERR_NOT_IMPLEMENTED);
    EXPECT_EQ(t->setTraceLevel(0, nullptr, 0, 1), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(t->setTraceLevel(0, ch, 0, 1), 0);
    EXPECT_EQ(t->closeServiceManager(0, ch), 0);
    EXPECT_EQ(t->detachServiceManager(0, dev), 0);

    EXPECT_STREQ(t->getText(0x262002), "SCCPEVN_CONGEST");
    EXPECT_STREQ(t->getText(0x26001a), "SCCPERR_RANGE");
    EXPECT_STREQ(t->getText(0x2610ff), "SCCP_REASON_UNKNOWN");
    // Codes outside the SCCP ranges are looked up among the framework's own errors; those with no
    // name there give null and not a placeholder text.
    EXPECT_STREQ(t->getText(32), "ORVERR_INVALID_HANDLE");
    EXPECT_EQ(t->getText(1), nullptr);
    EXPECT_EQ(t->getText(54), nullptr);
    FrameworkEvent ev{};
    ev.id = SCCPEVN_CONGEST;
    ev.value = 0x261002;
    char out[200];
    ASSERT_EQ(t->formatMessage(&ev, out, sizeof out, "> "), 0);
    EXPECT_STREQ(out, "> Event: SCCPEVN_CONGEST  *** (00262002)  Reason: SCCP_REASON_SPID_UNDEF *** (00261002)\n");
    // The same formatter takes events and commands, and the code in the record decides the label:
    // 0x262002 printed as an event, 0x263009 prints as a command.
    cmd.id = 0x263009;
    ASSERT_EQ(t->formatMessage(&cmd, out, sizeof out, ""), 0);
    EXPECT_STREQ(out, "Unknown SCCP Command: *** (00263009)\n");
    // The trace data is one 16-bit value with the board in the high byte and the channel in the
    // low one: 0x0709 reads as board 7, channel 9.
    const uint16_t value = (7 << 8) + 9;
    ASSERT_EQ(t->formatTraceBuffer(0x264000, &value, 2, out, sizeof out), 0);
    EXPECT_STREQ(out, "SCCP Service Opening Board 7, Channel 9\n");
    ASSERT_EQ(t->formatTraceBuffer(0x264005, &value, 2, out, sizeof out), 0) << "SCCP answers 0 to an unknown tag";
    EXPECT_STREQ(out, "SCCP Service Unknown Tracetag 0x264005\n");
    ASSERT_EQ(t->formatTraceBuffer(0x264001, nullptr, 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "SCCP Tracetag 0x264001, NULL Data\n");
}

TEST_F(SccpTest, BindAndUnbindFramesOnTheBoardAndTheirTraces) {
    // Must precede the open, because the opening itself is the first expected trace.
    orvSetTraceMask(0x3);
    Args a;
    ASSERT_EQ(open(a), ORV_REASON_FINISHED);
    // Waiting for all three keeps the confirm's trace ahead of those of the close, so the full
    // list below has a fixed order.
    ASSERT_TRUE(eventually([&] { return reports_.traces().size() == 3; })) << "open, bind, confirm";
    auto frames = frames_at_board(1, 1);
    // The bind request carries idA (0x34) before idB (0x12), each after a zero byte, and then the
    // two further bind arguments.
    EXPECT_EQ(frames[0], frame_to_board(a, {161, 0x00, 0x34, 0x00, 0x12, 0x56, 0x78}));
    close();
    frames = frames_at_board(1, 2);
    ASSERT_EQ(frames.size(), 2u);
    // The unbind request names idB alone, so it has 4 message bytes and a frame length of 48.
    EXPECT_EQ(frames[1], frame_to_board(a, {162, 0x00, 0x12, 0x00}));
    // The lengths are whole frames. Those sent count 44 bytes ahead of the message (44 + 7 = 51,
    // 44 + 4 = 48), while the confirm from the board has just the 12-byte header before its 6
    // bytes.
    EXPECT_EQ(reports_.traces(),
              (std::vector<std::string>{
                  "SCCP Service Opening Board 1, Channel 5",
                  "SCCP Service Sending From 5(3) To 30(1) Event 0xa1 (BIND_REQ), Len=51",
                  "SCCP Service Event Received From 5(0) To 30(1) Event 0xb0 (BIND_CFM), Len=18",
                  "SCCP Service Sending From 5(3) To 30(1) Event 0xa2 (UNBIND_REQ), Len=48",
                  "SCCP Service Closing Board 1, Channel 5",
              }));
    EXPECT_TRUE(reports_.errors().empty());
}

TEST_F(SccpTest, DataFramesGoBothWaysByteExact) {
    Args a;
    a.board = 2; // the character node
    a.instance = 9;
    open_bound(a);
    const Bytes req = {163, 0x00, 0x07, 0x11, 0x22, 0x00, 4, 1, 0x43, 0x08, 0x9a};
    ASSERT_EQ(send(req), 0);
    // Frame 0 is the bind request from the open, so the request sent here is frame 1.
    auto frames = frames_at_board(2, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], frame_to_board(a, req));

    const Bytes ind = {177, 0x01, 0x02, 0x00, 0x00, 0x00, 0x2a, 0xde, 0xad, 0xbe, 0xef};
    // The last argument puts the message at index 6 of the frame data. With its 11 bytes the frame
    // has start 6, end 17 and a total length of 12 + 17 = 29.
    ASSERT_TRUE(ss7data::send_message(*sim_, 2, 9, kEntity, ind, 6));
    FrameworkEvent ev = next();
    EXPECT_EQ(ev.id, static_cast<uint32_t>(SCCPEVN_DATA));
    EXPECT_EQ(ev.value, 0u);
    EXPECT_EQ(ev.context, context_);

    SccpMsgBuf got;
    // The filling makes each byte the manager does not write recognizable afterwards.
    std::memset(&got, 0xEE, sizeof got);
    DispatchCommand out{};
    ASSERT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got, 0, &out), 0);
    EXPECT_EQ(out.word4, 177u);
    EXPECT_EQ(out.size, DISP_OUTPUT_BUFFER | sizeof got) << "the size word keeps the caller's value";
    // Index 6 in the frame data is data[14], since the rest of the header takes data[0] to
    // data[7]. The code there is returned in word4, so cur moves on to 15.
    EXPECT_EQ(got.cur, 6 + 8 + 1) << "just past the primitive code";
    EXPECT_EQ(got.end, 6 + 8 + 11);
    EXPECT_EQ(Bytes(got.data + got.cur, got.data + got.end), Bytes(ind.begin() + 1, ind.end()));
    const Bytes sent = ss7data::frame(2, 9, kEntity, ind, 6);
    // cur and end occupy the place of the frame's first 4 bytes, so from byte 4 on the structure
    // and the frame have the same offsets and can be compared directly.
    Bytes laid(reinterpret_cast<uint8_t *>(&got) + 4, reinterpret_cast<uint8_t *>(&got) + sent.size());
    Bytes want(sent.begin() + 4, sent.end());
    qb::store_u16(&want[0], static_cast<uint16_t>(sent.size())); // length, start and end in host order
    qb::store_u16(&want[4], 6);
    qb::store_u16(&want[6], 17);
    EXPECT_EQ(laid, want);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(&got)[sent.size()], 0xEE) << "nothing past the frame";

    EXPECT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got), SCCPERR_NOMSG);
    EXPECT_TRUE(reports_.errors().empty()) << "SCCPERR_NOMSG is not reported";
    close();
}

TEST_F(SccpTest, FramesBeforeTheConfirmAreHeldInOrderUpToTheDepth) {
    auto task = std::make_unique<qbsim::Ss7DataTask>();
    // Keeps the simulator from answering the bind request, so that the test itself decides when
    // binding ends. The task has to be in place before the open sends that request.
    task->set_bind_confirm(false);
    sim_->set_task(1, qbsim::Ss7DataTask::kChannel, std::move(task));
    Args a;
    a.depth = 31; // below 32: the depth becomes 128
    ASSERT_EQ(open(a), ORV_REASON_FINISHED);
    ASSERT_EQ(frames_at_board(1, 1).size(), 1u);
    // Two more than the effective depth of 128. Frames 0 to 127 are held; 128 and 129 are read off
    // the path and dropped, yet still count as read.
    for (int i = 0; i < 130; ++i)
        ASSERT_TRUE(ss7data::send_message(*sim_, 1, 5, kEntity, {185, static_cast<uint8_t>(i), 0x55}));
    // The gets may start only once all 130 frames have been read: taking a held frame earlier
    // would free a place for one that should be dropped.
    ASSERT_TRUE(eventually([&] { return stats()[3] == 130; })) << "every frame was read by the manager";
    EXPECT_TRUE(nothing_queued()) << "no data event while binding";

    SccpMsgBuf got{};
    DispatchCommand out{};
    ASSERT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got, 0, &out), 0) << "a get while binding";
    EXPECT_EQ(out.word4, 185u);
    EXPECT_EQ(got.data[got.cur], 0) << "the oldest held frame";
    // A held frame reports its own length here, header included and without the output flag,
    // unlike a get straight from the path, which leaves the size word alone.
    EXPECT_EQ(out.size, 12u + 3u) << "the size word gives the held frame's length";

    for (int i = 1; i < 128; ++i) { // the held frames, in arrival order
        ASSERT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got), 0) << i;
        ASSERT_EQ(got.data[got.cur], i);
    }
    EXPECT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got), SCCPERR_NOMSG)
        << "frames 128 and 129 were beyond the depth; a get while binding leaves the path to the callback";
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 5, kEntity, {176, 0, 0x34, 0, 0x12, 0}));
    // 131 is the 130 data frames plus the confirm.
    ASSERT_TRUE(eventually([&] { return stats()[3] == 131; })) << "the confirm was read by the callback";
    EXPECT_TRUE(nothing_queued()) << "every held frame was taken before the confirm";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ss7data::send_message(*sim_, 1, 5, kEntity, {185, static_cast<uint8_t>(i), 0x66}));
    // Once bound, each frame has its own event and is taken by its own get, so events and gets
    // alternate here.
    for (int i = 0; i < 3; ++i) {
        FrameworkEvent ev = next();
        ASSERT_EQ(ev.id, static_cast<uint32_t>(SCCPEVN_DATA)) << i;
        ASSERT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got, 0, &out), 0);
        ASSERT_EQ(got.data[got.cur], i) << "bound: frames wait on the path for the get";
    }
    close();
}

TEST_F(SccpTest, TheConfirmAnnouncesTheFramesStillHeldAndTheyComeFirst) {
    auto task = std::make_unique<qbsim::Ss7DataTask>();
    task->set_bind_confirm(false);
    sim_->set_task(1, qbsim::Ss7DataTask::kChannel, std::move(task));
    Args a;
    // Used as given, whereas 31 would be replaced by 128.
    a.depth = 32;
    ASSERT_EQ(open(a), ORV_REASON_FINISHED);
    ASSERT_EQ(frames_at_board(1, 1).size(), 1u);
    // Frames 0 to 31 fill the queue and the last two are dropped.
    for (int i = 0; i < 34; ++i)
        ASSERT_TRUE(ss7data::send_message(*sim_, 1, 5, kEntity, {185, static_cast<uint8_t>(i)}));
    ASSERT_TRUE(eventually([&] { return stats()[3] == 34; }));
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 5, kEntity, {176, 0, 0x34, 0, 0x12, 0}));
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 5, kEntity, {185, 200})); // after the confirm
    SccpMsgBuf got{};
    // 33 events are the 32 held frames, announced when the confirm arrives, plus the frame sent
    // after it. That one must come last even though the held ones are fetched after it was sent.
    for (int i = 0; i < 33; ++i) {
        FrameworkEvent ev = next();
        ASSERT_EQ(ev.id, static_cast<uint32_t>(SCCPEVN_DATA)) << i;
        ASSERT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got), 0);
        ASSERT_EQ(got.data[got.cur], i < 32 ? i : 200) << "held frames first, in arrival order";
    }
    EXPECT_TRUE(nothing_queued()) << "frames 32 and 33 were beyond the depth of 32";
    close();
}

TEST_F(SccpTest, BadFramesFromTheBoardAreRefusedWithUnderrun) {
    Args a;
    open_bound(a);
    // A 14-byte frame whose message really ends at index 2, so an end of 40 lies past its bytes.
    Bytes past_end = ss7data::frame(1, 5, kEntity, {185, 1});
    qb::store_be16(&past_end[10], 40);
    // Start 3 lies above end 2.
    Bytes backwards = ss7data::frame(1, 5, kEntity, {185, 1});
    qb::store_be16(&backwards[8], 3);
    // Start and end are both 3, so there is not even a byte for the primitive code.
    const Bytes empty = ss7data::frame(1, 5, kEntity, {}, 3);
    // 1512 bytes in all, against the 1414 of an SccpMsgBuf.
    Bytes beyond_area = ss7data::frame(1, 5, kEntity, Bytes(1500, 0x77)); // past any SccpMsgBuf
    const Bytes good = ss7data::frame(1, 5, kEntity, {185, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The good frame is sent twice, because the get with the 20-byte buffer uses up the first
    // copy.
    for (const Bytes &f : {past_end, backwards, empty, beyond_area, good, good})
        ASSERT_TRUE(ss7data::send_frame(*sim_, 1, 5, f));
    // Bad frames are announced like good ones; they are judged when a get reads them. Collecting
    // all six events first also ensures that the whole sequence has arrived.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(next().id, static_cast<uint32_t>(SCCPEVN_DATA));
    SccpMsgBuf got{};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got), SCCPERR_UNDERRUN) << i;
    // A failed get still consumes its frame, so a caller cannot retry the same message with a
    // larger buffer.
    EXPECT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | 20, &got), SCCPERR_UNDERRUN)
        << "a 22-byte frame's message does not fit 20 bytes";
    DispatchCommand out{};
    ASSERT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got, 0, &out), 0)
        << "the path goes on after the bad frames";
    EXPECT_EQ(out.word4, 185u);
    EXPECT_EQ(Bytes(got.data + got.cur, got.data + got.end), (Bytes{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got), SCCPERR_NOMSG);
    auto errors = reports_.errors();
    // Four bad frames and the one that did not fit make five.
    ASSERT_EQ(errors.size(), 5u) << "each underrun is reported, the empty path is not";
    EXPECT_EQ(errors[0], "sccpProcessCommand " + std::to_string(SCCPERR_UNDERRUN) + " ");
    close();
}

// The manager keeps a board level and an application level and sends an event when the larger of
// the two changes. Here (board, application) goes (2,0), (2,3), (2,1), (2,1), (0,1), which gives
// the events 2, 3, 2, none and 1.
TEST_F(SccpTest, CongestionEventsFollowTheLargerLevel) {
    Args a;
    open_bound(a);
    auto expect_event = [&](uint32_t level) {
        FrameworkEvent ev = next();
        EXPECT_EQ(ev.id, static_cast<uint32_t>(SCCPEVN_CONGEST));
        EXPECT_EQ(ev.value, level);
    };
    ASSERT_TRUE(ss7data::report_congestion(*sim_, 1, 5, 2));
    expect_event(2);
    // The application's level travels in the size word, so no buffer is passed.
    EXPECT_EQ(command(SCCPCMD_CONG_IND, 3, nullptr), 0);
    expect_event(3);
    EXPECT_EQ(command(SCCPCMD_CONG_IND, 1, nullptr), 0); // the board's 2 is now the larger
    expect_event(2);
    // Repeats the board's current level. Were an event sent for it, the next expect_event would
    // see 2 in place of 1.
    ASSERT_TRUE(ss7data::report_congestion(*sim_, 1, 5, 2));
    ASSERT_TRUE(ss7data::report_congestion(*sim_, 1, 5, 0));
    expect_event(1);
    uint8_t bytes[4];
    stats(0, bytes);
    EXPECT_EQ(bytes[0], 1) << "reported level";
    EXPECT_EQ(bytes[1], 0) << "board level";
    EXPECT_EQ(bytes[2], 1) << "application level";
    EXPECT_EQ(bytes[3], 0xEE) << "byte 39 is not written";
    EXPECT_EQ(command(SCCPCMD_CONG_IND, 1, nullptr), 0);
    EXPECT_TRUE(nothing_queued()) << "no change, no event";
    close();
}

TEST_F(SccpTest, StatisticsCountThePathAndRespectTheCallersSize) {
    Args a;
    open_bound(a);
    ASSERT_EQ(send({163, 1, 2, 3}), 0);
    ASSERT_EQ(send({169, 4}), 0);
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 5, kEntity, {185, 9, 9}));
    // The frame is announced but deliberately not fetched, which is why received becomes 2 while
    // read stays at 1 for the confirm.
    ASSERT_EQ(next().id, static_cast<uint32_t>(SCCPEVN_DATA));
    ASSERT_EQ(frames_at_board(1, 3).size(), 3u);
    std::vector<uint32_t> w;
    // The assignment inside the condition leaves in w the same snapshot that ended the wait.
    ASSERT_TRUE(eventually([&] { return (w = stats())[0] == 3; }));
    // s0 sent, s1 refused, s2 received, s3 read, s4 dropped, s6 bytes sent, s7 bytes received, s8, s9
    EXPECT_EQ(w, (std::vector<uint32_t>{3, 0, 2, 1, 0, 51 + 48 + 46, 18 + 15, 0, 1}));
    uint8_t small[40];
    std::memset(small, 0xEE, sizeof small);
    // Eight bytes have room for the first two words; the final 1 asks for a reset. All counters
    // are cleared, including those that did not fit in the answer.
    EXPECT_EQ(command(SCCPCMD_GET_STATS, DISP_OUTPUT_BUFFER | 8, small, 1), 0);
    EXPECT_EQ(qb::load_u32(small), 3u);
    EXPECT_EQ(small[8], 0xEE) << "never written past the caller's size";
    w = stats();
    EXPECT_EQ(w[0] + w[2] + w[5], 0u) << "the reset cleared the counters";
    close();
}

TEST_F(SccpTest, OpenRefusesBoardsAboveThirtyTwoAndReportsPathFailures) {
    Args a;
    a.board = 33;
    // 33 is turned down by the manager before any path is opened, so its report has no detail
    // text. 32 gets as far as ss7ChnOpen, whose own error code is added to the report.
    EXPECT_EQ(open(a), static_cast<uint32_t>(ORVERR_INVALID_BOARD));
    a.board = 32; // accepted by the manager, but the simulator has no board 32
    EXPECT_EQ(open(a), static_cast<uint32_t>(ORVERR_DRIVER_OPEN_FAILED));
    EXPECT_EQ(reports_.errors(),
              (std::vector<std::string>{"sccpOpenService 26 ", "sccpOpenService 20 ss7ChnOpen failed: 9005"}));
    auto all = reports_.all();
    // The failure is reported under no context, although the open was requested on one.
    EXPECT_EQ(all[0].context, ORV_NO_CONTEXT);
    EXPECT_EQ(all[0].source, "sccpbnd");
}

TEST_F(SccpTest, CloseAfterTheBoardWentAwayStillClosesThePath) {
    Args a;
    open_bound(a);
    // Stopped after the bind is complete, so that the close really has an unbind to send.
    sim_->stop(); // the board channel breaks: the unbind cannot be sent
    // Checks by itself that the completion still says finished: the send failure appears just as a
    // report, not as the result of the close.
    close();
    auto errors = reports_.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "sccpCloseService 23 Send Failure");
    EXPECT_EQ(send({163}), ORVERR_FUNCTION_NOT_ACTIVE) << "the service is closed";
}

} // namespace
