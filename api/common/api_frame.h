// The call frame of the protocol API libraries. Every public call runs its Spi twin with the
// caller id of the public calls and reports a failure through the dispatcher with its own name;
// the twins build their message in the caller's buffer and hand it to the service's manager with
// one of the four command senders.
#ifndef API_FRAME_H
#define API_FRAME_H

#include "orv.h"

#include <cstdint>

namespace api {

// The commands of one service: ids and the size words the library writes.
struct Senders {
    uint16_t service;
    uint32_t send_id, send_size; // send_size 0: the size of each message
    uint32_t get_id, get_size;
    uint32_t congestion_id;      // 0: the service has no congestion command
    uint32_t stats_id, stats_size;
};

inline constexpr Senders kIsup{0x24, 0x243000, 1612, 0x243001, 0x8000064c, 0x243002, 0x243003, 0x80000024};
inline constexpr Senders kSccp{0x26, 0x263000, 1414, 0x263001, 0x80000586, 0x263002, 0x263003, 0x80000028};
inline constexpr Senders kTcap{0x25, 0x253000, 1080, 0x253001, 0x80000432, 0x253002, 0x253003, 0x80000028};
inline constexpr Senders kTup{0x2f, 0x2f3000, 340, 0x2f3001, 0x80000154, 0x2f3002, 0x2f3003, 0x80000024};
inline constexpr Senders kMtp3{0x21, 0x213000, 0, 0x213001, DISP_OUTPUT_BUFFER | 1412, 0, 0x213002, 0x8000002c};
inline constexpr Senders kM3ua{0x36, 0x363000, 0, 0x363001, DISP_OUTPUT_BUFFER | 1612, 0, 0x363002, 0x8000002c};

// One command through the dispatcher: a zeroed record with these fields; the record as the
// manager left it goes to *result when given. Returns dispSendCommand's result.
int send_command(uint32_t context, uint32_t id, uint32_t size, void *buffer, uint32_t word4, uint16_t caller,
                 uint16_t service, DispatchCommand *result = nullptr);

// The four senders. size: the message's size where the service's send size is 0.
int send_message(const Senders &s, uint32_t context, void *message, uint16_t caller, uint32_t size = 0);
// result: the record after the call (word 4 and the size word hold what the manager returned).
int get_message(const Senders &s, uint32_t context, void *buffer, uint16_t caller, DispatchCommand *result);
// The level in the size word; second goes to word 4's low byte (TCAP's second congestion byte).
int send_congestion(const Senders &s, uint32_t context, uint8_t level, uint16_t caller, uint8_t second = 0);
int get_statistics(const Senders &s, uint32_t context, void *record, uint8_t reset, uint16_t caller);

// A public call: its twin with the public caller id; a non-zero result is reported with the
// public call's name (except the one result `quiet`, when it is not 0) and returned unchanged.
template <typename Twin, typename... Args>
int public_call_except(const char *name, int quiet, uint32_t context, Twin twin, Args... args) {
    const int rc = twin(context, args..., static_cast<uint16_t>(DISP_CALLER_API));
    if (rc != 0 && (quiet == 0 || rc != quiet))
        dispApiError(context, static_cast<uint32_t>(rc), name, 0);
    return rc;
}

template <typename Twin, typename... Args>
int public_call(const char *name, uint32_t context, Twin twin, Args... args) {
    return public_call_except(name, 0, context, twin, args...);
}

} // namespace api

#endif
