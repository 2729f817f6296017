// TCAP transactions through the whole road against the bare asynchronous board channel moving frames
// of the same size, in the same run and against the same in-process simulator:
//   send:    TCAPInitTrans, two TCAPAddComp and TCAPTransRqst (library, dispatcher, TCAP manager,
//            data path) to the frame arriving at the board's SS7 data task;
//   receive: a DAT_IND with two components from the board to TCAPRetrieveMessage and both
//            components read with TCAPGetComp.
// Each iteration moves a burst of frames; the figures are per frame. Prints the two ratios.
#include "ss7_path_bench.h"

#include "tcapapi.h"

namespace {

using namespace ss7bench;

constexpr uint8_t kInstance = 5;
const uint8_t kParams[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A transaction with two components, as the library builds it.
TcapMsg transaction(uint8_t primitive) {
    TcapMsg m;
    TcapTransInfo ti{};
    TcapComp c{};
    TCAPInitTrans(&m, &ti, nullptr, 0, nullptr);
    TCAPAddComp(&m, &c, sizeof kParams, kParams);
    TCAPAddComp(&m, &c, sizeof kParams, kParams);
    m.primitive = primitive;
    return m;
}

// The frame of a transaction as it travels: end + 11 bytes, header words and area big-endian.
Bytes frame(int board, uint8_t primitive) {
    TcapMsg m = transaction(primitive);
    const uint16_t end = m.end;
    auto *b = reinterpret_cast<uint8_t *>(&m);
    for (size_t at : {16, 18, 22, 156, 158, 160, 162, 164, 166})
        qb::store_be16(b + at, qb::load_u16(b + at));
    return qbsim::ss7data::tcap_frame(board, kInstance, Bytes(b, b + sizeof m), end);
}

void BM_BareChannelSend(benchmark::State &state) {
    bare_send(state, board_message(kBareBoard, kInstance, frame(kBareBoard, TCAP_TRANS_REQ)));
}

void BM_BareChannelReceive(benchmark::State &state) {
    bare_receive(state, board_message(kBareBoard, kInstance, frame(kBareBoard, TCAP_DAT_IND)));
}

void BM_TcapTransaction(benchmark::State &state) {
    TcapTransInfo ti{};
    TcapComp c{};
    TcapMsg m;
    road_send(state, [&] {
        int rc = TCAPInitTrans(&m, &ti, nullptr, 0, nullptr);
        rc = rc ? rc : TCAPAddComp(&m, &c, sizeof kParams, kParams);
        rc = rc ? rc : TCAPAddComp(&m, &c, sizeof kParams, kParams);
        return rc ? rc : TCAPTransRqst(env().context, 1, &m);
    });
}

void BM_TcapDataIndication(benchmark::State &state) {
    TcapMsg buf;
    TcapEvent ev;
    TcapComp comp;
    uint8_t params[32];
    road_receive(state, frame(kRoadBoard, TCAP_DAT_IND), kInstance, TCAPEVN_DATA, [&] {
        uint16_t l0 = sizeof params, l1 = sizeof params;
        return TCAPRetrieveMessage(env().context, &buf, &ev) == 0 && TCAPGetComp(&buf, 0, &comp, &l0, params) == 0 &&
               TCAPGetComp(&buf, 1, &comp, &l1, params) == 0;
    });
}

} // namespace

BENCHMARK(BM_BareChannelSend)->UseRealTime();
BENCHMARK(BM_TcapTransaction)->UseRealTime();
BENCHMARK(BM_BareChannelReceive)->UseRealTime();
BENCHMARK(BM_TcapDataIndication)->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!start("TCAP", "TCAPKIT", {kRoadBoard, kInstance, 0, 1, 2, 3, 1024}, 1) ||
        !wait_for([] {
            ApiStats s{};
            return TCAPGetApiStats(env().context, &s, 0) == 0 && s.counter[6] == 1; // the confirm was read
        })) {
        std::fprintf(stderr, "cannot set up the simulator and the TCAP service\n");
        stop();
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    stop();
    const double bs = reporter.ns("BM_BareChannelSend"), br = reporter.ns("BM_BareChannelReceive");
    if (bs > 0 && br > 0)
        std::printf("\nper frame: transactions %.0f ns (bare channel %.0f ns), data indications %.0f ns "
                    "(bare channel %.0f ns)\nTCAP road / bare channel: send %.2f, receive %.2f (target <= 1.40)\n",
                    reporter.ns("BM_TcapTransaction"), bs, reporter.ns("BM_TcapDataIndication"), br,
                    reporter.ns("BM_TcapTransaction") / bs, reporter.ns("BM_TcapDataIndication") / br);
    return 0;
}
