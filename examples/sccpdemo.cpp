// sccpdemo: opens the SCCP service on a board, sends one unit-data request and prints the
// indications it retrieves, until it has the number asked for or the wait runs out.
//
//   sccpdemo [-b board] [-i instance] [-n indications] [-t milliseconds]
//
// Exit status 0 when every indication asked for came and was retrieved, 1 otherwise.
#include "demo_app.h"
#include "sccpapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sends one fixed unit-data request over an opened service and turns what comes back into text
// lines. main parses the options, opens the service, sends the request that demo_request fills in,
// then gives demo::wait_indications a callback that retrieves and prints. describe picks the
// fields that belong to the retrieved primitive and builds its line from the small text helpers,
// which also print the request. The queue must exist before the request goes out and is destroyed
// once the wait has ended.
const char *name_of(uint8_t code) {
    switch (code) {
    case SCCP_UDATA_IND: return "UDATA_IND";
    case SCCP_STA_IND: return "STA_IND";
    case SCCP_CRD_IND: return "CRDIND";
    case SCCP_CRD_CFM: return "CRD_CFM";
    case SCCP_STATE_IND: return "STATE_IND";
    case SCCP_PCSTATE_IND: return "PCSTATE_IND";
    case SCCP_CON_IND: return "CON_IND";
    case SCCP_CON_CFM: return "CON_CFM";
    case SCCP_DAT_IND: return "DAT_IND";
    case SCCP_EDAT_IND: return "EDAT_IND";
    case SCCP_RESET_IND: return "RESET_IND";
    case SCCP_RESET_CFM: return "RESET_CFM";
    case SCCP_DACK_IND: return "DACK_IND";
    case SCCP_DISC_IND: return "DISC_IND";
    case SCCP_CNST_IND: return "CNST_IND";
    case SCCP_INACT_IND: return "INACT_IND";
    case SCCP_RUNST_IND: return "RUNST_IND";
    default: return "UNKNOWN";
    }
}

// Both values are passed whatever the format uses; snprintf ignores surplus arguments, so a format
// with one conversion works. The conversions must take an unsigned long (%lu, %lX), and text
// beyond 63 characters is cut.
std::string format(const char *fmt, unsigned long a, unsigned long b = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Digits of a BCD digit area, first digit in the low nibble; a trailing 0 nibble of an odd count
// is not shown.
std::string digits(const SccpAddr &a) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    // Clamped so that a retrieved count larger than the digit area cannot lead the loop past it.
    const unsigned n = a.digitBytes > SCCP_ADDR_DIGITS ? SCCP_ADDR_DIGITS : a.digitBytes;
    for (unsigned i = 0; i < n; ++i) {
        s += hex[a.digits[i] & 0xf];
        // The high nibble of the last byte is dropped for an odd count: bytes 0x21 0x03 give
        // "123", while an even count gives "1230".
        if (i + 1 < n || a.encScheme != SCCP_ES_ODD)
            s += hex[a.digits[i] >> 4];
    }
    return s;
}

std::string address(const SccpAddr &a) {
    if (a.present != 1)
        return "absent";
    std::string s = a.routeInd ? "route on ssn" : "route on gt";
    if (a.pcInd)
        s += format(", pc %lu", a.pointCode);
    if (a.ssnInd)
        s += format(", ssn %lu", a.ssn);
    if (a.gti)
        s += format(", gti %lu", a.gti) + " digits " + digits(a);
    return s;
}

std::string data(const SccpData &d) {
    if (!d.present)
        return "no data";
    std::string s = format("%lu data bytes:", d.length);
    // The text above shows the length as it came, but the loop also stops at SCCP_DATA_MAX, so an
    // oversized length prints fewer bytes than it announces.
    for (unsigned i = 0; i < d.length && i < SCCP_DATA_MAX; ++i)
        s += format(" %02lX", d.data[i]);
    return s;
}

std::string conn(const ConnId &c) {
    // format takes two values at most, so the four parts need two calls.
    return format("conn %lu/%lu", c.id1, c.id2) + format("/%lu/%lu", c.ref1, c.ref2);
}

// One line for a retrieved indication; composed first, then written.
std::string describe(const SccpEventData &ev, const SccpEventInfo &in) {
    const uint8_t p = in.primitive;
    std::string s = std::string(name_of(p)) + format(" (%lu)", p);
    // b5 is the high byte and b4 the low one: b5 = 0x12 and b4 = 0x34 print as id 4660.
    const std::string id = format(": id %lu", static_cast<unsigned long>(in.b5) << 8 | in.b4);
    // The primitive decides which part of ev is read, so a new case must use the part that its
    // indication fills.
    switch (p) {
    case SCCP_UDATA_IND:
    case SCCP_STA_IND:
        s += id;
        if (p == SCCP_STA_IND)
            s += format(", cause %lu", in.b2);
        s += "; called " + address(ev.unit.called) + "; calling " + address(ev.unit.calling) + "; " + data(ev.unit.data);
        break;
    case SCCP_CRD_IND:
    case SCCP_CRD_CFM: s += id + format(", value %lu", ev.raw[0]); break;
    case SCCP_STATE_IND:
    case SCCP_PCSTATE_IND: s += id + format(", words 0x%08lX 0x%08lX", in.w20, in.w24); break;
    case SCCP_CON_IND:
        s += ": " + conn(in.connId) + "; called " + address(ev.con.called) + "; calling " + address(ev.con.calling) +
             "; " + data(ev.con.data);
        break;
    // The responding address is read from the same calling field that the connect indication uses
    // for the calling party.
    case SCCP_CON_CFM: s += ": " + conn(in.connId) + "; responding " + address(ev.con.calling) + "; " + data(ev.con.data); break;
    case SCCP_DAT_IND:
    case SCCP_EDAT_IND: s += ": " + conn(in.connId) + "; " + data(ev.dat); break;
    case SCCP_DISC_IND: s += ": " + conn(in.connId) + "; address " + address(ev.rel.addr) + "; " + data(ev.rel.data); break;
    // The connection is printed only when the flag is zero.
    case SCCP_CNST_IND: s += format(": flag %lu", in.b2) + (in.b2 ? "" : "; " + conn(in.connId)); break;
    case SCCP_RUNST_IND: s += id + format(", state %lu", in.b2); break;
    case SCCP_RESET_IND:
    case SCCP_RESET_CFM:
    case SCCP_DACK_IND:
    case SCCP_INACT_IND: s += ": " + conn(in.connId); break;
    // A primitive without a case still yields a line with its name and number.
    default: break;
    }
    return s;
}

// The demo's request: a unit-data message from subsystem 8 at point code 4660 to a global title.
SccpEventData demo_request() {
    // The zeroing counts: called.routeInd and called.pcInd are not set below, so the called
    // address is routed on gt and carries no point code.
    SccpEventData ev{};
    SccpAddr &called = ev.unit.called;
    called.present = 1;
    called.variant = 1;
    called.ssnInd = 1;
    called.ssn = 8;
    called.gti = 4;
    called.numPlan = 1;
    called.natAddr = 4;
    const char number[] = "441234567890";
    asctobcd(called.digits, number, static_cast<int>(std::strlen(number)), &called.digitBytes);
    // The parity follows the string: 12 digits here, 12 % 2 = 0, hence the even scheme.
    called.encScheme = (std::strlen(number) % 2) ? SCCP_ES_ODD : SCCP_ES_EVEN;
    SccpAddr &calling = ev.unit.calling;
    calling.present = 1;
    calling.variant = 1;
    calling.pcInd = 1;
    calling.pointCode = 4660;
    calling.ssnInd = 1;
    calling.ssn = 8;
    calling.routeInd = 1;
    const char text[] = "HELLO";
    ev.unit.data.present = 1;
    // sizeof text is 6 with the terminator, so 5 bytes are sent.
    ev.unit.data.length = sizeof text - 1;
    std::memcpy(ev.unit.data.data, text, sizeof text - 1);
    return ev;
}

} // namespace

int main(int argc, char **argv) {
    demo::Options o;
    // A command line that does not parse ends with status 2 before a service is opened.
    if (!demo::parse_options(argc, argv, o, 1, 32)) {
        std::fprintf(stderr, "usage: sccpdemo [-b board] [-i instance] [-n indications] [-t milliseconds]\n");
        return 2;
    }
    // SCCP_ARG_DEPTH is itself used as an index, hence the extra slot; words not set below stay 0.
    std::vector<uint32_t> words(SCCP_ARG_DEPTH + 1, 0);
    words[SCCP_ARG_BOARD] = o.board;
    words[SCCP_ARG_INSTANCE] = o.instance;
    words[SCCP_ARG_DEPTH] = 128;
    OrvQueue queue = 0;
    OrvContext ctx = 0;
    if (demo::open_service("sccpdemo", "SCCP", "SCCPKIT", words, o.timeout_ms, queue, ctx) != 0) {
        // The open may fail after the queue was created; a non-zero queue tells that there is one
        // to destroy.
        if (queue)
            orvDestroyQueue(queue);
        return 1;
    }
    std::printf("sccpdemo: SCCP service open on board %u, instance %u\n", o.board, o.instance);

    const SccpEventData req = demo_request();
    int rc = SCCPUDataRqst(ctx, 1, &req);
    if (rc != 0) {
        demo::print_error("sccpdemo", "SCCPUDataRqst", rc);
        orvDestroyQueue(queue);
        return 1;
    }
    std::printf("sccpdemo: UDATA_REQ sent: id 1; called %s; calling %s; %s\n", address(req.unit.called).c_str(),
                address(req.unit.calling).c_str(), data(req.unit.data).c_str());
    // Flushed so that the line is visible during the wait even when standard output is a pipe or a
    // file.
    std::fflush(stdout);

    // Every data event counts as an indication, whatever its retrieve gives.
    const int status = demo::wait_indications(
        "sccpdemo", queue, o, static_cast<uint32_t>(SCCPEVN_CONGEST), static_cast<uint32_t>(SCCPEVN_DATA),
        [ctx](int &failed) {
            SccpEventData data;
            SccpEventInfo info;
            // Both records are cleared first because info.primitive is examined even after a
            // retrieve that failed.
            std::memset(&data, 0, sizeof data);
            std::memset(&info, 0, sizeof info);
            const int rc = SCCPRetrieveMessage(ctx, &data, &info, 0);
            if (rc == 0) {
                std::printf("%s\n", describe(data, info).c_str());
            } else if (info.primitive == SCCP_CONG_IND && rc == SCCPERR_NOMSG) {
                // For a congestion report the retrieve returns SCCPERR_NOMSG with the primitive
                // set; that pair is printed as a report and leaves failed alone.
                std::printf("board congestion report: level %u\n", data.raw[2]);
            } else {
                demo::print_error("sccpdemo", "SCCPRetrieveMessage", rc);
                failed = 1;
            }
            // True is returned after an error as well; the caller learns of the error through
            // failed.
            return true;
        });
    orvDestroyQueue(queue);
    return status;
}
