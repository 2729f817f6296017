// hapair's shared objects: the settings, the framework handles, the controller's variables and
// counters, and the tables through which the controller reaches the board, the mate and stdout.
#include "rmg.h"

#include "hmiclient.h"

#include <cstdarg>
#include <cstdio>

int16_t RmgBoardNum = 1;
int16_t RmgNodeNum = 1;
char RmgMateNodeName[80] = "";
int16_t RmgLocalPort = 1700;
int16_t RmgRemotePort = 1700;
int16_t RmgTraceLvl = 0;
int16_t RmgRequireQuit = 0;
uint8_t RmgStandAlone = 0;

OrvQueue CtlrFsmQueue = 0;
OrvQueue UserIfQueue = 0;
OrvContext CtlrFsmAsyncHd = 0;
OrvContext CtlrFsmCmdHd = 0;
OrvContext UserIfCmdHd = 0;

// Atomic because the controller stores it in LogStateChange while the console reads it for the
// status display.
std::atomic<int> RmgState{RMGC_INITIAL};
std::atomic<uint8_t> RmgNetworkStatus{0};
std::atomic<int16_t> RmgMateNodeNum{0};
std::atomic<uint8_t> RmgRequestRetry{0};
std::atomic<uint32_t> RmgTxHeartbeats{0};
std::atomic<uint32_t> RmgRxHeartbeats{0};
std::atomic<bool> RmgcQuit{false};

RmgErrorRow RmgError[RMGERR_COUNT];

// A row outside the table is ignored, which lets RmgHmiResult pass its counter on without a check
// of its own.
void RmgCountError(int row, uint32_t last, uint32_t info)
{
    if (row < 0 || row >= RMGERR_COUNT)
        return;
    RmgError[row].count.fetch_add(1);
    RmgError[row].last.store(last);
    RmgError[row].info.store(info);
}

// Filled by position: the order must match the members of RmgHmiClient, or a call would reach the
// wrong board function.
RmgHmiClient RmgHmi = {hmiStatusReq, hmiReset,  hmiLoadBoard, hmiHaltBoard, hmiStop,
                       hmiStart,     hmiBackup, hmiPrimary,   hmiStandalone};

static void print_stdout(const char *text)
{
    fputs(text, stdout);
    fflush(stdout);
}

RmgcOutputs RmgcOut = {RmgCommSend, RmgcStartTimer, RmgcCancelTimer, print_stdout};

// Text beyond 511 characters is cut. The finished text goes to the print output as data, so a
// percent sign in it is not interpreted again.
void RmgPrintf(const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    RmgcOut.print(text);
}
