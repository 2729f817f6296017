// sccpkit: an interactive console for the SCCP layer of one board: reads commands from standard
// input, runs the SCCP management calls for the current board and prints what they return.
#include "cfg_console.h"
#include "cfg_load.h"
#include "keyscan.h"
#include "sccpadm.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kVersion = "8.1";
const char *const kDate = "Aug 12 2013";
// The entity number this program registers under with SccpMgmtInit, both at start-up and when the
// board is changed.
constexpr uint8_t kEntity = 27;
// Longest input line in characters; the buffers are one larger to hold the terminator.
constexpr size_t kLineMax = 255;
// One command word plus kParams parameters. Raise both together, or the extra parameters never
// reach dispatchCmd.
constexpr size_t kTokens = 9;
constexpr size_t kParams = 8;

using cfgl::NameValue;
using cfgl::out;
#define say(...) out(stdout, __VA_ARGS__)
#define err(...) out(stderr, __VA_ARGS__)

// The board whose management session is open. Outside boardCmd it changes only while the options
// are read, before the first SccpMgmtInit, so the final SccpMgmtTerm in main closes the right one.
uint8_t board = 1;
// Exactly one of the two is 1, because main sets them as a pair. They decide how point codes are
// printed, and ituFlag also how they are read.
uint8_t ansiFlag = 1, ituFlag = 0;
bool quit = false;
bool inputEnded = false; // the input ended inside a command (a pause of GENERAL CONFIG)

const char *pc_text(uint32_t pc) { return CfgFmtPc(pc, ansiFlag, ituFlag); }

using Params = int32_t[kParams];

// ---- reporting of management calls ----

// Names the result of a call; the display commands name 0x100F and 0x1010 as well.
void report(MgmtResult rc, const char *call) {
    // A timeout has no useful status to show, so it gets its own wording. Other results are
    // printed in hexadecimal at least six wide: 0x55 is padded with two blanks, 0x1010 fills the
    // field.
    if (rc == SCCP_TIMEOUT)
        err("Error, no response from board.\n");
    else
        err("Error, %s failed with status of %#6x.\n", call, static_cast<unsigned>(int{rc}));
}

// Says what a "not found" result refers to, and thereby how report_display reads its id: as a SAP
// number or as a point code. With None such a result gets the general message.
enum class Undefined { None, Sap, PointCode };
void report_display(MgmtResult rc, const char *call, Undefined what = Undefined::None, uint32_t id = 0) {
    if (rc == SCCP_NOGENCFG) {
        err("Error, the board has not recieved its general configuration parameters yet.\n");
    } else if (rc == SCCP_NOTFOUND && what == Undefined::Sap) {
        err("Error, SAP %u undefined for this board.\n", static_cast<unsigned>(id));
    } else if (rc == SCCP_NOTFOUND && what == Undefined::PointCode) {
        err("Error, point code %s undefined for this board.\n", pc_text(id));
    } else {
        report(rc, call);
    }
}

// ---- value names ----

const NameValue kSwitchNames[] = {{"ITU", 1},    {"ANSI", 2},    {"ITU-88", 3}, {"ITU-92", 4},
                                  {"ANSI-88", 5}, {"ANSI-92", 6}, {nullptr, 0}};
const NameValue kRedundancy[] = {{"INITIAL", 0}, {"BACKUP", 1}, {"PRIMARY", 2}, {"STANDALONE", 3}, {nullptr, 0}};
const NameValue kMate[] = {{"(ISOLATED)", 0}, {"(CONNECTED)", 1}, {nullptr, 0}};
const NameValue kNetInd[] = {{"INTERNATIONAL", 0}, {"NATIONAL", 1}, {nullptr, 0}};
const NameValue kInactivity[] = {{"DISABLED", 0}, {"ENABLED", 1}, {nullptr, 0}};

// A value's name, or the value itself ("%ld") when the table has none.
template <size_t N> std::string value_name(const NameValue (&t)[N], long v) {
    if (const char *n = cfgl::name_of(t, static_cast<int>(v)))
        return n;
    return std::to_string(v);
}

// ---- displays ----

// Waits for the operator: reads through the end of the line; once the input has ended the display
// still prints all its lines, prompts included, and the console ends after it.
void pause() {
    say("\nPress the Enter key to continue . . .\n");
    std::fflush(stdout);
    // The buffer is separate from the one in main. What is read here is thrown away, so with
    // commands piped in, each pause swallows one whole line of the script, and GENERAL CONFIG
    // pauses twice.
    char line[kLineMax + 1];
    if (!inputEnded && !cfgl::read_line(stdin, line, sizeof line))
        inputEnded = true;
}

// The value is printed on the same line only for an enabled timer; for a disabled one the line
// ends after enable = 0.
void timer_line(const char *name, const SccpTimer &t) {
    say("%s.enable = %u  ", name, unsigned{t.enable});
    if (t.enable)
        say("%s.value = %u\n", name, unsigned{t.value});
    else
        say("\n");
}

void print_masks(const SccpAddrMask (&m)[4], uint8_t useMsk) {
    // The count comes from the board's record, so it is limited to the four masks the array holds.
    for (unsigned i = 0; i < (useMsk < 4 ? useMsk : 4u); ++i) {
        char text[80] = {};
        // Limiting the length to 32 bytes keeps the text to 64 digits, two per byte, which fits
        // the 80-character buffer with its terminator.
        const unsigned len = m[i].length < 32 ? m[i].length : 32;
        // For an empty mask the conversion is skipped; the zeroed buffer then prints as length 0
        // and an empty string.
        if (len)
            SccpBcdMaskToAscii(m[i].strg, static_cast<uint16_t>(2 * len), text, sizeof text);
        // This is the number of characters in the converted text, not the length field of the
        // mask, which counts bytes.
        say("addrMsk.length = %u\n", static_cast<unsigned>(std::strlen(text)));
        say("addrMsk.strg   = ");
        for (const char *c = text; *c; ++c)
            say("%c", *c);
        say("\n");
    }
}

// Limits a count reported by the board before it is used as a loop bound, so that indexes stay
// within 0 to 7: a count of 200 gives 8.
unsigned upto8(unsigned n) { return n < 8 ? n : 8; }

// The first parameter is the keyword's code, 1 for CONFIG and 2 for STATS. Since dispatchCmd also
// accepts plain numbers there, another value can arrive, and it prints nothing.
void generalCmd(const Params p) {
    const int what = p[0];
    // An omitted RESET leaves the zero that dispatchCmd put there, so the counters are cleared
    // only on request.
    const uint8_t reset = p[1] == 1 ? 1 : 0;
    if (what == 1) {
        say("Calling SccpGetGenCfg( %u, &cfg)\n", unsigned{board});
        SccpGenCfg g{};
        if (MgmtResult rc = SccpGetGenCfg(board, &g))
            return report_display(rc, "SccpGetGenCfg()");
        say("Board %d General Configuration:\n", board);
        // The braces convert each field to the type its format specifier expects, as a variable
        // argument list does no checking of its own. They also refuse to compile if a field is
        // wider than that type.
        say("maxSaps    = %-5u  maxAdjDpc   = %-5u  rteTimeRes  = %-5i\n", unsigned{g.maxSaps}, unsigned{g.maxAdjDpc},
            int{g.rteTimeRes});
        say("maxNSaps   = %-5u  maxMsgDrn   = %-5u  sapTimeRes  = %-5i\n", unsigned{g.maxNSaps}, unsigned{g.maxMsgDrn},
            int{g.sapTimeRes});
        say("maxScli    = %-5u  maxXUDTs    = %-5u  nsapTimeRes = %-5i\n", unsigned{g.maxScli}, unsigned{g.maxXUDTs},
            int{g.nsapTimeRes});
        say("maxAddrs   = %-5u  maxXUDTref  = %-5u  xrefTimeRes = %-5i\n", unsigned{g.maxAddrs},
            unsigned{g.maxXUDTref}, int{g.xrefTimeRes});
        say("maxRtes    = %-5u  status      = %-5u  asmbTimeRes = %-5i\n", unsigned{g.maxRtes}, unsigned{g.status},
            int{g.asmbTimeRes});
        say("DefRouting = %-5u  sogThresh   = %-5i\n", unsigned{g.DefRouting}, int{g.sogThresh});
        say("ConnDrop   = %-5u  scliTimeRes = %-5i\n", unsigned{g.ConnDrop}, int{g.scliTimeRes});
        // The configuration is too long for one screen, so it is split here and once more below.
        pause();
        timer_line("scliTimer", g.scliTimer);
        timer_line("sstTimer", g.sstTimer);
        timer_line("nsapTimer", g.nsapTimer);
        timer_line("srtTimer", g.srtTimer);
        timer_line("ignoreTimer", g.ignoreTimer);
        timer_line("coordTimer", g.coordTimer);
        timer_line("xrefFrzTimer", g.xrefFrzTimer);
        timer_line("defAsmbTmr", g.defAsmbTmr);
        say("\n");
        say("maxConn    = %-5u  queueThresh = %-5i  frzTimeRes = %i\n", unsigned{g.maxConn}, int{g.queueThresh},
            int{g.frzTimeRes});
        say("connThresh = %-5i  conTimeRes  = %-5i\n", int{g.connThresh}, int{g.conTimeRes});
        pause();
        timer_line("freezeTimer", g.freezeTimer);
        timer_line("connTimer", g.connTimer);
        timer_line("txInactTimer", g.txInactTimer);
        timer_line("rxInactTimer", g.rxInactTimer);
        timer_line("relTimer", g.relTimer);
        timer_line("repRelTimer", g.repRelTimer);
        timer_line("intvalTimer", g.intvalTimer);
        timer_line("guardTimer", g.guardTimer);
        timer_line("resetTimer", g.resetTimer);
        timer_line("aicTimer", g.aicTimer);
        timer_line("aicRespTimer", g.aicRespTimer);
        timer_line("conRespTimer", g.conRespTimer);
        say("\n");
        say("alarmLevel = %-5u  traceFlags = %-5u\n", unsigned{g.alarmLevel}, unsigned{g.traceFlags});
        say("MemThresh1 = %-5u  MemThresh2 = %-5u MemThresh3 = %-5u\n", g.memThresh1, g.memThresh2, g.memThresh3);
    } else if (what == 2) {
        say("Calling SccpGetGenStats( %u, &stats, %u )\n", unsigned{board}, unsigned{reset});
        SccpGenCounters s{};
        if (MgmtResult rc = SccpGetGenStats(board, &s, reset))
            return report_display(rc, "SccpGetGenStats()");
        say("Board %d General Statistics:\n", board);
        // A standalone board, state 3, has no mate, so the second word is left empty for it. A
        // state without a name is printed as its number.
        say("Redundancy State: %s %s\n", value_name(kRedundancy, s.redState).c_str(),
            s.redState == 3 ? "" : value_name(kMate, s.redSubState).c_str());
        say("MemCongLevel = %-10ld  InCongDisc  = %-10ld\n", long{s.MemCongLevel}, long{s.InCongDisc});
        say("rfNTASN      = %-10ld  rfUnknown   = %-10ld  msgHand = %-10ld\n", long{s.rfNTASN}, long{s.rfUnknown},
            long{s.msgHand});
        say("rfNTSA       = %-10ld  uDataTx     = %-10ld  msgLoc  = %-10ld\n", long{s.rfNTSA}, long{s.uDataTx},
            long{s.msgLoc});
        say("rfNetFail    = %-10ld  uDataSrvTx  = %-10ld  gttReq  = %-10ld\n", long{s.rfNetFail}, long{s.uDataSrvTx},
            long{s.gttReq});
        say("rfNetCong    = %-10ld  uDataRx     = %-10ld  msgTxC0 = %-10ld\n", long{s.rfNetCong}, long{s.uDataRx},
            long{s.msgTxC0});
        say("rfSsnFail    = %-10ld  uDataSrvRx  = %-10ld  msgTxC1 = %-10ld\n", long{s.rfSsnFail}, long{s.uDataSrvRx},
            long{s.msgTxC1});
        say("rfSsnCong    = %-10ld  xuDataTx    = %-10ld  msgRxC0 = %-10ld\n", long{s.rfSsnCong}, long{s.xuDataTx},
            long{s.msgRxC0});
        say("rfUnequip    = %-10ld  xuDataSrvTx = %-10ld  msgRxC1 = %-10ld\n", long{s.rfUnequip}, long{s.xuDataSrvTx},
            long{s.msgRxC1});
        say("rfHopViolate = %-10ld  xuDataRx    = %-10ld\n", long{s.rfHopViolate}, long{s.xuDataRx});
        say("synError     = %-10ld  xuDataSrvRx = %-10ld\n", long{s.synError}, long{s.xuDataSrvRx});
    }
}

// The SAP number comes first, so the CONFIG or STATS code is in p[1] and the RESET flag in p[2],
// one position later than in generalCmd.
void nsapCmd(const Params p) {
    const uint16_t sap = static_cast<uint16_t>(p[0]);
    const uint8_t reset = p[2] == 1 ? 1 : 0;
    if (p[1] == 1) {
        say("Calling SccpGetNSapCfg( %u, &cfg, %u )\n", unsigned{board}, unsigned{sap});
        SccpNSapCfg n{};
        // A non-zero result ends the command before anything from the record is printed. The SAP
        // number goes along so that an undefined SAP can be named in the message.
        if (MgmtResult rc = SccpGetNSapCfg(board, &n, sap))
            return report_display(rc, "SccpGetNSapCfg()", Undefined::Sap, sap);
        say("Board %d Network SAP %d Configuration:\n", board, sap);
        say("swType    = %d\n", int{n.swType});
        say("dpcLen    = %u\n", unsigned{n.dpcLen});
        say("dpc       = ");
        say("%s\n", pc_text(n.dpc));
        say("maxMsgLen = %d\n", int{n.maxMsgLen});
        say("txQThr    = %d\n", int{n.txQThr});
        say("useMsk    = %u\n", unsigned{n.useMsk});
        print_masks(n.addrMsk, n.useMsk);
        say("mem       = %s", "<Not used>\n");
        say("selector  = %u\n", unsigned{n.selector});
        say("dstProcId = %s", "<Not used>\n");
        say("priority  = %s", "<Not used>\n");
        say("route     = %s", "<Not used>\n");
        say("dstEnt    = %u\n", unsigned{n.dstEnt});
        say("dstInst   = %u\n", unsigned{n.dstInst});
        say("spId      = %d\n", int{n.spId});
        say("hopCnt    = %u\n", unsigned{n.hopCnt});
        say("ssf       = %u\n", unsigned{n.ssf});
        say("niInd     = %u (%s)\n", unsigned{n.niInd}, value_name(kNetInd, n.niInd).c_str());
    } else if (p[1] == 2) {
        say("Calling SccpGetNSapStats( %u, &stats, %u, %u )\n", unsigned{board}, unsigned{sap}, unsigned{reset});
        SccpNSapCounters s{};
        if (MgmtResult rc = SccpGetNSapStats(board, &s, sap, reset))
            return report_display(rc, "SccpGetNSapStats()", Undefined::Sap, sap);
        say("Board %d Network SAP %d Statistics:\n", board, sap);
        say("ssAllTx  = %-10ld   ssAllRx  = %-10ld\n", long{s.ssAllTx}, long{s.ssAllRx});
        say("ssOutGTx = %-10ld   ssOutGRx = %-10ld\n", long{s.ssOutGTx}, long{s.ssOutGRx});
        say("ssOutRTx = %-10ld   ssOutRRx = %-10ld\n", long{s.ssOutRTx}, long{s.ssOutRRx});
        say("ssProhTx = %-10ld   ssProhRx = %-10ld\n", long{s.ssProhTx}, long{s.ssProhRx});
        say("ssStatTx = %-10ld   ssStatRx = %-10ld\n", long{s.ssStatTx}, long{s.ssStatRx});
        say("connActv = %-10ld\n", long{s.connActv});
    }
}

// CONFIG and STATUS use the same record, so it is fetched once before the keyword is looked at,
// and an unknown point code is reported for both in the same way.
void routeCmd(const Params p) {
    // Parameters travel as signed 32-bit patterns; the cast gives back the point code that
    // dispatchCmd stored.
    const uint32_t pc = static_cast<uint32_t>(p[0]);
    SccpRouteCfg r{};
    if (MgmtResult rc = SccpGetRteCfg(board, &r, pc))
        return report_display(rc, "SccpGetRteCfg", Undefined::PointCode, pc);
    // Entry 0 carries the flags of the route itself, and is read even when numAltPc is 0 and the
    // list of alternatives is empty.
    const uint8_t status = r.altOpc[0].status;
    if (p[1] == 1) {
        say("\nBoard %d Route %s Configuration:\n", board, pc_text(r.dpc));
        say("Switch Type = %s\n", value_name(kSwitchNames, r.swType).c_str());
        say("Backup PC   = %s\n", r.bkupPcInd ? pc_text(r.bkupPc) : "None");
        say("%s%s\n", (status & SCCP_RTE_ADJACENT) ? "Adjacent  " : "", (status & SCCP_RTE_TRANSLATOR) ? "Translator" : "");
        for (unsigned i = 0; i < upto8(r.numAltPc); ++i)
            say("ALT_OPC     = %s\n", pc_text(r.altOpc[i].AltOpc));
        for (unsigned i = 0; i < upto8(r.numSsns); ++i) {
            const SccpSsnEntry &s = r.ssnList[i];
            say("Subsystem %-3d\n", int{s.ssn});
            say("   Backup PC     = %s\n", s.bkupPcInd ? pc_text(s.bkupPc) : "None");
            const unsigned n = upto8(s.numConPc);
            // The first code is printed outside the loop so that commas stand only between codes.
            // With none, "None" is printed and the loop body does not run.
            say("   Concerned PCs = %s", n ? pc_text(s.conPcList[0]) : "None");
            for (unsigned k = 1; k < n; ++k)
                say(", %s", pc_text(s.conPcList[k]));
            say("\n");
        }
        say("\n");
    } else if (p[1] == 3) {
        // With alternative point codes, one accessible entry is enough to make the route
        // accessible; without them the flag of entry 0 decides.
        bool accessible = false;
        if (r.numAltPc == 0) {
            accessible = status & SCCP_RTE_ACCESSIBLE;
            say("\nBoard %d Route %s Status: %sAccessable  %s\n", board, pc_text(r.dpc), accessible ? "" : "Not ",
                (status & SCCP_RTE_CONGESTED) ? "Congested" : "");
        } else {
            say("\nBoard %d Route %s Status: \n", board, pc_text(r.dpc));
            for (unsigned i = 0; i < upto8(r.numAltPc); ++i) {
                const uint8_t st = r.altOpc[i].status;
                accessible = accessible || (st & SCCP_RTE_ACCESSIBLE);
                // The text is copied into a string of its own, so it no longer depends on the
                // pointer pc_text returned.
                const std::string opc = pc_text(r.altOpc[i].AltOpc);
                say("OPC: %s     Status: %sAccessible    %s\n", opc.c_str(), (st & SCCP_RTE_ACCESSIBLE) ? "" : "Not ",
                    (st & SCCP_RTE_CONGESTED) ? "Congested" : "");
            }
        }
        // Subsystem states are listed only for a route that can be reached. If the first of two
        // OPCs is down and the second is up, the list still appears.
        if (accessible)
            for (unsigned i = 0; i < upto8(r.numSsns); ++i)
                say("Subsystem %-3d  %sAccessible\n", int{r.ssnList[i].ssn},
                    (r.ssnList[i].status & SCCP_SSN_ACCESSIBLE) ? "    " : "Not ");
    }
}

// Like nsapCmd, with STATUS as a third choice; the codes 1, 2 and 3 are those of
// kConfigStatsStatus.
void usapCmd(const Params p) {
    const uint16_t sap = static_cast<uint16_t>(p[0]);
    const uint8_t reset = p[2] == 1 ? 1 : 0;
    if (p[1] == 1) {
        say("Calling SccpGetUSapCfg( %u, &cfg, %u )\n", unsigned{board}, unsigned{sap});
        SccpUSapCfg u{};
        if (MgmtResult rc = SccpGetUSapCfg(board, &u, sap))
            return report_display(rc, "SccpUSapCfg()", Undefined::Sap, sap);
        say("Board %d User SAP %d Configuration:\n", board, sap);
        say("swType         = %i\n", int{u.swType});
        say("selector       = %u\n", unsigned{u.selector});
        say("bkupPcInd      = %u\n", unsigned{u.bkupPcInd});
        if (u.bkupPcInd)
            say("%s\n", pc_text(u.bkupPc));
        // Without alternative point codes, entry 0 still holds the list of concerned point codes
        // but has no OPC to show. Otherwise each OPC is printed with its own list.
        if (u.numAltPc == 0) {
            const SccpAltOpc &e = u.altOpc[0];
            say("numConPc       = %u\n", unsigned{e.numConPc});
            for (unsigned k = 0; k < upto8(e.numConPc); ++k) {
                say("conPcList[%u]  = ", k);
                say("%s\n", pc_text(e.conPcList[k]));
            }
        } else {
            say("numOpc         = %u\n", unsigned{u.numAltPc});
            for (unsigned i = 0; i < upto8(u.numAltPc); ++i) {
                const SccpAltOpc &e = u.altOpc[i];
                say("OPC            = ");
                say("%s\n", pc_text(e.AltOpc));
                say("numConPc       = %u\n", unsigned{e.numConPc});
                for (unsigned k = 0; k < upto8(e.numConPc); ++k) {
                    say("conPcList[%u]    = ", k);
                    say("%s\n", pc_text(e.conPcList[k]));
                }
            }
        }
        say("useMsk         = %u\n", unsigned{u.useMsk});
        print_masks(u.addrMsk, u.useMsk);
        say("hopCnt         = %u\n", unsigned{u.hopCnt});
        say("qThresh1 = %u   qThresh2 = %u   qThresh3 = %u\n", u.qThresh1, u.qThresh2, u.qThresh3);
        say("aicEnabled     = %s\n", value_name(kInactivity, u.aicEnabled).c_str());
    } else if (p[1] == 2) {
        say("Calling SccpGetUSapStats( %u, &stats, %u, %u )\n", unsigned{board}, unsigned{sap}, unsigned{reset});
        SccpUSapCounters s{};
        if (MgmtResult rc = SccpGetUSapStats(board, &s, sap, reset))
            return report_display(rc, "SccpUSapStats()", Undefined::Sap, sap);
        say("Board %d User SAP %d Statistics:\n", board, sap);
        say("ssOOSReqGr = %-10ld  ssOOSreqDn = %-10ld  msgTxBSS = %-10ld\n", long{s.ssOOSReqGr}, long{s.ssOOSreqDn},
            long{s.msgTxBSS});
        say("inCongDisc = %-10ld  inCongRtnd = %-10ld\n", long{s.inCongDisc}, long{s.inCongRtnd});
        say("outCongDisc = %-10ld  outCongRtnd = %-10ld\n", long{s.outCongDisc}, long{s.outCongRtnd});
    } else if (p[1] == 3) {
        say("Calling SccpGetUSapStatus( %u, &status, %u )\n", unsigned{board}, unsigned{sap});
        SccpUSapState s{};
        if (MgmtResult rc = SccpGetUSapStatus(board, &s, sap))
            return report_display(rc, "SccpUSapStatus()", Undefined::Sap, sap);
        say("Board %d User SAP %d Status:\n", board, sap);
        say("USAP status = %-5ld\n", long{s.usapStatus});
        // The number of entries is limited like the other counts from the board, so at most eight
        // OPC lines appear.
        for (unsigned i = 0; i < upto8(s.numEntries); ++i)
            say("OPC = 0x%lx  status = %-5ld\n", static_cast<unsigned long>(s.entry[i].opc), long{s.entry[i].status});
        say("Queue Cong Level = %-5ld\n", long{s.qCongLevel});
    }
}

// ---- control commands ----

void alarmLevelCmd(const Params p) {
    // Taken as unsigned, a negative level becomes a huge number, -1 for instance 4294967295, so
    // the single comparison below rejects both ends. What passes is 0 to 3 and fits the byte sent
    // to the board.
    const uint32_t level = static_cast<uint32_t>(p[0]);
    if (level > 3) {
        err("Error, alarm level must be in range 0..3\n");
        return;
    }
    say("Calling SccpAlarmControl( %u, %u )\n", unsigned{board}, level);
    if (MgmtResult rc = SccpAlarmControl(board, static_cast<uint8_t>(level)))
        report(rc, "SccpAlarmControl()");
}

void boardCmd(const Params p) {
    const uint32_t n = static_cast<uint32_t>(p[0]);
    // Choosing the current board again is silent and leaves its session as it is. Without this
    // test the code below would open it a second time and then close it.
    if (n == board)
        return;
    if (n < 1 || n > 8) {
        err("Error, board number must be in range 1..8\n");
        return;
    }
    say("Calling SccpMgmtInit( %u, SCCPKIT_ENT, 0 )\n", n);
    // The new board is opened before the old one is closed. If that fails, the old session is
    // still open and still current, and the operator can go on working with it.
    if (MgmtResult rc = SccpMgmtInit(static_cast<uint8_t>(n), kEntity, 0)) {
        report(rc, "SccpMgmtInit()");
        return;
    }
    say("Calling SccpMgmtTerm( %u )\n", unsigned{board});
    SccpMgmtTerm(board);
    // Updated last, because the SccpMgmtTerm above must still be given the old number.
    board = static_cast<uint8_t>(n);
}

void traceCmd(const Params p) {
    // A value beyond a byte is on, as any non-zero one.
    const uint32_t v = static_cast<uint32_t>(p[0]);
    // The cast to a byte alone would turn 256 into 0 and switch tracing off.
    const unsigned on = v > 255 ? 1 : v;
    say("Calling SccpTraceControl( %u, %u, %u )\n", unsigned{board}, on, 1u);
    if (MgmtResult rc = SccpTraceControl(board, static_cast<uint8_t>(on), 1))
        report(rc, "SccpTraceControl()");
}

// Entry 0 is the summary, and entry i + 1 is the syntax of row i of cmdTable. dispatchCmd and
// helpTopics both index by this order, so a new command needs its text inserted at the matching
// place and the topic numbers after it moved up.
const char *const helpText[] = {
    "ALARMLEVEL  Sets alarm level\nBOARD       Changes target board\nGENERAL     Displays general information\n"
    "NSAP        Displays network SAP information\nROUTE       Displays SCCP route information\n"
    "TRACE       Enables/disables tracing\nUSAP        Displays user SAP information\n"
    "HELP | ?    Displays help information\nQUIT        Quits program\n\n"
    "For help with a specific command enter HELP <command>.\n",
    "Syntax: ALARMLEVEL <0..3>\n",
    "Syntax: BOARD <new target number>\n",
    "Syntax: GENERAL CONFIG\n        GENERAL STATS [RESET]\n",
    "Syntax: NSAP <SAP number> CONFIG\n        NSAP <SAP number> STATS [RESET]\n",
    "Syntax: ROUTE <point code> CONFIG\n        ROUTE <point code> STATUS\n",
    "Syntax: TRACE DATA <ON | OFF>\n",
    "Syntax: USAP <SAP number> CONFIG\n        USAP <SAP number> STATS [RESET]\n        USAP <SAP number> STATUS\n",
    "Syntax: HELP [ALARMLEVEL | BOARD | GENERAL | NSAP | TRACE | USAP | HELP | QUIT]\n",
    "Syntax: HELP [ALARMLEVEL | BOARD | GENERAL | NSAP | TRACE | USAP | HELP | QUIT]\n",
    "Syntax: QUIT\n",
};
constexpr size_t kHelpTexts = sizeof helpText / sizeof helpText[0];

void helpCmd(const Params p) {
    // HELP alone arrives as 0 and prints the summary. So does a number past the end, and a
    // negative one, which is huge once unsigned.
    const uint32_t topic = static_cast<uint32_t>(p[0]);
    say("%s", helpText[topic < kHelpTexts ? topic : 0]);
}

// Sets a flag instead of exiting, so that main leaves its loop and still closes the management
// session.
void quitCmd(const Params) { quit = true; }

// ---- the command table ----

const NameValue kConfigStats[] = {{"CONFIG", 1}, {"STATS", 2}, {"", 0}};
// STATUS has the code 3 here although it is the second row, so that the handlers can use one set
// of codes. The empty last row marks the end of the table and is not matched by lookupKeyword.
const NameValue kConfigStatus[] = {{"CONFIG", 1}, {"STATUS", 3}, {"", 0}};
const NameValue kConfigStatsStatus[] = {{"CONFIG", 1}, {"STATS", 2}, {"STATUS", 3}, {"", 0}};
const NameValue kReset[] = {{"RESET", 1}, {"", 0}};
const NameValue kOnOff[] = {{"ON", 1}, {"OFF", 0}, {"", 0}};
// The values are indexes into helpText. Q shares the 10 of QUIT, while "?" has an entry of its
// own.
const NameValue helpTopics[] = {{"ALARMLEVEL", 1}, {"BOARD", 2}, {"GENERAL", 3}, {"NSAP", 4},
                                {"ROUTE", 5},      {"TRACE", 6}, {"USAP", 7},    {"HELP", 8},
                                {"?", 9},          {"QUIT", 10}, {"Q", 10},      {"", 0}};

// A position's keyword table, or none (a number or a point code).
struct Keywords {
    // A null pointer means that the position has no keywords, and lookupKeyword then fails at
    // once.
    const NameValue *rows = nullptr;
    size_t n = 0;
};
// Takes the row count from the array type; it includes the closing empty row.
template <size_t N> constexpr Keywords kw(const NameValue (&t)[N]) { return {t, N}; }

struct CmdEntry {
    const char *name;
    // Number of parameters that must follow the command word, which is not counted itself.
    int32_t required;
    // One table per parameter position. An empty one leaves the token to be read as a point code
    // or a number.
    Keywords keywords[kParams];
    void (*handler)(const Params);
    int32_t reserved;
};

// The order of the rows is tied to helpText. The last row, Q, has no text of its own; it needs no
// parameters, so dispatchCmd does not have to look one up for it.
const CmdEntry cmdTable[] = {
    {"ALARMLEVEL", 1, {}, alarmLevelCmd, 0},
    {"BOARD", 1, {}, boardCmd, 0},
    {"GENERAL", 1, {kw(kConfigStats), kw(kReset)}, generalCmd, 0},
    {"NSAP", 2, {{}, kw(kConfigStats), kw(kReset)}, nsapCmd, 0},
    {"ROUTE", 2, {{}, kw(kConfigStatus)}, routeCmd, 0},
    {"TRACE", 1, {kw(kOnOff)}, traceCmd, 0},
    {"USAP", 2, {{}, kw(kConfigStatsStatus), kw(kReset)}, usapCmd, 0},
    {"HELP", 0, {kw(helpTopics)}, helpCmd, 0},
    {"?", 0, {kw(helpTopics)}, helpCmd, 0},
    {"QUIT", 0, {}, quitCmd, 0},
    {"Q", 0, {}, quitCmd, 0},
};

bool lookupKeyword(const Keywords &k, const char *word, int32_t &v) {
    // Stops one row short of the count to leave out the closing empty row. If nothing matches, v
    // keeps its value and the caller tries other readings of the token.
    for (size_t i = 0; k.rows && i + 1 < k.n; ++i)
        if (std::strcmp(k.rows[i].word, word) == 0) {
            v = k.rows[i].value;
            return true;
        }
    return false;
}

// A parameter written as a number: decimal, 0x hexadecimal or a leading 0 octal, the whole token.
bool number(const char *t, int32_t &v) {
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const long long n = std::strtoll(t, &end, 0);
    // Refuses a token without digits, one with something left over such as "12x", and one too
    // large for 64 bits.
    if (end == t || *end || errno)
        return false;
    // A 32-bit pattern as it stands; beyond 32 bits out of every range the handlers check.
    if (n >= INT32_MIN && n <= INT32_MAX)
        v = static_cast<int32_t>(n);
    else if (n > INT32_MAX && n <= static_cast<long long>(UINT32_MAX))
        v = static_cast<int32_t>(static_cast<uint32_t>(n));
    else
        v = n < 0 ? INT32_MIN : INT32_MAX;
    // Some values as they come out: 4294967295 becomes -1, which a cast to uint32_t turns back
    // into the original; 5000000000 becomes 2147483647; and -5000000000 becomes INT32_MIN, which
    // is 2147483648 when unsigned.
    return true;
}

// Finds the command, turns every token after it into a 32-bit parameter and calls the handler. A
// token is tried as a keyword of its position, then as a point code, then as a number. The caller
// must pass at least one token.
void dispatchCmd(char **tokens, size_t count) {
    const CmdEntry *cmd = nullptr;
    size_t index = 0;
    for (size_t i = 0; i < sizeof cmdTable / sizeof cmdTable[0]; ++i)
        if (std::strcmp(cmdTable[i].name, tokens[0]) == 0) {
            cmd = &cmdTable[i];
            index = i;
            break;
        }
    if (!cmd) {
        err("Error, unrecognized command: %s.\n", tokens[0]);
        return;
    }
    // The count includes the command word, so equality is already too few: NSAP 0 has two tokens,
    // but the command requires two parameters after the name.
    if (static_cast<int32_t>(count) <= cmd->required) {
        err("Error, insufficient number of parameters.\n");
        // The message is pushed out before the syntax text goes to the other stream, so that they
        // appear in this order.
        std::fflush(stderr);
        if (index + 1 < kHelpTexts)
            say("%s", helpText[index + 1]);
        return;
    }
    // Starts as all zeros, so a handler reads 0 for an optional parameter that was not given.
    Params p = {};
    // Surplus parameters are still read, up to kParams, so one that cannot be understood rejects
    // the command even where its handler would ignore it.
    for (size_t i = 1; i < count && i - 1 < kParams; ++i) {
        int32_t &v = p[i - 1];
        if (lookupKeyword(cmd->keywords[i - 1], tokens[i], v))
            continue;
        uint32_t pc = 0;
        // The tables do not tell SAP or board numbers from point codes, so both are tried here
        // first. Result 0 means that a point code was read and -2 that it was out of range; with
        // other results the token gets a last chance as a plain number.
        const int rc = CfgScanPc(tokens[i], &pc, ituFlag);
        if (rc == 0) {
            v = static_cast<int32_t>(pc);
        } else if (rc == -2) {
            err("Error, point code out of range: %s.\n", tokens[i]);
            return;
        } else if (!number(tokens[i], v)) {
            err("Error, unrecognized parameter: %s.\n", tokens[i]);
            return;
        }
    }
    // Reached only when every token has been read, so a command with a bad parameter has no effect
    // on the board.
    cmd->handler(p);
}

// Returns the exit status, so that main can print the text and leave in one statement.
int usage() {
    err("Usage: sccpkit [-b <board>] [-p ITU | ANSI ]\n");
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    say("\nQB Series SCCP Management Application Version %s %s\n\n", kVersion, kDate);
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // Rejects words without a dash and a dash on its own, so a[1] below is a real letter.
        if (a[0] != '-' || !a[1])
            return usage();
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can have. Upper-case option letters work as well.
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(a[1])));
        // The value may be attached, as in -b2, or be the next argument, as in -b 2. In the second
        // case the loop index moves on, so the value is not taken for an option.
        const char *value = a + 2;
        if (!*value) {
            if (i + 1 >= argc)
                return usage();
            value = argv[++i];
        }
        if (letter == 'b') {
            long long v;
            if (!cfgl::whole_number(value, true, v))
                return usage();
            // A proper number outside the range gets its own message; text that is not a number
            // got the usage line above.
            if (v < 1 || v > 8) {
                err("Error, board number must be in range 1..8\n");
                return 1;
            }
            board = static_cast<uint8_t>(v);
        } else if (letter == 'p') {
            const std::string s = value;
            if (s == "ITU" || s == "itu" || s == "I" || s == "i") {
                ituFlag = 1;
                ansiFlag = 0;
            } else if (s == "ANSI" || s == "ansi" || s == "A" || s == "a") {
                ansiFlag = 1;
                ituFlag = 0;
            } else {
                return usage();
            }
        } else {
            return usage();
        }
    }
    say("Calling SccpMgmtInit( %u, SCCPKIT_ENT, 0 )\n", unsigned{board});
    if (MgmtResult rc = SccpMgmtInit(board, kEntity, 0)) {
        // Standard output may be buffered while the error goes out at once; flushing first keeps
        // the "Calling" line ahead of it when both go to the same place.
        std::fflush(stdout);
        err("Error, %s failed with status of %#6x.\n", "SccpMgmtInit()", static_cast<unsigned>(int{rc}));
        return 1;
    }
    char line[kLineMax + 1];
    // Ends after QUIT or when a pause met the end of the input; the break below covers input that
    // ends at the prompt. All three ways lead to the SccpMgmtTerm after the loop.
    while (!quit && !inputEnded) {
        cfgl::prompt("\nSccpKit[%1u]>", unsigned{board});
        if (!cfgl::read_line(stdin, line, sizeof line))
            break;
        cfgl::strip_trailing(line);
        char *tokens[kTokens];
        const size_t n = cfgl::tokenize(line, tokens, kTokens);
        // A blank line has no tokens and just brings the prompt back; dispatchCmd would read
        // tokens[0] without checking.
        if (n > 0)
            dispatchCmd(tokens, n);
        // Flushed after every command, so the results are out before the next prompt even when the
        // output is a pipe.
        std::fflush(stdout);
        std::fflush(stderr);
    }
    say("\n");
    say("Calling SccpMgmtTerm( %u )\n", unsigned{board});
    // Closes whichever board is current by now, not necessarily the one from the command line.
    // Unlike in boardCmd, a failure here is reported and becomes the exit status.
    if (MgmtResult rc = SccpMgmtTerm(board)) {
        std::fflush(stdout);
        err("Error, %s failed with status of %#6x.\n", "SccpMgmtTerm()", static_cast<unsigned>(int{rc}));
        return 1;
    }
    return 0;
}
