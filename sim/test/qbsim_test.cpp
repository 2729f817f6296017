// The simulator and the driver stand-in together, driven through the qbdrv calls as libchn drives
// them: each test runs its own simulator in its own directory.
#include "qbdrv.h"
#include "qbdrv_prim.h"
#include "qbdrv_wire.h"
#include "qbsim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using qbsim::Bytes;
using qbsim::LogEntry;
using qbsim::Node;

// Runs the simulator end to end: the fixture starts a Sim in a temporary directory, names it in
// QB_SIM_DIR, and the qbdrv calls then reach its boards through that directory. A typical test
// puts a control part, polls, takes the answer and compares its words, then checks the simulator's
// side through its log, task records or commands. A stream has to be attached and bound before
// messages are routed to it. The last tests do without the fixture: one plays the board end of the
// socket itself, one parses board files, and one runs the daemon and its client as processes.
constexpr uint32_t kEcho = 0x40; // board-side channel of the generic task the tests talk to
constexpr uint32_t kHost = 0x11; // host-side channel the synchronous streams bind

// Gives word i in host order, or 0 when the buffer ends before it: word 3 needs 16 bytes. A
// missing word therefore reads like a zero word, so a check for 0 does not prove that an answer
// came.
uint32_t word(const Bytes &b, size_t i) {
    uint32_t w = 0;
    if (b.size() >= 4 * i + 4)
        std::memcpy(&w, b.data() + 4 * i, 4);
    return w;
}

// A control part of len bytes holding w0, w1, ... (the rest zero).
Bytes ctl(std::vector<uint32_t> w, size_t len = DRV_CTL_FULL) {
    Bytes b(len, 0);
    // Words that do not fit whole into len are left out: with len 10, words 0 and 1 are copied and
    // word 2, which would end at byte 12, is not.
    for (size_t i = 0; i < w.size() && 4 * i + 4 <= len; ++i)
        std::memcpy(b.data() + 4 * i, &w[i], 4);
    return b;
}

// A board message as it travels: PacketHeader {source, destination} in host order, length big-endian.
Bytes board_msg(uint16_t src, uint16_t dst, const Bytes &body) {
    Bytes m(8 + body.size(), 0);
    std::memcpy(&m[0], &src, 2);
    std::memcpy(&m[2], &dst, 2);
    // The length counts the 8-byte header too: a body of 5 bytes gives 13, stored as 00 0d. Bytes
    // 6 and 7 stay zero. The field has 16 bits, so a body must stay within 65527 bytes.
    m[4] = static_cast<uint8_t>(m.size() >> 8);
    m[5] = static_cast<uint8_t>(m.size());
    std::copy(body.begin(), body.end(), m.begin() + 8);
    return m;
}

// The board goes in the high byte and the channel in the low one: board 1, channel 0x40 gives
// 0x0140. A channel above 0xFF would run into the board number.
uint16_t addr(uint32_t board, uint32_t channel) { return static_cast<uint16_t>(board << 8 | channel); }

// The outcome of one get. A length of -1 means the part was absent, which the trimmed vectors
// alone cannot tell from an empty part. err is the errno read after the call and means something
// only when rc is -1. w(i) counts from the first control byte of this get, not of the whole
// message.
struct Got {
    int rc = -2; // -2: nothing came within the bound
    int err = 0;
    int band = -1;
    int ctl_len = -1;
    int data_len = -1;
    Bytes ctl, data;
    uint32_t w(size_t i) const { return word(ctl, i); }
};

// Gives each test a running simulator with boards 1 and 2 on the pci node and board 3 on the pex
// node, and helpers that wrap the driver calls. Streams opened through open() belong to the
// fixture, which closes those still open at the end.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qbsimtest.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sim_ = std::make_unique<qbsim::Sim>(dir_);
        ASSERT_TRUE(sim_->add_board(board(1, Node::Pci, 0x3431, 0x101, 1)));
        ASSERT_TRUE(sim_->add_board(board(2, Node::Pci, 0x500E, 0x102, 2)));
        ASSERT_TRUE(sim_->add_board(board(3, Node::Pex, 0x500E, 0x103, 3)));
        ASSERT_EQ(sim_->start(), 0) << std::strerror(errno);
        // The opens find the simulator through this variable, so it is set once the simulator
        // runs; the last argument replaces the directory an earlier test left there.
        setenv("QB_SIM_DIR", dir_.c_str(), 1);
    }
    // Streams are closed while the simulator still runs, and the directory goes last because the
    // simulator's sockets lie in it.
    void TearDown() override {
        for (int fd : fds_)
            qbdrv_close(fd);
        sim_->stop();
        sim_.reset();
        std::filesystem::remove_all(dir_);
    }

    static qbsim::BoardConfig board(uint32_t n, Node node, uint32_t dev, uint32_t w3, uint32_t w4) {
        qbsim::BoardConfig c;
        c.board = n;
        c.node = node;
        c.device_id = dev;
        c.word3 = w3;
        c.word4 = w4;
        // The memory tests count on this size: the last valid address of a board is 0xFFFF.
        c.mem_size = 0x10000;
        return c;
    }

    int open(const char *path = "/dev/qbpci") {
        int fd = qbdrv_open(path, O_RDWR);
        if (fd >= 0)
            fds_.push_back(fd);
        return fd;
    }
    void close(int fd) {
        // The descriptor leaves the list before it is closed; otherwise TearDown would close the
        // number again, perhaps after it had been given to something else. Since this member hides
        // the system call, tests write ::close for descriptors that are not streams.
        fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
        EXPECT_EQ(qbdrv_close(fd), 0);
    }

    static int put(int fd, const Bytes &c, const Bytes *data = nullptr) {
        qbdrv_strbuf cb{0, static_cast<int>(c.size()), const_cast<uint8_t *>(c.data())};
        // Without data the length is -1 and the call gets a null pointer, which means no data part
        // at all; a pointer to an empty vector would send a part of length 0.
        qbdrv_strbuf db{0, data ? static_cast<int>(data->size()) : -1, data ? const_cast<uint8_t *>(data->data()) : nullptr};
        return qbdrv_putpmsg(fd, &cb, data ? &db : nullptr, 0, 0);
    }

    // Waits (bounded) until a message of the kind is there, then takes it.
    static Got get(int fd, int flags = QBDRV_MSG_BAND, int band = 1, int ctl_max = 64, int data_max = 70000) {
        Got g;
        // The event has to match the message the get will ask for: normal data for band 0, band
        // data for a band above 0, any input otherwise. With plain POLLIN a waiting band-0 message
        // would end the poll, and a get for band 1 would then block.
        short ev = flags == QBDRV_MSG_BAND0 ? QBDRV_POLLRDNORM : flags == QBDRV_MSG_BAND && band > 0 ? QBDRV_POLLRDBAND : POLLIN;
        pollfd p{fd, ev, 0};
        // After five seconds without the event the untouched Got goes back with rc -2, so a lost
        // message fails the test instead of hanging it.
        if (qbdrv_poll(&p, 1, 5000) != 1 || !(p.revents & ev))
            return g;
        return take(fd, flags, band, ctl_max, data_max);
    }
    // Takes a message without waiting first (blocks on a blocking descriptor).
    static Got take(int fd, int flags = QBDRV_MSG_BAND, int band = 1, int ctl_max = 64, int data_max = 70000) {
        Got g;
        g.ctl.resize(static_cast<size_t>(std::max(ctl_max, 0)));
        g.data.resize(static_cast<size_t>(std::max(data_max, 0)));
        qbdrv_strbuf c{ctl_max, -1, g.ctl.data()};
        qbdrv_strbuf d{data_max, -1, g.data.data()};
        // The call takes band and flags by pointer, so it works on copies; the band it leaves
        // there is reported in the result.
        int b = band, f = flags;
        g.rc = qbdrv_getpmsg(fd, &c, &d, &b, &f);
        g.err = errno;
        g.band = b;
        g.ctl_len = c.len;
        g.data_len = d.len;
        // The buffers are cut to what was delivered, so that tests can compare whole vectors; an
        // absent part, length -1, becomes an empty vector.
        g.ctl.resize(static_cast<size_t>(std::max(c.len, 0)));
        g.data.resize(static_cast<size_t>(std::max(d.len, 0)));
        return g;
    }

    static int ioctl(int fd, int request, Bytes &arg, int flag = DRV_IOC_STR_FLAG) {
        // The flag is joined to the command here, so a test can leave it out by passing 0. The
        // block serves both ways: the answer overwrites arg, which callers read afterwards.
        qbdrv_strioctl s{request | flag, -1, static_cast<int>(arg.size()), arg.data()};
        return qbdrv_ioctl(fd, QBDRV_I_STR, &s);
    }
    static Bytes block(std::vector<uint32_t> w, size_t len) { return ctl(std::move(w), len); }

    // A request and its answer in band 1.
    static Got request(int fd, const Bytes &c, const Bytes *data = nullptr) {
        // The answer is simply the next message of band 1, so earlier answers must have been taken
        // first. A put that fails gives rc -2 and no words.
        if (put(fd, c, data) != 0)
            return Got{};
        return get(fd);
    }

    // A stream attached to the board and bound on the channel (w5: 0 sync, 1 async).
    int bound(uint32_t b, uint32_t channel = kHost, uint32_t mode = 0, const char *node = "/dev/qbpci", uint32_t *token = nullptr) {
        int fd = open(node);
        if (fd < 0)
            return -1;
        Bytes a = block({b}, DRV_IOC_LEN_ATTACH);
        // The ioctl attaches first, then the same board is named again in the attach request,
        // whose answer carries the token in word 8. The bind comes last.
        if (ioctl(fd, DRV_IOC_ATTACH, a) != 0)
            return -1;
        Got at = request(fd, ctl({DRV_ATTACH_REQ, 0, 0, 0, b}));
        Got bi = request(fd, ctl({DRV_BIND_REQ, 0, 0, 0, channel, mode}));
        // Both answers have been taken by now, so the stream returned has nothing waiting in band
        // 1. On a failure the descriptor stays in fds_ and TearDown closes it.
        if (at.w(0) != DRV_ACK || bi.w(0) != DRV_ACK)
            return -1;
        if (token)
            *token = at.w(8);
        return fd;
    }

    // A data request of type 2 carrying msg, with requester word w3 and sequence word w9.
    static int data_req(int fd, const Bytes &msg, uint32_t w3, uint32_t w9 = DRV_SYNC_SEQ, uint32_t type = DRV_DATA_TYPE_MSG) {
        // Word 3 comes back in word 3 of the acknowledgement and word 9 in its word 7, which is
        // how tests match answers to requests. Word 4 is the length of the whole message, header
        // included.
        return put(fd, ctl({DRV_DATA_REQ, 0, 0, w3, static_cast<uint32_t>(msg.size()), 0, type, 0, 0, w9}), &msg);
    }

    size_t count(const std::string &kind, int prim = -1) {
        size_t n = 0;
        for (const LogEntry &e : sim_->log())
            n += e.kind == kind && (prim < 0 || e.prim == prim);
        return n;
    }
    bool wait_count(const std::string &kind, int prim, size_t want) {
        // A put can return before the simulator has read it, so tests wait here before they look
        // at the log or at counters. It asks for at least want entries, and a negative prim
        // matches every entry of the kind.
        return sim_->wait_log([&](const std::vector<LogEntry> &l) {
            return static_cast<size_t>(std::count_if(l.begin(), l.end(), [&](const LogEntry &e) {
                       return e.kind == kind && (prim < 0 || e.prim == prim);
                   })) >= want;
        });
    }

    std::string dir_;
    std::unique_ptr<qbsim::Sim> sim_;
    // Streams still open, in the order they were opened.
    std::vector<int> fds_;
};

// --- opening ---

TEST_F(SimTest, OnlyTheTwoNodesOpenAndADisabledNodeDoesNot) {
    // errno is cleared before the call so that an old value cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(qbdrv_open("/dev/qbNotUsed", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);

    int pci = open("/dev/qbpci");
    int pex = open("/dev/qbpex");
    ASSERT_GE(pci, 0);
    ASSERT_GE(pex, 0);
    ASSERT_TRUE(wait_count("open", -1, 2));
    // This is a copy of the log, so the stream numbers in it remain available after the later
    // opens and closes.
    auto l = sim_->log();
    EXPECT_EQ(l[0].node, Node::Pci);
    EXPECT_EQ(l[1].node, Node::Pex);
    EXPECT_NE(l[0].stream, l[1].stream);

    // Disabling a node refuses new opens only: the stream opened on it earlier lives on and is
    // closed further down, where its close is logged under its own number.
    sim_->set_node_enabled(Node::Pex, false);
    errno = 0;
    EXPECT_EQ(qbdrv_open("/dev/qbpex", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_GE(open("/dev/qbpci"), 0) << "the other node stays";
    sim_->set_node_enabled(Node::Pex, true);
    EXPECT_GE(open("/dev/qbpex"), 0);

    close(pex);
    ASSERT_TRUE(wait_count("close", -1, 1));
    EXPECT_EQ(sim_->log().back().stream, l[1].stream);

    // Without the directory variable an open fails just as it does for a node that does not exist.
    // The next SetUp sets the variable again.
    unsetenv("QB_SIM_DIR");
    errno = 0;
    EXPECT_EQ(qbdrv_open("/dev/qbpci", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimTest, DescriptorsThatAreNotStreams) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    Bytes c = ctl({DRV_ATTACH_REQ});
    errno = 0;
    // An open descriptor that is no stream gives ENOSTR; the same number after its close, below,
    // gives EBADF.
    EXPECT_EQ(put(p[0], c), -1);
    EXPECT_EQ(errno, ENOSTR);
    ::close(p[0]);
    ::close(p[1]);
    errno = 0;
    EXPECT_EQ(put(p[0], c), -1);
    EXPECT_EQ(errno, EBADF);
}

// --- ioctls ---

TEST_F(SimTest, DeviceInfoListsTheNodesBoardsAndCanBeMadeToFail) {
    struct Row {
        const char *node;
        std::vector<std::vector<uint32_t>> entries; // {device id, board, word3, word4}
    } rows[] = {
        {"/dev/qbpci", {{0x3431, 1, 0x101, 1}, {0x500E, 2, 0x102, 2}}},
        {"/dev/qbpex", {{0x500E, 3, 0x103, 3}}},
    };
    for (const Row &r : rows) {
        int fd = open(r.node);
        ASSERT_GE(fd, 0);
        // The block is filled with 0xEE so that a device id of 0 in an unused entry can only come
        // from the driver.
        Bytes info(DRV_IOC_LEN_DEVICE_INFO, 0xEE);
        ASSERT_EQ(ioctl(fd, DRV_IOC_DEVICE_INFO, info), 0) << r.node;
        DrvDeviceEntry e[DRV_DEVICE_ENTRIES];
        std::memcpy(e, info.data(), sizeof e);
        // The used entries stand first, in the order in which the boards were added to the node;
        // the remaining ones must read as device 0.
        for (size_t i = 0; i < DRV_DEVICE_ENTRIES; ++i) {
            if (i < r.entries.size()) {
                EXPECT_EQ(e[i].device_id, r.entries[i][0]);
                EXPECT_EQ(e[i].board, r.entries[i][1]);
                EXPECT_EQ(e[i].word3, r.entries[i][2]);
                EXPECT_EQ(e[i].word4, r.entries[i][3]);
            } else {
                EXPECT_EQ(e[i].device_id, 0u) << r.node << " entry " << i;
            }
        }
    }
    // The switch belongs to one node and acts on the requests that follow; the failure reaches the
    // host as EIO.
    sim_->set_devinfo_fail(Node::Pci, true);
    int fd = open();
    Bytes info(DRV_IOC_LEN_DEVICE_INFO);
    errno = 0;
    EXPECT_EQ(ioctl(fd, DRV_IOC_DEVICE_INFO, info), -1);
    EXPECT_EQ(errno, EIO);
}

TEST_F(SimTest, AnIoctlWithoutTheFlagOrOfTheWrongLengthFailsAndIsLogged) {
    int fd = open();
    // Each row breaks one rule: a wrong length for the device list, a missing flag, a wrong length
    // for the attach, and an unknown command.
    struct Row {
        int request;
        size_t len;
        int flag;
    } rows[] = {
        {DRV_IOC_DEVICE_INFO, 639, DRV_IOC_STR_FLAG},
        {DRV_IOC_BOARD_ID, 4, 0},
        {DRV_IOC_ATTACH, 4, DRV_IOC_STR_FLAG},
        {0x5499, 4, DRV_IOC_STR_FLAG},
    };
    for (const Row &r : rows) {
        Bytes arg(r.len, 1);
        errno = 0;
        EXPECT_EQ(ioctl(fd, r.request, arg, r.flag), -1) << std::hex << r.request;
        EXPECT_EQ(errno, EINVAL) << std::hex << r.request;
        auto l = sim_->log();
        ASSERT_EQ(l.back().kind, "ioctl");
        // A refused ioctl is logged as the host sent it: the command with its flag, if any, and
        // the argument bytes unchanged.
        EXPECT_EQ(l.back().ioc_cmd, r.request | r.flag);
        EXPECT_EQ(l.back().ioc_arg, arg);
    }
}

TEST_F(SimTest, AttachByIoctlAndBoardId) {
    int fd = open();
    // The 0xFF filling shows that the 0 read back was written by the driver and is not just what
    // the test put there.
    Bytes id(DRV_IOC_LEN_BOARD_ID, 0xFF);
    ASSERT_EQ(ioctl(fd, DRV_IOC_BOARD_ID, id), 0);
    EXPECT_EQ(word(id, 0), 0u) << "not attached yet";
    Bytes a = block({3}, DRV_IOC_LEN_ATTACH);
    errno = 0;
    EXPECT_EQ(ioctl(fd, DRV_IOC_ATTACH, a), -1) << "board 3 is on the other node";
    EXPECT_EQ(errno, ENXIO);
    // The refused attach has left the stream usable, and a board of its own node is accepted; the
    // board number and the log entries follow it.
    a = block({2}, DRV_IOC_LEN_ATTACH);
    ASSERT_EQ(ioctl(fd, DRV_IOC_ATTACH, a), 0);
    ASSERT_EQ(ioctl(fd, DRV_IOC_BOARD_ID, id), 0);
    EXPECT_EQ(word(id, 0), 2u);
    EXPECT_EQ(sim_->log().back().board, 2);
}

// --- requests and their answers ---

TEST_F(SimTest, AttachBindDataAndAcknowledgementsEchoTheRequestWords) {
    int fd = open();
    ASSERT_GE(fd, 0);
    Got at = request(fd, ctl({DRV_ATTACH_REQ, 0, 0, 0x1234, 1, 0}));
    EXPECT_EQ(at.band, 1);
    EXPECT_EQ(at.w(0), DRV_ACK);
    EXPECT_EQ(at.w(3), 0x1234u);
    EXPECT_NE(at.w(8), 0u) << "attach token";

    // Board 3 is on the other node, so this attach is refused with the request's word 3 echoed.
    // The attachment to board 1 survives it, as the messages below show.
    Got bad = request(fd, ctl({DRV_ATTACH_REQ, 0, 0, 7, 3}));
    EXPECT_EQ(bad.w(0), DRV_ERROR_ACK);
    EXPECT_EQ(bad.w(3), 7u);
    EXPECT_EQ(bad.w(5), static_cast<uint32_t>(DRV_ERR_NOBOARD));

    Got bi = request(fd, ctl({DRV_BIND_REQ, 0, 0, 0x55, kHost, 0}));
    EXPECT_EQ(bi.w(0), DRV_ACK);
    EXPECT_EQ(bi.w(3), 0x55u);

    // Five body bytes make a message of 13 bytes, the length expected in word 4 of the indication.
    Bytes msg = board_msg(kHost, addr(1, kEcho), {1, 2, 3, 4, 5});
    ASSERT_EQ(data_req(fd, msg, 0xABCD, DRV_SYNC_SEQ), 0);
    Got ack = get(fd);
    EXPECT_EQ(ack.band, 1);
    EXPECT_EQ(ack.w(0), DRV_ACK);
    EXPECT_EQ(ack.w(3), 0xABCDu);
    EXPECT_EQ(ack.w(7), DRV_SYNC_SEQ);

    // The echo comes back in band 0, source and destination swapped.
    Got ind = get(fd, QBDRV_MSG_BAND0, 0);
    EXPECT_EQ(ind.band, 0);
    EXPECT_EQ(ind.w(0), DRV_DATA_IND);
    EXPECT_EQ(ind.w(4), msg.size());
    EXPECT_NE(ind.w(6), 0u);
    Bytes want = board_msg(addr(1, kEcho), kHost, {1, 2, 3, 4, 5});
    EXPECT_EQ(ind.data, want);
    // Each record is a pair of the sending stream and the message as it arrived, so the task must
    // have seen the very bytes that were put.
    auto rec = sim_->task_messages(1, kEcho);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].second, msg);

    // Types 3 and 4 are never answered; a receive acknowledgement neither; an unknown primitive is
    // refused. The first answer in band 1 is that refusal.
    ASSERT_EQ(data_req(fd, msg, 1, 0, 3), 0);
    ASSERT_EQ(data_req(fd, msg, 2, 0, 4), 0);
    // The receive acknowledgement hands back word 6 of the indication, the identifier checked
    // above to be other than 0.
    Bytes rx = ctl({DRV_RX_ACK, ind.w(6)}, DRV_CTL_RX_ACK);
    ASSERT_EQ(put(fd, rx), 0);
    Got unk = request(fd, ctl({99, 0, 0, 0x99}));
    EXPECT_EQ(unk.w(0), DRV_ERROR_ACK);
    EXPECT_EQ(unk.w(3), 0x99u);
    EXPECT_EQ(unk.w(5), static_cast<uint32_t>(DRV_ERR_MODE));
    // Word 4 announces 0 bytes and word 6 gives type 5, while 13 bytes are attached. The refusal
    // still carries word 9 of the request, 77, in its word 7.
    Got too_big = request(fd, ctl({DRV_DATA_REQ, 0, 0, 5, 0, 0, 5, 0, 0, 77}), &msg);
    EXPECT_EQ(too_big.w(0), DRV_ERROR_ACK);
    EXPECT_EQ(too_big.w(5), static_cast<uint32_t>(DRV_ERR_DATA));
    EXPECT_EQ(too_big.w(7), 77u);
    // Three messages reached the task: the first of type 2 and those of types 3 and 4. The refused
    // request and the receive acknowledgement did not.
    EXPECT_EQ(sim_->task_messages(1, kEcho).size(), 3u) << "types 3 and 4 reach the task";
    // Only band 1 is polled, so echoes waiting in band 0 do not disturb the check.
    pollfd p{fd, QBDRV_POLLRDBAND, 0};
    EXPECT_EQ(qbdrv_poll(&p, 1, 0), 0) << "nothing else was answered";
}

TEST_F(SimTest, TheCharacterNodeAcknowledgesTypeTwoToo) {
    int fd = bound(3, kHost, 0, "/dev/qbpex");
    ASSERT_GE(fd, 0);
    // A silent task sends no echo, so the acknowledgement is all that can come back. The sequence
    // word is 0 this time and must return as 0.
    sim_->set_task_mode(3, kEcho, qbsim::TaskMode::Silent);
    Bytes msg = board_msg(kHost, addr(3, kEcho), {9});
    ASSERT_EQ(data_req(fd, msg, 0x77, 0), 0);
    Got ack = get(fd);
    EXPECT_EQ(ack.w(0), DRV_ACK);
    EXPECT_EQ(ack.w(3), 0x77u);
    EXPECT_EQ(ack.w(7), 0u);
}

TEST_F(SimTest, HeldAcknowledgementsAreReleasedInAnyOrder) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    sim_->set_task_mode(1, kEcho, qbsim::TaskMode::Silent);
    sim_->hold_acks(true);
    Bytes msg = board_msg(kHost, addr(1, kEcho), {0});
    // Requests 1 to 4 carry the sequence words 101 to 104, so that each acknowledgement can be
    // recognised by either word.
    for (uint32_t i = 1; i <= 4; ++i)
        ASSERT_EQ(data_req(fd, msg, i, 100 + i), 0);
    // The held count is right only once the simulator has read all four requests, and the puts may
    // return before that.
    ASSERT_TRUE(wait_count("put", DRV_DATA_REQ, 4));
    EXPECT_EQ(sim_->held_acks(), 4u);
    pollfd p{fd, QBDRV_POLLRDBAND, 0};
    EXPECT_EQ(qbdrv_poll(&p, 1, 0), 0);

    // With newest set, the last request is answered first: word 3 is 4 and word 7 is 104. The
    // plain release after it takes the oldest, number 1.
    EXPECT_EQ(sim_->release_acks(1, true), 1u);
    Got a = get(fd);
    EXPECT_EQ(a.w(3), 4u);
    EXPECT_EQ(a.w(7), 104u);
    EXPECT_EQ(sim_->release_acks(1), 1u);
    EXPECT_EQ(get(fd).w(3), 1u);
    sim_->hold_acks(false); // the rest go, oldest first
    EXPECT_EQ(get(fd).w(3), 2u);
    EXPECT_EQ(get(fd).w(3), 3u);
    EXPECT_EQ(sim_->held_acks(), 0u);
    EXPECT_EQ(sim_->release_acks(), 0u);

    // Holding is off again, so this tests the delay alone: the acknowledgement comes late but
    // unchanged.
    sim_->set_ack_delay_ms(20);
    ASSERT_EQ(data_req(fd, msg, 9), 0);
    Got late = get(fd);
    EXPECT_EQ(late.w(0), DRV_ACK);
    EXPECT_EQ(late.w(3), 9u);
}

TEST_F(SimTest, RefusalsAndWrongAnswersOnRequest) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    sim_->set_task_mode(1, kEcho, qbsim::TaskMode::Silent);
    Bytes msg = board_msg(kHost, addr(1, kEcho), {0});
    // Each row arms one irregular answer just before its request and lists words 0, 5 and 7
    // expected in it. The last row arms nothing and so proves that each setting was used up by a
    // single answer.
    struct Row {
        const char *what;
        std::function<void()> arm;
        uint32_t w0, w5, w7;
    } rows[] = {
        {"refuse", [&] { sim_->refuse_next(9); }, DRV_ERROR_ACK, 9, DRV_SYNC_SEQ},
        {"bad sequence", [&] { sim_->bad_seq_next(1637); }, DRV_ACK, 0, 1637},
        {"unknown primitive", [&] { sim_->unknown_prim_next(99); }, 99, 0, DRV_SYNC_SEQ},
        {"back to normal", [] {}, DRV_ACK, 0, DRV_SYNC_SEQ},
    };
    uint32_t w3 = 10;
    for (const Row &r : rows) {
        r.arm();
        // The requester word runs from 11 to 14, so an answer left over from the previous row
        // would be noticed.
        ASSERT_EQ(data_req(fd, msg, ++w3), 0);
        Got a = get(fd);
        EXPECT_EQ(a.w(0), r.w0) << r.what;
        EXPECT_EQ(a.w(3), w3) << r.what;
        EXPECT_EQ(a.w(5), r.w5) << r.what;
        EXPECT_EQ(a.w(7), r.w7) << r.what;
    }
    // Four requests were sent and the one answered with an error was not passed on. A wrong
    // sequence word or an unknown primitive changes only the answer, not the delivery.
    EXPECT_EQ(sim_->task_messages(1, kEcho).size(), 3u) << "a refused request does not reach the task";

    // A refusal can be aimed at another request, here the attach of the next open.
    sim_->refuse_next(8, 1, DRV_ATTACH_REQ);
    int other = open();
    // The refusal was armed for one attach request with code 8: the first attach uses it up and
    // the second succeeds.
    EXPECT_EQ(request(other, ctl({DRV_ATTACH_REQ, 0, 0, 0, 1})).w(5), 8u);
    EXPECT_EQ(request(other, ctl({DRV_ATTACH_REQ, 0, 0, 0, 1})).w(0), DRV_ACK);
}

// --- bands, poll and partial gets ---

TEST_F(SimTest, BandsComeHighestFirstAndBandZeroOnlyWhenAsked) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    Bytes m1 = board_msg(addr(1, 0x30), kHost, {1});
    // The band-0 message is queued before the bind is answered in band 1, so taking band 1 first
    // below shows that the band counts and not the order of arrival.
    ASSERT_TRUE(sim_->inject(1, kHost, m1));
    ASSERT_EQ(put(fd, ctl({DRV_BIND_REQ, 0, 0, 0x61, kHost, 0})), 0); // answered in band 1
    pollfd p{fd, QBDRV_POLLRDBAND, 0};
    ASSERT_EQ(qbdrv_poll(&p, 1, 5000), 1);

    // Both wait: any band takes band 1 first; band 0 only takes the band-0 message past it.
    Got any = take(fd, QBDRV_MSG_ANY, 0);
    EXPECT_EQ(any.band, 1);
    EXPECT_EQ(any.w(3), 0x61u);
    ASSERT_EQ(put(fd, ctl({DRV_BIND_REQ, 0, 0, 0x62, kHost, 0})), 0);
    ASSERT_EQ(qbdrv_poll(&p, 1, 5000), 1);
    // The answer to bind 0x62 is left waiting in band 1 on purpose; it is needed again for the
    // order after the put-back.
    Got b0 = take(fd, QBDRV_MSG_BAND0, 0);
    EXPECT_EQ(b0.band, 0);
    EXPECT_EQ(b0.data, m1);

    // A band above the waiting one finds nothing; a message put back comes first.
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    Got none = take(fd, QBDRV_MSG_BAND, 2);
    EXPECT_EQ(none.rc, -1);
    EXPECT_EQ(none.err, EAGAIN);
    Bytes back = ctl({DRV_ACK, 0, 0, 0x60});
    qbdrv_strbuf cb{0, static_cast<int>(back.size()), back.data()};
    // The message put back goes ahead of the answer already waiting in the same band, so 0x60
    // comes before 0x62.
    ASSERT_EQ(qbdrv_unget(fd, &cb, nullptr, 1), 0);
    EXPECT_EQ(take(fd).w(3), 0x60u);
    int flags = 0;
    Bytes buf(64);
    qbdrv_strbuf c{64, -1, buf.data()};
    // With flags 0 the plain call takes whatever comes next, here the answer 0x62, and leaves the
    // stream empty for the last check.
    ASSERT_EQ(qbdrv_getmsg(fd, &c, nullptr, &flags), 0);
    EXPECT_EQ(word(buf, 3), 0x62u);
    EXPECT_EQ(take(fd, QBDRV_MSG_ANY, 0).err, EAGAIN);
}

TEST_F(SimTest, PollReportsReadableExactlyWhileAMessageWaits) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    // The system's own poll is used on the descriptor, not qbdrv_poll: a program that knows
    // nothing of bands must see readiness too.
    pollfd plain{fd, POLLIN, 0};
    EXPECT_EQ(poll(&plain, 1, 0), 0) << "idle";

    ASSERT_TRUE(sim_->inject(1, kHost, board_msg(addr(1, 0x30), kHost, {7})));
    ASSERT_EQ(poll(&plain, 1, 5000), 1);
    EXPECT_TRUE(plain.revents & POLLIN);

    pollfd band[2] = {{fd, QBDRV_POLLRDBAND, 0}, {fd, QBDRV_POLLRDNORM | POLLIN, 0}};
    // The result counts entries with events and not descriptors: the same stream appears twice,
    // and only the second entry matches.
    EXPECT_EQ(qbdrv_poll(band, 2, 0), 1);
    EXPECT_EQ(band[0].revents, 0) << "band 0 waits, not band 1";
    EXPECT_EQ(band[1].revents, QBDRV_POLLRDNORM | POLLIN);

    EXPECT_EQ(take(fd, QBDRV_MSG_BAND0, 0).rc, 0);
    EXPECT_EQ(poll(&plain, 1, 0), 0) << "taken";
    EXPECT_EQ(qbdrv_poll(band, 2, 0), 0);

    // A poll that waits is woken by a message that comes while it waits; other descriptors are
    // polled as they are.
    int pp[2];
    ASSERT_EQ(pipe(pp), 0);
    // The message may arrive just before the poll or during it; the result must be the same. The
    // pipe stays silent, so only the stream can end the wait.
    auto later = std::async(std::launch::async, [&] { return sim_->inject(1, kHost, board_msg(0, kHost, {8})); });
    pollfd both[2] = {{pp[0], POLLIN, 0}, {fd, QBDRV_POLLRDNORM, 0}};
    EXPECT_EQ(qbdrv_poll(both, 2, 5000), 1);
    EXPECT_TRUE(later.get());
    EXPECT_EQ(both[0].revents, 0);
    EXPECT_EQ(both[1].revents, QBDRV_POLLRDNORM);
    ASSERT_EQ(write(pp[1], "x", 1), 1);
    // The band-0 message has not been taken, so the stream is still ready, and the byte in the
    // pipe makes two.
    EXPECT_EQ(qbdrv_poll(both, 2, 0), 2);
    EXPECT_EQ(both[0].revents, POLLIN);
    ::close(pp[0]);
    ::close(pp[1]);
}

TEST_F(SimTest, APartThatDoesNotFitLeavesItsRestForTheNextGet) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    Bytes body(92);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i);
    // The header brings the 92 bytes to 100, which the three gets below take as 30, 40 and 30.
    Bytes m = board_msg(addr(1, 0x30), kHost, body);
    ASSERT_TRUE(sim_->inject(1, kHost, m));

    Got first = get(fd, QBDRV_MSG_BAND0, 0, 8, 30);
    // Both parts were cut short, so both flags are set: 8 bytes of control and 30 of data were
    // taken and the rest stays at the head of the stream.
    EXPECT_EQ(first.rc, QBDRV_MORECTL | QBDRV_MOREDATA);
    EXPECT_EQ(first.ctl_len, 8);
    EXPECT_EQ(first.data_len, 30);
    EXPECT_EQ(first.w(0), DRV_DATA_IND);
    EXPECT_EQ(first.data, Bytes(m.begin(), m.begin() + 30));
    pollfd plain{fd, POLLIN, 0};
    EXPECT_EQ(poll(&plain, 1, 0), 1) << "the rest waits";

    Got rest = take(fd, QBDRV_MSG_BAND0, 0, 64, 40);
    EXPECT_EQ(rest.band, 0);
    EXPECT_EQ(rest.rc, QBDRV_MOREDATA);
    EXPECT_EQ(rest.ctl_len, DRV_CTL_FULL - 8);
    // This piece starts at byte 8 of the control part, so its word 2 is word 2 + 2 = 4 of the
    // indication, the length of the message.
    EXPECT_EQ(rest.w(2), m.size()) << "w4 of the indication";
    EXPECT_EQ(rest.data, Bytes(m.begin() + 30, m.begin() + 70));
    // The control part ended with the previous get; its length is now -1 rather than 0, and the
    // last 30 bytes of data complete the message.
    Got last = take(fd, QBDRV_MSG_BAND0, 0, 64, 100);
    EXPECT_EQ(last.rc, 0);
    EXPECT_EQ(last.ctl_len, -1) << "no control part left";
    EXPECT_EQ(last.data, Bytes(m.begin() + 70, m.end()));
    EXPECT_EQ(poll(&plain, 1, 0), 0);
}

TEST_F(SimTest, NonBlockingDescriptorsGiveEagain) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    EXPECT_EQ(take(fd).err, EAGAIN);
    EXPECT_EQ(take(fd, QBDRV_MSG_BAND0, 0).err, EAGAIN);

    // While the simulator reads nothing, puts fill the stream.
    sim_->set_task_mode(1, kEcho, qbsim::TaskMode::Silent);
    // With the simulator stalled nothing drains the stream, so the puts have to run into its
    // limit.
    sim_->set_stalled(true);
    Bytes big = board_msg(kHost, addr(1, kEcho), Bytes(60000, 0x5A));
    int sent = 0, rc = 0;
    // The bound of 1000 only keeps the loop finite: the checks below require that a put failed
    // with EAGAIN before it was reached.
    while (sent < 1000 && (rc = data_req(fd, big, static_cast<uint32_t>(sent))) == 0)
        ++sent;
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_GT(sent, 0);
    sim_->set_stalled(false);
    // Every put that returned 0 must be read once the simulator goes on, and the refused one must
    // leave no trace: the acknowledgements carry 0 to sent - 1 in order.
    EXPECT_TRUE(wait_count("put", DRV_DATA_REQ, static_cast<size_t>(sent)));
    for (int i = 0; i < sent; ++i)
        EXPECT_EQ(get(fd).w(3), static_cast<uint32_t>(i));
}

TEST_F(SimTest, AHostThatReadsLateLosesNothing) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    // Far more than the stream head keeps before it stops taking messages in.
    const int n = 200;
    for (int i = 0; i < n; ++i) {
        Bytes body(60000, static_cast<uint8_t>(i));
        // All 200 messages, about 12 MB, are injected before the first get, so they have to wait
        // on the way without being dropped.
        ASSERT_TRUE(sim_->inject(1, kHost, board_msg(0, kHost, body)));
    }
    for (int i = 0; i < n; ++i) {
        Got g = get(fd, QBDRV_MSG_BAND0, 0);
        ASSERT_EQ(g.rc, 0) << i;
        ASSERT_EQ(g.data.size(), 60008u);
        // Byte 8 is the first byte of the body and holds the message number; 200 messages fit into
        // one byte without repeating.
        ASSERT_EQ(g.data[8], static_cast<uint8_t>(i)) << "in order";
    }
    EXPECT_EQ(sim_->dropped(), 0u);
    pollfd plain{fd, POLLIN, 0};
    EXPECT_EQ(poll(&plain, 1, 0), 0);
}

// A connection to a node or a listener of the test's own, as the stand-in makes them.
int unix_seqpacket(const std::string &path, bool listen_there = false) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path needs room for its terminating zero as well, so one that exactly fills the field is
    // refused.
    if (path.size() >= sizeof sa.sun_path)
        return -1;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    // A sequenced-packet socket keeps packet limits: one send is one message at the other end,
    // without any framing of its own.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const auto *a = reinterpret_cast<const sockaddr *>(&sa);
    // Either branch gives true on failure: bind and listen for the test's own listener, connect
    // for a node of the simulator. The descriptor is then closed, so the caller owns one only when
    // the result is not -1.
    if (listen_there ? bind(fd, a, sizeof sa) != 0 || listen(fd, 4) != 0 : connect(fd, a, sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Bytes put_packet(const Bytes &c) {
    qbwire::WireHeader h{};
    h.kind = qbwire::kPut;
    h.ctl_len = static_cast<int32_t>(c.size());
    // -1 marks the data part as absent, as in the buffers of the driver calls.
    h.data_len = -1;
    return qbwire::pack(h, c.data(), nullptr);
}

TEST_F(SimTest, WhatAHostSentBeforeClosingIsReadEvenWithItsRepliesUnread) {
    // The kernel reports a reset to the simulator when the host's end closes with packets unread,
    // ahead of the packets the host sent before closing.
    int sock = unix_seqpacket(dir_ + "/" + qbwire::kPciSocket);
    ASSERT_GE(sock, 0) << std::strerror(errno);
    pollfd p{sock, POLLIN, 0};
    // The packet has to have arrived and must not be read: it is the unread data that makes the
    // close look like a reset.
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "the stream's first packet, left unread";
    const Bytes req = put_packet(ctl({DRV_ATTACH_REQ, 0, 0, 7, 1}));
    // Sent and closed while the simulator's loop waits for its lock, so that it reads only after
    // the close.
    bool sent = false;
    // The predicate serves only to run code while the simulator's lock is held; it returns true at
    // once, so nothing is waited for.
    sim_->wait_log([&](const std::vector<LogEntry> &) {
        // A predicate may be called more than once. The test on sock makes sure that the packet is
        // sent and the socket closed just once.
        if (sock >= 0) {
            sent = send(sock, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
            ::close(sock);
            sock = -1;
        }
        return true;
    });
    ASSERT_TRUE(sent);
    ASSERT_TRUE(wait_count("close", -1, 1));
    std::vector<std::string> kinds;
    for (const LogEntry &e : sim_->log())
        kinds.push_back(e.kind + (e.kind == "put" ? " " + std::to_string(e.prim) : ""));
    // The attach request must stand between the open and the close; losing it to the reset would
    // leave two entries.
    EXPECT_EQ(kinds, (std::vector<std::string>{"open", "put " + std::to_string(DRV_ATTACH_REQ), "close"}));
}

TEST_F(SimTest, ALostSimulatorHangsTheStreamUp) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    // The take has no poll before it, so the thread sleeps inside the get itself, and only the
    // hang-up can end it.
    auto waiter = std::async(std::launch::async, [fd] { return take(fd); }); // blocks in band 1
    ASSERT_TRUE(wait_count("put", DRV_BIND_REQ, 1));
    sim_->stop();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Got g = waiter.get();
    EXPECT_EQ(g.rc, -1);
    EXPECT_EQ(g.err, ENXIO);
    pollfd p{fd, QBDRV_POLLRDBAND, 0};
    ASSERT_EQ(qbdrv_poll(&p, 1, 0), 1);
    // POLLHUP is reported although only band data was asked for, so a caller that waits for band 1
    // learns of the loss.
    EXPECT_TRUE(p.revents & POLLHUP);
    pollfd plain{fd, POLLIN, 0};
    // The system's poll finds the descriptor ready as well, so a loop built on it does not sleep
    // on a dead stream.
    EXPECT_EQ(poll(&plain, 1, 0), 1);
    errno = 0;
    // Puts and ioctls give the same ENXIO as the get that was waiting. TearDown later stops the
    // simulator a second time.
    EXPECT_EQ(put(fd, ctl({DRV_BIND_REQ})), -1);
    EXPECT_EQ(errno, ENXIO);
    Bytes id(4);
    EXPECT_EQ(ioctl(fd, DRV_IOC_BOARD_ID, id), -1);
    EXPECT_EQ(errno, ENXIO);
}

TEST_F(SimTest, ThreadsShareOneDescriptor) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    sim_->set_task_mode(1, kEcho, qbsim::TaskMode::Silent);
    // Boards 1 and 2 get different states, 20 plus the board number, so that an answer given to
    // the wrong thread shows.
    sim_->set_boot_state(1, 21);
    sim_->set_boot_state(2, 22);
    // One thread waits in band 1 while others do ioctls and a poll of band 0.
    auto waiter = std::async(std::launch::async, [fd] { return take(fd); });
    std::atomic<int> wrong{0};
    std::vector<std::thread> ts;
    for (uint32_t t = 0; t < 4; ++t) {
        ts.emplace_back([&, t] {
            // Threads 0 and 2 ask for board 1, threads 1 and 3 for board 2, all on the same
            // descriptor: board 2 must always read 22.
            const uint32_t b = 1 + t % 2;
            for (int i = 0; i < 50; ++i) {
                Bytes arg = block({b}, DRV_IOC_LEN_BOOT_STATE);
                if (ioctl(fd, DRV_IOC_BOOT_STATE, arg) != 0 || word(arg, 1) != 20 + b)
                    ++wrong;
            }
        });
    }
    // A band-0 message arrives while the waiter sleeps for band 1. It has to satisfy the poll here
    // but must neither wake the waiter nor be taken by it.
    ASSERT_TRUE(sim_->inject(1, kHost, board_msg(0, kHost, {1})));
    pollfd p{fd, QBDRV_POLLRDNORM, 0};
    EXPECT_EQ(qbdrv_poll(&p, 1, 5000), 1);
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "band 0 is not for it";
    // The acknowledgement of this request is the first message of band 1 since the waiter began,
    // so it must be the one it returns.
    ASSERT_EQ(data_req(fd, board_msg(kHost, addr(1, kEcho), {2}), 0x4242), 0);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get().w(3), 0x4242u);
    EXPECT_EQ(take(fd, QBDRV_MSG_BAND0, 0).band, 0) << "the band-0 message is still there";
}

// --- routing ---

TEST_F(SimTest, AsynchronousStreamsGetTheShadowMessageBeforeTheIndication) {
    uint32_t token = 0;
    int main = bound(1, 25, 0, "/dev/qbpci", &token);
    ASSERT_GE(main, 0);
    int shadow = open();
    // The shadow stream names its partner by the token from the attach answer, in word 2. A token
    // that belongs to no stream is refused, with word 3 echoed.
    Got wrong = request(shadow, ctl({DRV_SHADOW_LINK_REQ, 0, token + 1000, 3}, DRV_CTL_SHADOW_LINK));
    EXPECT_EQ(wrong.w(0), DRV_ERROR_ACK);
    EXPECT_EQ(wrong.w(3), 3u);
    Got link = request(shadow, ctl({DRV_SHADOW_LINK_REQ, 0, token, 4}, DRV_CTL_SHADOW_LINK));
    EXPECT_EQ(link.w(0), DRV_ACK);
    EXPECT_EQ(link.w(3), 4u);
    // The stream is bound again on the same channel, now in mode 1, after the link has been made.
    EXPECT_EQ(request(main, ctl({DRV_BIND_REQ, 0, 0, 0, 25, 1})).w(0), DRV_ACK);
    // A message missing from the shadow stream then gives EAGAIN instead of blocking the test;
    // that it is there at once is the point of the check below.
    ASSERT_EQ(fcntl(shadow, F_SETFL, fcntl(shadow, F_GETFL) | O_NONBLOCK), 0);

    // The echo of a data request sent with source 25 comes back on (1, 25).
    Bytes out = board_msg(25, addr(1, kEcho), Bytes(0x3C00 - 8, 0x11));
    ASSERT_EQ(data_req(main, out, 1, 7), 0);
    EXPECT_EQ(get(main).w(0), DRV_ACK);
    Got ind = get(main);
    EXPECT_EQ(ind.band, 1);
    EXPECT_EQ(ind.w(0), DRV_DATA_IND);
    EXPECT_EQ(ind.w(4), out.size());
    EXPECT_EQ(ind.data_len, -1) << "control only";
    // Once the indication is seen, the message is already on the shadow stream.
    Got m = take(shadow, QBDRV_MSG_ANY, 0, 0x4000, 100);
    ASSERT_EQ(m.rc, 0) << std::strerror(m.err);
    EXPECT_EQ(m.band, 0);
    EXPECT_EQ(m.data_len, -1);
    Bytes want = board_msg(addr(1, kEcho), 25, Bytes(0x3C00 - 8, 0x11));
    const uint16_t host_len = 0x3C00;
    // board_msg wrote the length as 3c 00; the expected bytes are overwritten with the host's own
    // order, 00 3c on a little-endian machine.
    std::memcpy(&want[4], &host_len, 2);
    EXPECT_EQ(m.ctl, want) << "length in host order";
}

TEST_F(SimTest, TheMostRecentBindingGetsTheMessageAndUnboundOnesAreDropped) {
    int first = bound(1);
    int second = bound(1);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    Bytes m = board_msg(0, kHost, {5});
    ASSERT_TRUE(sim_->inject(1, kHost, m));
    EXPECT_EQ(get(second, QBDRV_MSG_BAND0, 0).data, m);
    close(second);
    // The binding ends when the simulator sees the close, not when the call returns; injecting
    // earlier could still aim at the closed stream.
    ASSERT_TRUE(wait_count("close", -1, 1));
    ASSERT_TRUE(sim_->inject(1, kHost, m));
    EXPECT_EQ(get(first, QBDRV_MSG_BAND0, 0).data, m);

    // Channel 0x12 has no binding, and channel 0x11 is bound on board 1 only. Both injections
    // report failure, and each counts as a dropped message.
    EXPECT_FALSE(sim_->inject(1, 0x12, m));
    EXPECT_FALSE(sim_->inject(2, kHost, m));
    // An echo addressed to a channel nobody bound is dropped too.
    ASSERT_EQ(data_req(first, board_msg(0x13, addr(1, kEcho), {1}), 1), 0);
    EXPECT_EQ(get(first).w(0), DRV_ACK);
    // The two failed injections and the echo to channel 0x13 make three.
    EXPECT_EQ(sim_->dropped(), 3u);

    ASSERT_TRUE(sim_->inject_status(1, kHost));
    Got st = get(first, QBDRV_MSG_BAND0, 0);
    EXPECT_EQ(st.w(0), DRV_STATUS_IND);
    EXPECT_EQ(st.data_len, -1);
}

TEST_F(SimTest, TheGenericTaskAnswersAsScripted) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    Bytes reply = board_msg(addr(1, kEcho), kHost, {0xCA, 0xFE});
    // The channel is given in decimal, 64 being 0x40. The reply has only 5 bytes, less than a
    // header, so it is refused and the task keeps its mode.
    EXPECT_EQ(sim_->command("task 1 64 reply " + std::string("4000110100")), "error: a reply is a board message of 8 bytes or more");
    sim_->set_task_reply(1, kEcho, reply);
    ASSERT_EQ(data_req(fd, board_msg(kHost, addr(1, kEcho), {1}), 1), 0);
    // The acknowledgements are never taken in this test; they wait in band 1, and the gets for
    // band 0 pass them by.
    EXPECT_EQ(get(fd, QBDRV_MSG_BAND0, 0).data, reply);
    EXPECT_EQ(sim_->command("task 1 64 echo"), "ok");
    Bytes m = board_msg(kHost, addr(1, kEcho), {2});
    ASSERT_EQ(data_req(fd, m, 2), 0);
    EXPECT_EQ(get(fd, QBDRV_MSG_BAND0, 0).data, board_msg(addr(1, kEcho), kHost, {2}));
    auto rec = sim_->task_messages(1, kEcho);
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[1].second, m);
    EXPECT_EQ(rec[0].first, rec[1].first) << "both from the same stream";
}

// A task registered as task files register theirs.
class CountingTask : public qbsim::Task {
public:
    void on_message(qbsim::TaskContext &ctx, const Bytes &msg) override {
        Bytes answer = msg;
        // Swapping bytes 0 and 1 with bytes 2 and 3 exchanges source and destination, which sends
        // the answer back to the asker.
        std::swap_ranges(answer.begin(), answer.begin() + 2, answer.begin() + 2);
        // The first body byte is overwritten, so a message to this task needs at least one byte
        // after the header.
        answer[8] = static_cast<uint8_t>(++count_ + ctx.board());
        ctx.send_to_host(answer);
    }

private:
    int count_ = 0;
};
QBSIM_TASK(0x77, "counting", [](int, int) { return std::make_unique<CountingTask>(); });

TEST_F(SimTest, ARegisteredTaskRunsOnItsChannelOfEveryBoard) {
    for (uint32_t b : {1u, 2u}) {
        int fd = bound(b);
        ASSERT_GE(fd, 0);
        for (int i = 1; i <= 2; ++i) {
            ASSERT_EQ(data_req(fd, board_msg(kHost, addr(b, 0x77), {0}), 1), 0);
            // Board 1 answers 2 and 3, board 2 answers 3 and 4. A counter shared by both boards
            // would have made the second pair 5 and 6.
            EXPECT_EQ(get(fd, QBDRV_MSG_BAND0, 0).data.at(8), i + b) << "one task per board";
        }
    }
}

// --- board memory, registers, boot ---

TEST_F(SimTest, MemoryRequestsRoundTrip) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    Bytes bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    auto mem_req = [](uint32_t prim, uint32_t w3, uint32_t len, uint32_t address) {
        // Word 4 is the length, word 5 the address, and word 7 a fixed pattern that the answer has
        // to return.
        return ctl({prim, 0, 0, w3, len, address, 0, DRV_MEM_PATTERN}, DRV_CTL_MEM);
    };
    // The write covers 5000 bytes from 0xF00, up to but not including 0x2288.
    Got w = request(fd, mem_req(DRV_MEM_WRITE_REQ, 0x21, 5000, 0xF00), &bytes);
    EXPECT_EQ(w.w(0), DRV_ACK);
    EXPECT_EQ(w.w(3), 0x21u);
    EXPECT_EQ(w.w(7), DRV_MEM_PATTERN);
    EXPECT_EQ(sim_->read_memory(1, 0xF00, 5000), bytes);
    EXPECT_EQ(sim_->read_memory(1, 0, 4), Bytes(4, 0)) << "unwritten memory reads 0";

    // The read starts 4000 bytes into what was written, so bytes 4000 to 4099 of the source must
    // come back.
    Got r = request(fd, mem_req(DRV_MEM_READ_REQ, 0x22, 100, 0xF00 + 4000));
    EXPECT_EQ(r.w(0), DRV_MEM_DATA);
    EXPECT_EQ(r.w(3), 0x22u);
    EXPECT_EQ(r.w(7), DRV_MEM_PATTERN);
    EXPECT_EQ(r.data, Bytes(bytes.begin() + 4000, bytes.begin() + 4100));

    // Each row gives the request, its data and words 0 and 5 of the answer; arm runs just before
    // and is empty where the request itself is at fault.
    struct Fault {
        const char *what;
        std::function<void()> arm;
        Bytes c;
        const Bytes *data;
        uint32_t w0, w5;
    } faults[] = {
        {"read past the end", [] {}, mem_req(DRV_MEM_READ_REQ, 1, 16, 0x10000 - 8), nullptr, DRV_ERROR_ACK, DRV_ERR_ARG},
        {"write past the end", [] {}, mem_req(DRV_MEM_WRITE_REQ, 2, 5000, 0xFFFFF000), &bytes, DRV_ERROR_ACK, DRV_ERR_ARG},
        {"write of another length", [] {}, mem_req(DRV_MEM_WRITE_REQ, 3, 10, 0), &bytes, DRV_ERROR_ACK, DRV_ERR_SIZE},
        {"wrong w7", [&] { sim_->mem_fault_next(qbsim::MemFault::BadW7); }, mem_req(DRV_MEM_READ_REQ, 4, 8, 0), nullptr, DRV_MEM_DATA, 0},
    };
    for (const Fault &f : faults) {
        f.arm();
        Got g = request(fd, f.c, f.data);
        EXPECT_EQ(g.w(0), f.w0) << f.what;
        EXPECT_EQ(g.w(5), f.w5) << f.what;
        EXPECT_EQ(g.w(3), word(f.c, 3)) << f.what;
    }
    sim_->mem_fault_next(qbsim::MemFault::BadW7);
    EXPECT_NE(request(fd, mem_req(DRV_MEM_READ_REQ, 5, 8, 0)).w(7), DRV_MEM_PATTERN);
    // The shortened reply carries half of the 100 bytes asked for, and the read after it is whole
    // again.
    sim_->mem_fault_next(qbsim::MemFault::Short);
    EXPECT_EQ(request(fd, mem_req(DRV_MEM_READ_REQ, 6, 100, 0xF00)).data.size(), 50u);
    EXPECT_EQ(request(fd, mem_req(DRV_MEM_READ_REQ, 7, 100, 0xF00)).data.size(), 100u) << "only the next reply";
}

TEST_F(SimTest, ControlRegisters) {
    int fd = bound(2);
    ASSERT_GE(fd, 0);
    DrvControlBlock blk{};
    blk.board = 2;
    blk.first = 6;
    // Registers 6 to 10 are asked for, but only 6 and 7 exist; the write is cut there and not
    // refused.
    blk.count = 5; // capped at register 7
    // Values are indexed by register number and not from first. Register 5 lies below first, so
    // this value must not be written.
    blk.value[5] = 0x55;
    blk.value[6] = 0x66;
    blk.value[7] = 0x77;
    Bytes arg(sizeof blk);
    std::memcpy(arg.data(), &blk, sizeof blk);
    ASSERT_EQ(ioctl(fd, DRV_IOC_WRITE_CONTROL, arg), 0);
    EXPECT_EQ(sim_->registers(2), (std::array<uint32_t, 8>{0, 0, 0, 0, 0, 0, 0x66, 0x77}));
    DrvControlBlock rd{};
    rd.board = 2;
    rd.count = 8;
    std::memcpy(arg.data(), &rd, sizeof rd);
    ASSERT_EQ(ioctl(fd, DRV_IOC_READ_CONTROL, arg), 0);
    std::memcpy(&rd, arg.data(), sizeof rd);
    EXPECT_EQ(rd.value[6], 0x66u);
    EXPECT_EQ(rd.value[7], 0x77u);
    EXPECT_EQ(sim_->command("reg 2"), "ok r0=0x0 r1=0x0 r2=0x0 r3=0x0 r4=0x0 r5=0x0 r6=0x66 r7=0x77");
    // A count that runs past the end is cut, but a first register past the end is an error: EINVAL
    // for register 8.
    rd.first = 8;
    std::memcpy(arg.data(), &rd, sizeof rd);
    EXPECT_EQ(ioctl(fd, DRV_IOC_READ_CONTROL, arg), -1);
    EXPECT_EQ(errno, EINVAL);
    rd.first = 0;
    // The board in the block decides and not the one the stream is attached to; board 3 is on the
    // other node, hence ENXIO.
    rd.board = 3;
    std::memcpy(arg.data(), &rd, sizeof rd);
    EXPECT_EQ(ioctl(fd, DRV_IOC_READ_CONTROL, arg), -1);
    EXPECT_EQ(errno, ENXIO);
}

TEST_F(SimTest, ForcedBootGoesThroughResettingToBootstrap) {
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    // Word 0 of the block names the board and word 1 returns its state; a new block is built for
    // each call because the answer overwrites it.
    auto state = [&] {
        Bytes arg = block({1}, DRV_IOC_LEN_BOOT_STATE);
        EXPECT_EQ(ioctl(fd, DRV_IOC_BOOT_STATE, arg), 0);
        return word(arg, 1);
    };
    sim_->set_boot_state(1, 9);
    EXPECT_EQ(state(), 9u);
    Bytes nmi = block({1}, DRV_IOC_LEN_NMI);
    ASSERT_EQ(ioctl(fd, DRV_IOC_NMI, nmi), 0);
    EXPECT_TRUE(sim_->halted(1));
    EXPECT_EQ(sim_->command("halted 1"), "ok 1");

    // The delay keeps the resetting state long enough for the next query to see it.
    sim_->set_boot_delay_ms(30);
    Bytes boot = block({1}, DRV_IOC_LEN_FORCE_BOOT);
    ASSERT_EQ(ioctl(fd, DRV_IOC_FORCE_BOOT, boot), 0);
    EXPECT_EQ(state(), qbsim::kBootResetting);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The deadline ends the loop if the state never changes; the check after it then fails instead
    // of the test hanging.
    while (state() == qbsim::kBootResetting && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(state(), qbsim::kBootBootstrap);
    EXPECT_FALSE(sim_->halted(1)) << "the boot ends the halt";

    Bytes other = block({3}, DRV_IOC_LEN_BOOT_STATE);
    EXPECT_EQ(ioctl(fd, DRV_IOC_BOOT_STATE, other), -1);
    EXPECT_EQ(errno, ENXIO);
}

TEST_F(SimTest, IdentityStatisticsAndTheCharacterNodesAsyncMode) {
    int fd = open();
    // Words 3 and 4, 0x101 and 1, pick out the board that SetUp numbered 1; the block gives it the
    // number 7.
    DrvCpidBlock id{0, 0, 7, 0x101, 1};
    Bytes arg(sizeof id);
    std::memcpy(arg.data(), &id, sizeof id);
    ASSERT_EQ(ioctl(fd, DRV_IOC_SET_CPID, arg), 0);
    Bytes info(DRV_IOC_LEN_DEVICE_INFO);
    ASSERT_EQ(ioctl(fd, DRV_IOC_DEVICE_INFO, info), 0);
    DrvDeviceEntry e0;
    std::memcpy(&e0, info.data(), sizeof e0);
    EXPECT_EQ(e0.board, 7u);
    // No board has 99 in word 4, so nothing is renumbered and the call gives ENXIO.
    id.word4 = 99;
    std::memcpy(arg.data(), &id, sizeof id);
    EXPECT_EQ(ioctl(fd, DRV_IOC_SET_CPID, arg), -1);
    EXPECT_EQ(errno, ENXIO);

    int s = bound(7);
    ASSERT_GE(s, 0) << "the board answers to its new number";
    sim_->set_task_mode(7, kEcho, qbsim::TaskMode::Silent);
    sim_->hold_acks(true);
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(data_req(s, board_msg(kHost, addr(7, kEcho), {0}), i), 0);
    ASSERT_TRUE(wait_count("put", DRV_DATA_REQ, 3));
    // One of three requests is acknowledged and two stay open. The statistic must still say 3,
    // because it keeps the highest number in progress and not the present one.
    sim_->release_acks(1);
    Bytes stats = block({0x10}, DRV_IOC_LEN_DRIVER_STATS);
    ASSERT_EQ(ioctl(s, DRV_IOC_DRIVER_STATS, stats), 0);
    EXPECT_EQ(word(stats, 0), 0x10u) << "selector";
    EXPECT_EQ(word(stats, 3), 3u) << "maxtxinprog";

    Bytes none;
    // The request takes no argument. The pci node refuses it as an invalid command, while the pex
    // node accepts it.
    EXPECT_EQ(ioctl(fd, DRV_IOC_CHAR_ASYNC, none), -1);
    EXPECT_EQ(errno, EINVAL);
    int pex = open("/dev/qbpex");
    EXPECT_EQ(ioctl(pex, DRV_IOC_CHAR_ASYNC, none), 0);
}

// --- the log and the command language ---

TEST_F(SimTest, TheLogKeepsTheBytesTheHostSent) {
    int fd = open();
    Bytes a = block({1}, DRV_IOC_LEN_ATTACH);
    ASSERT_EQ(ioctl(fd, DRV_IOC_ATTACH, a), 0);
    // Word 4 is 10: the 8-byte header and the two body bytes of the message below.
    Bytes c = ctl({DRV_DATA_REQ, 0, 0, 0x01020304, 10, 0, 2, 0, 0, DRV_SYNC_SEQ});
    Bytes d = board_msg(kHost, addr(1, kEcho), {0xAA, 0xBB});
    ASSERT_EQ(put(fd, c, &d), 0);
    ASSERT_TRUE(wait_count("put", DRV_DATA_REQ, 1));
    close(fd);
    ASSERT_TRUE(wait_count("close", -1, 1));
    auto l = sim_->log();
    // The log holds only what the host did: open, ioctl, put and close. The answer to the request
    // has no entry.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].kind, "open");
    EXPECT_EQ(l[1].kind, "ioctl");
    EXPECT_EQ(l[1].ioc_cmd, DRV_IOC_ATTACH | DRV_IOC_STR_FLAG);
    EXPECT_EQ(l[1].ioc_arg, a);
    EXPECT_EQ(l[2].kind, "put");
    EXPECT_EQ(l[2].prim, DRV_DATA_REQ);
    EXPECT_EQ(l[2].board, 1);
    EXPECT_EQ(l[2].band, 0);
    EXPECT_EQ(l[2].ctl, c);
    EXPECT_TRUE(l[2].has_data);
    EXPECT_EQ(l[2].data, d);
    EXPECT_EQ(l[3].kind, "close");
    // Sequence numbers rise by one without gaps.
    for (size_t i = 1; i < l.size(); ++i)
        EXPECT_EQ(l[i].seq, l[i - 1].seq + 1);

    const std::string text = sim_->command("log");
    const std::string s = std::to_string(l[0].stream);
    EXPECT_NE(text.find(std::to_string(l[1].seq) + " pci " + s + " 1 ioctl cmd=0x45410 arg=0100000000000000"), std::string::npos) << text;
    // The log prints bytes in memory order, so word 3, 0x01020304, appears as 04030201 and the
    // length 10 as 0a000000.
    EXPECT_NE(text.find(" pci " + s + " 1 put band=0 prim=7 ctl=070000000000000000000000040302010a000000"), std::string::npos) << text;
    EXPECT_NE(text.find("data=11004001000a0000aabb"), std::string::npos) << text;
    EXPECT_EQ(sim_->command("log clear"), "ok");
    EXPECT_TRUE(sim_->log().empty());
}

TEST_F(SimTest, CommandLanguage) {
    // The stream is bound on channel 0x11, written as 17 in the commands, so that the injections
    // below have a receiver.
    int fd = bound(1);
    ASSERT_GE(fd, 0);
    // The rows run in order and share state: the hold is undone by the pass, the memory dump shows
    // the bytes set before it, and the single dropped message is the one injected for channel 18.
    struct Row {
        std::string line;
        std::string answer; // exact, or a prefix ending in '*'
    } rows[] = {
        {"", "error: empty command"},
        {"bogus 1", "error: unknown command \"bogus\" (try help)"},
        {"help", "ok commands:*"},
        {"boards", "ok 3 boards\nboard 1 pci 0x3431 0x101 0x1 0x10000 entry 0 bootstate 0 halted 0\n"
                   "board 2 pci 0x500e 0x102 0x2 0x10000 entry 1 bootstate 0 halted 0\n"
                   "board 3 pex 0x500e 0x103 0x3 0x10000 entry 0 bootstate 0 halted 0"},
        {"refuse", "error: usage: refuse N [COUNT [data|read|write|any|PRIM [SKIP]]]"},
        {"refuse 3 1 sideways", "error: not a request kind: sideways"},
        {"refuse x", "error: not a number: x"},
        {"acks sideways", "error: usage: acks hold|pass|release [N] [newest]|delay MS"},
        {"acks hold", "ok"},
        {"acks release 2 newest", "ok 0 released"},
        {"acks pass", "ok"},
        {"inject 1 17 zz", "error: not a byte string"},
        {"inject 1 18 0000011100080000", "error: no stream bound there"},
        {"inject 1 17 0000 0111 0009 0000 ee", "ok"},
        {"status 1 17", "ok"},
        {"memset 1 0x20 0102 03", "ok"},
        {"mem 1 0x1e 6", "ok 6 bytes\n0000001e: 00 00 01 02 03 00"},
        {"mem 1 0xfffe 6", "error: no such board or range"},
        {"bootstate 2 8", "ok 8"},
        {"bootstate 2", "ok 8"},
        {"memfault long", "error: usage: memfault badw7|short [COUNT]"},
        {"node pci sideways", "error: usage: node pci|pex on|off"},
        {"dropped", "ok 1"},
    };
    for (const Row &r : rows) {
        std::string got = sim_->command(r.line);
        // An answer ending in an asterisk is compared only up to it, so the help text can grow
        // without breaking the row.
        if (!r.answer.empty() && r.answer.back() == '*')
            EXPECT_EQ(got.compare(0, r.answer.size() - 1, r.answer, 0, r.answer.size() - 1), 0) << r.line << ": " << got;
        else
            EXPECT_EQ(got, r.answer) << r.line;
    }
    // The accepted injection and the status command have both reached the stream, in that order.
    // Spaces in the byte string were ignored.
    Got m = get(fd, QBDRV_MSG_BAND0, 0);
    EXPECT_EQ(m.data, (Bytes{0, 0, 1, 0x11, 0, 9, 0, 0, 0xee}));
    EXPECT_EQ(get(fd, QBDRV_MSG_BAND0, 0).w(0), DRV_STATUS_IND);
}

TEST(DriverStandIn, WhatTheBoardSentBeforeClosingIsDeliveredEvenWithRequestsUnread) {
    // The kernel reports a reset to the host when the simulator's end closes with the host's
    // requests unread, ahead of the messages the simulator sent before closing.
    char tmpl[] = "/tmp/qbdrvtest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    setenv("QB_SIM_DIR", dir.c_str(), 1);
    int listener = unix_seqpacket(dir + "/" + qbwire::kPciSocket, true);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    // The open runs in a thread of its own because this thread has to accept the connection and
    // send the opening packet while the open is under way.
    auto opened = std::async(std::launch::async, [] { return qbdrv_open("/dev/qbpci", O_RDWR); });
    pollfd lp{listener, POLLIN, 0};
    ASSERT_EQ(poll(&lp, 1, 5000), 1);
    int board = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ASSERT_GE(board, 0);
    qbwire::WireHeader h{};
    h.kind = qbwire::kOpened;
    h.ctl_len = h.data_len = -1;
    ASSERT_EQ(send(board, &h, sizeof h, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof h));
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const int fd = opened.get();
    ASSERT_GE(fd, 0);
    const Bytes req = ctl({DRV_BIND_REQ});
    qbdrv_strbuf cb{0, static_cast<int>(req.size()), const_cast<uint8_t *>(req.data())};
    // The board end never reads this request. Closing the socket with it unread is what provokes
    // the reset.
    ASSERT_EQ(qbdrv_putpmsg(fd, &cb, nullptr, 0, 0), 0) << "left unread by the board";

    // Band-0 messages until the stream head stops taking them in and the socket is full too.
    h.kind = qbwire::kMsg;
    h.band = 0;
    h.ctl_len = -1;
    int sent = 0;
    for (;;) {
        // Each body is filled with the low byte of its number, by which the order is checked
        // later.
        Bytes body(60000, static_cast<uint8_t>(sent));
        h.data_len = static_cast<int32_t>(body.size());
        const Bytes m = qbwire::pack(h, nullptr, body.data());
        if (send(board, m.data(), m.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(m.size())) {
            ++sent;
            continue;
        }
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
        pollfd op{board, POLLOUT, 0};
        // A full socket may get room again while the stream head takes messages in. Only half a
        // second without room means that both are full, and then the loop ends.
        if (poll(&op, 1, 500) == 0)
            break; // nothing more is taken
        // This stops the test should the host's end take in messages without limit.
        ASSERT_LT(sent, 10000);
    }
    ::close(board);
    ::close(listener);

    // All the messages accepted by send must be delivered before the hang-up is reported, although
    // the board's end is closed already.
    for (int i = 0; i < sent; ++i) {
        std::vector<uint8_t> data(70000);
        qbdrv_strbuf db{static_cast<int>(data.size()), -1, data.data()};
        int flags = 0;
        ASSERT_EQ(qbdrv_getmsg(fd, nullptr, &db, &flags), 0) << "message " << i << " of " << sent << ": "
                                                             << std::strerror(errno);
        ASSERT_EQ(db.len, 60000);
        ASSERT_EQ(data[0], static_cast<uint8_t>(i)) << "in order";
    }
    std::vector<uint8_t> data(70000);
    qbdrv_strbuf db{static_cast<int>(data.size()), -1, data.data()};
    int flags = 0;
    EXPECT_EQ(qbdrv_getmsg(fd, nullptr, &db, &flags), -1);
    EXPECT_EQ(errno, ENXIO) << "then the hang-up";
    EXPECT_EQ(qbdrv_close(fd), 0);
    std::filesystem::remove_all(dir);
}

TEST(BoardFile, ParsesBoardsAndReportsTheBadLine) {
    char tmpl[] = "/tmp/qbsimboards.XXXXXX";
    int tfd = mkstemp(tmpl);
    ASSERT_GE(tfd, 0);
    ::close(tfd);
    struct Row {
        std::string text;
        bool ok;
        std::string err_part;
        size_t boards;
    } rows[] = {
        {"# boards\n\nboard 1 pci 0x3431\nboard 32 pex 0x500E 0x103 3 0x2000 # last\n", true, "", 2},
        {"board 0 pci 0x3431\n", false, ":1: board number must lie in 1..32", 0},
        {"board 1 pci 0x3431\nboard 2 isa 0x3431\n", false, ":2: node must be pci or pex: isa", 0},
        {"board 1 pci 0x3431 5\n", false, ":1: expected:", 0},
        {"board 1 pci 0x34z1\n", false, ":1: not a number: 0x34z1", 0},
        {"board 1 pci 0\n", false, ":1: device id 0", 0},
        {"card 1 pci 1\n", false, ":1: expected:", 0},
    };
    for (const Row &r : rows) {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the parser sees this row's complete text and nothing of the row before.
        std::ofstream(tmpl) << r.text;
        std::vector<qbsim::BoardConfig> out;
        std::string err;
        EXPECT_EQ(qbsim::parse_board_file(tmpl, out, err), r.ok) << r.text;
        // Only the first row succeeds. Its second board checks the upper limit of the number,
        // hexadecimal and decimal values mixed, and a comment after the last field.
        if (r.ok) {
            ASSERT_EQ(out.size(), r.boards);
            EXPECT_EQ(out[1].board, 32u);
            EXPECT_EQ(out[1].node, Node::Pex);
            EXPECT_EQ(out[1].device_id, 0x500Eu);
            EXPECT_EQ(out[1].word3, 0x103u);
            EXPECT_EQ(out[1].word4, 3u);
            EXPECT_EQ(out[1].mem_size, 0x2000u);
        } else {
            // The expected part starts with the line number between colons, so a message that
            // blames the wrong line fails too.
            EXPECT_NE(err.find(r.err_part), std::string::npos) << err;
        }
    }
    std::remove(tmpl);
}

// --- the programs ---

struct Ran {
    int status;
    std::string out;
};

// Runs a program and collects its standard output through a pipe. execv does not search the path,
// so the first element must be the program's full path.
Ran run(const std::vector<std::string> &argv) {
    int p[2];
    if (pipe(p) != 0)
        return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        ::close(p[0]);
        ::close(p[1]);
        std::vector<char *> a;
        for (const auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        // Reached only if execv fails. _exit leaves at once, so the child does not run the exit
        // handlers or flush the buffers it inherited from the test program.
        _exit(127);
    }
    ::close(p[1]);
    std::string out;
    char buf[4096];
    // The output is read to its end before the wait: a child that writes more than the pipe holds
    // would otherwise block while the parent waits for its exit. The end shows only because the
    // parent has closed its own write end.
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(Programs, DaemonAndClient) {
    char tmpl[] = "/tmp/qbsimd.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(p[1], 1);
        ::close(p[0]);
        ::close(p[1]);
        // Board 5 is given without the last two fields, which the list below then shows as 0;
        // without a size both boards get 0x100000 bytes of memory.
        execl(QBSIM_BIN, QBSIM_BIN, "-d", dir.c_str(), "-b", "4:pci:0x500E:0x104:4", "-b", "5:pex:0x3430", nullptr);
        _exit(127);
    }
    ::close(p[1]);
    std::string first;
    char c;
    pollfd pf{p[0], POLLIN, 0};
    // Reading byte by byte takes no more than the first line. That line announces that the daemon
    // is ready, so the client runs after it; each wait is limited to ten seconds.
    while (first.find('\n') == std::string::npos && poll(&pf, 1, 10000) == 1 && read(p[0], &c, 1) == 1)
        first += c;
    EXPECT_EQ(first, "qbsim: ready " + dir + "\n");

    Ran boards = run({QBSIMCTL_BIN, "-d", dir, "boards"});
    EXPECT_EQ(boards.status, 0);
    EXPECT_EQ(boards.out, "ok 2 boards\nboard 4 pci 0x500e 0x104 0x4 0x100000 entry 0 bootstate 0 halted 0\n"
                          "board 5 pex 0x3430 0x0 0x0 0x100000 entry 0 bootstate 0 halted 0\n");
    Ran bad = run({QBSIMCTL_BIN, "-d", dir, "refuse", "x"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "error: not a number: x\n");

    // A host reaches the daemon's boards and the client sees what it sent.
    setenv("QB_SIM_DIR", dir.c_str(), 1);
    int fd = qbdrv_open("/dev/qbpex", O_RDWR);
    ASSERT_GE(fd, 0);
    Bytes info(DRV_IOC_LEN_DEVICE_INFO);
    qbdrv_strioctl s{DRV_IOC_DEVICE_INFO | DRV_IOC_STR_FLAG, -1, static_cast<int>(info.size()), info.data()};
    ASSERT_EQ(qbdrv_ioctl(fd, QBDRV_I_STR, &s), 0);
    // The first entry of the list carries the device id in word 1 of the block and the board
    // number in word 2.
    EXPECT_EQ(word(info, 1), 0x3430u);
    EXPECT_EQ(word(info, 2), 5u);
    EXPECT_EQ(qbdrv_close(fd), 0);
    unsetenv("QB_SIM_DIR");
    Ran log = run({QBSIMCTL_BIN, "-d", dir, "log"});
    EXPECT_EQ(log.status, 0);
    // Stream 1 on node pex, and board 0 because the stream was never attached.
    EXPECT_NE(log.out.find(" pex 1 0 ioctl cmd=0x45422 arg=0000"), std::string::npos) << log.out;

    // The daemon has to end on the signal with exit code 0 and take its sockets with it; being
    // killed by the signal would fail the WIFEXITED check.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    ::close(p[0]);
    for (const char *name : {"qbpci", "qbpex", "control"})
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + name)) << name;
    // With the control socket gone the client must report failure through its exit code.
    Ran gone = run({QBSIMCTL_BIN, "-d", dir, "boards"});
    EXPECT_EQ(gone.status, 1);
    std::filesystem::remove_all(dir);
}

} // namespace
