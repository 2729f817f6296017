/* liborv: the dispatcher framework as the QB software uses it. Applications initialise it with the
 * services and managers they need, create event queues and contexts, open services on a context
 * and wait for events; the framework loads the service-manager plug-ins, routes each application
 * command to the manager's command slot and carries the managers' events back to the queue.
 *
 * Handles (queues, contexts) are 32-bit words. Records that hold pointers keep their field order
 * in the natural layout of the host; the size words they carry keep the framework's values. */
#ifndef ORV_H
#define ORV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORV_API __attribute__((visibility("default")))

typedef uint32_t OrvQueue;
typedef uint32_t OrvContext;
#define ORV_NO_CONTEXT 0xFFFFFFFFu /* "context -1" of the reporting calls */

/* Framework errors (the reason codes follow). */
enum {
    ORV_SUCCESS = 0,
    ORVERR_FATAL = 2,
    ORVERR_BOARD_ERROR = 3,
    ORVERR_INVALID_ORVQUEUEHD = 4,
    ORVERR_INVALID_ORVHD = 5,
    ORVERR_OUT_OF_MEMORY = 6,
    ORVERR_BAD_ARGUMENT = 7,
    ORVERR_OUT_OF_RESOURCES = 8,
    ORVERR_NOT_IMPLEMENTED = 9,
    ORVERR_NOT_FOUND = 10,
    ORVERR_BAD_SIZE = 11,
    ORVERR_INVALID_STATE = 12,
    ORVERR_FUNCTION_NOT_AVAIL = 13,
    ORVERR_FUNCTION_NOT_ACTIVE = 14,
    ORVERR_FUNCTION_ACTIVE = 15,
    ORVERR_SHAREMEM_ACCESS = 16,
    ORVERR_INCOMPATIBLE_REVISION = 17,
    ORVERR_RESOURCE_CONFLICT = 18,
    ORVERR_INVALID_SEQUENCE = 19,
    ORVERR_DRIVER_OPEN_FAILED = 20,
    ORVERR_DRIVER_VERSION = 21,
    ORVERR_DRIVER_RECEIVE_FAILED = 22,
    ORVERR_DRIVER_SEND_FAILED = 23,
    ORVERR_DRIVER_ERROR = 24,
    ORVERR_TOO_MANY_OPEN_FILES = 25,
    ORVERR_INVALID_BOARD = 26,
    ORVERR_OUTPUT_ACTIVE = 27,
    ORVERR_CREATE_MUTEX_FAILED = 28,
    ORVERR_LOCK_TIMEOUT = 29,
    ORVERR_ALREADY_INITIALIZED = 30,
    ORVERR_NOT_INITIALIZED = 31,
    ORVERR_INVALID_HANDLE = 32,
    ORVERR_FILE_NOT_FOUND = 33,
    ORVERR_PATH_NOT_FOUND = 34,
    ORVERR_FILE_ACCESS_DENIED = 35,
    ORVERR_FILE_EXISTS = 36,
    ORVERR_FILE_OPEN_FAILED = 37,
    ORVERR_FILE_CREATE_FAILED = 38,
    ORVERR_FILE_READ_FAILED = 39,
    ORVERR_FILE_WRITE_FAILED = 40,
    ORVERR_DISK_FULL = 41,
    ORVERR_CREATE_EVENT_FAILED = 42,
    ORVERR_EVENT_TIMEOUT = 43,
    ORVERR_OS_INTERNAL_ERROR = 44,
    ORVERR_INTERNAL_ERROR = 45,
    ORVERR_DUPLICATE_WAITOBJ = 46,
    ORVERR_INVALID_SYNTAX = 49,
    ORVERR_INVALID_KEYWORD = 50,
    ORVERR_SECTION_NOT_FOUND = 51,
    ORVERR_WRONG_COMPATLEVEL = 52,
    ORVERR_PARAMETER_ERROR = 53,
    ORVERR_LOAD_LIB = 64,
    ORVERR_SVR_COMM = 65,
    ORVERR_BAD_NAME = 66,
    ORVERR_ENUM_END = 67,
    ORVERR_INVALID_LIB = 69,
    ORVERR_NOSVC_ON_SERVER = 70,
    ORVERR_INCOMPATIBLE_SERVICES = 71
};

/* Reasons (event values). */
#define ORV_REASON_FINISHED 0x1001u
#define ORV_REASON_STOPPED 0x1002u

/* Framework events. */
#define ORVEVN_OPEN_SERVICES_DONE 0x10002102u /* value: ORV_REASON_FINISHED or the failing code */
#define ORVEVN_OPEN_SERVICE_DONE 0x10002111u  /* queued by a manager when its service opened */
#define ORVEVN_CLOSE_SERVICE_DONE 0x10002112u /* queued by a manager when its service closed */

/* Result of orvInitialize when the framework daemon is absent and tracing was asked for. */
#define ORV_DAEMON_ABSENT 16

/* The event record. */
typedef struct FrameworkEvent {
    uint32_t id;
    uint32_t context;
    uint32_t service; /* ServiceId of a manager's event, else 0 */
    uint32_t flags;   /* the queueing flags a manager gave (0x1000) */
    uint32_t size;
    void *buffer;
    uint32_t value;
    uint32_t reserved;
} FrameworkEvent;

/* A wait object: a descriptor that the waiting thread polls. */
typedef struct OrvWaitObject {
    uint32_t descriptor;
    uint16_t type; /* ORV_WAIT_DESCRIPTOR */
    uint16_t reserved;
} OrvWaitObject;
#define ORV_WAIT_DESCRIPTOR 3

/* Called on the thread in orvWaitEvent while the wait object's descriptor is readable; the first
 * argument is 0, the last the argument given at registration. */
typedef int (*OrvWaitCallback)(uint32_t reserved, const OrvWaitObject *object, void *arg);

/* {service, manager} pair of orvInitialize. */
typedef struct OrvServiceName {
    const char *service;
    const char *manager;
} OrvServiceName;

/* The initialisation record (32 bytes). */
typedef struct OrvInitRecord {
    uint32_t size;       /* 32 */
    uint32_t flag;       /* non-zero: use the framework daemon */
    uint32_t traceFlag;  /* non-zero: tracing through the daemon */
    uint32_t reserved1[3];
    uint32_t compatLevel; /* 2 */
    uint32_t reserved2;
} OrvInitRecord;

/* Open arguments of a service: u32 words, each manager reads the ones it knows. */
#define ORV_SERVICE_ARGS 15
typedef struct ServiceArgs {
    uint32_t word[ORV_SERVICE_ARGS];
} ServiceArgs;

/* One service to open (or close) on a context. */
typedef struct OrvOpenServiceRecord {
    const char *service;
    const char *manager;
    uint8_t reserved[128];
    ServiceArgs args;
} OrvOpenServiceRecord;

/* What a manager's OpenService slot receives: the open arguments from byte 40. */
typedef struct ServiceBlock {
    uint32_t size;
    uint32_t serviceId;
    uint32_t context;
    uint32_t reserved[7];
    ServiceArgs args;
} ServiceBlock;

/* The command record an API library hands to dispSendCommand. */
#define DISP_OUTPUT_BUFFER 0x80000000u /* size word: the manager writes the buffer */
#define DISP_CALLER_API 0x2000u        /* caller id of the public API calls */
typedef struct DispatchCommand {
    uint32_t id; /* ServiceId << 16 | 0x3000 + command index */
    uint32_t context;
    uint32_t size;
    void *buffer;
    uint32_t word4; /* in: reset flag and similar bytes; out: a primitive code */
    uint32_t reserved[5];
    uint16_t callerId;
    uint16_t serviceId;
} DispatchCommand;

/* The revision record a manager registers (36 bytes). */
typedef struct ServiceRevision {
    uint32_t size; /* 36 */
    uint32_t major;
    uint32_t minor;
    char date[12]; /* "Mmm dd yyyy" */
    uint32_t word6;
    uint32_t word7;
    uint32_t word8;
} ServiceRevision;

/* Start-parameter descriptions a manager registers with its service. */
typedef struct ServiceStructField {
    const char *name;
    uint32_t offset;
    uint32_t size;
    uint32_t word3;
    uint32_t word4;
} ServiceStructField;

typedef struct ServiceParmDescr {
    uint32_t id;
    const void *defaults;
    const ServiceStructField *structDef;
    uint32_t count;
} ServiceParmDescr;

/* The 16 slots of a manager. Device and channel objects belong to the manager. */
typedef int (*SvcDefineServiceFn)(void);
typedef int (*SvcAttachFn)(uint32_t dispatcherWord, uint32_t reserved, void **device);
typedef int (*SvcDetachFn)(uint32_t reserved, void *device);
typedef int (*SvcOpenManagerFn)(uint32_t context, void *device, void **channel);
typedef int (*SvcCloseManagerFn)(uint32_t reserved, void *channel);
typedef int (*SvcOpenServiceFn)(uint32_t context, void *channel, uint32_t reserved1, uint32_t reserved2,
                                uint32_t reserved3, const ServiceBlock *block);
typedef int (*SvcCloseServiceFn)(uint32_t context, void *channel);
typedef int (*SvcProcessCommandFn)(uint32_t context, void *channel, DispatchCommand *command);
typedef const char *(*SvcGetTextFn)(uint32_t code);
/* record: a FrameworkEvent or a DispatchCommand (both begin with the code). */
typedef int (*SvcFormatMessageFn)(const void *record, char *out, uint32_t size, const char *indent);
typedef int (*SvcSetTraceLevelFn)(uint32_t reserved1, void *channel, uint32_t reserved2, uint32_t mask);
/* length: the number of trace bytes behind data, as given to dispLogTrace. */
typedef int (*SvcFormatTraceBufferFn)(uint32_t tag, const void *data, uint32_t length, char *out, uint32_t size);
typedef void (*SvcUnusedSlot)(void);

#define SERVICE_MANAGER_TABLE_SIZE 68
typedef struct ServiceManagerTable {
    uint32_t size; /* 68 */
    SvcDefineServiceFn defineService;               /* 1 */
    SvcAttachFn attachServiceManager;               /* 2 */
    SvcDetachFn detachServiceManager;               /* 3 */
    SvcOpenManagerFn openServiceManager;            /* 4 */
    SvcCloseManagerFn closeServiceManager;          /* 5 */
    SvcOpenServiceFn openService;                   /* 6 */
    SvcCloseServiceFn closeService;                 /* 7 */
    SvcUnusedSlot slot8;                            /* 8 */
    SvcProcessCommandFn processCommand;             /* 9 */
    SvcUnusedSlot slot10;                           /* 10 */
    SvcUnusedSlot slot11;                           /* 11 */
    SvcGetTextFn getText;                           /* 12 */
    SvcFormatMessageFn formatMessage;               /* 13 */
    SvcSetTraceLevelFn setTraceLevel;               /* 14 */
    SvcFormatTraceBufferFn formatTraceBuffer;       /* 15 */
    SvcUnusedSlot slot16;                           /* 16 */
} ServiceManagerTable;

/* --- application calls --- */

ORV_API int orvInitialize(const OrvServiceName *names, uint32_t count, const OrvInitRecord *record);
ORV_API int orvCreateQueue(void *reserved, uint32_t flags, OrvQueue *queue);
/* Destroys the queue's contexts (closing their services) and detaches the managers. */
ORV_API int orvDestroyQueue(OrvQueue queue);
ORV_API int orvCreateContext(OrvQueue queue, uint32_t reserved, const char *name, OrvContext *context);
/* Closes the context's open services and frees it; events already queued stay on the queue. */
ORV_API int orvDestroyContext(OrvContext context);
/* Opens each service on the context: the managers' open-done events, then ORVEVN_OPEN_SERVICES_DONE
 * with ORV_REASON_FINISHED or the first failing code. Events that the managers raise on the
 * context while it opens follow that event. */
ORV_API int orvOpenServices(OrvContext context, const OrvOpenServiceRecord *records, uint32_t count);
/* Closes each named service of the context: the manager's CloseService slot, which queues its
 * close-done event, then its CloseServiceManager slot. Returns 0 or the first slot failure. */
ORV_API int orvCloseServices(OrvContext context, const OrvOpenServiceRecord *records, uint32_t count);
/* timeout in milliseconds, -1 without limit; ORVERR_EVENT_TIMEOUT when it passes. */
ORV_API int orvWaitEvent(OrvQueue queue, FrameworkEvent *event, int32_t timeout);
/* Queues a copy of the event on the queue of its context. Safe in a signal handler. */
ORV_API int orvQueueEvent(const FrameworkEvent *event);
/* flag: 0 or 1 (accepted, not used by this framework). */
ORV_API int orvRegisterWaitObject(OrvQueue queue, const OrvWaitObject *object, OrvWaitCallback callback, void *arg,
                                  uint32_t flag);
ORV_API int orvUnregisterWaitObject(OrvQueue queue, const OrvWaitObject *object);
/* The NUL-ended name of a code, cut to size; "UNKNOWN" and ORVERR_NOT_FOUND for a code without one. */
ORV_API int orvGetText(OrvContext context, uint32_t code, char *buffer, uint32_t size);
ORV_API int orvLogTrace(OrvContext context, uint32_t severity, uint32_t tag, const char *text, uint32_t length);
/* Sets the channel trace mask of a service opened on the context (the manager's SetTraceLevel). */
ORV_API int orvSetTraceLevel(OrvContext context, const char *service, uint32_t mask);

/* --- dispatcher calls of the managers and API libraries --- */

ORV_API int dispRegisterServiceManager(const char *manager, const ServiceManagerTable *table,
                                       const ServiceRevision *revision);
ORV_API int dispRegisterService(const char *service, uint32_t serviceId, const char *manager,
                                const ServiceRevision *revision, uint32_t reserved1, uint32_t reserved2,
                                const ServiceParmDescr *const *parameters, uint32_t reserved3);
/* Runs the manager's command slot on the calling thread: 0 for a slot result of 0 or 1, else it. */
ORV_API int dispSendCommand(DispatchCommand *command);
ORV_API int dispApiError(OrvContext context, uint32_t code, const char *function, uint32_t reserved);
/* Reports a manager failure; returns code. */
ORV_API int dispError(OrvContext context, uint32_t code, uint32_t serviceId, const char *function,
                      const char *source, uint32_t line, const char *text, uint32_t reserved);
ORV_API int dispMakeAndQueueEvent(OrvContext context, uint32_t id, uint32_t value, uint32_t serviceId, uint32_t flags);
ORV_API int dispGetTracePointer(uint32_t **pointer);
/* The trace record is rendered by the manager's FormatTraceBuffer slot. */
ORV_API int dispLogTrace(OrvContext context, uint32_t serviceId, uint32_t reserved, uint32_t tag, const void *data,
                         uint32_t length);
/* dispatcherWord: the first argument the manager's AttachServiceManager slot received. */
ORV_API int dispRegisterWaitObject(uint32_t dispatcherWord, const OrvWaitObject *object, OrvWaitCallback callback,
                                   void *device);
ORV_API int dispUnregisterWaitObject(uint32_t dispatcherWord, const OrvWaitObject *object);

/* --- settings and inspection of this framework ---
 * Plug-ins are loaded from the directory named by QB_PLUGIN_DIR, else from the build tree, else from
 * the installed plug-in directory. QB_ORV_LOG names a file (or "-" for standard error) that receives
 * every report and trace line; QB_ORV_TRACE_MASK sets the global trace mask at start; with
 * QB_ORV_NODAEMON set, orvInitialize answers ORV_DAEMON_ABSENT while a daemon is asked for. */

enum { ORV_REPORT_ERROR = 1, ORV_REPORT_API_ERROR = 2, ORV_REPORT_TRACE = 3 };
typedef struct OrvReport {
    uint32_t kind;
    uint32_t context;
    uint32_t code;      /* the error code, or the trace tag */
    uint32_t serviceId;
    const char *function; /* "" when none */
    const char *source;   /* "" when none */
    uint32_t line;
    const char *text;     /* the report's text or the rendered trace text, "" when none */
    const char *rendered; /* the whole line as written to the log */
} OrvReport;
typedef void (*OrvReportSink)(const OrvReport *report, void *arg);

/* Every report and trace line is also handed to the sink (NULL: none), on the reporting thread. */
ORV_API void orvSetReportSink(OrvReportSink sink, void *arg);
/* The global trace mask that dispGetTracePointer points to. */
ORV_API void orvSetTraceMask(uint32_t mask);
/* The table a manager registered, or NULL. */
ORV_API const ServiceManagerTable *orvGetManagerTable(const char *manager);

#ifdef __cplusplus
}

static_assert(sizeof(OrvWaitObject) == 8, "wait object is 8 bytes");
static_assert(sizeof(OrvInitRecord) == 32, "initialisation record is 32 bytes");
static_assert(sizeof(ServiceRevision) == 36, "revision record is 36 bytes");
static_assert(__builtin_offsetof(ServiceBlock, args) == 40, "open arguments from byte 40");
#endif

#endif
