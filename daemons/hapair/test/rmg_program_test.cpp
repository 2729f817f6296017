// hapair as a running program, for what its mate link does at start-up: without options there is
// none, the mate named by the ports alone is the local host, and a mate name that does not resolve
// ends the program (in a network namespace of its own, so that the lookup cannot leave the
// machine). Each test runs its own simulator and boardmond, whose HMI service hapair opens before
// it opens the link.
#include "rmg_udp_peer.h"

#include "ips_testport.h"
#include "qbsim_testenv.h"
#include "tasks/board_mgr.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using rmgtest::Bytes;

#if defined(HAPAIR_PATH) && defined(BOARDMOND_PATH)

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts a program with its standard input from inFd (-1: /dev/null) and its output to a file.
pid_t spawn(const char *path, const std::vector<std::string> &args, int inFd, const std::string &out)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = inFd >= 0 ? inFd : ::open("/dev/null", O_RDONLY);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(path, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits (at most 10 s) until a TCP connection to the loopback port succeeds.
bool wait_listening(uint16_t port)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // boardmond still starting
    }
    return false;
}

// The local addresses ("0100007F:06A4", hex as the kernel lists them) of the UDP sockets that a
// process holds; those bound to any interface ("00000000:...") are of its own mate link, the
// others descriptors that it inherited from the test.
std::vector<std::string> udp_sockets(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::map<std::string, std::string> local;  // inode -> local address
    std::istringstream table(file_text(proc + "/net/udp"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream f(line);
        std::string slot, addr, rem, st, queues, timer, retr, uid, timeout, inode;
        if (f >> slot >> addr >> rem >> st >> queues >> timer >> retr >> uid >> timeout >> inode)
            local[inode] = addr;
    }
    std::vector<std::string> out;
    for (int fd = 0; fd < 1024; ++fd) {
        char link[64] = "";
        const ssize_t n = readlink((proc + "/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        if (n <= 9 || std::strncmp(link, "socket:[", 8) != 0)
            continue;
        const auto it = local.find(std::string(link + 8, static_cast<size_t>(n) - 9));
        if (it != local.end())
            out.push_back(it->second);
    }
    return out;
}

bool any_interface(const std::string &addr) { return addr.rfind("00000000:", 0) == 0; }

// A simulator with board 1, and boardmond on a free HMI port.
class RmgProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(port_ = ipstest::use_free_port(), 0);
        ts_.sim().set_registered_task(qbsim::kBoardMgrChannel, true);
        ASSERT_TRUE(ts_.sim().add_board(qbsim::TestSim::board(1)));
        ASSERT_TRUE(ts_.start());
        std::ofstream(ts_.dir() + "/hmi.cfg") << "ALARM_LEVEL 3\nBOARD_NUMBER1 1\n";
    }
    void TearDown() override
    {
        stop(hapair_);
        stop(monitor_);
        if (in_ >= 0)
            close(in_);
    }
    static void stop(pid_t &pid)
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    void startMonitor()
    {
        monitor_ = spawn(BOARDMOND_PATH, {"boardmond", "-d", "-c", ts_.dir() + "/hmi.cfg"}, -1, ts_.dir() + "/bm.out");
        ASSERT_TRUE(wait_listening(port_)) << file_text(ts_.dir() + "/bm.out");
    }
    // hapair with its console on a pipe of ours; returns once the console has answered an empty line.
    void startHapair(const std::vector<std::string> &args)
    {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        in_ = p[1];
        std::vector<std::string> argv = {"hapair"};
        argv.insert(argv.end(), args.begin(), args.end());
        hapair_ = spawn(HAPAIR_PATH, argv, p[0], out());
        close(p[0]);
        ASSERT_EQ(write(in_, "\n", 1), 1);
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (file_text(out()).find("RMGR>") == std::string::npos) {
            ASSERT_LT(Clock::now(), end) << "no console: " << file_text(out());
            ASSERT_EQ(waitpid(hapair_, nullptr, WNOHANG), 0) << "hapair ended: " << file_text(out());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::string out() const { return ts_.dir() + "/hapair.out"; }

    uint16_t port_ = 0;
    qbsim::TestSim ts_;
    pid_t monitor_ = -1, hapair_ = -1;
    int in_ = -1;
};

TEST_F(RmgProgram, TheMateNamedByThePortsIsTheLocalHost)
{
    rmgtest::Peer mate;
    ASSERT_NE(mate.port, 0);
    uint16_t local = 0;
    {
        const rmgtest::Peer probe;  // a port free now, for hapair's own socket
        local = probe.port;
    }
    ASSERT_NE(local, 0);
    startMonitor();
    startHapair({"-l", std::to_string(local), "-p", std::to_string(mate.port)});
    // The board reports its state; the controller asks the mate to activate it, from the local port.
    sockaddr_in from{};
    const Bytes got = mate.receive(10000, &from);
    ASSERT_EQ(got.size(), 16u) << file_text(out());
    EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "RGMR");
    uint32_t type;
    std::memcpy(&type, &got[4], 4);
    EXPECT_EQ(type, 0x20002021u) << "not ACTVRQST";
    EXPECT_EQ(got[9], 1) << "not from node 1";
    EXPECT_EQ(ntohs(from.sin_port), local);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    char bound[16];
    snprintf(bound, sizeof bound, "00000000:%04X", local);
    const std::vector<std::string> sockets = udp_sockets(hapair_);
    EXPECT_EQ(std::count(sockets.begin(), sockets.end(), bound), 1)
        << "the link's socket, on the local port of any interface";
}

TEST_F(RmgProgram, WithoutOptionsThereIsNoMateLink)
{
    startMonitor();
    startHapair({});
    const std::vector<std::string> sockets = udp_sockets(hapair_);
    EXPECT_EQ(std::count_if(sockets.begin(), sockets.end(), any_interface), 0) << file_text(out());
    EXPECT_EQ(file_text(out()).find("ERROR"), std::string::npos) << file_text(out());
}

// In a namespace of its own with only the loopback: boardmond and hapair run there.
TEST_F(RmgProgram, AMateNameThatDoesNotResolveEndsTheProgram)
{
    const std::string bmOut = ts_.dir() + "/bm.out";
    const std::vector<std::string> bmArgs = {"boardmond", "-d", "-c", ts_.dir() + "/hmi.cfg"};
    const std::vector<std::string> args = {"hapair", "-m10.1.2.3", "foo"};
    const std::string hapairOut = out();
    const uint16_t port = port_;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0)
            _exit(77);
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        if (ioctl(s, SIOCGIFFLAGS, &ifr) != 0)
            _exit(78);
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0)
            _exit(78);
        close(s);
        const pid_t bm = spawn(BOARDMOND_PATH, bmArgs, -1, bmOut);
        if (!wait_listening(port))
            _exit(79);
        const pid_t hp = spawn(HAPAIR_PATH, args, -1, hapairOut);
        int status = 0;
        waitpid(hp, &status, 0);
        kill(bm, SIGKILL);
        waitpid(bm, nullptr, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "a network namespace cannot be made here (unshare failed)";
    ASSERT_NE(WEXITSTATUS(status), 78) << "the namespace's loopback does not come up";
    ASSERT_NE(WEXITSTATUS(status), 79) << "no HMI server: " << file_text(bmOut);
    EXPECT_EQ(WEXITSTATUS(status), 1) << file_text(hapairOut);
    EXPECT_NE(file_text(hapairOut).find("ERROR: invalid mate IP address/host name [foo]\n"), std::string::npos)
        << file_text(hapairOut);
}

#else

TEST(RmgProgram, NeedsHapairAndBoardmond) { GTEST_SKIP() << "hapair or boardmond is not built in this tree"; }

#endif

}  // namespace
