// switchtest: tests the time-slot switching between two boards. One board drives test patterns
// into the time slots of an H.100/H.110 stream (and of the trunks that join the boards), the
// other connects and samples them; every combination of clock master, sender and pattern stream
// is walked, pass after pass, with a progress bar and one-letter keyboard commands.
#include "chn.h"
#include "console_input.h"
#include "qbswi.h"
#include "switchtest_readers.h"
#include "tool_time.h"

#include <poll.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace switchtest {

namespace {

// Runs a chain of seven numbered phases that is moved along by arriving replies: query, clocks,
// optional trunk setup, then connect, drive, sample and disconnect for each stream pair or trunk.
// rxnotif checks a reply and hands it to phase_reply, which counts down curr_expect; at zero it
// finds the current phase in kPhases, waits and calls the function that sends the next requests.
// The place in the walk is held in the curr_ variables, so they may change only between phases,
// which advance does after phase 7. The run ends in summary or with the Q key, and both go through
// drain.
constexpr int kStreams = 32, kTrunkStats = 16, kTrunkMarks = 8, kSlots = 128;
constexpr uint32_t kFuncCaps = 7;

// One end of the test. index doubles as the key given to chna_open, by which rxnotif finds the
// board again. In both statistics arrays element 0 counts matches and element 1 mismatches; a
// count goes to the board that sampled, not to the one that sent.
struct BoardInfo {
    uint16_t board;
    uint8_t index;
    ChannelHandle handle = -1;
    uint16_t trunks = 0;
    int32_t stream_stats[kStreams][2] = {};
    int32_t trunk_stats[kTrunkStats][2] = {};
};

// Element 0 is the board that starts as clock master. curr_sender and curr_master are indexes into
// this array, not board numbers.
BoardInfo board_info[2];
int curr_phase = 1;
// Replies still due in the current phase. It starts at 2 for the two swiGetSwitchCaps requests
// sent at startup; without that the first reply would already start phase 2.
uint16_t curr_expect = 2;
// Its meaning depends on curr_bus: with 0 it is the even stream of a pair (0, 2, .. 30), with 1 it
// is a trunk number counted from 1.
int curr_stream = 0;
int curr_bus = 0;
// 1 puts the pattern on the odd stream of the pair, 0 on the even one.
int curr_pat_out = 1;
int curr_sender = 0;
int curr_master = 0;
// Offset of the pattern bytes. It must stay the same from enter_patterns until check_samples has
// compared the reply, because the expected bytes are computed from it again.
int curr_skew = 0;
int curr_passes = 0;
// 0 means no limit.
int test_passes = 0;
int trunk_test = 0; // 1 T1, 2 E1, 3 J1
int trunk_count = 0;
bool exit_on_error = false;
uint16_t host_channel = 3;
CarrierConfig t1cfg_opts, e1cfg_opts;
// 32 stream marks, the 3 characters of the separator and 8 trunk marks make 43. There is no
// terminating zero, so it must be written by length.
char progress_bar[43];
int in_flight = 0;     // requests sent and not yet handed back
bool stopping = false; // the run is over: replies are no longer taken
void drain();

// Prepares one template for T1 and J1 and one for E1. Byte 5 stays zero here, since it depends on
// the clock master and is filled in for each board by send_trunks.
void init_carriers() {
    std::memset(&t1cfg_opts, 0, sizeof t1cfg_opts);
    std::memset(&e1cfg_opts, 0, sizeof e1cfg_opts);
    uint8_t *t = t1cfg_opts.bytes, *e = e1cfg_opts.bytes;
    t[0] = 1, t[1] = 3, t[2] = 2;
    e[0] = 3, e[1] = 4, e[2] = 0, e[12] = 0x1F;
    for (int b = 14; b <= 17; ++b)
        t[b] = e[b] = 0xFF;
    t[19] = e[19] = 2;
    t[21] = e[21] = 0x0A;
    t[22] = e[22] = 0x15;
}

[[noreturn]] void die() { std::exit(1); }
const char *chn_text() { return chn_get_error_str(chn_get_last_error()); }

// --- the progress bar ---

void print_heading() {
    std::printf("----- H.100/H.110 Streams ------ | T1/E1/J1\n");
    std::printf("          1         2         3  | Trunks\n");
    std::printf("01234567890123456789012345678901 | 12345678\n");
    std::printf("================================ | ========\n");
}
// Writes the bar and then as many backspaces, which leaves the cursor at its start so that the
// next call overwrites it in place. No newline is written, hence the explicit flush.
void print_bar() {
    std::fwrite(progress_bar, 1, sizeof progress_bar, stdout);
    for (size_t i = 0; i < sizeof progress_bar; ++i)
        std::fputc('\b', stdout);
    std::fflush(stdout);
}
// The bar position of the pair or trunk under test; -1 for a trunk beyond the eighth.
int mark_position() {
    if (curr_bus == 0)
        return curr_pat_out ? curr_stream + 1 : curr_stream;
    // Trunk 1 lands on position 35, just behind the separator, and trunk 8 on 42, the last one.
    return curr_stream <= kTrunkMarks ? 35 + curr_stream - 1 : -1;
}
// The bar is printed again even when the trunk has no position in it.
void set_mark(char mark) {
    const int at = mark_position();
    if (at >= 0)
        progress_bar[at] = mark;
    print_bar();
}
// The separator overwrites positions 32 to 34 after the fill, so the order of the two calls
// matters.
void reset_bar() {
    std::memset(progress_bar, '_', sizeof progress_bar);
    std::memcpy(progress_bar + 32, " | ", 3);
}

// --- requests ---

BoardInfo &sender() { return board_info[curr_sender]; }
BoardInfo &receiver() { return board_info[1 - curr_sender]; }
// With curr_stream 6 the pattern runs on stream 7 and the receiver's connection leads to stream 6;
// when curr_pat_out is 0 the two change places.
int pattern_stream() { return curr_pat_out ? curr_stream + 1 : curr_stream; }
int other_stream() { return curr_pat_out ? curr_stream : curr_stream + 1; }
// Trunks are numbered from 1 and their local streams lie 4 apart: trunk 1 is stream 0, trunk 3 is
// stream 8.
int local_stream() { return (curr_stream - 1) * 4; }
// Time slots of the trunk under test: 0..23 (T1, J1) or 1..31 (E1).
int first_slot() { return trunk_test == 2 ? 1 : 0; }
int trunk_slots() { return trunk_test == 2 ? 31 : 24; }

// Sizes, builds and sends one request; every failure ends the program.
void send(BoardInfo &b, const char *name, bool second, const std::function<uint32_t(void *)> &build) {
    // build is called twice, first with a null pointer to learn the size and then with the zeroed
    // buffer to fill it, so it must give the same request both times. Once chna_send has accepted
    // the request it belongs to the channel and is freed in txnotif; until then every error path
    // frees it here.
    const char *nth = second ? "2nd " : "";
    const uint32_t size = build(nullptr);
    if (size == 0) {
        // The capability requests go out before the progress bar is first printed, so only the
        // other requests need a newline to get off its line.
        std::fprintf(stderr, "%sERROR: Unable to determine packet size for %s%s.\n",
                     std::strcmp(name, "swiGetSwitchCaps") == 0 ? "" : "\n", nth, name);
        die();
    }
    void *request = std::calloc(1, size);
    if (!request)
        die();
    // The address goes in before the second build call, which then fills in the rest of the same
    // buffer.
    qbswiAddress(request, static_cast<int32_t>(size), static_cast<uint8_t>(b.board), host_channel);
    const uint32_t rc = build(request);
    if (rc != 0) {
        std::fprintf(stderr, "ERROR: %d (building %s%s packet)\n", static_cast<int>(rc), nth, name);
        std::free(request);
        die();
    }
    if (chna_send(b.handle, request, 0) != 0) {
        std::fprintf(stderr, "ERROR: Failed send of %s%s to board %d:", nth, name, b.board);
        std::fprintf(stderr, "       CHN error: %s", chn_text());
        std::free(request);
        die();
    }
    // Counted only after a successful send; txnotif takes it off again, and drain waits for zero.
    ++in_flight;
}

void send_clocks() {
    for (int i = 0; i < 2; ++i) {
        // Both boards start from the same values; only the board at curr_master gets source 1 and
        // outsigs 1, the other gets source 8. Because the roles depend on curr_master, this has to
        // be sent again whenever it changes.
        SwiClockConfig c = {36, 5, 0, 0, 0, 0, 0, 0, 0};
        if (i == curr_master)
            c.source = 1, c.outsigs = 1;
        else
            c.source = 8;
        send(board_info[i], "swiConfigBoardClock", i == 1, [&](void *r) { return qbswiConfigBoardClock(r, &c); });
    }
    curr_expect += 2;
}

// Configures each tested trunk on both boards, with byte 5 set on the clock master only. With 4
// trunks that makes 8 requests and so 8 expected replies. It follows each clock setup, so a change
// of master reaches the trunks too.
void send_trunks() {
    const uint32_t carrier = trunk_test == 2 ? 1 : trunk_test == 3 ? 0xA0 : 0;
    for (int i = 0; i < 2; ++i) {
        CarrierConfig c = trunk_test == 2 ? e1cfg_opts : t1cfg_opts;
        c.bytes[5] = i == curr_master ? 1 : 0;
        for (int k = 1; k <= trunk_count; ++k) {
            const SwiStreamRecord s = {static_cast<uint32_t>((k - 1) * 4), carrier, 0xC0};
            send(board_info[i], "swiConfigLocalStream", i == 1,
                 [&](void *r) { return qbswiConfigLocalStream(r, &s, &c, sizeof c); });
        }
    }
    curr_expect = static_cast<uint16_t>(curr_expect + 2 * trunk_count);
}

// The termini of the pair or trunk under test: bus slots from..from+n-1 of a stream, or every
// slot of the trunk.
struct Termini {
    SwiTerminus t[kSlots];
    uint32_t n = 0;
};
// The slots of one stream in ascending order. The order matters, since bytes and connections are
// matched to termini by position.
Termini bus_termini(int stream, int from, int count) {
    Termini x;
    for (int i = 0; i < count; ++i)
        x.t[x.n++] = {0, static_cast<uint32_t>(stream), static_cast<uint32_t>(from + i)};
    return x;
}
// Gives 24 entries for slots 0 to 23, or 31 entries for slots 1 to 31 with E1.
Termini trunk_termini() {
    Termini x;
    for (int i = 0; i < trunk_slots(); ++i)
        x.t[x.n++] = {1, static_cast<uint32_t>(local_stream()), static_cast<uint32_t>(first_slot() + i)};
    return x;
}

// A stream pair needs two requests of 64 slots each, joining slot n of the pattern stream to slot
// n of the other stream. For a trunk the same termini serve as input and output, so the receiver
// sends back on each slot what arrives on it.
void enter_connections() {
    curr_phase = 4;
    if (curr_bus == 0) {
        for (int half = 0; half < 2; ++half) {
            const Termini in = bus_termini(pattern_stream(), 64 * half, 64), out = bus_termini(other_stream(), 64 * half, 64);
            send(receiver(), "swiMakeConnection", half == 1,
                 [&](void *r) { return qbswiMakeConnection(r, in.t, out.t, in.n); });
        }
        curr_expect += 2;
    } else {
        const Termini x = trunk_termini();
        send(receiver(), "swiMakeConnection", false, [&](void *r) { return qbswiMakeConnection(r, x.t, x.t, x.n); });
        curr_expect += 1;
    }
    set_mark('+');
}

void enter_patterns() {
    curr_phase = 5;
    // The byte for slot index i. With skew 4, index 10 gets 15 (0x0F). The largest value is 20 + 1
    // + 127 = 148, so the bytes of one stream are all different and a sample from the wrong slot
    // shows up as a mismatch.
    auto pattern = [](int i) { return static_cast<uint8_t>((curr_skew + 1 + i) % 256); };
    if (curr_bus == 0) {
        for (int half = 0; half < 2; ++half) {
            const Termini out = bus_termini(pattern_stream(), 64 * half, 64);
            uint8_t bytes[64];
            // The second half goes on at index 64, so the two requests together form one unbroken
            // sequence, as check_samples expects.
            for (int i = 0; i < 64; ++i)
                bytes[i] = pattern(64 * half + i);
            send(sender(), "swiSendPattern", half == 1, [&](void *r) { return qbswiSendPattern(r, bytes, out.t, out.n); });
        }
        // A plain assignment does the same as adding here, because a phase is entered only once
        // the count has reached zero.
        curr_expect = 2;
    } else {
        const Termini out = trunk_termini();
        uint8_t bytes[kSlots];
        for (uint32_t i = 0; i < out.n; ++i)
            bytes[i] = pattern(static_cast<int>(i));
        send(sender(), "swiSendPattern", false, [&](void *r) { return qbswiSendPattern(r, bytes, out.t, out.n); });
        curr_expect = 1;
    }
    set_mark('+');
}

// The number of samples last asked for. enter_samples sets it and the phase 6 reply is measured
// and checked against it.
uint32_t sampled_count = 0;

// The receiver samples the stream the sender drives, not the one its own connection leads to. All
// 128 slots fit in one request here, so one reply is awaited.
void enter_samples() {
    curr_phase = 6;
    const Termini in = curr_bus == 0 ? bus_termini(pattern_stream(), 0, kSlots) : trunk_termini();
    sampled_count = in.n;
    send(receiver(), "swiSampleInput", false, [&](void *r) { return qbswiSampleInput(r, in.t, in.n); });
    curr_expect += 1;
    set_mark('*');
}

// Each board switches off what it drives itself: the sender its pattern stream, the receiver the
// other stream of the pair. On a trunk both drive the same slots and get the same list.
void enter_disconnect() {
    curr_phase = 7;
    for (int i = 0; i < 2; ++i) {
        const bool is_sender = i == curr_sender;
        const Termini x = curr_bus == 0 ? bus_termini(is_sender ? pattern_stream() : other_stream(), 0, kSlots)
                                        : trunk_termini();
        send(board_info[i], "swiDisableOutput", i == 1, [&](void *r) { return qbswiDisableOutput(r, x.t, x.n); });
    }
    curr_expect += 2;
    set_mark('x');
}

// Picks the counters from the current position, so it must be called before advance moves on.
// Streams are filed under the one that carried the pattern, trunks from index 0.
int32_t *stats(BoardInfo &b) {
    return curr_bus == 0 ? b.stream_stats[pattern_stream()] : b.trunk_stats[curr_stream - 1];
}

// The i-th sampled byte against the pattern sent.
void check_samples(BoardInfo &b, const uint8_t *samples) {
    for (uint32_t i = 0; i < sampled_count; ++i) {
        // Must stay the same formula as pattern in enter_patterns.
        const uint8_t expected = static_cast<uint8_t>(curr_skew + 1 + static_cast<int>(i));
        int32_t *s = stats(b);
        if (samples[i] == expected) {
            ++s[0];
            continue;
        }
        ++s[1];
        const int stream = curr_bus == 0 ? pattern_stream() : local_stream();
        // For E1 the first sampled byte belongs to slot 1, so the printed slot is the index plus
        // first_slot.
        const int slot = curr_bus == 0 ? static_cast<int>(i) : first_slot() + static_cast<int>(i);
        std::printf("\nPATTERN MISMATCH (pass %d): terminus %d:%d sampled as [0x%02X] when expecting [0x%02X]\n",
                    curr_passes + 1, stream, slot, samples[i], expected);
        if (exit_on_error) {
            // Collects the outstanding requests first; drain also sets stopping, so no reply can
            // start another phase on the way out.
            drain();
            std::exit(1);
        }
    }
    // Runs through 0, 2, .. 20 and back to 0. Each test thus sends other bytes than the one
    // before, and a pattern left over from it would not match.
    curr_skew += 2;
    if (curr_skew > 20)
        curr_skew = 0;
}

// Adds up both boards and exits with 1 if there was a mismatch, else with 0. The counters start
// again when the R command clears them, so the totals reach back only that far. It does not
// return, which is why advance needs no return after calling it.
[[noreturn]] void summary() {
    drain();
    long bus[2] = {0, 0}, trunks[2] = {0, 0};
    for (const BoardInfo &b : board_info) {
        for (const auto &s : b.stream_stats)
            bus[0] += s[0], bus[1] += s[1];
        for (const auto &s : b.trunk_stats)
            trunks[0] += s[0], trunks[1] += s[1];
    }
    if (bus[1] || (trunk_test && trunks[1])) {
        std::printf("\nERRORS!\n");
        std::printf("     H.100/H.110 bus totals: %d matches\n", static_cast<int>(bus[0]));
        std::printf("                             %d mismatches\n", static_cast<int>(bus[1]));
        if (trunk_test) {
            std::printf("   Trunk (LOCAL bus) totals: %d matches\n", static_cast<int>(trunks[0]));
            std::printf("                             %d mismatches\n", static_cast<int>(trunks[1]));
        }
        std::exit(1);
    }
    std::printf("\nSUCCESS!\n");
    std::exit(0);
}

void enter_clocks() {
    curr_phase = 2;
    send_clocks();
}

// Steps like an odometer: stream pair, trunk, pattern stream, sender, clock master, pass. The 2 x
// 2 x 2 combinations make up one pass, each over 16 stream pairs and then the trunks, if they are
// tested. Only a change of master goes back to the clock phase; the other steps go straight to new
// connections.
void advance() {
    if (curr_bus == 0) {
        curr_stream += 2;
        // The last pair starts at 30; the next step gives 32 and ends the streams.
        if (curr_stream < 31)
            return enter_connections();
        if (trunk_test) {
            curr_bus = 1;
            curr_stream = 1;
            return enter_connections();
        }
    } else {
        curr_stream += 1;
        if (curr_stream <= trunk_count)
            return enter_connections();
        curr_bus = 0;
    }
    // The combination step.
    curr_stream = 0;
    if (curr_pat_out == 1) {
        curr_pat_out = 0;
        return enter_connections();
    }
    curr_pat_out = 1;
    if (curr_sender == 0) {
        curr_sender = 1;
        return enter_connections();
    }
    curr_sender = 0;
    if (curr_master == 0) {
        curr_master = 1;
        return enter_clocks();
    }
    curr_master = 0;
    ++curr_passes;
    // With a limit of 0 the passes go on until Q is pressed.
    if (test_passes != 0 && curr_passes >= test_passes)
        summary();
    enter_clocks();
}

// What follows a completed phase: its wait, then the next phase's requests.
struct PhaseRow {
    int phase;
    int32_t wait_ms;
    void (*next)();
};
void after_clocks() {
    if (!trunk_test)
        return enter_connections();
    // A trunk can be tested only if both boards have it. The cap of 16 keeps curr_stream - 1
    // inside trunk_stats. The counts are known by now, since phase 1 ends only after both
    // capability replies.
    trunk_count = std::min<int>(std::min(board_info[0].trunks, board_info[1].trunks), kTrunkStats);
    if (trunk_count == 0) {
        std::fprintf(stderr, "\nERROR: Trunk test only valid if trunks on both boards.\n");
        die();
    }
    curr_phase = 3;
    send_trunks();
}
void after_disconnect() {
    // The counters add up over passes, so one mismatch keeps the mark at F in later passes too,
    // until the statistics are reset.
    const bool failed = stats(board_info[0])[1] != 0 || stats(board_info[1])[1] != 0;
    set_mark(failed ? 'F' : '.');
    advance();
}
// The wait comes after the last reply of the phase and before the next step: 500 ms after the
// clocks, 10 s after the trunk setup and 250 ms between sending a pattern and sampling it.
constexpr PhaseRow kPhases[] = {
    {1, 0, enter_clocks},        {2, 500, after_clocks},  {3, 10000, enter_connections}, {4, 0, enter_patterns},
    {5, 250, enter_samples},     {6, 0, enter_disconnect}, {7, 0, after_disconnect},
};

// Takes what it needs from the reply first and counts it second, so the trunk counts and samples
// are in place when the last reply of a phase triggers the next step.
void phase_reply(BoardInfo &b, const SwitchReply *r, size_t length) {
    if (curr_phase == 1 && r[0] == kFuncCaps)
        b.trunks = trunk_count_of(r);
    if (curr_phase == 6) {
        const uint8_t *samples = samples_of(r, length, sampled_count);
        if (!samples) {
            std::fprintf(stderr, "\nERROR: invalid packet received from board %d\n", b.board);
            die();
        }
        check_samples(b, samples);
    }
    // The guard keeps the unsigned count from wrapping from 0 to 65535.
    if (curr_expect > 0)
        --curr_expect;
    if (curr_expect != 0)
        return;
    for (const PhaseRow &p : kPhases) {
        if (p.phase != curr_phase)
            continue;
        if (p.wait_ms)
            qbtool::tool_sleep_ms(p.wait_ms);
        p.next();
        // Needed because next has already changed curr_phase: after row 1 it is 2, and going on
        // with the loop would match row 2 at once without waiting for its replies.
        return;
    }
}

void rxnotif(ChannelHandle h, uint32_t key) {
    // Aligned because the reply is read in place as 32-bit words.
    alignas(8) uint8_t buffer[1996];
    int16_t length = sizeof buffer;
    const int rc = chna_get_data(h, buffer, &length);
    // Tested after chna_get_data, so that a message arriving during drain is still taken off the
    // channel, though nothing is done with it.
    if (stopping)
        return;
    if (rc != 0) {
        std::fprintf(stderr, "\nERROR: Receive error (%s)\n", chn_text());
        die();
    }
    // The key is the index given to chna_open, 0 or 1; the mask keeps it inside the array.
    BoardInfo &b = board_info[key & 1];
    uint32_t ccode = 0;
    const SwitchReply *r = qbswiReply(buffer, length, &ccode);
    if (!r || ccode != 0) {
        std::fprintf(stderr, "\nERROR: invalid packet received from board %d\n", b.board);
        if (ccode != 0)
            std::fprintf(stderr, "       MVIP95 error %d while processing reply\n", static_cast<int>(ccode));
        die();
    }
    if (r[1] != 2) {
        std::fprintf(stderr, "\nERROR: received message from board %d is not a response [$%X]\n", b.board, r[1]);
        die();
    }
    // The 8 bytes of the packet header are left out, as samples_of expects a length without them.
    phase_reply(b, r, static_cast<size_t>(length) - 8);
}

// The channel is done with a request built by send, so its memory is released here.
void txnotif(ChannelHandle, uint32_t, void *message, uint32_t, int) {
    std::free(message);
    --in_flight;
}

// Takes back the requests still on their way (at most a second), so that none is lost at the end.
void drain() {
    stopping = true;
    // 100 rounds of at most 10 ms each. A timeout or an error of poll also uses up a round, so the
    // loop ends even if a request never comes back.
    for (int round = 0; in_flight > 0 && round < 100; ++round) {
        pollfd p[2] = {{chn_wait_obj(board_info[0].handle), POLLIN, 0}, {chn_wait_obj(board_info[1].handle), POLLIN, 0}};
        if (poll(p, 2, 10) <= 0)
            continue;
        for (int i = 0; i < 2; ++i)
            if (p[i].revents)
                chna_intr(board_info[i].handle);
    }
}

// arg is the handle given when the handler was installed; chna_intr then serves that channel.
int channel_handler(intptr_t arg, int) {
    chna_intr(static_cast<ChannelHandle>(arg));
    return 0;
}

// --- the keyboard ---

void show_commands() {
    std::printf("Supported Commands:\n");
    std::printf("=============================================\n");
    std::printf("  K - show key (symbols used in progress bar)\n");
    std::printf("  C - show current test control settings\n");
    std::printf("  S - show statistics\n");
    std::printf("  R - reset statistics\n");
    std::printf("  ? - show list of supported commands\n");
    std::printf("  Q - quit\n");
}
void show_key() {
    std::printf("Progress Bar KEY:\n");
    std::printf("==============================================================\n");
    std::printf("  %c - stream (or trunk) has not been tested\n", '_');
    std::printf("  %c - making connections across stream (or trunk)\n", '+');
    std::printf("  %c - sampling for expected patterns across stream (or trunk)\n", '*');
    std::printf("  %c - breaking connections across stream (or trunk)\n", 'x');
    std::printf("  %c - pattern test PASSED for stream (or trunk)\n", '.');
    std::printf("  %c - pattern test FAILED for stream (or trunk)\n", 'F');
}
void show_settings() {
    std::printf("Current Test Control Settings:\n");
    std::printf("==============================================================\n");
    std::printf("       Current Phase: %d\n", curr_phase);
    std::printf("        Clock Master: Board %d\n", board_info[curr_master].board);
    std::printf("      Pattern Sender: Board %d\n", board_info[curr_sender].board);
    std::printf("      Pattern Output: %d\n", curr_pat_out);
    std::printf("        Pattern Skew: %d\n", curr_skew);
    std::printf("            Test Bus: %d\n", curr_bus);
    std::printf("         Test Stream: %d\n", curr_stream);
    std::printf("  Expected Responses: %d\n", curr_expect);
    std::printf("         Test Passes: %d\n", curr_passes);
}
void show_stats() {
    std::printf("Pattern Checking Statistics:\n");
    std::printf("\n");
    std::printf("              |      Board %d      |      Board %d\n", board_info[0].board, board_info[1].board);
    std::printf("Type   Stream | Match    Mismatch | Match    Mismatch\n");
    std::printf("====== ====== | ======== ======== | ======== ========\n");
    for (int s = 0; s < kStreams; ++s)
        std::printf("H.100  %3d    | %8d %8d | %8d %8d\n", s, board_info[0].stream_stats[s][0],
                    board_info[0].stream_stats[s][1], board_info[1].stream_stats[s][0], board_info[1].stream_stats[s][1]);
    for (int t = 0; t < kTrunkStats; ++t)
        std::printf("TRUNK  %3d    | %8d %8d | %8d %8d\n", t + 1, board_info[0].trunk_stats[t][0],
                    board_info[0].trunk_stats[t][1], board_info[1].trunk_stats[t][0], board_info[1].trunk_stats[t][1]);
    std::printf("\n");
    std::printf("%d TEST PASSES COMPLETED\n", curr_passes);
}
// Clears the counters but leaves the walk alone: the test goes on at the same stream, phase and
// skew.
void reset_stats() {
    for (BoardInfo &b : board_info) {
        std::memset(b.stream_stats, 0, sizeof b.stream_stats);
        std::memset(b.trunk_stats, 0, sizeof b.trunk_stats);
    }
    // Every mark but those of the pair or trunk under test.
    char keep[2] = {0, 0};
    int at[2] = {-1, -1};
    if (curr_bus == 0) {
        at[0] = curr_stream, at[1] = curr_stream + 1;
    } else if (curr_stream <= kTrunkMarks) {
        at[0] = 35 + curr_stream - 1;
    }
    // Saved before reset_bar wipes the whole bar and put back afterwards; an index of -1 means
    // there is no mark to keep.
    for (int i = 0; i < 2; ++i)
        if (at[i] >= 0)
            keep[i] = progress_bar[at[i]];
    reset_bar();
    for (int i = 0; i < 2; ++i)
        if (at[i] >= 0)
            progress_bar[at[i]] = keep[i];
}

constexpr size_t kKeyboardLine = 80;

// Serves one command line per call. If input ends or fails, only the keyboard is given up and the
// test goes on; Q is the one case that returns something other than 0.
int keyboard(intptr_t, int revents) {
    if (!qb_core_process_events(revents, POLLIN)) {
        if (revents & (POLLHUP | POLLERR | POLLNVAL))
            qbtool::end_keyboard_input();
        return 0;
    }
    std::string line;
    const qbtool::LineResult got = qbtool::read_line(stdin, kKeyboardLine, line);
    if (got == qbtool::kEndOfInput || got == qbtool::kReadError) {
        qbtool::end_keyboard_input();
        return 0;
    }
    // Strips the line ending and other control characters; bytes from 0x80 up count as negative
    // here and go too. A trailing space stays, so "k " is two characters and is refused.
    while (!line.empty() && static_cast<signed char>(line.back()) < 32)
        line.pop_back();
    std::printf("\n\n");
    // Stays in place for an empty or invalid line, so both bring up the command list. An unknown
    // single letter only redraws the bar.
    char key = '?';
    if (got == qbtool::kLineTooLong || line.size() > 1)
        std::printf("Invalid command [%s].\n", line.c_str());
    else if (line.size() == 1)
        key = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    switch (key) {
    case '?': show_commands(); break;
    case 'K': show_key(); break;
    case 'C': show_settings(); break;
    case 'S': show_stats(); break;
    case 'R': reset_stats(); break;
    case 'Q': return -2;
    default: break;
    }
    // The output has pushed the bar up the screen, so it is drawn again below.
    print_heading();
    print_bar();
    return 0;
}

// --- start ---

void show_usage(const char *program) {
    std::printf("\n");
    std::printf("QB SWI Demonstration Application V%d.%d\n", 2, 0);
    std::printf("\n");
    std::printf("Usage:\n");
    std::printf("  %s [-m master] [-s slave] [-p passes] [-c channel] [-t|e|j] [-x]\n", program);
    std::printf("where                                               [DEFAULT]\n");
    std::printf("  -m : sets QB board that starts as clock master    [board %d]\n", 1);
    std::printf("  -s : sets QB board that starts slaved to clock    [board %d]\n", 2);
    std::printf("  -p : sets number of test passes                   [INFINITE]\n");
    std::printf("  -c : sets host-side channel number                [channel %d]\n", 3);
    std::printf("  -t : Perform T1 test between QB boards            [NO T1 TEST]\n");
    std::printf("  -e : Perform E1 test between QB boards            [NO E1 TEST]\n");
    std::printf("  -j : Perform J1 test between QB boards            [NO J1 TEST]\n");
    std::printf("  -x : Exit on any error                            [continue]\n");
    std::printf("\n");
}

// Caps the value so that it fits an int: 5000000000 becomes 2147483647. Text without leading
// digits would give 0, which is why the callers check for a digit first.
long number(const char *text) {
    long long v = std::strtoll(text, nullptr, 10);
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<long>(v);
}

bool options(int argc, char **argv, long &master, long &slave, long &channel) {
    for (int i = 1; i < argc; ++i) {
        const char *w = argv[i];
        if (w[0] != '-' || w[1] == '\0') {
            show_usage(argv[0]);
            return false;
        }
        const char letter = w[1];
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
        // Accepts the number attached or as the next argument: "-p5" and "-p 5" are the same. In
        // the second form it moves i on, so the loop does not take the number for an option.
        auto value = [&](const char *error, long &out) {
            const char *v = w + 2;
            if (!std::isdigit(static_cast<unsigned char>(*v))) {
                if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) {
                    v = argv[++i];
                } else {
                    std::printf("%s", error);
                    return false;
                }
            }
            out = number(v);
            return true;
        };
        long passes = 0;
        if (lower == 'm') {
            if (!value("\nError: expecting board number after -m option.\n", master))
                return false;
        } else if (lower == 's') {
            if (!value("\nError: expecting board number after -s option.\n", slave))
                return false;
        } else if (letter == 'p') {
            if (!value("\nError: expecting number of test passes after -p option.\n", passes))
                return false;
            test_passes = static_cast<int>(passes);
        } else if (lower == 'c') {
            if (!value("\nError: expecting host channel after -c option.\n", channel))
                return false;
        } else if (letter == 't' || letter == 'e' || letter == 'j') {
            // The last of these options wins: "-t -e" runs the E1 test.
            trunk_test = letter == 't' ? 1 : letter == 'e' ? 2 : 3;
        } else if (letter == 'x') {
            exit_on_error = true;
        } else {
            show_usage(argv[0]);
            return false;
        }
    }
    if (master == slave) {
        std::fprintf(stderr, "Master and slave QB boards cannot both be board number %ld\n", master);
        return false;
    }
    if (master > 32 || master < 0) {
        std::fprintf(stderr, "ERROR: master board number must be between 1 and %d.\n", 32);
        return false;
    }
    if (slave > 32 || slave < 0) {
        std::fprintf(stderr, "ERROR: slave board number must be between 1 and %d.\n", 32);
        return false;
    }
    if (channel < 0 || channel > 255) {
        show_usage(argv[0]);
        return false;
    }
    return true;
}

} // namespace

int switchtest_main(int argc, char **argv) {
    long master = 1, slave = 2, channel = 3;
    if (!options(argc, argv, master, slave, channel))
        return 1;
    host_channel = static_cast<uint16_t>(channel);
    board_info[0].board = static_cast<uint16_t>(master);
    board_info[0].index = 0;
    board_info[1].board = static_cast<uint16_t>(slave);
    board_info[1].index = 1;
    init_carriers();
    reset_bar();
    if (qb_core_init() != 0) {
        std::printf("!!! Could not initialize core routines\n");
        return 1;
    }
    char *text = nullptr;
    chn_init(0, &text);
    uint32_t models[33];
    if (chn_get_resources(32, models) != 0) {
        std::fprintf(stderr, "ERROR: could not determine board model numbers.\n");
        std::fprintf(stderr, "       CHN error: %s\n", chn_text());
        return 1;
    }
    for (BoardInfo &b : board_info) {
        b.handle = chna_open(b.index, b.board, host_channel, rxnotif, txnotif);
        if (b.handle < 0) {
            std::fprintf(stderr, "ERROR: could not open driver for board number %d.\n", b.board);
            std::fprintf(stderr, "       CHN error: %s\n", chn_text());
            return 1;
        }
        const int fd = chn_wait_obj(b.handle);
        // The handle is passed along as the handler's argument, which is how channel_handler knows
        // which of the two channels to serve.
        qb_core_install_handler(fd, b.handle, channel_handler);
        qb_core_set_poll(fd, POLLIN);
    }
    qb_core_install_handler(stdInput, -1, keyboard);
    qb_core_set_poll(stdInput, POLLIN);
    // These two requests start the chain; from here on the replies lead from phase to phase inside
    // the poll loop.
    for (int i = 0; i < 2; ++i)
        send(board_info[i], "swiGetSwitchCaps", i == 1, [](void *r) { return qbswiGetSwitchCaps(r); });
    print_heading();
    print_bar();
    qb_core_poll_loop(-1);
    // Must come before the channels are closed, as the outstanding requests are handed back, and
    // freed, through them.
    drain();
    for (BoardInfo &b : board_info)
        chn_close(b.handle);
    return 0;
}

} // namespace switchtest

int main(int argc, char **argv) { return switchtest::switchtest_main(argc, argv); }
