// The HMI client calls: each is one HMI service command on the caller's context, sent with the
// public calls' caller id and returning the dispatcher's result.
#include "hmiclient.h"

#include "api_frame.h"
#include "hmisvc.h"

namespace {

int plain(uint32_t context, uint32_t command) {
    return api::send_command(context, command, 0, nullptr, 0, DISP_CALLER_API, HMI_SERVICE_ID);
}

} // namespace

extern "C" {

int hmiStatusReq(uint32_t context, HmiBoardStatus *status, int zero) {
    return api::send_command(context, HMICMD_STATUS, DISP_OUTPUT_BUFFER | sizeof(HmiBoardStatus), status,
                             static_cast<uint32_t>(zero), DISP_CALLER_API, HMI_SERVICE_ID);
}
int hmiReset(uint32_t context) { return plain(context, HMICMD_RESET); }
int hmiBackup(uint32_t context) { return plain(context, HMICMD_BACKUP); }
int hmiPrimary(uint32_t context) { return plain(context, HMICMD_PRIMARY); }
int hmiStandalone(uint32_t context) { return plain(context, HMICMD_STANDALONE); }
int hmiLoadBoard(uint32_t context) { return plain(context, HMICMD_LOAD); }
int hmiHaltBoard(uint32_t context) { return plain(context, HMICMD_HALT); }
int hmiStop(uint32_t context) { return plain(context, HMICMD_STOP); }
int hmiStart(uint32_t context) { return plain(context, HMICMD_START); }

} // extern "C"
