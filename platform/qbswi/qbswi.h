/* libqbswi: builders and reply parser of the switching messages of a QB board (H.100/H.110 switch,
 * clocks, local streams and trunks). Every builder takes the request buffer first: given NULL it
 * returns the size in bytes of the request (0 when the arguments cannot be sized); given a request
 * addressed by qbswiAddress it lays the request out and returns 0, or a completion code. */
#ifndef QBSWI_H
#define QBSWI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QBSWI_API __attribute__((visibility("default")))

/* Completion codes of the builders (the board's own codes, which its replies carry too). */
#define QBSWI_MISSING_PARAMETER 0xD4u
#define QBSWI_INVALID_PARAMETER 0xDAu

/* A switching reply: host-order words; 0 function, 1 type (2 response, 3 notification),
 * 2 completion code, 3 item count, 4 reserved, the function's data from word 5. The sampled bytes
 * of SAMPLE_INPUT start at byte 20, mode and pattern of GET_OUTPUT_STATE are bytes 32 and 33. */
typedef uint32_t SwitchReply;

/* A time slot of a bus: bus 0 H.100/H.110, 1 local. */
typedef struct SwiTerminus {
    uint32_t bus;
    uint32_t stream;
    uint32_t slot;
} SwiTerminus;

typedef struct SwiClockConfig {
    uint32_t size; /* 36 */
    uint32_t type;
    uint32_t source;
    uint32_t network;
    uint32_t outsigs;
    uint32_t fallback;
    uint32_t netref_speed;
    uint32_t fallback_source;
    uint32_t fallback_network;
} SwiClockConfig;

typedef struct SwiNetrefConfig {
    uint32_t size; /* 16 */
    uint32_t network;
    uint32_t outsigs;
    uint32_t speed;
} SwiNetrefConfig;

typedef struct SwiPortDevice {
    uint32_t word0;
    uint32_t word1;
    uint32_t device;
    uint32_t parameter;
} SwiPortDevice;

typedef struct SwiPortRecord {
    uint32_t port;
    uint32_t speed;
    uint32_t bus;
    uint32_t stream;
    uint32_t slot;
} SwiPortRecord;

/* A local stream with a device and parameter code (stream query, trunk stream record). */
typedef struct SwiStreamRecord {
    uint32_t stream;
    uint32_t device;
    uint32_t parameter;
} SwiStreamRecord;

/* The 60-byte carrier configuration of a trunk. */
typedef struct CarrierConfig {
    uint8_t bytes[60];
} CarrierConfig;

/* Clears size bytes of the request and fills its PacketHeader in host order: source = host
 * channel, destination = (board << 8) | the switching task's channel, length = size. */
QBSWI_API uint32_t qbswiAddress(void *request, int32_t size, uint8_t board, uint16_t host_channel);

QBSWI_API uint32_t qbswiGetSwitchCaps(void *request);
QBSWI_API uint32_t qbswiConfigBoardClock(void *request, const SwiClockConfig *config);
QBSWI_API uint32_t qbswiConfigNetrefClock(void *request, const SwiNetrefConfig *config);
QBSWI_API uint32_t qbswiGetBoardClock(void *request);
QBSWI_API uint32_t qbswiEnableSwitch(void *request);
QBSWI_API uint32_t qbswiDisableSwitch(void *request);
QBSWI_API uint32_t qbswiResetSwitch(void *request);
QBSWI_API uint32_t qbswiXGetStatus(void *request);
QBSWI_API uint32_t qbswiMakeConnection(void *request, const SwiTerminus *inputs, const SwiTerminus *outputs,
                                       uint32_t count);
QBSWI_API uint32_t qbswiSendPattern(void *request, const uint8_t *patterns, const SwiTerminus *outputs,
                                    uint32_t count);
QBSWI_API uint32_t qbswiDisableOutput(void *request, const SwiTerminus *outputs, uint32_t count);
QBSWI_API uint32_t qbswiSampleInput(void *request, const SwiTerminus *inputs, uint32_t count);
QBSWI_API uint32_t qbswiGetOutputState(void *request, const SwiTerminus *outputs, uint32_t count);
QBSWI_API uint32_t qbswiConfigLocalTimeslot(void *request, const SwiPortDevice *device, const SwiPortRecord *port,
                                            uint32_t length);
QBSWI_API uint32_t qbswiGetLocalStreamInfo(void *request, const SwiStreamRecord *query, uint32_t word1,
                                           uint32_t word2);
QBSWI_API uint32_t qbswiConfigLocalStream(void *request, const SwiStreamRecord *stream, const CarrierConfig *config,
                                          uint32_t length);

/* Checks and converts a received reply of length bytes in place: the SwitchReply behind its
 * PacketHeader, or NULL for a message too short for its header or, for a good response, for what
 * its function's readers need. *ccode gets the completion code (0 = success). */
QBSWI_API SwitchReply *qbswiReply(void *message, int16_t length, uint32_t *ccode);

#ifdef __cplusplus
}
static_assert(sizeof(SwiClockConfig) == 36 && sizeof(SwiNetrefConfig) == 16, "clock records");
static_assert(sizeof(SwiTerminus) == 12 && sizeof(SwiPortRecord) == 20 && sizeof(SwiPortDevice) == 16,
              "terminus and port records");
static_assert(sizeof(CarrierConfig) == 60, "CarrierConfig is 60 bytes");
#endif

#endif
