// boardcfg's switching commands: the switch and its clocks, half-duplex connections, patterns,
// samples and queries, and the communications ports of the local streams.
#include "boardcfg_cmds.h"

#include <cstring>

namespace boardcfg {

// Sends the switching commands to the board and prints what comes back. A command handler turns
// keywords and numbers into a record and passes it to send_request; a separate reply function
// later reads the answer as an array of words and prints it. Sample and query replies are printed
// with the bus, stream and slot their command saved in this variable and the next, so a reply has
// to be shown before another command overwrites them. The port listing is spread over four
// requests and replies, with a running count of free ports between them.
SwiTerminus saved_interm;
// Set by swi_cmd_query for its reply, but swi_cmd_port writes it as well, with the converted
// stream and the packed slot.
SwiTerminus saved_outterm;

namespace {

// Keyword tables.
const NameTableRow swi_userclockmap[] = {
    {-1, "a|b|nr1|nr2|net|osc|mvip|hmvip|sc2|sc4|sc8|-"},
    {8, "a"}, {9, "b"}, {0x0A, "nr1"}, {0x0B, "nr2"}, {4, "net"}, {1, "osc"}, {3, "mvip"}, {0x10, "hmvip"},
    {0x11, "sc2"}, {0x12, "sc4"}, {0x13, "sc8"}, {0, "-"}, {0, nullptr}};
// The values are sums of bits: 1 for a, 2 for b, and 4, 8 or 0x0C for the digits 2, 4 and 8. So
// "a8" is 1 | 0x0C, which is 0x0D.
const NameTableRow swi_clkoutsigs[] = {
    {-1, "a|b|2|4|8|ab|a2|a4|a8|b2|b4|b8|ab2|ab4|ab8|-"},
    {0, "-"}, {1, "a"}, {2, "b"}, {4, "2"}, {8, "4"}, {0x0C, "8"}, {3, "ab"}, {5, "a2"}, {9, "a4"}, {0x0D, "a8"},
    {6, "b2"}, {0x0A, "b4"}, {0x0E, "b8"}, {7, "ab2"}, {0x0B, "ab4"}, {0x0F, "ab8"}, {0, nullptr}};
// "-" is 3 because 0 already stands for 8k.
const NameTableRow swi_netrefspeed[] = {{-1, "8k|15m|20m|-"}, {3, "-"}, {0, "8k"}, {1, "15m"}, {2, "20m"}, {0, nullptr}};
const NameTableRow swi_nroutsigs[] = {{-1, "nr1|nr2|nr12|-"}, {1, "nr1"}, {2, "nr2"}, {3, "nr12"}, {0, "-"}, {0, nullptr}};
// The short and long spellings share their values, so "h" and "h100" give the same result.
const NameTableRow swi_userbusmap[] = {{-1, "h100|local"}, {0, "h"}, {1, "l"}, {0, "h100"}, {1, "local"}, {0, nullptr}};
// The trunk words all map to 1, the same as local. After the match swi_cmd_port cannot tell E1, T1
// and local apart, and treats the stream as a trunk number for each of them.
const NameTableRow swi_portbusmap[] = {{-1, "h100|local|e1|t1|j1"}, {0, "h"}, {1, "l"}, {1, "e"}, {1, "t"},
                                       {1, "j"}, {0, "h100"}, {1, "local"}, {1, "e1"}, {1, "t1"}, {1, "j1"},
                                       {0, nullptr}};
// Holds just the speeds a user may type. Values 4 and 5, for high speed links and hyperchannels,
// are set by swi_cmd_port from the form of the slot.
const NameTableRow swi_userspeedmap[] = {{-1, "64|56|48"}, {1, "64"}, {2, "56"}, {3, "48"}, {0, nullptr}};

// Display tables.
const NameTableRow swi_clocktype[] = {{-1, "[$%08lX]"}, {0, "STD"}, {1, "MC1"}, {2, "MC2"}, {3, "MC3"},
                                      {4, "MC4"}, {5, "H100"}, {6, "H100_MC1"}, {0, nullptr}};
// Uses the numbers of swi_userclockmap, so a clock set with "nr1", 0x0A, is shown as NETREF.
const NameTableRow swi_clocksource[] = {
    {-1, "[$%08lX]"}, {0, "NOT DRIVEN"}, {1, "INTERNAL OSC"}, {2, "SEC8K"}, {3, "MAIN"}, {4, "NETWORK"},
    {5, "8KREF"}, {6, "MC1_LEFT"}, {7, "MC1_RIGHT"}, {8, "H100"}, {9, "H100_B"}, {0x0A, "NETREF"},
    {0x0B, "NETREF_2"}, {0x10, "HMVIP"}, {0x11, "SC-Bus 2 MHz"}, {0x12, "SC-Bus 4 MHz"}, {0x13, "SC-Bus 8 MHz"},
    {0, nullptr}};
// Has the same bits as swi_clkoutsigs: output signals "a8", 0x0D, appear here as MASTER A & SC8.
const NameTableRow swi_clockmode[] = {
    {-1, "[$%08lX]"}, {0, "SLAVE"}, {1, "MASTER A"}, {2, "MASTER B"}, {4, "MASTER SC2"}, {8, "MASTER SC4"},
    {0x0C, "MASTER SC8"}, {3, "MASTER A & B"}, {5, "MASTER A & SC2"}, {9, "MASTER A & SC4"},
    {0x0D, "MASTER A & SC8"}, {6, "MASTER B & SC2"}, {0x0A, "MASTER B & SC4"}, {0x0E, "MASTER B & SC8"},
    {7, "MASTER A & B & SC2"}, {0x0B, "MASTER A & B & SC4"}, {0x0F, "MASTER A & B & SC8"}, {0, nullptr}};
const NameTableRow swi_autofallback[] = {{-1, "[$%08lX]"}, {0, "DISABLED"}, {1, "ENABLED"}, {0, nullptr}};
const NameTableRow swi_fallbackocc[] = {{-1, "[$%08lX]"}, {0, "NO"}, {1, "YES"}, {0, nullptr}};
const NameTableRow swi_clockstatus[] = {{-1, "[$%08lX]"}, {0, "GOOD"}, {1, "BAD"}, {2, "UNKNOWN"}, {0, nullptr}};
// 0xF0 marks a stream that the capabilities display leaves out, and 0xA1 is the device that the
// port commands address.
const NameTableRow swi_connectmap[] = {{-1, "[$%12X]"},
                                       {0, "FIXED T1 FRAMER"},
                                       {1, "FIXED E1 FRAMER"},
                                       {0xA0, "T1/E1 TRUNK    "},
                                       {0xA1, "COMM PROCESSOR "},
                                       {0xF0, "NOT CONNECTED  "},
                                       {0, nullptr}};
const NameTableRow swi_busmap[] = {{-1, "[$%02X]"}, {0, "H100 "}, {1, "LOCAL"}, {0, nullptr}};
const NameTableRow swi_modemap[] = {{-1, "[$%04X]"}, {0, "DISABLE"}, {1, "PATTERN"}, {2, "CONNECT"}, {3, "FR CONN"},
                                    {0, nullptr}};
// The names are padded to equal width to keep the columns of the port listing aligned.
const NameTableRow swi_speedmap[] = {{-1, "[0x%02X]"}, {1, "64 Kb "}, {2, "56 Kb "}, {3, "48 Kb "},
                                     {4, "HSL   "}, {5, "Hyper."}, {0, nullptr}};

// The request rows.
#define SWI_ROW(name, reply, handler) {kSwiApi, name, reply, "boardcfg-" handler ": successful send (dst=$%X)\n"}
// The numbers in these rows are the reply codes. The last argument is pasted into the trace text,
// so it must be a string literal.
const RequestRow kCapsRow = SWI_ROW("swiGetSwitchCaps", 0x07, "swi_cmd_caps");
const RequestRow kClockRow = SWI_ROW("swiConfigBoardClock", 0x0E, "swi_cmd_clock");
const RequestRow kNetrefRow = SWI_ROW("swiConfigNetrefClock", 0x0B, "swi_cmd_netref");
const RequestRow kGetClockRow = SWI_ROW("swiGetBoardClock", 0x0C, "swi_cmd_getclock");
const RequestRow kEnableRow = SWI_ROW("swiEnableSwitch", 0x02, "swi_cmd_enable");
const RequestRow kDisableRow = SWI_ROW("swiDisableSwitch", 0x01, "swi_cmd_disable");
const RequestRow kResetRow = SWI_ROW("swiResetSwitch", 0x08, "swi_cmd_reset");
const RequestRow kStatusRow = SWI_ROW("swiXGetStatus", 0x80, "swi_cmd_status");
const RequestRow kConnectRow = SWI_ROW("swiMakeConnection", 0x05, "swi_cmd_connect");
const RequestRow kPatternRow = SWI_ROW("swiSendPattern", 0x0A, "swi_cmd_pattern");
const RequestRow kBreakRow = SWI_ROW("swiDisableOutput", 0x03, "swi_cmd_break");
const RequestRow kSampleRow = SWI_ROW("swiSampleInput", 0x09, "swi_cmd_sample");
const RequestRow kQueryRow = SWI_ROW("swiGetOutputState", 0x04, "swi_cmd_query");
const RequestRow kPortRow = SWI_ROW("swiConfigLocalTimeslot", 0x15, "swi_cmd_port");
// Has the same call name and reply code as kPortRow; the trace text is what tells the two commands
// apart.
const RequestRow kSpeedRow = SWI_ROW("swiConfigLocalTimeslot", 0x15, "swi_cmd_speed");
// The reply code is 0 here because swi_cmd_ports sets the expected reply itself after its last
// send.
const RequestRow kPortsRow = SWI_ROW("swiGetLocalStreamInfo", 0, "swi_cmd_ports"); // four sends, then awaited
#undef SWI_ROW

// Slot value for a high speed link. Its top bit is clear, which keeps it distinct from a
// hyperchannel slot, where that bit is set.
constexpr uint32_t kHsl = 0x7FFFFFFF;
constexpr uint32_t kLocalStreamInfo = 0x14;

// A signed 32-bit word as the %ld of the board's 32-bit host printed it.
long sl(uint32_t w) { return static_cast<int32_t>(w); }
// The %lX formats take an unsigned long, which may be wider than the 32-bit reply word, so the
// word is widened before it is passed on.
unsigned long ul(uint32_t w) { return w; }
std::string name(uint32_t v, const NameTableRow *t) { return cmdValueName(v, t); }

// A bus keyword and the stream and slot numbers of three tokens.
bool terminus(const CommandLine &l, int first, const char *label, SwiTerminus &t) {
    // Reads three tokens starting at first, and relies on the caller for their presence. If the
    // bus word is not matched, t keeps its old contents.
    uint32_t bus = 0;
    if (!cmdMatchName(label, l.tokens[first].text, swi_userbusmap, &bus))
        return false;
    // For "connect h 0 5 l 4 9" the call with first = 1 gives bus 0, stream 0, slot 5, and the
    // call with first = 4 gives bus 1, stream 4, slot 9.
    t = {bus, l.tokens[first + 1].value, l.tokens[first + 2].value};
    return true;
}

// Carried from one stream's reply to the next by swi_cmd_ports_reply, which resets it at stream 1
// and prints it at stream 4.
int free_ports = 0;

} // namespace

const char *const swi_clock_help[] = {
    "where",
    "  <source>           = A | B | NR1 | NR2 | NET=<network> |",
    "                       OSC | SEC8K | MVIP | -",
    "  <network>          = 1..n (where n is maximum network available)",
    "  <outsigs>          = A | B | - (None)",
    "  <netref speed>     = 8K | 15M | 20M | - (None)",
    " ",
    "<FALLBACK> = <fallback source>[=<fallback network>]",
    "where",
    "  <fallback source>  = A | B | NR1 | NR2 | NET=<fallback network> | OSC",
    "  <fallback network> = 1..n (where n is maximum network available)",
    nullptr};
const char *const swi_netref_help[] = {
    "where",
    "  <network>      = 1..n (where n is maximum network available)",
    "  <outsigs>      = NR1 | NR2 | NR12 | - (None)",
    "  <netref speed> = 8K | 15M | 20M    [DEFAULT 8KHz]",
    nullptr};

// Expands to several literals separated by commas, so each becomes its own line in the help arrays
// that share the text.
#define SWI_INPUT_LINES                                                                                                \
    "  <inbus>     = H (H.100/H.110) | L (local bus)", "  <instream>  = inbound stream # : 0-31(Hbus), 0..n(Local)",   \
        "  <inslot>    = inbound timeslot : 0-127(Hbus), 0-127(Local)"
#define SWI_OUTPUT_LINES                                                                                               \
    "  <outbus>    = H (H.100/H.110) | L (local bus)", "  <outstream> = outbound stream #: 0-31(Hbus), 0..n(Local)",  \
        "  <outslot>   = outbound timeslot: 0-127(Hbus), 0-127(Local)"
const char *const swi_connect_help[] = {"where", SWI_INPUT_LINES, SWI_OUTPUT_LINES, nullptr};
const char *const swi_pattern_help[] = {"where", SWI_OUTPUT_LINES, "  <pattern>   = pattern to issue : 0-255", nullptr};
const char *const swi_output_help[] = {"where", SWI_OUTPUT_LINES, nullptr};
const char *const swi_sample_help[] = {"where", SWI_INPUT_LINES, nullptr};
#undef SWI_INPUT_LINES
#undef SWI_OUTPUT_LINES
const char *const swi_port_help[] = {
    "where",
    "  <portnum>   = communications port number to connect with",
    "  <bus>       = H (H.100/H.110) | L (local bus) | E (E1) | T (T1) | J (J1)",
    "  <outstream> = outbound stream #: 0-31(Hbus), 0..n(Local)",
    "                [<outstream> = trunk # (1..n) if <bus>=E1|T1|J1]",
    "  <slot>      = inbound and outbound timeslot: 0-127(Hbus), 0-127(Local)",
    "                [if <bus>=E1 <slot>=1..31|*, if <bus>=T1|J1 <slot>=0..23|*]",
    "                [if <bus>=E1|T1|J1 then <slot>=1-31(E1), 0-23(T1/J1)]",
    "                [if <bus>=E1|T1|J1 then <slot>=* for high speed link]",
    "  <max slot>  = specify to define a hyperchannel",
    "                (contiguous set of timeslots assigned to a single port)",
    "  <speed>     = 56 | 48 (specify to change from default 64 Kb speed)",
    "                NOTE: hyperchannel speed is always 64 Kb * number of slots",
    "                NOTE: high speed link speed = 1984 Kb (E1); 1536 Kb (T1|J1)",
    nullptr};
const char *const swi_speed_help[] = {"where", "  <portnum>   = communications port number to set speed for",
                                      "  <speed>     = 56 | 48 | 64 (speed of connection [in  Kb])", nullptr};

// --- switch and clock ---

int swi_cmd_caps(CommandLine &) { return send_request(kCapsRow, qbswiGetSwitchCaps), 0; }
// Requests without a record need no lambda: the call itself is passed to send_request.
int swi_cmd_getclock(CommandLine &) { return send_request(kGetClockRow, qbswiGetBoardClock), 0; }
int swi_cmd_enable(CommandLine &) { return send_request(kEnableRow, qbswiEnableSwitch), 0; }
int swi_cmd_disable(CommandLine &) { return send_request(kDisableRow, qbswiDisableSwitch), 0; }
int swi_cmd_reset(CommandLine &) { return send_request(kResetRow, qbswiResetSwitch), 0; }
int swi_cmd_status(CommandLine &) { return send_request(kStatusRow, qbswiXGetStatus), 0; }

// Takes the source, the output signals, and optionally a netref speed and a fallback source. The
// optional words are positional, so a fallback can be given only after a speed.
int swi_cmd_clock(CommandLine &l) {
    SwiClockConfig c = {36, 5, 0, 0, 0, 0, 0, 0, 0};
    if (!cmdMatchName("clock source", l.tokens[1].text, swi_userclockmap, &c.source))
        return 0;
    // 4 is "net", the one source that needs a number with it, so a bare "net" is refused and
    // "net=2" gives network 2.
    if (c.source == 4) {
        if (l.tokens[1].kind != kNameValue)
            return cmdPrintf("ERROR: Expecting NET=<network>"), 0;
        c.network = l.tokens[1].value;
    }
    if (!cmdMatchName("output signals", l.tokens[2].text, swi_clkoutsigs, &c.outsigs))
        return 0;
    if (l.count >= 4 && !cmdMatchName("netref speed", l.tokens[3].text, swi_netrefspeed, &c.netref_speed))
        return 0;
    // Kept out of the record until it is known that a fallback was really asked for.
    uint32_t fallback = 0, fallback_net = 0;
    if (l.count >= 5) {
        if (!cmdMatchName("fallback source", l.tokens[4].text, swi_userclockmap, &fallback))
            return 0;
        if (fallback == 4) {
            if (l.tokens[4].kind != kNameValue)
                return cmdPrintf("ERROR: Expecting NET=<fallback network>"), 0;
            fallback_net = l.tokens[4].value;
        }
    }
    // "-" maps to 0, the same as leaving the word out, so in both cases the fallback words stay
    // zero. With "osc" the flag is set and the source becomes 1.
    if (fallback != 0) {
        c.fallback = 1;
        c.fallback_source = fallback;
        c.fallback_network = fallback_net;
    }
    send_request(kClockRow, [&](void *r) { return qbswiConfigBoardClock(r, &c); });
    return 0;
}

int swi_cmd_netref(CommandLine &l) {
    // The speed starts at 0, which is 8k, so leaving out the last word gives the default named in
    // the help.
    SwiNetrefConfig c = {16, l.tokens[1].value, 0, 0};
    if (!cmdMatchName("output signals", l.tokens[2].text, swi_nroutsigs, &c.outsigs))
        return 0;
    if (l.count >= 4 && !cmdMatchName("netref speed", l.tokens[3].text, swi_netrefspeed, &c.speed))
        return 0;
    send_request(kNetrefRow, [&](void *r) { return qbswiConfigNetrefClock(r, &c); });
    return 0;
}

// The figures are printed from word 5 on; the words before it are not used here. The layout is
// fixed by position, so the indexes must follow the reply format.
void swi_cmd_caps_reply(const SwitchReply *r) {
    cmdPrintf("H.100/H.110 Switching Capabilities:");
    cmdPrintf("===================================");
    cmdPrintf("    dvrrevision = $%lX", ul(r[5]));
    cmdPrintf("         domain = $%lX", ul(r[6]));
    cmdPrintf("        routing = $%lX", ul(r[7]));
    cmdPrintf("       blocking = $%lX", ul(r[8]));
    cmdPrintf("     swstandard = $%lX", ul(r[9]));
    cmdPrintf("  swstdrevision =  %ld", sl(r[10]));
    cmdPrintf("     hwstandard = $%lX", ul(r[11]));
    cmdPrintf("  hwstdrevision =  %ld", sl(r[12]));
    cmdPrintf("numlocalstreams = $%lX", ul(r[13]));
    // Without local streams there are no pairs to list, so the second heading is left out as well.
    if (r[13] == 0)
        return;
    cmdPrintf("%s", "");
    cmdPrintf("Local Stream Capabilities:");
    cmdPrintf("  Stream # Device ID       Timeslots");
    cmdPrintf("  ======== =============== =========");
    // qbswiReply has checked that the reply holds every pair the count announces.
    for (uint32_t i = 0; i < r[13]; ++i) {
        // The pairs follow the count: stream 0 has its slots in r[14] and its device in r[15],
        // stream 1 uses r[16] and r[17].
        const uint32_t slots = r[14 + 2 * i], device = r[15 + 2 * i];
        // Streams that are not connected are skipped, but the index still advances, so the printed
        // numbers stay the real stream numbers and may have gaps.
        if (device != 0xF0)
            cmdPrintf("  %3ld      %s %ld", static_cast<long>(i), name(device, swi_connectmap).c_str(), sl(slots));
    }
}

// The display begins at word 6, one word later than in the capabilities and status replies.
void swi_cmd_getclock_reply(const SwitchReply *r) {
    cmdPrintf("       Clock Type: %s", name(r[6], swi_clocktype).c_str());
    cmdPrintf("     Clock Source: %s", name(r[7], swi_clocksource).c_str());
    cmdPrintf("          Network: %ld", sl(r[8]));
    // Prints an empty line; passing the text through %s avoids an empty format string.
    cmdPrintf("%s", "");
    cmdPrintf("       Clock Mode: %s", name(r[9], swi_clockmode).c_str());
    cmdPrintf("    Auto Fallback: %s", name(r[10], swi_autofallback).c_str());
    cmdPrintf("Fallback Occurred: %s", name(r[11], swi_fallbackocc).c_str());
    cmdPrintf("   Clock Status A: %s", name(r[12], swi_clockstatus).c_str());
    cmdPrintf("   Clock Status B: %s", name(r[13], swi_clockstatus).c_str());
    cmdPrintf("  Status Netref 1: %s", name(r[14], swi_clockstatus).c_str());
    cmdPrintf("  Status Netref 2: %s", name(r[15], swi_clockstatus).c_str());
}

void swi_cmd_status_reply(const SwitchReply *r) {
    // 2 is the one value shown as disabled; any other number in this word is displayed as ENABLED.
    cmdPrintf(r[5] == 2 ? "H.100/H.110 Switch State: DISABLED" : "H.100/H.110 Switch State: ENABLED");
    cmdPrintf("%s", "");
    cmdPrintf("     Clock Source: %s", name(r[6], swi_clocksource).c_str());
    cmdPrintf("          Network: %ld", sl(r[7]));
    cmdPrintf("    NETREF Source: %s", name(r[8], swi_clocksource).c_str());
}

// --- connections and ports ---

int swi_cmd_connect(CommandLine &l) {
    SwiTerminus in, out;
    // The input side is parsed first, and a bad word on either side ends the command before
    // anything is sent.
    if (!terminus(l, 1, "inbus", in) || !terminus(l, 4, "outbus", out))
        return 0;
    send_request(kConnectRow, [&](void *r) { return qbswiMakeConnection(r, &in, &out, 1); });
    return 0;
}

int swi_cmd_pattern(CommandLine &l) {
    SwiTerminus out;
    if (!terminus(l, 1, "outbus", out))
        return 0;
    // A pattern is a single byte, so just the low eight bits of the number are kept.
    const uint8_t pattern = static_cast<uint8_t>(l.tokens[4].value);
    send_request(kPatternRow, [&](void *r) { return qbswiSendPattern(r, &pattern, &out, 1); });
    return 0;
}

int swi_cmd_break(CommandLine &l) {
    SwiTerminus out;
    if (!terminus(l, 1, "outbus", out))
        return 0;
    send_request(kBreakRow, [&](void *r) { return qbswiDisableOutput(r, &out, 1); });
    return 0;
}

int swi_cmd_sample(CommandLine &l) {
    // Parsed straight into the saved variable, because the reply printer takes the bus, stream and
    // slot from there.
    if (!terminus(l, 1, "inbus", saved_interm))
        return 0;
    // The lambda captures nothing, since the saved terminus is not a local variable and outlives
    // this call.
    send_request(kSampleRow, [](void *r) { return qbswiSampleInput(r, &saved_interm, 1); });
    return 0;
}

int swi_cmd_query(CommandLine &l) {
    // Saved for swi_cmd_query_reply, which takes the output side of its line from here and not
    // from the reply.
    if (!terminus(l, 1, "outbus", saved_outterm))
        return 0;
    send_request(kQueryRow, [](void *r) { return qbswiGetOutputState(r, &saved_outterm, 1); });
    return 0;
}

// The slot word selects the kind of port: "*" is a high speed link, "lo-hi" a hyperchannel, and a
// plain number a single timeslot. The bus, stream and slot are stored once, with no separate input
// and output values.
int swi_cmd_port(CommandLine &l) {
    // The speed starts at 1, 64 Kb, and stays so for a single slot unless a speed word follows.
    SwiPortRecord p = {l.tokens[1].value, 1, 0, l.tokens[3].value, 0};
    if (!cmdMatchName("bus", l.tokens[2].text, swi_portbusmap, &p.bus))
        return 0;
    // Token 5, the speed word, is present.
    const bool fifth = l.count >= 6;
    const char *slot = l.tokens[4].text;
    if (std::strcmp(slot, "*") == 0) {
        // On the H.100 bus "*" has no meaning, so bus 1 is required.
        if (p.bus != 1)
            return cmdPrintf("Error: timeslot * (HSL) only supported for E1|T1|J1 ports"), 0;
        p.speed = 4;
        p.slot = kHsl;
        if (fifth)
            return cmdPrintf("Error: <speed> not applicable to high speed link (HSL)"), 0;
    } else if (std::strchr(slot, '-')) {
        uint32_t lo = 0, hi = 0;
        if (!cmdParseRange(slot, &lo, &hi))
            return cmdPrintf("Error: Unknown <slot> value [%s] for port %u. Expecting numeric timeslot | range | *",
                             slot, p.port),
                   0;
        p.speed = 5;
        // The top bit marks a range, the first slot sits above bit 16 and the last slot in the low
        // half: "3-7" becomes 0x80030007. swi_cmd_ports_reply unpacks the same layout.
        p.slot = 0x80000000u | lo << 16 | hi;
    } else {
        p.slot = l.tokens[4].value;
    }
    if (fifth) {
        // The "*" form with a speed word has returned already, so this catches the same value
        // typed as a plain number.
        if (p.slot == kHsl)
            return cmdPrintf("Error: <speed> not applicable to high speed link (HSL)"), 0;
        // The speed of a hyperchannel follows from its number of slots; a keyword match here would
        // replace the 5 that marks it.
        if (p.slot & 0x80000000u)
            return cmdPrintf("Error: <speed> not applicable to hyperchannels"), 0;
        if (!cmdMatchName("speed", l.tokens[5].text, swi_userspeedmap, &p.speed))
            return 0;
    }
    if (p.bus == 1) {
        // Trunk n is local stream 4 (n - 1): there is no trunk 0.
        if (p.stream == 0)
            return cmdPrintf("Error: <outstream> on the local bus is a trunk number (1..n)"), 0;
        // Trunk 1 becomes stream 0 and trunk 2 becomes stream 4. Streams on the H.100 bus are sent
        // as typed.
        p.stream = (p.stream - 1) * 4;
    }
    // Holds the converted stream and packed slot, not the typed words.
    saved_outterm = {p.bus, p.stream, p.slot};
    // The port and speed commands make the same call on the same device; the last number, 0xC6
    // here and 0xCA there, is what separates them.
    const SwiPortDevice dev = {0, 0, 0xA1, 0xC6};
    send_request(kPortRow, [&](void *r) { return qbswiConfigLocalTimeslot(r, &dev, &p, sizeof p); });
    return 0;
}

int swi_cmd_speed(CommandLine &l) {
    // Only the port and the speed are filled in; the other words are sent as zero.
    SwiPortRecord p = {l.tokens[1].value, 0, 0, 0, 0};
    if (!cmdMatchName("speed", l.tokens[2].text, swi_userspeedmap, &p.speed))
        return 0;
    const SwiPortDevice dev = {0, 0, 0xA1, 0xCA};
    send_request(kSpeedRow, [&](void *r) { return qbswiConfigLocalTimeslot(r, &dev, &p, sizeof p); });
    return 0;
}

// Asks for local streams 1 to 4 in turn. A reply describes 32 ports, so the four together cover
// ports 1 to 128.
int swi_cmd_ports(CommandLine &) {
    for (uint32_t stream = 1; stream <= 4; ++stream) {
        const SwiStreamRecord q = {stream, 0xA1, 0xCB};
        // A failed send ends the command before the expectation below is set, so it does not ask
        // for four replies after a partial series.
        if (!send_request(kPortsRow, [&](void *r) { return qbswiGetLocalStreamInfo(r, &q, 0, 0); }))
            return 0;
    }
    // Set by hand once the whole series is out, as four replies belong to this one command.
    expect_reply = kLocalStreamInfo;
    expect_count = 4;
    return 0;
}

void swi_cmd_sample_reply(const SwitchReply *r) {
    // The sample is the single byte at offset 20, the start of word 5. Reading it through a byte
    // pointer gives the same byte whatever the byte order of the host.
    const uint8_t sample = reinterpret_cast<const uint8_t *>(r)[20];
    cmdPrintf("  sample(%s - %d:%d) >> [$%02X]", name(saved_interm.bus, swi_busmap).c_str(),
              static_cast<int>(saved_interm.stream), static_cast<int>(saved_interm.slot), sample);
}

namespace {

// One output line of the query display.
void swi_cmd_show_channels(const SwitchReply *r, const SwiTerminus &out) {
    // The mode and pattern are single bytes at offsets 32 and 33, just after the word r[7], so
    // they are read as bytes and not as words.
    const uint8_t *b = reinterpret_cast<const uint8_t *>(r);
    const uint8_t mode = b[32], pattern = b[33];
    // A disabled output prints no line, so the query shows its heading alone.
    if (mode == 0)
        return;
    if (mode == 1) {
        // A pattern has no input side, so the input columns are left blank and the pattern byte is
        // shown.
        cmdPrintf("                       %s  %s %4ld  :%4ld      $%02X", name(mode, swi_modemap).c_str(),
                  name(out.bus, swi_busmap).c_str(), sl(out.stream), sl(out.slot), pattern);
        return;
    }
    // The input side comes from the reply and the output side from the saved terminus. The pattern
    // column shows a fixed $FF in these modes, not the byte from the reply.
    cmdPrintf("%s %4ld  :%4ld      %s  %s %4ld  :%4ld      $%02X", name(r[5], swi_busmap).c_str(), sl(r[6]), sl(r[7]),
              name(mode, swi_modemap).c_str(), name(out.bus, swi_busmap).c_str(), sl(out.stream), sl(out.slot), 0xFF);
}

} // namespace

void swi_cmd_query_reply(const SwitchReply *r) {
    cmdPrintf("----- Input ---------           ----- Output --------");
    cmdPrintf(" Bus  Stream:Timeslot   Mode     Bus  Stream:Timeslot  Pattern");
    cmdPrintf("===== ===============  =======  ===== ===============  =======");
    swi_cmd_show_channels(r, saved_outterm);
}

void swi_cmd_ports_reply(const SwitchReply *r) {
    const uint32_t stream = r[5], device = r[6], parameter = r[7];
    // The stream number is used below to compute port numbers and to pick the first and last
    // reply, so anything outside 1 to 4 is refused first.
    if (device != 0xA1 || parameter != 0xCB || stream < 1 || stream > 4) {
        cmdPrintf("Invalid response to the local stream query: device $%X, parameter $%X, stream $%X", device, parameter,
                  stream);
        return;
    }
    // The heading and the reset of the count hang on stream 1, so the table and its total come out
    // right only if the replies are handled in the order of the requests.
    if (stream == 1) {
        free_ports = 0;
        cmdPrintf("           ----- Input ---------  ----- Output --------");
        cmdPrintf("Port Speed  Bus  Stream:Timeslot   Bus  Stream:Timeslot");
        cmdPrintf("==== ===== ===== ===============  ===== ===============");
    }
    for (uint32_t i = 0; i < 32; ++i) {
        // An entry has seven words starting at r[8]: bus, stream and slot of the input, the same
        // three of the output, then the speed. The last entry ends at r[231], so the reply must
        // hold 232 words.
        const SwitchReply *e = r + 8 + 7 * i;
        // Ports are numbered on across the streams: the first entry of stream 2 is port 33 and the
        // last of stream 4 is port 128.
        const int port = static_cast<int>((stream - 1) * 32 + i + 1);
        const uint32_t speed = e[6];
        // Speed 0 marks an unused port, which is counted and gets no line.
        if (speed == 0) {
            ++free_ports;
        } else if (speed <= 3) {
            cmdPrintf("%4d %s %s %4ld  :%4ld      %s %4ld  :%4ld", port, name(speed, swi_speedmap).c_str(),
                      name(e[0], swi_busmap).c_str(), sl(e[1]), sl(e[2]), name(e[3], swi_busmap).c_str(), sl(e[4]),
                      sl(e[5]));
        } else if (speed <= 5) {
            // Speeds 4 and 5 hold a slot range in one word. The mask 0x7FFF drops the marker bit
            // after the shift, so 0x80030007 is shown as 3-7.
            cmdPrintf("%4d %s %s %4ld  :%3ld-%3ld   %s %4ld  :%3ld-%3ld", port, name(speed, swi_speedmap).c_str(),
                      name(e[0], swi_busmap).c_str(), sl(e[1]), static_cast<long>(e[2] >> 16 & 0x7FFF),
                      static_cast<long>(e[2] & 0xFFFF), name(e[3], swi_busmap).c_str(), sl(e[4]),
                      static_cast<long>(e[5] >> 16 & 0x7FFF), static_cast<long>(e[5] & 0xFFFF));
        } else {
            // Ends this reply at once: its remaining ports are neither listed nor counted, and in
            // stream 4 the closing total is not printed either.
            cmdPrintf("Error: Unknown speed [0x%X]", speed);
            return;
        }
    }
    // The last stream closes the listing, when the count has been carried through the replies
    // before it.
    if (stream == 4) {
        cmdPrintf("%s", "");
        cmdPrintf("%d ports not currently in use.", free_ports);
    }
}

} // namespace boardcfg
