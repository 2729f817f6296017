// libmtp3adm: the MTP3 calls, each a thin entry into the shared transaction and the field tables.
#include "mtp3adm.h"

#include "mtp3_tables.h"
#include "qb_bytes.h"
#include "request.h"

#include <cstring>

// Turns each exported call into one management request to a board and returns the outcome as a
// MgmtResult. Init functions only fill a caller's record with defaults; Set, Get, status,
// statistics and control calls build a request for an element and instance, then run it with the
// matching request and confirm codes. The field tables drive the byte-order conversion of records,
// while keys placed in a payload by hand are stored big-endian here. Calls share the board table
// g_boards, which Mtp3MgmtInit prepares and Mtp3MgmtTerm gives up, so a board must be initialised
// before it is used.
uint8_t bMtp3MgmtInitialized = 0;
uint16_t Mtp3debug = 0;
uint8_t myInst = 0;

namespace {

using namespace mtp3;
namespace hdr = adm::hdr;

// Shared by Init, Term and the requester in lib(), so a board opened by Init is the one later
// requests find.
adm::MgmtTable g_boards;

// The requester is built on the first request and reused by later ones, with the same policy and
// board table that Init and Term use.
const adm::Requester &lib() {
    // MTP3 statistics requests carry their reset word at payload byte 16.
    static const adm::Requester r{policy(), g_boards, kEntity, adm::layer_header(hdr::kPayload + 16)};
    return r;
}

using Request = adm::Request;

// The get flag defaults to false; only Mtp3GetRouteCfg sets it, because it builds a configuration
// read by hand instead of going through get_cfg.
Request request(uint8_t board, uint8_t cls, uint16_t element, uint16_t instance, bool get = false) {
    return Request(lib(), board, cls, element, instance, get);
}

// Writing and reading configuration use the same code pair, 60 and 61, so the codes alone don't
// show the direction; the choice of set_record or get_record does.
MgmtResult set_cfg(uint8_t board, uint16_t element, uint16_t instance, const void *record, const adm::FieldTable &t) {
    return adm::set_record(lib(), board, element, instance, record, t, kCfgReq, kCfgCfm);
}

MgmtResult get_cfg(uint8_t board, uint16_t element, uint16_t instance, void *out, const adm::FieldTable &t) {
    return adm::get_record(lib(), board, element, instance, out, t, kCfgReq, kCfgCfm);
}

MgmtResult status(uint8_t board, uint16_t element, uint16_t instance, void *out, const adm::FieldTable &t) {
    return request(board, adm::kClassStatus, element, instance).read_back(kStaReq, kStaCfm, out, t);
}

MgmtResult stats(uint8_t board, uint16_t element, uint16_t instance, uint8_t reset, void *out,
                 const adm::FieldTable &t) {
    Request r = request(board, adm::kClassStats, element, instance);
    // Has to come before read_back, which sends the request.
    r.reset_word(reset);
    return r.read_back(kStsReq, kStsCfm, out, t);
}

// One control action: the number a caller passes, and the element and two header bytes it becomes.
struct CtrlRow {
    uint8_t action;
    uint16_t element;
    uint8_t action_byte;
    uint8_t sub_action; // 1 the object, 3 its alarms, 4 its trace
};
// The action numbers have a gap from 105 to 108, so those are refused. As an example, 113 becomes
// action byte 8 with sub-action 1 on a link, and 123 becomes action byte 1 with sub-action 4, the
// link's trace.
constexpr CtrlRow kCtrl[] = {
    {101, MTP3_ELEM_GEN, 1, 3},      {102, MTP3_ELEM_GEN, 2, 3},      {103, MTP3_ELEM_GEN, 14, 3},
    {104, MTP3_ELEM_GEN, 15, 3},     {109, MTP3_ELEM_GEN, 1, 4},      {110, MTP3_ELEM_GEN, 2, 4},
    {111, MTP3_ELEM_LINK, 1, 1},     {112, MTP3_ELEM_LINK, 2, 1},     {113, MTP3_ELEM_LINK, 8, 1},
    {114, MTP3_ELEM_LINK, 9, 1},     {115, MTP3_ELEM_LINK, 10, 1},    {116, MTP3_ELEM_LINK, 7, 1},
    {117, MTP3_ELEM_LINK, 27, 1},    {118, MTP3_ELEM_LINK, 28, 1},    {119, MTP3_ELEM_LINK, 25, 1},
    {120, MTP3_ELEM_LINK, 26, 1},    {121, MTP3_ELEM_LINKSET, 11, 1}, {122, MTP3_ELEM_LINKSET, 12, 1},
    {123, MTP3_ELEM_LINK, 1, 4},     {124, MTP3_ELEM_LINK, 2, 4},
};

// Gate for the Init functions that take a link type; it runs before they write, so a refused type
// leaves the record as it was.
bool known_link_type(uint8_t t) {
    return t == MTP3_LINK_ANSI || t == MTP3_LINK_ITU || t == MTP3_LINK_ANSI88 || t == MTP3_LINK_JNTT ||
           t == MTP3_LINK_JTTC;
}
bool ansi_family(uint8_t t) { return t == MTP3_LINK_ANSI || t == MTP3_LINK_ANSI88; }
// Anything that is neither ANSI nor ITU falls through to the 16-bit code, unknown types included,
// so callers check known_link_type first. ITU gives 0, the ANSI pair 1, JNTT and JTTC 2.
uint8_t dpc_length_code(uint8_t t) {
    if (ansi_family(t))
        return MTP3_DPC24;
    return t == MTP3_LINK_ITU ? MTP3_DPC14 : MTP3_DPC16;
}

// Sets a default and switches the timer on; the reserved byte is not written.
void timer(Mtp3Timer &t, uint16_t value) {
    t.enable = 1;
    t.value = value;
}

} // namespace

extern "C" {

// The first call in the process closes the whole table before opening anything; later calls must
// not, or they would drop boards already in use. The flag is set before the result of mgmt_init is
// known, and Mtp3MgmtTerm doesn't clear it, so the table is cleared this way only once unless a
// program resets the exported flag.
MgmtResult Mtp3MgmtInit(uint8_t board, uint8_t srcEntity, uint8_t srcInst) {
    if (!bMtp3MgmtInitialized) {
        g_boards.close_all();
        bMtp3MgmtInitialized = 1;
    }
    return adm::mgmt_init(policy(), g_boards, board, srcEntity, srcInst);
}

MgmtResult Mtp3MgmtTerm(uint8_t board) { return adm::mgmt_term(policy(), g_boards, board); }

// Fills defaults in host order and sends nothing. Both point codes get pc; a caller that wants a
// different second one changes it before Mtp3SetGenCfg. Reserved bytes keep what the caller's
// memory held.
MgmtResult Mtp3InitGenCfg(Mtp3GenConfig *r, uint32_t pc) {
    r->pointCode = pc;
    r->pointCode2 = pc;
    r->nodeType = 1;
    r->disableUpu = 0;
    r->validateSsf = 1;
    r->restartRequired = 1;
    r->maxLinks = 4;
    r->maxUsers = 2;
    r->maxRoutes = 32;
    r->maxLinkSets = 1;
    r->maxRouteEntries = 1024;
    // With a count of 0 no mask is converted. A caller who fills routeMask has to raise this too,
    // or the masks are sent without conversion.
    r->numRouteMasks = 0;
    r->pcDispFmt = 0;
    std::memset(r->routeMask, 0, sizeof r->routeMask);
    for (uint16_t &w : r->word56)
        w = 1;
    timer(r->t15, 30);
    timer(r->t16, 20);
    timer(r->t18Itu, 300);
    timer(r->t20Itu, 600);
    timer(r->t22Ansi, 300);
    timer(r->t23Ansi, 300);
    timer(r->t24Ansi, 300);
    timer(r->t26Ansi, 130);
    timer(r->t27Ansi, 30);
    timer(r->tRteInst, 18000);
    r->word108 = 0;
    r->word110 = 0;
    std::memset(r->bytes112, 0, sizeof r->bytes112);
    r->bytes112[9] = 2; // byte 121
    r->mtp3TraceData = 0;
    r->opcRouting = 0;
    r->transparentMode = 0;
    return 0;
}

MgmtResult Mtp3SetGenCfg(uint8_t board, Mtp3GenConfig *record) {
    return set_cfg(board, MTP3_ELEM_GEN, 0, record, kGenCfg);
}

MgmtResult Mtp3GetGenCfg(uint8_t board, Mtp3GenConfig *out) { return get_cfg(board, MTP3_ELEM_GEN, 0, out, kGenCfg); }

// The link type fixes the DPC length as well, so changing linkType in the record afterwards calls
// for a matching dpcLength.
MgmtResult Mtp3InitNSapCfg(Mtp3NSapConfig *r, uint8_t linkType) {
    if (!known_link_type(linkType))
        return MTP3_BAD_LINK_TYPE;
    r->queLength[0] = 0;
    r->queLength[1] = 512;
    r->queLength[2] = 768;
    r->queLength[3] = 896;
    r->linkType = linkType;
    r->byte9 = 0;
    r->byte12 = 0;
    r->byte13 = 0;
    r->dpcLength = dpc_length_code(linkType);
    r->opc = 0;
    return 0;
}

// The record has no field for its own number, so nsap is passed separately and becomes the
// instance.
MgmtResult Mtp3SetNSapCfg(uint8_t board, Mtp3NSapConfig *record, uint16_t nsap) {
    return set_cfg(board, MTP3_ELEM_NSAP, nsap, record, kNSapCfg);
}

MgmtResult Mtp3GetNSapCfg(uint8_t board, Mtp3NSapConfig *out, uint16_t nsap) {
    return get_cfg(board, MTP3_ELEM_NSAP, nsap, out, kNSapCfg);
}

// Derives the ssf, the DPC length and two timers from the link type and gives the rest fixed
// defaults. For ITU, t22 and t23 are 2400, ssf is 0 and dpcLength is MTP3_DPC14; for ANSI they are
// 1100, 2 and MTP3_DPC24.
MgmtResult Mtp3InitLinkCfg(uint8_t board, Mtp3LinkConfig *r, uint16_t link, uint8_t linkType, uint32_t adjacentDpc) {
    if (!known_link_type(linkType))
        return MTP3_BAD_LINK_TYPE;
    const bool long_t22 = !ansi_family(linkType); // ITU and the Japanese variants
    r->linkSet = 1;
    r->changebackLinkId = 0;
    r->opc = 0;
    r->adjacentDpc = adjacentDpc;
    r->linkPriority = 0;
    r->usePriority = 1;
    r->messageSize = 272;
    r->mgntMsgPriority = 3;
    r->linkType = linkType;
    r->maxSltmRetry = 2;
    r->hsFlags = 0;
    r->queLength[0] = 16;
    r->queLength[1] = 32;
    r->queLength[2] = 64;
    r->queLength[3] = 128;
    r->discardPriority = 0;
    r->ssf = ansi_family(linkType) ? 2 : 0;
    // Keeps the low byte only: link 5 gives 5, link 300 gives 44. linkId below holds the full
    // number.
    r->slc = static_cast<uint8_t>(link);
    r->testPatternLength = 3;
    std::memset(r->testPattern, 0, sizeof r->testPattern);
    // Copies three characters without a terminator; testPatternLength tells how many count, and
    // the memset leaves zeros behind them.
    std::memcpy(r->testPattern, "TST", 3);
    // Paired with values by position, 24 entries each. A timer added or moved in one list needs
    // the same change in the other, since the loop takes its bound from values alone.
    Mtp3Timer *t[] = {&r->t1,  &r->t2,  &r->t3,  &r->t4,  &r->t5,  &r->t6,  &r->t7,  &r->t11,
                      &r->t12, &r->t13, &r->t14, &r->t17, &r->t22, &r->t23, &r->t24, &r->t31,
                      &r->t32, &r->t33, &r->t34, &r->t40, &r->t41, &r->t42, &r->t43, &r->t44};
    // The casts are needed because the choice is made at run time, and a braced list refuses to
    // narrow such an int to 16 bits.
    const uint16_t values[] = {10, 10, 10, 10, 10, 10, 20, 600, 10, 10, 30, 10,
                               static_cast<uint16_t>(long_t22 ? 2400 : 1100), static_cast<uint16_t>(long_t22 ? 2400 : 1100),
                               40, 10, 100, 30, 600, 30, 30, 30, 30, 30};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
        timer(*t[i], values[i]);
    r->word144 = 0;
    r->byte146 = 0x16;
    r->board = board;
    r->byte148 = 0;
    r->byte149 = 0;
    r->byte150 = 2;
    r->byte152 = 0;
    r->byte153 = 0;
    r->dpcLength = dpc_length_code(linkType);
    r->linkNumber = static_cast<uint8_t>(link);
    r->linkId = link;
    r->disabled = 0;
    r->portKind = 0;
    r->linkTraceData = 0;
    return 0;
}

// The instance comes from linkNumber in the record, not from linkId.
MgmtResult Mtp3SetLinkCfg(uint8_t board, Mtp3LinkConfig *record) {
    return set_cfg(board, MTP3_ELEM_LINK, record->linkNumber, record, kLinkCfg);
}

MgmtResult Mtp3GetLinkCfg(uint8_t board, Mtp3LinkConfig *out, uint16_t link) {
    return get_cfg(board, MTP3_ELEM_LINK, link, out, kLinkCfg);
}

// Starts with no routes: a caller fills routes and sets routeCount to the number of entries used.
MgmtResult Mtp3InitLinkSetCfg(Mtp3LinkSetConfig *r, uint16_t linkSet, uint32_t adjacentDpc) {
    r->linkSetId = linkSet;
    r->opc = 0;
    r->adjacentDpc = adjacentDpc;
    r->maxActiveLinks = 128;
    r->routeCount = 0;
    std::memset(r->routes, 0, sizeof r->routes);
    return 0;
}

MgmtResult Mtp3SetLinkSetCfg(uint8_t board, Mtp3LinkSetConfig *record) {
    return set_cfg(board, MTP3_ELEM_LINKSET, record->linkSetId, record, kLinkSetCfg);
}

MgmtResult Mtp3GetLinkSetCfg(uint8_t board, Mtp3LinkSetConfig *out, uint16_t linkSet) {
    return get_cfg(board, MTP3_ELEM_LINKSET, linkSet, out, kLinkSetCfg);
}

// The ssf follows the link type, 2 for the ANSI pair and 0 otherwise. The timers of both families
// are enabled whatever the type.
MgmtResult Mtp3InitRouteCfg(Mtp3RouteConfig *r, uint16_t route, uint32_t dpc, uint8_t linkType) {
    if (!known_link_type(linkType))
        return MTP3_BAD_LINK_TYPE;
    r->dpc = dpc;
    r->opc = 0;
    r->spType = 1;
    r->linkType = linkType;
    r->routeNumber = route;
    r->direction = 1;
    r->adjacentRoute = 1;
    r->adjacentCluster = 0;
    r->ssf = ansi_family(linkType) ? 2 : 0;
    timer(r->t8, 10);
    timer(r->t10, 450);
    timer(r->t19Itu, 680);
    timer(r->t21Itu, 640);
    timer(r->t25Ansi, 320);
    timer(r->t28Ansi, 300);
    timer(r->t29Ansi, 630);
    timer(r->t30Ansi, 320);
    return 0;
}

// The instance is 0 because a route is found by the point codes inside the record; routeNumber is
// not used to address it.
MgmtResult Mtp3SetRouteCfg(uint8_t board, Mtp3RouteConfig *record) {
    return set_cfg(board, MTP3_ELEM_ROUTE, 0, record, kRouteCfg);
}

// A route is read by its point codes, so the key goes into the payload at the offsets those fields
// have in Mtp3RouteConfig. A dpc of 0x010203 is stored as bytes 00 01 02 03.
MgmtResult Mtp3GetRouteCfg(uint8_t board, Mtp3RouteConfig *out, uint32_t dpc, uint32_t opc) {
    Request r = request(board, adm::kClassConfig, MTP3_ELEM_ROUTE, 0, true);
    qb::store_be32(r.payload() + 0, dpc);
    qb::store_be32(r.payload() + 4, opc);
    // Byte 12 is the direction field of the record, and 1 is DOWN.
    r.payload()[12] = 1;
    return r.read_back(kCfgReq, kCfgCfm, out, kRouteCfg);
}

// Looks the action up in kCtrl and puts id in as the instance. An action without a row, such as
// 105, returns MTP3_BAD_ACTION before a request is built.
MgmtResult Mtp3MgmtCtrl(uint8_t board, uint16_t id, uint8_t action) {
    for (const CtrlRow &c : kCtrl) {
        if (c.action != action)
            continue;
        Request r = request(board, adm::kClassControl, c.element, id);
        r.bytes()[hdr::kAction] = c.action_byte;
        r.bytes()[hdr::kSubAction] = c.sub_action;
        return r.run(kCtlReq, kCtlCfm);
    }
    return MTP3_BAD_ACTION;
}

// Stands apart from kCtrl because it carries an argument: the dpc goes big-endian into the
// header's argument field, with instance 0.
MgmtResult Mtp3RouteTest(uint8_t board, uint32_t dpc) {
    Request r = request(board, adm::kClassControl, MTP3_ELEM_ROUTE, 0);
    r.bytes()[hdr::kAction] = 5;
    r.bytes()[hdr::kSubAction] = 1;
    qb::store_be32(r.bytes() + hdr::kArgument, dpc);
    return r.run(kCtlReq, kCtlCfm);
}

// kGenState has no active rows, so the 12 bytes reach the caller in the board's order.
MgmtResult Mtp3GenStatus(uint8_t board, Mtp3GenState *out) {
    return status(board, MTP3_ELEM_GEN, 0, out, kGenState);
}

MgmtResult Mtp3NSapStatus(uint8_t board, uint16_t nsap, Mtp3NSapState *out) {
    return status(board, MTP3_ELEM_NSAP, nsap, out, kNSapState);
}

MgmtResult Mtp3LinkStatus(uint8_t board, uint16_t link, Mtp3LinkState *out) {
    return status(board, MTP3_ELEM_LINK, link, out, kLinkState);
}

MgmtResult Mtp3LinkSetStatus(uint8_t board, uint16_t linkSet, Mtp3LinkSetState *out) {
    return status(board, MTP3_ELEM_LINKSET, linkSet, out, kLinkSetState);
}

// The key sits at 8 and 12, where Mtp3RouteState has its dpc and opc, not at 0 and 4 as in the
// configuration read.
MgmtResult Mtp3RouteStatus(uint8_t board, uint32_t dpc, uint32_t opc, Mtp3RouteState *out) {
    Request r = request(board, adm::kClassStatus, MTP3_ELEM_ROUTE, 0);
    qb::store_be32(r.payload() + 8, dpc);
    qb::store_be32(r.payload() + 12, opc);
    return r.read_back(kStaReq, kStaCfm, out, kRouteState);
}

MgmtResult Mtp3GenStats(uint8_t board, Mtp3GenCounters *out, uint8_t reset) {
    return stats(board, MTP3_ELEM_GEN, 0, reset, out, kGenCounters);
}

MgmtResult Mtp3LinkStats(uint8_t board, uint16_t link, Mtp3LinkCounters *out, uint8_t reset) {
    return stats(board, MTP3_ELEM_LINK, link, reset, out, kLinkCounters);
}

MgmtResult Mtp3LinkSetStats(uint8_t board, uint16_t linkSet, Mtp3LinkSetCounters *out, uint8_t reset) {
    return stats(board, MTP3_ELEM_LINKSET, linkSet, reset, out, kLinkSetCounters);
}

// The reset word takes payload bytes 16 to 19, so the key follows at 20 and 24. Those are the
// places of the first two counters, which is why they come back holding dpc and opc.
MgmtResult Mtp3RouteStats(uint8_t board, uint32_t dpc, uint32_t opc, Mtp3RouteCounters *out, uint8_t reset) {
    Request r = request(board, adm::kClassStats, MTP3_ELEM_ROUTE, 0);
    r.reset_word(reset);
    qb::store_be32(r.payload() + 20, dpc);
    qb::store_be32(r.payload() + 24, opc);
    return r.read_back(kStsReq, kStsCfm, out, kRouteCounters);
}

} // extern "C"
