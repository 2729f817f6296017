// Channel statistics: the counters of a channel, their names and descriptions, the driver's own
// counters, and the two-column print.
#include "chn_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace chn {
namespace {

// Slots count from 1. A slot's value sits at values[slot - 1], while its name or description sits
// in text row slot, because row 0 holds the heading.
struct StatRow {
    int slot;
    const char *name;
    const char *desc;
};

// Numbers missing from the list, such as 11, 12 and 28, have no name: their text rows stay empty
// and the print leaves them out.
constexpr StatRow k_library_rows[] = {
    {1, "tx", "total number of transmit requests"},
    {2, "txsucc", "messages successfully transmitted"},
    {3, "txinprog", "transmits in progress to lower layer"},
    {4, "txqueued", "transmits queued (flow controlled)"},
    {5, "txfull", "transmits failed due to window full"},
    {6, "txstate", "transmits failed due to invalid state"},
    {7, "txcancel", "transmits cancelled (close/reset)"},
    {8, "txnochan", "transmits failed - no listener channel"},
    {9, "txfail", "transmits failed due to any other error"},
    {10, "txlast", "last transmit error (set when txfail++)"},
    {13, "rx", "total number of messages received"},
    {14, "rxsucc", "successfully received (to upper layer)"},
    {15, "rxinprog", "receives in progress (to upper layer)"},
    {16, "rxqueued", "receive ACKs queued (flow controlled)"},
    {17, "rxtimeout", "receives failed due to timeout"},
    {18, "rxstate", "receives failed due to invalid state"},
    {19, "rxcancel", "receives cancelled (close/reset)"},
    {20, "rxnochan", "receives dropped (no receive channel)"},
    {21, "rxfail", "receives failed due to any other error"},
    {22, "rxlast", "last receive error (set when rxfail++)"},
    {25, "upperrecv", "total of all received from upper layer"},
    {26, "uppersucc", "total of successes sent to upper layer"},
    {27, "upperfail", "total of failures sent to upper layer"},
    {29, "state", "current state of target entity"},
    {30, "connection", "type of connection between layers"},
    {32, "interrupt", "number of times interrupt occurred"},
    {33, "deferred", "times that deferred processing occurred"},
    {34, "intmax", "maximum messages (single internal exec)"},
    {35, "intstray", "internal processing performed no work"},
    {36, "outstate", "errors due to invalid state"},
    {37, "outmem", "errors due to out-of-memory condition"},
    {38, "anomalies", "any other errors during internal exec"},
    {39, "anomaly", "last anomaly (set when anomalies++)"},
    {42, "senddata", "data requests posted to lower layer"},
    {43, "sendctl", "control requests posted to lower layer"},
    {44, "sendrxack", "receive ACKs posted to lower layer"},
    {45, "sendboot", "board booted messages to lower layer"},
    {46, "sendtime", "date/time messages sent to lower layer"},
    {49, "recvdata", "data indications from lower layer"},
    {50, "recvctl", "control indications from lower layer"},
    {51, "recvtxack", "transmit ACKs received from lower layer"},
    {52, "recvboot", "board booted messages from lower layer"},
    {53, "recvtime", "date/time messages from lower layer"},
    {54, "recverror", "error indications from lower layer"},
    {55, "recvignore", "msgs rcvd from lower layer but ignored"},
    {56, "recvinvalid", "receives determined to be invalid"},
    {59, "puterrno", "last error returned by putmsg"},
    {60, "expectseq", "expected sequence number (on mismatch)"},
    {61, "rxseq", "received sequence number (on mismatch)"},
    {62, "geterrno", "last error returned by getmsg|getpmsg"},
};

constexpr StatRow k_driver_rows[] = {
    {1, "intrreset", "received interrupt when resetting"},
    {2, "maxrxinprog", "max receives in prog (awaiting DATAACK)"},
    {3, "maxtxinprog", "max transmits in prog (awaiting ACK)"},
    {4, "stopshadow", "received stopped request 'shadow'"},
};

// Indexed by the state value. The names are padded to 10 characters, the width of the numbers in
// stat_cell, so the brackets line up; a new name also needs the limit of 10 entries raised in
// stat_cell and chn_qbstats_state.
constexpr const char *k_state_names[] = {"UNINITED  ", "RESETTING ", "RUNNING   ", "HALTED    ", "OPEN      ",
                                         "OPEN_SYNC ", "OPEN_ASYNC", "ATTACHED  ", "BOUND     ", "CLOSING   "};
constexpr const char *k_connection_names[] = {"NORMAL I/O", "SHARED MEM"};

enum Kind { K_VALUES = 0, K_RESET = 1, K_NAMES = 2, K_DRV_NAMES = 3, K_DESCS = 4, K_DRV_DESCS = 5 };

// strncpy adds no terminator when the text fills its limit, so the row must be zeroed beforehand,
// as both callers do; the last byte then ends the text.
void put_row(ChannelStats *out, int row, const char *text) {
    std::strncpy(out->data.names[row], text, CHN_STATS_NAME_LEN - 1);
}

// Rows of names or descriptions: row 0 the heading, then one row per named slot.
template <size_t N>
void fill_rows(ChannelStats *out, const char *heading, const StatRow (&rows)[N], bool descriptions) {
    std::memset(&out->data, 0, sizeof out->data);
    put_row(out, 0, heading);
    for (const StatRow &r : rows)
        put_row(out, r.slot, descriptions ? r.desc : r.name);
}

const char *slot_name(int slot) {
    for (const StatRow &r : k_library_rows)
        if (r.slot == slot)
            return r.name;
    return "";
}

// One cell of the print: the name padded with '_' to 11, " : ", then the value.
std::string stat_cell(int slot, uint32_t v) {
    char name[16];
    std::snprintf(name, sizeof name, "%s", slot_name(slot));
    size_t n = std::strlen(name);
    // A name such as txsucc gets five underscores to reach 11 characters. The index starts at the
    // old terminator, which is why a new one is written after the loop.
    while (n < 11)
        name[n++] = '_';
    name[n] = '\0';
    char cell[96];
    // A known state or connection prints as its name, such as [OPEN_SYNC ] for state 5. A value
    // beyond the names falls through to hexadecimal, so 12 prints as [ $0000000C], the form the
    // last-error slots use too.
    if (slot == ST_STATE && v < 10)
        std::snprintf(cell, sizeof cell, "%s : [%s]", name, k_state_names[v]);
    else if (slot == ST_CONNECTION && v < 2)
        std::snprintf(cell, sizeof cell, "%s : [%s]", name, k_connection_names[v]);
    else if (slot == ST_STATE || slot == ST_CONNECTION || slot == ST_TXLAST || slot == ST_RXLAST || slot == ST_ANOMALY)
        std::snprintf(cell, sizeof cell, "%s : [ $%08X]", name, v);
    else
        std::snprintf(cell, sizeof cell, "%s : [%10u]", name, v);
    return cell;
}

std::string pad(std::string s, size_t width, char c = ' ') {
    if (s.size() < width)
        s.append(width - s.size(), c);
    return s;
}

} // namespace
} // namespace chn

using namespace chn;

extern "C" {

const char *chn_qbstats_state(uint32_t state) { return state < 10 ? k_state_names[state] : nullptr; }
const char *chn_qbstats_connection(uint32_t c) { return c < 2 ? k_connection_names[c] : nullptr; }

int chn_stats(ChannelHandle h, uint32_t selector, ChannelStats *out) {
    // Bits 0 to 3 pick the kind and bits 4 to 7 the group: 0x13 asks group 0x10 for driver names.
    const uint32_t kind = selector & 0x0F;
    const uint32_t group = selector & 0xF0;
    ChannelContext *ctx = get_context(h);
    // Names and descriptions don't depend on a channel, so kinds 2 to 5 get past this test without
    // a valid handle.
    if ((kind == K_VALUES || kind == K_RESET || kind > K_DRV_DESCS) && !ctx)
        return set_error(CHN_INVALID_HANDLE_PASSED), -1;
    if (!out)
        return set_error(CHN_INVALID_ARGUMENT), -1;
    if (group == 0x20)
        return set_error(CHN_INVALID_MODE), -1;
    // Clears the part ahead of data; each branch that succeeds below fills data itself.
    std::memset(out, 0, offsetof(ChannelStats, data));
    out->selector = selector;

    if (group == 0x10 && (kind == K_DRV_NAMES || kind == K_DRV_DESCS)) {
        fill_rows(out, "UNIXDRV", k_driver_rows, kind == K_DRV_DESCS);
        return 0;
    }
    // Everything else of group 0x10, and selectors with one of bits 8 to 11 set, is answered by
    // the driver. The handle is tested again because a selector such as 0x12 with a bad handle
    // passed the first test.
    if (group == 0x10 || (selector & 0xF00) != 0) {
        if (!ctx)
            return set_error(CHN_INVALID_MODE), -1;
        struct {
            uint32_t selector;
            uint32_t values[CHN_STATS_SLOTS];
        } blk{};
        // drv_ioctl cuts a block to the length in its table, so a larger struct would lose its
        // tail without an error.
        static_assert(sizeof blk == DRV_IOC_LEN_DRIVER_STATS, "driver statistics block");
        blk.selector = selector;
        if (drv_ioctl(ctx->fd, DRV_IOC_DRIVER_STATS, &blk, sizeof blk) < 0)
            return set_error(errno == ENXIO ? CHN_NO_CHANNEL : errno), -1;
        std::memcpy(out->data.values, blk.values, sizeof blk.values);
        return 0;
    }
    switch (kind) {
    case K_VALUES:
    case K_RESET:
        for (int i = 0; i < CHN_STATS_SLOTS; ++i)
            out->data.values[i] = ctx->stats[i].load();
        // Sends in progress are counted in a separate variable, which a reset leaves alone:
        // chn_send will still decrement it for a send that is running.
        out->data.values[ST_TXINPROG - 1] = ctx->tx_in_progress.load();
        out->data.values[ST_RXINPROG - 1] = 0;
        // The copy is made first, so the caller gets the values from before the reset.
        if (kind == K_RESET)
            for (auto &c : ctx->stats)
                c.store(0);
        return 0;
    case K_NAMES:
    case K_DESCS:
        fill_rows(out, "CHN", k_library_rows, kind == K_DESCS);
        return 0;
    case K_DRV_NAMES:
    case K_DRV_DESCS:
        // Outside group 0x10 there are no driver rows to give, so the answer is the heading alone.
        std::memset(&out->data, 0, sizeof out->data);
        put_row(out, 0, "CHN");
        return 0;
    default:
        return set_error(CHN_UNSUPPORTED_OPER), -1;
    }
}

int chn_show_stats(uint32_t values[CHN_STATS_SLOTS]) {
    if (!values)
        return 0;
    std::vector<int> left, right;
    // Slots up to 28 go left and the others right, which gives 23 and 27 rows; the last four lines
    // have an empty left cell.
    for (const StatRow &r : k_library_rows)
        (r.slot <= 28 ? left : right).push_back(r.slot);
    std::string text = "\n";
    text += pad(pad("Name", 11) + "   Value", 40) + " | " + pad("Name", 11) + "   Value\n";
    // The rule is 79 characters wide: 40 on the left, 3 for the separator and 79 - 43 = 36 on the
    // right.
    text += pad(std::string(11, '=') + "   =====", 40, '=') + " | " + pad(std::string(11, '=') + "   =====", 79 - 43, '=') +
            "\n";
    for (size_t i = 0; i < left.size() || i < right.size(); ++i) {
        std::string l = i < left.size() ? stat_cell(left[i], values[left[i] - 1]) : "";
        std::string r = i < right.size() ? stat_cell(right[i], values[right[i] - 1]) : "";
        text += pad(l, 40) + " | " + pad(r, 40) + "\n";
    }
    text += "\n";
    // One call for the finished table keeps other threads' output from landing between its rows.
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

} // extern "C"
