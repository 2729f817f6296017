// ISUP codec speed: pack and unpack of a fully populated connect event (the largest record) and of
// a typical release, each against a memcpy of the same encoded length in the same run. The ratios
// are printed after the table.
#include "isup_codec.h"
#include "si_engine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Every token of an element present, strings of 4 bytes, the extended string 8, extensions 4.
void fillElement(si::ElemId id, uint8_t* rec, uint8_t seed) {
    // The element's descriptor drives the fill: each token sits at its own offset in the record,
    // and its first byte is its presence flag, as rec[0] is for the whole element.
    const si::ElemDesc& d = si::kElems[id];
    rec[0] = 1;
    for (int i = 0; i < d.ntok; ++i) {
        uint8_t* t = rec + d.tok[i].off;
        t[0] = 1;
        switch (d.tok[i].kind) {
        // Adding the index gives neighbouring tokens different values, so a codec that swaps two
        // of them fails the comparison after unpacking.
        case si::TK_U8: t[1] = uint8_t(seed + i); break;
        case si::TK_U16: reinterpret_cast<TknU16*>(t)->val = uint16_t(0x1234 + i); break;
        case si::TK_U32: reinterpret_cast<TknU32*>(t)->val = 0x01020304u + uint32_t(i); break;
        // Here the length is in t[2], after an extra byte in t[1]; in the other string kinds it is
        // in t[1]. The data starts at t + 4 in all of them.
        case si::TK_Ext:
            t[1] = 7;
            t[2] = 4;
            std::memset(t + 4, seed, 4);
            break;
        case si::TK_StrE:
            t[1] = 8;
            std::memset(t + 4, seed, 8);
            break;
        default:
            t[1] = 4;
            std::memset(t + 4, seed, 4);
            break;
        }
    }
}

// An item may name a second record, bicc, at an offset of its own; EL_COUNT there means that it
// has none. The item's index is the seed, so the same element type gets different contents at
// different places in the list.
void fillList(const si::List& list, uint8_t* evnt, bool bothOfPairs) {
    for (size_t i = 0; i < list.n; ++i) {
        const si::Item& it = list.items[i];
        fillElement(it.elem, evnt + it.off, uint8_t(i));
        if (bothOfPairs && it.bicc != si::EL_COUNT) fillElement(it.bicc, evnt + it.biccOff, uint8_t(i));
    }
}

// The indication form of an event: its list (both records of each pair) and the extension block.
void packIndication(const si::PrimDesc& d, const uint8_t* evnt, MsgBuffer* m) {
    // Packing runs back to front, since the packer puts each piece ahead of what is already there.
    // The extensions go in first and so end up last on the wire, and the items are walked from
    // last to first. Within a pair, bicc is packed before elem, so elem comes first in the
    // message. Any other order would not match what the unpack functions read.
    si::withPacker(m, [&](si::Packer& pk) -> int16_t {
        si::packExt(pk, evnt + d.extOff);
        for (int i = d.list->n - 1; i >= 0; --i) {
            const si::Item& it = d.list->items[i];
            if (it.bicc != si::EL_COUNT) si::packElem(pk, it.bicc, evnt + it.biccOff);
            si::packElem(pk, it.elem, evnt + it.off);
        }
        return 0;
    });
}

// The records and their encoded forms. The Req buffers are made by the API's pack functions, the
// Ind buffers by packIndication, and the Ind records are also the expected results of unpacking.
struct Case {
    ConEvnt conReq, conInd;
    RelEvnt relReq, relInd;
    MsgBuffer conReqWire, conIndWire, relReqWire, relIndWire;
};

// An empty message has start equal to end. Packing moves start down from there, so index is the
// headroom available: MSGBUF_DATA_SIZE gives the whole data area, and 0 leaves no room to pack.
MsgBuffer emptyAt(int index) {
    MsgBuffer m;
    std::memset(&m, 0, sizeof m);
    m.start = m.end = int16_t(index);
    return m;
}

// Built once, on the first call, and shared read-only afterwards. The benchmarks call it before
// their timing loops, so the construction is not measured.
const Case& fixture() {
    static const Case c = [] {
        Case k;
        // Clears the padding as well as the fields, because the unpack benchmarks compare whole
        // records with memcmp.
        std::memset(&k, 0, sizeof k);
        const si::PrimDesc& con = *si::findPrim(ISUP_PRIM_CON_IND);
        // The request gets only the first record of each pair, the indication both, matching what
        // packIndication writes.
        fillList(*con.list, reinterpret_cast<uint8_t*>(&k.conReq), false);
        fillList(*con.list, reinterpret_cast<uint8_t*>(&k.conInd), true);
        // The extension array is filled apart from the list, just as packIndication packs it apart
        // through extOff.
        for (int i = 0; i < ISUP_NUM_ELEMENT_EXT; ++i) {
            fillElement(si::EL_ElementExt, reinterpret_cast<uint8_t*>(&k.conReq.elementExt[i]), uint8_t(i));
            fillElement(si::EL_ElementExt, reinterpret_cast<uint8_t*>(&k.conInd.elementExt[i]), uint8_t(i));
        }
        // A typical release: the cause (location, coding standard, cause value), nothing else.
        for (RelEvnt* r : {&k.relReq, &k.relInd}) {
            // The element's own flag and each token's flag must both be set; in the braces, the
            // first number is the presence flag and the second the value.
            r->causeDgn.eh.pres = 1;
            r->causeDgn.t1 = {1, 2, {}};
            r->causeDgn.t3 = {1, 0, {}};
            r->causeDgn.t5 = {1, 16, {}};
        }
        // The fully populated request exceeds the API's 512 bytes of headroom: it is built from the
        // end of the data area.
        k.conReqWire = emptyAt(MSGBUF_DATA_SIZE);
        siPkLiSitConReq(1, 2, 3, 4, 5, &k.conReq, &k.conReqWire);
        k.conIndWire = emptyAt(MSGBUF_DATA_SIZE);
        packIndication(con, reinterpret_cast<const uint8_t*>(&k.conInd), &k.conIndWire);
        // The release is short, so it fits the ordinary API headroom and needs no start at the end
        // of the data area.
        k.relReqWire = emptyAt(MSGBUF_API_START);
        siPkLiSitRelReq(1, 2, 3, 4, &k.relReq, &k.relReqWire);
        k.relIndWire = emptyAt(MSGBUF_API_START);
        packIndication(*si::findPrim(ISUP_PRIM_REL_IND), reinterpret_cast<const uint8_t*>(&k.relInd), &k.relIndWire);
        return k;
    }();
    return c;
}

int lengthOf(const MsgBuffer& m) { return m.end - m.start; }

void BM_PackConEvnt(benchmark::State& state) {
    const Case& c = fixture();
    MsgBuffer m = emptyAt(MSGBUF_DATA_SIZE);
    for (auto _ : state) {
        // Both indexes go back to the end of the area on each pass. Otherwise every message would
        // be put ahead of the last one until the headroom ran out.
        m.start = m.end = MSGBUF_DATA_SIZE;
        benchmark::DoNotOptimize(siPkLiSitConReq(1, 2, 3, 4, 5, &c.conReq, &m));
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = lengthOf(m);
    // Compares only the length with the fixture's, once after the loop, so the check costs no
    // measured time.
    if (lengthOf(m) != lengthOf(c.conReqWire)) state.SkipWithError("pack failed");
}

void BM_UnpackConEvnt(benchmark::State& state) {
    const Case& c = fixture();
    MsgBuffer m = c.conIndWire;
    ConEvnt out;
    // Zeroed like the fixture, so that padding and bytes that the decoder leaves alone compare
    // equal below.
    std::memset(&out, 0, sizeof out);
    int16_t rc = 0;
    for (auto _ : state) {
        // Only start has to be put back to decode the same bytes again; copying the whole buffer
        // on each pass would add to the measured time.
        m.start = c.conIndWire.start;
        benchmark::DoNotOptimize(rc = siUnpkCcLiSitConInd(&out, &m));
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = lengthOf(c.conIndWire);
    // Judges the last pass: rc and out are overwritten by each iteration. A byte-for-byte match
    // with the record that was packed shows that nothing was lost or misplaced.
    if (rc != 0 || std::memcmp(&out, &c.conInd, sizeof out) != 0) state.SkipWithError("unpack differs");
}

void BM_PackRelEvnt(benchmark::State& state) {
    const Case& c = fixture();
    MsgBuffer m = emptyAt(MSGBUF_API_START);
    for (auto _ : state) {
        // The same reset as for the connect event, from the API's usual start index.
        m.start = m.end = MSGBUF_API_START;
        benchmark::DoNotOptimize(siPkLiSitRelReq(1, 2, 3, 4, &c.relReq, &m));
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = lengthOf(m);
}

void BM_UnpackRelEvnt(benchmark::State& state) {
    const Case& c = fixture();
    MsgBuffer m = c.relIndWire;
    RelEvnt out;
    std::memset(&out, 0, sizeof out);
    int16_t rc = 0;
    for (auto _ : state) {
        m.start = c.relIndWire.start;
        benchmark::DoNotOptimize(rc = siUnpkCcLiSitRelInd(&out, &m));
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = lengthOf(c.relIndWire);
    if (rc != 0 || std::memcmp(&out, &c.relInd, sizeof out) != 0) state.SkipWithError("unpack differs");
}

// A memcpy of n bytes from one message buffer to another.
void memcpyOf(benchmark::State& state, int n) {
    MsgBuffer from = emptyAt(0), to = emptyAt(0);
    std::memset(from.data, 0x5A, sizeof from.data);
    for (auto _ : state) {
        // Makes the compiler assume that the source is read and may have changed, and the clobber
        // below makes the copy count as used. Without them the memcpy could be dropped or moved
        // out of the loop.
        benchmark::DoNotOptimize(from.data);
        std::memcpy(to.data, from.data, size_t(n));
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = n;
}
// Each baseline takes its size from the fixture's encoded message, so it follows along when the
// encoding changes length.
void BM_MemcpyConReq(benchmark::State& s) { memcpyOf(s, lengthOf(fixture().conReqWire)); }
void BM_MemcpyConInd(benchmark::State& s) { memcpyOf(s, lengthOf(fixture().conIndWire)); }
void BM_MemcpyRelReq(benchmark::State& s) { memcpyOf(s, lengthOf(fixture().relReqWire)); }
void BM_MemcpyRelInd(benchmark::State& s) { memcpyOf(s, lengthOf(fixture().relIndWire)); }

// Each codec benchmark is followed by its memcpy, so the two run close together in time.
// printRatios looks them up by these names.
BENCHMARK(BM_PackConEvnt);
BENCHMARK(BM_MemcpyConReq);
BENCHMARK(BM_UnpackConEvnt);
BENCHMARK(BM_MemcpyConInd);
BENCHMARK(BM_PackRelEvnt);
BENCHMARK(BM_MemcpyRelReq);
BENCHMARK(BM_UnpackRelEvnt);
BENCHMARK(BM_MemcpyRelInd);

// The console table, and the time of each benchmark kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) ns_[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        const struct {
            const char *what, *codec, *copy;
            int bytes;
        } rows[] = {
            {"pack ConEvnt", "BM_PackConEvnt", "BM_MemcpyConReq", lengthOf(fixture().conReqWire)},
            {"unpack ConEvnt", "BM_UnpackConEvnt", "BM_MemcpyConInd", lengthOf(fixture().conIndWire)},
            {"pack release", "BM_PackRelEvnt", "BM_MemcpyRelReq", lengthOf(fixture().relReqWire)},
            {"unpack release", "BM_UnpackRelEvnt", "BM_MemcpyRelInd", lengthOf(fixture().relIndWire)},
        };
        std::printf("\n%-16s %8s %12s %12s %8s\n", "operation", "bytes", "codec ns", "memcpy ns", "ratio");
        for (const auto& r : rows) {
            auto a = ns_.find(r.codec), b = ns_.find(r.copy);
            // A benchmark that was filtered out or failed has no entry, so its row is skipped
            // rather than printed with a false ratio.
            if (a == ns_.end() || b == ns_.end()) continue;
            // With 600 ns for the codec and 20 ns for the copy, the last column shows 30.0x.
            std::printf("%-16s %8d %12.1f %12.1f %7.1fx\n", r.what, r.bytes, a->second, b->second,
                        a->second / b->second);
        }
    }

private:
    std::map<std::string, double> ns_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the library's own flags, so anything left over is a mistyped
    // option and ends the program.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the runs, since the map is filled by ReportRuns while they finish.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
