// Arbitrary board records into the TUP library's retrieve, through the fuzz targets' dispatcher
// (fuzz_dispatcher.h). The event and the information are heap blocks of their exact sizes, so a
// write past them is caught by the address sanitizer.
#include "tupapi.h"

#include "fuzz_dispatcher.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    fuzzdisp::Input &in = fuzzdisp::input();
    in = {data, size, TUPCMD_GET_MSG, TUPCMD_CONG_IND, 0};
    auto ev = std::make_unique<TupEvent>();
    auto info = std::make_unique<TupEventInfo>();
    const int rc = TUPRetrieveMessage(1, ev.get(), info.get());
    fuzzdisp::require(rc == 0 || rc == TUP_ERR_NO_MSG || rc == TUP_ERR_PRIMITIVE || rc == TUP_NOMSG);
    fuzzdisp::require(in.congestions == 0 || rc == TUP_NOMSG);
    return 0;
}
