// boardcfg's trunk commands: the stored E1, T1 and J1 carrier configurations, their option
// commands and the configuration commands that send them to a trunk.
#include "boardcfg_cmds.h"

#include <strings.h>

#include <cstring>
#include <string>

namespace boardcfg {

namespace {

// Row kinds of an option table. kOptEnd stops the lookup and the display loops, so it must close
// each table; kOptReset rows are matched by name but not displayed.
enum OptType : int { kOptEnd = 0, kOptBit = 1, kOptValue = 2, kOptReset = 3 };

// One option name mapped onto a byte of CarrierConfig. Several bit rows may share a byte with
// different masks, while a value row takes the whole byte, so its byte number must not appear in
// another row of the same table.
struct CarrierOptionRow {
    const char *name;
    uint8_t byte;
    int type;     // OptType
    uint8_t mask; // a bit's mask, a value's maximum
};

// These codes pick the default column in t1e1_config_dflt and go out unchanged in the stream
// record that configure builds. T1 is 0, so a zero carrier means T1, not "unset".
constexpr uint8_t kE1 = 1, kT1 = 0, kJ1 = 0xA0;

// Stored options, one per carrier, shared by the option and configuration commands. They hold
// zeros until t1e1_cmd_init loads the defaults. Their addresses matter too: a reset finds its
// carrier by comparing against them.
CarrierConfig t1e1_e1cfg_opts, t1e1_t1cfg_opts, t1e1_j1cfg_opts;

// Keep the rows grouped by type, bits first and then values: t1e1_cfgopt_show prints a heading
// whenever the type changes, so a stray bit row among the values would repeat both headings.
const CarrierOptionRow t1e1_e1cfg_optset[] = {
    {"exze", 8, kOptBit, 0x01},   {"alm", 8, kOptBit, 0x02},    {"sa6sy", 8, kOptBit, 0x04},
    {"extiw", 8, kOptBit, 0x08},  {"axra", 9, kOptBit, 0x01},   {"crci", 9, kOptBit, 0x02},
    {"xcrci", 9, kOptBit, 0x04},  {"dcoxc", 9, kOptBit, 0x08},  {"almf", 9, kOptBit, 0x10},
    {"axs", 9, kOptBit, 0x20},    {"ebp", 9, kOptBit, 0x40},    {"dais", 10, kOptBit, 0x01},
    {"daxlt", 10, kOptBit, 0x02}, {"dxja", 10, kOptBit, 0x04},  {"dcf", 10, kOptBit, 0x08},
    {"cmipre", 10, kOptBit, 0x10}, {"afr", 10, kOptBit, 0x20},  {"xsis", 11, kOptBit, 0x01},
    {"xsif", 11, kOptBit, 0x02},  {"xs13", 11, kOptBit, 0x04},  {"xs15", 11, kOptBit, 0x08},
    {"swd", 13, kOptBit, 0x01},   {"asy4", 13, kOptBit, 0x02},  {"eqon", 18, kOptBit, 0x01},
    {"rlm", 18, kOptBit, 0x02},   {"clos", 18, kOptBit, 0x04},  {"scf", 18, kOptBit, 0x08},
    {"xp0", 14, kOptValue, 31},   {"xp1", 15, kOptValue, 31},   {"xp2", 16, kOptValue, 31},
    {"xp3", 17, kOptValue, 31},   {"ril", 19, kOptValue, 7},    {"slt", 20, kOptValue, 3},
    {"pcd", 21, kOptValue, 255},  {"pcr", 22, kOptValue, 255},  {"xy", 12, kOptValue, 31},
    {"idle", 25, kOptValue, 255}, {"reset", 0, kOptReset, 0},   {nullptr, 0, kOptEnd, 0},
};
static_assert(sizeof t1e1_e1cfg_optset / sizeof t1e1_e1cfg_optset[0] == 39, "38 E1 rows and the end row");

// Serves both T1 and J1, which differ in their store and defaults only. A row added here therefore
// appears in the option commands of both carriers.
const CarrierOptionRow t1e1_t1cfg_optset[] = {
    {"exze", 8, kOptBit, 0x01},    {"sraf", 8, kOptBit, 0x02},   {"ais3", 8, kOptBit, 0x04},
    {"ssc2", 8, kOptBit, 0x08},    {"rram", 8, kOptBit, 0x10},   {"los1", 8, kOptBit, 0x20},
    {"sjr", 8, kOptBit, 0x40},     {"axra", 9, kOptBit, 0x01},   {"crci", 9, kOptBit, 0x02},
    {"xcrci", 9, kOptBit, 0x04},   {"dcoxc", 9, kOptBit, 0x08},  {"dais", 10, kOptBit, 0x01},
    {"daxlt", 10, kOptBit, 0x02},  {"dxja", 10, kOptBit, 0x04},  {"dcf", 10, kOptBit, 0x08},
    {"cmipre", 10, kOptBit, 0x10}, {"crc", 10, kOptBit, 0x40},   {"eqon", 18, kOptBit, 0x01},
    {"rlm", 18, kOptBit, 0x02},    {"clos", 18, kOptBit, 0x04},  {"scf", 18, kOptBit, 0x08},
    {"mfbs", 18, kOptBit, 0x10},   {"mcsp", 23, kOptBit, 0x01},  {"ssp", 23, kOptBit, 0x02},
    {"xp0", 14, kOptValue, 31},    {"xp1", 15, kOptValue, 31},   {"xp2", 16, kOptValue, 31},
    {"xp3", 17, kOptValue, 31},    {"ril", 19, kOptValue, 7},    {"slt", 20, kOptValue, 3},
    {"pcd", 21, kOptValue, 255},   {"pcr", 22, kOptValue, 255},  {"xy", 12, kOptValue, 31},
    {"ssc", 24, kOptValue, 3},     {"idle", 25, kOptValue, 255}, {"reset", 0, kOptReset, 0},
    {nullptr, 0, kOptEnd, 0},
};
static_assert(sizeof t1e1_t1cfg_optset / sizeof t1e1_t1cfg_optset[0] == 37, "36 T1 rows and the end row");

// Default columns: bytes 8..25 of each carrier.
constexpr uint8_t kE1Default[18] = {0x0A, 0x71, 0, 0x0F, 0x1F, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x0A, 0x15, 0, 0, 0x55};
// Entry i lands in bytes[8 + i], as in the other two columns. For example the last entry, index
// 17, becomes byte 25, which the option tables call idle.
constexpr uint8_t kT1Default[18] = {0, 0x11, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x0A, 0x15, 0, 0, 0x55};
// Index 16 is byte 24, the ssc option, so a J1 reset gives ssc=$3 where a T1 reset gives ssc=$0.
constexpr uint8_t kJ1Default[18] = {0x40, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x0A, 0x15, 0, 3, 0x55};

// The first row is not a choice: cmdMatchName skips it when matching and prints its text as the
// list of choices in its error. The value beside a name is what configure stores, so "ccs" gives
// 3.
const NameTableRow t1e1_e1framing[] = {{-1, "ccs|cas|ccscrc|cascrc"}, {3, "ccs"}, {4, "cas"}, {5, "ccscrc"},
                                       {6, "cascrc"}, {0, nullptr}};
const NameTableRow t1e1_e1encoding[] = {{-1, "nozcs|hdb3"}, {1, "nozcs"}, {4, "hdb3"}, {0, nullptr}};
const NameTableRow t1e1_t1framing[] = {{-1, "d4|f4|esf|f72"}, {1, "d4"}, {7, "f4"}, {2, "esf"}, {8, "f72"}, {0, nullptr}};
const NameTableRow t1e1_t1encoding[] = {{-1, "nozcs|b7zs|b8zs"}, {1, "nozcs"}, {2, "b7zs"}, {3, "b8zs"}, {0, nullptr}};
// "false" and the end row both carry the value 0. That is harmless because cmdMatchName ends at
// the null name and pays no attention to the value.
const NameTableRow t1e1_loopmaster[] = {{-1, "true|false"}, {1, "true"}, {0, "false"}, {2, "monitor"}, {0, nullptr}};

const RequestRow kE1cfgRow = {kSwiApi, "swiConfigLocalStream", 0x13, "boardcfg-t1e1_cmd_e1cfg: successful send (dst=$%X)\n"};
// The J1 configuration command uses this row as well, so a J1 request also carries the t1cfg
// success text.
const RequestRow kT1cfgRow = {kSwiApi, "swiConfigLocalStream", 0x13, "boardcfg-t1e1_cmd_t1cfg: successful send (dst=$%X)\n"};

// Clears the whole configuration, then copies the carrier's column over bytes 8 to 25. Bytes 0 to
// 7 stay zero because configure fills them from its arguments. An unknown carrier code leaves
// everything zero.
void t1e1_config_dflt(uint8_t carrier, CarrierConfig &c) {
    std::memset(&c, 0, sizeof c);
    const uint8_t *column = carrier == kE1 ? kE1Default : carrier == kT1 ? kT1Default : carrier == kJ1 ? kJ1Default : nullptr;
    // One size serves all three columns because each is declared with 18 entries; a column of
    // another length would need its own size here.
    if (column)
        std::memcpy(c.bytes + 8, column, sizeof kE1Default);
}

// Applies one typed option to a store. It looks the name up in the table, checks that the token
// has the form the row type requires, and only then writes, so a refused option leaves the store
// as it was. Returns false after printing the reason, which makes options stop.
bool t1e1_cfgopt_param(CarrierConfig &store, const CarrierOptionRow *table, const CommandToken &t) {
    // The leading "!" is dropped for the lookup only; t.text keeps it, and the reset case below
    // depends on that.
    const bool clear = t.text[0] == '!';
    const char *name = clear ? t.text + 1 : t.text;
    const CarrierOptionRow *row = table;
    while (row->type != kOptEnd && std::strcmp(row->name, name) != 0)
        ++row;
    if (row->type == kOptEnd) {
        cmdPrintf("ERROR: Unknown option (%s)", name);
        return false;
    }
    switch (row->type) {
    case kOptBit:
        // A bit is given by its name alone. A token such as "exze=1" arrives as kNameValue and is
        // refused.
        if (t.kind != kWord) {
            cmdPrintf("ERROR: invalid option type [$%X] for %s", static_cast<unsigned>(t.kind), name);
            return false;
        }
        // Only the masked bit changes, since other options share the byte. With 0x0A stored,
        // "!alm" (mask 0x02) leaves 0x08, and "alm" brings back 0x0A.
        if (clear)
            store.bytes[row->byte] &= static_cast<uint8_t>(~row->mask);
        else
            store.bytes[row->byte] |= row->mask;
        return true;
    case kOptValue:
        // parse_word gives kNameValue only when a number follows the "=", so both "xp0" and
        // "xp0=abc" end here with the expected range.
        if (t.kind != kNameValue) {
            cmdPrintf("ERROR: expecting %s=<value> [0..$%X]", name, static_cast<unsigned>(row->mask));
            return false;
        }
        // For a value row the mask is the largest accepted value: xp0=31 passes and xp0=32 is
        // refused. The test must come before the cast to one byte, or pcd=256 would be stored as
        // 0.
        if (t.value > row->mask) {
            cmdPrintf("ERROR: Option %s value ($%X) out of range [0..$%X]", name, t.value, static_cast<unsigned>(row->mask));
            return false;
        }
        store.bytes[row->byte] = static_cast<uint8_t>(t.value);
        return true;
    default: // reset
        // Compares the full text, so "!reset" finds the row but is refused here: a reset has no
        // cleared form.
        if (std::strcmp(t.text, "reset") != 0) {
            cmdPrintf("ERROR: Unknown ALL option (%s)", t.text);
            return false;
        }
        // T1 and J1 share one option table, so the table can't tell which defaults apply; the
        // address of the store does. Calling this with a copy of a store would therefore end in
        // the error branch.
        if (&store == &t1e1_e1cfg_opts)
            t1e1_config_dflt(kE1, store);
        else if (&store == &t1e1_t1cfg_opts)
            t1e1_config_dflt(kT1, store);
        else if (&store == &t1e1_j1cfg_opts)
            t1e1_config_dflt(kJ1, store);
        else
            return cmdPrintf("ERROR: Unable to determine E1/T1/J1 mode"), false;
        return true;
    }
}

// Prints a store in table order, collecting items in pending and writing a line when it is full.
// The 27 E1 bits give three lines of eight and a rest of three, which is written when the VALUES
// heading starts.
void t1e1_cfgopt_show(const CarrierConfig &store, const CarrierOptionRow *table) {
    // kOptEnd is never the type of a displayed row, so the first bit or value row is sure to open
    // a heading.
    int group = kOptEnd, items = 0;
    std::string pending;
    // Does nothing while the type stays the same. On a change it must write the unfinished line
    // before the new heading and restart the item count, or leftover bits would appear among the
    // values.
    auto start_group = [&](int g, const char *heading) {
        if (group == g)
            return;
        if (!pending.empty())
            cmdPrintf("%s", pending.c_str());
        cmdPrintf(" ");
        cmdPrintf("%s", heading);
        pending = "  ";
        group = g;
        items = 0;
    };
    // Call it after the item has been appended, because it writes pending as it stands once
    // per_line items are in it.
    auto item_done = [&](int per_line) {
        if (++items % per_line == 0) {
            cmdPrintf("%s", pending.c_str());
            pending = "  ";
        }
    };
    for (const CarrierOptionRow *row = table; row->type != kOptEnd; ++row) {
        if (row->type == kOptBit) {
            start_group(kOptBit, "BIT OPTIONS:");
            // A cleared bit is shown with "!", the same form that clears it on input. With byte 8
            // at 0x0A, alm (0x02) prints after a space and exze (0x01) prints as "!exze".
            pending += (store.bytes[row->byte] & row->mask) ? " " : "!";
            std::string n = row->name;
            // Pads to at least eight characters without ever cutting a longer name, which would
            // merely push its line out of column.
            n.resize(n.size() < 8 ? 8 : n.size(), ' ');
            pending += n;
            item_done(8);
        } else if (row->type == kOptValue) {
            start_group(kOptValue, "VALUES:");
            char value[8];
            std::snprintf(value, sizeof value, "$%X", static_cast<unsigned>(store.bytes[row->byte]));
            std::string n = row->name;
            // The "=" is left out of this count, so an item is 12 characters wide: "xp0" and "$FF"
            // make 6, 5 spaces are added, and the "=" makes 12.
            const size_t used = n.size() + std::strlen(value);
            pending += n + "=" + value + std::string(used < 11 ? 11 - used : 0, ' ');
            item_done(4);
        }
    }
    // Writes the last unfinished line; pending is still empty only when the table had no bit or
    // value row.
    if (!pending.empty())
        cmdPrintf("%s", pending.c_str());
}

// T1 and J1 share their handlers, which tell them apart by the command word. The token keeps the
// case as typed, since find_row lowers only its own copy, hence strcasecmp. Renaming either J1
// command means changing it here, or it would act on the T1 store.
bool is_j1(const CommandLine &l) { return strcasecmp(l.tokens[0].text, "j1opt") == 0 || strcasecmp(l.tokens[0].text, "j1cfg") == 0; }

// The count includes the command word, so below 2 means no options were given and the store is
// displayed instead.
int options(CommandLine &l, CarrierConfig &store, const CarrierOptionRow *table, const char *carrier) {
    if (l.count < 2) {
        cmdPrintf("Currently stored %s optional parameters:", carrier);
        t1e1_cfgopt_show(store, table);
        return 0;
    }
    // Options apply from left to right and stop at the first refusal, without undoing earlier
    // ones: "exze bogus crci" sets exze, reports bogus and leaves crci alone.
    for (uint32_t i = 1; i < l.count; ++i)
        if (!t1e1_cfgopt_param(store, table, l.tokens[i]))
            break;
    return 0;
}

// Checks the arguments in order, then sends a copy of the stored options completed with them. Any
// bad argument prints a message and returns before something is sent. Words not typed are zeroed
// tokens with empty text, which match no name.
int configure(CommandLine &l, const CarrierConfig &store, uint8_t carrier, const RequestRow &row) {
    const bool e1 = carrier == kE1;
    const CommandToken *t = l.tokens;
    // Trunks count from 1. Zero must be refused because the subtraction for the stream record
    // below is unsigned and would wrap.
    if (t[1].kind != kNumber || t[1].value == 0)
        return cmdPrintf("Error: Expecting trunk number as first parameter"), 0;
    uint32_t framing = 0, encoding = 0, build_out = 0, master = 0;
    if (!cmdMatchName("framing", t[2].text, e1 ? t1e1_e1framing : t1e1_t1framing, &framing) ||
        !cmdMatchName("encoding", t[3].text, e1 ? t1e1_e1encoding : t1e1_t1encoding, &encoding))
        return 0;
    // Only T1 and J1 take a line build out. It sits in word 4 and moves the loop master to word 5;
    // for E1 the master is word 4 and build_out stays 0.
    if (!e1) {
        if (t[4].kind != kNumber || t[4].value > 3)
            return cmdPrintf("Error: Expecting line build out value of 0..3"), 0;
        build_out = t[4].value;
    }
    if (!cmdMatchName("local loop master", t[e1 ? 4 : 5].text, t1e1_loopmaster, &master))
        return 0;
    // Work on a copy, so the trunk's arguments don't end up in the stored options that later
    // commands reuse.
    CarrierConfig c = store;
    // Bytes 0 to 7 belong to the arguments and 8 upwards to the options. Clearing them first
    // leaves 3, 4, 6 and 7 at zero, as only four of them are filled below.
    std::memset(c.bytes, 0, 8);
    c.bytes[0] = static_cast<uint8_t>(framing);
    c.bytes[1] = static_cast<uint8_t>(encoding);
    c.bytes[2] = static_cast<uint8_t>(build_out);
    c.bytes[5] = static_cast<uint8_t>(master);
    // Each trunk takes four numbers, starting from 0: trunk 1 gives 0, trunk 2 gives 4 and trunk 3
    // gives 8.
    const SwiStreamRecord stream = {(t[1].value - 1) * 4, carrier, 0xC0};
    // The lambda refers to stream and c on this stack frame, so it must not be called after
    // configure returns.
    send_request(row, [&](void *r) { return qbswiConfigLocalStream(r, &stream, &c, sizeof c); });
    return 0;
}

} // namespace

// Expands to the leading strings of an initialiser list and ends with the BIT OPTIONS heading, so
// the lines that follow it in an array must be the bit names.
#define T1E1_OPT_HELP_HEAD                                                                                             \
    "where", "  <option> = bit setting or numeric value or RESET",                                                    \
        "             bit setting  : [!]<bit name> (use ! to clear an option)",                                        \
        "             numeric value: <name>=<value>", "             RESET        : reset options to default values",   \
        " ", "             [may set up to 15 options on single command line]", " ",                                    \
        "  (If no options specified then currently stored options displayed)", " ", "  BIT OPTIONS:"
// Help text is separate from the option table, so a new row must be added in both. The closing
// nullptr is what stops cmdShowHelp.
const char *const t1e1_e1opt_help[] = {T1E1_OPT_HELP_HEAD,
                                       "    EXZE  !ALM     SA6SY  !EXTIW  !AXRA    CRCI    XCRCI",
                                       "    DCOXC  AFR    !ALMF   !AXS    !EBP     DAIS    DAXLT",
                                       "    DXJA   DCF     CMIPRE !XSIS   !XSIF   !XS13   !XS15",
                                       "    SWD    ASY4    EQON    RLM     CLOS    SCF",
                                       " ",
                                       "  VALUES:",
                                       "    XP0=0..31      XP1=0..31       XP2=0..31       XP3=0..31",
                                       "    RIL=0..7       SLT=0..3        PCD=0..255      PCR=0..255",
                                       "    XY=0..31       IDLE=0..255",
                                       nullptr};
const char *const t1e1_t1opt_help[] = {T1E1_OPT_HELP_HEAD,
                                       "    EXZE   SRAF    CRC     AIS3    SSC2    RRAM    LOS1",
                                       "    SJR    AXRA    CRCI    XCRCI   DCOXC   DAIS    DAXLT",
                                       "    DXJA   DCF     CMIPRE  EQON    RLM     CLOS    SCF",
                                       "    MFBS   MCSP   SSP",
                                       " ",
                                       "  VALUES:",
                                       "    XP0=0..31      XP1=0..31       XP2=0..31       XP3=0..31",
                                       "    RIL=0..7       SLT=0..3        PCD=0..255      PCR=0..255",
                                       "    XY=0..31       SSC=0..3        IDLE=0..255",
                                       nullptr};
#undef T1E1_OPT_HELP_HEAD
const char *const t1e1_e1cfg_help[] = {"where", "  <trunk_num> = number of trunk to configure (1..n)",
                                       "  <framing>   = CCS | CAS | CCSCRC | CASCRC", "  <encoding>  = NOZCS | HDB3",
                                       "  <master>    = TRUE | FALSE", nullptr};
const char *const t1e1_t1cfg_help[] = {"where",
                                       "  <trunk_num> = number of trunk to configure (1..n)",
                                       "  <framing>   = D4 | F4 | ESF | F72",
                                       "  <encoding>  = NOZCS | B7ZS | B8ZS",
                                       "  <build_out> = 0(0 dB) | 1(-7.5 dB) | 2(-15 dB) | 3(-22.5 dB)",
                                       "  <master>    = TRUE | FALSE",
                                       nullptr};

// Loads the three default sets through the same path as a typed "reset". Run it before any trunk
// command; until then the stores are all zero, and a configuration command would send those zeros.
void t1e1_cmd_init() {
    // The kind can stay zero because the reset case looks at the text alone.
    CommandToken reset{};
    std::strcpy(reset.text, "reset");
    t1e1_cfgopt_param(t1e1_e1cfg_opts, t1e1_e1cfg_optset, reset);
    t1e1_cfgopt_param(t1e1_t1cfg_opts, t1e1_t1cfg_optset, reset);
    t1e1_cfgopt_param(t1e1_j1cfg_opts, t1e1_t1cfg_optset, reset);
}

int t1e1_cmd_e1opt(CommandLine &l) { return options(l, t1e1_e1cfg_opts, t1e1_e1cfg_optset, "E1"); }
// Also the J1 option command: both use the T1 table, and the word typed selects the store.
int t1e1_cmd_t1opt(CommandLine &l) {
    return is_j1(l) ? options(l, t1e1_j1cfg_opts, t1e1_t1cfg_optset, "J1") : options(l, t1e1_t1cfg_opts, t1e1_t1cfg_optset, "T1");
}
int t1e1_cmd_e1cfg(CommandLine &l) { return configure(l, t1e1_e1cfg_opts, kE1, kE1cfgRow); }
// For J1 both the store and the carrier code change, while the argument checks and the request row
// stay those of T1.
int t1e1_cmd_t1cfg(CommandLine &l) {
    return is_j1(l) ? configure(l, t1e1_j1cfg_opts, kJ1, kT1cfgRow) : configure(l, t1e1_t1cfg_opts, kT1, kT1cfgRow);
}

} // namespace boardcfg
