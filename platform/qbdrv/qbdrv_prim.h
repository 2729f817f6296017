/* Driver interface of the QB board drivers: primitives, ioctl requests and their argument blocks.
 * Shared by libchn and the board simulator. All words are in host order. */
#ifndef QBDRV_PRIM_H
#define QBDRV_PRIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Control part of every primitive: up to 10 words w0..w9, w0 the primitive number. */
typedef struct DrvControl {
    uint32_t w[10];
} DrvControl;

enum {
    DRV_ACK = 1,
    DRV_ERROR_ACK = 2,
    DRV_ATTACH_REQ = 3,
    DRV_BIND_REQ = 5,
    DRV_DATA_REQ = 7,
    DRV_DATA_IND = 8,
    DRV_STATUS_IND = 10,
    DRV_MEM_READ_REQ = 11,
    DRV_MEM_DATA = 12,
    DRV_MEM_WRITE_REQ = 13,
    DRV_RX_ACK = 14,
    DRV_SHADOW_LINK_REQ = 15
};

/* Control-part sizes that differ from the full 40 bytes. */
enum {
    DRV_CTL_FULL = 40,
    DRV_CTL_MEM = 32,
    DRV_CTL_RX_ACK = 8,
    DRV_CTL_SHADOW_LINK = 16
};

/* Sequence word of a synchronous STREAMS data request, echoed in w7 of its acknowledgement. */
#define DRV_SYNC_SEQ 1638u
/* Pattern carried in w7 of the memory requests and echoed by their replies. */
#define DRV_MEM_PATTERN 0xA0A0A0A0u
/* w5 of a synchronous attach on a character-driver board. */
#define DRV_ATTACH_CHAR_SYNC 0x10000u
/* Data type of a board message in a data request. */
#define DRV_DATA_TYPE_MSG 2u

/* ioctl request numbers; they travel in an I_STR ioctl as (number | DRV_IOC_STR_FLAG). */
enum {
    DRV_IOC_FORCE_BOOT = 0x5401,
    DRV_IOC_BOARD_ID = 0x540C,
    DRV_IOC_ATTACH = 0x5410,
    DRV_IOC_READ_CONTROL = 0x5412,
    DRV_IOC_WRITE_CONTROL = 0x5413,
    DRV_IOC_NMI = 0x5415,
    DRV_IOC_SET_CPID = 0x541F,
    DRV_IOC_DEVICE_INFO = 0x5422,
    DRV_IOC_DRIVER_STATS = 0x5423,
    DRV_IOC_CHAR_ASYNC = 0x5426,
    DRV_IOC_BOOT_STATE = 0x5427
};
#define DRV_IOC_STR_FLAG 0x40000

/* Argument block sizes of the ioctl requests. */
enum {
    DRV_IOC_LEN_FORCE_BOOT = 4,
    DRV_IOC_LEN_BOARD_ID = 4,
    DRV_IOC_LEN_ATTACH = 8,
    DRV_IOC_LEN_CONTROL = 40,
    DRV_IOC_LEN_NMI = 4,
    DRV_IOC_LEN_SET_CPID = 20,
    DRV_IOC_LEN_DEVICE_INFO = 640,
    DRV_IOC_LEN_DRIVER_STATS = 516,
    DRV_IOC_LEN_CHAR_ASYNC = 0,
    DRV_IOC_LEN_BOOT_STATE = 8
};

/* One entry of DRV_IOC_DEVICE_INFO (32 of them, 20 bytes each). */
typedef struct DrvDeviceEntry {
    uint32_t reserved;
    uint32_t device_id; /* 0 = empty entry */
    uint32_t board;
    uint32_t word3;
    uint32_t word4;
} DrvDeviceEntry;

/* Argument block of DRV_IOC_READ_CONTROL and DRV_IOC_WRITE_CONTROL. */
typedef struct DrvControlBlock {
    uint32_t board;
    uint8_t first;
    uint8_t count;
    uint16_t zero;
    uint32_t value[8];
} DrvControlBlock;

/* Argument block of DRV_IOC_SET_CPID. */
typedef struct DrvCpidBlock {
    uint32_t zero0;
    uint32_t zero1;
    uint32_t value;
    uint32_t word3;
    uint32_t word4;
} DrvCpidBlock;

#define DRV_MAX_BOARDS 32
#define DRV_DEVICE_ENTRIES 32

/* Driver error numbers carried in w5 of DRV_ERROR_ACK. */
enum {
    DRV_ERR_STATE = 1,
    DRV_ERR_NOMEM = 2,
    DRV_ERR_ARG = 3,
    DRV_ERR_BOARD_STATE = 4,
    DRV_ERR_DATA = 5,
    DRV_ERR_SIZE = 6,
    DRV_ERR_CONTIG = 7,
    DRV_ERR_IN_USE = 8,
    DRV_ERR_FULL = 9,
    DRV_ERR_NOCHAN = 10,
    DRV_ERR_NOBOARD = 11,
    DRV_ERR_CORRUPT = 12,
    DRV_ERR_MODE = 13,
    DRV_ERR_REJECTED = 14,
    DRV_ERR_RESET = 15
};

#ifdef __cplusplus
}

static_assert(sizeof(DrvControl) == 40, "DrvControl is 40 bytes");
static_assert(sizeof(DrvDeviceEntry) == 20, "DrvDeviceEntry is 20 bytes");
static_assert(sizeof(DrvControlBlock) == 40, "control block is 40 bytes");
static_assert(sizeof(DrvCpidBlock) == 20, "identity block is 20 bytes");
static_assert(DRV_DEVICE_ENTRIES * sizeof(DrvDeviceEntry) == DRV_IOC_LEN_DEVICE_INFO, "device info block");
#endif

#endif
