// A manager for the framework's tests: registers "TUPKIT" for the service "TUP" (0x2f) and makes
// every framework call observable. OpenService fails with argument word 0 as its result when that
// word is not 0; ProcessCommand returns the command's word 4; the command 0x2f3009, issued by the
// framework through rtcCondition and rtcAction, queues event 0x2f2009.
#include "orv.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kService = 0x2f;

struct Device {
    uint32_t size;
    uint32_t queue;
};
struct Channel {
    uint32_t size;
    uint32_t context;
    uint32_t mask;
};

ServiceRevision g_rev{36, 1, 0, "Jan 01 2024", 1, 1, 1};
uint32_t *g_trace = nullptr;

void note(uint32_t context, const char *what) {
    dispLogTrace(context, kService, 0, 0x2f4000, what, static_cast<uint32_t>(std::strlen(what)));
}

int define() { return dispRegisterService("TUP", kService, "TUPKIT", &g_rev, 0, 0, nullptr, 0); }
int attach(uint32_t word, uint32_t, void **device) {
    *device = new Device{8, word};
    note(ORV_NO_CONTEXT, "attach");
    return 0;
}
int detach(uint32_t, void *device) {
    delete static_cast<Device *>(device);
    note(ORV_NO_CONTEXT, "detach");
    return 0;
}
int open_manager(uint32_t context, void *, void **channel) {
    *channel = new Channel{12, context, 0};
    return 0;
}
int close_manager(uint32_t, void *channel) {
    auto *c = static_cast<Channel *>(channel);
    note(c->context, "channel freed");
    delete c;
    return 0;
}
int open_service(uint32_t context, void *, uint32_t, uint32_t, uint32_t, const ServiceBlock *block) {
    if (block->args.word[0] != 0)
        return static_cast<int>(block->args.word[0]);
    dispMakeAndQueueEvent(context, 0x2f2001, block->args.word[1], kService, 0x1000); // waits for the open
    return dispMakeAndQueueEvent(context, ORVEVN_OPEN_SERVICE_DONE, ORV_REASON_FINISHED, kService, 0x1000);
}
int close_service(uint32_t context, void *) {
    return dispMakeAndQueueEvent(context, ORVEVN_CLOSE_SERVICE_DONE, ORV_REASON_FINISHED, kService, 0x1000);
}
int process(uint32_t context, void *, DispatchCommand *cmd) {
    if (cmd->id == 0x2f3009)
        return dispMakeAndQueueEvent(context, 0x2f2009, 0, kService, 0x1000);
    cmd->size = 77;
    return static_cast<int>(cmd->word4);
}
const char *text(uint32_t code) {
    switch (code) {
    case 0x2f2001: return "TUPEVN_DATA";
    case 0x204: return "TUP_BOARD";
    default: return nullptr;
    }
}
int set_trace(uint32_t, void *channel, uint32_t, uint32_t mask) {
    if (!channel)
        return ORVERR_BAD_ARGUMENT;
    static_cast<Channel *>(channel)->mask = mask;
    char line[32];
    std::snprintf(line, sizeof line, "mask %u", mask);
    note(static_cast<Channel *>(channel)->context, line);
    return 0;
}
int format_trace(uint32_t, const void *data, uint32_t length, char *out, uint32_t size) {
    std::snprintf(out, size, "%.*s (%u bytes)", static_cast<int>(length), static_cast<const char *>(data), length);
    return 0;
}

const ServiceManagerTable g_table = {68,      define,  attach,  detach,  open_manager, close_manager,
                                     open_service, close_service, nullptr, process, nullptr, nullptr,
                                     text,    nullptr, set_trace, format_trace, nullptr};

} // namespace

extern "C" {
// Exported data: declared extern, or a const object would have internal linkage.
__attribute__((visibility("default"))) extern const uint32_t rtcCondition[8];
__attribute__((visibility("default"))) extern const uint32_t rtcAction[2];
const uint32_t rtcCondition[8] = {3, 0x10002102, 0x1001, 0, 0, 0, 0, 0};
const uint32_t rtcAction[2] = {0x2f, 0x2f3009};

__attribute__((visibility("default"))) int tupInitializeManager(void) {
    dispGetTracePointer(&g_trace);
    return dispRegisterServiceManager("TUPKIT", &g_table, &g_rev);
}
}
