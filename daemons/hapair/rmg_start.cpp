// Command line and framework set-up of hapair: the options, the framework queues and the three
// contexts of the HMI service, and the one call that posts an event to a context.
#include "rmg.h"

#include "hmi_init.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

const OrvServiceName HmiServiceNames[1] = {{"HMI", "HMIKIT"}};

OrvOpenServiceRecord HmiOpenSvcLst = {"HMI", "HMIKIT", {}, {}};

namespace {

constexpr int kDefaultBoard = 1;
constexpr int kDefaultNode = 1;
constexpr int kDefaultPort = 1700;

// A number as atoi reads it (leading blanks, a sign, digits up to the first other character), but
// kept whole: a value beyond 16 bits must fail its range check, not wrap into range.
long long rmg_number(const char *text)
{
    return std::strtoll(text, nullptr, 10);
}

// The numeric options: the setting, its range and the name of the value in the range message.
struct NumberOption {
    char letter;
    int16_t *setting;
    int low, high;
    const char *label;
};

const NumberOption kNumberOptions[] = {
    {'b', &RmgBoardNum, 1, 8, "Board number"},
    {'n', &RmgNodeNum, 1, 2, "Node number"},
    {'l', &RmgLocalPort, 1, 32766, "Local port"},
    {'p', &RmgRemotePort, 1, 32766, "Remote port"},
};

const NumberOption *number_option(char letter)
{
    for (const NumberOption &o : kNumberOptions)
        if (o.letter == letter)
            return &o;
    return nullptr;
}

} // namespace

void RmgUsage(const char *program)
{
    std::printf("Usage: \n\n");
    std::printf("%8.8s [ -b <board number> ]\t\t\tdefault: %d\n", program, kDefaultBoard);
    std::printf("%8.8s [ -n <my node number> ]\t\tdefault: %d\n", "", kDefaultNode);
    std::printf("%8.8s [ -m <mate node name/IP address> ]\tdefault: local\n", "");
    std::printf("%8.8s [ -l <local UDP port> ]\t\tdefault: %d\n", "", kDefaultPort);
    std::printf("%8.8s [ -p <remote UDP port> ]\t\tdefault: %d\n", "", kDefaultPort);
    std::printf("%8.8s [ -t ] turns tracing on\t\tdefault: off\n", "");
    std::printf("%8.8s [ -q ] require quit cmd to exit\tdefault: auto-exit\n", "");
    std::fflush(stdout);
}

int RmgParseArgs(int argc, char **argv)
{
    auto fail_usage = [] {
        RmgUsage("hapair");
        return -1;
    };
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        if (word[0] != '-')
            continue;
        const char letter = word[1];
        const char *rest = word + 2;
        if (letter == 't') {
            RmgTraceLvl = 1;
            continue;
        }
        if (letter == 'q') {
            RmgRequireQuit = 1;
            continue;
        }
        const NumberOption *num = number_option(letter);
        if (!num && letter != 'm')
            return fail_usage();
        // The value is the rest of the word when it starts as such a value does, else the next word.
        const bool glued = num ? std::isdigit(static_cast<unsigned char>(rest[0])) != 0
                               : std::isalpha(static_cast<unsigned char>(rest[0])) != 0;
        const char *value = rest;
        if (!glued) {
            if (i + 1 >= argc)
                return fail_usage();
            value = argv[++i];
        }
        if (num) {
            const long long v = rmg_number(value);
            if (v < num->low || v > num->high) {
                std::printf("%s [%lld] must be in range %d..%d\n", num->label, v, num->low, num->high);
                std::fflush(stdout);
                return -1;
            }
            *num->setting = static_cast<int16_t>(v);
        } else {
            if (std::strlen(value) >= sizeof RmgMateNodeName) {
                std::printf("Mate name [%.79s...] is longer than 79 characters\n", value);
                std::fflush(stdout);
                return -1;
            }
            std::snprintf(RmgMateNodeName, sizeof RmgMateNodeName, "%s", value);
        }
    }
    return 0;
}

int RmgQueueInit()
{
    OrvInitRecord rec{32, 1, RmgTraceLvl ? 1u : 0u, {0, 0, 0}, 2, 0};
    int rc = orvInitialize(HmiServiceNames, 1, &rec);
    if (rc == ORV_DAEMON_ABSENT) {
        std::printf("WARNING, orvdaemon not running, tracing not available\n");
        std::fflush(stdout);
        rec.flag = 0;
        rec.traceFlag = 0;
        rc = orvInitialize(HmiServiceNames, 1, &rec);
    }
    if (rc != 0) {
        std::printf("ERROR initializing Orvane: %s\n", orv_code_text(rc).c_str());
        std::fflush(stdout);
        return rc;
    }
    if ((rc = orvCreateQueue(nullptr, 0, &CtlrFsmQueue)) != 0) {
        std::printf("ERROR creating Orvane CTLR queue: %s\n", orv_code_text(rc).c_str());
        std::fflush(stdout);
        return rc;
    }
    if ((rc = RmgOpenHmiService("RMGASYN", 0, HMI_MODE_EVENTS, CtlrFsmQueue, &CtlrFsmAsyncHd)) != 0 ||
        (rc = RmgOpenHmiService("RMGCMD", 1, HMI_MODE_COMMANDS, CtlrFsmQueue, &CtlrFsmCmdHd)) != 0)
        return rc;
    if ((rc = orvCreateQueue(nullptr, 0, &UserIfQueue)) != 0) {
        std::printf("ERROR creating Orvane UI queue: %s\n", orv_code_text(rc).c_str());
        std::fflush(stdout);
        return rc;
    }
    return RmgOpenHmiService("RMGUI", 2, HMI_MODE_COMMANDS, UserIfQueue, &UserIfCmdHd);
}

// Waits for the completion of the open on the context. Other events that come meanwhile (the board
// events of a context opened before, events posted to the controller) belong to the controller: they
// go back on the queue in the order they came, behind nothing but each other. Only the manager's own
// open-done of this context is dropped.
static int rmg_wait_open_done(OrvQueue queue, OrvContext context, uint32_t *value)
{
    std::vector<FrameworkEvent> others;
    FrameworkEvent ev{};
    int rc;
    for (;;) {
        if ((rc = orvWaitEvent(queue, &ev, -1)) != 0)
            break;
        if (ev.context == context && ev.id == ORVEVN_OPEN_SERVICES_DONE) {
            *value = ev.value;
            break;
        }
        if (ev.context != context || ev.id != ORVEVN_OPEN_SERVICE_DONE)
            others.push_back(ev);
    }
    if (others.empty())
        return rc;
    // Events already queued behind the completion came after those held here: take them too, so
    // that the queue keeps the order of arrival.
    while (orvWaitEvent(queue, &ev, 0) == 0)
        if (ev.context != context || ev.id != ORVEVN_OPEN_SERVICE_DONE)
            others.push_back(ev);
    for (const FrameworkEvent &e : others)
        orvQueueEvent(&e);
    return rc;
}

int RmgOpenHmiService(const char *name, uint32_t kind, uint32_t mode, OrvQueue queue, OrvContext *context)
{
    int rc = orvCreateContext(queue, 0, name, context);
    if (rc != 0) {
        std::printf("ERROR creating Orvane context %s: %s\n", name, orv_code_text(rc).c_str());
        std::fflush(stdout);
        return rc;
    }
    HmiOpenSvcLst.args.word[HMI_ARG_KIND] = kind;
    HmiOpenSvcLst.args.word[HMI_ARG_BOARD] = static_cast<uint32_t>(RmgBoardNum);
    HmiOpenSvcLst.args.word[HMI_ARG_MODE] = mode;
    uint32_t value = ORV_REASON_FINISHED;
    rc = orvOpenServices(*context, &HmiOpenSvcLst, 1);
    if (rc == 0)
        rc = rmg_wait_open_done(queue, *context, &value);
    if (rc == 0 && value != ORV_REASON_FINISHED)
        rc = static_cast<int>(value);
    if (rc != 0) {
        std::printf("ERROR opening HMI service [%ld]: %s\n", static_cast<long>(kind), orv_code_text(rc).c_str());
        std::fflush(stdout);
    }
    return rc;
}

void RmgDestroyQueues()
{
    if (UserIfQueue) {
        orvDestroyQueue(UserIfQueue);
        UserIfQueue = 0;
        UserIfCmdHd = 0;
    }
    if (CtlrFsmQueue) {
        orvDestroyQueue(CtlrFsmQueue);
        CtlrFsmQueue = 0;
        CtlrFsmAsyncHd = 0;
        CtlrFsmCmdHd = 0;
    }
}

int RmgSendEvent(OrvContext context, uint32_t event, uint32_t value)
{
    FrameworkEvent ev{};
    ev.id = event;
    ev.context = context;
    ev.size = 0;
    ev.value = value;
    return orvQueueEvent(&ev);
}
