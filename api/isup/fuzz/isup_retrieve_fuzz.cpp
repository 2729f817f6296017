// Arbitrary board frames into the ISUP library's receive and retrieve: the dispatcher is stood in
// for by this program, whose get command hands the input to the library as the manager would (the
// first two bytes are the size word the manager reports, the third the primitive code, the rest the
// frame). The event area and the info record are heap blocks of their exact sizes, so a write past
// them is caught by the address sanitizer; a congestion command must carry a level taken from the
// frame.
#include "isupapi.h"
#include "orv.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const uint8_t *g_data;
size_t g_size;

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int dispSendCommand(DispatchCommand *cmd) {
    if (cmd->id == ISUPCMD_GET_MSG) {
        require(cmd->size == (DISP_OUTPUT_BUFFER | MSGBUF_SIZE) && cmd->buffer);
        const size_t n = g_size - 3 < MSGBUF_SIZE ? g_size - 3 : MSGBUF_SIZE;
        std::memcpy(cmd->buffer, g_data + 3, n);
        cmd->size = static_cast<uint32_t>(g_data[0] | g_data[1] << 8);
        cmd->word4 = g_data[2];
        return 0;
    }
    if (cmd->id == ISUPCMD_CONG_MSG) {
        require(cmd->size <= 0xff && cmd->buffer == nullptr);
        return 0;
    }
    __builtin_trap();
}

extern "C" int dispApiError(OrvContext, uint32_t, const char *function, uint32_t) {
    require(function && *function);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    g_data = data;
    g_size = size;
    auto area = std::make_unique<IsupEvent>();
    auto info = std::make_unique<IsupEventInfo>();
    const int rc = ISUPRetrieveMessage(1, area.get(), info.get(), 0);
    require(rc == 0 || rc == ISUPERR_NO_MSG || rc == ISUPERR_RECEIVE || rc == ISUPERR_BAD_PRIMITIVE ||
            rc == SMSG_BAD_CONTENT || rc == SMSG_EXHAUSTED);
    return 0;
}
