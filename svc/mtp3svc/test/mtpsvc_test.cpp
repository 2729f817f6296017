// The MTP3 and M3UA managers as an application reaches them: loaded by the framework from the build
// tree, opened on a context, driven with dispatcher commands and their slots, talking to the
// simulator's SS7 data task. Every test runs over both services.
#include "app_fixture.h"
#include "mtp3svc.h"
#include "ss7chn.h"

#include "qb_bytes.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qbsim::Bytes;
namespace ss7data = qbsim::ss7data;

// Two layers are tested here through one parameterised fixture. Most tests go through the
// fixture's open, command and close and compare the frames that reach the simulated board, byte
// for byte, with what frame_to_board builds; others call the manager table's slots directly, to
// see return values and channel states that the framework path hides. Frames and confirms arrive
// asynchronously, so a test waits on the statistics, the traces or the board's frame list before
// it checks that something did not happen. The error reports, traces and event queue are shared by
// the steps of a test, hence the clears between them.
constexpr uint8_t kEntity = 0x15;

// One row per service: s supplies the numbers (sizes, start index, first board, code base), while
// prefix and plugin supply the names by which the reports and the shared object are checked.
struct Case {
    const mtp::Service *s;
    const char *prefix; // of the reported function names
    const char *plugin;
};
const Case kCases[] = {{&mtp::kMtp3, "mtp3", "mtp3svc.so"}, {&mtp::kM3ua, "m3ua", "m3uasvc.so"}};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.s->name; }

// Open words: board, bind byte, bind word 2 (low byte), instance, sub-address, bind word 5 (low 16
// bits), depth.
std::vector<uint32_t> words(uint32_t board = 1, uint32_t instance = 7) {
    // Some words are deliberately wider than the field they end up in, so that the narrowing shows
    // on the wire: 0x1A2 goes out as 00 A2 and 0x12345 as 23 45.
    return {board, 0x91, 0x1A2, instance, 9, 0x12345, 0};
}

class MtpSvcTest : public AppFixture, public ::testing::WithParamInterface<Case> {
protected:
    MtpSvcTest() : AppFixture(GetParam().s->name, GetParam().s->manager, static_cast<uint16_t>(GetParam().s->id)) {}
    // Runs before the first fixture of the suite is constructed, so the plug-in directory is in
    // place by the time the framework is asked for a manager.
    static void SetUpTestSuite() { setenv("QB_PLUGIN_DIR", QB_PLUGIN_BUILD_DIR, 1); }

    const mtp::Service &s() const { return *GetParam().s; }
    uint32_t code(uint32_t n) const { return s().code(n); }
    std::string fn(const char *what) const { return std::string(GetParam().prefix) + what; }
    // The service id as it appears in formatted codes: a code is the id shifted left by 16 plus
    // the low part, so 0x2003 of service 0x21 prints as 00212003.
    std::string hex_id() const { return s().id == 0x21 ? "21" : "36"; }

    // A frame as the manager sends it: the pack buffer (the message at its start), the header, the
    // length past the message.
    Bytes frame_to_board(uint32_t size, const Bytes &msg, uint8_t board = 1, uint8_t instance = 7) const {
        // The size covers the 12 header bytes, the index space before the message and the message
        // itself; past_message is added on top. With a start index of 40, a 24-byte message gives
        // 76, and 52 past it gives a frame of 128 bytes.
        Bytes f(size + s().past_message, 0);
        f[0] = instance;
        f[1] = 9;
        f[2] = kEntity;
        f[3] = board;
        // The length is in host order and counts the whole frame, while the two indexes after it
        // are big-endian and count from the end of the 12-byte header.
        qb::store_u16(&f[4], static_cast<uint16_t>(f.size()));
        qb::store_be16(&f[8], s().msg_start);
        // The end index is relative to byte 12, so a size of 76 gives an end of 64, which is start
        // 40 plus 24 message bytes.
        qb::store_be16(&f[10], static_cast<uint16_t>(size - 12));
        std::copy(msg.begin(), msg.end(), f.begin() + 12 + s().msg_start);
        return f;
    }
    // Opens the service and waits until the board's confirm was read.
    void open_bound(uint32_t board = 1, uint32_t instance = 7) {
        ASSERT_EQ(open(words(board, instance)), ORV_REASON_FINISHED);
        // Polling is harmless to later checks because stats() leaves the counters alone unless
        // asked to reset them.
        ASSERT_TRUE(eventually([&] { return stats()[6] >= 1; })) << "the confirm was read";
    }
    // The statistics record: ten words, then byte 40 in out[10].
    std::vector<uint32_t> stats(uint8_t reset = 0) {
        uint8_t rec[44];
        // The marker bytes reveal how far the command writes: the record is 44 bytes long, but
        // only the first 41 may change.
        std::memset(rec, 0xEE, sizeof rec);
        EXPECT_EQ(command(code(0x3002), DISP_OUTPUT_BUFFER | 44, rec, reset), 0);
        std::vector<uint32_t> w;
        for (int i = 0; i < 10; ++i)
            w.push_back(qb::load_u32(rec + 4 * i));
        w.push_back(rec[40]);
        EXPECT_EQ(rec[41], 0xEE) << "nothing past byte 40";
        return w;
    }
    // A pack buffer holding msg at the message start; size word = its end + 12.
    int send(const Bytes &msg, int64_t size = -1) {
        std::vector<uint8_t> buf(s().msg_size, 0);
        std::copy(msg.begin(), msg.end(), buf.begin() + 12 + s().msg_start);
        // The default of -1 means "derive the size from the message". The parameter is signed and
        // 64 bits wide so that 0 and every 32-bit size can still be passed as an explicit,
        // possibly wrong, value.
        const auto word = static_cast<uint32_t>(size >= 0 ? size : s().msg_start + msg.size() + 12);
        return command(code(0x3000), word, buf.data());
    }

    // The manager's slots, called directly on a channel object of the test's own.
    struct Slots {
        // ch is opened on dev, so both must live until release(), which gives them back in the
        // opposite order.
        const ServiceManagerTable *t = nullptr;
        void *dev = nullptr, *ch = nullptr;
    };
    Slots slots() {
        Slots x;
        x.t = orvGetManagerTable(s().manager);
        EXPECT_NE(x.t, nullptr);
        // Without a table there is nothing to call, so the caller gets null members back.
        if (!x.t)
            return x;
        EXPECT_EQ(x.t->attachServiceManager(queue_, 0, &x.dev), 0);
        EXPECT_EQ(x.t->openServiceManager(context_, x.dev, &x.ch), 0);
        return x;
    }
    void release(Slots &x) {
        // The channel goes first because it was opened on the device that the next call detaches.
        x.t->closeServiceManager(0, x.ch);
        x.t->detachServiceManager(0, x.dev);
    }
    int open_slot(Slots &x, const std::vector<uint32_t> &w) {
        // The block is zeroed first, so the argument words beyond those in w are 0.
        ServiceBlock b{};
        for (size_t i = 0; i < w.size(); ++i)
            b.args.word[i] = w[i];
        return x.t->openService(context_, x.ch, 0, 0, 0, &b);
    }
};

// Becomes the last part of the test name, so the service names must be unique and made of
// characters that GoogleTest allows there.
std::string case_name(const ::testing::TestParamInfo<Case> &i) { return i.param.s->name; }
INSTANTIATE_TEST_SUITE_P(Services, MtpSvcTest, ::testing::ValuesIn(kCases), case_name);

TEST_P(MtpSvcTest, SlotsTextsAndExportedData) {
    Slots x = slots();
    ASSERT_NE(x.t, nullptr);
    EXPECT_EQ(x.t->size, 68u);
    EXPECT_EQ(x.t->slot8, nullptr);
    EXPECT_EQ(x.t->slot16, nullptr);
    EXPECT_EQ(qb::load_u32(x.ch), s().channel_size) << "the channel object's size word";
    DispatchCommand cmd{};
    // The commands are 0x3000 to 0x3002, so 0x3003 is the first number past them. The refusal is
    // both returned and reported, with the error in decimal after the function name.
    cmd.id = code(0x3003);
    EXPECT_EQ(x.t->processCommand(context_, x.ch, &cmd), ORVERR_NOT_IMPLEMENTED) << "three commands";
    EXPECT_EQ(reports_.errors(), std::vector<std::string>{fn("ProcessCommand") + " 9 "});
    EXPECT_EQ(reports_.of(ORV_REPORT_ERROR)[0].context, context_);
    release(x);

    const std::string n = s().name;
    EXPECT_EQ(x.t->getText(code(1)), n + "_NO_MSG");
    EXPECT_EQ(x.t->getText(code(2)), n + "_NOT_BOUND");
    EXPECT_EQ(x.t->getText(code(3)), n + "_OSERROR");
    EXPECT_EQ(x.t->getText(code(4)), n + "_INVBOARD");
    EXPECT_EQ(x.t->getText(code(0x10ff)), n + "_REASON_UNKNOWN");
    EXPECT_EQ(x.t->getText(code(0x2001)), n + "EVN_DATA");
    EXPECT_EQ(x.t->getText(code(0x2002)), n + "EVN_CONGEST");
    EXPECT_EQ(x.t->getText(code(0x3000)), n + "CMD_SEND_MSG");
    EXPECT_EQ(x.t->getText(code(0x3001)), n + "CMD_GET_MSG");
    EXPECT_EQ(x.t->getText(code(0x3002)), nullptr) << "the statistics command has no name";
    EXPECT_EQ(x.t->getText(code(5)), nullptr);
    // A code without the service id in its upper half is answered too, with the framework's own
    // error name.
    EXPECT_STREQ(x.t->getText(26), "ORVERR_INVALID_BOARD");

    char out[256];
    FrameworkEvent ev{};
    ev.id = code(0x2003);
    ASSERT_EQ(x.t->formatMessage(&ev, out, sizeof out, "> "), 0);
    // An unknown event is formatted after the given prefix and without a newline; the unknown
    // command below ends in one.
    EXPECT_EQ(std::string(out), "> Unknown " + n + " Event: *** (00" + hex_id() + "2003)");
    cmd.id = code(0x3002);
    ASSERT_EQ(x.t->formatMessage(&cmd, out, sizeof out, ""), 0);
    EXPECT_EQ(std::string(out), "Unknown " + n + " Command: *** (00" + hex_id() + "3002)\n");

    // The open and close trace records are one 16-bit value, the board in the high byte and the
    // source channel in the low byte: 3 * 256 + 44.
    const uint16_t value = (3 << 8) + 44;
    ASSERT_EQ(x.t->formatTraceBuffer(code(0x4000), &value, 2, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), n + " Service Opening Board 3, source channel number 44\n");
    ASSERT_EQ(x.t->formatTraceBuffer(code(0x4002), &value, 2, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), n + " Service Closing Board 3, source channel number 44\n");
    const Bytes f = frame_to_board(s().msg_start + 12 + 3, {MTP3_FLOW_REQ, 0, 1});
    ASSERT_EQ(x.t->formatTraceBuffer(code(0x4001), f.data(), static_cast<uint32_t>(f.size()), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), n + " Service Sending From 7(9) To 21(1) Event 0x28 (Flow control request), Len=" +
                                    std::to_string(f.size()) + "\n");
    // Twenty bytes hold the header but not the message, which starts at 12 plus the start index.
    // The addresses and the length therefore still come out right, the length being the header's
    // field and not the record's size, while the primitive reads as 0.
    ASSERT_EQ(x.t->formatTraceBuffer(code(0x4003), f.data(), 20, out, sizeof out), 0)
        << "a record too short for its primitive";
    EXPECT_EQ(std::string(out), n + " Service Received From 7(9) To 21(1) Event 0x0 (UNKNOWN), Len=" +
                                    std::to_string(f.size()) + "\n");
    // An unknown tag fails and still fills the output, so the text is checked as well as the
    // result.
    EXPECT_EQ(x.t->formatTraceBuffer(code(0x4004), &value, 2, out, sizeof out), ORVERR_NOT_IMPLEMENTED);
    EXPECT_EQ(std::string(out), n + " Service Unknown Tracetag 0x" + hex_id() + "4004\n");

    // The start parameters, as the framework reads them from the plug-in.
    void *h = dlopen((std::string(QB_PLUGIN_BUILD_DIR "/") + GetParam().plugin).c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only for an object that is already in the process, so a non-null
    // result proves that the framework loaded this very file. The handle still counts as a
    // reference, which the dlclose at the end drops.
    ASSERT_NE(h, nullptr) << "loaded by the framework";
    const std::string p = GetParam().prefix;
    const auto *defaults = static_cast<const uint32_t *>(dlsym(h, ("_" + p + "StartDefaults").c_str()));
    const auto *def = static_cast<const ServiceStructField *>(dlsym(h, ("_" + p + "StartStructDef").c_str()));
    const auto *table = static_cast<const ServiceParmDescr *const *>(dlsym(h, ("_" + p + "ParmDescTable").c_str()));
    ASSERT_TRUE(defaults && def && table && dlsym(h, (p + "TracePointer").c_str()));
    // The first default is the size of the structure, 12, matching def[0].size; the other two are
    // the values of NumTicks and Frequency.
    EXPECT_EQ(std::vector<uint32_t>(defaults, defaults + 3), (std::vector<uint32_t>{12, 2, 2}));
    EXPECT_STREQ(def[0].name, "START");
    EXPECT_EQ(def[0].size, 12u);
    EXPECT_STREQ(def[1].name, "NumTicks");
    EXPECT_STREQ(def[2].name, "Frequency");
    EXPECT_EQ(def[2].offset, 8u);
    // Both tables end in a null entry, the name here and the descriptor pointer below, and a
    // reader has no other count for the field list.
    EXPECT_EQ(def[3].name, nullptr);
    EXPECT_EQ(table[0]->id, s().id << 16 | 1);
    EXPECT_EQ(table[0]->count, 2u);
    EXPECT_EQ(table[1], nullptr);
    dlclose(h);
}

TEST_P(MtpSvcTest, BindAndUnbindFramesOnTheBoardAndTheirTraces) {
    orvSetTraceMask(0x1);
    ASSERT_EQ(open(words()), ORV_REASON_FINISHED);
    EXPECT_TRUE(opened_);
    auto frames = frames_at_board(1, 1);
    ASSERT_EQ(frames.size(), 1u);
    // [4][bind byte][i16 bind word 2][i16 bind word 5]; the end and the length cover the whole buffer.
    const Bytes bind = frame_to_board(s().msg_size, {MTP3_BIND_REQ, 0x91, 0x00, 0xA2, 0x23, 0x45});
    EXPECT_EQ(frames[0], bind);
    // The two services differ in buffer size: 1412 + 52 = 1464 bytes with an end index of 1400,
    // and 1612 + 92 = 1704 bytes with an end index of 1600.
    EXPECT_EQ(bind.size(), s().msg_size == 1412 ? 1464u : 1704u);
    EXPECT_EQ(qb::load_be16(&bind[10]), s().msg_size == 1412 ? 1400 : 1600);
    // The confirm is read asynchronously; closing before its trace is in could put it after the
    // closing entries and break the exact order compared below.
    ASSERT_TRUE(eventually([&] { return reports_.traces().size() == 3; })) << "open, bind, confirm";
    close();
    frames = frames_at_board(1, 2);
    ASSERT_EQ(frames.size(), 2u);
    // The unbind carries only the low 16 bits of bind word 5 after its code, yet fills the whole
    // buffer just as the bind does.
    EXPECT_EQ(frames[1], frame_to_board(s().msg_size, {MTP3_UNBIND_REQ, 0x23, 0x45}));
    const std::string n = s().name, len = std::to_string(bind.size());
    EXPECT_EQ(reports_.traces(), (std::vector<std::string>{
                                     n + " Service Opening Board 1, source channel number 7",
                                     n + " Service Sending From 7(9) To 21(1) Event 0x4 (UNKNOWN), Len=" + len,
                                     // the binding read traces end - start bytes past the code: none here
                                     n + " Service Received From 0(0) To 0(0) Event 0x0 (UNKNOWN), Len=0",
                                     // the close trace entry comes before the unbind
                                     n + " Service Closing Board 1, source channel number 7",
                                     n + " Service Sending From 7(9) To 21(1) Event 0x8 (UNKNOWN), Len=" + len,
                                 }));
    EXPECT_TRUE(reports_.errors().empty());
}

TEST_P(MtpSvcTest, BoardRules) {
    struct Row {
        uint32_t board;
        uint32_t mtp3, m3ua; // the open's result
    };
    const Row rows[] = {
        {0, SS7CHN_ERR_BOARD, ORVERR_INVALID_BOARD}, // MTP3 takes board 0, which the data path has not
        {2, ORV_REASON_FINISHED, ORV_REASON_FINISHED},
        {17, ORVERR_INVALID_BOARD, ORVERR_INVALID_BOARD},
        {0x101, ORV_REASON_FINISHED, ORV_REASON_FINISHED}, // the low byte
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("board " + std::to_string(r.board));
        reports_.clear();
        // A first board of 0 marks the service that lets board 0 through its own range check, so
        // that the refusal comes from the data path instead.
        const uint32_t want = s().first_board == 0 ? r.mtp3 : r.m3ua;
        EXPECT_EQ(open(words(r.board)), want);
        if (want == ORV_REASON_FINISHED) {
            EXPECT_TRUE(reports_.errors().empty());
            ASSERT_TRUE(eventually([&] { return stats()[6] >= 1; })) << "the confirm was read";
            close();
        } else {
            EXPECT_EQ(reports_.errors(), std::vector<std::string>{fn("OpenService") + " " + std::to_string(want) + " "});
            // A refused board is reported without a context, unlike a failed bind, which is
            // reported on the context being opened.
            EXPECT_EQ(reports_.of(ORV_REPORT_ERROR)[0].context, ORV_NO_CONTEXT);
        }
    }
    // The counts cover the whole loop, so they also show that the refused rows sent nothing to
    // these boards.
    EXPECT_EQ(frames_at_board(2, 2).size(), 2u) << "bind and unbind on board 2";
    EXPECT_EQ(frames_at_board(1, 2).size(), 2u) << "and on board 0x101 & 0xff";
}

// A channel whose path is not open closes nothing: the board out of range, else not bound, both
// unreported.
TEST_P(MtpSvcTest, CloseWithoutAnOpenPath) {
    struct Row {
        uint32_t board; // opened first with this board; 99: never opened
        uint32_t close;
    };
    // Board 0 depends on the service: where the first board is above 0 it is out of range,
    // otherwise it passes that check and the close finds no open path.
    const Row rows[] = {{99, code(2)}, {17, code(4)}, {0, s().first_board ? code(4) : code(2)}};
    for (const Row &r : rows) {
        SCOPED_TRACE("board " + std::to_string(r.board));
        Slots x = slots();
        if (r.board != 99) {
            EXPECT_NE(open_slot(x, words(r.board)), 0);
        }
        reports_.clear();
        // Tracing starts only after the failed open, so that the close's entry is the only one
        // collected.
        orvSetTraceMask(0x1);
        EXPECT_EQ(x.t->closeService(context_, x.ch), static_cast<int>(r.close));
        orvSetTraceMask(0);
        EXPECT_TRUE(reports_.errors().empty());
        // A channel object that was never opened traces board 1 and channel 32, its initial
        // values, and that board is in range, which is why such a close answers "not bound".
        const uint32_t board = r.board == 99 ? 1 : r.board; // the words of the failed open stay
        EXPECT_EQ(reports_.traces(), std::vector<std::string>{std::string(s().name) + " Service Closing Board " +
                                                              std::to_string(board) + ", source channel number " +
                                                              (r.board == 99 ? "32" : "7")})
            << "every close is traced first";
        release(x);
    }
    EXPECT_TRUE(nothing_queued()) << "no close-done";
    EXPECT_TRUE(frames_at_board(1, 0).empty()) << "nothing sent";
}

TEST_P(MtpSvcTest, AChannelObjectOpensItsPathOnce) {
    Slots x = slots();
    ASSERT_EQ(open_slot(x, words()), 0);
    expect_event(ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED);
    ASSERT_EQ(frames_at_board(1, 1).size(), 1u);
    // Neither refused open may touch the stored words: the close below must still unbind instance
    // 7 on board 1, not instance 8 on board 2.
    EXPECT_EQ(open_slot(x, words(2, 8)), ORVERR_BAD_ARGUMENT) << "while open";
    EXPECT_EQ(open_slot(x, words(17, 8)), ORVERR_INVALID_BOARD) << "the board is checked first";
    EXPECT_EQ(x.t->closeService(context_, x.ch), 0);
    expect_event(ORVEVN_CLOSE_SERVICE_DONE, ORV_REASON_FINISHED);
    ASSERT_EQ(frames_at_board(1, 2).size(), 2u);
    EXPECT_EQ(frames_at_board(1, 2)[1], frame_to_board(s().msg_size, {MTP3_UNBIND_REQ, 0x23, 0x45}))
        << "the first open's words";
    reports_.clear();
    // The refusal outlasts the close: a channel object serves for one open, and opening again
    // takes a new object.
    EXPECT_EQ(open_slot(x, words()), ORVERR_BAD_ARGUMENT) << "reopened after the close";
    EXPECT_EQ(reports_.errors(), std::vector<std::string>{fn("OpenService") + " 7 "});
    EXPECT_EQ(x.t->closeService(context_, x.ch), static_cast<int>(code(2))) << "closed already";
    release(x);
    EXPECT_TRUE(nothing_queued());
    EXPECT_EQ(frames_at_board(1, 2).size(), 2u);
}

TEST_P(MtpSvcTest, AFailedBindClosesThePath) {
    // The third argument fails the next send on this board and instance and the fourth the next
    // close of the path; 0 leaves that operation alone.
    ASSERT_EQ(ss7ChnFailNext(1, 7, SS7CHN_ERR_SEND, 0), 0);
    EXPECT_EQ(open(words()), static_cast<uint32_t>(ORVERR_DRIVER_SEND_FAILED));
    EXPECT_FALSE(opened_);
    EXPECT_EQ(reports_.errors(), std::vector<std::string>{fn("OpenService") + " 23 "});
    EXPECT_EQ(reports_.of(ORV_REPORT_ERROR)[0].context, context_);
    reports_.clear();
    // Would fail if the refused open had left its path open, since the same board and instance are
    // used again.
    open_bound(); // (board, instance) is free again
    EXPECT_TRUE(reports_.errors().empty());
    close();
}

TEST_P(MtpSvcTest, CloseAfterTheBoardWentAway) {
    open_bound();
    sim_->stop();
    close(); // the unbind cannot leave; the path closes and close-done follows all the same
    // Whether the unbind's failure is noticed depends on timing, so no report at all is accepted,
    // but no other error is.
    for (const auto &e : reports_.errors())
        EXPECT_EQ(e, fn("CloseService") + " 23 ");
}

TEST_P(MtpSvcTest, AFailedUnbindStillClosesThePath) {
    open_bound();
    ASSERT_EQ(ss7ChnFailNext(1, 7, SS7CHN_ERR_SEND, 0), 0);
    close(); // close-done all the same
    EXPECT_EQ(reports_.errors(), std::vector<std::string>{fn("CloseService") + " 23 "});
    open_bound(); // the path was closed: (board, instance) is free
    close();
}

TEST_P(MtpSvcTest, AFailedPathCloseIsReturnedUnreported) {
    Slots x = slots();
    ASSERT_EQ(open_slot(x, words()), 0);
    expect_event(ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED);
    ASSERT_EQ(ss7ChnFailNext(1, 7, 0, SS7CHN_ERR_HANDLE), 0);
    reports_.clear();
    // The data path's own code comes back unchanged. Unlike a failed unbind, this gives neither a
    // report nor a close-done event, though the path still counts as closed afterwards.
    EXPECT_EQ(x.t->closeService(context_, x.ch), SS7CHN_ERR_HANDLE);
    EXPECT_TRUE(reports_.errors().empty());
    EXPECT_TRUE(nothing_queued());
    EXPECT_EQ(x.t->closeService(context_, x.ch), static_cast<int>(code(2))) << "the path is closed";
    release(x);
}

TEST_P(MtpSvcTest, FramesBeforeTheConfirmAreDroppedAndAGetTakesNothing) {
    auto task = std::make_unique<qbsim::Ss7DataTask>();
    task->set_bind_confirm(false);
    // The replacement task must be in place before the open, or the bind would be confirmed and
    // the binding state would be over.
    sim_->set_task(1, qbsim::Ss7DataTask::kChannel, std::move(task));
    ASSERT_EQ(open(words()), ORV_REASON_FINISHED);
    ASSERT_EQ(frames_at_board(1, 1).size(), 1u);
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 7, kEntity, {MTP3_DATA_IND, 1, 2, 3}));
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 7, kEntity, {MTP3_STATUS_IND, 1}, 5));
    Bytes hostile = ss7data::frame(1, 7, kEntity, {MTP3_BIND_CFM, 0});
    qb::store_be16(&hostile[10], 400); // the end beyond the bytes
    ASSERT_TRUE(ss7data::send_frame(*sim_, 1, 7, hostile));
    // All three frames must have been handled before the checks below, or an empty queue would
    // prove nothing. The sum is used so that the test need not say which of them were read and
    // which dropped.
    ASSERT_TRUE(eventually([&] { return stats()[6] + stats()[9] == 3; })) << "read or dropped by the callback";
    std::vector<uint8_t> buf(s().msg_size, 0xEE);
    reports_.clear();
    // This also shows that the malformed confirm did not complete the bind: the get still answers
    // "no message" and leaves the buffer alone.
    EXPECT_EQ(command(code(0x3001), DISP_OUTPUT_BUFFER | s().msg_size, buf.data()), static_cast<int>(code(1)));
    EXPECT_EQ(reports_.errors(), std::vector<std::string>{fn("ProcessCommand") + " " + std::to_string(code(1)) + " "});
    EXPECT_EQ(buf[0], 0xEE) << "nothing read while binding";
    EXPECT_TRUE(nothing_queued()) << "no data event while binding";

    // A well-formed confirm ends the binding state, and only data sent after it raises an event.
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 7, kEntity, {MTP3_BIND_CFM, 0}));
    ASSERT_TRUE(ss7data::send_message(*sim_, 1, 7, kEntity, {MTP3_DATA_IND, 9}));
    expect_event(code(0x2001), 0);
    DispatchCommand out{};
    ASSERT_EQ(command(code(0x3001), DISP_OUTPUT_BUFFER | s().msg_size, buf.data(), 0, &out), 0);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + out.size), ss7data::frame(1, 7, kEntity, {MTP3_DATA_IND, 9}))
        << "the frame after the confirm, the earlier ones dropped";
    close();
}

TEST_P(MtpSvcTest, DataGoesBothWaysAndStatisticsCountIt) {
    open_bound(2, 9);
    // A data request of 10 data bytes: size 76 (116), start 40 (80), end 64 (104), length 128 (208).
    Bytes req = {MTP3_DATA_REQ, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 6};
    for (int i = 0; i < 10; ++i)
        req.push_back(static_cast<uint8_t>(0xA0 + i));
    ASSERT_EQ(send(req), 0);
    auto frames = frames_at_board(2, 2);
    ASSERT_EQ(frames.size(), 2u);
    const uint32_t size = s().msg_start + 36;
    EXPECT_EQ(frames[1], frame_to_board(size, req, 2, 9));
    EXPECT_EQ(frames[1].size(), size + s().past_message);
    EXPECT_EQ(qb::load_be16(&frames[1][10]), size - 12);

    // Sizes that leave the message outside the pack buffer send nothing.
    for (uint32_t bad : {s().msg_start + 11u, s().msg_size + 1u, 0u, 0xffffu}) {
        // The accepted sizes run from the start index plus 12, an empty message, to the full
        // buffer size. The first two values lie one below and one above that range.
        SCOPED_TRACE(bad);
        EXPECT_EQ(send(req, bad), ORVERR_BAD_SIZE);
    }
    EXPECT_EQ(send({}, s().msg_start + 12), 0) << "an empty message";
    EXPECT_EQ(send({}, s().msg_size), 0) << "a message to the end of the buffer";
    // The bind, the request and the two boundary sends make four; the refused sizes added none.
    EXPECT_EQ(frames_at_board(2, 4).size(), 4u);

    const Bytes ind = {MTP3_DATA_IND, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 0xDE, 0xAD};
    ASSERT_TRUE(ss7data::send_message(*sim_, 2, 9, kEntity, ind, 6));
    FrameworkEvent ev = next();
    EXPECT_EQ(ev.id, code(0x2001));
    EXPECT_EQ(ev.value, 0u);
    std::vector<uint8_t> buf(s().msg_size, 0xEE);
    DispatchCommand out{};
    ASSERT_EQ(command(code(0x3001), DISP_OUTPUT_BUFFER | s().msg_size, buf.data(), 0x77, &out), 0);
    const Bytes sent = ss7data::frame(2, 9, kEntity, ind, 6);
    EXPECT_EQ(out.size, sent.size());
    // The command sets the size of what it read but hands word 4 back as the caller passed it.
    EXPECT_EQ(out.word4, 0x77u) << "word 4 is not set";
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + out.size), sent) << "indexes left big-endian";
    EXPECT_EQ(buf[sent.size()], 0xEE);
    EXPECT_EQ(command(code(0x3001), DISP_OUTPUT_BUFFER | s().msg_size, buf.data()), static_cast<int>(code(1)))
        << "nothing waiting";

    ASSERT_TRUE(ss7data::report_congestion(*sim_, 2, 9, 3));
    // The same level is reported twice on purpose: a repeat must not be merged with the event
    // before it.
    ASSERT_TRUE(ss7data::report_congestion(*sim_, 2, 9, 3));
    for (int i = 0; i < 2; ++i) // every report is an event, with its level
        expect_event(code(0x2002), 3);
    // s8 s9 s6 s7 s0 s2 s3 s1 s4 s5, then byte 40 the board's level
    const uint32_t bind = s().msg_size + s().past_message;
    // The bind and the three accepted sends, each counted as the full frame with its header and
    // the bytes past the message: 1464 + 128 + 104 + 1464 = 3160 for the service with the smaller
    // buffer.
    const uint32_t sent_bytes = bind + (size + s().past_message) + (s().msg_start + 12 + s().past_message) +
                                (s().msg_size + s().past_message);
    // The 14 bytes are the bind confirm read during the open, a 12-byte header and a two-byte
    // message; the rest is the one data frame.
    const uint32_t received = 14 + static_cast<uint32_t>(sent.size());
    // The call that resets still returns the values from before the reset, so the counts are
    // checked here and the zeros by the next call.
    EXPECT_EQ(stats(1), (std::vector<uint32_t>{2, 1, sent_bytes, received, 4, 2, 2, 0, 0, 0, 3}));
    EXPECT_EQ(stats(), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3})) << "reset; the level stays";
    uint8_t small[44];
    // The full 44 bytes are required even though the record's last written byte is number 40.
    EXPECT_EQ(command(code(0x3002), DISP_OUTPUT_BUFFER | 43, small), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(command(code(0x3002), 44, nullptr), ORVERR_BAD_ARGUMENT);
    close();
}

} // namespace
