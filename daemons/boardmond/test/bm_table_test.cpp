// The board state table, cell by cell: every state × every event runs through EventBrdMgr with the
// actions recorded (and skipped) by the test hook, against a transcription of the table written here
// event by event.
#include "bm.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Per event: "<states>:<actions>[><next>]" groups separated by ';', "*" for every other state.
const std::map<int, std::string> kTable = {
    {1, "St,Bk:NowPrimary,RestartTimer>Pr;Pr,Stp:SEE;Sa,Fa,Ha:Conflict;Sh,Un:NowPrimary,StartTimer>Pr;"
        "Lo:NowPrimary,StartTimer,StopLoadTimer>Pr"},
    {2, "St,Pr:NowBackup,RestartTimer>Bk;Bk,Stp:SEE;Sa,Fa,Ha:Conflict;Sh,Un:NowBackup,StartTimer>Bk;"
        "Lo:NowBackup,StartTimer,StopLoadTimer>Bk"},
    {3, "St:NowStandalone,RestartTimer>Sa;Bk,Pr,Fa,Ha:Conflict;Sa,Stp:SEE;Sh,Un:NowStandalone,StartTimer>Sa;"
        "Lo:NowStandalone,StartTimer,StopLoadTimer>Sa"},
    {4, "St,Bk,Pr,Sa,Sh,Un:NowFailed>Fa;Fa,Ha:NOP;Lo:NowFailed,StopLoadTimer>Fa;Stp:SEE"},
    {5, "St,Bk,Pr,Sa,Sh,Stp,Un:SEE;Fa,Ha:NOP;Lo:BoardFail,StopLoadTimer>Fa"},
    {6, "*:Connected"},
    {7, "*:Isolated"},
    {8, "*:NetUp"},
    {9, "*:NetDown"},
    {10, "Lo:Conflict;*:SEE"},
    {11, "St,Stp:SEE;Bk,Pr,Sa,Sh,Fa,Ha,Un:NowStarted,StartTimer>St;Lo:NowStarted,StartTimer,StopLoadTimer>St"},
    {12, "Ha,Stp:SEE;*:StatsRsp"},
    {13, "*:Status"},
    {14, "St,Bk,Pr,Sa,Sh,Un:Shutdown;Fa,Ha,Lo,Stp:SEE"},
    {15, "*:SEE"},
    {16, "St,Bk,Pr,Sa,Fa:StatsReq;Sh,Ha,Lo,Stp,Un:ConflictRsp"},
    {17, "St,Bk:Primary;Pr:SuccessRsp;*:ConflictRsp"},
    {18, "St,Pr:Backup;Bk:SuccessRsp;*:ConflictRsp"},
    {19, "St,Bk,Pr,Sa,Sh,Fa,Ha,Un:StopTimer,Load>Lo;Lo,Stp:ConflictRsp"},
    {20, "St,Bk,Pr,Sa,Sh,Fa,Un:Halt,StopTimer>Ha;Ha:SuccessRsp;Lo,Stp:ConflictRsp"},
    {21, "*:NOP"},
    {22, "St,Bk,Pr,Sa:NOP;Sh,Fa,Ha,Stp,Un:SEE;Lo:StartLoadTimer>Un"},
    {23, "St:Standalone;Sa:SuccessRsp;*:ConflictRsp"},
    {24, "*:SEE"},
    {25, "Stp:SuccessRsp>Stp;*:CloseBoard,SuccessRsp,NowStopped>Stp"},
    {26, "St,Bk,Pr,Sa,Fa,Ha,Lo:SEE;Sh,Un:NOP;Stp:OpenBoard,Insert,NowHalted>Un"},
    {27, "*:SEE"},
    {28, "St,Bk,Pr,Sa,Sh,Un:CloseBoard>Stp;Fa:CloseBoard>Un;Ha,Stp:SEE;Lo:CloseBoard,StopLoadTimer>Stp"},
    {29, "Stp:OpenBoard,SuccessRsp>Un;*:SuccessRsp"},
    {30, "St,Bk,Pr,Sa,Sh,Fa,Ha,Un:NowShutdown>Sh;Lo:NowShutdown,StopLoadTimer>Sh;Stp:SEE"},
    {31, "St,Bk,Pr,Sa,Sh,Un:BoardFail>Ha;Fa,Ha,Lo,Stp:NOP"},
    {32, "Lo,Stp:NOP;*:RestartTimer,TranslateMsg"},
    {33, "Lo:BoardFail>Fa;Un:BoardFail>Ha"}, // other states: outside their range
};

// Numbers must equal the run state values the engine keeps in runState, since the test compares
// them directly. They start at 1, which leaves 0 free to mean "no change" in a cell. Lookups use
// at(), so a misspelled abbreviation throws when it is reached instead of being skipped.
const std::map<std::string, int> kStates = {{"St", 1}, {"Bk", 2}, {"Pr", 3}, {"Sa", 4},  {"Sh", 5},
                                            {"Fa", 6}, {"Ha", 7}, {"Lo", 8}, {"Stp", 9}, {"Un", 10}};

// One parsed group of the table: the hook names in the order they must run, and the state reached
// afterwards.
struct Cell {
    std::vector<std::string> actions;
    int next = 0; // 0: stays
};

// An empty string gives no parts at all, and a trailing separator adds no empty last part, because
// getline stops at the end of the input.
std::vector<std::string> split(const std::string &s, char c) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, c))
        out.push_back(part);
    return out;
}

// The expected cell of (state, event); false when the event is outside the state's range.
bool expected(int state, int event, Cell &cell) {
    // Events 0, 34 and 35 have no entry, so they count as outside the range for every state.
    auto it = kTable.find(event);
    if (it == kTable.end())
        return false;
    const Cell *rest = nullptr;
    static std::map<std::pair<int, int>, Cell> cells;
    // Declared outside the loop because rest points to it after the loop has ended.
    Cell other;
    for (const std::string &group : split(it->second, ';')) {
        const auto colon = group.find(':');
        // For example, "St,Bk:NowPrimary,RestartTimer>Pr" gives next = 3 and the actions
        // bmNowPrimary and bmRestartTimer, for states 1 and 2. The arrow part has to be cut off
        // before the split, or it would stick to the last action's name.
        std::string what = group.substr(colon + 1);
        Cell c;
        const auto arrow = what.find('>');
        if (arrow != std::string::npos) {
            c.next = kStates.at(what.substr(arrow + 1));
            what = what.substr(0, arrow);
        }
        for (const std::string &a : split(what, ','))
            c.actions.push_back("bm" + a);
        const std::string who = group.substr(0, colon);
        // The wildcard is only remembered here, so a group that names the state wins wherever it
        // stands. With event 10, "Lo:Conflict;*:SEE", state 8 gets bmConflict and the other nine
        // get bmSEE.
        if (who == "*") {
            other = c;
            rest = &other;
            continue;
        }
        for (const std::string &s : split(who, ','))
            if (kStates.at(s) == state) {
                cell = c;
                return true;
            }
    }
    if (rest) {
        cell = *rest;
        return true;
    }
    // The event is listed, but no group covers this state: event 33 in any state but Lo and Un.
    return false;
}

// Filled by the hook and read by the test; it grows until cleared, so it must be emptied before
// each cell.
std::vector<std::string> g_ran;

bool record(BoardInfo *, const char *action) {
    g_ran.push_back(action);
    return false; // the engine alone is under test
}

TEST(BoardTable, EveryCellRunsItsActionsAndReachesItsState) {
    bmActionHook = record;
    const char *names[] = {"Started", "Backup", "Primary", "Standalone", "Shutdown",
                           "Failed", "Halted", "Loading", "Stopped", "Unknown"};
    // Runs 10 states by 36 events. The checks in the loop are EXPECTs, so one bad cell does not
    // hide the others and the hook is still reset at the end.
    for (int state = 1; state <= 10; ++state) {
        for (int event = 0; event <= 35; ++event) {
            // A fresh board for each cell, so that no state or field carries over from the
            // previous one.
            BoardInfo b{};
            b.board = 1;
            b.channel = -1;
            b.machId = BM_BRD0 + 1;
            b.runState = static_cast<uint8_t>(state);
            HostEvent ev{};
            ev.code = static_cast<int16_t>(event);
            g_ran.clear();
            EventBrdMgr(&b, static_cast<int16_t>(event), &ev);
            Cell cell;
            const bool inRange = expected(state, event, cell);
            SCOPED_TRACE(std::string(names[state - 1]) + " event " + std::to_string(event));
            // Outside the range not even bmNOP may be recorded. That separates these cells from
            // NOP cells, where the list holds one entry.
            if (!inRange) {
                EXPECT_TRUE(g_ran.empty());
                EXPECT_EQ(b.runState, state);
                continue;
            }
            // Compares order as well as content: the same actions in another sequence fail.
            EXPECT_EQ(g_ran, cell.actions);
            EXPECT_EQ(b.runState, cell.next ? cell.next : state);
        }
    }
    // The hook is global; left set, it would go on intercepting the actions of later tests in this
    // process.
    bmActionHook = nullptr;
}

// The arrays are indexed by event code, with an error entry closing each: the last real code is 34
// in events and 33 in bmEvents. A new code therefore shifts the closing entry and the indexes
// checked here. State names, unlike event names, carry no padding.
TEST(BoardTable, NameTablesArePaddedTo22) {
    for (const char *n : events)
        EXPECT_EQ(std::string(n).size(), 22u) << n;
    for (const char *n : bmEvents)
        EXPECT_EQ(std::string(n).size(), 22u) << n;
    EXPECT_EQ(std::string(events[34]), "HMAPI_EV_FREE_STREAM  ");
    EXPECT_EQ(std::string(events[35]), "ERROR - high event    ");
    EXPECT_EQ(std::string(bmEvents[0]), "ERROR - low event     ");
    EXPECT_EQ(std::string(bmEvents[33]), "BMGR_EV_LOAD_TIMER    ");
    EXPECT_EQ(std::string(bmEvents[34]), "ERROR - high event    ");
    EXPECT_STREQ(bmStateName(HMRS_UNKNOWN), "HMRS_UNKNOWN");
    EXPECT_STREQ(bmStateName(HMRS_STANDALONE), "HMRS_STANDALONE");
}

} // namespace
