// A simulator of its own for every test, in a temporary directory, with the layer-manager task on
// channel 0x15 of board 1 held by the test, and the MTP3 library opened on board 1.
#ifndef MTP3_FIXTURE_H
#define MTP3_FIXTURE_H

#include "layer_mgr.h"
#include "mtp3adm.h"
#include "qbsim.h"
#include "qbsim_testenv.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>


class Mtp3Sim : public ::testing::Test {
public:
    static constexpr uint8_t kEntity = 0x15;

    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        dir_ = env_->dir();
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
        ASSERT_TRUE(env_->start());
        if (open_board_) {
            ASSERT_EQ(Mtp3MgmtInit(1, kEntity, 0), 0);
        }
    }

    void TearDown() override {
        Mtp3MgmtTerm(1);
        Mtp3MgmtTerm(2);
        env_.reset();
    }

    // The last request the board's layer manager took in.
    qbsim::Bytes last_request(qbsim::LayerMgrTask *lm = nullptr) {
        auto r = (lm ? lm : lm_)->requests();
        return r.empty() ? qbsim::Bytes{} : r.back();
    }

    bool open_board_ = true;
    std::string dir_;
    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
    qbsim::LayerMgrTask *lm_ = nullptr;
    qbsim::LayerMgrTask *lm2_ = nullptr;
};

#endif
