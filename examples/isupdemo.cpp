// isupdemo: opens the ISUP service on a board (binding it to the board's ISUP layer), sends one
// connect request and prints the indications it retrieves, until it has the number asked for or
// the wait runs out.
//
//   isupdemo [-b board] [-i instance] [-n indications] [-t milliseconds]
//
// Exit status 0 when every indication asked for came and was retrieved, 1 otherwise.
#include "isupapi.h"
#include "orv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    unsigned board = 1, instance = 1, count = 1;
    int timeout_ms = 5000;
};

bool parse_number(const char *text, unsigned long max, unsigned long &out) {
    if (!text || !*text)
        return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (*end || v > max)
        return false;
    out = v;
    return true;
}

bool parse_options(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (a[0] != '-' || !a[1] || std::strchr("bint", a[1]) == nullptr)
            return false;
        const char *v = a[2] ? a + 2 : (i + 1 < argc ? argv[++i] : nullptr);
        unsigned long n = 0;
        switch (a[1]) {
        case 'b':
            if (!parse_number(v, 16, n))
                return false;
            o.board = static_cast<unsigned>(n);
            break;
        case 'i':
            if (!parse_number(v, 255, n))
                return false;
            o.instance = static_cast<unsigned>(n);
            break;
        case 'n':
            if (!parse_number(v, 1000, n))
                return false;
            o.count = static_cast<unsigned>(n);
            break;
        case 't':
            if (!parse_number(v, 600000, n))
                return false;
            o.timeout_ms = static_cast<int>(n);
            break;
        }
    }
    return true;
}

const char *name_of(uint8_t code) {
    switch (code) {
    case ISUP_PRIM_BND_CFM: return "BND_CFM";
    case ISUP_PRIM_CON_CFM: return "CON_CFM";
    case ISUP_PRIM_CON_IND: return "CON_IND";
    case ISUP_PRIM_DAT_IND: return "DAT_IND";
    case ISUP_PRIM_RAW_IND: return "RAW_IND";
    case ISUP_PRIM_RESM_IND: return "RESM_IND";
    case ISUP_PRIM_SUSP_IND: return "SUSP_IND";
    case ISUP_PRIM_CNST_IND: return "CNST_IND";
    case ISUP_PRIM_REL_CFM: return "REL_CFM";
    case ISUP_PRIM_REL_IND: return "REL_IND";
    case ISUP_PRIM_FAC_IND: return "FAC_IND";
    case ISUP_PRIM_STA_IND: return "STA_IND";
    default: return "UNKNOWN";
    }
}

std::string format(const char *fmt, unsigned long a, unsigned long b = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

std::string header(int16_t h16, uint32_t a, uint32_t b, uint32_t c) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "header %d 0x%x 0x%x 0x%x", h16, static_cast<unsigned>(a), static_cast<unsigned>(b),
                  static_cast<unsigned>(c));
    return buf;
}

std::string category(const CgPtyCat &cat) {
    return cat.eh.pres && cat.t1.pres ? format("calling party category %lu", cat.t1.val) : "no calling party category";
}

// One line for a retrieved indication; composed first, then written.
std::string describe(const IsupEvent &ev, const IsupEventInfo &in) {
    std::string s = std::string(name_of(in.primitive)) + format(" (%lu): ", in.primitive) +
                    header(in.h16, in.h32a, in.h32b, in.h32c);
    switch (in.primitive) {
    case ISUP_PRIM_CON_IND:
    case ISUP_PRIM_CON_CFM: s += "; " + category(ev.con.cgPtyCat); break;
    case ISUP_PRIM_RAW_IND: s += format("; %lu raw bytes", ev.raw.len); break;
    case ISUP_PRIM_CNST_IND:
    case ISUP_PRIM_FAC_IND:
    case ISUP_PRIM_STA_IND: s += format("; event type %lu", in.evntType); break;
    default: break;
    }
    return s;
}

void print_error(const char *what, int rc) {
    char name[80] = "";
    orvGetText(ORV_NO_CONTEXT, static_cast<uint32_t>(rc), name, sizeof name);
    std::fprintf(stderr, "isupdemo: %s failed: 0x%x %s\n", what, static_cast<unsigned>(rc), name);
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr, "usage: isupdemo [-b board] [-i instance] [-n indications] [-t milliseconds]\n");
        return 2;
    }
    OrvServiceName names[] = {{"ISUP", "ISUPKIT"}};
    OrvInitRecord init{};
    init.size = sizeof init;
    init.compatLevel = 2;
    OrvQueue queue = 0;
    OrvContext ctx = 0;
    int rc = orvInitialize(names, 1, &init);
    if (rc == 0)
        rc = orvCreateQueue(nullptr, 0, &queue);
    if (rc == 0)
        rc = orvCreateContext(queue, 0, "isupdemo", &ctx);
    if (rc != 0) {
        print_error("framework start", rc);
        return 1;
    }
    OrvOpenServiceRecord open{};
    open.service = "ISUP";
    open.manager = "ISUPKIT";
    open.args.word[ISUP_ARG_BOARD] = o.board;
    open.args.word[ISUP_ARG_INSTANCE] = o.instance;
    open.args.word[ISUP_ARG_BIND] = 1;
    open.args.word[ISUP_ARG_BIND_ID_A] = 1;
    open.args.word[ISUP_ARG_BIND_ID_B] = 2;
    open.args.word[ISUP_ARG_DEPTH] = 128;
    rc = orvOpenServices(ctx, &open, 1);
    FrameworkEvent ev{};
    while (rc == 0) {
        rc = orvWaitEvent(queue, &ev, o.timeout_ms);
        if (rc == 0 && ev.id == ORVEVN_OPEN_SERVICES_DONE) {
            rc = ev.value == ORV_REASON_FINISHED ? 0 : static_cast<int>(ev.value);
            break;
        }
    }
    if (rc != 0) {
        print_error("opening the ISUP service", rc);
        orvDestroyQueue(queue);
        return 1;
    }
    std::printf("isupdemo: ISUP service open on board %u, instance %u\n", o.board, o.instance);

    // A connect request from an ordinary calling subscriber (category 10).
    ConEvnt con{};
    con.cgPtyCat.eh.pres = 1;
    con.cgPtyCat.t1.pres = 1;
    con.cgPtyCat.t1.val = 10;
    rc = ISUPConnectReq(ctx, 1, 0x100, 0x200, 0, 0x300, &con);
    if (rc != 0) {
        print_error("ISUPConnectReq", rc);
        orvDestroyQueue(queue);
        return 1;
    }
    std::printf("isupdemo: CON_REQ sent: %s; %s\n", header(1, 0x100, 0x200, 0x300).c_str(),
                category(con.cgPtyCat).c_str());
    std::fflush(stdout);

    unsigned got = 0;
    int status = 0;
    while (got < o.count) {
        rc = orvWaitEvent(queue, &ev, o.timeout_ms);
        if (rc != 0) {
            std::printf("isupdemo: %u of %u indications came\n", got, o.count);
            status = 1;
            break;
        }
        if (ev.id == static_cast<uint32_t>(ISUPEVN_CONG)) {
            std::printf("congestion: level %u\n", ev.value);
        } else if (ev.id == static_cast<uint32_t>(ISUPEVN_DATA)) {
            IsupEvent data;
            IsupEventInfo info;
            rc = ISUPRetrieveMessage(ctx, &data, &info, 0);
            if (rc == 0) {
                ++got;
                std::printf("%s\n", describe(data, info).c_str());
            } else if (rc == ISUPERR_NO_MSG && info.primitive == ISUP_PRIM_CONG_IND) {
                std::printf("board congestion report\n"); // its level comes back as the congestion event
            } else if (rc != ISUPERR_NO_MSG) {
                print_error("ISUPRetrieveMessage", rc);
                status = 1;
            }
        }
        std::fflush(stdout);
    }
    orvDestroyQueue(queue);
    return status;
}
