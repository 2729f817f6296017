// A small HMI client for the end-to-end tests: opens the HMI service for commands on one board and,
// with "stop", asks the monitor to stop it (hmiStop). Exits 0 when the open (and the stop) succeeded.
// Usage: hmi_stop <board> probe|stop
#include "hmiclient.h"
#include "hmisvc.h"
#include "orv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    const OrvServiceName names[] = {{"HMI", "HMIKIT"}};
    OrvInitRecord rec{};
    rec.size = sizeof rec;
    rec.compatLevel = 2;
    OrvQueue queue = 0;
    OrvContext context = 0;
    if (orvInitialize(names, 1, &rec) != 0 || orvCreateQueue(nullptr, 0, &queue) != 0 ||
        orvCreateContext(queue, 0, "HMISTOP", &context) != 0)
        return 1;
    OrvOpenServiceRecord open{};
    open.service = "HMI";
    open.manager = "HMIKIT";
    open.args.word[HMI_ARG_BOARD] = static_cast<uint32_t>(std::atoi(argv[1]));
    open.args.word[HMI_ARG_MODE] = HMI_MODE_COMMANDS;
    if (orvOpenServices(context, &open, 1) != 0)
        return 1;
    for (;;) {
        FrameworkEvent ev{};
        if (orvWaitEvent(queue, &ev, 5000) != 0)
            return 1;
        if (ev.id == ORVEVN_OPEN_SERVICES_DONE) {
            if (ev.value != ORV_REASON_FINISHED)
                return 1;
            break;
        }
    }
    if (std::strcmp(argv[2], "stop") == 0) {
        const int rc = hmiStop(context);
        if (rc != 0) {
            std::fprintf(stderr, "hmiStop: %d\n", rc);
            return 1;
        }
    }
    return 0;
}
