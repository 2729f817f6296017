// hapair: the redundancy manager of a two-host pair.
#include "rmg.h"

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    return 0;
}
