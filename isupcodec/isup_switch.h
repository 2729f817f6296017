/* ISUP protocol variants (IsupSwitchType), shared by the ISUP API library's message initialisers
 * and the ISUP layer management. */
#ifndef ISUP_SWITCH_H
#define ISUP_SWITCH_H

#include <stdint.h>

typedef int16_t IsupSwitchType;

#define ISUP_SW_ITU 1
#define ISUP_SW_ANSI88 2
#define ISUP_SW_ANSI92 3
#define ISUP_SW_ITUBLUE 4
#define ISUP_SW_ANSI95 5
#define ISUP_SW_Q767 6
#define ISUP_SW_JNTT 7
#define ISUP_SW_ITU97 8
#define ISUP_SW_ETSIV2 9
#define ISUP_SW_ETSIV3 10
#define ISUP_SW_ITUBICC 12
#define ISUP_SW_ANSIBICC 13

#endif
