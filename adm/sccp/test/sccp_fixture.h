// A simulator of its own for every test, in a temporary directory, with the SCCP layer manager of
// board 1 held by the test, and the SCCP library opened on board 1.
#ifndef SCCP_FIXTURE_H
#define SCCP_FIXTURE_H

#include "layer_mgr.h"
#include "qbsim.h"
#include "qbsim_testenv.h"
#include "sccpadm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class SccpSim : public ::testing::Test {
public:
    static constexpr uint8_t kEntity = 30;

    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        dir_ = env_->dir();
        sim_->add_board(qbsim::TestSim::board(1));
        auto t = std::make_unique<qbsim::LayerMgrTask>(qbsim::kSccpMgrChannel);
        lm_ = t.get();
        sim_->set_task(1, qbsim::kSccpMgrChannel, std::move(t));
        ASSERT_TRUE(env_->start());
        if (open_board_) {
            ASSERT_EQ(SccpMgmtInit(1, kEntity, 0), 0);
        }
    }

    void TearDown() override {
        SccpMgmtTerm(1);
        env_.reset();
    }

    qbsim::Bytes last_request() {
        auto r = lm_->requests();
        return r.empty() ? qbsim::Bytes{} : r.back();
    }

    bool open_board_ = true;
    std::string dir_;
    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
    qbsim::LayerMgrTask *lm_ = nullptr;
};

#endif
