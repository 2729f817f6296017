// Hot swap of the real boardmond program: the simulator runs in the test, the daemon as a child
// process that finds the hot-swap library stand-in on LD_LIBRARY_PATH (or finds none), and the
// test follows the boards through the simulator's hot-swap bay, its call log, the daemon's output
// and HMI event streams of the client library.
#include "hmi_client.h"
#include "ips.h"
#include "ips_testport.h"
#include "qbsim_testenv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using Records = std::vector<std::pair<int, int>>; // (code, board)

// Checks the predicate before the clock, so it runs at least once even with ms 0, and a condition
// that comes true during the last 10 ms sleep still counts.
template <class Pred> bool waitFor(Pred pred, int ms = 8000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A test calls boards() first, which starts the simulator, and then run(), which forks the daemon
// against it. Everything after that is observed from outside: the files out and err in the
// simulator's directory, the simulator's two logs and the client's event streams.
class Hotswap : public ::testing::Test {
protected:
    // Mutable so that the const helpers called() and opened() can reach the simulator through it.
    mutable qbsim::TestSim ts;
    // -1 means there is no child to clean up. A test that reaps the daemon itself must put -1
    // back, or TearDown() would signal a process id that may already belong to another process.
    pid_t daemon = -1;

    std::string path(const std::string &name) const { return ts.dir() + "/" + name; }

    uint16_t port = 0;

    void SetUp() override { hmiWaitMs = 3000; }

    void TearDown() override {
        // The guard matters: kill() with -1 would signal every process this user may signal, and
        // with 0 the test's own process group.
        if (daemon > 0) {
            kill(daemon, SIGKILL);
            // Reaps the child, so it is gone before the simulator in ts is destroyed.
            waitpid(daemon, nullptr, 0);
        }
    }

    // Simulated boards, each with its slot (state 7 unless the test changes it).
    void boards(const std::vector<int> &numbers) {
        ts.sim().set_registered_task(25, true);
        // The boards must be in the simulator before it starts. The helper returns void because
        // the ASSERT macros need that.
        for (int b : numbers)
            ASSERT_TRUE(ts.sim().add_board(qbsim::TestSim::board(static_cast<uint32_t>(b))));
        ASSERT_TRUE(ts.start());
        port = ipstest::use_free_port();
    }

    // Runs boardmond -d on these configured boards; libDir "" runs it without the library.
    void run(const std::vector<int> &configured, const std::string &libDir) {
        std::string cfg = "ALARM_LEVEL 3\nTRACE ON\n";
        // The keys count from 1 whatever the board numbers are: {1, 2} gives BOARD_NUMBER1 1 and
        // BOARD_NUMBER2 2.
        for (size_t i = 0; i < configured.size(); ++i)
            cfg += "BOARD_NUMBER" + std::to_string(i + 1) + " " + std::to_string(configured[i]) + "\n";
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before the daemon starts.
        std::ofstream(path("hmi.cfg")) << cfg;
        std::vector<std::string> env;
        // Drops an inherited LD_LIBRARY_PATH, so that only libDir decides which library directory
        // the daemon gets. The 16 is the length of the prefix including the equals sign.
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)
                env.push_back(*e);
        if (!libDir.empty())
            env.push_back("LD_LIBRARY_PATH=" + libDir);
        // These pointers refer into the strings of env, so they are taken only once env is
        // complete; a later push_back could move the strings.
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string prog = BOARDMOND_PATH, d = "-d", c = "-c", file = path("hmi.cfg");
        char *argv[] = {prog.data(), d.data(), c.data(), file.data(), nullptr};
        // O_TRUNC empties the file for a second run() in the same test, so a message of the
        // previous daemon cannot satisfy has(). O_CLOEXEC drops this descriptor at the exec, while
        // the dup2() copies on 1 and 2 stay open.
        const int out = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(out, 0);
        ASSERT_GE(err, 0);
        daemon = fork();
        if (daemon == 0) {
            dup2(out, 1);
            dup2(err, 2);
            execve(argv[0], argv, envp.data());
            // Reached only if execve() failed. _exit() skips the exit handlers and stdio buffers
            // the child inherited from the test process.
            _exit(127);
        }
        close(out);
        close(err);
        ASSERT_GT(daemon, 0);
        // The banner shows only that the program runs; tests wait separately for boards with
        // started().
        ASSERT_TRUE(has("out", "HMI: SS7 Monitor version 1.0")) << text("out");
    }

    std::string text(const std::string &name) const {
        // Reopens the file on each call because the daemon keeps writing to it. A file that cannot
        // be opened reads as an empty string.
        std::ifstream in(path(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool has(const std::string &name, const std::string &what, int ms = 8000) const {
        return waitFor([&] { return text(name).find(what) != std::string::npos; }, ms);
    }
    // A trace line of the board machine with this event.
    bool traced(int board, const std::string &event) const {
        // Looks at the output as it is now, without waiting. The text " STATE:" right after the
        // number keeps board 1 from matching a line of board 12. The event is matched as a prefix
        // of what follows EVENT:.
        std::istringstream in(text("err"));
        for (std::string line; std::getline(in, line);)
            if (line.find("BRD" + std::to_string(board) + " STATE:") != std::string::npos &&
                line.find("EVENT:" + event) != std::string::npos)
                return true;
        return false;
    }
    bool started(int board, int ms = 8000) const {
        return waitFor([&] { return traced(board, "HMAPI_EV_STARTED"); }, ms);
    }
    bool called(const std::string &call, int ms = 8000) const {
        return waitFor([&] {
            // Takes one copy of the log per poll, so both iterators belong to the same vector. The
            // whole entry must match, arguments included.
            const auto calls = ts.sim().hotswap_calls();
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        }, ms);
    }
    // Whether the daemon opened a stream of the board.
    bool opened(int board) const {
        // An entry of whatever kind counts, as long as it names the board.
        for (const auto &e : ts.sim().log())
            if (e.board == board)
                return true;
        return false;
    }

    // The records of an event connection that come within ms of each other.
    static Records records(uint16_t index, pollfd *wait, int ms = 2000) {
        Records out;
        // Waits up to ms for the first records, then 300 ms for each further batch. With ms 2000 a
        // silent stream costs two seconds, while one that delivers at once returns about 300 ms
        // after its last batch.
        while (ipsIPCWait(wait, out.empty() ? ms : 300) == 0) {
            uint8_t codes[16], brds[16];
            // Holds the capacity on the way in and the number of records on the way out, so it is
            // set again for each batch.
            int count = 16;
            if (hmiGetStatusEvent(index, codes, brds, &count) != 0)
                break;
            for (int i = 0; i < count; ++i)
                out.emplace_back(codes[i], brds[i]);
        }
        return out;
    }
    static bool hasRecord(const Records &r, int code, int board) {
        return std::find(r.begin(), r.end(), std::make_pair(code, board)) != r.end();
    }
};

const std::string kLib = HOTSWAP_LIB_DIR;
const std::string kLibNoPrint = HOTSWAP_LIB_DIR "/noprint";

TEST_F(Hotswap, WithoutTheLibraryEveryConfiguredBoardOpens) {
    boards({1, 2});
    ts.sim().hotswap_set_state(2, 1); // an empty slot means nothing without the library
    run({1, 2}, "");
    EXPECT_TRUE(has("err", "HMI System error: Unable to load hotswap.dll, HotSwap functionality disabled"));
    EXPECT_TRUE(started(1));
    EXPECT_TRUE(started(2));
    EXPECT_TRUE(traced(1, "HMAPI_EV_INSERT"));
    // Checked after both boards have started, when the daemon has passed its start-up decision
    // about the slots.
    EXPECT_TRUE(ts.sim().hotswap_calls().empty());
}

TEST_F(Hotswap, LibraryThatCannotServeLeavesHotSwapOff) {
    struct Case {
        const char *what;
        std::string libDir;
        bool failInit;
        const char *message;
    } cases[] = {
        {"no hotswapPrintMessage", kLibNoPrint, false, "HMI System error: GetProcAddress(hotswapPrintMessage) failed"},
        {"a failing initialise", kLib, true, "HMI System error: Hot Swap Service not available (hotswapInitialize)"},
    };
    boards({1, 2});
    ts.sim().hotswap_set_state(2, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts.sim().hotswap_fail_init(c.failInit);
        // The simulator serves both cases, so the log is emptied for calls[0] to be this case's
        // call.
        ts.sim().clear_hotswap_calls();
        run({1, 2}, c.libDir);
        EXPECT_TRUE(has("err", c.message)) << text("err");
        // Hot swap off: both boards count as present, the empty slot too.
        EXPECT_TRUE(started(1));
        EXPECT_TRUE(started(2));
        const auto calls = ts.sim().hotswap_calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], "hotswapInitialize HMI 04020000000000000000000000000000 0");
        EXPECT_EQ(calls.size(), 1u); // nothing after a failed load
        // Ends this daemon before the next round, because run() overwrites the process id.
        kill(daemon, SIGKILL);
        waitpid(daemon, nullptr, 0);
        daemon = -1;
    }
}

TEST_F(Hotswap, PresentBoardsOpenAtStartInsertedOnesThreeSecondsAfterTheirMessage) {
    boards({1, 2, 3});
    ts.sim().hotswap_set_state(2, 1); // empty slot
    ts.sim().hotswap_set_state(3, 5); // a board in its slot, not ready
    run({1, 2, 3}, kLib);
    EXPECT_TRUE(started(1));
    const std::string slot1 = std::to_string(ts.sim().hotswap_slot(1));
    // Slot and board numbers must differ here, or the checks below could not tell a translated
    // slot from a board number passed through.
    EXPECT_NE(slot1, "1");
    // Waiting for board 3's query means the start-up checks have reached the last board before the
    // log is read.
    EXPECT_TRUE(called("hotswapQueryNegotiationState " + std::to_string(ts.sim().hotswap_slot(3))));
    const auto calls = ts.sim().hotswap_calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "hotswapInitialize HMI 04020000000000000000000000000000 0");
    EXPECT_EQ(calls[1], "hotswapQuerySlotByIdentData 1 qbpci");
    EXPECT_EQ(calls[2], "hotswapQueryNegotiationState " + slot1);
    EXPECT_TRUE(called("hotswapGetMessage -1"));
    // Boards 2 and 3 stay Stopped: no INSERT, no stream opened.
    EXPECT_FALSE(traced(2, "HMAPI_EV_INSERT"));
    EXPECT_FALSE(traced(3, "HMAPI_EV_INSERT"));
    EXPECT_FALSE(opened(2));
    EXPECT_FALSE(opened(3));

    // Taken before the command, so the measured time cannot come out shorter than the daemon's own
    // delay.
    const auto t0 = Clock::now();
    ASSERT_EQ(ts.sim().command("hotswap insert 2"), "ok");
    ASSERT_TRUE(waitFor([&] { return traced(2, "HMAPI_EV_INSERT"); }, 8000)) << text("err");
    EXPECT_GE(Clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(called("hotswapQuerySlotInfo " + std::to_string(ts.sim().hotswap_slot(2))));
    EXPECT_TRUE(called("hotswapBoardPrepared " + std::to_string(ts.sim().hotswap_slot(2))));
    EXPECT_TRUE(started(2));
    EXPECT_FALSE(opened(3));
}

TEST_F(Hotswap, InsertedBoardNotConfiguredIsForeign) {
    boards({1, 2});
    ts.sim().hotswap_set_state(2, 1);
    run({1}, kLib);
    EXPECT_TRUE(started(1));
    EXPECT_TRUE(called("hotswapGetMessage -1"));
    ASSERT_EQ(ts.sim().command("hotswap insert 2"), "ok");
    const std::string slot2 = std::to_string(ts.sim().hotswap_slot(2));
    // Waits for the daemon's verdict first; only then does a missing hotswapBoardPrepared mean
    // anything.
    EXPECT_TRUE(called("hotswapForeignBoard " + slot2));
    const auto calls = ts.sim().hotswap_calls();
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "hotswapBoardPrepared " + slot2), calls.end());
    EXPECT_FALSE(opened(2));
}

TEST_F(Hotswap, ExtractionRequestReachesTheStreamsOfTheBoardAndMessagesWithoutSlotInformationAreSkipped) {
    boards({1, 2});
    run({1, 2}, kLib);
    ASSERT_TRUE(started(1));
    ASSERT_TRUE(started(2));
    ASSERT_TRUE(called("hotswapGetMessage -1"));
    // The HMI server may listen only after the boards have started.
    ASSERT_TRUE(waitFor([this] { return ipstest::listening(port); })) << "no HMI server on port " << port;
    uint16_t all, one, two;
    pollfd *allWait = nullptr, *oneWait = nullptr, *twoWait = nullptr;
    ASSERT_EQ(hmiRegStatusEvent(&all, &allWait, 255), 0);
    ASSERT_EQ(hmiRegStatusEvent(&one, &oneWait, 1), 0);
    ASSERT_EQ(hmiRegStatusEvent(&two, &twoWait, 2), 0);
    // Drains the opening records, which would otherwise break the exact comparisons below.
    records(all, allWait); // each board's state at the opening
    records(one, oneWait);
    records(two, twoWait);

    ASSERT_EQ(ts.sim().command("hotswap extract 1"), "ok");
    EXPECT_EQ(records(one, oneWait), (Records{{27, 1}}));
    EXPECT_TRUE(hasRecord(records(all, allWait, 500), 27, 1));
    EXPECT_TRUE(records(two, twoWait, 500).empty());

    // A message of a slot without slot information: skipped, it names no board.
    ASSERT_EQ(ts.sim().command("hotswap message 999 9"), "ok");
    EXPECT_TRUE(has("err", "HMI System error: hotswapQuerySlotInfo() failed"));
    EXPECT_TRUE(has("err", "EVENT:hotswapQuerySlotInfo failed"));
    EXPECT_TRUE(records(all, allWait, 700).empty());
    // Other kinds are ignored; the next extraction request still comes through.
    ASSERT_EQ(ts.sim().command("hotswap message " + std::to_string(ts.sim().hotswap_slot(2)) + " 5"), "ok");
    ASSERT_EQ(ts.sim().command("hotswap extract 2"), "ok");
    EXPECT_EQ(records(two, twoWait), (Records{{27, 2}}));
    // The exact match also shows that the message of kind 5 left no record on this stream.
    EXPECT_EQ(records(all, allWait, 500), (Records{{27, 2}}));
    hmiClose(all);
    hmiClose(one);
    hmiClose(two);
}

TEST_F(Hotswap, FailedMessageWaitEndsTheDaemon) {
    boards({1});
    run({1}, kLib);
    ASSERT_TRUE(started(1));
    ASSERT_TRUE(called("hotswapGetMessage -1"));
    ts.sim().clear_log();
    ASSERT_EQ(ts.sim().command("hotswap failwait"), "ok");
    EXPECT_TRUE(has("err", "HMI System error: hotswapGetMessage() failed"));
    EXPECT_TRUE(has("err", "EVENT:hotswapGetMessage failed"));
    EXPECT_TRUE(has("err", "HOTSWAP thread exiting"));
    EXPECT_TRUE(called("hotswapClose"));
    int status = -1;
    // With WNOHANG, waitpid() returns 0 while the daemon runs and its id once it has ended. That
    // successful call also reaps it, and waitFor() stops there.
    ASSERT_TRUE(waitFor([&] { return waitpid(daemon, &status, WNOHANG) == daemon; }, 10000)) << text("err");
    daemon = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The daemon has exited, so its output is complete and one read is enough.
    const std::string err = text("err");
    EXPECT_NE(err.find("Thread failed/waitEvent signaled, stopping HMI"), std::string::npos);
    EXPECT_NE(err.find("HMI exiting"), std::string::npos);
    // The board's channel was closed by its machine's shutdown row.
    bool closed = false;
    for (const auto &e : ts.sim().log())
        closed = closed || (e.kind == "close" && e.board == 1);
    EXPECT_TRUE(closed);
}

} // namespace
