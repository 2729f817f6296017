// Arbitrary board frames into the TCAP library's retrieve and, for a data indication, the walk over
// every component, through the fuzz targets' dispatcher (fuzz_dispatcher.h). The receive buffer,
// the event and the outputs are heap blocks of their exact sizes, so a read or write past them is
// caught by the address sanitizer; a parameter pointer must lie inside the receive buffer.
#include "tcapapi.h"

#include "fuzz_dispatcher.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    fuzzdisp::Input &in = fuzzdisp::input();
    in = {data, size, TCAPCMD_GET_MSG, TCAPCMD_CONG_MSG, 0};
    auto msg = std::make_unique<TcapMsg>();
    auto ev = std::make_unique<TcapEvent>();
    const int rc = TCAPRetrieveMessage(1, msg.get(), ev.get());
    fuzzdisp::require(rc == 0 || rc == TCAP_NOMSG);
    if (rc != 0 || ev->primitive != TCAP_DAT_IND)
        return 0;
    const auto *lo = reinterpret_cast<const uint8_t *>(msg.get());
    fuzzdisp::require(!ev->param || (ev->param >= lo && ev->param + ev->dat.paramLength <= lo + sizeof(TcapMsg)));
    auto comp = std::make_unique<TcapComp>();
    auto params = std::make_unique<uint8_t[]>(64);
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t len = 64;
        const int g = TCAPGetComp(msg.get(), static_cast<uint8_t>(i), comp.get(), &len, params.get());
        fuzzdisp::require(g == 0 || g == TCAP_INDEX || g == TCAP_OVERFLOW);
        if (g == TCAP_INDEX)
            break;
    }
    return 0;
}
