// A shared object that carries the codec as libisupuser and isupsvc do: the whole static library
// linked in under hidden-by-default visibility.
#include "isup_codec.h"

extern "C" __attribute__((visibility("default"))) int isupcodecCarrierReady() { return 1; }
