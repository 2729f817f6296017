// sccpload: reads an SCCP configuration file and sends its general part, user SAPs, addresses,
// routes and network SAPs to the SCCP layer of one board, one record per section.
#include "cfg_load.h"
#include "keyscan.h"
#include "sccpadm.h"

#include <strings.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kVersion = "8.1";
const char *const kDate = "Aug 12 2013";
constexpr uint8_t kSrcEntity = 30;
constexpr int kMaxBoard = 32;
// Two digits pack into one byte, so 64 digits exactly fill the 32-byte buffer that doSccpAddrCfg()
// converts into. Raising this limit means enlarging that buffer and the clamps to 32 bytes in
// mask_text() and num_text() as well.
constexpr size_t kMaxText = 64; // digits of an address, a title or a mask
constexpr uint32_t kMaxPc = 0xFFFFFF;

// Section result bits.
constexpr uint16_t kWarned = 0x1;
constexpr uint16_t kFatal = 0x2;

// Debug mask bits.
constexpr uint16_t kDbgEcho = 0x0001;
constexpr uint16_t kDbgDump = 0x0002;
constexpr uint16_t kDbgScanner = 0x0004;
constexpr uint16_t kDbgLibrary = 0x0100;
constexpr uint16_t kDbgCheckOnly = 0x0200;

// State shared by the whole run. main() fills in the board, the file and the debug bits;
// doSccpGenCfg() stores the section limits that later readers check against; dpc_len() switches
// the two display flags. The readers therefore depend on the order in which loadSccpSettings()
// runs them.
struct Loader {
    uint8_t board = 1;
    // Example: -d0x201 gives dbgLow 0x01 and dbgHigh 0x02. A mask constant above 0xFF has to be
    // shifted down by 8 before it is tested against dbgHigh, as check_only() does.
    uint16_t dbgLow = 0, dbgHigh = 0; // the mask's low and high byte bits
    std::string file = "sccp.cfg";
    int genEnd = 0;
    uint16_t maxUsers = 0, maxNSaps = 0, maxRoutes = 0, maxAddrs = 0;
    uint8_t pcAnsi = 0, pcItu = 0; // display flags of CfgFmtPc
    bool check_only() const { return dbgHigh & (kDbgCheckOnly >> 8); }
    // True for any low bit, not just the echo and dump bits. With -d4 the dump functions are still
    // called, but each of them tests its own bits and prints nothing beyond separators.
    bool echo_any() const { return dbgLow != 0; }
};
Loader L;

using cfgl::out;
#define say(...) out(stdout, __VA_ARGS__)
#define warn(...) out(stderr, __VA_ARGS__)

// Ignores case, so "itu" in the file matches "ITU" in a table.
bool is(const char *word, const char *name) { return strcasecmp(word, name) == 0; }

const char *pc_text(uint32_t pc) { return CfgFmtPc(pc, L.pcAnsi, L.pcItu); }
// The step through uint32_t matters where long has 64 bits: -1 becomes 4294967295, the same
// unsigned value that the range checks compared, instead of being sign-extended to a far larger
// number.
unsigned long u32(int32_t v) { return static_cast<uint32_t>(v); } // "%lu" of a file value
const char *yes_no(bool b) { return b ? "TRUE" : "FALSE"; }

// ---- names and messages ----

const char *const kResultNames[] = {
    "SCCP_SUCCESS",   "SCCP_OVERRUN",  "SCCP_UNDERRUN",  "SCCP_UNBOUND",      "SCCP_BOARD",     "SCCP_DRIVER",
    "SCCP_NOMSG",     "SCCP_NOTBOUND", "SCCP_RESOURCES", "SCCP_UNINIT",       "SCCP_TOOMANY",   "SCCP_INSTANCE",
    "SCCP_TIMEOUT",   "SCCP_SWTYPE",   "SCCP_PARAM",     "SCCP_NOGENCFG",     "SCCP_NOTFOUND",  "SCCP_EXCEEDMAXCFG",
    "SCCP_INTERNAL",  "SCCP_BUFLEN",   "SCCP_BADDIGIT",  "SCCP_MAXROUTES",    "SCCP_NULLPTR",   "SCCP_TIMERVALUE",
    "SCCP_HOPCOUNT",  "SCCP_POINTCODE", "SCCP_RANGE",
};

// The low byte of the code is the index into kResultNames: 0x1001 gives entry 1, SCCP_OVERRUN, and
// 0x101A gives entry 26, SCCP_RANGE, the last one. A new name needs both a new entry at the end of
// the table and a higher upper bound here.
const char *result_name(MgmtResult r) {
    if (r >= 0x1001 && r <= 0x101A)
        return kResultNames[r & 0xFF];
    return "<unknown>";
}

// The message catalogue (standard error); each row's bits go into the section result word.
enum class Msg {
    MgmtError, Syntax, ListSyntax, RangeDefault, RangeIgnore, PcRange, ListFull, TooLong, InvalidDefault,
    InvalidIgnore, Digit, AfterEnd, DpcLen, FormatNA, ReplaceNA, SectionRange, SectionLimit, SectionDigit,
    SectionLength, MissingDpc, MissingTitle, MissingEnd, SectionSyntax,
};
// Ties a message to its effect on the exit status. Rows with bits 0 are printed but leave the
// section result, and so the exit code, unchanged.
struct MsgRow {
    Msg id;
    uint16_t bits;
    const char *text;
};
// The texts are printf formats filled through variable arguments, so the caller's types must match
// them exactly. RangeDefault, for instance, takes two strings, an unsigned long for %lu and an int
// for %d, which is why callers go through u32() and cast the other numbers.
constexpr MsgRow kMessages[] = {
    {Msg::MgmtError, kFatal, "Error, %s [%#6x] returned by %s.\n"},
    {Msg::Syntax, kWarned, "Warning, %s definition %s syntax error, definition ignored.\n"},
    {Msg::ListSyntax, kWarned,
     "Warning, %s definition %s, one or more definitions ignored due to prior syntax error.\n"},
    {Msg::RangeDefault, kWarned, "Warning, %s definition %s %lu is out of range, defaulting to %d.\n"},
    {Msg::RangeIgnore, kWarned, "Warning, %s definition %s %lu is out of range, definition ignored.\n"},
    {Msg::PcRange, kWarned, "Warning, %s definition %s %s is out of range, definition ignored.\n"},
    {Msg::ListFull, kWarned, "Warning, %s definition %s %s exceeds maximum [%u], definition ignored.\n"},
    {Msg::TooLong, kWarned, "Warning, %s definition %s is too long, truncating to first %d characters.\n"},
    {Msg::InvalidDefault, kWarned, "Warning, %s definition %s %s is invalid, defaulting to %s.\n"},
    {Msg::InvalidIgnore, kWarned, "Warning, %s definition %s %s is invalid, definition ignored.\n"},
    {Msg::Digit, kWarned, "Warning, %s definition %s contains invalid digits, definition ignored.\n"},
    {Msg::AfterEnd, kWarned, "Warning, %s definition %s %lu found after end of section, value ignored.\n"},
    {Msg::DpcLen, kWarned, "Warning, %s definition DPC_LEN %lu ignored, value must be 14 or 24.\n"},
    {Msg::FormatNA, 0, "Warning, %s definition %s is inapplicable for GT_FORMAT %u, definition ignored.\n"},
    {Msg::ReplaceNA, 0,
     "Warning, %s definition %s is inapplicable when REPLACE_GLT is FALSE, definition ignored.\n"},
    {Msg::SectionRange, kWarned, "Warning, %s out of range, section ignored.\n"},
    {Msg::SectionLimit, kWarned, "Warning, %s exceeds maximum [%u], section ignored.\n"},
    {Msg::SectionDigit, kWarned, "Warning, %s contains invalid digits, section ignored.\n"},
    {Msg::SectionLength, kWarned, "Warning, %s exceeds %d characters, section ignored.\n"},
    {Msg::MissingDpc, kFatal, "Error, %s requires a DPC, section ignored.\n"},
    {Msg::MissingTitle, kFatal, "Error, %s GT_FORMAT %lu requires an outgoing global title, section ignored.\n"},
    {Msg::MissingEnd, kFatal, "Error, %s is missing an END statement.\n"},
    {Msg::SectionSyntax, kFatal, "Error, %s syntax error, cannot continue.\n"},
};

// Prints a catalogue message and adds its bits to res (when given: a warning that a section
// does not count passes none).
void msg(uint16_t *res, Msg id, ...) {
    // Rows are found by id and not by position, so the order of the table need not follow the
    // enum. An id without a row prints nothing and adds no bits.
    for (const MsgRow &m : kMessages) {
        if (m.id != id)
            continue;
        va_list ap;
        va_start(ap, id);
        cfgl::vout(stderr, m.text, ap);
        va_end(ap);
        // The bits are only ever added, so one result word gathers the worst outcome of all
        // sections that a reader walks.
        if (res)
            *res |= m.bits;
        return;
    }
}

// Passes no result word, so the fatal bit of the catalogue row is not recorded here. Each caller
// has to set kFatal, or return its own failure value, after reporting.
void mgmt_error(MgmtResult rc, const char *call) {
    msg(nullptr, Msg::MgmtError, result_name(rc), static_cast<unsigned>(int{rc}), call);
}

// Counted warnings set kWarned in the result word.
void syntax_warning(uint16_t &res, const std::string &label, const char *kw) {
    msg(&res, Msg::Syntax, label.c_str(), kw);
}
// kept is the value that stays in the record, so the warning tells the user what will really be
// used. The rejected value is shown unsigned, as it was compared.
void range_default(uint16_t &res, const std::string &label, const char *kw, int32_t v, long kept) {
    msg(&res, Msg::RangeDefault, label.c_str(), kw, u32(v), static_cast<int>(kept));
}
// The code is printed with the display flags in force at this moment, so the same point code can
// look different before and after a DPC_LEN line has been read.
void pc_range(uint16_t &res, const std::string &label, const char *kw, uint32_t pc) {
    msg(&res, Msg::PcRange, label.c_str(), kw, pc_text(pc));
}
void invalid_default(uint16_t &res, const std::string &label, const char *kw, const char *word, const char *dflt) {
    msg(&res, Msg::InvalidDefault, label.c_str(), kw, word, dflt);
}
void section_range(uint16_t &res, const std::string &label) { msg(&res, Msg::SectionRange, label.c_str()); }
void section_limit(uint16_t &res, const std::string &label, unsigned limit) {
    msg(&res, Msg::SectionLimit, label.c_str(), limit);
}
// Like mgmt_error(), this only prints. The fatal result is set by end_or_report() or returned by
// doSccpGenCfg(). The blank line keeps the error apart from echoed records.
void missing_end(const std::string &label) {
    if (L.echo_any())
        warn("\n");
    msg(nullptr, Msg::MissingEnd, label.c_str());
}
// Blank lines appear only while scanner debugging is on, so that its trace is split into groups;
// normal output is not affected.
void separator() {
    if (CDebug)
        say("\n");
}

// The common keyword wrapper: 0 absent; -1 malformed (syntax warning); else the line's handle.
int getCfgEntry(const std::string &label, const char *kw, int type, void *dest, int context, uint16_t &res) {
    // dest holds a usable value only when the result is positive. Callers therefore test for > 0,
    // or for <= 0 to bail out, and do not look at the variable otherwise.
    const int h = getcfgval(kw, type, dest, context);
    if (h < 0) {
        syntax_warning(res, label, kw);
        return -1;
    }
    return h > 0 ? h : 0;
}

// An integer keyword with an inclusive range (compared unsigned): the field keeps its value when the
// line is absent, malformed or out of range (range-default warning naming the kept value).
template <typename T>
int int_keyword(const std::string &label, const char *kw, uint32_t lo, uint32_t hi, T &field, int ctx,
                uint16_t &res) {
    int32_t v;
    const int h = getCfgEntry(label, kw, CFG_TYPE_INT, &v, ctx, res);
    if (h <= 0)
        return h;
    // Comparing unsigned lets one test per bound reject negative input as well: -1 becomes
    // 4294967295, which is above every upper bound passed in.
    if (static_cast<uint32_t>(v) < lo || static_cast<uint32_t>(v) > hi) {
        // The field has not been written yet, so its current content is the default that the
        // record was initialised with, and that is the value named in the warning.
        range_default(res, label, kw, v, static_cast<long>(field));
        return -1;
    }
    // The cast cannot lose digits as long as the caller's upper bound fits the type of the field.
    // Keep the two in step when a range is widened.
    field = static_cast<T>(v);
    return h;
}

// A boolean keyword: 1 TRUE, 0 FALSE, -1 absent or malformed.
int bool_keyword(const std::string &label, const char *kw, int ctx, uint16_t &res) {
    int32_t v;
    // The three-way result lets a caller tell an explicit FALSE from a missing line. Callers that
    // test for >= 0 leave the initial value alone when the keyword is absent; those that test for
    // == 1 treat absent like FALSE.
    return getCfgEntry(label, kw, CFG_TYPE_BOOL, &v, ctx, res) > 0 ? (v != 0) : -1;
}

// A point-code keyword with the range 1..0xFFFFFF: true with the code when it is valid.
bool pc_keyword(const std::string &label, const std::string &range_label, const char *kw, uint32_t &pc, int ctx,
                uint16_t &res) {
    uint32_t v;
    // On every failing path pc is left untouched, so a caller can pass a record field directly and
    // set its indicator only when this returns true.
    if (getCfgEntry(label, kw, CFG_TYPE_PC, &v, ctx, res) <= 0)
        return false;
    // Two labels are taken because a range warning may have to name an inner block while a syntax
    // warning names the section. SSN_BPC is the keyword that passes different ones.
    if (v == 0 || v > kMaxPc) {
        pc_range(res, range_label, kw, v);
        return false;
    }
    pc = v;
    return true;
}

// A word keyword looked up in a table of {word, value}: the value, or the default after the
// invalid-default warning naming the default word.
struct WordValue {
    const char *word;
    int value;
};
// The table size is deduced, so a word is added simply by extending the table. Absent and
// malformed lines also give the default, but without the invalid-default warning. dflt and
// dflt_word must describe the same choice, since nothing here checks that they agree.
template <size_t N>
int word_keyword(const std::string &label, const char *kw, const WordValue (&table)[N], int dflt,
                 const char *dflt_word, int ctx, uint16_t &res) {
    char w[CFG_WORD_MAX + 1];
    if (getCfgEntry(label, kw, CFG_TYPE_WORD, w, ctx, res) <= 0)
        return dflt;
    for (const WordValue &e : table)
        if (is(w, e.word))
            return e.value;
    invalid_default(res, label, kw, w, dflt_word);
    return dflt;
}

// Shared by network SAPs, addresses and routes. User SAPs need a specific edition and use kUserSw
// instead.
const WordValue kItuAnsi[] = {{"ITU", SCCP_SW_ITU}, {"ANSI", SCCP_SW_ANSI}};
const WordValue kUserSw[] = {{"ITU88", SCCP_SW_ITU88}, {"ITU92", SCCP_SW_ITU92},   {"ITU96", SCCP_SW_ITU96},
                             {"ANSI88", SCCP_SW_ANSI88}, {"ANSI92", SCCP_SW_ANSI92}, {"ANSI96", SCCP_SW_ANSI96}};
// Several spellings map to one value, for example NATIONAL and NATL both to 2. The values 0 to 3
// are also the indexes of the names that dumpNSapCfg() prints.
const WordValue kSsf[] = {{"INTERNATIONAL", 0}, {"INTL", 0}, {"SPARE", 1}, {"NATIONAL", 2},
                          {"NATL", 2},          {"RESERVED", 3}, {"RES", 3}};
// The numbers are stored unchanged in rtgInd, where dumpAddrCfg() reads nonzero as PC_SSN and zero
// as GLT.
const WordValue kRouting[] = {{"PC_SSN", 1}, {"GLT", 0}};
const WordValue kNiInd[] = {{"NATIONAL", 1}, {"NAT", 1}, {"INTERNATIONAL", 0}, {"INTL", 0}};

// ---- the section iteration pattern ----

// The END after context, or 0 after the missing-END error (the reader then returns at once).
int end_or_report(int context, const std::string &label, uint16_t &res) {
    // Section readers return this result directly to the walk. A positive END moves on to the next
    // section, while 0 stops the walk, because without an END there is no position to continue
    // from.
    if (int e = cfgl::end_of(context))
        return e;
    missing_end(label);
    res |= kFatal;
    return 0;
}

// Walks the sections of one keyword: body(section line) reads one section and returns the context
// to search the next one from (its END), or 0 to stop the reader. A malformed section line is the
// section syntax error.
template <typename Body> void sections(const char *kw, int type, void *value, uint16_t &res, Body body) {
    separator();
    // value must point at the variable that the body reads by reference: the walk stores the
    // number, word or point code of each section line there before it calls the body. The body may
    // stop the walk by returning 0, and it sets the result bits for that itself.
    if (cfgl::walk_sections(kw, type, value, false, body) == cfgl::WalkEnd::Malformed) {
        msg(&res, Msg::SectionSyntax, kw);
    }
    separator();
}

// ---- record echo and structure dumps ----

void pc_line(const char *prefix, uint32_t pc) { say("%s%s\n", prefix, pc_text(pc)); }

// Mask text of 2 x length digits; the echo drops one trailing "0" (the padding of an odd count).
std::string mask_text(const SccpAddrMask &m, bool echo) {
    char t[2 * 32 + 1] = {};
    // The length comes from the record, so it is clamped to 32 bytes to keep the text within the
    // 65-character buffer: 64 digits and the terminator.
    const uint16_t n = static_cast<uint16_t>(2 * (m.length > 32 ? 32 : m.length));
    if (n == 0 || SccpBcdMaskToAscii(m.strg, n, t, sizeof t) != 0)
        return "";
    std::string s = t;
    // A mask is stored in whole bytes. "FFF" takes 2 bytes and reads back as "FFF0"; the echo
    // drops the filler and shows "FFF" again. mask_list() strips trailing zeros before storing, so
    // apart from the mask "0" no digit from the file is lost here.
    if (echo && !s.empty() && s.back() == '0')
        s.pop_back();
    return s;
}

// Digit text of 2 x length digits, one less when the count was odd.
std::string num_text(const SccpStrg &d, bool odd) {
    char t[2 * 32 + 1] = {};
    const unsigned len = d.length > 32 ? 32 : d.length;
    // The record keeps only a byte count, so the caller must remember whether the number of digits
    // was odd. "12345" is stored in 3 bytes, and with odd set this gives 2 x 3 - 1 = 5 digits;
    // without it a filler digit would be shown. A length of 0 gives an empty text and cannot wrap
    // below zero.
    const uint16_t n = static_cast<uint16_t>(2 * len - (odd && len ? 1 : 0));
    if (n == 0 || SccpBcdNumToAscii(d.strg, n, t, sizeof t) != 0)
        return "";
    return t;
}

// A disabled timer is echoed as 0, which is also how the file switches a timer off, so the echoed
// line can be read back with the same meaning.
unsigned timer_value(const SccpTimer &t) { return t.enable ? t.value : 0; }

// The value is left out for a disabled timer, so the dump does not show a number that is not in
// use.
void dump_timer(const char *name, const SccpTimer &t) {
    say("    %s.enable = %u\n", name, unsigned{t.enable});
    if (t.enable)
        say("    %s.value  = %u\n", name, unsigned{t.value});
}

// Prints the record in up to two forms, chosen by separate debug bits: the echo uses the keywords
// of the configuration file, the dump uses the names of the structure fields. The other dump
// functions are built the same way, so a new field normally needs a line in both halves.
void dumpGenCfg(const SccpGenCfg &g) {
    separator();
    if (L.dbgLow & kDbgEcho) {
        say("GENERAL CONFIGURATION:\n");
        say("    MAX_USERS      %u\n", unsigned{g.maxSaps});
        say("    MAX_NSAPS      %u\n", unsigned{g.maxNSaps});
        say("    MAX_SCLI       %u\n", unsigned{g.maxScli});
        say("    MAX_ADDRS      %u\n", unsigned{g.maxAddrs});
        say("    MAX_ROUTES     %u\n", unsigned{g.maxRtes});
        say("    MAX_ADJDPC     %u\n", unsigned{g.maxAdjDpc});
        say("    MAX_MSGDRN     %u\n", unsigned{g.maxMsgDrn});
        say("    MAX_XUDT       %u\n", unsigned{g.maxXUDTs});
        say("    MAX_XUDTXREF   %u\n", unsigned{g.maxXUDTref});
        say("    MAX_CONN       %u\n", unsigned{g.maxConn});
        say("    DEF_ROUTING    %s\n", yes_no(g.DefRouting));
        say("    SAVE_CONNS     %s\n", yes_no(g.ConnDrop));
        say("    ALARM_LEVEL    %u\n", unsigned{g.alarmLevel});
        // Only bit 0 of traceFlags belongs to TRACE_DATA; the dump further down shows the whole
        // field.
        say("    TRACE_DATA     %s\n", yes_no(g.traceFlags & 0x01));
        say("    CONN_THRESH    %d\n", int{g.connThresh});
        say("    QUEUE_THRESH   %d\n", int{g.queueThresh});
        say("    SOG_THRESH     %u\n", static_cast<unsigned>(g.sogThresh));
        // Holds references into g, so the table is valid only during this call and shows the
        // values as they are now.
        const struct {
            const char *keyword;
            const SccpTimer &t;
        } timers[] = {
            {"SCLI_TIMER", g.scliTimer},     {"SST_TIMER", g.sstTimer},         {"NSAP_TIMER", g.nsapTimer},
            {"SRT_TIMER", g.srtTimer},       {"IGNORE_TIMER", g.ignoreTimer},   {"COORD_TIMER", g.coordTimer},
            {"XREFFRZ_TIMER", g.xrefFrzTimer}, {"ASMB_TIMER", g.defAsmbTmr},   {"FREEZE_TIMER", g.freezeTimer},
            {"CONN_TIMER", g.connTimer},     {"TXINACT_TIMER", g.txInactTimer}, {"RXINACT_TIMER", g.rxInactTimer},
            {"REL_TIMER", g.relTimer},       {"REPREL_TIMER", g.repRelTimer},   {"INTERVAL_TIMER", g.intvalTimer},
            {"GUARD_TIMER", g.guardTimer},   {"RESET_TIMER", g.resetTimer},
        };
        for (const auto &t : timers)
            say("    %-15s%u\n", t.keyword, timer_value(t.t));
        say("END\n\n");
    }
    if (L.dbgLow & kDbgDump) {
        say("GEN CONFIG SccpGenCfg structure:\n");
        say("    maxSaps = %u\n", unsigned{g.maxSaps});
        say("    maxNSaps = %u\n", unsigned{g.maxNSaps});
        say("    maxScli = %u\n", unsigned{g.maxScli});
        say("    maxAddrs = %u\n", unsigned{g.maxAddrs});
        say("    maxRtes = %u\n", unsigned{g.maxRtes});
        say("    DefRouting = %u\n", unsigned{g.DefRouting});
        say("    ConnDrop = %u\n", unsigned{g.ConnDrop});
        say("    maxAdjDpc = %u\n", unsigned{g.maxAdjDpc});
        say("    maxMsgDrn = %u\n", unsigned{g.maxMsgDrn});
        say("    maxXUDTs = %u\n", unsigned{g.maxXUDTs});
        say("    maxXUDTref = %u\n", unsigned{g.maxXUDTref});
        say("    status = %u\n", unsigned{g.status});
        say("    sogThresh = %i\n", int{g.sogThresh});
        say("    scliTimeRes = %i\n", int{g.scliTimeRes});
        say("    rteTimeRes = %i\n", int{g.rteTimeRes});
        say("    sapTimeRes = %i\n", int{g.sapTimeRes});
        say("    nsapTimeRes = %i\n", int{g.nsapTimeRes});
        say("    xrefTimeRes = %i\n", int{g.xrefTimeRes});
        say("    asmbTimeRes = %i\n", int{g.asmbTimeRes});
        dump_timer("scliTimer", g.scliTimer);
        dump_timer("sstTimer", g.sstTimer);
        dump_timer("nsapTimer", g.nsapTimer);
        dump_timer("srtTimer", g.srtTimer);
        dump_timer("ignoreTimer", g.ignoreTimer);
        dump_timer("coordTimer", g.coordTimer);
        dump_timer("xrefFrzTimer", g.xrefFrzTimer);
        dump_timer("defAsmbTmr", g.defAsmbTmr);
        say("    maxConn = %u\n", unsigned{g.maxConn});
        say("    connThresh = %i\n", int{g.connThresh});
        say("    queueThresh = %i\n", int{g.queueThresh});
        say("    conTimeRes = %i\n", int{g.conTimeRes});
        say("    frzTimeRes = %i\n", int{g.frzTimeRes});
        dump_timer("freezeTimer", g.freezeTimer);
        dump_timer("connTimer", g.connTimer);
        dump_timer("txInactTimer", g.txInactTimer);
        dump_timer("rxInactTimer", g.rxInactTimer);
        dump_timer("relTimer", g.relTimer);
        dump_timer("repRelTimer", g.repRelTimer);
        dump_timer("intvalTimer", g.intvalTimer);
        dump_timer("guardTimer", g.guardTimer);
        dump_timer("resetTimer", g.resetTimer);
        say("    alarmLevel = %u\n", unsigned{g.alarmLevel});
        say("    traceFlags = %u\n", unsigned{g.traceFlags});
        say("    memThresh1 = %u\n", g.memThresh1);
        say("    memThresh2 = %u\n", g.memThresh2);
        say("    memThresh3 = %u\n", g.memThresh3);
        say("\n");
    }
}

// The index follows the numeric switch type and not the order of kUserSw: type 3 is ITU88 and type
// 7 gives names[4], ITU96. Anything outside 3 to 8 yields an empty name and no read beyond the
// table.
const char *user_sw_name(int16_t t) {
    static const char *const names[] = {"ITU88", "ITU92", "ANSI88", "ANSI92", "ITU96", "ANSI96"};
    return t >= 3 && t <= 8 ? names[t - 3] : "";
}
// Everything other than the ITU value is shown as ANSI, which matches the default that the section
// readers pass for SWITCH_TYPE.
const char *itu_ansi(int16_t t) { return t == SCCP_SW_ITU ? "ITU" : "ANSI"; }
// The lists in the records hold eight entries. Clamping the count while printing keeps the loops
// inside the arrays whatever the count field says.
unsigned upto8(unsigned n) { return n < 8 ? n : 8; }

// Takes a whole altOpc entry because the concerned point codes of a user SAP sit there even when
// the SAP has no alternate code; entry 0 then carries the list of the SAP itself.
void echo_conc(const SccpAltOpc &e) {
    if (e.numConPc == 0)
        say("    CONC_PC        %s", "<None>\n");
    for (unsigned i = 0; i < upto8(e.numConPc); ++i)
        pc_line("    CONC_PC        ", e.conPcList[i]);
}

// The keyword is printed once and the masks follow, the first on the same line and the others on
// lines of their own. The loop is held to the four masks that a record can carry.
void echo_masks(const SccpAddrMask (&m)[4], uint8_t useMsk) {
    say("    ADDR_MASK      ");
    if (useMsk == 0)
        say("<None>\n");
    for (unsigned i = 0; i < (useMsk < 4 ? useMsk : 4u); ++i)
        say("%s\n", mask_text(m[i], true).c_str());
}

// Unlike the echo, this shows the stored digits in full, including the filler digit of an
// odd-length mask, so the text has twice as many digits as the printed length.
void dump_masks(const SccpAddrMask (&m)[4], uint8_t useMsk) {
    for (unsigned i = 0; i < (useMsk < 4 ? useMsk : 4u); ++i) {
        say("    addrMsk.length = %u\n", unsigned{m[i].length});
        say("    addrMsk.strg = %s\n", mask_text(m[i], false).c_str());
    }
}

// The SAP number is passed separately because it is not taken from the record; the same number
// goes to SccpSetUSapCfg() as an argument.
void dumpUSapCfg(const SccpUSapCfg &u, unsigned sap) {
    separator();
    if (L.dbgLow & kDbgEcho) {
        say("USER_SAP %u\n", sap);
        say("    SWITCH_TYPE    ");
        say("%s\n", user_sw_name(u.swType));
        say("    BACKUP_PC      ");
        if (u.bkupPcInd)
            pc_line("", u.bkupPc);
        else
            say("<None>\n");
        // With no alternate codes, entry 0 is only a container for the SAP's own CONC_PC list and
        // its AltOpc is not printed. This mirrors the way doSccpUSapCfg() fills it.
        if (u.numAltPc == 0) {
            echo_conc(u.altOpc[0]);
        } else {
            for (unsigned i = 0; i < upto8(u.numAltPc); ++i) {
                pc_line("    ALT_OPC        ", u.altOpc[i].AltOpc);
                echo_conc(u.altOpc[i]);
            }
        }
        echo_masks(u.addrMsk, u.useMsk);
        say("    MAX_HOPS       %u\n", unsigned{u.hopCnt});
        say("END\n\n");
    }
    if (L.dbgLow & kDbgDump) {
        say("USER_SAP %u SccpUSapCfg structure:\n", sap);
        say("    swType = %i\n", int{u.swType});
        say("    selector = %u\n", unsigned{u.selector});
        say("    bkupPcInd = %u\n", unsigned{u.bkupPcInd});
        if (u.bkupPcInd)
            pc_line("    bkupPc = ", u.bkupPc);
        // Shared by both branches below, since the list has the same shape whether it belongs to
        // an alternate code or to the SAP itself.
        auto list = [](const SccpAltOpc &e) {
            say("    numConPc = %u\n", unsigned{e.numConPc});
            for (unsigned k = 0; k < upto8(e.numConPc); ++k) {
                say("    conPcList[%u] = ", k);
                pc_line("", e.conPcList[k]);
            }
        };
        if (u.numAltPc) {
            say("    numAltPc = %u\n", unsigned{u.numAltPc});
            for (unsigned i = 0; i < upto8(u.numAltPc); ++i) {
                pc_line("    AltOpc = ", u.altOpc[i].AltOpc);
                list(u.altOpc[i]);
            }
        } else {
            list(u.altOpc[0]);
        }
        say("    useMsk = %u\n", unsigned{u.useMsk});
        dump_masks(u.addrMsk, u.useMsk);
        say("    hopCnt = %u\n", unsigned{u.hopCnt});
        say("    qThresh1 = %u\n", u.qThresh1);
        say("    qThresh2 = %u\n", u.qThresh2);
        say("    qThresh3 = %u\n", u.qThresh3);
        say("\n");
    }
}

// Called after all keywords of the section were read and just before the record is sent, so the
// output shows the values after defaults and range checks have been applied.
void dumpNSapCfg(const SccpNSapCfg &n, unsigned sap) {
    static const char *const kSsfNames[] = {"INTERNATIONAL\n", "SPARE\n", "NATIONAL\n", "RESERVED\n"};
    separator();
    if (L.dbgLow & kDbgEcho) {
        say("NSAP %u\n", sap);
        say("    SWITCH_TYPE    ");
        say("%s\n", itu_ansi(n.swType));
        say("    SSF            ");
        // ssf is checked before it is used as an index. The names carry their own line end, which
        // is why the fallback is a bare newline.
        say("%s", n.ssf < 4 ? kSsfNames[n.ssf] : "\n");
        pc_line("    DPC            ", n.dpc);
        say("    DPC_LEN        ");
        // dpcLen is a flag here and not a number of bits: nonzero stands for 24 and zero for 14,
        // as dpc_len() stores it.
        say("%s", n.dpcLen ? "24\n" : "14\n");
        say("    MSG_LEN        %d\n", int{n.maxMsgLen});
        say("    TXQ_THRESH     %d\n", int{n.txQThr});
        echo_masks(n.addrMsk, n.useMsk);
        say("    MAX_HOPS       %u\n", unsigned{n.hopCnt});
        say("END\n\n");
    }
    if (L.dbgLow & kDbgDump) {
        say("NSAP %u SccpNSapCfg structure:\n", sap);
        say("    swType = %d\n", int{n.swType});
        say("    dpcLen = %u\n", unsigned{n.dpcLen});
        pc_line("    dpc = ", n.dpc);
        say("    maxMsgLen = %d\n", int{n.maxMsgLen});
        say("    txQThr = %d\n", int{n.txQThr});
        say("    useMsk = %u\n", unsigned{n.useMsk});
        dump_masks(n.addrMsk, n.useMsk);
        say("    mem = %s", "<Not used>\n");
        say("    selector = %u\n", unsigned{n.selector});
        say("    dstProcId = %s", "<Not used>\n");
        say("    priority = %s", "<Not used>\n");
        say("    route = %s", "<Not used>\n");
        say("    dstEnt = %u\n", unsigned{n.dstEnt});
        say("    dstInst = %u\n", unsigned{n.dstInst});
        say("    spId = %d\n", int{n.spId});
        say("    hopCnt = %u\n", unsigned{n.hopCnt});
        say("    ssf = %u\n", unsigned{n.ssf});
        say("\n");
    }
}

// The global-title layout of an address: its format, except that ANSI format 1 is laid out as 3.
int gt_layout(const SccpAddrMapCfg &a) {
    // The ANSI case matters because format 1 means different contents in the two variants: in ITU
    // it carries a nature of address, in ANSI a translation type, numbering plan and encoding
    // scheme. doSccpAddrCfg() and dumpAddrCfg() both choose the fields through this function and
    // so cannot disagree.
    return a.addr.swType == SCCP_SW_ANSI && a.addr.gt.format == 1 ? 3 : a.addr.gt.format;
}

// The two flags carry the odd digit counts of the address and of the outgoing title. The record
// stores lengths in bytes only, so without the flags an odd number would be printed with its
// filler digit.
void dumpAddrCfg(const SccpAddrMapCfg &a, bool oddAddr, bool oddTitle) {
    const std::string digits = num_text(a.gtI, oddAddr);
    // Layout 0 stands for "no title fields in use", both when the title is not replaced and when
    // the format is 0. All three layout tests below then fail and their keywords are shown as not
    // used.
    const int layout = a.replGt ? gt_layout(a) : 0;
    const auto &gt = a.addr.gt.gt;
    separator();
    if (L.dbgLow & kDbgEcho) {
        say("ADDRESS %s\n", digits.c_str());
        say("    REPLACE_GLT    %s\n", yes_no(a.replGt));
        say("    SWITCH_TYPE    ");
        say("%s\n", itu_ansi(a.addr.swType));
        say("    NI_IND         ");
        say("%s", a.addr.niInd ? "NATIONAL\n" : "INTERNATIONAL\n");
        say("    ROUTING_IND    ");
        say("%s", a.addr.rtgInd ? "PC_SSN\n" : "GLT\n");
        say("    SSN            ");
        if (a.addr.ssnInd)
            say("%u\n", unsigned{a.addr.ssn});
        else
            say("<None>\n");
        say("    DPC            ");
        if (a.addr.pcInd)
            pc_line("", a.addr.pc);
        else
            say("<None>\n");
        say("    GT_FORMAT      ");
        if (a.replGt)
            say("%u\n", unsigned{a.addr.gt.format});
        else
            say("<Not used>\n");
        say("    GL_TITLE       ");
        if (a.replGt && a.addr.gt.format != 0) {
            if (a.addr.gt.addr.length == 0)
                say("<None>\n");
            else
                say("%s\n", num_text(a.addr.gt.addr, oddTitle).c_str());
        } else {
            say("<Not used>\n");
        }
        // These flags must name the same fields as the switch in doSccpAddrCfg(): for layout 3
        // that is TRANS_TYPE and NUM_PLAN but not NAT_ADDR. The echo reads tType through f2 for
        // layouts 2, 3 and 4 and numPlan through f3 for layouts 3 and 4, so it relies on those
        // members lying at the same place in each variant.
        const bool tt = layout == 2 || layout == 3 || layout == 4;
        const bool na = layout == 1 || layout == 4;
        const bool np = layout == 3 || layout == 4;
        say("    TRANS_TYPE     ");
        if (tt)
            say("%u\n", unsigned{gt.f2.tType});
        else
            say("<Not used>\n");
        say("    NAT_ADDR       ");
        if (na)
            say("%u\n", unsigned{layout == 1 ? gt.f1.natAddr : gt.f4.natAddr});
        else
            say("<Not used>\n");
        say("    NUM_PLAN       ");
        if (np)
            say("%u\n", unsigned{gt.f3.numPlan});
        else
            say("<Not used>\n");
        say("END\n\n");
    }
    if (L.dbgLow & kDbgDump) {
        say("ADDRESS %s SccpAddrMapCfg structure:\n", digits.c_str());
        say("    replGt = %s\n", yes_no(a.replGt));
        say("    gtI.length = %u\n", unsigned{a.gtI.length});
        say("    gtI.strg = %s\n", digits.c_str());
        say("    addr.pres = %u\n", unsigned{a.addr.pres});
        say("    addr.swType = %d\n", int{a.addr.swType});
        say("    addr.niInd = %u\n", unsigned{a.addr.niInd});
        say("    addr.rtgInd = %u\n", unsigned{a.addr.rtgInd});
        say("    addr.ssnInd = %u\n", unsigned{a.addr.ssnInd});
        say("    addr.pcInd = %u\n", unsigned{a.addr.pcInd});
        say("    addr.ssnInd = ");
        if (a.addr.ssnInd)
            say("%u\n", unsigned{a.addr.ssn});
        else
            say("<None>\n");
        say("    addr.pc = ");
        if (a.addr.pcInd)
            pc_line("", a.addr.pc);
        else
            say("<None>\n");
        if (a.replGt) {
            say("    addr.gt.format = %u\n", unsigned{a.addr.gt.format});
            // Switches on the layout and not on the format printed above, so an ANSI record of
            // format 1 is dumped through f3.
            switch (layout) {
            case 1:
                say("    addr.gt.gt.f1.oddEven = %u\n", unsigned{gt.f1.oddEven});
                say("    addr.gt.gt.f1.natAddr = %u\n", unsigned{gt.f1.natAddr});
                break;
            case 2:
                say("    addr.gt.gt.f2.tType = %u\n", unsigned{gt.f2.tType});
                break;
            case 3:
                say("    addr.gt.gt.f3.tType = %u\n", unsigned{gt.f3.tType});
                say("    addr.gt.gt.f3.numPlan = %u\n", unsigned{gt.f3.numPlan});
                say("    addr.gt.gt.f3.encSch = %u\n", unsigned{gt.f3.encSch});
                break;
            case 4:
                say("    addr.gt.gt.f4.tType = %u\n", unsigned{gt.f4.tType});
                say("    addr.gt.gt.f4.numPlan = %u\n", unsigned{gt.f4.numPlan});
                say("    addr.gt.gt.f4.encSch = %u\n", unsigned{gt.f4.encSch});
                say("    addr.gt.gt.f4.natAddr = %u\n", unsigned{gt.f4.natAddr});
                break;
            default:
                say("    addr.gt.gt = %s", "<Not used>\n");
                break;
            }
            if (a.addr.gt.format != 0) {
                say("    addr.gt.addr.length = %u\n", unsigned{a.addr.gt.addr.length});
                if (a.addr.gt.addr.length != 0)
                    say("    addr.gt.addr.strg = %s\n", num_text(a.addr.gt.addr, oddTitle).c_str());
            } else {
                say("    addr.gt.addr = %s", "<Not used>\n");
            }
        } else {
            say("    addr.gt = %s", "<Not used>\n");
        }
        say("\n");
    }
}

// Prints a route with its SSN blocks nested one level deeper, in the same order as the file
// keywords, and clamps each list to eight entries.
void dumpRteCfg(const SccpRouteCfg &r) {
    separator();
    // doSccpRteCfg() writes one status to all entries in use, and to entry 0 when there are none,
    // so entry 0 can stand for the whole route.
    const uint8_t status = r.altOpc[0].status;
    if (L.dbgLow & kDbgEcho) {
        pc_line("ROUTE ", r.dpc);
        say("    SWITCH_TYPE    ");
        say("%s\n", itu_ansi(r.swType));
        say("    TRANSLATOR     %s\n", yes_no(status & SCCP_RTE_TRANSLATOR));
        say("    ADJACENT       %s\n", yes_no(status & SCCP_RTE_ADJACENT));
        for (unsigned i = 0; i < upto8(r.numAltPc); ++i)
            pc_line("    ALT_OPC        ", r.altOpc[i].AltOpc);
        say("    BACKUP_PC      ");
        if (r.bkupPcInd)
            pc_line("", r.bkupPc);
        else
            say("<None>\n");
        for (unsigned i = 0; i < upto8(r.numSsns); ++i) {
            const SccpSsnEntry &s = r.ssnList[i];
            say("    SSN %u\n", unsigned{s.ssn});
            say("        SSN_SNR    %s\n", yes_no(s.status & SCCP_SSN_SNR));
            say("        SSN_ACC    %s\n", yes_no(s.status & SCCP_SSN_ACCESSIBLE));
            say("        SSN_BPC    ");
            if (s.bkupPcInd)
                pc_line("", s.bkupPc);
            else
                say("<None>\n");
            for (unsigned k = 0; k < upto8(s.numConPc); ++k)
                pc_line("        CONC_PC    ", s.conPcList[k]);
            say("    END\n");
        }
        say("END\n\n");
    }
    if (L.dbgLow & kDbgDump) {
        // The heading does not use the display flags: it splits the code into three bytes and also
        // gives the hexadecimal value. For 0x010203 it shows 1.2.3 [0x10203], whatever DPC_LEN was
        // read.
        say("ROUTE %d.%d.%d [%#lx] SccpRouteCfg structure:\n", static_cast<int>((r.dpc >> 16) & 0xFF),
            static_cast<int>((r.dpc >> 8) & 0xFF), static_cast<int>(r.dpc & 0xFF), static_cast<unsigned long>(r.dpc));
        say("    swType = %d\n", int{r.swType});
        pc_line("    dpc = ", r.dpc);
        say("    status = %u\n", unsigned{status});
        say("    bkupPcInd = %u\n", unsigned{r.bkupPcInd});
        say("    bkupPc = ");
        if (r.bkupPcInd)
            pc_line("", r.bkupPc);
        else
            say("<None>\n");
        if (r.numAltPc == 0)
            say("    AltOpc = <None>\n");
        for (unsigned i = 0; i < upto8(r.numAltPc); ++i)
            pc_line("    AltOpc = ", r.altOpc[i].AltOpc);
        say("    numSsns = %u\n", unsigned{r.numSsns});
        for (unsigned i = 0; i < upto8(r.numSsns); ++i) {
            const SccpSsnEntry &s = r.ssnList[i];
            say("    ssnList[%u].swType = %d\n", i, int{s.swType});
            say("    ssnList[%u].ssn = %u\n", i, unsigned{s.ssn});
            say("    ssnList[%u].status = %u\n", i, unsigned{s.status});
            say("    ssnList[%u].bkupPcInd = %u\n", i, unsigned{s.bkupPcInd});
            say("    ssnList[%u].bkupPc = ", i);
            if (s.bkupPcInd)
                pc_line("", s.bkupPc);
            else
                say("<None>\n");
            say("    ssnList[%u].numConPc = %u\n", i, unsigned{s.numConPc});
            for (unsigned k = 0; k < upto8(s.numConPc); ++k) {
                say("    ssnList[%u].conPcList[%u] = ", i, k);
                pc_line("", s.conPcList[k]);
            }
        }
        say("\n");
    }
}

// ---- list readers ----

// CONC_PC (or a route's ALT_OPC) lines from context, then from each hit, appended to a list of 8.
template <typename Put>
void pc_list(const std::string &label, const char *kw, int context, uint16_t &count, uint16_t &res, Put put) {
    // Each search starts at the previous hit, so repeated lines are found one after another in
    // file order. Searching from the same context again would find the same line every time.
    for (int ctx = context;;) {
        uint32_t pc;
        const int h = getcfgval(kw, CFG_TYPE_PC, &pc, ctx);
        if (h == 0)
            return;
        if (h < 0) {
            // A malformed line gives no handle to go on from, so the list ends here. Entries
            // already stored stay in the list, unlike in mask_list(), which drops them all.
            msg(&res, Msg::ListSyntax, label.c_str(), kw);
            return;
        }
        // Once the list is full, every further line is reported and the walk goes on, so the user
        // sees all the lines that were dropped. A full list is reported before the code itself is
        // checked.
        if (count >= 8) {
            msg(&res, Msg::ListFull, label.c_str(), kw, pc_text(pc), 8u);
        } else if (pc == 0 || pc > kMaxPc) {
            pc_range(res, label, kw, pc);
        } else {
            // The count grows only for accepted codes, so rejected lines leave no gaps. put gets
            // the index before the increment, which is 0 to 7 because of the test above.
            put(count++, pc);
        }
        ctx = h;
    }
}

// The array reference with its fixed size of 8 ties this helper to the limit in pc_list(); a
// shorter list would not compile.
void conc_list(const std::string &label, int context, uint16_t &count, uint32_t (&list)[8], uint16_t &res) {
    pc_list(label, "CONC_PC", context, count, res, [&](uint16_t i, uint32_t pc) { list[i] = pc; });
}

// ADDR_MASK lines from the section line, then from each hit; the count becomes useMsk.
void mask_list(const std::string &label, int context, SccpAddrMask (&masks)[4], uint8_t &useMsk, uint16_t &res) {
    unsigned count = 0;
    for (int ctx = context;;) {
        char w[CFG_WORD_MAX + 1];
        const int h = getcfgval("ADDR_MASK", CFG_TYPE_WORD, w, ctx);
        if (h == 0)
            break;
        if (h < 0) {
            syntax_warning(res, label, "ADDR_MASK");
            // One malformed line discards the masks read so far, so the SAP ends up with no mask
            // at all and never with a partial set. An invalid digit further down has the same
            // effect.
            count = 0;
            break;
        }
        ctx = h;
        std::string text = w;
        if (text.size() > kMaxText) {
            msg(&res, Msg::TooLong, label.c_str(), "ADDR_MASK", static_cast<int>(kMaxText));
            text.resize(kMaxText);
        }
        if (count >= 4) {
            // The record holds four masks: a fifth is reported and written nowhere.
            msg(&res, Msg::ListFull, label.c_str(), "ADDR_MASK", text.c_str(), 4u);
            continue;
        }
        // Trailing zeros of a mask select nothing, so they are removed to store it as short as
        // possible: "FF00" becomes "FF" and takes one byte. A mask made only of zeros would become
        // empty and is kept as a single "0". This must happen before the conversion, which sets
        // the digit count.
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (text.empty())
            text = "0";
        SccpAddrMask &m = masks[count];
        uint16_t digits = 0;
        if (SccpAsciiMaskToBcd(text.c_str(), m.strg, sizeof m.strg, &digits) != 0) {
            msg(&res, Msg::Digit, label.c_str(), "ADDR_MASK");
            count = 0;
            break;
        }
        // Rounds up to whole bytes: 3 digits give 2 bytes and 2 digits give 1. With at most 64
        // digits the result is at most 32.
        m.length = static_cast<uint8_t>((digits + 1) / 2);
        ++count;
    }
    // Written on every path, including the failing ones, so the number of masks in use always
    // comes from this function and not from the record's initial value.
    useMsk = static_cast<uint8_t>(count);
}

// ---- the general part ----

enum class GenKind : uint8_t { Int, Bool, TraceBit, Timer };
// Describes where one keyword lands in SccpGenCfg: the offset and size locate the bytes, kind
// chooses how they are written, and lo and hi bound integers and timers. Adding a plain keyword
// takes only a new row in kGenKeys.
struct GenKey {
    const char *keyword;
    GenKind kind;
    size_t offset;
    uint8_t size; // bytes of an integer field
    bool is_signed;
    uint32_t lo, hi;
};
// The size is taken from the field itself, so a row stays right if the type of the field changes.
// set_field() handles 1 and 2 bytes and treats every other size as 4.
#define GEN_INT(kw, field, lo, hi) \
    {kw, GenKind::Int, offsetof(SccpGenCfg, field), sizeof(SccpGenCfg::field), false, lo, hi}
// For signed 16-bit fields. The upper bounds used with it stay below 32768, so an accepted value
// never turns negative when it is stored.
#define GEN_S16(kw, field, lo, hi) {kw, GenKind::Int, offsetof(SccpGenCfg, field), 2, true, lo, hi}
#define GEN_BOOL(kw, field) {kw, GenKind::Bool, offsetof(SccpGenCfg, field), 1, false, 0, 1}
#define GEN_TIMER(kw, field) {kw, GenKind::Timer, offsetof(SccpGenCfg, field), 4, false, 0, 0xFFFF}
// Rows are applied from top to bottom. ALARM_LEVEL and SCCP_ALARM_LEVEL write the same field, so
// when a file has both, the later row, SCCP_ALARM_LEVEL, decides, whatever their order in the
// file.
const GenKey kGenKeys[] = {
    GEN_INT("MAX_USERS", maxSaps, 1, 255),
    GEN_INT("MAX_NSAPS", maxNSaps, 1, 255),
    GEN_INT("MAX_SCLI", maxScli, 0, 65535),
    GEN_INT("MAX_ADDRS", maxAddrs, 0, 65535),
    GEN_INT("MAX_ROUTES", maxRtes, 1, 65535),
    GEN_BOOL("DEF_ROUTING", DefRouting),
    GEN_BOOL("SAVE_CONNS", ConnDrop),
    GEN_INT("MAX_ADJDPC", maxAdjDpc, 0, 65535),
    GEN_INT("MAX_MSGDRN", maxMsgDrn, 0, 65535),
    GEN_INT("MAX_XUDT", maxXUDTs, 0, 65535),
    GEN_INT("MAX_XUDTXREF", maxXUDTref, 0, 65535),
    GEN_INT("MAX_CONN", maxConn, 0, 65535),
    GEN_S16("CONN_THRESH", connThresh, 0, 9),
    GEN_S16("QUEUE_THRESH", queueThresh, 0, 32766),
    GEN_S16("SOG_THRESH", sogThresh, 0, 9),
    GEN_INT("ALARM_LEVEL", alarmLevel, 0, 3),
    GEN_INT("SCCP_ALARM_LEVEL", alarmLevel, 0, 3),
    GEN_INT("MEM_THRESH_1", memThresh1, 1, 99),
    GEN_INT("MEM_THRESH_2", memThresh2, 1, 99),
    GEN_INT("MEM_THRESH_3", memThresh3, 1, 99),
    {"TRACE_DATA", GenKind::TraceBit, offsetof(SccpGenCfg, traceFlags), 1, false, 0, 1},
    GEN_BOOL("SCCP_ONLINE", status),
    GEN_TIMER("XREFFRZ_TIMER", xrefFrzTimer),
    GEN_TIMER("ASMB_TIMER", defAsmbTmr),
    GEN_TIMER("FREEZE_TIMER", freezeTimer),
    GEN_TIMER("CONN_TIMER", connTimer),
    GEN_TIMER("TXINACT_TIMER", txInactTimer),
    GEN_TIMER("RXINACT_TIMER", rxInactTimer),
    GEN_TIMER("REL_TIMER", relTimer),
    GEN_TIMER("REPREL_TIMER", repRelTimer),
    GEN_TIMER("INTERVAL_TIMER", intvalTimer),
    GEN_TIMER("GUARD_TIMER", guardTimer),
    GEN_TIMER("RESET_TIMER", resetTimer),
    GEN_TIMER("SCLI_TIMER", scliTimer),
    GEN_TIMER("SST_TIMER", sstTimer),
    GEN_TIMER("NSAP_TIMER", nsapTimer),
    GEN_TIMER("SRT_TIMER", srtTimer),
    GEN_TIMER("IGNORE_TIMER", ignoreTimer),
    GEN_TIMER("COORD_TIMER", coordTimer),
    GEN_TIMER("AIC_TIMER", aicTimer),
    GEN_TIMER("AIC_RESP_TIMER", aicRespTimer),
    GEN_TIMER("ACR_TIMER", conRespTimer),
};

// Reads back the current content of a field so that a range warning can name the value being kept.
// It is called before set_field(), while the initial value is still there.
long field_value(const uint8_t *p, const GenKey &k) {
    switch (k.kind) {
    case GenKind::Timer: {
        uint16_t v;
        // Relies on the value of an SccpTimer lying 2 bytes into the structure, whereas
        // set_field() uses the named members. A change to that structure has to be followed here.
        // memcpy is used because p is a plain byte pointer with no promised alignment.
        std::memcpy(&v, p + 2, 2);
        return v;
    }
    case GenKind::TraceBit:
        return *p & 0x01;
    default:
        break;
    }
    switch (k.size) {
    case 1:
        return *p;
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        // Without the signed step, a stored -1 would be reported as 65535.
        return k.is_signed ? static_cast<int16_t>(v) : v;
    }
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<long>(v);
    }
    }
}

// Expects a value that has passed the range check, since the casts cut off whatever does not fit
// the field.
void set_field(uint8_t *p, const GenKey &k, int32_t v) {
    switch (k.kind) {
    case GenKind::Timer: {
        SccpTimer t;
        std::memcpy(&t, p, sizeof t);
        // Zero switches the timer off and any other value switches it on: 0 gives enable 0 and
        // value 0, while 30 gives enable 1 and value 30. The structure is copied out and back so
        // that its remaining bytes are kept.
        t.enable = v != 0;
        t.value = static_cast<uint16_t>(v);
        std::memcpy(p, &t, sizeof t);
        return;
    }
    // Changes bit 0 only, because the other bits of the byte may carry settings from the
    // initialised record.
    case GenKind::TraceBit:
        *p = static_cast<uint8_t>(v ? (*p | 0x01) : (*p & ~0x01));
        return;
    case GenKind::Bool:
        *p = static_cast<uint8_t>(v != 0);
        return;
    case GenKind::Int:
        break;
    }
    if (k.size == 1) {
        *p = static_cast<uint8_t>(v);
    } else if (k.size == 2) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(p, &w, 2);
    } else {
        const uint32_t w = static_cast<uint32_t>(v);
        std::memcpy(p, &w, 4);
    }
}

// Reads the general part, which has no section line of its own: it runs from the start of the file
// to the first END. The record starts with the library's defaults and keywords overwrite single
// fields. Every failure here is fatal, as all later sections depend on the limits it sets.
uint16_t doSccpGenCfg() {
    const std::string label = "GEN CONFIG";
    uint16_t res = 0;
    SccpGenCfg g;
    separator();
    if (MgmtResult rc = SccpInitGenCfg(&g)) {
        mgmt_error(rc, "SccpInitGenCfg()");
        return kFatal;
    }
    const int end = cfgl::end_of(0);
    if (!end) {
        missing_end(label);
        return kFatal;
    }
    // A section line before the first END: the general part was not closed.
    const struct {
        const char *kw;
        int type;
    } kSections[] = {{"USER_SAP", CFG_TYPE_INT}, {"NSAP", CFG_TYPE_INT}, {"ADDRESS", CFG_TYPE_WORD}, {"ROUTE", CFG_TYPE_PC}};
    // Guards against taking the END of the first section for the END of the general part. If a
    // USER_SAP line lies before the first END, that END belongs to the SAP. The test compares
    // handles as positions in the file.
    for (const auto &s : kSections) {
        char value[CFG_WORD_MAX + 1];
        bool valid, lost;
        const int h = cfgl::find_next(s.kw, s.type, value, 0, valid, lost);
        if (h > 0 && h < end) {
            missing_end(label);
            return kFatal;
        }
    }
    // The table addresses fields by byte offset, so the record is viewed as bytes from here on.
    uint8_t *rec = reinterpret_cast<uint8_t *>(&g);
    for (const GenKey &k : kGenKeys) {
        int32_t v;
        // Booleans and the trace bit are parsed as BOOL and all other kinds as INT; the range test
        // below is applied only to the latter.
        const int type = k.kind == GenKind::Bool || k.kind == GenKind::TraceBit ? CFG_TYPE_BOOL : CFG_TYPE_INT;
        const int h = getCfgEntry(label, k.keyword, type, &v, 0, res);
        if (h <= 0)
            continue;
        // The search from 0 is not limited to the general part, so a keyword that appears only
        // later in the file is found too. Its value is reported and must not change the record.
        if (h > end) {
            msg(&res, Msg::AfterEnd, label.c_str(), k.keyword, u32(v));
            continue;
        }
        const uint32_t u = static_cast<uint32_t>(v);
        if (type == CFG_TYPE_INT && (u < k.lo || u > k.hi)) {
            range_default(res, label, k.keyword, v, field_value(rec + k.offset, k));
            continue;
        }
        set_field(rec + k.offset, k, v);
    }
    // Taken from the configuration library's setting and not from a keyword, so it is filled in
    // after the table has been applied.
    g.pcDispFmt = CfgPcDispFmt;
    L.genEnd = end;
    // The limits are copied after all range checks, so later readers work with the values that the
    // board is given. They are set in check-only mode too, which lets a dry run report the same
    // limit errors.
    L.maxUsers = g.maxSaps;
    L.maxNSaps = g.maxNSaps;
    L.maxRoutes = g.maxRtes;
    L.maxAddrs = g.maxAddrs;
    if (L.echo_any())
        dumpGenCfg(g);
    if (!L.check_only()) {
        if (MgmtResult rc = SccpSetGenCfg(L.board, &g)) {
            mgmt_error(rc, "SccpSetGenCfg()");
            return kFatal;
        }
    }
    separator();
    // Fatal outcomes have returned earlier, so a normal end can only report success or warnings.
    return res & kWarned;
}

// ---- network SAPs: the DPC_LEN pre-scan and the sections ----

// DPC_LEN of a network SAP: 14 or 24 set the display flags (and dpcLen); others are reported.
void dpc_len(const std::string &label, int ctx, uint16_t &res, SccpNSapCfg *rec) {
    int32_t v;
    // An absent or malformed line changes neither the display flags nor the record. The flags then
    // keep what an earlier section set.
    if (getCfgEntry(label, "DPC_LEN", CFG_TYPE_INT, &v, ctx, res) <= 0)
        return;
    if (v == 14 || v == 24) {
        // Exactly one flag is set at a time. They are global, so the last valid DPC_LEN read
        // decides how all following point codes are printed.
        L.pcAnsi = v == 24;
        L.pcItu = v == 14;
        if (rec)
            rec->dpcLen = v == 24;
        return;
    }
    msg(&res, Msg::DpcLen, label.c_str(), u32(v));
}

// Walks the network SAPs once only for their DPC_LEN, before user SAPs, addresses and routes are
// read. Those sections print point codes, and without this pass their messages and echoes would
// not follow the length given further down in the file.
uint16_t scanNSapPcLen() {
    uint16_t res = 0;
    int32_t n = 0;
    sections("NSAP", CFG_TYPE_INT, &n, res, [&](int h) {
        const std::string label = "PCLEN " + std::to_string(n);
        // No record exists yet in this pass, so only the display flags are set. doSccpNSapCfg()
        // reads the same line again to fill dpcLen.
        dpc_len(label, h, res, nullptr);
        return end_or_report(h, label, res);
    });
    return res;
}

// A SAP number against its section limit: the full value, compared unsigned, before it is narrowed.
bool sap_in_range(int32_t n, uint16_t limit) {
    // Numbers run from 0 to limit - 1: with a limit of 5, SAPs 0 to 4 pass. Limits of 0 and 1 both
    // allow only SAP 0. Checking the full 32 bits first matters, since 65536 cut to 16 bits would
    // pass as SAP 0, and -1 is rejected as a huge unsigned number.
    const uint32_t top = limit > 1 ? limit - 1u : 0u;
    return static_cast<uint32_t>(n) <= top;
}

// Reads each NSAP section into a fresh record and sends it before moving to the next one, so
// sections already sent stay on the board when a later one fails. Errors in the section's content
// skip to its END, while errors from the library calls stop the walk.
uint16_t doSccpNSapCfg() {
    uint16_t res = 0;
    int32_t n = 0;
    sections("NSAP", CFG_TYPE_INT, &n, res, [&](int h) {
        const std::string label = "NSAP " + std::to_string(n);
        if (!sap_in_range(n, L.maxNSaps)) {
            section_limit(res, label, L.maxNSaps);
            return end_or_report(h, label, res);
        }
        const uint16_t sap = static_cast<uint16_t>(n);
        uint32_t dpc = 0;
        if (getCfgEntry(label, "DPC", CFG_TYPE_PC, &dpc, h, res) <= 0) {
            // This sets the fatal bit but still returns the END, so the remaining NSAP sections
            // are read, reported and sent. loadSccpSettings() acts on the bit only after the
            // reader has returned.
            msg(&res, Msg::MissingDpc, label.c_str());
            return end_or_report(h, label, res);
        }
        // The DPC and switch type are read ahead of the other keywords because the initialiser
        // needs both to build the record.
        const int sw = word_keyword(label, "SWITCH_TYPE", kItuAnsi, SCCP_SW_ANSI, "ANSI", h, res);
        SccpNSapCfg rec;
        if (MgmtResult rc = SccpInitNSapCfg(&rec, sap, dpc, static_cast<int16_t>(sw))) {
            mgmt_error(rc, "SccpInitNSapCfg()");
            res |= kFatal;
            return 0;
        }
        // Must come after the record is initialised, which would overwrite dpcLen, and before the
        // DPC check below, whose upper bound depends on it.
        dpc_len(label, h, res, &rec);
        // A 14-bit code ends at 16383 and a 24-bit code at 0xFFFFFF. A DPC of 20000 is therefore
        // accepted with DPC_LEN 24 and rejected with DPC_LEN 14. An unusable code is then treated
        // like a missing one, which is fatal.
        if (dpc == 0 || dpc > (rec.dpcLen == 0 ? 16383u : kMaxPc)) {
            pc_range(res, label, "DPC", dpc);
            msg(&res, Msg::MissingDpc, label.c_str());
            return end_or_report(h, label, res);
        }
        int_keyword(label, "MSG_LEN", 32, 1500, rec.maxMsgLen, h, res);
        int_keyword(label, "TXQ_THRESH", 0, 32766, rec.txQThr, h, res);
        mask_list(label, h, rec.addrMsk, rec.useMsk, res);
        int_keyword(label, "MAX_HOPS", 1, 15, rec.hopCnt, h, res);
        char w[CFG_WORD_MAX + 1];
        if (getCfgEntry(label, "SSF", CFG_TYPE_WORD, w, h, res) > 0) {
            bool known = false;
            for (const WordValue &e : kSsf)
                if (is(w, e.word)) {
                    rec.ssf = static_cast<uint8_t>(e.value);
                    known = true;
                    break;
                }
            if (!known) {
                // An unknown word keeps the ssf that the initialiser chose, so the warning says
                // "ignored" and names no default. That is why word_keyword() is not used here.
                msg(&res, Msg::InvalidIgnore, label.c_str(), "SSF", w);
            }
        }
        int_keyword(label, "SCCP_NI_IND", 0, 1, rec.niInd, h, res);
        if (L.echo_any())
            dumpNSapCfg(rec, sap);
        if (!L.check_only()) {
            if (MgmtResult rc = SccpSetNSapCfg(L.board, &rec, sap)) {
                mgmt_error(rc, "SccpSetNSapCfg()");
                res |= kFatal;
                return 0;
            }
        }
        return end_or_report(h, label, res);
    });
    return res;
}

// ---- user SAPs ----

uint16_t doSccpUSapCfg() {
    // A user SAP may contain nested ALT_OPC blocks, each with its own END. The reader first takes
    // the plain keywords from the section line h, then moves pos past each nested block, so that
    // the last END it looks for is the one that closes the SAP.
    uint16_t res = 0;
    int32_t n = 0;
    sections("USER_SAP", CFG_TYPE_INT, &n, res, [&](int h) {
        const std::string label = "USER_SAP " + std::to_string(n);
        if (!sap_in_range(n, L.maxUsers)) {
            section_limit(res, label, L.maxUsers);
            return end_or_report(h, label, res);
        }
        const uint16_t sap = static_cast<uint16_t>(n);
        const int sw = word_keyword(label, "SWITCH_TYPE", kUserSw, SCCP_SW_ANSI92, "ANSI92", h, res);
        SccpUSapCfg rec;
        if (MgmtResult rc = SccpInitUSapCfg(&rec, static_cast<int16_t>(sw))) {
            mgmt_error(rc, "SccpInitUSagCfg()");
            res |= kFatal;
            return 0;
        }
        // The indicator is set only with a valid code; after a warning the SAP has no backup.
        if (pc_keyword(label, label, "BACKUP_PC", rec.bkupPc, h, res))
            rec.bkupPcInd = 1;
        mask_list(label, h, rec.addrMsk, rec.useMsk, res);
        int_keyword(label, "MAX_HOPS", 1, 15, rec.hopCnt, h, res);
        int_keyword(label, "CONG_THRESH_1", 1, 2000, rec.qThresh1, h, res);
        int_keyword(label, "CONG_THRESH_2", 1, 2000, rec.qThresh2, h, res);
        int_keyword(label, "CONG_THRESH_3", 1, 2000, rec.qThresh3, h, res);
        const int inact = bool_keyword(label, "INACT_CONTROL", h, res);
        // An absent or malformed line gives -1 and leaves the initialised value in place, so only
        // an explicit TRUE or FALSE changes it.
        if (inact >= 0)
            rec.aicEnabled = static_cast<uint8_t>(inact);

        // ALT_OPC blocks.
        int pos = h;
        for (;;) {
            uint32_t pc = 0;
            const int b = getcfgval("ALT_OPC", CFG_TYPE_PC, &pc, pos);
            if (b == 0)
                break;
            std::string block = label + " ALT_OPC";
            // A block is skipped unless it passes every check. Skipping still means finding its
            // END, otherwise that END would be taken for the end of the SAP.
            bool skip = true;
            if (b < 0) {
                syntax_warning(res, block, "ALT_OPC");
            } else {
                block += std::string(" ") + pc_text(pc);
                if (rec.numAltPc >= 8)
                    section_limit(res, block, 8);
                else if (pc == 0 || pc > kMaxPc)
                    section_range(res, block);
                else
                    skip = false;
            }
            if (skip) {
                // Searches from pos, the place before the block, because a malformed line has
                // supplied no handle. The first END after that place closes the rejected block.
                pos = end_or_report(pos, block, res);
                if (!pos)
                    return 0;
                continue;
            }
            // The test above guarantees that numAltPc is below 8, so the index is 0 to 7. The
            // entry is counted at once, and its CONC_PC lines are then read from the block's own
            // line b and not from the section line.
            SccpAltOpc &e = rec.altOpc[rec.numAltPc++];
            e.AltOpc = pc;
            conc_list(block, b, e.numConPc, e.conPcList, res);
            pos = end_or_report(b, block, res);
            if (!pos)
                return 0;
        }
        // Without accepted blocks, CONC_PC lines belong to the SAP itself and go to entry 0, while
        // numAltPc stays 0. The search starts from pos, so the contents of a skipped block before
        // it are not picked up.
        if (rec.numAltPc == 0)
            conc_list(label, pos, rec.altOpc[0].numConPc, rec.altOpc[0].conPcList, res);
        if (L.echo_any())
            dumpUSapCfg(rec, sap);
        if (!L.check_only()) {
            if (MgmtResult rc = SccpSetUSapCfg(L.board, &rec, sap)) {
                mgmt_error(rc, "SccpSetUSapCfg()");
                res |= kFatal;
                return 0;
            }
        }
        // Uses pos and not h: after nested blocks, the first END behind h would be that of the
        // first ALT_OPC block.
        return end_or_report(pos, label, res);
    });
    return res;
}

// ---- addresses ----

bool all_digits(const std::string &s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

uint16_t doSccpAddrCfg() {
    uint16_t res = 0;
    char word[CFG_WORD_MAX + 1] = {};
    unsigned count = 0;
    sections("ADDRESS", CFG_TYPE_WORD, word, res, [&](int h) {
        // Copied at once because word is the shared buffer into which the walk writes the next
        // section's address.
        const std::string digits = word;
        const std::string label = "ADDRESS " + digits;
        // Counts every ADDRESS line, including those rejected below. With MAX_ADDRS 2 the third
        // line is refused even if the first one was invalid.
        ++count;
        if (count > L.maxAddrs) {
            section_limit(res, label, L.maxAddrs);
            return end_or_report(h, label, res);
        }
        // Length and digits are checked before the conversion, so the 32-byte buffer is large
        // enough and the number contains only 0 to 9.
        if (digits.size() > kMaxText) {
            msg(&res, Msg::SectionLength, label.c_str(), static_cast<int>(kMaxText));
            return end_or_report(h, label, res);
        }
        if (!all_digits(digits)) {
            msg(&res, Msg::SectionDigit, label.c_str());
            return end_or_report(h, label, res);
        }
        uint8_t bcd[32];
        uint16_t nd = 0;
        SccpAsciiNumToBcd(digits.c_str(), bcd, sizeof bcd, &nd);
        SccpAddrMapCfg rec;
        // The length is passed in bytes: 5 digits give (5 + 1) / 2 = 3. The odd count is not kept
        // in the record, so nd is used again for the dump.
        if (MgmtResult rc = SccpInitAddrCfg(&rec, bcd, static_cast<uint16_t>((nd + 1) / 2))) {
            mgmt_error(rc, "SccpInitAddrCfg()");
            res |= kFatal;
            return 0;
        }
        const int repl = bool_keyword(label, "REPLACE_GLT", h, res);
        if (repl >= 0)
            rec.replGt = static_cast<uint8_t>(repl);
        // The switch type has to be set before the global title is read, since both the range of
        // GT_FORMAT and the choice of layout depend on it.
        rec.addr.swType = static_cast<int16_t>(word_keyword(label, "SWITCH_TYPE", kItuAnsi, SCCP_SW_ANSI, "ANSI", h, res));
        rec.addr.rtgInd = static_cast<uint8_t>(word_keyword(label, "ROUTING_IND", kRouting, 1, "PC_SSN", h, res));
        rec.addr.niInd = static_cast<uint8_t>(word_keyword(label, "NI_IND", kNiInd, 1, "NATIONAL", h, res));
        int32_t ssn;
        if (getCfgEntry(label, "SSN", CFG_TYPE_INT, &ssn, h, res) > 0) {
            if (static_cast<uint32_t>(ssn) > 255) {
                // Passing no result word means that this warning is printed without changing the
                // exit status. The address is then sent without an SSN.
                msg(nullptr, Msg::RangeIgnore, label.c_str(), "SSN", u32(ssn)); // not counted
            } else {
                rec.addr.ssnInd = 1;
                rec.addr.ssn = static_cast<uint8_t>(ssn);
            }
        }
        if (pc_keyword(label, label, "DPC", rec.addr.pc, h, res))
            rec.addr.pcInd = 1;

        bool oddTitle = false;
        // Reports a keyword that is present but has no meaning for the chosen format. The value is
        // read only to learn whether the line exists and is then dropped. The buffer is sized for
        // a word and also takes the integer. The message itself does not count as a warning, but a
        // malformed line still does.
        auto inapplicable = [&](const char *kw, unsigned format) {
            char value[CFG_WORD_MAX + 1];
            const int type = std::strcmp(kw, "GL_TITLE") == 0 ? CFG_TYPE_WORD : CFG_TYPE_INT;
            if (getCfgEntry(label, kw, type, value, h, res) > 0)
                msg(&res, Msg::FormatNA, label.c_str(), kw, format);
        };
        if (rec.replGt) {
            // ITU has title formats 0 to 4 and ANSI only 0 to 2, so GT_FORMAT 3 in an ANSI address
            // draws a range warning and keeps the initial format.
            const uint32_t top = rec.addr.swType == SCCP_SW_ITU ? 4 : 2;
            int_keyword(label, "GT_FORMAT", 0, top, rec.addr.gt.format, h, res);
            // Read back from the record and not from the keyword, so the steps below also hold
            // when the line was absent or rejected.
            const unsigned format = rec.addr.gt.format;
            if (format != 0) {
                char t[CFG_WORD_MAX + 1];
                bool ok = false;
                if (getCfgEntry(label, "GL_TITLE", CFG_TYPE_WORD, t, h, res) > 0) {
                    std::string title = t;
                    if (title.size() > kMaxText) {
                        msg(&res, Msg::TooLong, label.c_str(), "GL_TITLE", static_cast<int>(kMaxText));
                        // The title is cut and kept, whereas an address that is too long loses its
                        // whole section.
                        title.resize(kMaxText);
                    }
                    if (title.empty())
                        title = "0";
                    uint16_t tn = 0;
                    if (SccpAsciiNumToBcd(title.c_str(), rec.addr.gt.addr.strg, sizeof rec.addr.gt.addr.strg, &tn) ==
                        0) {
                        ok = true;
                        rec.addr.gt.addr.length = static_cast<uint8_t>((tn + 1) / 2);
                        // Remembered for the layouts, which state whether the digit count is odd,
                        // and for the echo. A title of 7 digits gives 4 bytes and oddTitle true.
                        oddTitle = tn % 2;
                    } else {
                        msg(&res, Msg::Digit, label.c_str(), "GL_TITLE");
                    }
                }
                // Any format other than 0 needs a title. A missing, malformed or non-digit
                // GL_TITLE therefore ends the section as fatal, and the address is not sent.
                if (!ok) {
                    msg(&res, Msg::MissingTitle, label.c_str(), static_cast<unsigned long>(format));
                    return end_or_report(h, label, res);
                }
                auto &gt = rec.addr.gt.gt;
                // The keywords a layout reads set their field: the value, or the default.
                auto read = [&](const char *kw, uint32_t hi, uint8_t dflt) {
                    uint8_t v = dflt;
                    if (int_keyword(label, kw, 0, hi, v, h, res) <= 0)
                        v = dflt;
                    return v;
                };
                // In the encoding scheme of a global title, 1 means BCD with an odd number of
                // digits and 2 means BCD with an even number. Layout 1 has no such field and
                // carries an odd/even flag instead.
                const uint8_t enc = oddTitle ? 1 : 2;
                // Each case fills the fields of its layout and reports the keywords that do not
                // belong to it. When a layout changes, the tests in dumpAddrCfg() must change with
                // it.
                switch (gt_layout(rec)) {
                case 1:
                    gt.f1.oddEven = oddTitle ? 1 : 0;
                    gt.f1.natAddr = read("NAT_ADDR", 4, 3);
                    inapplicable("NUM_PLAN", format);
                    inapplicable("TRANS_TYPE", format);
                    break;
                case 2:
                    gt.f2.tType = read("TRANS_TYPE", 255, 0);
                    inapplicable("NAT_ADDR", format);
                    inapplicable("NUM_PLAN", format);
                    break;
                case 3:
                    gt.f3.tType = read("TRANS_TYPE", 255, 0);
                    gt.f3.numPlan = read("NUM_PLAN", 15, 1);
                    gt.f3.encSch = enc;
                    inapplicable("NAT_ADDR", format);
                    break;
                // Only layout 4 gets here: format 0 was handled outside and the range check allows
                // nothing above 4.
                default:
                    gt.f4.tType = read("TRANS_TYPE", 255, 0);
                    gt.f4.numPlan = read("NUM_PLAN", 15, 1);
                    gt.f4.encSch = enc;
                    gt.f4.natAddr = read("NAT_ADDR", 4, 3);
                    break;
                }
            } else {
                // Format 0 carries no title, so all title keywords are reported and the record is
                // still sent.
                for (const char *kw : {"GL_TITLE", "NAT_ADDR", "NUM_PLAN", "TRANS_TYPE"})
                    inapplicable(kw, 0);
            }
        } else {
            // Without replacement even GT_FORMAT has no use. A separate message is given because
            // there is no format to name.
            for (const char *kw : {"GT_FORMAT", "GL_TITLE", "NAT_ADDR", "NUM_PLAN", "TRANS_TYPE"}) {
                char value[CFG_WORD_MAX + 1];
                const int type = std::strcmp(kw, "GL_TITLE") == 0 ? CFG_TYPE_WORD : CFG_TYPE_INT;
                if (getCfgEntry(label, kw, type, value, h, res) > 0)
                    msg(&res, Msg::ReplaceNA, label.c_str(), kw);
            }
        }
        if (L.echo_any())
            dumpAddrCfg(rec, nd % 2, oddTitle);
        if (!L.check_only()) {
            if (MgmtResult rc = SccpSetAddrCfg(L.board, &rec)) {
                mgmt_error(rc, "SccpSetAddrCfg()");
                res |= kFatal;
                return 0;
            }
        }
        return end_or_report(h, label, res);
    });
    return res;
}

// ---- routes ----

uint16_t doSccpRteCfg() {
    // Follows the pattern of the user SAPs: plain keywords from the section line, then nested SSN
    // blocks with their own END, then the END of the route.
    uint16_t res = 0;
    uint32_t dpc = 0;
    unsigned count = 0;
    sections("ROUTE", CFG_TYPE_PC, &dpc, res, [&](int h) {
        const std::string label = std::string("ROUTE ") + pc_text(dpc);
        // Counted before any check, so a route with an invalid code also uses up one of the
        // MAX_ROUTES places.
        ++count;
        if (dpc == 0 || dpc > kMaxPc) {
            section_range(res, label);
            return end_or_report(h, label, res);
        }
        if (count > L.maxRoutes) {
            section_limit(res, label, L.maxRoutes);
            return end_or_report(h, label, res);
        }
        SccpRouteCfg rec;
        if (MgmtResult rc = SccpInitRteCfg(&rec, dpc)) {
            mgmt_error(rc, "SccpInitRteCfg()");
            res |= kFatal;
            return 0;
        }
        rec.swType = static_cast<int16_t>(word_keyword(label, "SWITCH_TYPE", kItuAnsi, SCCP_SW_ANSI, "ANSI", h, res));
        uint8_t status = 0;
        // Both flags start cleared, so an absent or malformed line counts as FALSE here.
        if (bool_keyword(label, "ADJACENT", h, res) == 1)
            status |= SCCP_RTE_ADJACENT;
        if (bool_keyword(label, "TRANSLATOR", h, res) == 1)
            status |= SCCP_RTE_TRANSLATOR;
        char w[CFG_WORD_MAX + 1];
        if (getCfgEntry(label, "SSF", CFG_TYPE_WORD, w, h, res) > 0) {
            // The value 4 lies just past the table's 0 to 3 and stays when no word matches. An
            // absent line does not get here and keeps the initialised ssf.
            rec.ssf = 4;
            for (const WordValue &e : kSsf)
                if (is(w, e.word)) {
                    rec.ssf = static_cast<uint8_t>(e.value);
                    break;
                }
        }
        pc_list(label, "ALT_OPC", h, rec.numAltPc, res, [&](uint16_t i, uint32_t pc) { rec.altOpc[i].AltOpc = pc; });
        if (pc_keyword(label, label, "BACKUP_PC", rec.bkupPc, h, res))
            rec.bkupPcInd = 1;
        // Has to follow the ALT_OPC list, because the status is copied to each alternate that was
        // read. With none, the loop still runs once so that entry 0 carries the status, which is
        // where dumpRteCfg() reads it.
        for (unsigned i = 0; i < (rec.numAltPc ? rec.numAltPc : 1u); ++i)
            rec.altOpc[i].status = status;

        // SSN blocks.
        int pos = h;
        for (;;) {
            int32_t n = 0;
            const int b = getcfgval("SSN", CFG_TYPE_INT, &n, pos);
            if (b == 0)
                break;
            if (b < 0) {
                syntax_warning(res, label, "SSN");
                // A malformed SSN line has no handle, so the search for the block's END starts at
                // pos, the place before it. The loop then goes on with the next block.
                pos = end_or_report(pos, label, res);
                if (!pos)
                    return 0;
                continue;
            }
            const std::string block = label + " SSN " + std::to_string(n);
            // The number is checked in full before it is stored in one byte, since 256 would
            // otherwise become SSN 0. When both tests fail, the range message is given and not the
            // limit message.
            if (static_cast<uint32_t>(n) > 255 || rec.numSsns >= 8) {
                if (static_cast<uint32_t>(n) > 255)
                    section_range(res, block);
                else
                    section_limit(res, block, 8);
                pos = end_or_report(b, block, res);
                if (!pos)
                    return 0;
                continue;
            }
            // The slot is filled first and counted only at the end, after its keywords have been
            // read. The check above keeps the index within 0 to 7.
            SccpSsnEntry &e = rec.ssnList[rec.numSsns];
            e.ssn = static_cast<uint8_t>(n);
            // Sets or clears only its own bit and leaves the others as initialised. An absent line
            // changes nothing, unlike ADJACENT and TRANSLATOR on the route.
            if (const int v = bool_keyword(label, "SSN_SNR", b, res); v >= 0)
                e.status = static_cast<uint8_t>(v ? (e.status | SCCP_SSN_SNR) : (e.status & ~SCCP_SSN_SNR));
            if (const int v = bool_keyword(label, "SSN_ACC", b, res); v >= 0)
                e.status =
                    static_cast<uint8_t>(v ? (e.status | SCCP_SSN_ACCESSIBLE) : (e.status & ~SCCP_SSN_ACCESSIBLE));
            if (pc_keyword(label, block, "SSN_BPC", e.bkupPc, b, res))
                e.bkupPcInd = 1;
            int_keyword(label, "SSN_UP_ON_RESUME", 0, 1, e.upOnResume, b, res);
            conc_list(block, b, e.numConPc, e.conPcList, res);
            ++rec.numSsns;
            pos = end_or_report(b, block, res);
            if (!pos)
                return 0;
        }
        if (L.echo_any())
            dumpRteCfg(rec);
        if (!L.check_only()) {
            if (MgmtResult rc = SccpSetRteCfg(L.board, &rec)) {
                mgmt_error(rc, "SccpSetRteCfg()");
                res |= kFatal;
                return 0;
            }
        }
        // pos is the END of the last SSN block, or the section line when there was none, so this
        // finds the END of the route itself.
        return end_or_report(pos, label, res);
    });
    return res;
}

// ---- driver and command line ----

int loadSccpSettings() {
    // Runs the whole load and produces the exit code: 0 for a clean run, 1 when something was
    // warned about, 2 for a fatal error. In check-only mode the file is parsed and echoed in full,
    // but none of the calls that take the board number is made.
    bool failed = false;
    if (!L.check_only()) {
        if (MgmtResult rc = SccpMgmtInit(L.board, kSrcEntity, 0)) {
            mgmt_error(rc, "SccpMgmtInit()");
            return 2;
        }
    }
    say("--- Reading file %s\n", L.file.c_str());
    // Flushed because errors go to the other stream; otherwise the file name could show up after
    // the messages about that file.
    std::fflush(stdout);
    uint16_t all = 0;
    if (initcfg(L.file.c_str()) != 0) {
        // A file that cannot be opened does not return at once, so that the management session
        // started above is still closed below. endcfg() is called only after a successful
        // initcfg().
        failed = true;
    } else {
        // The order matters. The general part supplies the limits, the DPC_LEN pass supplies the
        // display form of point codes, and the sections that use both come after them.
        uint16_t (*const parts[])() = {doSccpGenCfg, scanNSapPcLen, doSccpUSapCfg, doSccpAddrCfg, doSccpRteCfg,
                                       doSccpNSapCfg};
        for (auto part : parts) {
            const uint16_t r = part();
            all |= r;
            // A fatal part stops the parts after it, while warnings let the load go on. Records
            // sent before the stop are not taken back here.
            if (r & kFatal)
                break;
        }
        endcfg();
    }
    if (!L.check_only()) {
        // A failure to close the session turns an otherwise good load into exit code 2.
        if (MgmtResult rc = SccpMgmtTerm(L.board)) {
            mgmt_error(rc, "SccpMgmtTerm()");
            failed = true;
        }
    }
    if (failed || (all & kFatal))
        return 2;
    return (all & kWarned) ? 1 : 0;
}

// Returns the exit code so that main() can print and leave in one statement.
int usage() {
    warn("\nUsage: sccpload [ -d[mask]] [ -b <board number> ] [-f <filename>]\n");
    return 2;
}

// Option rule 1: "-" and at least one of the letters b, d, f after it.
bool option_word(const char *a) {
    if (a[0] != '-')
        return false;
    // The letter may stand anywhere after the dash, although main() acts only on the first one.
    // "-xb" is therefore accepted and ignored, while "-x" leads to the usage text.
    for (const char *p = a + 1; *p; ++p)
        if (std::strchr("bdfBDF", *p))
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv) {
    say("\nQB Series SCCP Configuration Utility   Version %s %s\n", kVersion, kDate);
    uint16_t mask = 0;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (!option_word(a))
            return usage();
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(a[1])));
        // The value may be attached, as in -b2, or be the next argument, as in "-b 2"; in the
        // second form i moves on so that the value is not read as an option. At the end of the
        // line value is null, and each case has to deal with that.
        const char *value = a + 2;
        if (!*value)
            value = i + 1 < argc ? argv[++i] : nullptr;
        switch (letter) {
        case 'b': {
            long long v;
            if (!value || !cfgl::whole_number(value, true, v))
                return usage();
            // Checked in the wide type before the number is cut to 8 bits, because 257 would
            // otherwise become board 1.
            if (v < 1 || v > kMaxBoard) {
                warn("Error, board number must be between 1 and %d inclusive.\n", kMaxBoard);
                return 2;
            }
            L.board = static_cast<uint8_t>(v);
            break;
        }
        case 'd':
            // Masks of repeated -d options are combined. Base 0 accepts decimal, hexadecimal and
            // octal, so -d0x3 and -d3 both ask for echo and dump. A -d without a value means 1,
            // the echo alone.
            mask = static_cast<uint16_t>(mask | (value && *value ? std::strtoul(value, nullptr, 0) & 0xFFFF : 1));
            break;
        case 'f':
            if (!value)
                return usage();
            L.file = value;
            break;
        default:
            break; // another letter: ignored
        }
    }
    L.dbgLow = mask & 0xFF;
    L.dbgHigh = mask >> 8;
    // The scanner and library flags are globals of the other modules and have to be set before
    // loading starts, or the first calls would run without tracing.
    if (mask & kDbgScanner)
        CDebug = 1;
    if (mask & kDbgLibrary)
        bSccpMgmtDebug = 1;
    if (mask & kDbgEcho) {
        say("    Board number:       %d\n", L.board);
        say("    Configuration file: %s\n\n", L.file.c_str());
    }
    return loadSccpSettings();
}
