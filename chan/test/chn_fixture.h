// A simulator of its own for every test, in a temporary directory, and a fresh library state.
#ifndef CHN_FIXTURE_H
#define CHN_FIXTURE_H

#include "chn.h"
#include "chn_internal.h"
#include "qbsim.h"
#include "qbsim_testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class SimFixture : public ::testing::Test {
protected:
    // Boards of the default simulator: 1 and 2 on the STREAMS node, 3 on the character node.
    virtual std::vector<qbsim::BoardConfig> boards() {
        return {board(1, qbsim::Node::Pci, 0x3431), board(2, qbsim::Node::Pci, 0x500E),
                board(3, qbsim::Node::Pex, 0x500E)};
    }
    static qbsim::BoardConfig board(uint32_t num, qbsim::Node node, uint32_t dev, uint32_t w3 = 0, uint32_t w4 = 0) {
        return qbsim::TestSim::board(num, node, dev, w3, w4);
    }

    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        for (const auto &b : boards())
            sim_->add_board(b);
        configure(*sim_);
        ASSERT_TRUE(env_->start());
        chn::invalidate_device_cache();
        ASSERT_EQ(chn_init(0, nullptr), 0);
    }

    void TearDown() override {
        for (int h = 0; h < CHN_MAX_HANDLES; ++h)
            if (chn::get_context(h))
                chn_close(h);
        env_.reset();
    }

    virtual void configure(qbsim::Sim &) {}

    uint32_t stat(ChannelHandle h, chn::Stat s) { return chn::get_context(h)->st(s).load(); }

    // The log entries of one kind ("put", "ioctl", ...), optionally only of one primitive.
    std::vector<qbsim::LogEntry> entries(const std::string &kind, int prim = -1) {
        std::vector<qbsim::LogEntry> out;
        for (auto &e : sim_->log())
            if (e.kind == kind && (prim < 0 || e.prim == prim))
                out.push_back(e);
        return out;
    }

    // The same, once at least n of them have reached the simulator (puts travel asynchronously).
    std::vector<qbsim::LogEntry> entries(const std::string &kind, int prim, size_t n) {
        sim_->wait_log([&](const std::vector<qbsim::LogEntry> &l) {
            return static_cast<size_t>(std::count_if(l.begin(), l.end(), [&](const qbsim::LogEntry &e) {
                       return e.kind == kind && (prim < 0 || e.prim == prim);
                   })) >= n;
        });
        return entries(kind, prim);
    }

    // Polls a condition of the simulator's state that leaves no log entry, with a bound.
    static bool eventually(const std::function<bool()> &cond, int ms = 5000) {
        for (int i = 0; i < ms; ++i) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }

    static uint32_t word(const qbsim::Bytes &ctl, int i) {
        uint32_t w = 0;
        if (ctl.size() >= static_cast<size_t>(4 * i + 4))
            std::memcpy(&w, ctl.data() + 4 * i, 4);
        return w;
    }

    // A board message: PacketHeader in host order (source, destination, total length), then body.
    static std::vector<uint8_t> message(uint16_t src, uint16_t dst, const std::vector<uint8_t> &body) {
        std::vector<uint8_t> m(8 + body.size());
        uint16_t len = static_cast<uint16_t>(m.size());
        std::memcpy(&m[0], &src, 2);
        std::memcpy(&m[2], &dst, 2);
        std::memcpy(&m[4], &len, 2);
        std::copy(body.begin(), body.end(), m.begin() + 8);
        return m;
    }
    // The same message as it travels to or from the board: the length big-endian.
    static std::vector<uint8_t> wire(std::vector<uint8_t> m) {
        std::swap(m[4], m[5]);
        return m;
    }

    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
};

#endif
