// A simulator of its own for every test of the SS7 data path and its users: boards 1 (STREAMS node)
// and 2 (character node), each running the SS7 data task.
#ifndef SS7_FIXTURE_H
#define SS7_FIXTURE_H

#include "qbsim.h"
#include "tasks/ss7data_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

class Ss7SimFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qbss7.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sim_ = std::make_unique<qbsim::Sim>(dir_);
        qbsim::BoardConfig b1;
        b1.board = 1;
        b1.node = qbsim::Node::Pci;
        b1.device_id = 0x3431;
        qbsim::BoardConfig b2;
        b2.board = 2;
        b2.node = qbsim::Node::Pex;
        b2.device_id = 0x500E;
        ASSERT_TRUE(sim_->add_board(b1));
        ASSERT_TRUE(sim_->add_board(b2));
        ASSERT_EQ(sim_->start(), 0);
        setenv("QB_SIM_DIR", dir_.c_str(), 1);
    }

    void TearDown() override {
        sim_->stop();
        sim_.reset();
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }

    // Waits for pred to hold, for at most the timeout.
    template <typename Pred>
    static bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // The frames the SS7 data task of a board received, once there are at least n.
    std::vector<qbsim::Bytes> frames_at_board(int board, size_t n) {
        std::vector<qbsim::Bytes> f;
        eventually([&] { return (f = qbsim::ss7data::frames(*sim_, board)).size() >= n; });
        return f;
    }

    std::string dir_;
    std::unique_ptr<qbsim::Sim> sim_;
};

#endif
