// boardmond: the board health monitor daemon.
#include "bm.h"

int main(int argc, char **argv) { return BmMain(argc, argv); }
