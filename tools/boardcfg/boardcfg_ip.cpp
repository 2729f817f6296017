// boardcfg's IP commands: the mate address, the stored interface options and the creation of an
// interface, routes, Ethernet tracing and the Ethernet port settings.
#include "boardcfg_cmds.h"

#include "brdip.h"

#include <cctype>
#include <cstring>

namespace boardcfg {

namespace {

// Turns the words of an IP command into a record and sends it as a request to the IP interface. A
// handler checks its tokens in order, prints a message and sends nothing when one is bad, and
// otherwise passes send_request a row of texts and codes with a lambda that makes the actual call.
// Handlers return 0 whether or not a request went out. The state kept between commands is this one
// record: ip_cmd_init must load its defaults first, ip_cmd_ifopt shows or edits it, and
// ip_cmd_ifcreate sends a copy, so an option affects interfaces created after it was set.
IfaceConfigRecord ip_iface_opts;

// A row with a null name ends a table, because 0 is also a real value here. The -1 row is not a
// value: in a display table it holds the format for numbers without a name, in a keyword table the
// list of words to expect.
const NameTableRow ip_enabled_name[] = {{-1, "[0x%02X]"}, {0, "DISABLED"}, {1, "ENABLED "}, {0, nullptr}};
// The numbers are the bits that go into the record's mask, so they must agree with the ids in
// kOptions. dhcp has no row there: ifopt finds the word but then reports 0x4 as an unknown ID, and
// DHCP is chosen through ifcreate instead.
const NameTableRow ip_cmd_ifopt_bit_name[] = {{-1, "optName (see help)"}, {4, "dhcp"}, {8, "pingblock"},
                                              {0x100, "qbapi"}, {0x200, "ipv6"}, {0x400, "ipsec"}, {0, nullptr}};
// Options that take a number. They are kept apart from the bit options so that "ifopt mtu" without
// a value fails the name match instead of storing 1 as the MTU.
const NameTableRow ip_cmd_ifopt_value_name[] = {
    {-1, "optName (see help)"}, {0x10, "mtu"}, {0x20, "fragdrop"}, {0x40, "hoplimit"}, {0x80, "icmprate"},
    {0x800, "ndattempts"}, {0x1000, "ndretrans"}, {0x2000, "ndreach"}, {0x4000, "arpretry"}, {0x8000, "arpmax"},
    {0x10000, "arpreach"}, {0x20000, "arpunused"}, {0, nullptr}};
const NameTableRow ip_cmd_ethtrace_commands[] = {{-1, "on|off|info"}, {1, "on"}, {2, "off"}, {3, "info"}, {0, nullptr}};
const NameTableRow ip_cmd_ethcfg_speed_values[] = {{-1, "auto|10|100"}, {0, "auto"}, {1, "10"}, {2, "100"}, {0, nullptr}};
// Speed uses the values 0 to 2, duplex 0x10 and 0x20, and mdix 0x100 and 0x200. The three sets
// share no bits, which lets ip_cmd_ethcfg OR them into one word.
const NameTableRow ip_cmd_ethcfg_duplex_values[] = {{-1, "auto|full|half"}, {0, "auto"}, {0x10, "full"}, {0x20, "half"},
                                                    {0, nullptr}};
const NameTableRow ip_cmd_ethcfg_mdixctl_values[] = {{-1, "mdix|nomdix"}, {0x100, "mdix"}, {0x200, "nomdix"}, {0, nullptr}};

// The option fields of the stored record by id: the word at byte 360 + 4 n, its display line, its
// default, and whether the display shows it through ip_enabled_name.
struct IfaceOption {
    // Serves both as the key that ip_cmd_ifopt looks up and as the bit it sets in the record's
    // mask.
    uint32_t id;
    // Offset within the whole record, not within the options array; field() converts it.
    size_t byte;
    uint32_t dflt;
    // The format has to agree with the bit member: %s when it is true, since a name is passed, and
    // %u when it is false, since the number itself is passed.
    const char *line;
    bool bit;
};
// The row order is the display order of ifopt. Ids double while offsets grow by 4, so options[n]
// belongs to mask bit 4 << n: linkMTU is options[2] and 4 << 2 is 0x10. A new row should keep both
// columns in step.
constexpr IfaceOption kOptions[] = {
    {0x08, 360, 0, "  pingBlock       : %s", true},
    {0x10, 364, 1500, "  linkMTU         : %u", false},
    {0x20, 368, 10000, "  fragDropTimeout : %u msecs", false},
    {0x40, 372, 128, "  hopLimit        : %u", false},
    {0x80, 376, 100, "  icmpRateLimit   : %u msgs/sec", false},
    {0x100, 380, 0, "  qbapiAccess     : %s", true},
    {0x200, 384, 0, "  ipv6Support     : %s", true},
    {0x400, 388, 0, "  ipSecUse        : %s", true},
    {0x800, 392, 4, "  ndAttempts      : %u", false},
    {0x1000, 396, 4000, "  ndRetranTimeout : %u msecs", false},
    {0x2000, 400, 30000, "  ndReachTimeout  : %u msecs", false},
    {0x4000, 404, 1000, "  arpRetryInterval: %u msecs", false},
    {0x8000, 408, 15, "  arpMaxRetries   : %u", false},
    {0x10000, 412, 60000, "  arpReachableTime: %u msecs", false},
    {0x20000, 416, 10800000, "  arpUnusedTime   : %u msecs", false},
};
// Offset of options[0], the DHCP word that ip_cmd_ifcreate writes directly; the other offsets are
// counted from here.
constexpr size_t kDhcpFlag = 356;

// For linkMTU, (364 - 356) / 4 gives options[2]. There is no range check, and an offset below 356
// would wrap around in size_t, so pass offsets from kOptions.
uint32_t &field(IfaceConfigRecord &r, size_t byte) { return r.options[(byte - kDhcpFlag) / 4]; }

// The trace text is joined to its suffix by literal concatenation, so that argument must be a
// string literal and not a variable.
#define IP_ROW(name, reply, trace) {kIpApi, name, reply, trace ": successful send (dst=0x%X)\n"}
const RequestRow kMateRow = IP_ROW("NETWORK CONFIG", QBIP_NETWORK_CONFIG, "ip_cmd_mate");
const RequestRow kIfcreateRow = IP_ROW("INTERFACE CONFIG", QBIP_IFACE_CONFIG, "ip_cmd_ifcreate");
const RequestRow kGatewayRow = IP_ROW("ROUTE ADD GATEWAY", QBIP_ROUTE_ADD_GW, "ip_cmd_gateway");
const RequestRow kRouteRow = IP_ROW("ROUTE ADD", QBIP_ROUTE_ADD, "ip_cmd_route");
// Carries the same reply code as kGatewayRow, since both commands end in qbipRouteAddGw; the name
// and trace text tell which command sent the request.
const RequestRow kRouteGwRow = IP_ROW("ROUTE ADD GW", QBIP_ROUTE_ADD_GW, "ip_cmd_route");
const RequestRow kEthtraceRow = IP_ROW("ETH MONITOR", QBIP_ETH_MONITOR, "ip_cmd_ethtrace");
const RequestRow kEthcfgRow = IP_ROW("ETH CONFIG", QBIP_ETH_CONFIG, "ip_cmd_ethconfig");
#undef IP_ROW

// ip_ethtrace_help quotes this number as well, so the two must change together.
constexpr uint32_t kDefaultTraceChannel = 47;

// Reads a.b.c.d: the number of fields read (up to 4, each of one to three digits, 0..255) and the
// address; characters after the fourth field are ignored. Returns -1 on a bad field.
int read_fields(const char *text, uint32_t &address) {
    // The address is built up as fields are read, so after a short or bad text it holds the fields
    // read so far. Callers must look at the return value before using it.
    address = 0;
    const char *p = text;
    for (int field = 0; field < 4; ++field) {
        int digits = 0;
        uint32_t v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 4) {
            v = v * 10 + static_cast<uint32_t>(*p++ - '0');
            ++digits;
        }
        // No digits at all means an empty field, as in "10..1.1" or after the last dot of "10.3.".
        if (digits == 0 || digits > 3 || v > 255)
            return -1;
        address = address << 8 | v;
        if (field == 3)
            return 4;
        // Text that ends early is not an error here: "3" returns 1 and "10.3" returns 2.
        // ip_cmd_route uses this to tell an interface number from an address.
        if (*p != '.')
            return *p == '\0' ? field + 1 : -1;
        ++p;
    }
    return 4;
}

bool ipv4(const char *text, uint32_t &address) { return read_fields(text, address) == 4; }

// The error text is used as a format and must contain a single %s for the bad token. On failure r
// is left as it was.
bool address_record(const char *text, const char *error, AddressRecord &r) {
    uint32_t a = 0;
    if (!ipv4(text, a)) {
        cmdPrintf(error, text);
        return false;
    }
    // Callers such as ip_cmd_gateway pass records they have not set, so the record is cleared
    // before the tag and the first address word are filled in.
    r = AddressRecord{};
    r.tag = QBIP_ADDR_IPV4;
    r.address[0] = a;
    return true;
}

const char *const kBadAddress = "%s is not a valid IP Address, expecting a.b.c.d syntax";
const char *const kBadMask = "%s is not a valid mask, expecting a.b.c.d syntax";

} // namespace

// The help arrays carry no count; the closing nullptr marks their end and must stay last.
const char *const ip_ifopt_help[] = {
    "where", "  bit options are specified as:", "    <optName>        - option ENABLED",
    "    !<optName>       - option DISABLED", "", "  value options are specified as:", "    <optName> = <optValue>", "",
    "  <optName>  <optValue>", "  ========== ========================================", "  PINGBLOCK  BIT OPTION",
    "  MTU        <MaxTransmissionUnit>", "  FRAGDROP   <PartialFragmentDropTimeout>", "  HOPLIMIT   <IPv6HopLimit>",
    "  ICMPRATE   <IPv6IcmpRateLimit>", "  IPV6       BIT OPTION", "  IPSEC      BIT OPTION",
    "  NDATTEMPTS <NeighborDiscoveryAttempts>", "  NDRETRAN   <NeighborDiscoveryRetransmissionTimeout>",
    "  NDREACH    <NeighborDiscoveryReachableTimeout>", "  ARPRETRY   <arpRetryInterval>",
    "  ARPMAX     <arpMaxRetries>", "  ARPREACH   <arpReachableTime>", "  ARPUNUSED  <arpUnusedTime>", nullptr};
const char *const ip_ifcreate_help[] = {"where",
                                        "  <ifNum>   = 1-based Ethernet interface number",
                                        "",
                                        "  DHCP      = obtain IP address, network mask",
                                        "              and default gateway using DHCP",
                                        "",
                                        "  <IP addr> = IP address to assign to interface",
                                        "  <mask>    = IP Subnet Mask",
                                        "  <srcRteGw>= optional gateway used when routing by source address",
                                        "",
                                        "Examples:",
                                        "",
                                        "  ifcreate 1 dhcp                              : Iface uses DHCP",
                                        "",
                                        "  ifcreate 2 10.3.9.15 255.255.255.0           : Iface w/ specific address",
                                        "",
                                        "  ifcreate 1 10.3.9.15 255.255.255.0 10.1.1.1  : Iface w/ source route gateway",
                                        nullptr};
const char *const ip_gateway_help[] = {"where",
                                       "  <IP addr> = IP Address           (ex: 10.0.0.0)",
                                       "  <mask>    = IP Subnet Mask       (ex: 255.0.0.0)",
                                       "  <GW addr> = Address of GW Router (ex: 10.3.9.1)",
                                       "",
                                       "Example:",
                                       "",
                                       "  gateway 10.0.0.0  255.0.0.0  10.3.9.1",
                                       "",
                                       "    Defines a gateway router at 10.3.9.1",
                                       "    such that any destination of 10.*.*.*",
                                       "    that is not covered by an interface route",
                                       "    will be sent to the gateway address.",
                                       nullptr};
const char *const ip_route_help[] = {"where",
                                     "  <IP addr> = IP Address           (ex: 10.3.9.15)",
                                     "  <mask>    = IP Subnet Mask       (ex: 255.255.255.0)",
                                     "  <iface>   = Interface #          (1..n)",
                                     "  <GW addr> = Address of GW Router (ex: 10.3.9.1)",
                                     " ",
                                     "Examples:",
                                     " ",
                                     "  route add  10.3.9.15  255.255.255.0  1        : Adds IP Addr to int 1",
                                     "  route add  11.0.0.0   255.0.0.0      10.3.9.1 : Adds GW Router",
                                     nullptr};
const char *const ip_ethtrace_help[] = {"where", "  <iface>       = Interface #          (1..n)",
                                        "  ON            = start tracing to the default host channel (47)",
                                        "  ON <hostChan> = start tracing to the specified host channel",
                                        "  OFF           = stop tracing Ethernet packets to any host channel", nullptr};
const char *const ip_ethcfg_help[] = {"where", "  <ethnum>       = Ethernet interface # (1..n)",
                                      "  <speed>        = 10 | 100 | AUTO",
                                      "  <duplex>       = FULL | HALF   (ignored if speed = AUTO)",
                                      "  <mdix control> = MDIX | NOMDIX (ignored if speed = AUTO)", nullptr};

// The mask ends up zero although the words hold their defaults, so no option counts as chosen
// until ifopt sets its bit. Running this again discards the settings made by ifopt.
void ip_cmd_init() {
    ip_iface_opts = IfaceConfigRecord{};
    for (const IfaceOption &o : kOptions)
        field(ip_iface_opts, o.byte) = o.dflt;
}

int ip_cmd_mate(CommandLine &l) {
    NetworkConfigRecord c{};
    c.flags = 1;
    // "none" skips the parsing and leaves the address record zero, without an IPv4 tag; the
    // request is still sent, with the same flags value.
    if (std::strcmp(l.tokens[1].text, "none") != 0 && !address_record(l.tokens[1].text, kBadAddress, c.address))
        return 0;
    // The lambda refers to the local record, so it may be run only before this handler returns.
    // The same holds for the other handlers that capture locals by reference.
    send_request(kMateRow, [&](void *r) { return qbipNetworkConfig(r, 0, &c); });
    return 0;
}

// With no argument this lists the stored options. Otherwise it accepts "name" and "!name" for bit
// options, and "name=value" or "name value" for numeric ones, and changes the stored record
// without sending anything.
int ip_cmd_ifopt(CommandLine &l) {
    if (l.count < 2) {
        cmdPrintf("IP Interface Configuration Option Settings:");
        cmdPrintf("===========================================");
        for (const IfaceOption &o : kOptions) {
            const uint32_t v = field(ip_iface_opts, o.byte);
            if (o.bit)
                cmdPrintf(o.line, cmdValueName(v, ip_enabled_name).c_str());
            else
                cmdPrintf(o.line, v);
        }
        return 0;
    }
    const CommandToken &t = l.tokens[1];
    uint32_t id = 0, value = 0;
    // The value stays 0 for the "!" form, and the mask bit is still set below, so switching an
    // option off is recorded as a choice too.
    if (t.text[0] == '!') {
        if (!cmdMatchName("optName", t.text + 1, ip_cmd_ifopt_bit_name, &id))
            return 0;
    } else if (t.kind != kNameValue && l.count == 2) {
        if (!cmdMatchName("optName", t.text, ip_cmd_ifopt_bit_name, &id))
            return 0;
        value = 1;
    } else {
        if (!cmdMatchName("option", t.text, ip_cmd_ifopt_value_name, &id))
            return 0;
        // A pair written as one token carries its own number. Otherwise there are at least three
        // tokens here, since the branch above took the case of two, so tokens[2] can be read.
        if (t.kind == kNameValue)
            value = t.value;
        else if (l.tokens[2].kind == kNumber)
            value = l.tokens[2].value;
        else
            return cmdPrintf("ERROR: %s is not a valid value (expecting numeric)", l.tokens[2].text), 0;
    }
    for (const IfaceOption &o : kOptions) {
        if (o.id == id) {
            // For "mtu=1400" the id is 0x10, so options[2] becomes 1400 and bit 0x10 is added to
            // the mask.
            field(ip_iface_opts, o.byte) = value;
            ip_iface_opts.mask |= id;
            return 0;
        }
    }
    cmdPrintf("ERROR: Unknown Option name ID [0x%X]", id);
    return 0;
}

// Takes "n dhcp", or a number, address and mask with an optional gateway. Apart from the test for
// three tokens the count is not checked, so the caller must ensure enough tokens for the static
// form.
int ip_cmd_ifcreate(CommandLine &l) {
    if (l.tokens[1].kind != kNumber)
        return cmdPrintf("Invalid Inerface number (%s)", l.tokens[1].text), 0;
    // Working on a copy keeps the address and DHCP choice of this interface out of the stored
    // options, which then serve the next ifcreate unchanged.
    IfaceConfigRecord c = ip_iface_opts;
    if (l.count == 3) {
        if (std::strcmp(l.tokens[2].text, "dhcp") != 0)
            return cmdPrintf("ERROR: Expecting addressing control keyword DHCP or IP address and mask"), 0;
        c.options[0] = 1;
        c.mask |= 0x04;
    } else {
        RouteEntry &route = c.route[0];
        route.kind = QBIP_ROUTE_IFACE;
        if (!address_record(l.tokens[2].text, kBadAddress, route.destination) ||
            !address_record(l.tokens[3].text, kBadMask, route.mask))
            return 0;
        // Stays 0 when no source route gateway is given.
        uint32_t gateway = 0;
        if (l.count >= 5 && !ipv4(l.tokens[4].text, gateway))
            return cmdPrintf("%s is not a valid Gateway address, expecting a.b.c.d syntax", l.tokens[4].text), 0;
        route.word160 = gateway;
        // Bit 0x04 is set in both forms, so the DHCP word counts as chosen whether it is 1 or 0.
        // Bit 0x01 is added only here, where route[0] has been filled in.
        c.options[0] = 0;
        c.mask |= 0x05;
    }
    const uint32_t iface = l.tokens[1].value;
    send_request(kIfcreateRow, [&](void *r) { return qbipIfaceConfig(r, 0, iface, &c); });
    return 0;
}

int ip_cmd_gateway(CommandLine &l) {
    AddressRecord a, m, g;
    // The tests stop at the first bad token, so one message is printed and no request goes out
    // with a partly filled set of records.
    if (!address_record(l.tokens[1].text, kBadAddress, a) || !address_record(l.tokens[2].text, kBadMask, m) ||
        !address_record(l.tokens[3].text, "%s is not a valid Gateway Address", g))
        return 0;
    send_request(kGatewayRow, [&](void *r) { return qbipRouteAddGw(r, 0, &a, &m, &g); });
    return 0;
}

int ip_cmd_route(CommandLine &l) {
    if (std::strcmp(l.tokens[1].text, "add") != 0)
        return cmdPrintf("Error: Unknown route command %s. Expecting ADD", l.tokens[1].text), 0;
    if (l.count != 5)
        return cmdPrintf("Invalid Syntax, use route ? for correct syntax"), 0;
    AddressRecord a, m;
    if (!address_record(l.tokens[2].text, kBadAddress, a) || !address_record(l.tokens[3].text, kBadMask, m))
        return 0;
    uint32_t value = 0;
    const int fields = read_fields(l.tokens[4].text, value);
    if (fields == 1) {
        send_request(kRouteRow, [&](void *r) { return qbipRouteAdd(r, 0, &a, &m, value); });
    } else if (fields == 4) {
        AddressRecord g{};
        g.tag = QBIP_ADDR_IPV4;
        g.address[0] = value;
        send_request(kRouteGwRow, [&](void *r) { return qbipRouteAddGw(r, 0, &a, &m, &g); });
    } else {
        // Reached for two or three fields, such as "10.3", and for text that read_fields refuses.
        cmdPrintf("Invalid interface number or gateway address");
    }
    return 0;
}

int ip_cmd_ethtrace(CommandLine &l) {
    uint32_t iface = 0, action = 0, channel = kDefaultTraceChannel;
    // "*" leaves the interface at 0. A typed 0 is refused below, so that value can be sent only by
    // way of "*".
    if (std::strcmp(l.tokens[1].text, "*") != 0) {
        if (l.tokens[1].kind != kNumber || l.tokens[1].value == 0)
            return cmdPrintf("Expecting interface number (1 based)"), 0;
        iface = l.tokens[1].value;
    }
    if (!cmdMatchName("command", l.tokens[2].text, ip_cmd_ethtrace_commands, &action))
        return 0;
    if (action == 1 && l.count >= 4) {
        channel = l.tokens[3].value;
        // Channel 0 is how OFF is sent, so "on 0" would stop the tracing it asks to start.
        if (channel == 0)
            return cmdPrintf("Cannot activate tracing to host channel 0 - specify OFF to deactivate tracing"), 0;
    } else if (action == 2) {
        channel = 0;
    }
    send_request(kEthtraceRow, [&](void *r) { return qbipEthMonitor(r, 0, iface, channel); });
    return 0;
}

int ip_cmd_ethcfg(CommandLine &l) {
    if (l.tokens[1].kind != kNumber || l.tokens[1].value == 0)
        return cmdPrintf("Expecting Ethernet interface number (1 based)"), 0;
    // A line that leaves out the mdix word sends 0x200, the same as "nomdix".
    uint32_t speed = 0, duplex = 0, mdix = 0x200;
    if (!cmdMatchName("speed", l.tokens[2].text, ip_cmd_ethcfg_speed_values, &speed))
        return 0;
    // "auto" may stand alone, but 10 or 100 needs a duplex word, and the test below refuses "auto"
    // as that word.
    if (l.count == 3 && speed != 0)
        return cmdPrintf("Duplex need to be specified"), 0;
    if (l.count >= 4) {
        if (!cmdMatchName("duplex", l.tokens[3].text, ip_cmd_ethcfg_duplex_values, &duplex))
            return cmdPrintf("Invalid duplex"), 0;
        if (duplex == 0 && speed != 0)
            return cmdPrintf("Invalid Duplex when speed is not Auto"), 0;
    }
    if (l.count >= 5 && !cmdMatchName("mdix control", l.tokens[4].text, ip_cmd_ethcfg_mdixctl_values, &mdix))
        return cmdPrintf("Invalid mdix control"), 0;
    EthConfigRecord c{};
    c.word0 = 4;
    // "100 full" without an mdix word gives 2 | 0x10 | 0x200, which is 0x212.
    c.word16 = speed | duplex | mdix;
    const uint32_t eth = l.tokens[1].value;
    send_request(kEthcfgRow, [&](void *r) { return qbipEthConfig(r, 0, eth, &c); });
    return 0;
}

} // namespace boardcfg
