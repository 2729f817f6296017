// mtp3load: reads an MTP3 configuration file and sends its general part, links, network SAPs, link
// sets and routes to the MTP3 layer of one board, one record per section.
#include "cfg_load.h"
#include "keyscan.h"
#include "mtp3adm.h"

#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Loads an MTP3 configuration file into one board: main parses the options, opens the management
// library, parses the file and then sends the general part, links, network SAPs, link sets and
// routes in that order. Each record is first filled by an Init call and then changed by the
// keywords found, looked up from a context handle that marks a place in the file, with 0 for the
// top. A failure in the general part ends the run. Later failures are reported and remembered in
// loadFailed, loading goes on, and the exit status becomes 1. The parts also share board, the word
// buffer buf and timerRes, which the general part must set before other timers are read.
const char *const kVersion = "9.1";
const char *const kDate = "Aug 12 2013";
constexpr uint8_t kSrcEntity = 0x15;
constexpr int kMaxBoard = 8;

uint16_t board = 1;
std::string configFile = "MTP3.cfg";
// Starts at 10 for SECONDS; doMtp3GenCfg sets 1 for TENTHS. The value holds for the timers of
// links and routes too, so the general part has to be read before them.
int16_t timerRes = 10; // tenths of a second per unit of the file's timer values
Mtp3GenConfig gencfg;
// Shared by the keyword lookups that read a word. Messages about an unknown word print it from
// here, so they must come before the next lookup that writes to the buffer.
char buf[CFG_WORD_MAX + 1];
bool loadFailed = false; // a record was not loaded because of an error

using cfgl::flag;
using cfgl::get;
using cfgl::integer;
using cfgl::out;
using cfgl::point_code;
// Being a macro, it looks up out where it is used. Inside board_number the parameter of that name
// hides the function, so say cannot be used there.
#define say(...) out(stdout, __VA_ARGS__)

bool is(const char *word, const char *name) { return strcasecmp(word, name) == 0; }

// Returns the exit status, so main can return the call directly.
int usage() {
    say("Usage: mtp3load [ -b <board number> ] [-f <filename>]\n");
    return 1;
}

// A line whose value no type reads (no value, or more fields than a word) ends a walk: the lines
// after it are not read, and the load is reported as failed, naming the line, rather than silently
// cut short.
void lost_line(const char *keyword, int context) {
    // The search is repeated with CFG_TYPE_ANY to get the line's handle, which serves as the line
    // number in the message. The context must be the one the failed search started from, otherwise
    // a different line would be named.
    say("MTP3LOAD: line %d: %s value cannot be read, the %s sections from there on are not loaded\n",
        getcfgval(keyword, CFG_TYPE_ANY, nullptr, context), keyword, keyword);
    loadFailed = true;
}

// The next section or repeated line (cfgl::find_next).
int find_next(const char *keyword, int type, void *dest, int context, bool &valid) {
    bool lost;
    const int h = cfgl::find_next(keyword, type, dest, context, valid, lost);
    // Callers loop only while the handle is positive and never see lost, so a walk cut short has
    // to be reported here.
    if (lost)
        lost_line(keyword, context);
    return h;
}

// A timer keyword: the value in the file's unit; the record counts tenths of a second. A value that
// does not fit the record's 16 bits keeps the default.
void timer(const char *prefix, const char *keyword, Mtp3Timer &t, int context) {
    int32_t v;
    if (get(keyword, CFG_TYPE_INT, &v, context)) {
        // Multiplied in 64 bits, because a large value times 10 overflows 32 bits. With SECONDS,
        // 12 is stored as 120, while 7000 gives 70000, which is above 65535, so the default stays.
        const int64_t product = int64_t{v} * timerRes;
        if (product < 0 || product > 0xFFFF)
            say("%s %s (%d) out of range, default %u kept\n", prefix, keyword, v, unsigned{t.value});
        else
            t.value = static_cast<uint16_t>(product);
    }
    // Done even when the keyword is absent, so a nonzero default enables the timer. Writing 0 in
    // the file is the way to disable one.
    t.enable = t.value != 0;
}

// Ties a keyword to a place in a record. The offset must be that of an Mtp3Timer member, because
// timers() casts the address without a check.
struct TimerKey {
    const char *keyword;
    size_t offset;
};

// Applies one table of timer keywords to a record. The table must have been built with offsetof on
// the same type as R; the compiler does not compare the two.
template <typename R, size_t N> void timers(const char *prefix, R &record, const TimerKey (&keys)[N], int context) {
    for (const TimerKey &k : keys)
        timer(prefix, k.keyword, *reinterpret_cast<Mtp3Timer *>(reinterpret_cast<uint8_t *>(&record) + k.offset),
              context);
}

// Link type from LINK_TYPE; unknown words are reported by the caller and give ANSI.
bool link_type(int context, uint8_t &type) {
    // Set first, so that both an absent keyword and an unknown word leave a usable type. After a
    // false return buf still holds the rejected word for the caller's message.
    type = MTP3_LINK_ANSI;
    if (!get("LINK_TYPE", CFG_TYPE_WORD, buf, context))
        return true;
    if (is(buf, "CCITT") || is(buf, "ITU"))
        type = MTP3_LINK_ITU;
    else if (is(buf, "ANSI"))
        type = MTP3_LINK_ANSI;
    else if (is(buf, "ANSI88"))
        type = MTP3_LINK_ANSI88;
    else if (is(buf, "JNTT"))
        type = MTP3_LINK_JNTT;
    else if (is(buf, "JTTC"))
        type = MTP3_LINK_JTTC;
    else
        return false;
    return true;
}

// DPC_LENGTH: false with the value when it does not suit the link type (the code is kept).
bool dpc_length(int context, uint8_t linkType, uint8_t &code, int32_t &value) {
    // value is meaningful only after a false return, which happens only when the keyword was read.
    // An absent keyword gives true and leaves code as Init set it.
    if (!get("DPC_LENGTH", CFG_TYPE_INT, &value, context))
        return true;
    // The Japanese types accept just 16, the others just 14 or 24. For example, 14 on a JNTT link
    // is refused and the previous code stays in the record.
    const bool japanese = linkType == MTP3_LINK_JNTT || linkType == MTP3_LINK_JTTC;
    if (value == 14 && !japanese)
        code = MTP3_DPC14;
    else if (value == 24 && !japanese)
        code = MTP3_DPC24;
    else if (value == 16 && japanese)
        code = MTP3_DPC16;
    else
        return false;
    return true;
}
// Turns the kept code back into a number for the message; a code other than the 14 and 16 ones
// reads as 24.
int kept_length(uint8_t code) { return code == MTP3_DPC14 ? 14 : code == MTP3_DPC16 ? 16 : 24; }

// SSF word: INTERNATIONAL 0, NATIONAL 2; false for another word.
bool ssf_word(int context, uint8_t &ssf) {
    // An absent keyword counts as success and leaves ssf untouched, so the value from Init
    // survives.
    if (!get("SSF", CFG_TYPE_WORD, buf, context))
        return true;
    if (is(buf, "INTERNATIONAL"))
        ssf = 0;
    else if (is(buf, "NATIONAL"))
        ssf = 2;
    else
        return false;
    return true;
}

// Reports a Set failure of a section other than the general part.
void set_failed(const char *prefix, MgmtResult rc, bool full_stop = false) {
    // Set for every result code, including those with a text of their own. Callers carry on with
    // the next section, and main turns the flag into exit status 1.
    loadFailed = true;
    switch (rc) {
    case MTP3_BAD_BOARD:
        say("%s Invalid board %d\n", prefix, board);
        break;
    case MTP3_NOT_OPEN:
        say("%s Board %d not initialized\n", prefix, board);
        break;
    case MTP3_NO_RESPONSE:
        say("%s No response from board %d\n", prefix, board);
        break;
    case MTP3_BAD_RESPONSE:
        // The link caller asks for the wording that ends in a full stop. The flag affects no other
        // message.
        say(full_stop ? "%s Board %d returned unexpected response.\n" : "%s Board %d returned unexpected response\n",
            prefix, board);
        break;
    default:
        say("%s Error %d sending config request to board %d\n", prefix, rc, board);
        break;
    }
}

// The END of a section: its handle, or 0 after reporting that it is missing (the section's kind
// then stops loading: a search from a missing END would start over at the top of the file).
int section_end(int context, const char *keyword, const std::string &name) {
    if (int e = cfgl::end_of(context))
        return e;
    say("%s %s is missing an END statement\n", keyword, name.c_str());
    loadFailed = true;
    return 0;
}

// Walks the sections of one kind, at most limit of them: body(section line, number) fills and sends
// the record and returns true, or reports why it was skipped and returns false. A malformed section
// line counts as absent. The next section is searched from the END of a sent one, or from the line
// of a skipped one; a missing END ends the walk.
template <typename Body> void each_section(const char *keyword, int32_t limit, Body body) {
    // Needed because the limit is compared only after a section has been handled: without this
    // test a limit of 0 would still load one section.
    if (limit <= 0)
        return;
    int32_t n = 0, done = 0;
    int lost_from = 0;
    // The callback steers the walk by what it returns: a positive handle is where the next section
    // is searched, and 0 stops.
    const cfgl::WalkEnd end = cfgl::walk_sections(
        keyword, CFG_TYPE_INT, &n, true,
        [&](int h) {
            // Skipped sections count too. With MAX_USERS 2, a first NSAP that is skipped leaves
            // room for only one more.
            ++done;
            const int e = section_end(h, keyword, std::to_string(n));
            if (e <= 0)
                return 0;
            // The body runs only once the END is known, so a section without one is never sent,
            // not even in part.
            const int next = body(h, n) ? e : h;
            return done < limit ? next : 0;
        },
        &lost_from);
    if (end == cfgl::WalkEnd::Lost)
        lost_line(keyword, lost_from);
}

// ---- general part ----

const TimerKey kGenTimers[] = {
    {"TIMER_T15", offsetof(Mtp3GenConfig, t15)},         {"TIMER_T16", offsetof(Mtp3GenConfig, t16)},
    {"TIMER_T18_ITU", offsetof(Mtp3GenConfig, t18Itu)},  {"TIMER_T20_ITU", offsetof(Mtp3GenConfig, t20Itu)},
    {"TIMER_T22_ANSI", offsetof(Mtp3GenConfig, t22Ansi)}, {"TIMER_T23_ANSI", offsetof(Mtp3GenConfig, t23Ansi)},
    {"TIMER_T24_ANSI", offsetof(Mtp3GenConfig, t24Ansi)}, {"TIMER_T26_ANSI", offsetof(Mtp3GenConfig, t26Ansi)},
    {"TIMER_T27_ANSI", offsetof(Mtp3GenConfig, t27Ansi)}, {"TIMER_TRTEINST", offsetof(Mtp3GenConfig, tRteInst)},
};

int doMtp3GenCfg() {
    uint32_t pc;
    // The one keyword this part requires. Mtp3InitGenCfg needs the point code, so it is read
    // before anything else.
    if (!get("POINT_CODE", CFG_TYPE_PC, &pc, 0)) {
        say("MTP3 Gen Config: Missing required POINT_CODE, configuration load failed\n");
        return -1;
    }
    MgmtResult rc = Mtp3InitGenCfg(&gencfg, pc);
    if (rc != 0) {
        say("MTP3 Gen Config: mtp3InitCfg error %d, configuration load failed\n", rc);
        return rc;
    }
    // Must come before the timers() call below, which already multiplies by timerRes. An unknown
    // word leaves the 10 in place.
    if (get("MTP3_TIMER_RES", CFG_TYPE_WORD, buf, 0)) {
        if (is(buf, "TENTHS"))
            timerRes = 1;
        else if (is(buf, "SECONDS"))
            timerRes = 10;
        else
            say("MTP3 Gen Config: Invalid MTP3_TIMER_RES [%s], defaulting to SECONDS\n", buf);
    }
    if (get("NODE_TYPE", CFG_TYPE_WORD, buf, 0)) {
        if (is(buf, "STP"))
            gencfg.nodeType = 1;
        else if (is(buf, "SP"))
            gencfg.nodeType = 0;
        else
            say("MTP3 Gen Config: Invalid NODE_TYPE [%s], defaulting to STP\n", buf);
    }
    point_code("POINT_CODE2", gencfg.pointCode2, 0);
    flag("DISABLE_UPU", gencfg.disableUpu, 0);
    flag("VALIDATE_SSF", gencfg.validateSsf, 0);
    flag("RESTART_REQUIRED", gencfg.restartRequired, 0);
    integer("MAX_LINKS", gencfg.maxLinks, 0);
    integer("MAX_USERS", gencfg.maxUsers, 0);
    integer("MAX_LINK_SETS", gencfg.maxLinkSets, 0);
    integer("MAX_ROUTES", gencfg.maxRoutes, 0);
    integer("MAX_ROUTE_ENTRIES", gencfg.maxRouteEntries, 0);
    flag("MTP3_TRACE_DATA", gencfg.mtp3TraceData, 0);
    flag("OPC_ROUTING", gencfg.opcRouting, 0);
    flag("TRANSPARENT_MODE", gencfg.transparentMode, 0);

    int32_t masks;
    // getcfgval is called directly because its handle is needed: the ROUTE_MASK lines are searched
    // from this line on.
    const int mh = getcfgval("MAX_ROUTE_MASKS", CFG_TYPE_INT, &masks, 0);
    if (mh > 0) {
        // Clamped before it is narrowed to a byte, since the loop below uses it as the bound for
        // routeMask: 12 becomes 8 and -1 becomes 0. Narrowing first would turn 257 into 1.
        gencfg.numRouteMasks = static_cast<uint8_t>(masks < 0 ? 0 : masks > 8 ? 8 : masks);
        int context = mh;
        for (int i = 0; i < gencfg.numRouteMasks; ++i) {
            int32_t mask;
            // Each hit becomes the start of the next search, which is how repeated ROUTE_MASK
            // lines are read in file order. The loop ends early if the file has fewer of them than
            // announced.
            context = getcfgval("ROUTE_MASK", CFG_TYPE_INT, &mask, context);
            if (context <= 0)
                break;
            gencfg.routeMask[i] = static_cast<uint32_t>(mask);
        }
    }
    timers("MTP3 Gen Config:", gencfg, kGenTimers, 0);
    gencfg.pcDispFmt = CfgPcDispFmt;

    rc = Mtp3SetGenCfg(static_cast<uint8_t>(board), &gencfg);
    switch (rc) {
    case 0:
        break;
    case MTP3_BAD_LINK_TYPE:
        say("MTP3 Gen Config: Invalid link type from board %d\n", board);
        break;
    case MTP3_BAD_PARAM:
        say("MTP3 Gen Config: Invalid parameter from board %d\n", board);
        break;
    case MTP3_BAD_BOARD:
        say("MTP3 Gen Config: Invalid board %d\n", board);
        break;
    case MTP3_NOT_OPEN:
        say("MTP3 Gen Config: Board %d not initialized\n", board);
        break;
    case MTP3_NO_RESPONSE:
        say("MTP3 Gen Config: No response from board %d\n", board);
        break;
    case MTP3_BAD_RESPONSE:
        say("MTP3 Gen Config: Board %d returned unexpected response\n", board);
        break;
    default:
        say("MTP3 Gen Config: Error %x sending config request to board %d\n", static_cast<unsigned>(int{rc}), board);
        break;
    }
    // Every nonzero result has been reported above, and main stops on it without printing more.
    return rc;
}

// ---- links ----

const TimerKey kLinkTimers[] = {
    {"TIMER_T1", offsetof(Mtp3LinkConfig, t1)},   {"TIMER_T2", offsetof(Mtp3LinkConfig, t2)},
    {"TIMER_T3", offsetof(Mtp3LinkConfig, t3)},   {"TIMER_T4", offsetof(Mtp3LinkConfig, t4)},
    {"TIMER_T5", offsetof(Mtp3LinkConfig, t5)},   {"TIMER_T6", offsetof(Mtp3LinkConfig, t6)},
    {"TIMER_T7", offsetof(Mtp3LinkConfig, t7)},   {"TIMER_T11", offsetof(Mtp3LinkConfig, t11)},
    {"TIMER_T12", offsetof(Mtp3LinkConfig, t12)}, {"TIMER_T13", offsetof(Mtp3LinkConfig, t13)},
    {"TIMER_T14", offsetof(Mtp3LinkConfig, t14)}, {"TIMER_T17", offsetof(Mtp3LinkConfig, t17)},
    {"TIMER_T22", offsetof(Mtp3LinkConfig, t22)}, {"TIMER_T23", offsetof(Mtp3LinkConfig, t23)},
    {"TIMER_T24", offsetof(Mtp3LinkConfig, t24)}, {"TIMER_T31", offsetof(Mtp3LinkConfig, t31)},
    {"TIMER_T32", offsetof(Mtp3LinkConfig, t32)}, {"TIMER_T33", offsetof(Mtp3LinkConfig, t33)},
    {"TIMER_T34", offsetof(Mtp3LinkConfig, t34)}, {"TIMER_T40", offsetof(Mtp3LinkConfig, t40)},
    {"TIMER_T41", offsetof(Mtp3LinkConfig, t41)}, {"TIMER_T42", offsetof(Mtp3LinkConfig, t42)},
    {"TIMER_T43", offsetof(Mtp3LinkConfig, t43)}, {"TIMER_T44", offsetof(Mtp3LinkConfig, t44)},
};

// A kind that is neither T nor R is shown as S.
const char *port_letter(int kind) { return kind == CFG_PORT_T ? "T" : kind == CFG_PORT_R ? "R" : "S"; }

// Fills and sends one link; the record already holds the Init defaults.
void link_keywords(Mtp3LinkConfig &rec, int ctx, const char *letter, int portNum) {
    point_code("OPC", rec.opc, ctx);
    integer("LINK_SET", rec.linkSet, ctx);
    flag("DISABLED", rec.disabled, ctx);
    int32_t v;
    // HS_LINK sets or clears both low bits. HS_EXT_SEQ is applied afterwards: true sets both bits
    // again, false clears only 0x02. So HS_LINK true with HS_EXT_SEQ false ends as 0x01, and
    // HS_LINK false with HS_EXT_SEQ true ends as 0x03.
    if (get("HS_LINK", CFG_TYPE_BOOL, &v, ctx))
        rec.hsFlags = static_cast<uint8_t>(v ? (rec.hsFlags | 0x03) : (rec.hsFlags & ~0x03));
    if (get("HS_EXT_SEQ", CFG_TYPE_BOOL, &v, ctx))
        rec.hsFlags = static_cast<uint8_t>(v ? (rec.hsFlags | 0x03) : (rec.hsFlags & ~0x02));
    if (!ssf_word(ctx, rec.ssf))
        say("MTP3 DLSAP Config: Link %s%d SSF unknown value [%s] ignored\n", letter, portNum, buf);
    // Writes the same field as SSF, so a number given here replaces the word read above. The order
    // of the two lookups decides which one wins.
    integer("SUB_SERVICE", rec.ssf, ctx);
    int32_t len;
    // An unsuitable length is only a warning: loadFailed is not set and the link is still sent
    // with the length it had. Unlike most messages here, it goes to stderr.
    if (!dpc_length(ctx, rec.linkType, rec.dpcLength, len))
        out(stderr, "MTP3LOAD: Link %s%d DPC_LENGTH (%d) Invalid, defaulted to %d\n", letter, portNum, len,
            kept_length(rec.dpcLength));
    integer("LINK_PRIORITY", rec.linkPriority, ctx);
    integer("MESSAGE_SIZE", rec.messageSize, ctx);
    flag("USE_PRIORITY", rec.usePriority, ctx);
    integer("MGNT_MSG_PRIORITY", rec.mgntMsgPriority, ctx);
    integer("MAX_SLTM_RETRY", rec.maxSltmRetry, ctx);
    integer("P0QUE_LENGTH", rec.queLength[0], ctx);
    integer("P1QUE_LENGTH", rec.queLength[1], ctx);
    integer("P2QUE_LENGTH", rec.queLength[2], ctx);
    integer("P3QUE_LENGTH", rec.queLength[3], ctx);
    integer("DISCARD_PRIORITY", rec.discardPriority, ctx);
    integer("CHANGEBACK_LINKID", rec.changebackLinkId, ctx);
    integer("LINK_TEST_SELECT_CODE", rec.slc, ctx);
    // Both keywords fill slc. When a section has both, LINK_SLC wins because it is read last.
    integer("LINK_SLC", rec.slc, ctx);
    flag("LINK_TRACE_DATA", rec.linkTraceData, ctx);
    if (get("LINK_TEST_PATTERN", CFG_TYPE_WORD, buf, ctx)) {
        // Cuts the pattern to one byte less than the field. Together with the memset this leaves
        // at least one zero byte at the end and nothing of a default pattern behind a shorter one.
        // The stored length does not count that zero.
        const size_t n = std::min<size_t>(std::strlen(buf), sizeof rec.testPattern - 1);
        std::memset(rec.testPattern, 0, sizeof rec.testPattern);
        std::memcpy(rec.testPattern, buf, n);
        rec.testPatternLength = static_cast<uint8_t>(n);
    }
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "MTP3 DLSAP Config: Link %s%d", letter, portNum);
    timers(prefix, rec, kLinkTimers, ctx);
}

void doMtp3LinkCfg() {
    // The limit when the file has no MAX_LINKS, which allows the link numbers 0 to 3.
    int32_t limit = 4;
    int32_t v;
    if (get("MAX_LINKS", CFG_TYPE_INT, &v, 0))
        limit = v;
    // The first usable LINK line fixes the style for the whole file. Later lines of the other form
    // are reported and skipped.
    enum { Unknown, Old, New } style = Unknown;
    int count = 0; // LINK lines so far: the number of an old-form link
    int from = 0;
    bool valid;
    int32_t value = 0;
    for (int h = find_next("LINK", CFG_TYPE_LINK, &value, from, valid); h > 0;
         h = find_next("LINK", CFG_TYPE_LINK, &value, from, valid)) {
        // Keeps the start of this search, because from moves on in the next line and the malformed
        // case below has to search again from the same place.
        const int prev = from;
        from = h; // where the next LINK is searched unless the section's END is reached
        int64_t number; // a new-form link number as written, before it is narrowed to the record's byte
        bool isNew;
        if (valid) {
            // A nonzero third byte marks the new form, with the link number in the low byte. In
            // the old form the low 16 bits are the port itself: its kind in the high byte and its
            // number in the low byte.
            isNew = ((value >> 16) & 0xFF) != 0;
            number = value & 0xFF;
        } else {
            int32_t n;
            // The line could not be read as a LINK value, so it is tried as a plain integer. The
            // handle must be the same one, because the search may run on to a later LINK line,
            // which gets its own turn in the loop.
            if (getcfgval("LINK", CFG_TYPE_INT, &n, prev) != h)
                continue; // a malformed LINK line counts as absent
            isNew = true;
            number = n;
        }
        // Counted before the checks below, so a skipped line still uses up a number: the third
        // old-form LINK line is link 2 whatever happened to the first two.
        const int thisCount = count++;
        if ((isNew && style == Old) || (!isNew && style == New)) {
            say("Cannot mix old and new style LINK specifications\n");
            loadFailed = true;
            continue;
        }
        if (style == Unknown)
            style = isNew ? New : Old;

        int ctx = h;
        int32_t port = value & 0xFFFF;
        std::string name;
        if (isNew) {
            name = std::to_string(number);
            // The new form names only the link, so the port comes from a PORT line searched from
            // here. It replaces the value taken from the LINK line above.
            const int ph = getcfgval("PORT", CFG_TYPE_PORT, &port, h);
            if (ph <= 0) {
                say("You must specify PORT T<n>, S<n> or R after LINK <n>\n");
                loadFailed = true;
                continue;
            }
            // The PORT line becomes the context of the section's remaining lookups, including the
            // search for its END.
            ctx = ph;
        } else {
            number = thisCount;
        }
        const int kind = (port >> 8) & 0xFF;
        const int portNum = port & 0xFF;
        const char *letter = port_letter(kind);
        if (!isNew)
            name = std::string(letter) + std::to_string(portNum);

        const int end = section_end(ctx, "LINK", name);
        // Ends the loading of links altogether, while the NSAPs, link sets and routes are still
        // loaded afterwards.
        if (end <= 0)
            return;
        // Holds if the section is skipped by one of the checks below. Only a link that was handed
        // to Mtp3SetLinkCfg, accepted or not, moves the search on to its END.
        from = ctx;
        // The record numbers a link with one byte: no link above 255 whatever MAX_LINKS says.
        const int32_t maximum = limit < 256 ? limit : 256;
        // number is still 64 bits wide here, so an oversized value is refused rather than wrapped
        // to a valid link. With MAX_LINKS 4 the numbers 0 to 3 pass; with 1000 the highest is 255.
        if (number < 0 || number >= maximum) {
            say("MTP3 DLSAP Config:Link number %s%d exceeds maximum (%d) - not configured\n", letter, portNum, maximum);
            loadFailed = true;
            continue;
        }
        uint32_t adj;
        if (!get("ADJACENT_DPC", CFG_TYPE_PC, &adj, ctx)) {
            say("MTP3 DLSAP Config: Link %s%d Missing required ADJACENT_DPC - not configured\n", letter, portNum);
            loadFailed = true;
            continue;
        }
        uint8_t type;
        // An unknown type is reported, but the link goes on as ANSI and the load does not count as
        // failed.
        if (!link_type(ctx, type))
            say("MTP3 DLSAP Config: Link %s%d LINK_TYPE [%s] unknown - defaulted to ANSI\n", letter, portNum, buf);
        Mtp3LinkConfig rec{};
        if (Mtp3InitLinkCfg(static_cast<uint8_t>(board), &rec, static_cast<uint16_t>(number), type, adj) != 0) {
            say("MTP3 DlSap Config: invalid link type, link %s%d configuration failed\n", letter, portNum);
            loadFailed = true;
            continue;
        }
        rec.linkNumber = static_cast<uint8_t>(number);
        rec.linkId = static_cast<uint16_t>(number);
        rec.portKind = static_cast<uint8_t>(kind);
        // Runs after Init and after the numbers are set, so keywords from the file change a record
        // that is already complete.
        link_keywords(rec, ctx, letter, portNum);
        const MgmtResult rc = Mtp3SetLinkCfg(static_cast<uint8_t>(board), &rec);
        if (rc != 0)
            set_failed("MTP3 DLSAP Config:", rc, true);
        from = end;
    }
}

// ---- network SAPs ----

void doMtp3NSapCfg() {
    // Without MAX_USERS just one NSAP section is loaded. A value of 0 or less loads none, because
    // each_section returns at once.
    int32_t sections = 1;
    int32_t v;
    if (get("MAX_USERS", CFG_TYPE_INT, &v, 0))
        sections = v;
    each_section("NSAP", sections, [](int h, int32_t n) {
        uint8_t type;
        if (!link_type(h, type))
            say("MTP3 NSAP Config: NSAP %d LINK_TYPE [%s] unknown - defaulted to ANSI\n", n, buf);
        Mtp3NSapConfig rec{};
        // Init comes before the lookups below, which change its defaults; dpc_length also relies
        // on the linkType in the record.
        if (Mtp3InitNSapCfg(&rec, type) != 0) {
            say("MTP3 NSap Config: invalid link type, NSap %d configuration failed\n", n);
            loadFailed = true;
            return false;
        }
        integer("P0QUE_LENGTH", rec.queLength[0], h);
        integer("P1QUE_LENGTH", rec.queLength[1], h);
        integer("P2QUE_LENGTH", rec.queLength[2], h);
        integer("P3QUE_LENGTH", rec.queLength[3], h);
        int32_t len;
        if (!dpc_length(h, rec.linkType, rec.dpcLength, len))
            out(stderr, "MTP3 NSAP Config: NSAP %d DPC_LENGTH (%d) Invalid, defaulted to %d\n", n, len,
                kept_length(rec.dpcLength));
        point_code("OPC", rec.opc, h);
        const MgmtResult rc = Mtp3SetNSapCfg(static_cast<uint8_t>(board), &rec, static_cast<uint16_t>(n));
        if (rc != 0)
            set_failed("MTP3 NSAP Config:", rc);
        // True even after a failed Set: the section has been dealt with, so the walk goes on from
        // its END. False is kept for sections that were never sent.
        return true;
    });
}

// ---- link sets ----

void doMtp3LinkSetCfg() {
    // In effect without a limit; the walk ends when no further section is found or when one lacks
    // its END.
    each_section("LINK_SET_DESCRIPTOR", INT32_MAX, [](int h, int32_t n) {
        uint32_t adj;
        if (!get("ADJACENT_DPC", CFG_TYPE_PC, &adj, h)) {
            say("MTP3 Linkset Config: Linkset %d Missing required ADJACENT_DPC - not configured\n", n);
            loadFailed = true;
            return false;
        }
        Mtp3LinkSetConfig rec{};
        const MgmtResult irc = Mtp3InitLinkSetCfg(&rec, static_cast<uint16_t>(n), adj);
        if (irc != 0) {
            say("MTP3 Linkset Config: mtp3InitLinkSetCfg error %d, linkset %d not configured\n", irc, n);
            loadFailed = true;
            return false;
        }
        point_code("OPC", rec.opc, h);
        integer("MAX_ACTIVE_LINKS", rec.maxActiveLinks, h);
        // find_next receives this through a void pointer, so the members must match in order and
        // type what the reader stores for CFG_TYPE_NUM_QUAL.
        struct {
            int32_t number;
            uint8_t qualifier;
        } route;
        int rctx = h;
        bool rvalid;
        for (int r = find_next("ROUTE_NUMBER", CFG_TYPE_NUM_QUAL, &route, rctx, rvalid); r > 0;
             r = find_next("ROUTE_NUMBER", CFG_TYPE_NUM_QUAL, &route, rctx, rvalid)) {
            // Moved on before the validity test. Otherwise a malformed ROUTE_NUMBER line would be
            // found again and again and the loop would not end.
            rctx = r;
            if (!rvalid)
                continue;
            // Keeps the write below inside routes. Surplus routes are reported one by one, but the
            // link set is still sent with those that fit, and loadFailed stays as it is.
            if (rec.routeCount >= MTP3_MAX_LINKSET_ROUTES) {
                say("MTP3 Linkset Config: linkset %d has too many routes: route %d ignored\n", n, route.number);
                continue;
            }
            // The count grows together with the slot it hands out, so the used entries have no
            // gaps even when malformed lines lie between them.
            Mtp3LinkSetRoute &e = rec.routes[rec.routeCount++];
            e.routeNumber = static_cast<uint16_t>(route.number);
            e.qualifier = route.qualifier;
        }
        const MgmtResult rc = Mtp3SetLinkSetCfg(static_cast<uint8_t>(board), &rec);
        if (rc != 0)
            set_failed("MTP3 Linkset Config:", rc);
        return true;
    });
}

// ---- routes ----

const TimerKey kRouteTimers[] = {
    {"TIMER_T8", offsetof(Mtp3RouteConfig, t8)},          {"TIMER_T10", offsetof(Mtp3RouteConfig, t10)},
    {"TIMER_T19_ITU", offsetof(Mtp3RouteConfig, t19Itu)},  {"TIMER_T21_ITU", offsetof(Mtp3RouteConfig, t21Itu)},
    {"TIMER_T25_ANSI", offsetof(Mtp3RouteConfig, t25Ansi)}, {"TIMER_T28_ANSI", offsetof(Mtp3RouteConfig, t28Ansi)},
    {"TIMER_T29_ANSI", offsetof(Mtp3RouteConfig, t29Ansi)}, {"TIMER_T30_ANSI", offsetof(Mtp3RouteConfig, t30Ansi)},
};

void doMtp3RouteCfg() {
    each_section("ROUTE", INT32_MAX, [](int h, int32_t n) {
        uint32_t dpc;
        // The destination is required because Mtp3InitRouteCfg takes it. Without it the route is
        // skipped, the load is marked as failed and the next ROUTE is searched from this line.
        if (!get("DPC", CFG_TYPE_PC, &dpc, h)) {
            say("MTP3 ROUTE Config: Route %d Missing required DPC - not configured\n", n);
            loadFailed = true;
            return false;
        }
        uint8_t type;
        if (!link_type(h, type))
            say("MTP3 Route Config: Route %d LINK_TYPE [%s] unknown - defaulted to ANSI\n", n, buf);
        Mtp3RouteConfig rec{};
        if (Mtp3InitRouteCfg(&rec, static_cast<uint16_t>(n), dpc, type) != 0) {
            say("MTP3 Route Config: invalid link type, route %d configuration failed\n", n);
            loadFailed = true;
            return false;
        }
        // An unknown word is only reported: spType keeps the value from Init, and the route is
        // still sent.
        if (get("SPTYPE", CFG_TYPE_WORD, buf, h)) {
            if (is(buf, "STP"))
                rec.spType = 1;
            else if (is(buf, "SP"))
                rec.spType = 0;
            else
                say("MTP3 Route Config: Route %d SPTYPE [%s] unknown - defaulted to STP\n", n, buf);
        }
        if (!ssf_word(h, rec.ssf))
            say("MTP3 Route Config: Route %d SSF unknown value [%s] ignored\n", n, buf);
        // As for links, the number goes into the same field as the SSF word and must be read after
        // it to take precedence.
        integer("SUB_SERVICE", rec.ssf, h);
        // DOWN is stored as 1 and UP as 2. Another word leaves the direction from Init unchanged.
        if (get("DIRECTION", CFG_TYPE_WORD, buf, h)) {
            if (is(buf, "DOWN"))
                rec.direction = 1;
            else if (is(buf, "UP"))
                rec.direction = 2;
            else
                say("MTP3 Route Config: Route %d DIRECTION unknown value [%s] - defaulted to DOWN\n", n, buf);
        }
        flag("ADJACENT_ROUTE", rec.adjacentRoute, h);
        flag("ADJACENT_CLUSTER", rec.adjacentCluster, h);
        point_code("OPC", rec.opc, h);
        char prefix[64];
        // Built once per route so that a warning about an out-of-range timer names the route it
        // belongs to.
        std::snprintf(prefix, sizeof prefix, "MTP3 Route Config: Route %d", n);
        timers(prefix, rec, kRouteTimers, h);
        const MgmtResult rc = Mtp3SetRouteCfg(static_cast<uint8_t>(board), &rec);
        if (rc != 0)
            set_failed("MTP3 Route Config:", rc);
        return true;
    });
}

// Board number: decimal digits, 1..8.
bool board_number(const char *text, uint16_t &out) {
    long long v;
    // The range is tested on the wide value before it is narrowed: 65537 is refused here, while
    // cut to 16 bits it would be 1. The null test must come first, because strlen needs a string.
    if (!text || std::strlen(text) > 5 || !cfgl::whole_number(text, false, v) || v < 1 || v > kMaxBoard)
        return false;
    // Written only on success, so a refused number leaves the caller's board as it was.
    out = static_cast<uint16_t>(v);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    say("\n%s: sample MTP3 configuration application version %s %s\n", argc > 0 ? argv[0] : "mtp3load", kVersion,
        kDate);
    // The options are settled before the library is opened, so a bad command line can return
    // without anything to release.
    if (!cfgl::load_options(argc, argv, [](const char *text) { return board_number(text, board); }, configFile))
        return usage();

    // From here on each way out has to call Mtp3MgmtTerm, and after a successful initcfg also
    // endcfg before it.
    const MgmtResult rc = Mtp3MgmtInit(static_cast<uint8_t>(board), kSrcEntity, 0);
    if (rc != 0) {
        say("Unable to open management library, error %d\n", rc);
        return 1;
    }
    say("--- Reading file %s\n", configFile.c_str());
    // Without the flush, a buffered stdout could show this line after text that went to stderr
    // later.
    std::fflush(stdout);
    if (initcfg(configFile.c_str()) != 0) {
        Mtp3MgmtTerm(static_cast<uint8_t>(board));
        return 1;
    }
    // Nothing else is sent when the general part fails. This call must also stay first because it
    // sets timerRes for the parts after it.
    if (doMtp3GenCfg() != 0) {
        endcfg();
        Mtp3MgmtTerm(static_cast<uint8_t>(board));
        return 1;
    }
    doMtp3LinkCfg();
    doMtp3NSapCfg();
    doMtp3LinkSetCfg();
    doMtp3RouteCfg();
    endcfg();
    Mtp3MgmtTerm(static_cast<uint8_t>(board));
    // The run can get this far with some sections missing on the board; exit status 1 tells a
    // calling script that the load was incomplete.
    return loadFailed ? 1 : 0;
}
