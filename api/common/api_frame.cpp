// The command senders of the API libraries.
#include "api_frame.h"

namespace api {

int send_command(uint32_t context, uint32_t id, uint32_t size, void *buffer, uint32_t word4, uint16_t caller,
                 uint16_t service, DispatchCommand *result) {
    // Value-initialised, so the reserved words go out as zero along with anything not set below.
    DispatchCommand cmd{};
    cmd.id = id;
    cmd.context = context;
    cmd.size = size;
    cmd.buffer = buffer;
    cmd.word4 = word4;
    cmd.callerId = caller;
    cmd.serviceId = service;
    const int rc = dispSendCommand(&cmd);
    // Copied after the call and whatever rc is, since the callee may rewrite cmd in place.
    if (result)
        *result = cmd;
    return rc;
}

int send_message(const Senders &s, uint32_t context, void *message, uint16_t caller, uint32_t size) {
    // A fixed send_size wins over the argument: kSccp sends 1414 whatever size says, while kMtp3,
    // whose send_size is 0, sends a 76-byte message as 76.
    return send_command(context, s.send_id, s.send_size ? s.send_size : size, message, 0, caller, s.service);
}

int get_message(const Senders &s, uint32_t context, void *buffer, uint16_t caller, DispatchCommand *result) {
    return send_command(context, s.get_id, s.get_size, buffer, 0, caller, s.service, result);
}

int send_congestion(const Senders &s, uint32_t context, uint8_t level, uint16_t caller, uint8_t second) {
    // Returns before anything is dispatched, so id 0 never reaches the dispatcher.
    if (!s.congestion_id)
        return ORVERR_NOT_IMPLEMENTED;
    return send_command(context, s.congestion_id, level, nullptr, second, caller, s.service);
}

int get_statistics(const Senders &s, uint32_t context, void *record, uint8_t reset, uint16_t caller) {
    // The reset flag travels in word 4, because the size word already carries the record's length.
    return send_command(context, s.stats_id, s.stats_size, record, reset, caller, s.service);
}

} // namespace api
