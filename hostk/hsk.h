/* libhsk, the host kernel library: named state machines that talk by events, one-shot timers on a
 * 100 ms tick, a Windows-style thread and wait layer over POSIX threads, alarm and trace output, and
 * configuration keys read through the configuration scanner. */
#ifndef HSK_H
#define HSK_H

#include <poll.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "chn.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HSK_API __attribute__((visibility("default")))

/* ----------------------------------------------------------------------------------------------
 * Result codes. */
enum {
    HSK_OK = 0,
    HSK_NO_RESOURCE = 5,     /* no memory, no free timer, or a buffer too small */
    HSK_BAD_ARG = 6,         /* bad argument, machine or owner not registered */
    HSK_EMPTY = 7,           /* queue empty, bad timer state, key not found or no configuration */
    HSK_NO_ALARM_FILE = 8,   /* the alarm file could not be opened */
    HSK_NO_VALUE = 9,        /* a configuration key without a valid value */
    HSK_UNREGISTERED = 10,   /* destination not registered */
    HSK_NOT_A_TIMER = 12,
    HSK_TOO_LONG = 22        /* alarm text too long */
};

/* ----------------------------------------------------------------------------------------------
 * Machines and events. */

/* A machine id, usually four characters ('MAIN', 'BRD1'). */
typedef uint32_t MachID;
#define HSK_NO_MACHINE 0u
#define HSK_ALL_BUT_SENDER 254u /* destination: every registered machine but the sender */
#define HSK_SYSTEM 255u         /* source: the system and the timers; never registered */
#define HSK_FREE_ROW 0xFFFFFFFFu /* id of a free machine row; never an id */

#define HSK_MAX_MACHINES 256
#define HSK_MAX_EVENT_DATA 1500

/* An event; callers reserve the whole record (8 + 1500 bytes) to receive one, and a sent event is
 * read only up to its length. */
typedef struct HostEvent {
    uint32_t source; /* set on delivery */
    int16_t code;
    uint16_t length; /* 0..1500 */
    uint8_t data[HSK_MAX_EVENT_DATA];
} HostEvent;

/* Intrusive doubly linked lists: the link lives inside each element at the head's offset. */
struct HskList;
typedef struct HskLink {
    void *next;            /* element */
    void *prev;            /* element */
    struct HskList *list;  /* owning list, NULL when in none */
} HskLink;

typedef struct HskList {
    void *first;
    void *last;
    uint16_t count;
    uint16_t offset; /* of the HskLink inside the elements */
} HskList;

/* Local time, as GetLocalTime fills it. */
typedef struct HskTime {
    int32_t second;
    int32_t minute;
    int32_t hour;
    int32_t day;       /* of the month */
    int32_t month;     /* 1..12 */
    int32_t year;      /* since 1900 */
    int32_t weekday;
    int32_t yearday;
    int32_t daylight;
} HskTime;

typedef struct HostWaitHandle HostWaitHandle;

/* One row of the machine table. */
typedef struct HskMachine {
    MachID id;                  /* HSK_FREE_ROW when the row is free */
    HskList queue;              /* pending events, oldest first */
    HostWaitHandle *semaphore;  /* one count per queued event */
    char lastState[17];         /* trace folding: the last traced texts, cut to fit */
    char lastEvent[19];
    HskTime lastTraceTime;
    uint32_t repeatCount;
} HskMachine;

HSK_API extern HskMachine MachineTable[HSK_MAX_MACHINES];

/* Registers a machine and returns its semaphore (the existing one when it is registered already);
 * NULL for 0, 254, 255 and 0xFFFFFFFF and when all rows are in use. */
HSK_API HostWaitHandle *HsK_DispReg(MachID id);
/* Frees the machine's queued events and semaphore and its row; 6 when not registered. */
HSK_API int HsK_DispRemove(MachID id);
/* Queues a copy of the event on the destination (254: on every machine but the source).
 * 6: source neither registered nor 255, or length above 1500; 10: destination not registered;
 * 5: no memory. */
HSK_API int HsK_SendEvent(MachID source, MachID destination, const HostEvent *event);
/* Queues a copy on every machine but the source whose id has the pattern's non-zero bytes. */
HSK_API int HsK_BroadcastEvent(MachID source, MachID pattern, const HostEvent *event);
/* Takes the oldest event of the machine's queue; 6 not registered, 7 empty. The semaphore count is
 * taken by the caller's wait, not here. */
HSK_API int HsK_RetrieveEvent(MachID id, HostEvent *event);

HSK_API HskList *HsK_ListInit(HskList *head, uint16_t offset);
/* Inserts before "before", or appends when it is NULL (not locked). */
HSK_API int HsK_ListInsert(HskList *head, void *element, void *before);
HSK_API int HsK_ListInsertHead(HskList *head, void *element); /* under the library lock */
HSK_API int HsK_ListInsertTail(HskList *head, void *element); /* under the library lock */
HSK_API int HsK_ListRemove(HskList *head, void *element);     /* not locked */
HSK_API void *HsK_ListRemoveHead(HskList *head);              /* under the library lock */
HSK_API void *HsK_ListRemoveTail(HskList *head);              /* under the library lock */
HSK_API void *HsK_ListGetFirst(HskList *head);
HSK_API void *HsK_ListGetLast(HskList *head);
HSK_API void *HsK_ListGetNext(HskList *head, void *element);
HSK_API void *HsK_ListGetPrev(HskList *head, void *element);
HSK_API void *HsK_MemAlloc(size_t size);
HSK_API int HsK_MemFree(void *pointer);

/* ----------------------------------------------------------------------------------------------
 * Timers. One-shot timers on a 100 ms tick; an expiry travels through the owner's pipe and becomes,
 * in TimerExp, an event from source 255: code = user value 2, length 10, data = the timer's index + 1
 * (4 bytes), user value 1 (4 bytes), the low 2 bytes of user value 2, in host order. */

#define HSK_TIMER_MAGIC 0x2154494Du /* "MIT!" */
#define HSK_MAX_TIMERS 66           /* two for each of 32 boards and two for the monitor itself */
#define HSK_TIMER_EVENT_LENGTH 10

enum { HSK_TIMER_FREE = 0, HSK_TIMER_STOPPED = 1, HSK_TIMER_RUNNING = 2, HSK_TIMER_EXPIRED = 3 };

typedef struct HskTimer {
    uint32_t magic;
    uint32_t index;
    MachID owner;
    uint32_t reserved;
    uint32_t ticks;          /* ticks until expiry */
    HskMachine *ownerRow;
    int16_t state;
    uint32_t period;         /* ms of the last start */
    uint32_t reload;         /* non-zero: restarts itself at expiry */
    uint32_t userValue1;
    uint32_t userValue2;     /* the event code in its low 16 bits */
} HskTimer;

HSK_API extern HskTimer TimerPool[HSK_MAX_TIMERS];
/* The expiry pipe: the owning daemon creates it (both ends non-blocking) before starting a timer;
 * -1 until then. */
HSK_API extern int pipefds[2];

/* 6 owner not registered, 5 none free; the first call with a registered owner starts the tick. */
HSK_API int HsK_AllocateTimer(MachID owner, HskTimer **timer);
HSK_API int HsK_DeallocateTimer(HskTimer *timer);
/* Expires after milliseconds / 100 + 1 ticks. 7 bad state, 12 not a timer. */
HSK_API int HsK_StartTimer(HskTimer *timer, uint32_t milliseconds, uint32_t userValue1, uint32_t userValue2,
                           uint32_t reload);
/* A stopped timer's expiry is never delivered, also when it was already queued. */
HSK_API int HsK_StopTimer(HskTimer *timer);
/* Delivers the expiries waiting in the pipe; returns how many events it queued. */
HSK_API int TimerExp(void);

/* ----------------------------------------------------------------------------------------------
 * Thread and wait layer. */

enum {
    HSK_HANDLE_EVENT = 1,
    HSK_HANDLE_SEMAPHORE = 2,
    HSK_HANDLE_THREAD = 3,
    HSK_HANDLE_DESCRIPTOR = 4,
    HSK_HANDLE_IPS = 5
};

/* A wait object; allocated by the library. A descriptor handle may also be made by creating a
 * semaphore and setting type to 4 and descriptor.fd. */
struct HostWaitHandle {
    uint32_t type;
    pthread_cond_t condition; /* types 1..3 */
    pthread_mutex_t lock;     /* types 1..3 */
    int32_t count;            /* pending signals; a thread handle holds 1 from its thread's end on */
    pthread_t thread;         /* type 3 */
    union {
        int fd;               /* type 4 */
        struct pollfd *ips;   /* type 5 */
    } descriptor;
    MachID lastSource;        /* HsK_SetID */
    MachID lastDestination;
};

typedef pthread_mutex_t CRITICAL_SECTION;
typedef void *(*HskThreadStart)(void *argument);

HSK_API void InitializeCriticalSection(CRITICAL_SECTION *section);
HSK_API void EnterCriticalSection(CRITICAL_SECTION *section);
HSK_API void LeaveCriticalSection(CRITICAL_SECTION *section);

/* Events and semaphores count alike: each set or release adds one, each successful wait takes one.
 * The arguments other than the handle are not used. Results: 0, or 6 for a NULL handle. */
HSK_API HostWaitHandle *CreateEvent(void *security, int manualReset, int initialState, const char *name);
HSK_API int SetEvent(HostWaitHandle *handle);
HSK_API int DestroyEvent(HostWaitHandle *handle);
HSK_API HostWaitHandle *CreateSemaphore(int32_t initialCount, int32_t maximumCount, void *security,
                                        const char *name);
HSK_API int ReleaseSemaphore(HostWaitHandle *handle, int32_t count, int32_t *previous);
HSK_API int DestroySemaphore(HostWaitHandle *handle);
/* Frees any handle; a thread handle is only let go of: its thread runs on. */
HSK_API int CloseHandle(HostWaitHandle *handle);

/* Starts a detached thread; NULL when it could not be started. *threadId receives a 32-bit id of the
 * thread. The handle is signalled when the thread ends (returns, exits or is cancelled). */
HSK_API HostWaitHandle *CreateThread(void *security, size_t stackSize, HskThreadStart start, void *argument,
                                     uint32_t flags, uint32_t *threadId);
HSK_API void _endthread(void) __attribute__((noreturn));
HSK_API void ExitThread(uint32_t code) __attribute__((noreturn));
/* Cancels (flag non-zero) or waits for the end of (flag 0) the thread, frees the handle and clears
 * *handle. */
HSK_API int HsK_DestroyThread(HostWaitHandle **handle, int cancel);
HSK_API int HsK_DestroyHandles(HostWaitHandle **handles, int32_t count);
/* A descriptor handle for the channel's descriptor; NULL when the channel has none or memory is
 * short. */
HSK_API HostWaitHandle *HsK_GetHskFdHandle(ChannelHandle channel, HostWaitHandle **handle);
/* A handle that polls the IPC stream's pollfd. */
HSK_API HostWaitHandle *HsK_GetHskIpsHandle(struct pollfd *stream, HostWaitHandle **handle);
HSK_API HostWaitHandle *HsK_SetID(HostWaitHandle *handle, MachID source, MachID destination);

/* Returns the index of the first object found ready, scanning from index 0 with a 40 ms slice per
 * object; -1 on an error. The wait-all flag is not used; timeout must be -1. */
HSK_API int WaitForMultipleObjects(int32_t count, HostWaitHandle **handles, int waitAll, int32_t timeout);
HSK_API void ThreadSleep(uint32_t seconds);
HSK_API void Sleep(uint32_t seconds);
HSK_API long GetLastError(void);
HSK_API void GetLocalTime(HskTime *time);
HSK_API void *LoadLibrary(const char *path);
HSK_API void *GetProcAddress(void *library, const char *name);
HSK_API int FreeLibrary(void *library);

/* ----------------------------------------------------------------------------------------------
 * Initialisation, alarms, trace and configuration. */

#define HSK_ALARM_TEXT_MAX 132

HSK_API extern int16_t alarmLevel;   /* alarms of a level up to this one are written */
HSK_API extern FILE *alarmFileDesc;  /* NULL when no alarm file is open */

/* Frees every machine row and timer, opens the alarm file (8 on failure) and the configuration
 * (7 on failure). Either path may be NULL. */
HSK_API int HsK_Init(const char *reserved, const char *configPath, const char *alarmPath);
HSK_API int HsK_Stop(void);
/* "<mm/dd hh:mm:ss> code text" on standard error and the alarm file. 22 for a text above 132
 * characters, 6 for a NULL text. */
HSK_API int HsK_Alarm(uint16_t level, const char *text, int32_t code);
HSK_API int16_t HsK_SetAlarmLvl(int16_t level);
/* One trace line per event; level 1 folds repeats of the same state and event. 6 when the machine
 * is not registered. */
HSK_API int HsK_Trace(MachID id, const char *state, const char *event);
HSK_API int HsK_SetTraceLvl(uint16_t level);
HSK_API int HsK_TraceInit(void);
HSK_API char *HsK_MachID2ASCII(MachID id, char out[5]);
/* Type 0: an int32_t (size at least 4); type 2: a word into size bytes (5 when it does not fit).
 * 6 other type, 7 key absent or no configuration, 9 value malformed. */
HSK_API int HsK_GetCfg(int16_t type, const char *key, void *dest, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
