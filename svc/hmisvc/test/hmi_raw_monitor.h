// For tests: a raw monitor on the HMI port, in place of boardmond, for the bytes a test wants to
// see or send itself: it accepts the HMI service's connections, reads their messages and writes
// status records and replies. Every wait is bounded.
#ifndef HMI_RAW_MONITOR_H
#define HMI_RAW_MONITOR_H

#include "ips.h"
#include "ips_testport.h"

#include <cstdint>
#include <vector>

namespace hmitest {

using Bytes = std::vector<uint8_t>;

class RawMonitor {
public:
    // Listens on the port (the HMI port that QB_IPS_PORT names for the process).
    bool listen(uint16_t port) {
        return ipsIPCCreateAcceptor(port, 1, &acceptor_) == 0 && ipsIPCGetWaitObject(acceptor_, &acceptWait_) == 0;
    }
    ~RawMonitor() {
        for (IpsHandle s : streams_)
            ipsIPCDestroyStream(s);
        if (acceptor_)
            ipsIPCDestroyAcceptor(acceptor_);
    }
    // The next connection and its opening message; 0 when none came within ms.
    IpsHandle accept(Bytes &opening, int ms = 5000) {
        IpsHandle s = 0;
        if (ipsIPCCreateAcceptorStream(acceptor_, 0, &s) != IPS_PENDING)
            return 0;
        streams_.push_back(s);
        IpsCompletion c{};
        if (ipsIPCWait(acceptWait_, ms) != 0 || ipsIPCCommandComplete(s, &c) != 0)
            return 0;
        int r = 0;
        opening = read(s, r, ms);
        return r == 0 ? s : 0;
    }
    // One message of the stream: result 0, -1 when none came within ms, else the stream's result.
    static Bytes read(IpsHandle s, int &result, int ms = 5000) { return ipstest::read_message(s, result, ms); }
    // Writes one message; false when it did not go out within 5 s.
    static bool write(IpsHandle s, const Bytes &b) { return ipstest::write_message(s, b, 5000) == 0; }
    // An asynchronous status record of a board.
    static Bytes record(uint8_t code, uint8_t board) { return {code, 0, 0, board, 'H', 'M', 0, 0, code}; }

private:
    IpsHandle acceptor_ = 0;
    pollfd *acceptWait_ = nullptr;
    std::vector<IpsHandle> streams_;
};

} // namespace hmitest

#endif
