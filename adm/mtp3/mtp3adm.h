/* libmtp3adm: configuration, control, status and statistics of the MTP3 layer manager of a board.
 * Records are in host order in memory; the library converts a copy to the board's byte order before
 * sending and converts what it reads back. It does not judge record contents: the board's status
 * word is the result. */
#ifndef MTP3ADM_H
#define MTP3ADM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C interface of the library: records that match the board's layout byte for byte,
   result and element codes, and the calls that move the records. A program initialises a board,
   fills a record with an Init function, changes what it needs and sends it with the matching Set;
   Get, status and statistics calls fill a record from the board. Counts inside a record decide how
   many array entries are converted, so they must be right before a Set. C++ builds check sizes and
   offsets at the end, because the conversion works by offset and not by field name. */
#define MTP3ADM_API __attribute__((visibility("default")))

#ifndef MGMT_RESULT_DEFINED
#define MGMT_RESULT_DEFINED
/* Signed 16 bits: a board status of 0x8000 or above shows up negative, so test for non-zero rather
   than for greater than zero. The guard lets another header supply the same type. */
typedef int16_t MgmtResult;
#endif

/* Results of the library itself; any other non-zero value is the board's status word (or a
 * channel error code). */
#define MTP3_SUCCESS 0
/* Comes from the NSAP, link and route Init functions, which then leave the record unwritten. */
#define MTP3_BAD_LINK_TYPE 0x1001  /* an Init function given a link type it does not know */
#define MTP3_BAD_PARAM 0x1002      /* (from the board) */
#define MTP3_BAD_BOARD 0x1004
/* Covers a failed open as well as a failed send. */
#define MTP3_DRIVER_ERROR 0x1005
#define MTP3_NOT_OPEN 0x1006
/* Stands for a timeout and for an empty answer alike. */
#define MTP3_NO_RESPONSE 0x1007
#define MTP3_BAD_RESPONSE 0x1008
/* Lies outside the 0x1001 group; Mtp3MgmtCtrl returns it without contacting the board. */
#define MTP3_BAD_ACTION 34

/* Link types (Mtp3LinkType). */
#define MTP3_LINK_ANSI 1
/* A link type also selects the DPC length, the ssf and some timer defaults in the Init functions. */
#define MTP3_LINK_ITU 2
#define MTP3_LINK_ANSI88 3
#define MTP3_LINK_JNTT 7
#define MTP3_LINK_JTTC 8

/* Element codes. */
#define MTP3_ELEM_GEN 1
#define MTP3_ELEM_NSAP 3
#define MTP3_ELEM_LINK 5
#define MTP3_ELEM_ROUTE 10
/* Written in hex unlike the others: it is 33 in decimal. */
#define MTP3_ELEM_LINKSET 0x21

/* DPC length codes. */
#define MTP3_DPC14 0
/* Used for both ANSI types. The codes are labels, not widths, and don't rise with the length: 14
   bits is 0, 24 bits is 1, 16 bits is 2. */
#define MTP3_DPC24 1
#define MTP3_DPC16 2

/* Timer sub-record: enable, reserved, value (big-endian on the board). */
typedef struct Mtp3Timer {
    /* The Init functions set this to 1 for each timer in a record, including those of the other
       protocol family. */
    uint8_t enable;
    uint8_t reserved;
    uint16_t value;
} Mtp3Timer;

/* General configuration of the layer, sent with instance 0. The number in front of each comment is
   the byte offset that the conversion table relies on, so a new field must take reserved space and
   not shift its neighbours. */
typedef struct Mtp3GenConfig {
    uint32_t pointCode;        /* 0 POINT_CODE */
    uint32_t pointCode2;       /* 4 POINT_CODE2 */
    uint8_t nodeType;          /* 8 NODE_TYPE: 1 STP, 0 SP */
    uint8_t disableUpu;        /* 9 */
    uint8_t validateSsf;       /* 10 */
    uint8_t restartRequired;   /* 11 */
    uint16_t maxLinks;         /* 12 */
    uint16_t maxUsers;         /* 14 */
    uint16_t maxRoutes;        /* 16 */
    uint16_t maxLinkSets;      /* 18 */
    uint16_t maxRouteEntries;  /* 20 */
    /* Limits how much of routeMask is converted: with 2, the words at 24 and 28 are, and those
       from 32 on are not. Being a single byte, it needs no conversion itself. */
    uint8_t numRouteMasks;     /* 22 MAX_ROUTE_MASKS, 0..8 */
    uint8_t pcDispFmt;         /* 23 */
    uint32_t routeMask[8];     /* 24 ROUTE_MASK; the first numRouteMasks are converted */
    /* Mtp3InitGenCfg sets all four to 1. */
    uint16_t word56[4];        /* 56..63, no keyword */
    Mtp3Timer t15;             /* 64 */
    Mtp3Timer t16;             /* 68 */
    Mtp3Timer t18Itu;          /* 72 */
    Mtp3Timer t20Itu;          /* 76 */
    Mtp3Timer t22Ansi;         /* 80 */
    Mtp3Timer t23Ansi;         /* 84 */
    Mtp3Timer t24Ansi;         /* 88 */
    Mtp3Timer t26Ansi;         /* 92 */
    Mtp3Timer t27Ansi;         /* 96 */
    Mtp3Timer tRteInst;        /* 100 */
    uint8_t reserved104[4];    /* 104 */
    uint16_t word108;          /* 108, no keyword */
    uint16_t word110;          /* 110, no keyword */
    /* Mtp3InitGenCfg clears these except the last, which it sets to 2. */
    uint8_t bytes112[10];      /* 112..121, no keyword */
    uint8_t reserved122[2];    /* 122 */
    uint8_t mtp3TraceData;     /* 124 */
    uint8_t opcRouting;        /* 125 */
    uint8_t transparentMode;   /* 126 */
    uint8_t reserved127;       /* 127 */
} Mtp3GenConfig;

/* Holds no number of its own, so the Set and Get calls take the nsap as an argument. */
typedef struct Mtp3NSapConfig {
    uint16_t queLength[4];     /* 0 P0QUE_LENGTH .. P3QUE_LENGTH */
    uint8_t linkType;          /* 8 */
    uint8_t byte9;             /* 9, no keyword */
    uint8_t reserved10[2];
    uint8_t byte12;            /* 12, no keyword */
    uint8_t byte13;            /* 13, no keyword */
    uint8_t reserved14[2];
    /* Has to agree with linkType; Mtp3InitNSapCfg derives it from there. */
    uint8_t dpcLength;         /* 16 DPC length code */
    uint8_t reserved17[3];
    uint32_t opc;              /* 20 */
} Mtp3NSapConfig;

/* The link's number appears three times: slc and linkNumber hold its low byte, linkId all 16 bits.
   Mtp3InitLinkCfg sets them together, so a record copied for another link needs all three looked
   at. */
typedef struct Mtp3LinkConfig {
    uint16_t linkSet;          /* 0 LINK_SET */
    uint16_t changebackLinkId; /* 2 */
    uint32_t opc;              /* 4 */
    uint32_t adjacentDpc;      /* 8 */
    uint8_t linkPriority;      /* 12 */
    uint8_t usePriority;       /* 13 */
    uint16_t messageSize;      /* 14 */
    uint8_t mgntMsgPriority;   /* 16 */
    uint8_t linkType;          /* 17 */
    uint8_t maxSltmRetry;      /* 18 */
    uint8_t hsFlags;           /* 19 high-speed link flags 0x01, 0x02 */
    uint16_t queLength[4];     /* 20 P0QUE_LENGTH .. P3QUE_LENGTH */
    uint8_t discardPriority;   /* 28 */
    uint8_t ssf;               /* 29 SSF / SUB_SERVICE */
    uint8_t slc;               /* 30 LINK_SLC, LINK_TEST_SELECT_CODE */
    /* Number of characters of testPattern in use, 3 by default; the pattern need not end in a
       zero. */
    uint8_t testPatternLength; /* 31 */
    char testPattern[16];      /* 32 LINK_TEST_PATTERN */
    /* The timers must stay in this order and without gaps, because they are converted as one run
       of 24 sub-records starting at 48. */
    Mtp3Timer t1, t2, t3, t4, t5, t6, t7, t11, t12, t13, t14, t17; /* 48 .. 92 */
    Mtp3Timer t22, t23, t24, t31, t32, t33, t34, t40, t41, t42, t43, t44; /* 96 .. 140 */
    uint16_t word144;          /* 144, no keyword */
    uint8_t byte146;           /* 146, no keyword */
    uint8_t board;             /* 147 */
    uint8_t byte148;           /* 148 */
    uint8_t byte149;           /* 149 */
    uint8_t byte150;           /* 150 */
    uint8_t reserved151;
    uint8_t byte152;           /* 152 */
    uint8_t byte153;           /* 153 */
    uint8_t reserved154[2];
    uint8_t dpcLength;         /* 156 DPC length code */
    uint8_t linkNumber;        /* 157 low byte of the link number, sent as the instance */
    uint16_t linkId;           /* 158 link number */
    uint8_t disabled;          /* 160 */
    uint8_t portKind;          /* 161 port kind of the LINK keyword */
    uint8_t linkTraceData;     /* 162 */
    uint8_t reserved163;
} Mtp3LinkConfig;

/* Sets the size of the largest record: 16 + 256 * 4 = 1040 bytes, which just fits the 1076-byte
   message behind its 36 bytes of headers. A larger value would need a larger message. */
#define MTP3_MAX_LINKSET_ROUTES 256

/* Four bytes per entry, of which only routeNumber is converted; the table steps through the array
   by that size. */
typedef struct Mtp3LinkSetRoute {
    uint16_t routeNumber;
    uint8_t qualifier;
    uint8_t reserved;
} Mtp3LinkSetRoute;

typedef struct Mtp3LinkSetConfig {
    uint16_t linkSetId;        /* 0 LINK_SET_DESCRIPTOR */
    uint8_t reserved2[2];
    uint32_t opc;              /* 4 */
    uint32_t adjacentDpc;      /* 8 */
    uint16_t maxActiveLinks;   /* 12 */
    /* Read as the number of route entries to convert. With 3, the route numbers at 16, 20 and 24
       are converted and the later ones are left alone. */
    uint16_t routeCount;       /* 14, 0..256; only that many entries are converted */
    Mtp3LinkSetRoute routes[MTP3_MAX_LINKSET_ROUTES]; /* 16 ROUTE_NUMBER */
} Mtp3LinkSetConfig;

/* Identified on the board by dpc and opc. The record is written with instance 0, so those two must
   be set before Mtp3SetRouteCfg. */
typedef struct Mtp3RouteConfig {
    uint32_t dpc;              /* 0 */
    uint32_t opc;              /* 4 */
    uint8_t spType;            /* 8 SPTYPE: 1 STP, 0 SP */
    uint8_t linkType;          /* 9 */
    uint16_t routeNumber;      /* 10 */
    uint8_t direction;         /* 12 DIRECTION: 1 DOWN, 2 UP */
    uint8_t adjacentRoute;     /* 13 */
    uint8_t adjacentCluster;   /* 14 */
    uint8_t ssf;               /* 15 */
    Mtp3Timer t8, t10, t19Itu, t21Itu, t25Ansi, t28Ansi, t29Ansi, t30Ansi; /* 16 .. 44 */
} Mtp3RouteConfig;

/* Status records. */
typedef struct Mtp3GenState { uint8_t data[12]; } Mtp3GenState;
/* Plain bytes as the board sent them: any multi-byte value a caller picks out is still big-endian. */
typedef struct Mtp3NSapState { uint8_t data[16]; } Mtp3NSapState;
typedef struct Mtp3LinkState { uint8_t data[20]; } Mtp3LinkState;
/* Only word10 and word12 arrive in host order; the bytes around them are passed through. */
typedef struct Mtp3LinkSetState {
    uint8_t data[10];
    uint16_t word10;
    uint16_t word12;
    uint8_t data14[2];
} Mtp3LinkSetState;
/* Starts with 8 bytes passed through; dpc and opc stand where the request carried its key. */
typedef struct Mtp3RouteState {
    uint8_t data[8];
    uint32_t dpc;              /* 8 */
    uint32_t opc;              /* 12 */
    uint16_t word16;
    uint16_t word18;
    uint8_t data20[4];
} Mtp3RouteState;

/* Statistics records: 16 bytes passed through, the echo of the reset word, then the counters. */
typedef struct Mtp3GenCounters {
    uint8_t head[16];
    uint8_t reset[4];
    uint32_t counter[7];
} Mtp3GenCounters;
/* The only statistics record with 16-bit values: four of them at 220 sit between the 50 counters
   and the last two 32-bit values. */
typedef struct Mtp3LinkCounters {
    uint8_t head[16];
    uint8_t reset[4];
    uint32_t counter[50];      /* 20 .. 216 */
    uint16_t word[4];          /* 220 .. 226 */
    uint32_t value228;
    uint32_t value232;
} Mtp3LinkCounters;
typedef struct Mtp3LinkSetCounters {
    uint8_t head[16];
    uint8_t reset[4];
    uint32_t counter[3];
} Mtp3LinkSetCounters;
/* Has 15 words after the reset echo, but 13 real counters, as the first two repeat the key. */
typedef struct Mtp3RouteCounters {
    uint8_t head[16];
    uint8_t reset[4];
    uint32_t counter[15];      /* the first two hold the dpc and opc of the request */
} Mtp3RouteCounters;

/* Exported data: set on the first Init; two words that the library exports and never reads. */
MTP3ADM_API extern uint8_t bMtp3MgmtInitialized;
MTP3ADM_API extern uint16_t Mtp3debug;
MTP3ADM_API extern uint8_t myInst;

/* Call this before other calls for the board. It returns 0 or one of the codes above. */
MTP3ADM_API MgmtResult Mtp3MgmtInit(uint8_t board, uint8_t srcEntity, uint8_t srcInst);
MTP3ADM_API MgmtResult Mtp3MgmtTerm(uint8_t board);

/* The Init functions for records only write memory; they need no open board, and the record must
   point to valid storage. */
MTP3ADM_API MgmtResult Mtp3InitGenCfg(Mtp3GenConfig *record, uint32_t pc);
/* Takes a record in host order and leaves it so, since a copy is converted; the same record can be
   changed and sent again. */
MTP3ADM_API MgmtResult Mtp3SetGenCfg(uint8_t board, Mtp3GenConfig *record);
MTP3ADM_API MgmtResult Mtp3GetGenCfg(uint8_t board, Mtp3GenConfig *out);

MTP3ADM_API MgmtResult Mtp3InitNSapCfg(Mtp3NSapConfig *record, uint8_t linkType);
MTP3ADM_API MgmtResult Mtp3SetNSapCfg(uint8_t board, Mtp3NSapConfig *record, uint16_t nsap);
MTP3ADM_API MgmtResult Mtp3GetNSapCfg(uint8_t board, Mtp3NSapConfig *out, uint16_t nsap);

/* The board argument is stored in the record; nothing is sent to that board until Mtp3SetLinkCfg. */
MTP3ADM_API MgmtResult Mtp3InitLinkCfg(uint8_t board, Mtp3LinkConfig *record, uint16_t link, uint8_t linkType,
                                       uint32_t adjacentDpc);
MTP3ADM_API MgmtResult Mtp3SetLinkCfg(uint8_t board, Mtp3LinkConfig *record);
MTP3ADM_API MgmtResult Mtp3GetLinkCfg(uint8_t board, Mtp3LinkConfig *out, uint16_t link);

MTP3ADM_API MgmtResult Mtp3InitLinkSetCfg(Mtp3LinkSetConfig *record, uint16_t linkSet, uint32_t adjacentDpc);
MTP3ADM_API MgmtResult Mtp3SetLinkSetCfg(uint8_t board, Mtp3LinkSetConfig *record);
MTP3ADM_API MgmtResult Mtp3GetLinkSetCfg(uint8_t board, Mtp3LinkSetConfig *out, uint16_t linkSet);

MTP3ADM_API MgmtResult Mtp3InitRouteCfg(Mtp3RouteConfig *record, uint16_t route, uint32_t dpc, uint8_t linkType);
MTP3ADM_API MgmtResult Mtp3SetRouteCfg(uint8_t board, Mtp3RouteConfig *record);
/* Needs both point codes as key, and reads the entry with direction DOWN. */
MTP3ADM_API MgmtResult Mtp3GetRouteCfg(uint8_t board, Mtp3RouteConfig *out, uint32_t dpc, uint32_t opc);

/* The id is the link or link set number, according to the action: 111 to 120 act on a link, 121
   and 122 on a link set. Actions on the general element pass it along as the instance too. */
MTP3ADM_API MgmtResult Mtp3MgmtCtrl(uint8_t board, uint16_t id, uint8_t action);
MTP3ADM_API MgmtResult Mtp3RouteTest(uint8_t board, uint32_t dpc);

/* The status calls change nothing in the request beyond the address of the object; the point codes
   of Mtp3RouteStatus are that address. */
MTP3ADM_API MgmtResult Mtp3GenStatus(uint8_t board, Mtp3GenState *out);
MTP3ADM_API MgmtResult Mtp3NSapStatus(uint8_t board, uint16_t nsap, Mtp3NSapState *out);
MTP3ADM_API MgmtResult Mtp3LinkStatus(uint8_t board, uint16_t link, Mtp3LinkState *out);
MTP3ADM_API MgmtResult Mtp3LinkSetStatus(uint8_t board, uint16_t linkSet, Mtp3LinkSetState *out);
MTP3ADM_API MgmtResult Mtp3RouteStatus(uint8_t board, uint32_t dpc, uint32_t opc, Mtp3RouteState *out);

/* The reset argument is sent with the same request that reads the counters, so reading and
   resetting need no second call. */
MTP3ADM_API MgmtResult Mtp3GenStats(uint8_t board, Mtp3GenCounters *out, uint8_t reset);
MTP3ADM_API MgmtResult Mtp3LinkStats(uint8_t board, uint16_t link, Mtp3LinkCounters *out, uint8_t reset);
MTP3ADM_API MgmtResult Mtp3LinkSetStats(uint8_t board, uint16_t linkSet, Mtp3LinkSetCounters *out, uint8_t reset);
MTP3ADM_API MgmtResult Mtp3RouteStats(uint8_t board, uint32_t dpc, uint32_t opc, Mtp3RouteCounters *out,
                                      uint8_t reset);

#ifdef __cplusplus
}

#include <stddef.h>
/* These checks are seen by C++ only; a C program gets the same structs without them, so a layout
   change must be built as C++ to be caught. */
static_assert(sizeof(Mtp3GenConfig) == 128, "Mtp3GenConfig is 128 bytes");
/* Size alone would miss two fields changing places, so offsets at the start of each converted
   group are checked as well. */
static_assert(offsetof(Mtp3GenConfig, routeMask) == 24 && offsetof(Mtp3GenConfig, t15) == 64 &&
                  offsetof(Mtp3GenConfig, tRteInst) == 100 && offsetof(Mtp3GenConfig, word108) == 108 &&
                  offsetof(Mtp3GenConfig, mtp3TraceData) == 124,
              "Mtp3GenConfig layout");
static_assert(sizeof(Mtp3NSapConfig) == 24 && offsetof(Mtp3NSapConfig, dpcLength) == 16 &&
                  offsetof(Mtp3NSapConfig, opc) == 20,
              "Mtp3NSapConfig layout");
static_assert(sizeof(Mtp3LinkConfig) == 164, "Mtp3LinkConfig is 164 bytes");
static_assert(offsetof(Mtp3LinkConfig, testPattern) == 32 && offsetof(Mtp3LinkConfig, t1) == 48 &&
                  offsetof(Mtp3LinkConfig, t22) == 96 && offsetof(Mtp3LinkConfig, t44) == 140 &&
                  offsetof(Mtp3LinkConfig, word144) == 144 && offsetof(Mtp3LinkConfig, board) == 147 &&
                  offsetof(Mtp3LinkConfig, dpcLength) == 156 && offsetof(Mtp3LinkConfig, linkId) == 158 &&
                  offsetof(Mtp3LinkConfig, linkTraceData) == 162,
              "Mtp3LinkConfig layout");
static_assert(sizeof(Mtp3LinkSetConfig) == 1040 && offsetof(Mtp3LinkSetConfig, routeCount) == 14 &&
                  offsetof(Mtp3LinkSetConfig, routes) == 16,
              "Mtp3LinkSetConfig layout");
/* Eight timers of 4 bytes from 16 end at 48, the size of the record. */
static_assert(sizeof(Mtp3RouteConfig) == 48 && offsetof(Mtp3RouteConfig, t8) == 16 &&
                  offsetof(Mtp3RouteConfig, t30Ansi) == 44,
              "Mtp3RouteConfig layout");
static_assert(sizeof(Mtp3GenState) == 12 && sizeof(Mtp3NSapState) == 16 && sizeof(Mtp3LinkState) == 20 &&
                  sizeof(Mtp3LinkSetState) == 16 && sizeof(Mtp3RouteState) == 24 &&
                  offsetof(Mtp3RouteState, dpc) == 8 && offsetof(Mtp3RouteState, word16) == 16,
              "status records");
/* Each size is the 20 leading bytes plus the counters: 20 + 7 * 4 = 48 for the general record, 20
   + 15 * 4 = 80 for a route. */
static_assert(sizeof(Mtp3GenCounters) == 48 && sizeof(Mtp3LinkCounters) == 236 &&
                  offsetof(Mtp3LinkCounters, word) == 220 && offsetof(Mtp3LinkCounters, value228) == 228 &&
                  sizeof(Mtp3LinkSetCounters) == 32 && sizeof(Mtp3RouteCounters) == 80,
              "statistics records");
#endif

#endif
