// boardcfg: the board configuration console.
#include "boardcfg.h"

int main(int argc, char **argv) { return boardcfg::boardcfg_main(argc, argv); }
