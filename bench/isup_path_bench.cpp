// ISUP through the whole road against the bare asynchronous board channel moving the same frames,
// in the same run and against the same in-process simulator:
//   send:    ISUPConnectReq (codec, dispatcher, ISUP manager, data path) to the 524-byte frame
//            arriving at the board's SS7 data task;
//   receive: a connect indication from the board to its record decoded by ISUPRetrieveMessage
//            (data event, get, codec, event-area clear).
// Each iteration moves a burst of frames; the figures are per frame. Prints the two ratios.
#include "ss7_path_bench.h"

#include "isupapi.h"

namespace {

using namespace ss7bench;

constexpr uint8_t kInstance = 5, kEntity = 0x14;

// The frame a zero-record connect request makes: the whole buffer up to end 512.
Bytes conreq_frame(int board) {
    MsgBuffer m{};
    m.start = m.end = MSGBUF_API_START;
    ConEvnt con{};
    siPkLiSitConReq(1, 2, 3, 4, 5, &con, &m);
    Bytes f(12 + m.end, 0);
    f[0] = kInstance, f[2] = kEntity, f[3] = static_cast<uint8_t>(board);
    qb::store_u16(&f[4], static_cast<uint16_t>(f.size()));
    qb::store_be16(&f[8], static_cast<uint16_t>(m.start));
    qb::store_be16(&f[10], static_cast<uint16_t>(m.end));
    std::copy(m.data + m.start, m.data + m.end, f.begin() + 12 + m.start);
    return f;
}

// A connect indication with every element absent: code, header, the 75 bytes of its body.
Bytes conind_frame(int board) {
    Bytes msg = {14, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
    msg.resize(msg.size() + 75, 0);
    return qbsim::ss7data::frame(board, kInstance, kEntity, msg, 0);
}

void BM_BareChannelSend(benchmark::State &state) {
    bare_send(state, board_message(kBareBoard, kInstance, conreq_frame(kBareBoard)));
}

void BM_BareChannelReceive(benchmark::State &state) {
    bare_receive(state, board_message(kBareBoard, kInstance, conind_frame(kBareBoard)));
}

void BM_IsupConnectReq(benchmark::State &state) {
    ConEvnt con{};
    road_send(state, [&] { return ISUPConnectReq(env().context, 1, 2, 3, 4, 5, &con); });
}

void BM_IsupConnectInd(benchmark::State &state) {
    IsupEvent ev;
    IsupEventInfo info;
    road_receive(state, conind_frame(kRoadBoard), kInstance, ISUPEVN_DATA, [&] {
        return ISUPRetrieveMessage(env().context, &ev, &info, 0) == 0 && info.primitive == 14;
    });
}

} // namespace

BENCHMARK(BM_BareChannelSend)->UseRealTime();
BENCHMARK(BM_IsupConnectReq)->UseRealTime();
BENCHMARK(BM_BareChannelReceive)->UseRealTime();
BENCHMARK(BM_IsupConnectInd)->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Bound, so that the bind and its confirm have crossed before the runs.
    if (!start("ISUP", "ISUPKIT", {kRoadBoard, 0, kInstance, 1, 1, 2, 1024}, 1)) {
        std::fprintf(stderr, "cannot set up the simulator and the ISUP service\n");
        stop();
        return 1;
    }
    // The open-done command's data event finds nothing waiting.
    FrameworkEvent e{};
    if (orvWaitEvent(env().queue, &e, 5000) == 0 && e.id == ISUPEVN_DATA) {
        IsupEvent ev;
        IsupEventInfo info;
        ISUPRetrieveMessage(env().context, &ev, &info, 0);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    stop();
    const double bs = reporter.ns("BM_BareChannelSend"), br = reporter.ns("BM_BareChannelReceive");
    if (bs > 0 && br > 0)
        std::printf("\nper frame: connect requests %.0f ns (bare channel %.0f ns), connect indications %.0f ns "
                    "(bare channel %.0f ns)\nISUP road / bare channel: send %.2f, receive %.2f (target <= 1.30)\n",
                    reporter.ns("BM_IsupConnectReq"), bs, reporter.ns("BM_IsupConnectInd"), br,
                    reporter.ns("BM_IsupConnectReq") / bs, reporter.ns("BM_IsupConnectInd") / br);
    return 0;
}
