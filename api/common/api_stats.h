/* ApiStats: the statistics record that every protocol service manager fills for its API library
 * (44 bytes: ten u32 counter words, then four bytes). Each manager writes its own prefix of it; the
 * statistics call's size word says how long the record is for that library, and nothing beyond
 * what the manager fills is written.
 *
 * The counters are the board path's: s0 frames sent, s1 frames refused, s2 frames received,
 * s3 frames read, s4 frames dropped with a full queue, s5 bad frames dropped, s6 bytes sent,
 * s7 bytes received, s8 congestion reports, s9 most frames waiting; "board level" is the path's
 * last board congestion level.
 *
 *   library       size  words counter[0..]                  bytes after the words
 *   libsccpuser    40   s0 s1 s2 s3 s4 s6 s7 s8 s9           36 reportedCong, 37 boardCong, 38 appCong
 *   libisupuser    36   s8 s9 s6 s7 s0 s2 s3 s1              32 board level, 33 application level
 *   libtupuser     36   s8 s9 s6 s7 s0 s2 s3 s1              32 board level, 33 application level
 *   libtcapuser    40   s8 s9 s6 s7 s0 s2 s3 s1 s4           36 board level, 37 application level,
 *                                                           38 the second congestion byte
 *   libmtp3user,   44   s8 s9 s6 s7 s0 s2 s3 s1 s4 s5        40 board level
 *   libm3uauser
 *
 * byte[] reads the level bytes of any library by offset; SCCP's three have their names. */
#ifndef API_STATS_H
#define API_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ApiStats {
    union {
        uint32_t counter[10];
        uint8_t byte[44];
        struct {
            uint32_t sccpCounter[9];
            uint8_t reportedCong; /* SCCP: the level last reported to the application */
            uint8_t boardCong;    /* SCCP: the board's level */
            uint8_t appCong;      /* SCCP: the application's level */
            uint8_t spare;
        };
    };
} ApiStats;

#ifdef __cplusplus
}
static_assert(sizeof(ApiStats) == 44, "ApiStats is 44 bytes");
static_assert(__builtin_offsetof(ApiStats, reportedCong) == 36 && __builtin_offsetof(ApiStats, appCong) == 38,
              "ApiStats: SCCP's level bytes");
#endif

#endif
