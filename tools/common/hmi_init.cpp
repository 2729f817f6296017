#include "hmi_init.h"

#include "hmisvc.h"

#include <cstdio>

namespace {

void code_text(uint32_t code, char (&text)[80]) {
    text[0] = '\0';
    orvGetText(ORV_NO_CONTEXT, code, text, sizeof text);
}

} // namespace

int InitHMI(const char *program, OrvQueue *queue) {
    char text[80];
    const OrvServiceName names[] = {{"HMI", "HMIKIT"}};
    OrvInitRecord rec{32, 0, 0, {0, 0, 0}, 2, 0};
    int rc = orvInitialize(names, 1, &rec);
    if (rc != 0) {
        code_text(static_cast<uint32_t>(rc), text);
        std::fprintf(stderr, "%s terminating, error initializing Orvane: %s\n", program, text);
        return -1;
    }
    OrvQueue q = 0;
    if ((rc = orvCreateQueue(nullptr, 0, &q)) != 0) {
        code_text(static_cast<uint32_t>(rc), text);
        std::fprintf(stderr, "%s terminating, error creating Orvane queue: %s\n", program, text);
        return -1;
    }
    OrvContext context = 0;
    if ((rc = orvCreateContext(q, 0, "DEMO", &context)) != 0) {
        code_text(static_cast<uint32_t>(rc), text);
        std::fprintf(stderr, "%s terminating, error creating Orvane context: %s\n", program, text);
        return -1;
    }
    *queue = q;

    OrvOpenServiceRecord open{};
    open.service = "HMI";
    open.manager = "HMIKIT";
    open.args.word[HMI_ARG_KIND] = 0;
    open.args.word[HMI_ARG_BOARD] = HMI_ALL_BOARDS;
    open.args.word[HMI_ARG_MODE] = HMI_MODE_EVENTS;
    FrameworkEvent ev{};
    rc = orvOpenServices(context, &open, 1);
    // The manager's own open-done of the service comes ahead of the framework's completion.
    while (rc == 0 && (rc = orvWaitEvent(q, &ev, -1)) == 0 && ev.id == ORVEVN_OPEN_SERVICE_DONE)
        ;
    if (rc != 0 || ev.id != ORVEVN_OPEN_SERVICES_DONE || ev.value != ORV_REASON_FINISHED) {
        // A different event than the completion is reported with the text of code 0.
        code_text(static_cast<uint32_t>(rc), text);
        std::fprintf(stderr, "Error [%s] opening HMI service, hot swap functionality disabled\n", text);
    }
    return 0;
}
