// Arbitrary board frames into the ISUP library's receive and retrieve, through the fuzz targets'
// dispatcher (fuzz_dispatcher.h). The event area and the info record are heap blocks of their exact
// sizes, so a write past them is caught by the address sanitizer.
#include "isupapi.h"

#include "fuzz_dispatcher.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    fuzzdisp::Input &in = fuzzdisp::input();
    in = {data, size, ISUPCMD_GET_MSG, ISUPCMD_CONG_MSG, 0};
    auto area = std::make_unique<IsupEvent>();
    auto info = std::make_unique<IsupEventInfo>();
    const int rc = ISUPRetrieveMessage(1, area.get(), info.get(), 0);
    fuzzdisp::require(rc == 0 || rc == ISUPERR_NO_MSG || rc == ISUPERR_RECEIVE || rc == ISUPERR_BAD_PRIMITIVE ||
                      rc == SMSG_BAD_CONTENT || rc == SMSG_EXHAUSTED);
    fuzzdisp::require(in.congestions == 0 || (rc == ISUPERR_NO_MSG && info->primitive == 144));
    return 0;
}
