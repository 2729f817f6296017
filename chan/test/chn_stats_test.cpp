// Statistics records and their print; the console poll core.
#include "chn_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Checks the statistics calls and their two-column print, and the poll loop that dispatches
// descriptors to handlers. Channel statistics need the simulator, whereas the print works on a
// plain array of values. The loop tests install handlers, set the poll events and run the loop
// until a handler returns nonzero or the time is up. Several of them run in a thread of their own,
// so that they start without a core. The last test joins both halves by driving an asynchronous
// channel and a pipe from one loop.
class ChnStats : public SimFixture {};

TEST_F(ChnStats, NamesNeedNoChannel) {
    ChannelStats s;
    ASSERT_EQ(chn_stats(-1, 2, &s), 0);
    EXPECT_EQ(s.selector, 2u);
    // Element 0 holds the title of the group, so a name sits one place after its value:
    // maxtxinprog is names[3] here and values[2] in the driver counters.
    EXPECT_STREQ(s.data.names[0], "CHN");
    EXPECT_STREQ(s.data.names[1], "tx");
    EXPECT_STREQ(s.data.names[11], "");
    EXPECT_STREQ(s.data.names[56], "recvinvalid");
    EXPECT_STREQ(s.data.names[62], "geterrno");
    ASSERT_EQ(chn_stats(-1, 4, &s), 0);
    EXPECT_STREQ(s.data.names[39], "last anomaly (set when anomalies++)");
    ASSERT_EQ(chn_stats(-1, 0x13, &s), 0);
    EXPECT_STREQ(s.data.names[0], "UNIXDRV");
    EXPECT_STREQ(s.data.names[3], "maxtxinprog");
    ASSERT_EQ(chn_stats(-1, 0x15, &s), 0);
    EXPECT_STREQ(s.data.names[4], "received stopped request 'shadow'");
    ASSERT_EQ(chn_stats(-1, 3, &s), 0);
    EXPECT_STREQ(s.data.names[0], "CHN");
    EXPECT_STREQ(s.data.names[1], "");
}

TEST_F(ChnStats, RefusedSelectors) {
    ChannelStats s;
    ChannelHandle h = chn_open(CHN_ADDRESS(1, 2), 2, 0);
    ASSERT_GE(h, 0);
    struct Row {
        ChannelHandle h;
        uint32_t sel;
        ChannelStats *out;
        int code;
    } rows[] = {
        {h, 0x20, &s, CHN_INVALID_MODE},  {h, 0, nullptr, CHN_INVALID_ARGUMENT},
        {-1, 0, &s, CHN_INVALID_HANDLE_PASSED}, {99, 1, &s, CHN_INVALID_HANDLE_PASSED},
        {h, 6, &s, CHN_UNSUPPORTED_OPER},  {-1, 0x12, &s, CHN_INVALID_MODE},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(chn_stats(r.h, r.sel, r.out), -1) << std::hex << r.sel;
        EXPECT_EQ(chn_get_last_error(), r.code) << std::hex << r.sel;
    }
}

TEST_F(ChnStats, CopyAndReset) {
    ChannelHandle h = chn_open(CHN_ADDRESS(1, 2), 2, 0);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> m = message(2, CHN_ADDRESS(1, 0x40), {1});
    ASSERT_EQ(chn_send(h, m.data()), 0);
    ChannelStats s;
    ASSERT_EQ(chn_stats(h, 1, &s), 0);
    EXPECT_EQ(s.data.values[chn::ST_TX - 1], 1u);
    EXPECT_EQ(s.data.values[chn::ST_TXSUCC - 1], 1u);
    // State 5 is a channel opened synchronously. Nothing is in progress any more, because chn_send
    // has already completed.
    EXPECT_EQ(s.data.values[chn::ST_STATE - 1], 5u);
    EXPECT_EQ(s.data.values[chn::ST_TXINPROG - 1], 0u);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(s.zero[i], 0);
    // Selector 0 returns a cleared record, including the state slot that read 5 just before.
    ASSERT_EQ(chn_stats(h, 0, &s), 0);
    for (uint32_t v : s.data.values)
        EXPECT_EQ(v, 0u);
}

TEST_F(ChnStats, DriverCountersComeFromTheDriver) {
    ChannelHandle h = chna_open(1, 1, 25, nullptr, nullptr);
    ASSERT_GE(h, 0) << chn_get_last_error();
    sim_->set_task_mode(1, 0x40, qbsim::TaskMode::Silent);
    // Held acknowledgements keep the three sends in progress, which gives the driver's maximum a
    // known value of 3.
    sim_->hold_acks(true);
    std::vector<std::vector<uint8_t>> ms(3, message(25, CHN_ADDRESS(1, 0x40), {1}));
    for (auto &m : ms)
        ASSERT_EQ(chna_send(h, m.data(), 0), 0);
    // A successful chna_send does not mean that the driver has seen the message yet, so the test
    // waits for three logged requests before asking for the counters.
    ASSERT_TRUE(sim_->wait_log([](const std::vector<qbsim::LogEntry> &l) {
        return std::count_if(l.begin(), l.end(), [](auto &e) { return e.prim == DRV_DATA_REQ; }) == 3;
    }));
    ChannelStats s;
    ASSERT_EQ(chn_stats(h, 0x10, &s), 0) << chn_get_last_error();
    EXPECT_EQ(s.selector, 0x10u);
    EXPECT_EQ(s.data.values[2], 3u) << "maxtxinprog";
    auto io = entries("ioctl");
    ASSERT_FALSE(io.empty());
    EXPECT_EQ(io.back().ioc_cmd, DRV_IOC_DRIVER_STATS | DRV_IOC_STR_FLAG);
    // The argument is the selector word followed by 512 bytes: 4 + 512 = 516.
    ASSERT_EQ(io.back().ioc_arg.size(), 516u);
    EXPECT_EQ(word(io.back().ioc_arg, 0), 0x10u);
    // Bits 8..11 of a library selector also ask the driver.
    ASSERT_EQ(chn_stats(h, 0x100, &s), 0);
    EXPECT_EQ(s.data.values[2], 3u);
}

std::string capture_show(uint32_t *values) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(chn_show_stats(values), 0);
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // The newline itself is left out, and empty lines are kept because the layout test checks
        // them: "a\n\n" gives "a" and an empty string.
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

TEST(ChnShowStats, TwoColumnLayout) {
    uint32_t v[CHN_STATS_SLOTS] = {};
    v[chn::ST_TX - 1] = 5;
    // Printed in hexadecimal as $00001B79, while plain counters are printed in decimal.
    v[chn::ST_TXLAST - 1] = 7033;
    v[chn::ST_STATE - 1] = 6;
    v[chn::ST_CONNECTION - 1] = 0;
    v[chn::ST_ANOMALY - 1] = 0x80000021u;
    // The largest 32-bit value has ten digits and fills the field exactly, so it shows that the
    // columns hold at full width.
    v[chn::ST_GETERRNO - 1] = 4294967295u;
    auto lines = lines_of(capture_show(v));
    ASSERT_EQ(lines.size(), 1u + 2 + 27 + 1);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Name          Value                      | Name          Value");
    EXPECT_EQ(lines[2], "===========   ========================== | ===========   ======================");
    EXPECT_EQ(lines[3], "tx_________ : [         5]               | state______ : [OPEN_ASYNC]              ");
    EXPECT_EQ(lines[4], "txsucc_____ : [         0]               | connection_ : [NORMAL I/O]              ");
    EXPECT_EQ(lines[12], "txlast_____ : [ $00001B79]               | anomaly____ : [ $80000021]              ");
    EXPECT_EQ(lines[26], "                                         | puterrno___ : [         0]              ");
    EXPECT_EQ(lines[29], "                                         | geterrno___ : [4294967295]              ");
    EXPECT_EQ(lines[30], "");
    for (size_t i = 3; i < 30; ++i)
        EXPECT_EQ(lines[i].size(), 83u) << i;

    // Neither 12 as a state nor 2 as a connection has a name, so the print falls back to
    // hexadecimal. Column 43 is where the right half starts, after 41 characters and the divider.
    v[chn::ST_STATE - 1] = 12;
    v[chn::ST_CONNECTION - 1] = 2;
    lines = lines_of(capture_show(v));
    EXPECT_EQ(lines[3].substr(43), "state______ : [ $0000000C]              ");
    EXPECT_EQ(lines[4].substr(43), "connection_ : [ $00000002]              ");
}

TEST(ChnShowStats, StateAndConnectionNames) {
    EXPECT_STREQ(chn_qbstats_state(6), "OPEN_ASYNC");
    // The name is padded to ten characters, the width of the numbers, which keeps the closing
    // bracket in its column. A state without a name gives a null pointer, which a caller has to
    // check for.
    EXPECT_STREQ(chn_qbstats_state(0), "UNINITED  ");
    EXPECT_EQ(chn_qbstats_state(10), nullptr);
    EXPECT_STREQ(chn_qbstats_connection(1), "SHARED MEM");
}

// ---------------------------------------------------------------------------------------------
// Console poll core

int g_calls;
// Returning 0 tells the loop to go on; the comma expression counts the call first.
int count_and_go_on(intptr_t, int) { return ++g_calls, 0; }
int stop_with_arg(intptr_t arg, int) { return static_cast<int>(arg); }

TEST(QbCore, InstallRulesAndTimeout) {
    ASSERT_EQ(chn_init(0, nullptr), 0);
    // The first two checks need a thread in which qb_core_init has not been called. An ASSERT that
    // fails in here leaves the lambda only, and join makes sure that the results are in before the
    // test ends.
    std::thread([] {
        EXPECT_EQ(qb_core_install_handler(5, 0, count_and_go_on), -1) << "no core yet";
        EXPECT_EQ(qb_core_poll_loop(10), -1);
        ASSERT_EQ(qb_core_init(), 0);
        chn_init(0, nullptr);
        // With nothing to wait for, the loop ends after its 20 ms with -3, a value of its own
        // beside the -1 for a missing core.
        EXPECT_EQ(qb_core_poll_loop(20), -3);
        EXPECT_EQ(chn_get_last_error(), 62);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        EXPECT_EQ(qb_core_install_handler(p[0], 0, count_and_go_on), 0);
        // A descriptor can be installed once, and poll events can be set only after it has been
        // installed.
        EXPECT_EQ(qb_core_install_handler(p[0], 0, count_and_go_on), -1);
        EXPECT_EQ(qb_core_set_poll(p[1], POLLIN), -1);
        // An entry may be installed without a handler, but setting its poll events is then
        // answered with 19.
        EXPECT_EQ(qb_core_install_handler(p[1], 0, nullptr), 0);
        EXPECT_EQ(qb_core_set_poll(p[1], POLLOUT), 19);
        // These 58 entries and the two pipe ends fill the 60 places. The numbers need no open file
        // behind them, since they are installed but not polled.
        for (int fd = 100; fd < 158; ++fd)
            ASSERT_EQ(qb_core_install_handler(fd, 0, count_and_go_on), 0) << fd;
        EXPECT_EQ(qb_core_install_handler(200, 0, count_and_go_on), -1) << "the 61st slot";
        close(p[0]);
        close(p[1]);
    }).join();
}

TEST(QbCore, HandlersRunUntilOneReturnsNonZero) {
    std::thread([] {
        ASSERT_EQ(qb_core_init(), 0);
        int a[2], b[2];
        ASSERT_EQ(pipe(a), 0);
        ASSERT_EQ(pipe(b), 0);
        ASSERT_EQ(qb_core_install_handler(a[0], 0, count_and_go_on), 0);
        ASSERT_EQ(qb_core_install_handler(b[0], -2, stop_with_arg), 0);
        ASSERT_EQ(qb_core_set_poll(a[0], POLLIN), 0);
        ASSERT_EQ(qb_core_set_poll(b[0], POLLIN), 0);
        g_calls = 0;
        ASSERT_EQ(write(a[1], "x", 1), 1);
        ASSERT_EQ(write(b[1], "x", 1), 1);
        EXPECT_EQ(qb_core_poll_loop(5000), -2);
        // Both pipes are readable before the loop starts and neither handler reads its byte, so a
        // second pass would have counted again. One call shows that the loop stopped in the pass
        // where the other handler returned -2.
        EXPECT_EQ(g_calls, 1);
        EXPECT_EQ(qb_core_process_events(POLLIN | POLLERR, POLLERR), 1);
        // Bit 0x10000 is set in both arguments and still does not count as a match, unlike POLLERR
        // in the line above.
        EXPECT_EQ(qb_core_process_events(0x10000 | POLLIN, 0x10000), 0);
        for (int fd : {a[0], a[1], b[0], b[1]})
            close(fd);
    }).join();
}

TEST(QbCore, GetsStripsControlCharactersFromTheEnd) {
    // Keeps the real standard input so that it can be put back after the pipe has taken its place.
    int saved = dup(0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(dup2(p[0], 0), 0);
    // An end-of-file mark left on stdin by earlier reading would hide the new input.
    clearerr(stdin);
    const char text[] = "abc\r\n d\x01\xE9\n";
    ASSERT_EQ(write(p[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    // Closing the write end gives the reader an end of input after the second line instead of a
    // wait.
    close(p[1]);
    std::thread([] {
        ASSERT_EQ(qb_core_init(), 0);
        char buf[32];
        EXPECT_STREQ(qb_core_gets(buf, sizeof buf), "abc");
        // A buffer of one byte is refused without consuming input, as the next call still gets the
        // second line. That line loses the bytes 0x01 and 0xE9 at its end but keeps its leading
        // space.
        EXPECT_EQ(qb_core_gets(buf, 1), nullptr);
        EXPECT_STREQ(qb_core_gets(buf, sizeof buf), " d");
        EXPECT_EQ(qb_core_gets(buf, sizeof buf), nullptr) << "end of input";
        EXPECT_EQ(qb_core_kbhit(), 1);
    }).join();
    dup2(saved, 0);
    close(saved);
    close(p[0]);
}

// The core driving an asynchronous channel beside a pipe that stands in for the keyboard.
class QbCoreChannel : public SimFixture {};

// Atomic because the typing thread reads it while the loop's thread increments it through the
// callback.
std::atomic<int> g_rx_count;
void count_rx(ChannelHandle, uint32_t) { ++g_rx_count; }
// Turns a failed interrupt call into -9, which ends the loop with a value that the keyboard
// handler does not return.
int run_intr(intptr_t h, int) { return chna_intr(static_cast<ChannelHandle>(h)) < 0 ? -9 : 0; }
int keyboard(intptr_t fd, int) {
    char c;
    return read(static_cast<int>(fd), &c, 1) == 1 && c == 'q' ? 7 : 0;
}

TEST_F(QbCoreChannel, ChannelAndKeyboard) {
    ChannelHandle h = chna_open(0, 1, 25, count_rx, nullptr);
    ASSERT_GE(h, 0) << chn_get_last_error();
    int kb[2];
    ASSERT_EQ(pipe(kb), 0);
    ASSERT_EQ(qb_core_init(), 0);
    ASSERT_EQ(qb_core_install_handler(kb[0], kb[0], keyboard), 0);
    ASSERT_EQ(qb_core_install_handler(chn_wait_obj(h), h, run_intr), 0);
    ASSERT_EQ(qb_core_set_poll(kb[0], POLLIN), 0);
    ASSERT_EQ(qb_core_set_poll(chn_wait_obj(h), POLLIN | POLLPRI), 0);
    g_rx_count = 0;
    std::vector<uint8_t> m = message(CHN_ADDRESS(1, 0x40), 25, {1});
    ASSERT_TRUE(sim_->inject(1, 25, wire(m)));
    // The order is fixed by waiting: the message makes the channel readable, run_intr leads to
    // count_rx, and only then is 'q' written, which makes the loop return 7. The wait lasts at
    // most about 5 seconds, less than the loop's 10, so a lost message shows up as a wrong count
    // and not as a timeout.
    std::thread typist([&] {
        // Type 'q' once the board message has been handled.
        for (int i = 0; i < 500 && g_rx_count == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(write(kb[1], "q", 1), 1);
    });
    EXPECT_EQ(qb_core_poll_loop(10000), 7);
    // Joined before the pipe is closed, because the thread still writes to it.
    typist.join();
    EXPECT_EQ(g_rx_count, 1);
    close(kb[0]);
    close(kb[1]);
}

} // namespace
