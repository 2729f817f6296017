// isupdemo: opens the ISUP service on a board (binding it to the board's ISUP layer), sends one
// connect request and prints the indications it retrieves, until it has the number asked for or
// the wait runs out.
//
//   isupdemo [-b board] [-i instance] [-n indications] [-t milliseconds]
//
// Exit status 0 when every indication asked for came and was retrieved, 1 otherwise.
#include "demo_app.h"
#include "isupapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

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

} // namespace

int main(int argc, char **argv) {
    demo::Options o;
    if (!demo::parse_options(argc, argv, o, 0, 16)) {
        std::fprintf(stderr, "usage: isupdemo [-b board] [-i instance] [-n indications] [-t milliseconds]\n");
        return 2;
    }
    std::vector<uint32_t> words(ISUP_ARG_DEPTH + 1, 0);
    words[ISUP_ARG_BOARD] = o.board;
    words[ISUP_ARG_INSTANCE] = o.instance;
    words[ISUP_ARG_BIND] = 1;
    words[ISUP_ARG_BIND_ID_A] = 1;
    words[ISUP_ARG_BIND_ID_B] = 2;
    words[ISUP_ARG_DEPTH] = 128;
    OrvQueue queue = 0;
    OrvContext ctx = 0;
    if (demo::open_service("isupdemo", "ISUP", "ISUPKIT", words, o.timeout_ms, queue, ctx) != 0) {
        if (queue)
            orvDestroyQueue(queue);
        return 1;
    }
    std::printf("isupdemo: ISUP service open on board %u, instance %u\n", o.board, o.instance);

    // A connect request from an ordinary calling subscriber (category 10).
    ConEvnt con{};
    con.cgPtyCat.eh.pres = 1;
    con.cgPtyCat.t1.pres = 1;
    con.cgPtyCat.t1.val = 10;
    int rc = ISUPConnectReq(ctx, 1, 0x100, 0x200, 0, 0x300, &con);
    if (rc != 0) {
        demo::print_error("isupdemo", "ISUPConnectReq", rc);
        orvDestroyQueue(queue);
        return 1;
    }
    std::printf("isupdemo: CON_REQ sent: %s; %s\n", header(1, 0x100, 0x200, 0x300).c_str(),
                category(con.cgPtyCat).c_str());
    std::fflush(stdout);

    const int status = demo::wait_indications(
        "isupdemo", queue, o, static_cast<uint32_t>(ISUPEVN_CONG), static_cast<uint32_t>(ISUPEVN_DATA),
        [ctx](int &failed) {
            IsupEvent data;
            IsupEventInfo info;
            const int rc = ISUPRetrieveMessage(ctx, &data, &info, 0);
            if (rc == 0) {
                std::printf("%s\n", describe(data, info).c_str());
                return true;
            }
            if (rc == ISUPERR_NO_MSG && info.primitive == ISUP_PRIM_CONG_IND) {
                std::printf("board congestion report\n"); // its level comes back as the congestion event
            } else if (rc != ISUPERR_NO_MSG) {
                demo::print_error("isupdemo", "ISUPRetrieveMessage", rc);
                failed = 1;
            }
            return false;
        });
    orvDestroyQueue(queue);
    return status;
}
