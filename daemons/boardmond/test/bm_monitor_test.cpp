// The monitor in-process against the in-process board simulator: the daemon's ServiceStart runs on
// a thread of the test, which plays an HMI command stream ('CMD0') and an event stream ('ASY0') as
// machines of the host kernel library, and the boards through the simulator's board manager task.
#include "bm.h"
#include "bm_msg.h"

#include "hmi_client.h"
#include "ips_testport.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "tasks/board_mgr.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern std::atomic<bool> bmFailNextLoadThread;

// ThreadSanitizer cannot follow a thread cancelled inside pthread_cond_timedwait (glibc takes the
// mutex back without it seeing): the end-of-thread marking of a board thread that the shutdown
// cancels is reported as a race although both sides hold the handle's lock.
extern "C" __attribute__((visibility("default"), used)) const char *__tsan_default_suppressions() { return "race:ThreadEnd\n"; }

namespace {

using Clock = std::chrono::steady_clock;
using qbsim::Bytes;

constexpr MachID kCmd = bmMachId('C', 'M', 'D', '0');
constexpr MachID kAsy = bmMachId('A', 'S', 'Y', '0');

#if defined(__SANITIZE_ADDRESS__)
constexpr int kLossAllowance = 1000; // ms beyond TIMER_HB
#else
constexpr int kLossAllowance = 700;
#endif

template <class Pred> bool waitFor(Pred pred, int ms = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Monitor : public ::testing::Test {
protected:
    qbsim::TestSim ts;
    std::thread daemon;
    int savedErr = -1;
    std::string errPath;
    uint16_t port = 0;
    bool testMachines = true; // the test plays 'CMD0' and 'ASY0' itself (not with HMI streams)

    std::string path(const std::string &name) const { return ts.dir() + "/" + name; }

    void writeFile(const std::string &name, const std::string &text, bool exec = false) {
        std::ofstream(path(name)) << text;
        if (exec)
            chmod(path(name).c_str(), 0755);
    }

    // Starts the daemon with these boards in the simulator and in hmi.cfg (after the extra lines).
    void start(const std::vector<int> &boards, const std::string &extra = "", bool waitStarted = true,
               const std::vector<int> &simBoards = {}) {
        ts.sim().set_registered_task(qbsim::kBoardMgrChannel, true);
        for (int b : simBoards.empty() ? boards : simBoards)
            ASSERT_TRUE(ts.sim().add_board(qbsim::TestSim::board(static_cast<uint32_t>(b))));
        ASSERT_TRUE(ts.start());
        port = ipstest::use_free_port();
        hmiWaitMs = 3000;
        std::string cfg = "ALARM_LEVEL 3\nTRACE ON\n" + extra;
        for (size_t i = 0; i < boards.size(); ++i)
            cfg += "BOARD_NUMBER" + std::to_string(i + 1) + " " + std::to_string(boards[i]) + "\n";
        writeFile("hmi.cfg", cfg);
        errPath = path("stderr");
        fflush(stderr);
        savedErr = dup(2);
        const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
        bmDebug = true;
        bmCfgPath = path("hmi.cfg");
        daemon = std::thread([] { ServiceStart(); });
        // A board thread runs once the host kernel is initialised: the test's machines may register.
        const int first = boards.front();
        ASSERT_TRUE(waitFor([first] { return boardInfo[first].runState != 0; }));
        if (waitStarted) {
            for (int b : boards)
                ASSERT_TRUE(waitFor([b] { return boardInfo[b].runState == HMRS_STARTED; })) << "board " << b;
        }
        if (testMachines) {
            ASSERT_NE(HsK_DispReg(kCmd), nullptr);
            ASSERT_NE(HsK_DispReg(kAsy), nullptr);
        } else {
            // The HMI server's thread may listen only after the boards have started: a client's
            // open before that would be refused.
            ASSERT_TRUE(waitFor([this] { return ipstest::listening(port); })) << "no HMI server on port " << port;
        }
    }

    void TearDown() override {
        if (daemon.joinable()) {
            HostEvent ev{};
            ev.code = HMAPI_EV_SHUTDN;
            HsK_SendEvent(HSK_SYSTEM, BM_MAIN, &ev);
            daemon.join();
        }
        if (savedErr >= 0) {
            fflush(stderr);
            dup2(savedErr, 2);
            close(savedErr);
        }
    }

    std::string err() const {
        std::ifstream in(errPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool errHas(const std::string &text, int ms = 5000) const {
        return waitFor([&] { return err().find(text) != std::string::npos; }, ms);
    }

    std::string sim(const std::string &line) { return ts.sim().command(line); }

    void request(int16_t code, int board = 1, int payload = -1) {
        HostEvent ev{};
        ev.code = code;
        if (payload >= 0) {
            ev.data[0] = static_cast<uint8_t>(payload);
            ev.length = 1;
        }
        ASSERT_EQ(HsK_SendEvent(kCmd, BM_BRD0 + static_cast<uint32_t>(board), &ev), 0);
    }
    static bool next(MachID m, HostEvent &ev, int ms = 5000) {
        return waitFor([&] { return HsK_RetrieveEvent(m, &ev) == 0; }, ms);
    }
    // The reply at 'CMD0': its result byte, or -1 when none came.
    static int reply(int ms = 5000, int board = 1) {
        HostEvent ev;
        if (!next(kCmd, ev, ms))
            return -1;
        EXPECT_EQ(ev.length, 8);
        EXPECT_EQ(ev.data[3], board);
        return ev.data[0];
    }
    // The next status record at 'ASY0', or -1.
    static int record(int ms = 5000) {
        HostEvent ev;
        if (!next(kAsy, ev, ms))
            return -1;
        EXPECT_EQ(ev.code, HMAPI_EV_ASYNC);
        EXPECT_EQ(ev.length, 9);
        EXPECT_EQ(ev.data[0], ev.data[8]);
        return ev.data[0];
    }
    static void drain(MachID m) {
        HostEvent ev;
        while (HsK_RetrieveEvent(m, &ev) == 0) {
        }
    }
    std::vector<Bytes> boardMsgs(int board, uint8_t type) {
        std::vector<Bytes> out;
        for (auto &m : ts.sim().task_messages(board, 25))
            if (m.second.size() > 12 && m.second[12] == type)
                out.push_back(m.second);
        return out;
    }
    static int state(int board = 1) { return boardInfo[board].runState; }

    // A command connection of the HMI client for the board, as the channel object it reads.
    static HmiChannelObject command(uint8_t board) {
        HmiChannelObject ch{};
        ch.size = HMI_CHANNEL_OBJECT_SIZE;
        ch.board = board;
        uint16_t index = 99;
        EXPECT_EQ(hmiOpen(&index, nullptr, board), 0);
        ch.connection = static_cast<int16_t>(index);
        return ch;
    }
    // The next records of an event connection (waits up to ms for the first).
    static std::vector<std::pair<int, int>> records(uint16_t index, pollfd *wait, int ms = 3000) {
        std::vector<std::pair<int, int>> out;
        while (ipsIPCWait(wait, out.empty() ? ms : 200) == 0) {
            uint8_t codes[16], boards[16];
            int count = 16;
            if (hmiGetStatusEvent(index, codes, boards, &count) != 0)
                break;
            for (int i = 0; i < count; ++i)
                out.emplace_back(codes[i], boards[i]);
        }
        return out;
    }
    static bool reaches(int st, int board = 1, int ms = 5000) {
        return waitFor([&] { return boardInfo[board].runState == st; }, ms);
    }
};

TEST_F(Monitor, PrimaryInStartedAnswersSendsRunStateAndWaitsForTheBoard) {
    // The heartbeat time outlasts the board's silence below, however slowly the test runs.
    start({1}, "TIMER_HB 10000\n");
    // The board's link and network come with its status after the one that reported it started:
    // their records are in before the board goes silent, so that no late one follows.
    ASSERT_TRUE(waitFor([] {
        HostEvent ev;
        return HsK_RetrieveEvent(kAsy, &ev) == 0 && ev.code == HMAPI_EV_ASYNC && ev.data[0] == HMAPI_EV_NET_UP;
    }));
    sim("bm 1 silent"); // the board takes the run state but does not report it yet
    drain(kAsy);
    request(HMAPI_EV_PRIMARY);
    EXPECT_EQ(reply(), 0);
    ASSERT_TRUE(waitFor([&] { return !boardMsgs(1, 0xE0).empty(); }));
    const Bytes expected = qbsim::hex_bytes("1900 1901 0019 0000 0000 000d e0 e0 01 00 0000000000 03 000000");
    EXPECT_EQ(qbsim::hex_text(boardMsgs(1, 0xE0)[0]), qbsim::hex_text(expected));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(state(), HMRS_STARTED);
    EXPECT_EQ(record(0), -1);
    sim("bm 1 resume"); // reports state 3
    EXPECT_EQ(record(), HMAPI_EV_NOWPRIMARY);
    EXPECT_EQ(state(), HMRS_PRIMARY);
    // PRIMARY in Primary: accepted, nothing more to the board.
    request(HMAPI_EV_PRIMARY);
    EXPECT_EQ(reply(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(boardMsgs(1, 0xE0).size(), 1u);
}

TEST_F(Monitor, RequestsRefusedOrAcceptedByState) {
    start({1});
    struct Case {
        const char *boardState; // what the board reports before the request
        int runState;
        int16_t request;
        int result;
    } cases[] = {
        {"1 2 1", HMRS_BACKUP, HMAPI_EV_BACKUP, 0},          {"1 2 1", HMRS_BACKUP, HMAPI_EV_STANDALONE, 1},
        {"1 3 1", HMRS_PRIMARY, HMAPI_EV_PRIMARY, 0},        {"1 3 1", HMRS_PRIMARY, HMAPI_EV_STANDALONE, 1},
        {"1 5 1", HMRS_SHUTDOWN, HMAPI_EV_STATSREQ, 1},      {"1 5 1", HMRS_SHUTDOWN, HMAPI_EV_PRIMARY, 1},
        {"1 5 1", HMRS_SHUTDOWN, HMAPI_EV_START, 0},         {"1 4 1", HMRS_STANDALONE, HMAPI_EV_PRIMARY, 1},
        {"1 4 1", HMRS_STANDALONE, HMAPI_EV_BACKUP, 1},      {"1 4 1", HMRS_STANDALONE, HMAPI_EV_STANDALONE, 0},
        {"1 4 1", HMRS_STANDALONE, HMAPI_EV_HALT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.boardState) + " request " + std::to_string(c.request));
        sim(std::string("bm 1 status ") + c.boardState);
        ASSERT_TRUE(reaches(c.runState));
        request(c.request, 1, c.request == HMAPI_EV_STATSREQ ? 0 : -1);
        EXPECT_EQ(reply(), c.result);
    }
}

TEST_F(Monitor, HaltForcesTheBootStateAndRefusesStatistics) {
    start({1});
    drain(kAsy);
    ts.sim().clear_log();
    request(HMAPI_EV_HALT);
    EXPECT_EQ(reply(), 0);
    EXPECT_EQ(record(), HMAPI_EV_HALT);
    EXPECT_TRUE(reaches(HMRS_HALTED));
    EXPECT_TRUE(ts.sim().wait_log([](const std::vector<qbsim::LogEntry> &log) {
        for (const auto &e : log)
            if (e.kind == "ioctl" && (e.ioc_cmd & 0xFFFF) == (DRV_IOC_FORCE_BOOT & 0xFFFF))
                return true;
        return false;
    }));
    EXPECT_EQ(boardInfo[1].linkState, BM_LINK_ISOLATED);
    request(HMAPI_EV_STATSREQ, 1, 0);
    EXPECT_EQ(reply(), 1);
    request(HMAPI_EV_HALT);
    EXPECT_EQ(reply(), 0);
    // The board stays silent in its boot state until it is booted.
    sim("bm 1 boot");
    EXPECT_TRUE(reaches(HMRS_STARTED));
}

TEST_F(Monitor, LoadRunsTheScriptSilentlyAndTheBoardComesBackWhenBooted) {
    mkdir((ts.dir() + "/LoadDir").c_str(), 0755);
    const std::string script = ts.dir() + "/LoadDir/Board1.sh";
    std::ofstream(script) << "#!/bin/sh\necho noise\necho more >&2\ntouch '" << ts.dir() << "/LoadDir/Ran'\nexit 3\n";
    chmod(script.c_str(), 0755);
    start({1}, "TIMER_LOAD 10000\nSS7LOAD_FILE1 " + script + "\n");
    EXPECT_STREQ(boardInfo[1].loadCommand, script.c_str());
    sim("bm 1 bootsilent"); // a loaded board is silent until its load ends
    drain(kAsy);
    const auto t0 = Clock::now();
    request(HMAPI_EV_LOAD);
    HostEvent ev;
    ASSERT_TRUE(next(kCmd, ev));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_EQ(ev.data[0], 0);
    EXPECT_EQ(ev.data[3], 1);
    EXPECT_EQ(ev.length, 8);
    EXPECT_EQ(record(), HMAPI_EV_LOAD);
    EXPECT_TRUE(errHas("HMI System error: WARNING: Internal Error 418: Script exited with error value [768]"));
    EXPECT_TRUE(reaches(HMRS_UNKNOWN));
    EXPECT_EQ(access((ts.dir() + "/LoadDir/Ran").c_str(), F_OK), 0);
    EXPECT_EQ(err().find("noise"), std::string::npos);
    EXPECT_EQ(err().find("more"), std::string::npos);
    sim("bm 1 boot");
    EXPECT_TRUE(reaches(HMRS_STARTED));
    EXPECT_EQ(record(), HMAPI_EV_STARTED);
}

TEST_F(Monitor, LoadTimerHaltsASilentBoardInUnknownAndFailsItInLoading) {
    writeFile("slow.sh", "#!/bin/sh\nsleep 1\n", true);
    start({1}, "TIMER_LOAD 500\nSS7LOAD_FILE1 " + path("slow.sh") + "\n");
    sim("bm 1 bootsilent");
    request(HMAPI_EV_LOAD);
    EXPECT_EQ(reply(), 0);
    ASSERT_TRUE(reaches(HMRS_UNKNOWN, 1, 5000));
    // LOAD again at once: the load timer of the first load still runs and expires in Loading.
    request(HMAPI_EV_LOAD);
    EXPECT_TRUE(reaches(HMRS_FAILED, 1, 3000));
    EXPECT_EQ(reply(), 0);
    EXPECT_EQ(boardInfo[1].linkState, BM_LINK_ISOLATED);
    // Once that load has ended, LOAD in Failed: Unknown, and the load timer halts the silent board.
    ASSERT_TRUE(waitFor([&] {
        const std::string e = err();
        const auto first = e.find("Brd Load thread exit");
        return first != std::string::npos && e.find("Brd Load thread exit", first + 1) != std::string::npos;
    }));
    request(HMAPI_EV_LOAD);
    EXPECT_EQ(reply(), 0);
    ASSERT_TRUE(reaches(HMRS_UNKNOWN, 1, 5000));
    drain(kAsy);
    EXPECT_TRUE(reaches(HMRS_HALTED, 1, 3000));
    EXPECT_EQ(record(), HMAPI_EV_BRDFAIL);
    EXPECT_EQ(boardInfo[1].netState, BM_NET_UNKNOWN);
}

TEST_F(Monitor, LoadThreadThatCannotStartIsRefusedAndLoadingEnds) {
    start({1}, "TIMER_LOAD 500\n");
    sim("bm 1 bootsilent");
    bmFailNextLoadThread = true;
    request(HMAPI_EV_LOAD);
    EXPECT_EQ(reply(), 1);
    EXPECT_TRUE(errHas("DEBUG:   bmLoad: Unable to create thread"));
    EXPECT_TRUE(reaches(HMRS_UNKNOWN));
    EXPECT_TRUE(reaches(HMRS_HALTED, 1, 3000));
}

TEST_F(Monitor, HeartbeatKeptAtTheDefaultPeriodAndLostOnSilence) {
    start({1}, "TIMER_HB 1000\n");
    drain(kAsy);
    // 3 s of 300 ms status messages: nothing lost.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(state(), HMRS_STARTED);
    EXPECT_EQ(err().find("BMGR_EV_HBTIMER"), std::string::npos);
    // Silence: BRDFAIL and Halted within TIMER_HB + the grace time and the tick.
    sim("bm 1 silent");
    const auto t0 = Clock::now();
    ASSERT_TRUE(reaches(HMRS_HALTED, 1, 1000 + kLossAllowance + 300));
    EXPECT_LE(Clock::now() - t0, std::chrono::milliseconds(1000 + kLossAllowance));
    int r;
    do {
        r = record(100);
    } while (r != -1 && r != HMAPI_EV_BRDFAIL);
    EXPECT_EQ(r, HMAPI_EV_BRDFAIL);
}

TEST_F(Monitor, MessageWithinTheGraceTimeKeepsTheBoard) {
    start({1}, "TIMER_HB 500\n");
    sim("bm 1 period 640"); // each status arrives 40..140 ms after the timer's expiry
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(state(), HMRS_STARTED);
    EXPECT_TRUE(errHas("BMGR_EV_HBTIMER*"));
}

TEST_F(Monitor, StatisticsRequestAndResponseBytes) {
    start({1});
    sim("bm 1 counters 0x01020304 0x0a0b0c0d 0x11223344 2");
    sim("bm 1 task 0 1 2 3 5 ISUP");
    sim("bm 1 task 1 0x10000000 0x20 0x30 6 SCCPTASK");
    request(HMAPI_EV_STATSREQ, 1, 1);
    HostEvent ev;
    ASSERT_TRUE(next(kCmd, ev));
    ASSERT_EQ(boardMsgs(1, 0xE7).size(), 1u);
    Bytes req(29, 0);
    bmFillStatsReq(req.data(), 1, kCmd, 1);
    qb::store_be16(&req[4], 29);
    EXPECT_EQ(qbsim::hex_text(boardMsgs(1, 0xE7)[0]), qbsim::hex_text(req));
    EXPECT_EQ(ev.code, HMAPI_EV_STATSRSP);
    ASSERT_EQ(ev.length, 28 + 2 * 24);
    EXPECT_EQ(ev.data[0], 12);
    EXPECT_EQ(qb::load_u32(ev.data + 8), kCmd);
    HmiBoardStatus st;
    std::memcpy(&st, ev.data + 12, ev.length - 12u);
    EXPECT_EQ(st.heartbeatsSent, 0x01020304u);
    EXPECT_EQ(st.heartbeatsReceived, 0x0a0b0c0du + 1); // the request itself counted
    EXPECT_EQ(st.linkState, 0x11223344u); // written little-endian by the board, passed on as it is
    EXPECT_EQ(st.taskCount, 2);
    EXPECT_EQ(st.networkState, 2);
    EXPECT_EQ(st.tasks[0].word[0], 1u);
    EXPECT_EQ(st.tasks[0].word[2], 3u);
    EXPECT_EQ(st.tasks[0].state, 5);
    EXPECT_EQ(std::string(st.tasks[0].name, 4), "ISUP");
    EXPECT_EQ(st.tasks[1].word[0], 0x10000000u);
    EXPECT_EQ(std::string(st.tasks[1].name, 8), "SCCPTASK");
    EXPECT_TRUE(errHas("DEBUG:   Stats received from board"));
}

TEST_F(Monitor, EveryStatisticsRequestGetsOneAnswer) {
    bmStatsTimeoutMs = 400;
    start({1});
    // The board never answers: refused once the wait is over.
    sim("bm 1 stats ignore");
    request(HMAPI_EV_STATSREQ, 1, 0);
    EXPECT_EQ(reply(3000), 1);
    // The board echoes another machine: dropped, then refused.
    sim("bm 1 stats id 0x434d4431");
    request(HMAPI_EV_STATSREQ, 1, 0);
    EXPECT_EQ(reply(3000), 1);
    EXPECT_TRUE(errHas("DEBUG:   Stats response without a request from board 1"));
    // The board answers after the wait: the late response is dropped, no second answer.
    sim("bm 1 stats late 700");
    request(HMAPI_EV_STATSREQ, 1, 0);
    EXPECT_EQ(reply(3000), 1);
    HostEvent ev;
    EXPECT_FALSE(next(kCmd, ev, 900));
    // A request outstanding when the board is halted: refused at once.
    bmStatsTimeoutMs = 10000;
    sim("bm 1 stats ignore");
    request(HMAPI_EV_STATSREQ, 1, 0);
    request(HMAPI_EV_HALT);
    int a = reply(2000), b = reply(2000);
    EXPECT_EQ(a + b, 1); // HALT 0, the statistics request 1, in either order
}

TEST_F(Monitor, StatisticsRequestWaitingInFailedIsAnsweredWhenTheBoardIsSilent) {
    bmStatsTimeoutMs = 1500;
    start({1}, "TIMER_HB 300\n");
    sim("bm 1 status 1 6 1");
    ASSERT_TRUE(reaches(HMRS_FAILED));
    sim("bm 1 stats ignore");
    sim("bm 1 silent");
    request(HMAPI_EV_STATSREQ, 1, 0);
    EXPECT_EQ(reply(4000), 1);
}

TEST_F(Monitor, MalformedBoardMessagesAreDropped) {
    start({1});
    sim("bm 1 silent");
    sim("task 1 25 silent");
    const std::string hdr = "1901 1900 ";
    // end <= start; a body beyond the bytes received; a short status; a short statistics response.
    for (const char *m : {"0019 0000 0005 0003 e6e60100000000000101 01",
                          "0019 0000 0000 00ff e6e60100000000000101 01",
                          "0016 0000 0000 000b e6e601000000000001 01",
                          "0020 0000 0000 0014 e8e801000000000044 4d 43 30 0000000000000000"}) {
        std::string hex = hdr + m;
        ASSERT_EQ(sim("inject 1 25 " + hex).substr(0, 2), "ok") << hex;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(state(), HMRS_STARTED);
    // A well-formed status with state 2 still moves the machine.
    ASSERT_EQ(sim("inject 1 25 " + qbsim::hex_text(qbsim::BoardMgrTask::status_message(1, 1, 2, 1))).substr(0, 2), "ok");
    EXPECT_TRUE(reaches(HMRS_BACKUP));
}

TEST_F(Monitor, StatusMessagesDriveLinkNetworkAndRole) {
    start({1});
    ASSERT_TRUE(waitFor([] { return boardInfo[1].linkState == BM_LINK_CONNECTED && boardInfo[1].netState == BM_NET_UP; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drain(kAsy);
    sim("bm 1 status 2 1 1");
    EXPECT_EQ(record(), HMAPI_EV_ISOLATED);
    sim("bm 1 status 2 1 2");
    EXPECT_EQ(record(), HMAPI_EV_NET_DOWN);
    sim("bm 1 status 1 1 2");
    EXPECT_EQ(record(), HMAPI_EV_CONNECTED);
    sim("bm 1 status 1 5 2");
    EXPECT_EQ(record(), HMAPI_EV_SHUTDN);
    EXPECT_TRUE(reaches(HMRS_SHUTDOWN));
    sim("bm 1 status 1 9 2");
    EXPECT_TRUE(errHas("HMI System error: DEBUG:   Unknown event from board"));
    // The status records of an event stream's opening: run state, link, network.
    HostEvent ev{};
    ev.code = HMAPI_EV_ASYNC;
    drain(kAsy);
    HsK_SendEvent(kAsy, BM_BRD0 + 1, &ev);
    EXPECT_EQ(record(), HMAPI_EV_SHUTDN);
    EXPECT_EQ(record(), HMAPI_EV_CONNECTED);
    EXPECT_EQ(record(), HMAPI_EV_NET_DOWN);
}

TEST_F(Monitor, StopStartAndABoardThatCannotOpen) {
    start({1, 5}, "", false, {1});
    ASSERT_TRUE(reaches(HMRS_STARTED, 1));
    // Board 5 is not in the simulator: its INSERT fails to open, it stays Stopped.
    EXPECT_TRUE(errHas("ERROR:   chna_open error while opening channel to QB board 5"));
    EXPECT_EQ(state(5), HMRS_STOPPED);
    request(HMAPI_EV_START, 5);
    EXPECT_EQ(reply(5000, 5), 1);
    EXPECT_EQ(state(5), HMRS_STOPPED);
    // Board 1: STOP closes, START reopens.
    request(HMAPI_EV_STOP);
    EXPECT_EQ(reply(), 0);
    EXPECT_TRUE(reaches(HMRS_STOPPED));
    EXPECT_EQ(boardInfo[1].channel, -1);
    request(HMAPI_EV_STOP);
    EXPECT_EQ(reply(), 0);
    request(HMAPI_EV_START);
    EXPECT_EQ(reply(), 0);
    EXPECT_TRUE(reaches(HMRS_STARTED));
}

TEST_F(Monitor, ResetEventToMainReReadsLevelsAndTimers) {
    start({1}, "TIMER_HB 1000\nTIMER_LOAD 600\n");
    bmHbTime = 4321;
    bmLoadTime = 1234;
    bmTraceLevel = 0;
    HostEvent ev{};
    ev.code = HMAPI_EV_RESET;
    ASSERT_EQ(HsK_SendEvent(kCmd, BM_MAIN, &ev), 0);
    EXPECT_TRUE(waitFor([] { return bmHbTime == 1000 && bmLoadTime == 600 && bmTraceLevel == 1; }));
    EXPECT_TRUE(errHas("EVENT:RESET")) << err();
    // Any other code to MAIN is warned about.
    ev.code = 77;
    ASSERT_EQ(HsK_SendEvent(kCmd, BM_MAIN, &ev), 0);
    EXPECT_TRUE(errHas("WARNING: Internal Error 332: Unknown event 77 from: CMD0 to: MAIN"));
}

TEST_F(Monitor, ThirtyTwoBoardsAtOnce) {
    std::vector<int> all;
    for (int b = 1; b <= 32; ++b)
        all.push_back(b);
    start(all);
    for (int b = 1; b <= 32; ++b)
        EXPECT_EQ(state(b), HMRS_STARTED) << b;
    sim("bm 17 silent");
    EXPECT_TRUE(reaches(HMRS_HALTED, 17, 3000));
    EXPECT_EQ(state(16), HMRS_STARTED);
}

// --- the HMI server, through the HMI client and through a raw libips peer ---

TEST_F(Monitor, HmiCommandsReachTheBoardMachine) {
    testMachines = false;
    start({1});
    HmiChannelObject ch = command(1);
    EXPECT_EQ(hmiSendCommand(&ch, HMAPI_EV_PRIMARY), 0);
    EXPECT_TRUE(reaches(HMRS_PRIMARY));
    EXPECT_FALSE(boardMsgs(1, 0xE0).empty());
    EXPECT_EQ(hmiSendCommand(&ch, HMAPI_EV_STANDALONE), HMI_ERR_REFUSED);
    sim("bm 1 counters 7 8 2 1");
    sim("bm 1 task 0 1 2 3 4 TCAP");
    sim("bm 1 task 1 5 6 7 8 SCCP");
    HmiBoardStatus st;
    ASSERT_EQ(hmiSendStatsCommand(&ch, &st, 0), 0);
    EXPECT_EQ(st.heartbeatsSent, 7u);
    EXPECT_EQ(st.linkState, 2u);
    EXPECT_EQ(st.taskCount, 2);
    EXPECT_EQ(st.tasks[1].word[2], 7u);
    EXPECT_EQ(std::string(st.tasks[1].name, 4), "SCCP");
    EXPECT_EQ(st.tasks[2].state, 0); // beyond the two entries: zero
    ts.sim().clear_log();
    EXPECT_EQ(hmiSendCommand(&ch, HMAPI_EV_HALT), 0);
    EXPECT_TRUE(reaches(HMRS_HALTED));
    EXPECT_EQ(hmiSendStatsCommand(&ch, &st, 0), HMI_ERR_REFUSED);
    // RESET is answered by nobody; the stream reads on and answers the next request.
    EXPECT_EQ(hmiSendCommand(&ch, HMAPI_EV_RESET), HMI_ERR_TIMEOUT);
    EXPECT_EQ(hmiSendCommand(&ch, HMAPI_EV_HALT), 0);
    hmiClose(static_cast<uint16_t>(ch.connection));
}

TEST_F(Monitor, HmiLoadEndToEnd) {
    testMachines = false;
    start({1}, "SS7LOAD_FILE1 \"" + std::string(QBSIMCTL_PATH) + " bm 1 boot\"\n");
    sim("bm 1 bootsilent");
    HmiChannelObject ch = command(1);
    const auto t0 = Clock::now();
    EXPECT_EQ(hmiSendCommand(&ch, HMAPI_EV_LOAD), 0);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_TRUE(reaches(HMRS_LOADING, 1, 100) || reaches(HMRS_UNKNOWN, 1, 100) || reaches(HMRS_STARTED, 1, 100));
    EXPECT_TRUE(reaches(HMRS_STARTED, 1, 5000)); // the load command booted the board
    hmiClose(static_cast<uint16_t>(ch.connection));
}

TEST_F(Monitor, HmiEventStreamsGetTheStateThenEveryRecordOfTheirBoards) {
    testMachines = false;
    start({3, 4});
    ASSERT_TRUE(waitFor([] {
        return boardInfo[3].linkState == BM_LINK_CONNECTED && boardInfo[3].netState == BM_NET_UP &&
               boardInfo[4].linkState == BM_LINK_CONNECTED && boardInfo[4].netState == BM_NET_UP;
    }));
    uint16_t all, three;
    pollfd *allWait = nullptr, *threeWait = nullptr;
    ASSERT_EQ(hmiRegStatusEvent(&all, &allWait, 255), 0);
    ASSERT_EQ(hmiRegStatusEvent(&three, &threeWait, 3), 0);
    auto first = records(all, allWait);
    // Each board's run state, link and network: Started, connected, up.
    for (int b : {3, 4})
        for (int code : {HMAPI_EV_STARTED, HMAPI_EV_CONNECTED, HMAPI_EV_NET_UP})
            EXPECT_NE(std::find(first.begin(), first.end(), std::make_pair(code, b)), first.end()) << code << " " << b;
    EXPECT_EQ(records(three, threeWait), (std::vector<std::pair<int, int>>{{11, 3}, {6, 3}, {8, 3}}));
    sim("bm 4 status 1 1 2");
    sim("bm 3 status 2 1 1");
    sim("bm 3 status 2 1 2");
    sim("bm 3 status 1 1 2");
    // Board 3's stream: its records in order, none of board 4.
    EXPECT_EQ(records(three, threeWait),
              (std::vector<std::pair<int, int>>{{HMAPI_EV_ISOLATED, 3}, {HMAPI_EV_NET_DOWN, 3}, {HMAPI_EV_CONNECTED, 3}}));
    auto later = records(all, allWait);
    EXPECT_NE(std::find(later.begin(), later.end(), std::make_pair(int{HMAPI_EV_NET_DOWN}, 4)), later.end());
    hmiClose(all);
    hmiClose(three);
}

// A raw peer: what a client of the library never sends.
struct Raw {
    IpsHandle s = 0;
    explicit Raw(uint16_t port) { EXPECT_EQ(ipsIPCCreateConnectorStream(0, port, 1, 3000, &s), 0); }
    ~Raw() { ipsIPCDestroyStream(s); }
    int write(const Bytes &b) { return ipstest::write_message(s, b, 3000); }
    // The next message, or: empty and closed (-6), or empty on silence (-1).
    Bytes read(int &result, int ms = 3000) { return ipstest::read_message(s, result, ms); }
};

Bytes hdr(uint8_t code, uint8_t seq, uint8_t board, bool magic = true) {
    return {code, 0, seq, board, static_cast<uint8_t>(magic ? 'H' : 'X'), 'M', 0, 0};
}

TEST_F(Monitor, HmiServerRules) {
    testMachines = false;
    start({1});
    int r;
    {   // No "HM": closed, nothing written.
        Raw p(port);
        ASSERT_EQ(p.write(hdr(21, 0, 1, false)), 0);
        EXPECT_TRUE(p.read(r).empty());
        EXPECT_EQ(r, IPS_CLOSED);
    }
    {   // A board that is not configured: closed.
        Raw p(port);
        ASSERT_EQ(p.write(hdr(21, 0, 9)), 0);
        p.read(r);
        EXPECT_EQ(r, IPS_CLOSED);
        EXPECT_TRUE(errHas("ERROR:   Internal Error 214: Error sending event [9]"));
    }
    {   // An opening with byte 0 = 14 is a command stream; code 31 is answered 1 by the stream with
        // the request's byte 3; the board stays supervised.
        Raw p(port);
        ASSERT_EQ(p.write(hdr(14, 0, 1)), 0);
        ASSERT_EQ(p.write(hdr(31, 77, 1)), 0);
        EXPECT_EQ(p.read(r), (Bytes{1, 0, 77, 1, 'H', 'M', 0, 0}));
        // A request for another board that is not configured: answered 1.
        ASSERT_EQ(p.write(hdr(17, 78, 6)), 0);
        EXPECT_EQ(p.read(r), (Bytes{1, 0, 78, 6, 'H', 'M', 0, 0}));
        // A status request without its payload byte: reset 0 to the board.
        ASSERT_EQ(p.write(hdr(16, 79, 1)), 0);
        Bytes rsp = p.read(r);
        ASSERT_GE(rsp.size(), 12u);
        EXPECT_EQ(rsp[0], 12);
        EXPECT_EQ(rsp[2], 79);
        EXPECT_EQ(boardMsgs(1, 0xE7).back()[25], 0);
        // Without "HM" a request is skipped and the stream reads on.
        ASSERT_EQ(p.write(hdr(17, 80, 1, false)), 0);
        ASSERT_EQ(p.write(hdr(17, 81, 1)), 0);
        EXPECT_EQ(p.read(r), (Bytes{0, 0, 81, 1, 'H', 'M', 0, 0}));
        // 14 ends the stream without a reply.
        ASSERT_EQ(p.write(hdr(14, 82, 1)), 0);
        EXPECT_TRUE(p.read(r).empty());
        EXPECT_EQ(r, IPS_CLOSED);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(state(1), HMRS_PRIMARY);
}

TEST_F(Monitor, HmiSixteenStreamsOfAKind) {
    testMachines = false;
    start({1});
    std::vector<std::unique_ptr<Raw>> streams;
    int r;
    for (int i = 0; i < 16; ++i) {
        streams.push_back(std::make_unique<Raw>(port));
        ASSERT_EQ(streams.back()->write(hdr(21, 0, 1)), 0);
    }
    // Each of the 16 is served.
    for (auto &p : streams) {
        ASSERT_EQ(p->write(hdr(29, 5, 1)), 0);
        EXPECT_EQ(p->read(r), (Bytes{0, 0, 5, 1, 'H', 'M', 0, 0}));
    }
    Raw extra(port);
    ASSERT_EQ(extra.write(hdr(21, 0, 1)), 0);
    extra.read(r);
    EXPECT_EQ(r, IPS_CLOSED);
    EXPECT_TRUE(errHas("Could not register the command machine"));
    // One ends: its id is free again.
    streams.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Raw again(port);
    ASSERT_EQ(again.write(hdr(21, 0, 1)), 0);
    ASSERT_EQ(again.write(hdr(29, 6, 1)), 0);
    EXPECT_EQ(again.read(r), (Bytes{0, 0, 6, 1, 'H', 'M', 0, 0}));
}

} // namespace
