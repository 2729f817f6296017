// SCCP frames through the whole road (API command record, dispatcher, SCCP manager, data path,
// board channel, simulated board) against the bare asynchronous board channel carrying the same
// board messages, in the same run and against the same in-process simulator:
//   send:    from the send command to the frame arriving at the board's SS7 data task;
//   receive: from the board's indication to its bytes in the caller's buffer.
// Each iteration moves a burst of frames; the figures are per frame. Prints the two ratios.
#include "ss7_path_bench.h"

#include "api_frame.h"
#include "sccpsvc.h"

namespace {

using namespace ss7bench;

constexpr uint8_t kInstance = 5, kEntity = 0x1e;
const Bytes kMessage = {163, 0, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// The frame the SCCP manager sends for the message: header, message at byte 44.
Bytes sccp_frame(int board) {
    Bytes f(44 + kMessage.size(), 0);
    f[0] = kInstance, f[2] = kEntity, f[3] = static_cast<uint8_t>(board);
    qb::store_u16(&f[4], static_cast<uint16_t>(f.size()));
    qb::store_be16(&f[8], 32);
    qb::store_be16(&f[10], static_cast<uint16_t>(32 + kMessage.size()));
    std::copy(kMessage.begin(), kMessage.end(), f.begin() + 44);
    return f;
}

void BM_BareChannelSend(benchmark::State &state) {
    bare_send(state, board_message(kBareBoard, kInstance, sccp_frame(kBareBoard)));
}

void BM_BareChannelReceive(benchmark::State &state) {
    bare_receive(state, board_message(kBareBoard, kInstance, sccp_frame(kBareBoard)));
}

int command(uint32_t id, uint32_t size, void *buffer) {
    return api::send_command(env().context, id, size, buffer, 0, DISP_CALLER_API, SCCP_SERVICE_ID);
}

void BM_SccpSend(benchmark::State &state) {
    SccpMsgBuf m{};
    m.cur = m.end = SCCP_MSG_START;
    for (auto it = kMessage.rbegin(); it != kMessage.rend(); ++it)
        m.data[--m.cur] = *it;
    road_send(state, [&] { return command(SCCPCMD_SEND_MSG, sizeof m, &m); });
}

void BM_SccpReceive(benchmark::State &state) {
    const Bytes ind = {177, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    SccpMsgBuf got{};
    road_receive(state, qbsim::ss7data::frame(kRoadBoard, kInstance, kEntity, ind, 32), kInstance, SCCPEVN_DATA, [&] {
        // The get leaves cur just past the primitive code.
        return command(SCCPCMD_GET_MSG, DISP_OUTPUT_BUFFER | sizeof got, &got) == 0 && got.cur >= 1 &&
               got.data[got.cur - 1] == 177;
    });
}

} // namespace

BENCHMARK(BM_BareChannelSend)->UseRealTime();
BENCHMARK(BM_SccpSend)->UseRealTime();
BENCHMARK(BM_BareChannelReceive)->UseRealTime();
BENCHMARK(BM_SccpReceive)->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!start("SCCP", "SCCPKIT", {kRoadBoard, 0, kInstance, 0, 0, 0, 0, 0, 1024}, 1)) {
        std::fprintf(stderr, "cannot set up the simulator and the SCCP service\n");
        stop();
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    stop();
    const double bs = reporter.ns("BM_BareChannelSend"), br = reporter.ns("BM_BareChannelReceive");
    if (bs > 0 && br > 0)
        std::printf("\nper frame: send %.0f ns (bare channel %.0f ns), receive %.0f ns (bare channel %.0f ns)\n"
                    "SCCP road / bare channel: send %.2f, receive %.2f (target <= 1.30)\n",
                    reporter.ns("BM_SccpSend"), bs, reporter.ns("BM_SccpReceive"), br,
                    reporter.ns("BM_SccpSend") / bs, reporter.ns("BM_SccpReceive") / br);
    return 0;
}
