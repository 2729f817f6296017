// The dispatcher as the API libraries' fuzz targets stand it in: a get command hands the fuzzer's
// input to the library as a manager would (the first two bytes are the size word the manager
// reports, the third its word 4, the rest the bytes it read, at most the command's buffer size), a
// congestion command must carry a level and no buffer, and any other command stops the run. Include
// it in exactly one source of a target; set fuzz_input before each call.
#ifndef FUZZ_DISPATCHER_H
#define FUZZ_DISPATCHER_H

#include "orv.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzdisp {

struct Input {
    const uint8_t *data = nullptr;
    size_t size = 0;
    uint32_t get_id = 0, congestion_id = 0;
    int congestions = 0;
};
inline Input &input() {
    static Input in;
    return in;
}

inline void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace fuzzdisp

extern "C" int dispSendCommand(DispatchCommand *cmd) {
    fuzzdisp::Input &in = fuzzdisp::input();
    if (cmd->id == in.get_id) {
        fuzzdisp::require((cmd->size & DISP_OUTPUT_BUFFER) && cmd->buffer && in.size >= 3);
        const size_t room = cmd->size & 0xffff;
        const size_t n = in.size - 3 < room ? in.size - 3 : room;
        std::memcpy(cmd->buffer, in.data + 3, n);
        cmd->size = static_cast<uint32_t>(in.data[0] | in.data[1] << 8);
        cmd->word4 = in.data[2];
        return 0;
    }
    if (cmd->id == in.congestion_id) {
        fuzzdisp::require(cmd->size <= 0xff && cmd->buffer == nullptr);
        ++in.congestions;
        return 0;
    }
    __builtin_trap();
}

extern "C" int dispApiError(OrvContext, uint32_t, const char *function, uint32_t) {
    fuzzdisp::require(function && *function);
    return 0;
}

#endif
