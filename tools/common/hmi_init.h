// Opening the HMI service for board events, as the alarm monitor and the board console do it.
#ifndef QBTOOLS_HMI_INIT_H
#define QBTOOLS_HMI_INIT_H

#include "orv.h"

#include <string>

// Initialises the framework with the "HMI" service, creates a queue and a context and opens the
// service for the events of every board. A failure to initialise or to create the queue or the
// context prints "<program> terminating, ..." on standard error and gives -1. A failure to open the
// service prints one line and still gives 0 with the queue: the program runs on without events.
int InitHMI(const char *program, OrvQueue *queue);

// The framework's text of a code (context -1, at most 80 bytes).
std::string orv_code_text(int code);

#endif
