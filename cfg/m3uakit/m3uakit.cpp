// m3uakit: an interactive console for the M3UA layer of one board at a time: status and statistics
// displays and control actions over the M3UA management library. All output goes to standard
// output.
#include "cfg_console.h"
#include "cfg_load.h"
#include "keyscan.h"
#include "m3uaadm.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *const kVersion = "1.1";
const char *const kDate = "Aug 12 2013";
// Goes into both M3uaMgmtInit calls, the one at start-up and the one in boardCmd, so a board
// attached by switching uses the same entity as the first one.
constexpr uint8_t kEntity = 137;
// Counts characters without the terminator; main adds one when it sizes the line buffer.
constexpr size_t kLineMax = 131;
// The longest command here, such as STATUS DPC <nwkId> <dpc> or STATS NSAP <sapId> RESET, needs
// four words, so this limit leaves room to spare.
constexpr size_t kWords = 11;

using cfgl::NameValue;
using cfgl::out;
// Writes to standard output through out, which returns void. That is why the void handlers can
// write "return say(...)" to print an error and leave in one statement.
#define say(...) out(stdout, __VA_ARGS__)

// The board that is attached now. It stays in 1..8, because main and boardCmd check the range
// before they assign it, so the uint8_t casts at the library calls lose nothing. The initial 1
// applies when no -b is given.
uint16_t board = 1;
// Cleared by the Q command alone. The loop in main tests it before the next prompt, so the handler
// that clears it still returns normally and the board is released on the way out.
bool running = true;

// ---- tables ----

const NameValue cmdList[] = {{"?", 100},      {"STATS", 101}, {"STATUS", 102}, {"BOARD", 103}, {"ALARM", 104},
                             {"DEBUG", 105},  {"TRACE", 106}, {"SCTSAP", 107}, {"ASSOC", 108}, {"ASP", 109},
                             {"RK", 110},     {"TOS", 111},   {"Q", 0},        {"UNKNOWN", 255}};
// These codes stay inside the program: they select a case in statusCmd and are not sent to the
// library. A new display needs a row here, a case there and a line in helpCommand.
const NameValue staList[] = {{"SYS", 1}, {"M3UA", 2}, {"NSAP", 3},   {"ADDR", 4},  {"DPC", 5},    {"NWK", 6},
                             {"ROUTE", 7}, {"PS", 8}, {"PSP", 9},    {"SCTSAP", 10}, {"RK", 11}, {"PSPRK", 12},
                             {"UNKNOWN", 255}};
// Numbering carries on from staList, and the same word has another code here: M3UA is 2 for STATUS
// but 13 for STATS. Each word must therefore be looked up in the list that belongs to its command.
const NameValue stsList[] = {{"M3UA", 13}, {"NSAP", 14}, {"SCTSAP", 15}, {"PSP", 16}, {"UNKNOWN", 255}};
// Unlike the command and display codes, the codes in the control lists go to the library as the
// action argument of M3uaMgmtCtrl. They must fit in the uint8_t that ctrl casts them to, and
// renumbering them changes what is requested.
const NameValue sctsapCtrlList[] = {{"ENA", 111}, {"DIS", 112}, {"UNKNOWN", 255}};
const NameValue assocCtrlList[] = {{"EST", 121}, {"TERM", 122}, {"INH", 123}, {"UNI", 124}, {"UNKNOWN", 255}};
const NameValue aspCtrlList[] = {{"UP", 131}, {"DN", 132}, {"AC", 133}, {"IA", 134}, {"UNKNOWN", 255}};
const NameValue rkCtrlList[] = {{"REG", 141}, {"DEREG", 142}, {"UNKNOWN", 255}};
// The action codes here and in traceCtrlList overlap with command codes in cmdList: 105 is the
// DEBUG command there and the ENA action here. The two are not mixed up because processCmd
// switches on the command code and hands the action code straight to ctrl.
const NameValue debugCtrlList[] = {{"ENA", 105}, {"DIS", 106}, {"UNKNOWN", 255}};
const NameValue traceCtrlList[] = {{"ENA", 109}, {"DIS", 110}, {"UNKNOWN", 255}};

// Rows are found by the result code and not by position, as the codes run from 12 to 4104 with
// gaps and in no order. The last row supplies the text for a code that has no row.
const NameValue err2Str[] = {{"Invalid Parameter", 13},     {"Invalid Board", 4100},      {"Driver Error", 4101},
                             {"Uninitialized Board", 4102}, {"Request Timeout", 4103},    {"Invalid Response", 4104},
                             {"Invalid Argument(s)", 14},   {"Invalid SAP ID ", 12},      {"Invalid PS Id ", 20},
                             {"Invalid PSP Id ", 258},      {"Invalid Network Id", 259},  {"Invalid DPC/Network", 284},
                             {"Unknown Error", 255}};
const char *getErrStr(MgmtResult rc) { return cfgl::name_of(err2Str, rc); }

// Value names with their fallback rows.
const NameValue highAvailState[] = {{"STANDALONE", 0}, {"STARTING", 1}, {"PRIMARY", 2}, {"BACKUP", 3}, {"N/A", 0}};
// Used for two fields: the hlSt of an NSAP and the state of an SCT SAP. A changed name shows up in
// both displays.
const NameValue sapStatus[] = {{"UNKNOWN", 0}, {"UNBOUND", 1}, {"WAIT_BND", 2}, {"BOUND", 3},
                               {"WAIT_OPEN", 4}, {"READY", 5}, {"N/A", 0}};
// Numbers without a user part name keep a row of their own so that the display still shows the
// number: 9 prints as N/A(9), while 14 is not listed and gets the plain N/A.
const NameValue suTypeStr[] = {{"N/A(0)", 0},  {"N/A(1)", 1},  {"N/A(2)", 2},   {"SCCP", 3},    {"TUP", 4},
                               {"ISUP", 5},    {"N/A(6)", 6},  {"N/A(7)", 7},   {"N/A(8)", 8},  {"N/A(9)", 9},
                               {"N/A(10)", 10}, {"N/A(11)", 11}, {"N/A(12)", 12}, {"BICC", 13}, {"N/A", 0}};
const NameValue dpcSta[] = {{"UNKNOWN", 0}, {"AVAILABLE", 1}, {"CONGESTED", 2}, {"UNAVAILABLE", 3},
                            {"RESTRICTED", 4}, {"N/A", 0}};
const NameValue nwkSsf[] = {{"INTL", 0}, {"SPARE", 1}, {"NAT", 2}, {"RSVRD", 3}, {"UNKWN", 0}};
// The codes do not follow the length: 0 is the 14-bit form, 1 the 24-bit form and 3 the 16-bit
// form, with the default at 2 in between.
const NameValue nwkDpcLen[] = {{"DPC14", 0}, {"DPC24", 1}, {"DFLT", 2}, {"DPC16", 3}, {"UNKWN", 0}};
const NameValue nwkSwtch[] = {{"N/A", 0},  {"ANSI", 1}, {"ITU", 2}, {"N/A", 3}, {"CHINA", 4}, {"BICI", 5},
                              {"ANS96", 6}, {"N/A", 7}, {"N/A", 8}, {"N/A", 9}, {"TTC", 10}, {"NTT", 11},
                              {"UNKWN", 0}};
// Numbers the variants differently from nwkSwtch: ANSI is 7 here and 1 there, ITU is 1 here and 2
// there. This table belongs to su2Swtch and the other to suSwtch, so they cannot be exchanged.
const NameValue nwkSwtch2[] = {{"UNUSED", 0}, {"ITU", 1}, {"ETSI", 4}, {"ANSI", 7}, {"TTC", 8}, {"UNKWN", 0}};
const NameValue psSta[] = {{"UNKNOWN", 0}, {"DOWN", 1}, {"INACTIVE", 2}, {"ACTIVE", 3}, {"PENDING", 4}, {"N/A", 0}};
// Differs from aspStaNa only in its last row. The PS display uses this one and the PSP display the
// other, so an unlisted state reads UNKWN in the first and N/A in the second.
const NameValue aspStaUnk[] = {{"UNSUP", 0}, {"DOWN", 1}, {"INACTV", 2}, {"ACTV", 3}, {"UNKWN", 0}};
const NameValue aspStaNa[] = {{"UNSUP", 0}, {"DOWN", 1}, {"INACTV", 2}, {"ACTV", 3}, {"N/A", 0}};
const NameValue assocSta[] = {{"UNKNWN", 0}, {"DOWN", 1}, {"ACTIVE", 2}, {"CONGSTRT", 3}, {"CONGDROP", 4}, {"N/A", 0}};
const NameValue pspTypeStr[] = {{"LOCAL", 0}, {"ASP", 1}, {"SGP", 2}, {"IPSP", 3}, {"N/A", 0}};

// The counter arrays are printed by index against these names, so their order must match the order
// of the library's counters. The same holds for kMsgNames and kDropNames, and each table needs at
// least as many names as its M3UA_NMB_..._CNT constant.
const char *const kMtp3Names[] = {"Data", "Pause", "Resume", "Cong", "Restrict", "ResetBegin", "ResetEnd", "UPUs"};
const char *const kMsgNames[] = {"Data",   "DUNA",     "DAVA",   "DAUD",     "SCON",  "DUPU",     "DRST",   "REGREQ",
                                 "DEREGREQ", "REGRSP", "DEREGRSP", "ASPUP",  "ASPUPACK", "ASPDN", "ASPDNACK", "ASPAC",
                                 "ASPACACK", "ASPIA",  "ASPIAACK", "HBEAT",  "HBEATACK", "ERROR", "NOTIFY"};
const char *const kDropNames[] = {"NoRoute",     "PC-Unavail", "PC-Cong",     "PSP-Unavail", "NSAP-Unavail",
                                  "LoadSH-Fail", "M3uaMsgFail", "Que-Cong",   "AS-Pending"};
const char *const kRule = "\t=====================================================\n";

const char *yes_no(bool b) { return b ? "YES" : "NO"; }
const char *true_false(bool b) { return b ? "TRUE" : "FALSE"; }

// An IPv4 address as "%d.%d.%d.%d", most significant byte first.
std::string u32ToIp(uint32_t a) {
    // The longest result has 15 characters plus the terminator, so 20 bytes are enough.
    char b[20];
    // The shifts act on an unsigned value, so the top byte needs no mask and cannot come out
    // negative. For 0x01020304 the four parts are 1, 2, 3 and 4. The casts to int match the %d
    // conversions.
    std::snprintf(b, sizeof b, "%d.%d.%d.%d", static_cast<int>(a >> 24), static_cast<int>((a >> 16) & 0xFF),
                  static_cast<int>((a >> 8) & 0xFF), static_cast<int>(a & 0xFF));
    return b;
}

// A decimal id of at most max, the whole word; anything else counts as missing.
bool id_word(char **w, size_t n, size_t i, unsigned long long max, uint32_t &v) {
    // Has no value until whole_number succeeds; the test below reads it only after that.
    long long x;
    // The order of the tests matters: the index is checked before w[i] is read, and x is compared
    // only after it was parsed. Comparing as unsigned also turns a negative number into a huge
    // one, which fails against max. On failure v is left as it was.
    if (i >= n || !cfgl::whole_number(w[i], false, x) || static_cast<unsigned long long>(x) > max)
        return false;
    // The cast cannot cut off digits, because the largest max that a caller passes is 0xFFFFFFFF.
    v = static_cast<uint32_t>(x);
    return true;
}
// The result is the reset argument of the statistics calls. Only the exact word RESET at index i
// gives 1; a missing or different word gives 0 and the counters are read without asking for a
// reset.
uint8_t reset_word(char **w, size_t n, size_t i) { return i < n && std::strcmp(w[i], "RESET") == 0 ? 1 : 0; }

// Caps a count reported by the library at the number of array entries a display may read, so a
// reported 300 with a limit of 128 would list 128.
unsigned upto(unsigned n, unsigned max) { return n < max ? n : max; }
// The failure messages print the result with %x, which takes an unsigned argument. A negative code
// would therefore show in its two's complement form.
unsigned st(MgmtResult rc) { return static_cast<unsigned>(int{rc}); }

// ---- status displays ----

void status_m3ua() {
    // Both structures start zeroed. The display comes from two separate requests, status first and
    // configuration second, so if the second fails the status part is already on the screen and
    // the error follows it.
    M3uaGenState s{};
    M3uaGenConfig g{};
    if (MgmtResult rc = M3uaGenStatus(static_cast<uint8_t>(board), &s))
        return say("M3UA Status Request Failed: %s\n", getErrStr(rc));
    say("\nM3UA Memory Size        = %u\n", s.memSize);
    say("M3UA Memory Allocated   = %u\n", s.memAlloc);
    say("M3UA HA State           = %s\n", cfgl::name_of(highAvailState, s.haState));
    // 2 and 3 are PRIMARY and BACKUP in highAvailState. For the other states the connection line
    // is left out and a bare newline keeps the spacing.
    if (s.haState == 2 || s.haState == 3)
        say("M3UA Connected          = %s\n\n", s.connected == 0 ? "TRUE" : "FALSE");
    else
        say("\n");
    if (MgmtResult rc = M3uaGetGenCfg(static_cast<uint8_t>(board), &g))
        return say("M3UA Get General Configuration Failed: %s\n", getErrStr(rc));
    say("\n====================Current M3UA Configuration====================\n");
    say("NodeType      = %-8s", g.NodeType == 2 ? "ASP" : "SGP");
    say("dpcLrnFlag    = %-8s", true_false(g.dpcLrnFlag == 1));
    say("maxNmbNSap    = %-8u\n", unsigned{g.maxNmbNSap});
    say("maxNmbSctSap  = %-8u", unsigned{g.maxNmbSctSap});
    say("maxNmbNwk     = %-8u", unsigned{g.maxNmbNwk});
    say("maxNmbRtEnt   = %-8u\n", unsigned{g.maxNmbRtEnt});
    say("maxNmbDpcEnt  = %-8u", unsigned{g.maxNmbDpcEnt});
    say("maxNmbPs      = %-8u", unsigned{g.maxNmbPs});
    say("maxNmbPsp     = %-8u\n", unsigned{g.maxNmbPsp});
    say("maxNmbMsg     = %-8u", unsigned{g.maxNmbMsg});
    say("maxNmbRndRbnLs= %-8u", unsigned{g.maxNmbRndRbnLs});
    say("maxNmbSlsLs   = %-8u\n", unsigned{g.maxNmbSlsLs});
    say("maxNmbSls     = %-8u", g.maxNmbSls);
    say("drkmSupp      = %-8s", true_false(g.drkmSupp == 1));
    say("drstSupp      = %-8s\n", true_false(g.drstSupp == 1));
    say("qSize         = %-8u", g.qSize);
    say("congLevel1    = %-8u", g.congLevel1);
    say("congLevel2    = %-8u\n", g.congLevel2);
    say("congLevel3    = %-8u", g.congLevel3);
    say("timeRes       = %-8u", unsigned{g.timeRes});
    // The timers are structures, and only their value member is shown. nmbAspUp1 and maxNmbRkTry
    // in this block are plain counts without such a member.
    say("\n========================Current M3UA Timers=======================\n");
    say("tmrRestart    = %-8u", unsigned{g.tmrRestart.value});
    say("tmrMtp3Sta    = %-8u", unsigned{g.tmrMtp3Sta.value});
    say("tmrAsPend     = %-8u\n", unsigned{g.tmrAsPend.value});
    say("tmrHeartbeat  = %-8u", unsigned{g.tmrHeartbeat.value});
    say("tmrAspUp1     = %-8u", unsigned{g.tmrAspUp1.value});
    say("tmrAspUp2     = %-8u\n", unsigned{g.tmrAspUp2.value});
    say("nmbAspUp1     = %-8u", unsigned{g.nmbAspUp1});
    say("tmrAspDn      = %-8u", unsigned{g.tmrAspDn.value});
    say("tmrAspM       = %-8u\n", unsigned{g.tmrAspM.value});
    say("tmrDaud       = %-8u", unsigned{g.tmrDaud.value});
    say("tmrDrkm       = %-8u", unsigned{g.tmrDrkm.value});
    say("maxNmbRkTry   = %-8u\n", unsigned{g.maxNmbRkTry});
    say("tmrDunaSettle = %-8u", unsigned{g.tmrDunaSettle.value});
    say("tmrSeqCntrl   = %-8u\n", unsigned{g.tmrSeqCntrl.value});
}

// Follows the pattern of the displays that take an id: check the word, request the status and
// print it, then request the configuration and print that. The id is w[2], after STATUS and NSAP,
// and nothing is sent if it is missing or above 0xFFFF.
void status_nsap(char **w, size_t n) {
    uint32_t sap;
    if (!id_word(w, n, 2, 0xFFFF, sap))
        return say("STATUS NSAP Error: Invalid sapid \n");
    M3uaNSapState s{};
    M3uaNSapConfig c{};
    if (MgmtResult rc = M3uaNSapStatus(static_cast<uint8_t>(board), static_cast<uint16_t>(sap), &s))
        return say("M3UA NSAP Status Request Failed: %s\n", getErrStr(rc));
    say("\n====================NSAP %d Status==========================\n", static_cast<int>(sap));
    say("Local SAP ID        = %u\n", unsigned{s.lclSapId});
    say("Remote SAP ID       = %u\n", unsigned{s.remSapId});
    say("High Level Status   = %s\n", cfgl::name_of(sapStatus, s.hlSt));
    if (MgmtResult rc = M3uaGetNSapCfg(static_cast<uint8_t>(board), &c, static_cast<uint16_t>(sap)))
        return say("M3UA NSAP Config Request Failed: %s\n", getErrStr(rc));
    say("\n====================NSAP %d Configuration====================\n", static_cast<int>(sap));
    say("SAP ID      = %-8u", unsigned{c.sapId});
    say("Network Id  = %-8u", unsigned{c.nwkId});
    say("Su Type     = %-8s\n", cfgl::name_of(suTypeStr, c.suType));
    say("Selector    = %-8u", unsigned{c.selector});
    say("Mem Pool    = %-8u", unsigned{c.memPool});
    say("Mem Region  = %-8u\n", unsigned{c.memRegion});
    say("Priority    = %-8u", unsigned{c.priority});
    say("Route       = %-8u\n", unsigned{c.route});
}

void status_addr() {
    M3uaAddrTransState s{};
    if (MgmtResult rc = M3uaAddrTransStatus(static_cast<uint8_t>(board), &s))
        return say("M3UA Address Translation Request Failed: %s\n", getErrStr(rc));
    say("\n====================Address Translation Status====================\n");
    say("Number of DPCs      = %d\n", int{s.nmbDpc});
    say("Number of Routes    = %d\n", int{s.nmbRte});
}

// Needs two arguments, the network id in w[2] and the point code in w[3]. The network id is
// checked first, so that is the error shown when both are bad.
void status_dpc(char **w, size_t n) {
    uint32_t nwk, dpc = 0;
    if (!id_word(w, n, 2, 0xFF, nwk))
        return say("DPC Status Error: Invalid Network Id (nwkId)\n");
    // The count is tested before w[3] is read. The point code goes through CfgScanPc and not
    // id_word, so its accepted spelling is decided there; a nonzero return counts as invalid.
    if (n < 4 || CfgScanPc(w[3], &dpc, 0) != 0)
        return say("DPC Status Error: Invalid DPC\n");
    M3uaDpcState s{};
    if (MgmtResult rc = M3uaDpcStatus(static_cast<uint8_t>(board), dpc, static_cast<uint8_t>(nwk), &s))
        return say("M3UA DPC Status Request Failed: %s\n", getErrStr(rc));
    say("\n=======================DPC Status =======================\n");
    say("Network Id      = %d\n", int{s.nwkId});
    say("       DPC      = %s\n", CfgFmtPc(s.dpc, 1, 0));
    say("DPC Status      = %s\n", cfgl::name_of(dpcSta, s.dpcSt));
    say("Cong level      = %d\n", int{s.congLevel});
}

// Shows configuration only; there is no separate status request for a network. The id is limited
// to 0xFF because the library call takes it as a uint8_t.
void status_nwk(char **w, size_t n) {
    uint32_t nwk;
    if (!id_word(w, n, 2, 0xFF, nwk))
        return say("Network Config Status Error: Invalid Network Id\n");
    M3uaNwkConfig c{};
    if (MgmtResult rc = M3uaGetNwkCfg(static_cast<uint8_t>(board), &c, static_cast<uint8_t>(nwk)))
        return say("Network Config Request failed: %s \n", getErrStr(rc));
    say("\n  ====================Network %d Configuration====================\n", static_cast<int>(nwk));
    say("  ssf        = %-8s", cfgl::name_of(nwkSsf, c.ssf));
    say("  dpcLen     = %-8s", cfgl::name_of(nwkDpcLen, c.dpcLen));
    say("  slsLen     = %-8u\n", unsigned{c.slsLen});
    say("  suSwtch    = %-8s", cfgl::name_of(nwkSwtch, c.suSwtch));
    say("  suSwtch    = %-8s\n", cfgl::name_of(nwkSwtch2, c.su2Swtch));
    // The list ends at the first zero entry or after M3UA_MAX_IDS entries, and the bound is tested
    // first so that no entry past the limit is read. Three entries go on a line: with four, the
    // break comes after the third and the final newline closes the fourth.
    for (unsigned i = 0; i < M3UA_MAX_IDS && c.nwkApp[i] != 0; ++i) {
        say("%-4s[%-2d] = %-4u", "  NetAppear", static_cast<int>(i + 1), c.nwkApp[i]);
        if ((i + 1) % 3 == 0)
            say("\n");
    }
    say("\n");
}

// The id may use the full 32 bits here, unlike the 16-bit PSP and SAP ids. The state of each
// active PSP is printed before the configuration is requested, so a failed configuration request
// still leaves that part on the screen.
void status_ps(char **w, size_t n) {
    uint32_t ps;
    if (!id_word(w, n, 2, 0xFFFFFFFFull, ps))
        return say("M3UA PS Status: Invalid PSID\n");
    M3uaPsState s{};
    M3uaPsConfig c{};
    if (MgmtResult rc = M3uaPsStatus(static_cast<uint8_t>(board), ps, &s))
        return say("M3UA PS Status Request Failed: %s %d \n", getErrStr(rc), static_cast<int>(ps));
    say("\n===================Peer Server(PS) %d Status===================\n", static_cast<int>(ps));
    say("PS ID      = %-8lu", static_cast<unsigned long>(s.psId));
    say("AS STATE   = %-8s\n", cfgl::name_of(psSta, s.asSt));
    say("\n=======================PS STATUS PER SEP=======================\n");
    say("Active PSPs    = %-8d", int{s.nmbActPsp});
    say("Registerd PSPs = %-8d\n", int{s.nmbRegPsp});
    for (unsigned i = 0; i < upto(s.nmbActPsp, M3UA_MAX_IDS); ++i) {
        // actPsp holds PSP ids, and the id is in turn the index into aspSt and rtCtx. If actPsp[0]
        // is 7, the row shows aspSt[7] and rtCtx[7], not entry 0.
        const unsigned id = s.actPsp[i];
        // An id outside the arrays is skipped, as it cannot be used as an index. The remaining ids
        // are still shown, so there can be fewer rows than the active count printed above.
        if (id >= M3UA_MAX_IDS)
            continue;
        say("PspId = %-6u", id);
        say("ASP State = %-6s", cfgl::name_of(aspStaUnk, s.aspSt[id]));
        say("RtCtx = 0x%-6X", s.rtCtx[id].rtCtx);
        say("Valid = %-6s", yes_no(s.rtCtx[id].valid == 1));
        say("Mode = %-6s\n", s.rtCtx[id].mode == 1 ? "DYNAMIC" : "STATIC");
    }
    if (MgmtResult rc = M3uaGetPsCfg(static_cast<uint8_t>(board), &c, ps))
        return say("M3UA PS Config. Request Failed: %s\n", getErrStr(rc));
    say("\n===================Current PS %d Configuration===================\n", static_cast<int>(ps));
    say("PS Id      = %-8d", static_cast<int>(c.psId));
    say("Net Id     = %-8d", int{c.nwkId});
    say("Mode       = %-8s\n", c.mode == 2 ? "LOADSH" : "ACT/STBY");
    say("RoutCtx    = %-8d", static_cast<int>(c.routCtx));
    say("LoadShMode = %-8s", c.loadShMode == 1 ? "RNDRBN" : "SLS/CIC");
    say("ReqAvail   = %-8s\n", true_false(c.reqAvail == 1));
    say("ActPspReqd = %-8d", int{c.actPspReqd});
    say("NmbPsps    = %-8d", int{c.nmbPsps});
    say("PSLocal    = %-8s\n", yes_no(c.psLocal == 1));
    // Lists the configured PSPs, which need not be the active ones listed further up.
    for (unsigned i = 0; i < upto(c.nmbPsps, M3UA_MAX_IDS); ++i)
        say("Psp Id     = %-8d\n", int{c.pspIds[i]});
}

void status_psp(char **w, size_t n) {
    uint32_t psp;
    if (!id_word(w, n, 2, 0xFFFF, psp))
        return say("M3UA PSP Status: Invalid PSPID\n");
    M3uaPspState s{};
    M3uaPspConfig c{};
    if (M3uaPspStatus(static_cast<uint8_t>(board), static_cast<uint16_t>(psp), &s) != 0)
        return; // the display stops
    say("\n=====================PSP %d Association Status===================\n", static_cast<int>(psp));
    say("AssocId = %-8d", static_cast<int>(s.assocId));
    say("State = %-8s", cfgl::name_of(assocSta, s.assocSt));
    say("ASP State = %-8s", cfgl::name_of(aspStaNa, s.aspSt));
    say("Inhibit = %-8s\n", yes_no(s.inhibit == 1));
    // The heading prints the count as reported, while the loop below stops at M3UA_MAX_IDS, so a
    // larger count would show more in the heading than in the list. The registered list works the
    // same way.
    say("\n=================Active PSs (%d)=================\n", static_cast<int>(s.nmbActPs));
    if (s.nmbActPs == 0)
        say("\tNone\n");
    for (unsigned i = 0; i < upto(s.nmbActPs, M3UA_MAX_IDS); ++i)
        say("\tPsId   = %d\n", static_cast<int>(s.actPs[i]));
    say("\n=================Registered PSs (%d)==============\n", static_cast<int>(s.nmbRegPs));
    if (s.nmbRegPs == 0)
        say("\tNone\n");
    for (unsigned i = 0; i < upto(s.nmbRegPs, M3UA_MAX_IDS); ++i)
        say("\tPsId   = %d\n", static_cast<int>(s.regPs[i]));
    if (MgmtResult rc = M3uaGetPspCfg(static_cast<uint8_t>(board), static_cast<uint16_t>(psp), &c))
        return say("M3UA PSP Config Request Failed: %s\n", getErrStr(rc));
    say("\n=====================Current PSP %u Configuration=================\n", psp);
    say("pspType       = %-8s", cfgl::name_of(pspTypeStr, c.pspType));
    say("ipspMode      = %-8s", c.ipspMode == 1 ? "SNGL END" : "DBL END");
    say("dynRegAllow   = %-8s\n", yes_no(c.dynRegAllow == 1));
    say("loadShareMode = %-8s", c.loadShareMode == 1 ? "RNDRBN" : "SLS");
    say("nwkAppIncl    = %-8s", yes_no(c.nwkAppIncl == 1));
    say("rxTxAspId     = %-8s\n", yes_no(c.rxTxAspId == 1));
    say("selfAspId     = %-8u", c.selfAspId);
    say("nwkId         = %-8u", unsigned{c.nwkId});
    say("PriDestAddr   = %s\n", u32ToIp(c.priDestAddr).c_str());
    say("DestPort      = %-8u", unsigned{c.destPort});
    say("locOutStrms   = %-8u", unsigned{c.locOutStrms});
    say("TOS           = %-8u\n", unsigned{c.tos});
    // Addresses are numbered from 1 on the screen and from 0 in the array. The temporary string
    // from u32ToIp lives until the end of the full statement, so c_str() stays valid while say
    // prints it.
    for (unsigned i = 0; i < upto(c.nmbDstAddr, M3UA_MAX_ADDRS); ++i)
        say("dstAddrLst[%d]= %s\n", static_cast<int>(i + 1), u32ToIp(c.dstAddrLst[i].addr).c_str());
}

// Takes the same two steps as status_nsap, but with the SCT SAP calls: state first, then
// configuration, each with its own failure message.
void status_sctsap(char **w, size_t n) {
    uint32_t sap;
    if (!id_word(w, n, 2, 0xFFFF, sap))
        return say("M3UA SCT SAP Status: Invalid user Sap Id\n");
    M3uaSctSapState s{};
    M3uaSctSapConfig c{};
    if (MgmtResult rc = M3uaSctSapStatus(static_cast<uint8_t>(board), static_cast<uint16_t>(sap), &s))
        return say("M3UA SCT SAP Status Request Failed: %s\n", getErrStr(rc));
    say("\n==========================User SAP %d Status=======================\n", static_cast<int>(sap));
    say("State        = %-8s", cfgl::name_of(sapStatus, s.state));
    say("EndPoint SP  = %-8u", s.endpSp);
    say("Active Assoc = %-8u\n", unsigned{s.nmbActAssoc});
    if (MgmtResult rc = M3uaGetSctSapCfg(static_cast<uint8_t>(board), &c, static_cast<uint16_t>(sap)))
        return say("M3UA SCT SAP Config Request Failed: %s\n", getErrStr(rc));
    say("\n==================Current Configuration for SAP %d=================\n", static_cast<int>(sap));
    say("tmrPrim    = %-8u", unsigned{c.tmrPrim.value});
    say("tmrSta     = %-8u", unsigned{c.tmrSta.value});
    say("srcPort    = %-8u\n", unsigned{c.srcPort});
    say("Selector   = %-8u", unsigned{c.selector});
    say("Mem.Pool   = %-8u", unsigned{c.memPool});
    say("Mem.Region = %-8u\n", unsigned{c.memRegion});
    say("ProcId     = %-8u", unsigned{c.procId});
    say("Ent        = %-8u", unsigned{c.ent});
    say("Inst       = %-8u\n", unsigned{c.inst});
    say("Prior      = %-8u", unsigned{c.prior});
    say("Route      = %-8u", unsigned{c.route});
    say("SP Id      = %-8u\n", unsigned{c.spId});
    for (unsigned i = 0; i < upto(c.nmbSrcAddr, M3UA_MAX_ADDRS); ++i)
        say("SrcAddrLst[%d] = %s\n", static_cast<int>(i + 1), u32ToIp(c.srcAddrLst[i].addr).c_str());
}

// Takes no id: the request covers the board as a whole and only the number of registered keys is
// shown. status_psprk shows the pending requests of a single PSP.
void status_rk() {
    M3uaRkState s{};
    if (MgmtResult rc = M3uaRkStatus(static_cast<uint8_t>(board), &s))
        return say("M3UA Route Key Status Request Failed: %s\n", getErrStr(rc));
    say("\n====================== Registered Routing Keys ====================\n");
    say("Number RK registered = %d\n", int{s.nmbRk});
}

void status_psprk(char **w, size_t n) {
    uint32_t psp;
    if (!id_word(w, n, 2, 0xFFFF, psp))
        return say("M3UA PSP Route Status: Invalid PSP Id\n");
    M3uaPspRkIdState s{};
    if (MgmtResult rc = M3uaPspRkIdStatus(static_cast<uint8_t>(board), &s, static_cast<uint16_t>(psp)))
        return say("M3UA PSP RK Status Failed: %s \n", getErrStr(rc));
    say("\n================== Routing Key Status for PSP %d ================\n", static_cast<int>(psp));
    say("SCT SuID        = %-8u", unsigned{s.sctSuId});
    say("Pending RK Req. = %-8u\n", s.nmbPendReq);
    say("Local RK IDs pending: \n");
    if (s.nmbPendReq == 0)
        say("None");
    // At most four ids are listed, although the count printed above is the reported one. With six
    // pending requests the display says 6 and lists the first four.
    for (unsigned i = 0; i < upto(s.nmbPendReq, 4); ++i)
        say("%d. %-8u", static_cast<int>(i + 1), s.lclRkId[i]);
    say("\n");
}

// ---- statistics displays ----

void since(const char *head, int id, const M3uaTimeStamp &t, const char *tail) {
    say("%s", head);
    if (id >= 0)
        say(" %d", id);
    // The year field counts from 1900, so a stored 113 prints as 2013. The month is printed as
    // delivered, with nothing added.
    say(" Statistics since %02d-%02d-%02d %02d:%02d:%02d%s\n", int{t.month}, int{t.day}, int{t.year} + 1900,
        int{t.hour}, int{t.min}, int{t.sec}, tail);
}

// Shared by the general and the NSAP statistics. Taking the arrays by reference with their size
// makes the compiler reject an array of another length, so the loop bound and the data always
// agree.
void mtp3_block(const uint32_t (&tx)[M3UA_NMB_MTP3_CNT], const uint32_t (&rx)[M3UA_NMB_MTP3_CNT]) {
    say("\tMTP3 Statistics:\n");
    say("\tCounter       %-12s    %-12s\n", "Tx", "Rx");
    say("%s", kRule);
    for (unsigned i = 0; i < M3UA_NMB_MTP3_CNT; ++i)
        say("\t%-14s%-12u    %-12u\n", kMtp3Names[i], tx[i], rx[i]);
}

// Prints one column of drop counters, for the NSAP and PSP displays. The general statistics keep
// upward and downward drops apart and print their own two-column form.
void drop_rows(const uint32_t (&d)[M3UA_NMB_DROP_CNT]) {
    say("\tError        %-8s\n", "Msg Dropped");
    say("%s", kRule);
    for (unsigned i = 0; i < M3UA_NMB_DROP_CNT; ++i)
        say("\t%-13s%6u\n", kDropNames[i], d[i]);
}

// The caller chooses whether a rule goes under the column heads: the NSAP display leaves it out,
// the SCT SAP and PSP displays ask for it.
void data_rows(uint32_t txPdu, uint32_t txByte, uint32_t rxPdu, uint32_t rxByte, bool rule) {
    say("\tTx/Rx       %-12s   %-12s\n", "PDUs", "Bytes");
    if (rule)
        say("%s", kRule);
    say("\tTx          %-12u   %-12u\n", txPdu, txByte);
    say("\tRx          %-12u   %-12u\n", rxPdu, rxByte);
}

// No id is expected, so RESET is looked for in w[2]. In the other statistics commands w[2] is the
// id and RESET moves to w[3]: compare STATS M3UA RESET with STATS NSAP 4 RESET.
void stats_m3ua(char **w, size_t n) {
    M3uaGenCounters c{};
    if (MgmtResult rc = M3uaGenStatistics(static_cast<uint8_t>(board), &c, reset_word(w, n, 2)))
        return say("M3UA General Statistics Request Failed: %s \n", getErrStr(rc));
    since("\n=========M3UA General", -1, c.ts, "=========");
    mtp3_block(c.mtp3Tx, c.mtp3Rx);
    say("\n\tM3UA Statistics:\n");
    say("\tCounter       %-12s    %-12s\n", "Tx", "Rx");
    say("%s", kRule);
    for (unsigned i = 0; i < M3UA_NMB_MSG_CNT; ++i)
        say("\t%-14s%-12u    %-12u\n", kMsgNames[i], c.msgTx[i], c.msgRx[i]);
    say("\tTx/Rx           %-12s   %-12s\n", "PDUs", "Bytes");
    say("\tLowerIntf Tx    %-12u    %-12u\n", c.lowerTxPdu, c.lowerTxByte);
    say("\tLowerIntf Rx    %-12u    %-12u\n", c.lowerRxPdu, c.lowerRxByte);
    say("\tUpperIntf Tx    %-12u    %-12u\n", c.upperTxPdu, c.upperTxByte);
    say("\tUpperIntf Rx    %-12u    %-12u\n", c.upperRxPdu, c.upperRxByte);
    say("\tError           %-12s    %-12s\n", "Upward", "Downward");
    for (unsigned i = 0; i < M3UA_NMB_DROP_CNT; ++i)
        say("\t%-16s%-12u    %-12u\n", kDropNames[i], c.dropUp[i], c.dropDn[i]);
}

void stats_nsap(char **w, size_t n) {
    uint32_t sap;
    if (!id_word(w, n, 2, 0xFFFF, sap))
        return say("NSAP Statistics Request: Invalid spId \n");
    M3uaNSapCounters c{};
    // Reading and resetting are one request: the flag from reset_word goes along with the call
    // that fills c, so no second command is sent for the reset.
    if (MgmtResult rc = M3uaNSapStatistics(static_cast<uint8_t>(board), &c, reset_word(w, n, 3), static_cast<uint16_t>(sap)))
        return say("M3UA NSAP Statistics Request Failed: %s \n", getErrStr(rc));
    since("\n=========M3UA NSAP", static_cast<int>(sap), c.ts, "=========");
    mtp3_block(c.mtp3Tx, c.mtp3Rx);
    say("\n\tDATA Statistics:\n");
    data_rows(c.txPdu, c.txByte, c.rxPdu, c.rxByte, false);
    say("\n\tError Statistics:\n");
    drop_rows(c.drop);
}

void stats_sctsap(char **w, size_t n) {
    uint32_t sap;
    if (!id_word(w, n, 2, 0xFFFF, sap))
        return say("SCT SAP Statistics Request: Invalid spId \n");
    M3uaSctSapCounters c{};
    if (MgmtResult rc =
            M3uaSctSapStatistics(static_cast<uint8_t>(board), &c, reset_word(w, n, 3), static_cast<uint16_t>(sap)))
        return say("M3UA SCTSAP Statistics Request Failed: %s \n", getErrStr(rc));
    since("\n=========M3UA SCTSAP", static_cast<int>(sap), c.ts, "=========");
    say("\n\tDATA Statistics:\n");
    data_rows(c.txPdu, c.txByte, c.rxPdu, c.rxByte, true);
}

// The only statistics handler that returns without a message when its id is missing or invalid.
void stats_psp(char **w, size_t n) {
    uint32_t psp;
    if (!id_word(w, n, 2, 0xFFFF, psp))
        return; // nothing is sent
    M3uaPspCounters c{};
    if (MgmtResult rc = M3uaPspStatistics(static_cast<uint8_t>(board), &c, reset_word(w, n, 3), static_cast<uint16_t>(psp)))
        return say("M3UA PSP Statistics Request Failed: %s \n", getErrStr(rc));
    since("\n=======M3UA PSP", static_cast<int>(psp), c.ts, "=======");
    say("\n\tM3UA Statistics for Association %d:\n", 0);
    say("\tCounter     %-12s   %-12s\n", "Tx", "Rx");
    say("%s", kRule);
    for (unsigned i = 0; i < M3UA_NMB_MSG_CNT; ++i)
        say("\t%-12s%-12u   %-12u\n", kMsgNames[i], c.msgTx[i], c.msgRx[i]);
    say("\n\tDATA Statistics for Association %d\n", 0);
    data_rows(c.txPdu, c.txByte, c.rxPdu, c.rxByte, true);
    say("\n\tError Statistics for Association %d\n", 0);
    drop_rows(c.drop);
}

void statusCmd(char **w, size_t n) {
    // Must come before the switch, because w[1] exists only when at least two words were typed.
    // The handlers get the whole word array and take their arguments from w[2] onwards.
    if (n < 2) {
        say("Invalid Status Request\n");
        say("Usage: STATUS SYS | M3UA | NSAP | ADDR| DPC | PS | PSP | RK | PSPRK\n");
        return;
    }
    switch (cfgl::value_of(staList, w[1])) {
    case 1: // SYS
    case 7: // ROUTE
        break;
    case 2:
        return status_m3ua();
    case 3:
        return status_nsap(w, n);
    case 4:
        return status_addr();
    case 5:
        return status_dpc(w, n);
    case 6:
        return status_nwk(w, n);
    case 8:
        return status_ps(w, n);
    case 9:
        return status_psp(w, n);
    case 10:
        return status_sctsap(w, n);
    case 11:
        return status_rk();
    case 12:
        return status_psprk(w, n);
    default:
        say("Error: Unknown STATUS Command (%s)\n", w[1]);
    }
}

void statsCmd(char **w, size_t n) {
    if (n < 2) {
        say("Invalid Stats Request.\n");
        say("Usage: STATS <type>\n");
        say("  where <type> = M3UA | NSAP | SCTSAP | PSP\n");
        return;
    }
    // Looks the word up in stsList, not staList, so words such as DPC or PS that STATUS accepts
    // end in the default case here.
    switch (cfgl::value_of(stsList, w[1])) {
    case 13:
        return stats_m3ua(w, n);
    case 14:
        return stats_nsap(w, n);
    case 15:
        return stats_sctsap(w, n);
    case 16:
        return stats_psp(w, n);
    default:
        say("Error: Unknown STATS Command (%s)\n", w[1]);
        say("Error: Unknown STATS Command!\n");
    }
}

// ---- controls ----

template <size_t N>
bool control_word(char **w, size_t n, const NameValue (&list)[N], const char *missing, const char *unknown, int &code) {
    // Checks the action word of a control command and returns its code through the reference. A
    // null missing text makes the absence of the word silent; DEBUG uses this, the other commands
    // pass a message. On false the caller must return without sending anything.
    if (n < 2) {
        if (missing)
            say("%s", missing);
        return false;
    }
    if (!cfgl::find_word(list, w[1], code)) {
        // unknown is used as the format string itself, so each text passed for it must contain
        // exactly one %s, which receives the typed word.
        say(unknown, w[1]);
        return false;
    }
    return true;
}

// The one path for control actions to the library, applied to the current board. What id means
// depends on the action: a PSP id for ASSOC and ASP, 0 for SCTSAP, RK, DEBUG and TRACE, and two
// packed bytes for TOS.
MgmtResult ctrl(uint16_t id, int code) {
    return M3uaMgmtCtrl(static_cast<uint8_t>(board), id, static_cast<uint8_t>(code));
}

// Switches boards by attaching the new one before letting go of the old one. If any check or the
// attach fails, board is unchanged and the console stays on the board it had.
void boardCmd(char **w, size_t n) {
    long long v;
    if (n < 2 || !cfgl::whole_number(w[1], false, v))
        return say("Invalid Board number\n");
    // Without this, naming the current board would initialise it again and then terminate it,
    // leaving the console on a released board.
    if (v == board)
        return;
    // The message prints an int, so a larger number is first cut to INT32_MAX: BOARD 5000000000 is
    // reported as 2147483647.
    if (v < 1 || v > 8)
        return say("Board %d out of Range. Must be in range 1..8\n", static_cast<int>(v > INT32_MAX ? INT32_MAX : v));
    if (M3uaMgmtInit(static_cast<uint8_t>(v), kEntity, 0) != 0)
        return say("Board initialization failed\n");
    // Must run before the assignment below, while board still names the old board. In the other
    // order the newly attached board would be terminated.
    M3uaMgmtTerm(static_cast<uint8_t>(board));
    board = static_cast<uint16_t>(v);
}

void helpCommand() {
    // The text is written by hand and not built from the command tables, so a new or renamed
    // command has to be changed in both places.
    const char *const lines[] = {
        "\nStatus commands\n",
        "---------------\n",
        "STATUS M3UA                    - M3UA General Status\n",
        "STATUS NSAP <sapId>            - NSAP Status for <sapid>\n",
        "STATUS ADDR                    - Address Translation Table Status\n",
        "STATUS DPC <nwkId> <dpc>       - DPC Status\n",
        "STATUS NWK <nwkId>             - Network Configuration Status\n",
        "STATUS PS <psId>               - Peer Server Status\n",
        "STATUS PSP <pspId>             - Peer Server Process Status\n",
        "STATUS SCTSAP <sapId>          - SCTSAP Status\n",
        "STATUS RK                      - Dynamic Routing Key Status\n",
        "STATUS PSPRK <pspId>           - Routing Key Request sent to PSP\n",
        "\nStatistics commands\n",
        "-------------------\n",
        "STATS  M3UA [RESET]            - Display General Statistics [optionally reset]\n",
        "STATS  NSAP <sapId> [RESET]    - Display NSAP Statistics [optionally reset]\n",
        "STATS  SCTSAP <sapId> [RESET]  - Display SCTSAP Statistics [optionally reset]\n",
        "STATS  PSP <pspId> [RESET]     - Display PSP Statistics [optionally reset]\n",
        "\nControl commands\n",
        "----------------\n",
        "SCTSAP ENA|DIS                 - Enable or Disable the Service Access Point\n",
        "ASSOC  EST|TERM|INH|UNI <pspId>- Perform an action on an association\n",
        "ASP    UP|DN|AC|IA <pspId>     - Perform an action on an ASP\n",
        "RK     REG|DEREG               - Register or Deregister Dynamic Routing Keys\n",
        "TOS    <pspId> <tosVal>        - Set Type of Service for an association\n",
        "DEBUG  ENA|DIS                 - Enable or Disable Debug Logging\n",
        "TRACE  ENA|DIS                 - Enable or Disable Data Tracing\n",
        "BOARD  <boardNum>              - Switch current board\n",
        "Q                              - Quit M3UA manager\n",
        "?                              - Show Help\n",
    };
    // Each line is passed as an argument and not as the format, so a percent sign in the help text
    // would print as it stands.
    for (const char *l : lines)
        say("%s", l);
}

// Runs one command line. w[0] is read without a check, so n must be at least 1; main sees to that
// by skipping empty lines. Simple commands go to their own handlers, while the control commands
// are checked and sent from here.
void processCmd(char **w, size_t n) {
    const int code = cfgl::value_of(cmdList, w[0]);
    // Declared ahead of the switch because C++ does not allow a jump to a later case label to pass
    // an initialised variable in the same scope.
    int action = 0;
    uint32_t id = 0, tos = 0;
    switch (code) {
    // 255 is the code of the UNKNOWN row that closes cmdList and stands for a word with no
    // command.
    case 255:
        return say("Error: Unknown Command (%s)\n", w[0]);
    case 0:
        running = false;
        return;
    case 104:
        return say("Unknown Command %s\n", w[0]);
    case 100:
        return helpCommand();
    case 101:
        return statsCmd(w, n);
    case 102:
        return statusCmd(w, n);
    case 103:
        return boardCmd(w, n);
    case 107:
        if (!control_word(w, n, sctsapCtrlList, "Error: Unknown SCTSAP Command\n", "Error: Unknown SCTSAP Command (%s)\n",
                          action))
            return;
        // Takes no id from the user: the request always goes out with id 0. Success prints
        // nothing, here and in the other control commands, so a silent return to the prompt means
        // the library returned 0.
        if (MgmtResult rc = ctrl(0, action))
            say("Board %d SCT sap %d Control Request %d failed: status = %x\n", int{board}, 0, action, st(rc));
        return;
    case 108:
        if (!control_word(w, n, assocCtrlList, "Error: Unknown ASSOC Command\n", "Error: Unknown ASSOC Command (%s)\n",
                          action))
            return;
        // The action is checked before the id, so a wrong action is reported first. ASSOC EST 3
        // becomes ctrl(3, 121); without a usable number in w[2] nothing is sent.
        if (!id_word(w, n, 2, 0xFFFF, id))
            return say("Error: Unknown ASSOC Command\n");
        if (MgmtResult rc = ctrl(static_cast<uint16_t>(id), action))
            say("Board %d Assoc (pspId=%d) Control Request %d failed: status = 0x%x\n", int{board}, static_cast<int>(id),
                action, st(rc));
        return;
    case 109:
        if (!control_word(w, n, aspCtrlList, "Error: Unknown ASP Command\n", "Error: Unknown asp Command (%s)\n", action))
            return;
        if (!id_word(w, n, 2, 0xFFFF, id))
            return say("Error: Unknown ASP Command\n");
        if (MgmtResult rc = ctrl(static_cast<uint16_t>(id), action))
            say("Board %d asp (aspId=%d) Control Request %d failed: status = %x\n", int{board}, static_cast<int>(id),
                action, st(rc));
        return;
    case 110:
        if (!control_word(w, n, rkCtrlList, "Error: Unknown RK Command\n", "Error: Unknown rk Command (%s)\n", action))
            return;
        if (MgmtResult rc = ctrl(0, action))
            say("Board %d rk (pspId=%d) Control Request %d failed: status = %x\n", int{board}, 0, action, st(rc));
        return;
    case 111:
        // TOS has no action word, so its PSP id is in w[1] and the value in w[2]. The id is
        // limited to 0xFF here, not to 0xFFFF as in ASSOC and ASP, because it has to share 16 bits
        // with the value.
        if (!id_word(w, n, 1, 0xFF, id))
            return say("Error: Expecting PSP ID after TOS command\n");
        if (!id_word(w, n, 2, 0xFF, tos))
            return say("Error: Expecting <tosval> after TOS <pspId> command\n");
        // Packs both numbers into the 16-bit id argument, PSP id in the high byte and TOS value in
        // the low byte. TOS 5 16 gives 5 * 256 + 16 = 1296. The two 0xFF limits above keep the
        // bytes from running into each other.
        if (MgmtResult rc = ctrl(static_cast<uint16_t>(id << 8 | tos), 151))
            say("Board %d TOS Control Request %d failed: status = 0x%2x\n", int{board}, 151, st(rc));
        return;
    case 105:
        if (!control_word(w, n, debugCtrlList, nullptr, "Error: Unknown DEBUG Command (%s)\n", action))
            return;
        if (MgmtResult rc = ctrl(0, action))
            say("Board %d DEBUG %d Control Request %d failed: status = 0x%2x\n", int{board}, 0, action, st(rc));
        return;
    case 106:
        if (!control_word(w, n, traceCtrlList, "Error: Unknown Trace Command\n", "Error: Unknown TRACE Command (%s)\n",
                          action))
            return;
        if (MgmtResult rc = ctrl(0, action))
            say("Board %d TRACE %d Control Request %d failed: status = 0x%2x\n", int{board}, 0, action, st(rc));
        return;
    default:
        return;
    }
}

// Returns 1 so that main can print the text and exit with a failure status in one statement.
int usage(const char *prog) {
    say("\n usage: %s [ -b <board>] \n", prog);
    say("\n\t<board>\tboard number to attach to [default 1]\n");
    return 1;
}

} // namespace

// Options are read first, then the board is attached, then commands run until Q or until no more
// input can be read. Both ways out of the loop reach the M3uaMgmtTerm call at the end, which
// releases whichever board is current by then.
int main(int argc, char **argv) {
    const char *prog = argc > 0 ? argv[0] : "m3uakit";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-b") {
            long long v;
            // The tests rely on their order: argv[i + 1] is touched only if it exists, and v is
            // compared only after it was parsed. The range check here is what makes the cast below
            // lossless.
            if (i + 1 >= argc || !cfgl::whole_number(argv[i + 1], false, v) || v < 1 || v > 8)
                return usage(prog);
            board = static_cast<uint16_t>(v);
            // Steps over the board number, which the loop would otherwise take for an unknown
            // option and answer with the usage text.
            ++i;
        } else if (a == "-d") {
            // the debug switch: no effect
        } else {
            return usage(prog);
        }
    }
    say("\n\n%s: sample M3UA management application version %s %s\n\n", prog, kVersion, kDate);
    // Nothing has been attached when this fails, so the program leaves without calling
    // M3uaMgmtTerm.
    if (MgmtResult rc = M3uaMgmtInit(static_cast<uint8_t>(board), kEntity, 0)) {
        say("M3uaMgmtInit failed [%d]\n", int{rc});
        return 1;
    }
    char line[kLineMax + 1];
    while (running) {
        cfgl::prompt("m3uakit[%-1u]>", unsigned{board});
        // A false return ends the loop just as Q does, so input piped from a file needs no Q at
        // its end.
        if (!cfgl::read_line(stdin, line, sizeof line))
            break;
        cfgl::strip_trailing(line);
        char *words[kWords];
        const size_t n = cfgl::tokenize(line, words, kWords);
        // A blank line gives no words and simply brings the prompt back; processCmd depends on
        // this test.
        if (n > 0)
            processCmd(words, n);
    }
    // Uses the current value of board, which a BOARD command may have changed since the start.
    // boardCmd has already released the earlier one.
    M3uaMgmtTerm(static_cast<uint8_t>(board));
    return 0;
}
