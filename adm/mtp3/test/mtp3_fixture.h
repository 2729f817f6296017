// A simulator of its own for every test, in a temporary directory, with the layer-manager task on
// channel 0x15 of board 1 held by the test, and the MTP3 library opened on board 1.
#ifndef MTP3_FIXTURE_H
#define MTP3_FIXTURE_H

#include "layer_mgr.h"
#include "mtp3adm.h"
#include "qbsim.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

inline qbsim::Bytes hexbytes(const std::string &text) {
    qbsim::Bytes out;
    int hi = -1;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

class Mtp3Sim : public ::testing::Test {
public:
    static constexpr uint8_t kEntity = 0x15;

    void SetUp() override {
        char tmpl[] = "/tmp/qbmtp3.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sim_ = std::make_unique<qbsim::Sim>(dir_);
        qbsim::BoardConfig b1;
        b1.board = 1;
        b1.node = qbsim::Node::Pci;
        qbsim::BoardConfig b2;
        b2.board = 2;
        b2.node = qbsim::Node::Pex;
        b2.device_id = 0x500E;
        sim_->add_board(b1);
        sim_->add_board(b2);
        auto t = std::make_unique<qbsim::LayerMgrTask>();
        lm_ = t.get();
        sim_->set_task(1, qbsim::kLayerMgrChannel, std::move(t));
        auto t2 = std::make_unique<qbsim::LayerMgrTask>();
        lm2_ = t2.get();
        sim_->set_task(2, qbsim::kLayerMgrChannel, std::move(t2));
        ASSERT_EQ(sim_->start(), 0);
        setenv("QB_SIM_DIR", dir_.c_str(), 1);
        if (open_board_) {
            ASSERT_EQ(Mtp3MgmtInit(1, kEntity, 0), 0);
        }
    }

    void TearDown() override {
        Mtp3MgmtTerm(1);
        Mtp3MgmtTerm(2);
        sim_->stop();
        sim_.reset();
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }

    // The last request the board's layer manager took in.
    qbsim::Bytes last_request(qbsim::LayerMgrTask *lm = nullptr) {
        auto r = (lm ? lm : lm_)->requests();
        return r.empty() ? qbsim::Bytes{} : r.back();
    }

    bool open_board_ = true;
    std::string dir_;
    std::unique_ptr<qbsim::Sim> sim_;
    qbsim::LayerMgrTask *lm_ = nullptr;
    qbsim::LayerMgrTask *lm2_ = nullptr;
};

#endif
