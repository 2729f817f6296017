/*
 * Brings up the framework in the order its parts depend on: initialisation, a queue, a context on
 * that queue, then the service, whose completion is awaited on the same queue. The first three
 * steps end the call on failure. Once the context exists the caller gets the queue, and the result
 * is 0 whatever becomes of the service.
 */
#include "hmi_init.h"

#include "hmisvc.h"

#include <cstdio>

std::string orv_code_text(int code) {
    char text[80] = "";
    orvGetText(ORV_NO_CONTEXT, static_cast<uint32_t>(code), text, sizeof text);
    return text;
}

int InitHMI(const char *program, OrvQueue *queue) {
    const OrvServiceName names[] = {{"HMI", "HMIKIT"}};
    OrvInitRecord rec{32, 0, 0, {0, 0, 0}, 2, 0};
    int rc = orvInitialize(names, 1, &rec);
    if (rc != 0) {
        std::fprintf(stderr, "%s terminating, error initializing Orvane: %s\n", program, orv_code_text(rc).c_str());
        return -1;
    }
    OrvQueue q = 0;
    if ((rc = orvCreateQueue(nullptr, 0, &q)) != 0) {
        std::fprintf(stderr, "%s terminating, error creating Orvane queue: %s\n", program, orv_code_text(rc).c_str());
        return -1;
    }
    OrvContext context = 0;
    if ((rc = orvCreateContext(q, 0, "DEMO", &context)) != 0) {
        std::fprintf(stderr, "%s terminating, error creating Orvane context: %s\n", program, orv_code_text(rc).c_str());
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
    // From here rc holds a failure of either the open call or a wait. The loop stops at the first
    // failure or at the first event other than a single service's open-done, so the check below
    // judges that last event.
    rc = orvOpenServices(context, &open, 1);
    // The manager's own open-done of the service comes ahead of the framework's completion.
    while (rc == 0 && (rc = orvWaitEvent(q, &ev, -1)) == 0 && ev.id == ORVEVN_OPEN_SERVICE_DONE)
        ;
    if (rc != 0 || ev.id != ORVEVN_OPEN_SERVICES_DONE || ev.value != ORV_REASON_FINISHED) {
        // A different event than the completion is reported with the text of code 0.
        std::fprintf(stderr, "Error [%s] opening HMI service, hot swap functionality disabled\n", orv_code_text(rc).c_str());
    }
    return 0;
}
