// isupload: reads an ISUP configuration file and sends its general part, user SAPs, network SAPs,
// circuits and routes to the ISUP layer of one board, one record per section (a circuit section
// gives one record per circuit).
#include "cfg_load.h"
#include "isupadm.h"
#include "keyscan.h"

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *const kVersion = "8.1";
const char *const kDate = "Aug 12 2013";
constexpr uint8_t kSrcEntity = 0x33;
constexpr int kMaxBoard = 32;
constexpr int kMaxMtpInstance = 32;

// The board that all records go to, set by -b. It is also the MTP instance a network SAP gets when
// its own is out of range.
uint8_t board = 1;
std::string configFile = "ISUP.cfg";
// Shared by the readers of word keywords. The next word read overwrites it, so a word has to be
// reported or copied before that.
char buf[CFG_WORD_MAX + 1];
// Decides only the exit code. Whether later parts still run depends on what doGenCfg, doUSapCfg
// and doNSapCfg return, so a run can go on to its end and still exit with 1.
bool loadFailed = false; // a record was not loaded because of an error

// What the general part leaves for the later parts.
int32_t maxSaps = 1, maxNSaps = 1, maxRoutes = 16;
uint32_t maxCircuits = 96;
uint16_t maxGroups = 32;
IsupSwitchType nsapSwitchType = ISUP_SW_ANSI92; // the last network SAP's: the circuits' default

using cfgl::get;
using cfgl::out;
#define say(...) out(stdout, __VA_ARGS__)
#define warn(...) out(stderr, __VA_ARGS__)

bool is(const char *word, const char *name) { return strcasecmp(word, name) == 0; }

int usage() {
    say("Usage: isupload [ -b <board number> ] [-f <filename>]\n");
    return 1;
}

// The offset carries no type, so T must be the type of the field that is there; a wider one would
// write over its neighbours.
template <typename T> T &field_at(void *record, size_t offset) {
    return *reinterpret_cast<T *>(static_cast<uint8_t *>(record) + offset);
}

// An integer keyword with a range: a value outside it keeps the default and is reported.
template <typename T> void ranged(const char *keyword, T &field, long long lo, long long hi, int context) {
    int32_t v;
    if (!get(keyword, CFG_TYPE_INT, &v, context))
        return;
    // Checked in 64 bits before the cast, so a value too large for the field is refused and not
    // cut down. The field still holds its default here, which is what the warning prints.
    if (v < lo || v > hi) {
        warn("Warning: %s [%ld] out of range, setting to default [%d]\n", keyword, static_cast<long>(v),
             static_cast<int>(field));
        return;
    }
    field = static_cast<T>(v);
}

// An integer keyword whose low byte is the field.
void low_byte(const char *keyword, uint8_t &field, int context) {
    int32_t v;
    if (get(keyword, CFG_TYPE_INT, &v, context))
        field = static_cast<uint8_t>(v);
}

// A timer: the value, enabled exactly when it is not 0; a value the field cannot hold keeps the
// default.
void timer(const char *keyword, IsupTimer &t, int context) {
    int32_t v;
    if (!get(keyword, CFG_TYPE_INT, &v, context))
        return;
    // The cast further down keeps 16 bits, so without this check 70000 would become a timer of
    // 4464.
    if (v < 0 || v > 0xFFFF) {
        warn("Warning: %s [%ld] out of range, setting to default [%d]\n", keyword, static_cast<long>(v), t.value);
        return;
    }
    t.value = static_cast<uint16_t>(v);
    // A keyword with value 0 switches the timer off, and any other accepted value switches it on
    // even if the defaults had it off. An absent keyword leaves both value and enable alone.
    t.enable = v != 0;
}

// A keyword and the offset of its field. The type comes from the code that walks the table: timers
// takes each offset as an IsupTimer, the loop over kGenFlags as a byte, so a key must be in the
// table that fits its field.
struct Key {
    const char *keyword;
    size_t offset;
};

template <size_t N> void timers(void *record, const Key (&keys)[N], int context) {
    for (const Key &k : keys)
        timer(k.keyword, field_at<IsupTimer>(record, k.offset), context);
}

// A text keyword into a field of cap bytes (and its length byte, when the record has one): a longer
// text is reported and cut to the field.
void text(const char *keyword, char *field, size_t cap, uint8_t *length, int context) {
    if (!get(keyword, CFG_TYPE_WORD, buf, context))
        return;
    size_t n = std::strlen(buf);
    if (n > cap) {
        warn("Warning: %s [%s] longer than %d characters, cut to %d\n", keyword, buf, static_cast<int>(cap),
             static_cast<int>(cap));
        n = cap;
    }
    // No terminator is written, and bytes behind a shorter text stay as the defaults left them.
    // Fields with a length byte may be filled completely; the DATABASE callers pass one byte less
    // than the field, so its last byte is never written here.
    std::memcpy(field, buf, n);
    if (length)
        *length = static_cast<uint8_t>(n);
}

struct Name {
    const char *name;
    int value;
};

// Several words may share a value: ITU and ITUWHITE both give ISUP_SW_ITU. Words are compared
// without regard to case.
const Name kSwitchTypes[] = {
    {"ITU", ISUP_SW_ITU},         {"ITUWHITE", ISUP_SW_ITU},     {"ITUBLUE", ISUP_SW_ITUBLUE},
    {"Q767", ISUP_SW_Q767},       {"ANSI88", ISUP_SW_ANSI88},    {"ANSI92", ISUP_SW_ANSI92},
    {"ANSI95", ISUP_SW_ANSI95},   {"JNTT", ISUP_SW_JNTT},        {"ITU97", ISUP_SW_ITU97},
    {"ETSIV2", ISUP_SW_ETSIV2},   {"ETSIV3", ISUP_SW_ETSIV3},    {"ITUBICC", ISUP_SW_ITUBICC},
    {"ANSIBICC", ISUP_SW_ANSIBICC},
};
// Each value can be written as its name or as its digit, since the keyword is read as a word in
// both cases.
const Name kSsf[] = {{"INTERNATIONAL", 0}, {"0", 0}, {"SPARE", 1},    {"1", 1},
                     {"NATIONAL", 2},      {"2", 2}, {"RESERVED", 3}, {"3", 3}};
const Name kCircuitTypes[] = {{"INCOMING", 0}, {"OUTGOING", 1}, {"BOTHWAY", 2}};
const Name kControlTypes[] = {{"NONE", 0}, {"ALL", 1}, {"ODD_EVEN", 2}};
const Name kBearerProfiles[] = {{"VOICE", 0}};

// A word keyword from a table of names. Absent: true and value untouched; unknown: false, the
// word in buf.
template <size_t N> bool named(const char *keyword, const Name (&names)[N], int &value, int context) {
    // value already holds what applies without the keyword, so absence is no error. On false the
    // caller chooses the fallback and must print buf before it reads another word.
    if (!get(keyword, CFG_TYPE_WORD, buf, context))
        return true;
    for (const Name &n : names)
        if (is(buf, n.name)) {
            value = n.value;
            return true;
        }
    return false;
}

// Selects the circuits that get the other defaults for T12 to T15 in doCircCfg. The two BICC types
// are not among them, nor are the ANSI ones.
bool itu_family(int type) {
    switch (type) {
    case ISUP_SW_ITU: case ISUP_SW_ITUBLUE: case ISUP_SW_Q767: case ISUP_SW_JNTT:
    case ISUP_SW_ITU97: case ISUP_SW_ETSIV2: case ISUP_SW_ETSIV3:
        return true;
    default:
        return false;
    }
}

// A line whose value no type reads ends a walk: reported, and the load fails.
void lost_line(const char *keyword, int context) {
    say("ISUPLOAD: line %d: %s value cannot be read, the %s sections from there on are not loaded\n",
        getcfgval(keyword, CFG_TYPE_ANY, nullptr, context), keyword, keyword);
    loadFailed = true;
}

// Walks the sections of one keyword: body(section line, END) returns true to go on with the next
// section, false to end the part. A missing END is reported and ends the part. Returns false when
// the part failed (a missing END, a lost line or a body that says so through failed).
template <typename Body> bool each_section(const char *keyword, int type, void *value, Body body) {
    // ok is what the part returns, and it is separate from stopping: a body may return false to
    // stop and leave ok true, as doNSapCfg does for a number that is too high.
    bool ok = true;
    int lost_from = 0;
    const cfgl::WalkEnd end = cfgl::walk_sections(
        keyword, type, value, true,
        [&](int h) {
            const int e = cfgl::end_of(h);
            if (e <= 0) {
                // The section's value is still in the caller's variable: a number for
                // CFG_TYPE_INT, otherwise the word in buf.
                const std::string name =
                    type == CFG_TYPE_INT ? std::to_string(*static_cast<int32_t *>(value)) : std::string(buf);
                say("%s %s is missing an END statement\n", keyword, name.c_str());
                loadFailed = true;
                ok = false;
                return 0;
            }
            // Going on from the END makes the next search start behind this section; 0 makes
            // walk_sections stop.
            return body(h, e, ok) ? e : 0;
        },
        &lost_from);
    if (end == cfgl::WalkEnd::Lost) {
        lost_line(keyword, lost_from);
        ok = false;
    }
    return ok;
}

// ---- general part ----

struct RangedKey {
    const char *keyword;
    size_t offset;
    uint8_t size; // 2 or 4
    long long lo, hi;
};

const RangedKey kGenRanges[] = {
    {"MAX_SAPS", offsetof(IsupGenConfig, maxSaps), 2, 1, 255},
    {"MAX_NSAPS", offsetof(IsupGenConfig, maxNSaps), 2, 1, 255},
    {"MAX_CIRCUITS", offsetof(IsupGenConfig, maxCircuits), 4, 0, INT32_MAX},
    {"MAX_GROUPS", offsetof(IsupGenConfig, maxGroups), 2, 0, 65535},
    {"MAX_CALLREFS", offsetof(IsupGenConfig, maxCallRefs), 4, 0, 65535},
    {"TXMON_TIMEOUT", offsetof(IsupGenConfig, txmonTimeout), 4, 0, 65535},
    {"TIMER_RES", offsetof(IsupGenConfig, timerRes), 2, 1, 10},
    {"UPPER_LIMIT", offsetof(IsupGenConfig, upperLimit), 2, 0, 10},
    {"LOWER_LIMIT", offsetof(IsupGenConfig, lowerLimit), 2, 0, 10},
    {"QCONGONSET1", offsetof(IsupGenConfig, qCongOnset1), 2, 0, 65535},
    {"QCONGABATE1", offsetof(IsupGenConfig, qCongAbate1), 2, 0, 65535},
    {"QCONGONSET2", offsetof(IsupGenConfig, qCongOnset2), 2, 0, 65535},
    {"QCONGABATE2", offsetof(IsupGenConfig, qCongAbate2), 2, 0, 65535},
    {"QCONGONSET3", offsetof(IsupGenConfig, qCongOnset3), 2, 0, 65535},
    {"QCONGABATE3", offsetof(IsupGenConfig, qCongAbate3), 2, 0, 65535},
    {"MCONGONSET1", offsetof(IsupGenConfig, mCongOnset1), 2, 0, 65535},
    {"MCONGABATE1", offsetof(IsupGenConfig, mCongAbate1), 2, 0, 65535},
    {"MCONGONSET2", offsetof(IsupGenConfig, mCongOnset2), 2, 0, 65535},
    {"MCONGABATE2", offsetof(IsupGenConfig, mCongAbate2), 2, 0, 65535},
    {"MCONGONSET3", offsetof(IsupGenConfig, mCongOnset3), 2, 0, 65535},
    {"MCONGABATE3", offsetof(IsupGenConfig, mCongAbate3), 2, 0, 65535},
};

// Booleans whose true sets the byte to 1 (false leaves it).
const Key kGenFlags[] = {
    {"IG_PASS_ALNG", offsetof(IsupGenConfig, igPassAlng)},   {"EXT_ELMTS", offsetof(IsupGenConfig, extElmts)},
    {"RAW_MSGS", offsetof(IsupGenConfig, rawMsgs)},          {"ITU_UCICS", offsetof(IsupGenConfig, ituUcics)},
    {"ONE_GRPMSG", offsetof(IsupGenConfig, oneGrpMsg)},      {"RMTUSRUNAVL", offsetof(IsupGenConfig, rmtUsrUnavl)},
    {"GRPRESETEVENT", offsetof(IsupGenConfig, grpResetEvent)},
    {"DSBLRMTUSRUNAVL", offsetof(IsupGenConfig, dsblRmtUsrUnavl)},
    {"RESTARTT7", offsetof(IsupGenConfig, restartT7)},       {"DISABLEACL", offsetof(IsupGenConfig, disableAcl)},
};

struct TraceKey {
    const char *keyword;
    uint32_t flag;
};
// Each keyword controls one flag of traceFlags. Unlike the keywords in kGenFlags, these also act
// when false: they clear the flag.
const TraceKey kTraces[] = {
    {"TRACE_EVENT", ISUP_TRACE_EVENT},     {"TRACE_DATA", ISUP_TRACE_DATA},
    {"TRACE_WARNING", ISUP_TRACE_WARNING}, {"TRACE_ERROR", ISUP_TRACE_ERROR},
    {"TRACE_ELEMENT", ISUP_TRACE_ELEMENT}, {"TRACE_TOKEN", ISUP_TRACE_TOKEN},
};

const Key kGenTimers[] = {
    {"T18_TIMER", offsetof(IsupGenConfig, t18)}, {"T19_TIMER", offsetof(IsupGenConfig, t19)},
    {"T20_TIMER", offsetof(IsupGenConfig, t20)}, {"T21_TIMER", offsetof(IsupGenConfig, t21)},
    {"T22_TIMER", offsetof(IsupGenConfig, t22)}, {"T23_TIMER", offsetof(IsupGenConfig, t23)},
    {"T28_TIMER", offsetof(IsupGenConfig, t28)}, {"TGRES_TIMER", offsetof(IsupGenConfig, tgres)},
};

bool doGenCfg() {
    uint32_t opc;
    // The own point code has no default and the record cannot be set up without it, so its absence
    // ends the whole run. Context 0 searches from the start of the file, as for all keywords of
    // the general part.
    if (!get("OPC", CFG_TYPE_PC, &opc, 0)) {
        say("ISUP Gen Config: OPC not specified\n");
        loadFailed = true;
        return false;
    }
    IsupGenConfig gen;
    // Has to come before the keywords are read: it sets the defaults that absent keywords keep and
    // that the warnings quote.
    isupInitGenCfg(&gen, opc);
    for (const RangedKey &k : kGenRanges) {
        if (k.size == 2)
            ranged(k.keyword, field_at<uint16_t>(&gen, k.offset), k.lo, k.hi, 0);
        else
            ranged(k.keyword, field_at<uint32_t>(&gen, k.offset), k.lo, k.hi, 0);
    }
    int32_t v;
    for (const Key &k : kGenFlags)
        if (get(k.keyword, CFG_TYPE_BOOL, &v, 0) && v)
            field_at<uint8_t>(&gen, k.offset) = 1;
    // Only a false value acts here; true or no keyword keeps the default.
    if (get("SLSFROMCICS", CFG_TYPE_BOOL, &v, 0) && !v)
        gen.slsFromCics = 0;
    for (const TraceKey &k : kTraces)
        if (get(k.keyword, CFG_TYPE_BOOL, &v, 0))
            gen.traceFlags = v ? (gen.traceFlags | k.flag) : (gen.traceFlags & ~k.flag);
    timers(&gen, kGenTimers, 0);
    text("CLLINAME", gen.clliName, sizeof gen.clliName, &gen.clliNameLen, 0);

    // Taken from the finished record, so the limits checked in the later parts are those sent to
    // the board, whether they came from the file or from the defaults. maxRoutes has no keyword in
    // kGenRanges and is therefore the default.
    maxSaps = gen.maxSaps;
    maxNSaps = gen.maxNSaps;
    maxCircuits = gen.maxCircuits;
    maxGroups = gen.maxGroups;
    maxRoutes = gen.maxRoutes;
    const MgmtResult rc = isupGenCfg(board, &gen);
    if (rc != 0) {
        say("ISUP Gen Config: Error %d\n", rc);
        loadFailed = true;
        return false;
    }
    say(" ISUP General configuration successful\n");
    return true;
}

// ---- user SAPs ----

const Key kUSapTimers[] = {
    {"T1_TIMER", offsetof(IsupUSapConfig, t1)},     {"T2_TIMER", offsetof(IsupUSapConfig, t2)},
    {"T5_TIMER", offsetof(IsupUSapConfig, t5)},     {"T6_TIMER", offsetof(IsupUSapConfig, t6)},
    {"T7_TIMER", offsetof(IsupUSapConfig, t7)},     {"T8_TIMER", offsetof(IsupUSapConfig, t8)},
    {"T9_TIMER", offsetof(IsupUSapConfig, t9)},     {"T16_TIMER", offsetof(IsupUSapConfig, t16)},
    {"T17_TIMER", offsetof(IsupUSapConfig, t17)},   {"T31_TIMER", offsetof(IsupUSapConfig, t31)},
    {"T33_TIMER", offsetof(IsupUSapConfig, t33)},   {"TEX_TIMER", offsetof(IsupUSapConfig, tex)},
    {"T27_TIMER", offsetof(IsupUSapConfig, t27)},   {"T34_TIMER", offsetof(IsupUSapConfig, t34)},
    {"TCCR_TIMER", offsetof(IsupUSapConfig, tccr)}, {"TCRM_TIMER", offsetof(IsupUSapConfig, tcrm)},
    {"TCRA_TIMER", offsetof(IsupUSapConfig, tcra)},
};

// The routing mask: up to 20 characters 0 and 1, else not used.
void mask(IsupUSapConfig &rec, int32_t n, int context) {
    if (!get("MASK", CFG_TYPE_WORD, buf, context))
        return;
    const size_t len = std::strlen(buf);
    // A mask longer than the field is dropped as a whole, not cut, since a shortened mask would
    // select other digits.
    bool good = len <= sizeof rec.mask;
    if (!good) {
        warn("Warning: SAP %d invalid mask, wild card routing disabled.\n", n);
    } else {
        for (size_t i = 0; i < len; ++i)
            if (buf[i] != '0' && buf[i] != '1') {
                warn("Warning: SAP %d invalid mask, wild card routing disabled.\n", n);
                good = false;
            }
    }
    if (!good)
        return;
    // Reached only when every character is 0 or 1. The mask counts only together with maskInUse,
    // so a refused one leaves both as the defaults had them.
    std::memcpy(rec.mask, buf, len);
    rec.maskInUse = 1;
}

bool doUSapCfg() {
    int32_t n = 0;
    // Kept outside the body on purpose of carrying over: a section without SWITCH_TYPE takes the
    // type of the section before it. After a SAP with ITU97, the next one without the keyword is
    // ITU97 too, and an unknown word resets the type to ANSI92 for both.
    int type = ISUP_SW_ANSI92;
    return each_section("USER_SAP", CFG_TYPE_INT, &n, [&](int h, int, bool &ok) {
        if (n < 0 || n > maxSaps) {
            warn("User SAP number %d exceeds maximum [%d]\n", n, maxSaps);
            loadFailed = true;
            // Only this section is skipped; the walk goes on from its END. The run will still exit
            // with 1.
            return true;
        }
        if (!named("SWITCH_TYPE", kSwitchTypes, type, h)) {
            warn("Warning: SAP %d unknown switch type [%s] ignored, defaulting to ANSI92\n", n, buf);
            type = ISUP_SW_ANSI92;
        }
        IsupUSapConfig rec;
        // The defaults depend on the switch type, so the type has to be settled first and the
        // section's own keywords read after this call.
        isupInitUSapCfg(&rec, static_cast<IsupSwitchType>(type));
        text("DATABASE", rec.database, sizeof rec.database - 1, nullptr, h);
        mask(rec, n, h);
        low_byte("MAX_USER2USER", rec.maxUser2User, h);
        timers(&rec, kUSapTimers, h);
        const MgmtResult rc = isupUSapCfg(board, &rec, static_cast<uint16_t>(n));
        if (rc != 0) {
            say("ISUP USAP Config: Error %d\n", rc);
            loadFailed = true;
            // A record refused by the layer sets ok to false and returns false in one step. That
            // ends the part and, through main, keeps network SAPs, circuits and routes from being
            // loaded.
            return ok = false;
        }
        say(" ISUP USAP configuration successful\n");
        return true;
    });
}

// ---- network SAPs ----

bool doNSapCfg() {
    int32_t n = 0;
    int type = ISUP_SW_ANSI92;
    return each_section("NSAP", CFG_TYPE_INT, &n, [&](int h, int, bool &ok) {
        if (n < 0 || n > maxNSaps) {
            say("NSAP number %d exceeds maximum [%d]\n", n, maxNSaps);
            loadFailed = true;
            return false; // ends the part, which still counts as done
        }
        if (!named("SWITCH_TYPE", kSwitchTypes, type, h)) {
            warn("Warning: NSAP %d unknown switch type [%s]ignored, defaulting to ANSI92\n", n, buf);
            type = ISUP_SW_ANSI92;
        }
        // Stored for every accepted section, so after the walk it holds the type of the last one,
        // which the first circuit without SWITCH_TYPE takes over.
        nsapSwitchType = static_cast<IsupSwitchType>(type);
        IsupNSapConfig rec;
        isupInitNSapCfg(&rec, nsapSwitchType);
        text("DATABASE", rec.database, sizeof rec.database - 1, nullptr, h);
        // named writes an int while the record has a byte, so the value goes through a local that
        // starts with the default.
        int ssf = rec.ssf;
        if (!named("SSF", kSsf, ssf, h)) {
            warn("Warning: NSAP %d unknown SSF type [%s]ignored, defaulting to NATIONAL\n", n, buf);
            ssf = 2;
        }
        rec.ssf = static_cast<uint8_t>(ssf);
        // The SAP's own number stands in for MTP_SAP unless the keyword gives another.
        rec.mtpSap = static_cast<uint16_t>(n);
        int32_t v;
        if (get("MTP_SAP", CFG_TYPE_INT, &v, h))
            rec.mtpSap = static_cast<uint16_t>(v);
        if (get("MTP_INSTANCE", CFG_TYPE_INT, &v, h)) {
            if (v < 0 || v > kMaxMtpInstance) {
                warn("Warning: NSAP %d MTP_INSTANCE [%d] out of range 0..%d,defaulting to %d\n", n, v,
                     kMaxMtpInstance, board);
                // An instance out of range is replaced by the board number, whereas an absent
                // keyword keeps the default of the record.
                rec.mtpInstance = board;
            } else {
                rec.mtpInstance = static_cast<uint8_t>(v);
            }
        }
        low_byte("NUMRESIND", rec.numResInd, h);
        const MgmtResult rc = isupNSapCfg(board, &rec, static_cast<uint16_t>(n));
        if (rc != 0) {
            say("ISUP NSAP Config: Error %d\n", rc);
            loadFailed = true;
            return ok = false;
        }
        say(" ISUP NSAP configuration successful\n");
        return true;
    });
}

// ---- circuits ----

const Key kCircTimers[] = {
    {"T4_TIMER", offsetof(IsupCircConfig, t4)},   {"T12_TIMER", offsetof(IsupCircConfig, t12)},
    {"T13_TIMER", offsetof(IsupCircConfig, t13)}, {"T14_TIMER", offsetof(IsupCircConfig, t14)},
    {"T15_TIMER", offsetof(IsupCircConfig, t15)}, {"T37_TIMER", offsetof(IsupCircConfig, t37)},
    {"TPAUSE_TIMER", offsetof(IsupCircConfig, tpause)}, {"TVAL_TIMER", offsetof(IsupCircConfig, tval)},
};

void circuit_word(const char *keyword, const Name *names, size_t count, uint8_t &field, const char *what,
                  const char *fallback, long n, int context) {
    if (!get(keyword, CFG_TYPE_WORD, buf, context))
        return;
    for (size_t i = 0; i < count; ++i)
        if (is(buf, names[i].name)) {
            field = static_cast<uint8_t>(names[i].value);
            return;
        }
    warn("Warning: CIRCUIT %d unknown %s [%s]ignored, defaulting to %s\n", static_cast<int>(n), what, buf, fallback);
    // Each table passed here has its fallback word at value 0: INCOMING, NONE and VOICE. An
    // unknown word therefore overrides the default, while an absent keyword keeps it.
    field = 0;
}

void doCircCfg() {
    int32_t n = 0;
    int type = -1; // the previous circuit section's; the last network SAP's for the first
    each_section("CIRCUIT", CFG_TYPE_INT, &n, [&](int h, int, bool &ok) {
        const long id = n;
        uint32_t dpc;
        if (!get("DPC", CFG_TYPE_PC, &dpc, h)) {
            say("Error: CIRCUIT %ld missing DPC\n", id);
            loadFailed = true;
            // A circuit without a destination point code ends the circuit part. Circuits of
            // earlier sections have already been sent, and main goes on to the routes.
            return ok = false;
        }
        // True only until the first circuit has a type. From then on type carries over from
        // section to section, as it does for the SAPs.
        if (type < 0)
            type = nsapSwitchType;
        if (!named("SWITCH_TYPE", kSwitchTypes, type, h)) {
            warn("Warning: CIRCUIT %ld unknown switch type [%s]ignored, defaulting to ANSI92\n", id, buf);
            type = ISUP_SW_ANSI92;
        }
        IsupCircConfig rec;
        isupInitCircCfg(&rec, dpc);
        rec.switchType = static_cast<uint16_t>(type);
        // Replaces only the values; the enable bytes stay as isupInitCircCfg set them. It must
        // stay ahead of the timers call below, so that T12_TIMER to T15_TIMER in the section still
        // win.
        if (itu_family(type)) {
            rec.t12.value = 15;
            rec.t13.value = 300;
            rec.t14.value = 15;
            rec.t15.value = 300;
        }
        cfgl::point_code("ALT_OPC", rec.altOpc, h);
        // Used when CIC or NUM_CIRCUITS is absent: a single circuit with code 1.
        int32_t cic = 1, count = 1;
        get("CIC", CFG_TYPE_INT, &cic, h);
        get("NUM_CIRCUITS", CFG_TYPE_INT, &count, h);
        circuit_word("CIRCUIT_TYPE", kCircuitTypes, 3, rec.circuitType, "circuit type", "INCOMING", id, h);
        circuit_word("CONTROL_TYPE", kControlTypes, 3, rec.controlType, "control type", "NONE", id, h);
        circuit_word("BEARER_PROFILE", kBearerProfiles, 1, rec.bearerProfile, "bearer profile", "VOICE", id, h);
        cfgl::flag("CONT_CHECK", rec.contCheck, h);
        cfgl::flag("NON_SS7", rec.nonSs7, h);
        int ssf = rec.ssf;
        if (!named("SSF", kSsf, ssf, h)) {
            warn("Warning: Circuit %d unknown SSF type [%s]ignored, defaulting to NATIONAL\n", n, buf);
            ssf = 2;
        }
        rec.ssf = static_cast<uint8_t>(ssf);
        low_byte("GROUP_CHARS", rec.groupChars, h);
        text("TRUNK", rec.trunkName, sizeof rec.trunkName, &rec.trunkNameLen, h);
        timers(&rec, kCircTimers, h);
        // One record is reused for all circuits of the section, and only the id and the code
        // advance, in step: CIRCUIT 10 with CIC 33 and NUM_CIRCUITS 3 sends 10/33, 11/34 and
        // 12/35. A count of 0 or less sends none. The additions are unsigned, so they cannot
        // overflow as signed ones could.
        for (int32_t k = 0; k < count; ++k) {
            rec.circuitId = static_cast<uint32_t>(n) + static_cast<uint32_t>(k);
            rec.cic = static_cast<uint32_t>(cic) + static_cast<uint32_t>(k);
            const MgmtResult rc = isupCircCfg(board, &rec);
            if (rc != 0) {
                say("ISUP Circuit Config: Error %d\n", rc);
                loadFailed = true;
                // Leaves the loop and the part at the first refusal; the circuits sent before it
                // are not taken back.
                return ok = false;
            }
        }
        return true;
    });
}

// ---- routes ----

void doRouteCfg() {
    int routes = 0;
    each_section("ROUTE", CFG_TYPE_WORD, buf, [&](int h, int, bool &ok) {
        const std::string name = buf;
        // Counts sections, not routes accepted by the layer. With a maximum of 16 the seventeenth
        // section ends the part.
        if (++routes > maxRoutes) {
            say("Route %s exceeds maximum [%d]\n", name.c_str(), maxRoutes);
            loadFailed = true;
            return ok = false;
        }
        IsupRouteConfig rec;
        isupInitRouteCfg(&rec);
        size_t len = name.size();
        if (len > sizeof rec.name) {
            warn("Warning: ROUTE [%s] longer than %d characters, cut to %d\n", name.c_str(),
                 static_cast<int>(sizeof rec.name), static_cast<int>(sizeof rec.name));
            len = sizeof rec.name;
        }
        // The name field need not be terminated, since nameLen gives its length; a name may fill
        // it completely.
        std::memcpy(rec.name, name.data(), len);
        rec.nameLen = static_cast<uint8_t>(len);
        cfgl::flag("LOAD_SHARE", rec.loadShare, h);
        // getcfgval fills this through an untyped pointer, so its layout has to agree with what
        // CFG_TYPE_PC_QUAL writes.
        struct {
            uint32_t pc;
            uint8_t qualifier;
        } dpc;
        bool valid;
        bool lost = false;
        for (int d = cfgl::find_next("DPC", CFG_TYPE_PC_QUAL, &dpc, h, valid, lost); d > 0;
             d = cfgl::find_next("DPC", CFG_TYPE_PC_QUAL, &dpc, d, valid, lost)) {
            // dpc holds no usable value for a malformed line, but d is still its handle, so the
            // search can go on behind it.
            if (!valid)
                continue;
            if (rec.dpcCount >= ISUP_MAX_ROUTE_DPCS) {
                // The point code is printed as its three bytes: 0x010203 shows as 1.2.3. The loop
                // goes on, so each further one is reported too, while the route is still sent with
                // those that fitted.
                warn("Warning: Destination point code %d.%d.%d exceeds maximum [%d]\n", (dpc.pc >> 16) & 0xFF,
                     (dpc.pc >> 8) & 0xFF, dpc.pc & 0xFF, ISUP_MAX_ROUTE_DPCS);
                continue;
            }
            IsupRouteDpc &e = rec.dpc[rec.dpcCount++];
            e.dpc = dpc.pc;
            e.qualifier = dpc.qualifier;
        }
        const MgmtResult rc = isupRouteCfg(board, &rec);
        if (rc != 0) {
            say("ISUP Route Config: Error %d\n", rc);
            loadFailed = true;
            return ok = false;
        }
        return true;
    });
}

// Board number: the whole text a number 0..32.
bool board_number(const char *text, uint8_t &value) {
    long long v;
    // A sign is allowed, so "+5" is board 5; "-1", "33" and "4x" are refused. value is written
    // only on success.
    if (!cfgl::whole_number(text, true, v) || v < 0 || v > kMaxBoard)
        return false;
    value = static_cast<uint8_t>(v);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    // The lambda captures nothing, which lets it pass as the plain function pointer that
    // load_options takes; it can do so because board is a global.
    if (!cfgl::load_options(argc, argv, [](const char *text) { return board_number(text, board); }, configFile))
        return usage();
    say("\n%s: ISUP configuration application version %s %s\n", argc > 0 ? argv[0] : "isupload", kVersion, kDate);
    say("--- Reading file %s\n", configFile.c_str());
    std::fflush(stdout);
    // From here on each way out calls endcfg, and isupTermMgmtAPI as well once the API has been
    // initialized.
    if (initcfg(configFile.c_str()) != 0)
        return 1;
    const MgmtResult rc = isupInitMgmtAPI(board, kSrcEntity);
    if (rc != 0) {
        // Flushed so that the lines already written to standard output appear before the error on
        // standard error.
        std::fflush(stdout);
        warn("Error %d initializing API\n", rc);
        endcfg();
        return 1;
    }
    // A failing general, user SAP or network SAP part ends the run; routes always follow circuits.
    if (doGenCfg() && doUSapCfg() && doNSapCfg()) {
        // The result of the circuit part is not asked for: a failure there shows only in
        // loadFailed and so in the exit code.
        doCircCfg();
        doRouteCfg();
    }
    isupTermMgmtAPI(board);
    endcfg();
    return loadFailed ? 1 : 0;
}
