// What the event-log and console tests share: the HMI client calls replaced by recorders that
// answer with a status record of the test's choosing, the controller's printed lines collected,
// standard output captured and standard input fed from a pipe.
#ifndef RMG_LOG_FIXTURE_H
#define RMG_LOG_FIXTURE_H

#include "rmg.h"

#include <gtest/gtest.h>

#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

struct HmiRecorder {
    std::mutex mu;
    std::vector<std::string> calls;  // "statusReq <context> <zero>", "reset <context>"
    HmiBoardStatus status{};
    int statusResult = 0;
    int resetResult = 0;
    std::function<void()> duringReset;  // runs inside reset, while the console holds UserIfCmdHd

    void note(const std::string &call) {
        std::lock_guard<std::mutex> g(mu);
        calls.push_back(call);
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> g(mu);
        return calls;
    }
};

inline HmiRecorder *g_hmi = nullptr;

inline int rec_status(uint32_t context, HmiBoardStatus *status, int zero) {
    g_hmi->note("statusReq " + std::to_string(context) + " " + std::to_string(zero));
    if (g_hmi->statusResult == 0)
        *status = g_hmi->status;
    return g_hmi->statusResult;
}
inline int rec_reset(uint32_t context) {
    g_hmi->note("reset " + std::to_string(context));
    if (g_hmi->duringReset)
        g_hmi->duringReset();
    return g_hmi->resetResult;
}
inline int rec_other(uint32_t) { return 0; }

inline std::mutex g_printed_mu;
inline std::string g_printed;
inline void rec_print(const char *text) {
    std::lock_guard<std::mutex> g(g_printed_mu);
    g_printed += text;
}

// Sets a task entry of the recorder's status record.
// Each line's leading "MM/DD hh:mm:ss" becomes "TS".
inline std::string stamps_out(const std::string &text) {
    static const std::regex stamp(R"((^|\n)\d\d/\d\d \d\d:\d\d:\d\d)");
    return std::regex_replace(text, stamp, "$1TS");
}

inline void set_task(HmiBoardStatus &s, int i, const char *name, uint8_t state) {
    std::memset(s.tasks[i].name, 0, sizeof s.tasks[i].name);
    std::memcpy(s.tasks[i].name, name, std::min(std::strlen(name), sizeof s.tasks[i].name));
    s.tasks[i].state = state;
}

// Runs fn with standard output going to a temporary file; returns what it wrote.
inline std::string capture_stdout(const std::function<void()> &fn) {
    std::fflush(stdout);
    int saved = dup(1);
    std::FILE *t = std::tmpfile();
    dup2(fileno(t), 1);
    fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::rewind(t);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, t)) > 0)
        out.append(buf, n);
    std::fclose(t);
    return out;
}

// Runs the console over the given input (its standard input a pipe, closed after the text) and
// returns what it printed.
inline std::string run_console(const std::string &input) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    EXPECT_LT(input.size(), 60000u) << "the input fits the pipe";
    EXPECT_EQ(write(p[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(p[1]);
    int saved = dup(0);
    dup2(p[0], 0);
    close(p[0]);
    clearerr(stdin);
    std::string out = capture_stdout([] { EXPECT_EQ(RmgCmdProc(), 0); });
    __fpurge(stdin);  // what a QUIT left unread belongs to this run alone
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
    return out;
}

// The framework's trace lines while it lives: "severity <n>: <text>", with tag and context.
struct TraceLog {
    std::mutex mu;
    std::vector<std::string> texts;
    std::vector<uint32_t> tags, contexts;

    TraceLog() { orvSetReportSink(sink, this); }
    ~TraceLog() { stop(); }
    void stop() { orvSetReportSink(nullptr, nullptr); }
    std::vector<std::string> traces() {
        std::lock_guard<std::mutex> g(mu);
        return texts;
    }
    static void sink(const OrvReport *r, void *arg) {
        auto *log = static_cast<TraceLog *>(arg);
        if (r->kind != ORV_REPORT_TRACE)
            return;
        std::lock_guard<std::mutex> g(log->mu);
        log->texts.push_back(r->text);
        log->tags.push_back(r->code);
        log->contexts.push_back(r->context);
    }
};

class RmgLogTest : public ::testing::Test {
protected:
    // Every test starts from, and leaves, the log and counters as they are at start-up.
    static void fresh() {
        LogReset();
        for (RmgErrorRow &r : RmgError) {
            r.count = 0;
            r.last = 0;
            r.info = 0;
        }
        RmgState = RMGC_INITIAL;
        RmgNetworkStatus = 0;
        RmgTxHeartbeats = 0;
        RmgRxHeartbeats = 0;
        RmgBoardNum = 1;
        RmgNodeNum = 1;
    }
    void SetUp() override {
        savedHmi_ = RmgHmi;
        savedOut_ = RmgcOut;
        g_hmi = &hmi_;
        RmgHmi = {rec_status, rec_reset, rec_other, rec_other, rec_other, rec_other, rec_other, rec_other, rec_other};
        RmgcOut.print = rec_print;
        {
            std::lock_guard<std::mutex> g(g_printed_mu);
            g_printed.clear();
        }
        fresh();
        UserIfCmdHd = 77;
        CtlrFsmCmdHd = 55;
    }
    void TearDown() override {
        fresh();
        RmgHmi = savedHmi_;
        RmgcOut = savedOut_;
        g_hmi = nullptr;
        UserIfCmdHd = 0;
        CtlrFsmCmdHd = 0;
    }
    static std::string printed() {
        std::lock_guard<std::mutex> g(g_printed_mu);
        return g_printed;
    }

    HmiRecorder hmi_;

private:
    RmgHmiClient savedHmi_{};
    RmgcOutputs savedOut_{};
};

#endif
