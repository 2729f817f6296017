// A raw monitor on the HMI port for the end-to-end tests, in place of boardmond: it accepts every
// connection of the HMI service and prints its opening ("open <code> <board>"), sends the given
// status records on each event stream and answers no request, so that a client's commands wait
// out their time. It runs until it is killed.
// Usage: hmi_rawmon <code>:<board>...   (the port is the one QB_IPS_PORT names)
#include "hmi_proto.h"
#include "hmi_raw_monitor.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
    const char *port = std::getenv("QB_IPS_PORT");
    if (!port)
        return 2;
    std::vector<hmitest::Bytes> records;
    for (int i = 1; i < argc; ++i) {
        unsigned code = 0, board = 0;
        if (std::sscanf(argv[i], "%u:%u", &code, &board) != 2 || code > 255 || board > 255)
            return 2;
        records.push_back(hmitest::RawMonitor::record(static_cast<uint8_t>(code), static_cast<uint8_t>(board)));
    }
    hmitest::RawMonitor mon;
    if (!mon.listen(static_cast<uint16_t>(std::atoi(port))))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        hmitest::Bytes opening;
        const IpsHandle s = mon.accept(opening, -1);
        if (!s || opening.size() < 4)
            continue;
        std::printf("open %u %u\n", opening[0], opening[3]);
        std::fflush(stdout);
        if (opening[0] == HMAPI_EV_ASYNC)
            for (const hmitest::Bytes &r : records)
                hmitest::RawMonitor::write(s, r);
    }
}
