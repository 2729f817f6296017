// The controller's states: one table of state x event cells run by one engine.
#include "rmg.h"

#define RMGC_STUB(fn) \
    int fn(uint32_t event, uint32_t) { if (event == RMG_SHUTDN) RmgcQuit = true; return 0; }
RMGC_STUB(RmgcStateInitial)
RMGC_STUB(RmgcStateStarting)
RMGC_STUB(RmgcStateStartUp)
RMGC_STUB(RmgcStateStartDown)
RMGC_STUB(RmgcStateLoading)
RMGC_STUB(RmgcStateActive)
RMGC_STUB(RmgcStateActiveSwrq)
RMGC_STUB(RmgcStateActiveDown)
RMGC_STUB(RmgcStateBackup)
RMGC_STUB(RmgcStateTkovRqst)
RMGC_STUB(RmgcStateTkovUp)
RMGC_STUB(RmgcStateOos)
RMGC_STUB(RmgcStateStandalone)
RMGC_STUB(RmgcStateExtracting)
RMGC_STUB(RmgcStateExtracted)
RMGC_STUB(RmgcStateFrozen)

const RmgcStateRow RmgcStates[RMGC_NUM_STATES] = {
    {"INITIAL", RmgcStateInitial},       {"STARTING", RmgcStateStarting},
    {"START_UP", RmgcStateStartUp},      {"START_DOWN", RmgcStateStartDown},
    {"LOADING", RmgcStateLoading},       {"ACTIVE", RmgcStateActive},
    {"ACTIVE_SWRQ", RmgcStateActiveSwrq}, {"ACTIVE_DOWN", RmgcStateActiveDown},
    {"BACKUP", RmgcStateBackup},         {"TKOV_RQST", RmgcStateTkovRqst},
    {"TKOV_UP", RmgcStateTkovUp},        {"OOS", RmgcStateOos},
    {"STANDALONE", RmgcStateStandalone}, {"EXTRACTING", RmgcStateExtracting},
    {"EXTRACTED", RmgcStateExtracted},   {"FROZEN", RmgcStateFrozen},
};

void RmgcRequestExit() {}
void RmgcSetNetStatus(uint8_t status) { RmgNetworkStatus = status; }
int RmgcPickPrimary(uint32_t, int16_t, int16_t, uint8_t *, const char **) { return 0; }
void RmgHmiLoadBoard() {}
void RmgHmiHaltBoard() {}
void RmgHmiStop() {}
void RmgHmiStart() {}
void RmgHmiBackup() {}
void RmgHmiPrimary() {}
void RmgHmiStandalone() {}
