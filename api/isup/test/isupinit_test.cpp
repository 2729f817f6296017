// The ISUP message initialisers: for each (initialiser, variant), the record after a 0xAA prefill
// equals a cleared record with exactly the defaults of that message set.
#include "isup_switch.h"
#include "isupapi.h"
#include "orv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Sets the present flag and the value together. A default of 0 still needs this call, because a
// present 0 and an absent token differ in the pres byte.
void on(TknU8 &t, uint8_t v) {
    t.pres = 1;
    t.val = v;
}
template <typename E> void present(E &e) { e.eh.pres = 1; }

// Copies the record's whole storage, padding included, so an initialiser that leaves padding
// unwritten fails the comparison as well.
template <typename R> std::vector<uint8_t> bytes_of(const R &r) {
    std::vector<uint8_t> b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

// Runs init on a record prefilled with 0xAA and compares it with a cleared record that want fills.
template <typename R>
void expect_init(const char *name, std::function<int(R *)> init, std::function<void(R &)> want) {
    SCOPED_TRACE(name);
    R got;
    // A byte the initialiser leaves alone stays 0xAA, 170 in the failure message, and cannot pass
    // for a cleared 0.
    std::memset(&got, 0xAA, sizeof got);
    // A failed ASSERT returns from this helper alone and the calling test goes on with its next
    // case; the trace above names the case that failed.
    ASSERT_EQ(init(&got), 0);
    R exp;
    std::memset(&exp, 0, sizeof exp);
    want(exp);
    const auto g = bytes_of(got), e = bytes_of(exp);
    for (size_t i = 0; i < g.size(); ++i)
        ASSERT_EQ(int{g[i]}, int{e[i]}) << "offset " << i;
}

// The part the four IAM cases share. cdPtyNum.t2 and t7 are left out because they depend on the
// digits: each case adds t2, 1 for an odd number of digits (5 or 1) and 0 for an even number or
// none, and t7 when digits were passed.
void iam_common(ConEvnt &e) {
    present(e.natConInd);
    on(e.natConInd.t1, 0), on(e.natConInd.t2, 0), on(e.natConInd.t3, 0);
    present(e.fwdCallInd);
    on(e.fwdCallInd.t1, 0), on(e.fwdCallInd.t2, 0), on(e.fwdCallInd.t3, 0), on(e.fwdCallInd.t4, 0);
    on(e.fwdCallInd.t5, 0), on(e.fwdCallInd.t6, 1), on(e.fwdCallInd.t7, 0), on(e.fwdCallInd.t8, 1);
    on(e.fwdCallInd.t9, 0);
    present(e.cgPtyCat);
    on(e.cgPtyCat.t1, 10);
    present(e.cdPtyNum);
    on(e.cdPtyNum.t1, 3), on(e.cdPtyNum.t5, 1);
}
void usr_serv(ConEvnt &e) {
    present(e.usrServInfo);
    on(e.usrServInfo.t1, 0), on(e.usrServInfo.t2, 2), on(e.usrServInfo.t3, 0x10), on(e.usrServInfo.t4, 0);
    on(e.usrServInfo.t10, 2), on(e.usrServInfo.t11, 1);
}
// Expected for ITU, JNTT and Q767 but not for ANSI92. It also sets cdPtyNum.t6, which lies in
// another element, and relies on iam_common to mark that element present.
void tx_med(ConEvnt &e) {
    present(e.txMedReq);
    on(e.txMedReq.t1, 0);
    on(e.cdPtyNum.t6, 0);
}
// len counts bytes, not digits: five digits give 3. Bytes past len stay 0 in the expected record,
// so anything extra the initialiser copied shows up.
template <typename S> void str(S &t, std::vector<uint8_t> v) {
    t.pres = 1;
    t.len = static_cast<uint8_t>(v.size());
    std::memcpy(t.val, v.data(), v.size());
}
// A template because ConEvnt and CnStEvnt both carry bckCalInd. Between the cases t8 alone varies,
// 1 or 0; t6 is not among the defaults.
template <typename R> void bck(R &e, uint8_t t8) {
    present(e.bckCalInd);
    auto &b = e.bckCalInd;
    on(b.t1, 0), on(b.t2, 0), on(b.t3, 1), on(b.t4, 0), on(b.t5, 0), on(b.t7, 0), on(b.t8, t8), on(b.t9, 0);
    on(b.t10, 1), on(b.t11, 0), on(b.t12, 0);
}

// Read low nibble first, these are the digits 1 2 3 4 5, the unused last high nibble being 0;
// kCalling is 9 8 7 6.
const uint8_t kCalled[] = {0x21, 0x43, 0x05};
const uint8_t kCalling[] = {0x89, 0x67};

TEST(IsupInit, ConnectAndItsVariants) {
    expect_init<ConEvnt>("IAM ANSI92, five called digits",
                         [](ConEvnt *e) { return ISUPInitIAM(ISUP_SW_ANSI92, e, kCalled, 5, nullptr, 4); },
                         [](ConEvnt &e) {
                             iam_common(e);
                             on(e.cdPtyNum.t2, 1);
                             str(e.cdPtyNum.t7, {0x21, 0x43, 0x05});
                             usr_serv(e);
                         });
    // Four digits take 2 bytes, so the 0x05 of kCalled must not be copied, and t2 is 0 for both
    // numbers.
    expect_init<ConEvnt>("IAM ITU with calling digits",
                         [](ConEvnt *e) { return ISUPInitIAM(ISUP_SW_ITU, e, kCalled, 4, kCalling, 4); },
                         [](ConEvnt &e) {
                             iam_common(e);
                             tx_med(e);
                             on(e.cdPtyNum.t2, 0);
                             str(e.cdPtyNum.t7, {0x21, 0x43});
                             present(e.cgPtyNum);
                             on(e.cgPtyNum.t1, 3), on(e.cgPtyNum.t2, 0), on(e.cgPtyNum.t5, 1), on(e.cgPtyNum.t6, 0);
                             str(e.cgPtyNum.t8, {0x89, 0x67});
                         });
    // One digit takes one byte, expected as it stands: 0x21 keeps the 2 in its high nibble
    // although just the 1 is counted. A calling pointer with a count of 0 leaves cgPtyNum absent.
    expect_init<ConEvnt>("IAM JNTT: transmission medium and user service",
                         [](ConEvnt *e) { return ISUPInitIAM(ISUP_SW_JNTT, e, kCalled, 1, kCalling, 0); },
                         [](ConEvnt &e) {
                             iam_common(e);
                             tx_med(e);
                             usr_serv(e);
                             on(e.cdPtyNum.t2, 1);
                             str(e.cdPtyNum.t7, {0x21});
                         });
    // With the pointer NULL the count of 3 is ignored: t2 is 0 and t7 absent, yet cdPtyNum itself
    // stays present with its other defaults.
    expect_init<ConEvnt>("IAM with NULL called digits and a count",
                         [](ConEvnt *e) { return ISUPInitIAM(ISUP_SW_Q767, e, nullptr, 3, nullptr, 0); },
                         [](ConEvnt &e) {
                             iam_common(e);
                             tx_med(e);
                             on(e.cdPtyNum.t2, 0);
                         });
    expect_init<ConEvnt>("CON ITU", [](ConEvnt *e) { return ISUPInitCON(ISUP_SW_ITU, e); },
                         [](ConEvnt &e) { bck(e, 1); });
    expect_init<ConEvnt>("CON ITUBICC", [](ConEvnt *e) { return ISUPInitCON(ISUP_SW_ITUBICC, e); },
                         [](ConEvnt &e) {
                             bck(e, 0);
                             // on() would set pres as well and make the comparison fail, so val is
                             // written directly.
                             e.fwdCallInd.t6.val = 1; // the value byte only: token and element absent
                         });
    // No defaults at all: the empty lambda expects a record of zeros, which still proves that the
    // prefill was cleared.
    expect_init<ConEvnt>("ANM", [](ConEvnt *e) { return ISUPInitANM(ISUP_SW_ITU, e); }, [](ConEvnt &) {});
}

TEST(IsupInit, ConnectStatus) {
    // Three digits take two bytes and the second is copied whole, so 0x43 keeps the uncounted 4.
    // t1 is 1 for the odd count.
    expect_init<CnStEvnt>("SAM three digits", [](CnStEvnt *e) { return ISUPInitSAM(ISUP_SW_ITU, e, kCalled, 3); },
                          [](CnStEvnt &e) {
                              present(e.subNum);
                              on(e.subNum.t1, 1);
                              str(e.subNum.t3, {0x21, 0x43});
                          });
    expect_init<CnStEvnt>("ACM variant 11", [](CnStEvnt *e) { return ISUPInitACM(11, e); },
                          [](CnStEvnt &e) { bck(e, 1); });
    expect_init<CnStEvnt>("CPG", [](CnStEvnt *e) { return ISUPInitCPG(ISUP_SW_ANSI95, e); }, [](CnStEvnt &e) {
        present(e.evntInfo);
        on(e.evntInfo.t1, 2), on(e.evntInfo.t2, 0);
    });
    // ANSI88 and ITUBLUE fill different token sets of the same element, so each case lists its set
    // in full; a token set for the wrong variant fails on its pres byte.
    expect_init<CnStEvnt>("INF ANSI88", [](CnStEvnt *e) { return ISUPInitINF(ISUP_SW_ANSI88, e); }, [](CnStEvnt &e) {
        present(e.infoInd);
        for (TknU8 *t : {&e.infoInd.t1, &e.infoInd.t4, &e.infoInd.t5, &e.infoInd.t7, &e.infoInd.t8, &e.infoInd.t9})
            on(*t, 0);
    });
    expect_init<CnStEvnt>("INF ITUBLUE", [](CnStEvnt *e) { return ISUPInitINF(ISUP_SW_ITUBLUE, e); }, [](CnStEvnt &e) {
        present(e.infoInd);
        for (TknU8 *t : {&e.infoInd.t1, &e.infoInd.t2, &e.infoInd.t4, &e.infoInd.t5, &e.infoInd.t6, &e.infoInd.t11,
                         &e.infoInd.t10})
            on(*t, 0);
    });
    expect_init<CnStEvnt>("INR ANSI88", [](CnStEvnt *e) { return ISUPInitINR(ISUP_SW_ANSI88, e); }, [](CnStEvnt &e) {
        auto &r = e.infoReqInd;
        present(r);
        on(r.t1, 0), on(r.t2, 1);
        for (TknU8 *t : {&r.t4, &r.t5, &r.t6, &r.t8, &r.t9, &r.t10})
            on(*t, 0);
    });
    expect_init<CnStEvnt>("INR JNTT", [](CnStEvnt *e) { return ISUPInitINR(ISUP_SW_JNTT, e); }, [](CnStEvnt &e) {
        auto &r = e.infoReqInd;
        present(r);
        on(r.t1, 0), on(r.t2, 1);
        for (TknU8 *t : {&r.t4, &r.t5, &r.t6, &r.t7, &r.t12})
            on(*t, 0);
    });
    expect_init<CnStEvnt>("FOT", [](CnStEvnt *e) { return ISUPInitFOT(ISUP_SW_ITU, e); }, [](CnStEvnt &) {});
}

TEST(IsupInit, ReleaseStatusFacilityAndSuspend) {
    // The cause argument goes unchanged into t5. t1 depends on the variant, 7 for Q767 and 2 for
    // ITU, while t3 is 2 in both.
    expect_init<RelEvnt>("REL Q767", [](RelEvnt *e) { return ISUPInitREL(ISUP_SW_Q767, e, 16); }, [](RelEvnt &e) {
        present(e.causeDgn);
        on(e.causeDgn.t1, 7), on(e.causeDgn.t3, 2), on(e.causeDgn.t5, 16);
    });
    expect_init<RelEvnt>("REL ITU", [](RelEvnt *e) { return ISUPInitREL(ISUP_SW_ITU, e, 31); }, [](RelEvnt &e) {
        present(e.causeDgn);
        on(e.causeDgn.t1, 2), on(e.causeDgn.t3, 2), on(e.causeDgn.t5, 31);
    });
    expect_init<StaEvnt>("COT", [](StaEvnt *e) { return ISUPInitCOT(ISUP_SW_ITU, e, 1); }, [](StaEvnt &e) {
        present(e.contInd);
        on(e.contInd.t1, 1);
    });
    expect_init<StaEvnt>("CRM", [](StaEvnt *e) { return ISUPInitCRM(ISUP_SW_ANSI92, e); }, [](StaEvnt &e) {
        present(e.natConInd);
        on(e.natConInd.t1, 0), on(e.natConInd.t2, 0), on(e.natConInd.t3, 0);
    });
    expect_init<FacEvnt>("FAA Q767: nothing", [](FacEvnt *e) { return ISUPInitFAA(ISUP_SW_Q767, e); }, [](FacEvnt &) {});
    expect_init<FacEvnt>("FAA ANSI92", [](FacEvnt *e) { return ISUPInitFAA(ISUP_SW_ANSI92, e); }, [](FacEvnt &e) {
        present(e.facInd);
        on(e.facInd.t1, 0xfe);
    });
    expect_init<FacEvnt>("FAR ETSIV3", [](FacEvnt *e) { return ISUPInitFAR(ISUP_SW_ETSIV3, e); }, [](FacEvnt &e) {
        present(e.facInd);
        on(e.facInd.t1, 2);
    });
    // ANSI88 gets 0xfe here, but ANSI92, which gets it in the FAA case, gets nothing in the next
    // one: FAA and FAD do not treat the variants alike.
    expect_init<FacEvnt>("FAD ANSI88", [](FacEvnt *e) { return ISUPInitFAD(ISUP_SW_ANSI88, e); }, [](FacEvnt &e) {
        present(e.facInd);
        on(e.facInd.t1, 0xfe);
    });
    expect_init<FacEvnt>("FAD ANSI92: nothing", [](FacEvnt *e) { return ISUPInitFAD(ISUP_SW_ANSI92, e); },
                         [](FacEvnt &) {});
    expect_init<FacEvnt>("FRJ ITU", [](FacEvnt *e) { return ISUPInitFRJ(ISUP_SW_ITU, e, 3); }, [](FacEvnt &e) {
        present(e.facInd);
        on(e.facInd.t1, 2);
        present(e.causeDgn);
        on(e.causeDgn.t1, 2), on(e.causeDgn.t3, 2), on(e.causeDgn.t5, 3);
    });
    // The cause argument is dropped too: for this variant nothing of the call reaches the record.
    expect_init<FacEvnt>("FRJ JNTT: nothing", [](FacEvnt *e) { return ISUPInitFRJ(ISUP_SW_JNTT, e, 3); },
                         [](FacEvnt &) {});
    expect_init<FacEvnt>("FAC", [](FacEvnt *e) { return ISUPInitFAC(ISUP_SW_ITU, e); }, [](FacEvnt &) {});
    expect_init<FacEvnt>("FAI", [](FacEvnt *e) { return ISUPSpiInitFAI(ISUP_SW_ITU, e, 0x2000); }, [](FacEvnt &) {});
    expect_init<SuspEvnt>("SUS", [](SuspEvnt *e) { return ISUPInitSUS(99, e); }, [](SuspEvnt &e) {
        present(e.susResInd);
        on(e.susResInd.t1, 0);
    });
    expect_init<ResmEvnt>("RES through its twin", [](ResmEvnt *e) { return ISUPSpiInitRES(1, e, 7); }, [](ResmEvnt &e) {
        present(e.susResInd);
        on(e.susResInd.t1, 0);
    });
}

// The initialised records go through the codec as the board wants them.
TEST(IsupInit, ThroughTheCodec) {
    // Not cleared here: the initialiser has to overwrite the whole record before the codec reads
    // it.
    ConEvnt iam;
    ASSERT_EQ(ISUPInitIAM(ISUP_SW_ITU, &iam, kCalled, 4, nullptr, 0), 0);
    MsgBuffer mb{};
    // Packing starts from an empty message at the end of the headroom. The codec adds bytes in
    // front by moving start down, so end - start is the message length.
    mb.start = mb.end = MSGBUF_API_START;
    ASSERT_EQ(siPkLiSitConReq(0, 0, 0, 0, 0, &iam, &mb), 0);
    EXPECT_EQ(mb.end - mb.start, 135);
    RelEvnt rel;
    ASSERT_EQ(ISUPInitREL(ISUP_SW_ITU, &rel, 16), 0);
    MsgBuffer rb{};
    rb.start = rb.end = MSGBUF_API_START;
    ASSERT_EQ(siPkLiSitRelReq(0, 0, 0, 0, &rel, &rb), 0);
    EXPECT_EQ(rb.end - rb.start, 51);
}

// The digits passed are valid, so the NULL record alone causes the refusal. The calls cover four
// record types, the last through an Spi twin.
TEST(IsupInit, NullRecordIsRefused) {
    EXPECT_EQ(ISUPInitIAM(ISUP_SW_ITU, nullptr, kCalled, 3, kCalling, 4), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(ISUPInitSAM(ISUP_SW_ITU, nullptr, kCalled, 3), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(ISUPInitREL(ISUP_SW_ITU, nullptr, 16), ORVERR_BAD_ARGUMENT);
    EXPECT_EQ(ISUPSpiInitSUS(ISUP_SW_ITU, nullptr, 1), ORVERR_BAD_ARGUMENT);
}

} // namespace
