// MTP3 data frames through the whole road against the bare asynchronous board channel carrying
// board messages of the same size, in the same run and against the same in-process simulator:
//   send:    from MTP3SendData (pack functions, dispatcher, MTP3 manager, data path) to the frame
//            arriving at the board's SS7 data task;
//   receive: from the board's data indication (26) to the event filled by MTP3RetrieveMessage
//            (data event, get, decode).
// Each iteration moves a burst of frames; the figures are per frame. Prints the two ratios.
#include "ss7_path_bench.h"

#include "mtp3api.h"

namespace {

using namespace ss7bench;

constexpr uint8_t kInstance = 5, kEntity = 0x15;
constexpr int kData = 20;
const uint8_t kPayload[kData] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// A frame of the size the manager sends for a data request of kData bytes: size word kData + 66,
// length size + 52.
Bytes request_sized_frame(int board) {
    Bytes f(kData + 66 + 52, 0);
    f[0] = kInstance, f[2] = kEntity, f[3] = static_cast<uint8_t>(board);
    qb::store_u16(&f[4], static_cast<uint16_t>(f.size()));
    qb::store_be16(&f[8], MTP3_MSG_START);
    qb::store_be16(&f[10], MTP3_MSG_START + 14 + kData);
    return f;
}

// A data indication of kData bytes as the board sends it.
Bytes indication(int board) {
    static const uint8_t kFields[] = {MTP3_DATA_IND, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5};
    Bytes ind(sizeof kFields + kData);
    std::memcpy(ind.data(), kFields, sizeof kFields);
    std::memcpy(ind.data() + sizeof kFields, kPayload, kData);
    return qbsim::ss7data::frame(board, kInstance, kEntity, ind, MTP3_MSG_START);
}

void BM_BareChannelSend(benchmark::State &state) {
    bare_send(state, board_message(kBareBoard, kInstance, request_sized_frame(kBareBoard)));
}

void BM_BareChannelReceive(benchmark::State &state) {
    bare_receive(state, board_message(kBareBoard, kInstance, indication(kBareBoard)));
}

void BM_Mtp3SendData(benchmark::State &state) {
    for (auto _ : state) {
        const uint64_t target = env().task[kRoadBoard]->frames_received() + kBurst;
        for (int i = 0; i < kBurst; ++i)
            if (MTP3SendData(env().context, 1, 2, 3, 4, 5, kPayload, kData, 6) != 0) {
                state.SkipWithError("send failed");
                return;
            }
        if (!wait_for([&] { return env().task[kRoadBoard]->frames_received() >= target; })) {
            state.SkipWithError("frames did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_Mtp3DataInd(benchmark::State &state) {
    const Bytes frame = indication(kRoadBoard);
    Mtp3Event ev;
    int16_t length;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            qbsim::ss7data::send_frame(*env().sim, kRoadBoard, kInstance, frame);
        for (int n = 0; n < kBurst;) {
            FrameworkEvent e{};
            if (orvWaitEvent(env().queue, &e, 10000) != 0) {
                state.SkipWithError("no event");
                return;
            }
            if (e.id != MTP3EVN_DATA)
                continue;
            if (MTP3RetrieveMessage(env().context, &ev, &length) != 0 || length != 12 + kData) {
                state.SkipWithError("retrieve failed");
                return;
            }
            ++n;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

} // namespace

BENCHMARK(BM_BareChannelSend)->UseRealTime();
BENCHMARK(BM_Mtp3SendData)->UseRealTime();
BENCHMARK(BM_BareChannelReceive)->UseRealTime();
BENCHMARK(BM_Mtp3DataInd)->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<uint32_t> words(7, 0);
    words[MTP3_ARG_BOARD] = kRoadBoard;
    words[MTP3_ARG_INSTANCE] = kInstance;
    words[MTP3_ARG_DEPTH] = 1024;
    if (!start("MTP3", "MTP3KIT", words, 1)) {
        std::fprintf(stderr, "cannot set up the simulator and the MTP3 service\n");
        stop();
        return 1;
    }
    // Bound once the board's confirm was read.
    ApiStats st{};
    if (!wait_for([&] { return MTP3GetApiStats(env().context, &st, 0) == 0 && st.counter[6] >= 1; })) {
        std::fprintf(stderr, "the MTP3 bind was not confirmed\n");
        stop();
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    stop();
    const double bs = reporter.ns("BM_BareChannelSend"), br = reporter.ns("BM_BareChannelReceive");
    if (bs > 0 && br > 0)
        std::printf("\nper frame: data requests %.0f ns (bare channel %.0f ns), data indications %.0f ns "
                    "(bare channel %.0f ns)\nMTP3 road / bare channel: send %.2f, receive %.2f (target <= 1.30)\n",
                    reporter.ns("BM_Mtp3SendData"), bs, reporter.ns("BM_Mtp3DataInd"), br,
                    reporter.ns("BM_Mtp3SendData") / bs, reporter.ns("BM_Mtp3DataInd") / br);
    return 0;
}
