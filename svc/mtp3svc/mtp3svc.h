/* The MTP3 and M3UA services as their managers (mtp3svc "MTP3KIT", m3uasvc "M3UAKIT") and API
 * libraries (libmtp3user, libm3uauser) share them: service ids, codes, sizes, open arguments and
 * primitive codes. The two services are one design; they differ only in the values below.
 *
 * Messages are built with the pack functions (mtppack.h) in a pack buffer of MTP3_MSG_SIZE
 * (M3UA_MSG_SIZE) bytes in the MsgBuffer layout, beginning at index MTP3_MSG_START
 * (M3UA_MSG_START); the send command's size word is the message's end index + 12.
 *
 * Both services talk to board entity 0x15. The data path keys its paths by (board, instance):
 * MTP3 and M3UA on one board need distinct instances, else the second open fails with the data
 * path's SS7CHN_ERR_IN_USE. */
#ifndef MTP3SVC_H
#define MTP3SVC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MTP3_SERVICE_ID 0x21
#define M3UA_SERVICE_ID 0x36

#define MTP3_MSG_SIZE 1412 /* pack buffer, send size and the get's buffer */
#define M3UA_MSG_SIZE 1612
#define MTP3_MSG_START 40  /* every message begins at this index */
#define M3UA_MSG_START 80

enum {
    MTP3_NO_MSG = 0x210001,
    MTP3_NOT_BOUND = 0x210002,
    MTP3_OSERROR = 0x210003,
    MTP3_INVBOARD = 0x210004,
    MTP3_REASON_UNKNOWN = 0x2110ff,
    MTP3EVN_DATA = 0x212001,
    MTP3EVN_CONGEST = 0x212002,
    MTP3CMD_SEND_MSG = 0x213000,
    MTP3CMD_GET_MSG = 0x213001 /* the statistics command 0x213002 has no name */
};

enum {
    M3UA_NO_MSG = 0x360001,
    M3UA_NOT_BOUND = 0x360002,
    M3UA_OSERROR = 0x360003,
    M3UA_INVBOARD = 0x360004,
    M3UA_REASON_UNKNOWN = 0x3610ff,
    M3UAEVN_DATA = 0x362001,
    M3UAEVN_CONGEST = 0x362002,
    M3UACMD_SEND_MSG = 0x363000,
    M3UACMD_GET_MSG = 0x363001 /* the statistics command 0x363002 has no name */
};

/* Open arguments (u32 words). */
enum {
    MTP3_ARG_BOARD = 0,      /* MTP3 0..16, M3UA 1..16 */
    MTP3_ARG_BIND_BYTE = 1,  /* low byte */
    MTP3_ARG_BIND_WORD2 = 2, /* low byte */
    MTP3_ARG_INSTANCE = 3,   /* low byte: the source instance of every frame */
    MTP3_ARG_SUBADDRESS = 4, /* low byte: frame byte 1 */
    MTP3_ARG_BIND_WORD5 = 5, /* low 16 bits */
    MTP3_ARG_DEPTH = 6       /* low 16 bits: the data path's queue depth, passed as given */
};

/* Primitive codes (the first message byte). */
enum {
    MTP3_BIND_REQ = 4,
    MTP3_BIND_CFM = 5,
    MTP3_UNBIND_REQ = 8,
    MTP3_DATA_REQ = 24,
    MTP3_DATA_IND = 26,
    MTP3_FLOW_REQ = 40,
    MTP3_XSTA_REQ = 56, /* MTP3 only */
    MTP3_XSTA_IND = 58, /* MTP3 only */
    MTP3_STATUS_IND = 122,
    M3UA_PCSTA_REQ = 128, /* M3UA only */
    M3UA_PCSTA_IND = 129  /* M3UA only */
};

#ifdef __cplusplus
}

/* What differs between the two services, as one row each. */
namespace mtp {

struct Service {
    uint32_t id;
    const char *name;        /* "MTP3" */
    const char *manager;     /* "MTP3KIT" */
    uint32_t msg_size;       /* pack buffer and send size */
    uint16_t msg_start;      /* where every message begins */
    uint16_t past_message;   /* frame length = size + past_message */
    uint32_t channel_size;   /* the channel object's size word */
    uint8_t first_board;     /* boards first_board..16 */
    bool xsta;               /* extended status (56, 58): MTP3 */
    bool pc_status;          /* point-code status (128, 129): M3UA */

    constexpr uint32_t code(uint32_t n) const { return id << 16 | n; }
    constexpr uint32_t no_msg() const { return code(1); }
    constexpr uint32_t not_bound() const { return code(2); }
    constexpr uint32_t invalid_board() const { return code(4); }
    constexpr uint32_t no_buffer() const { return code(5); }
    constexpr uint32_t data_limit() const { return msg_size - 12; } /* last end index of a message */
};

inline constexpr Service kMtp3{MTP3_SERVICE_ID, "MTP3", "MTP3KIT", MTP3_MSG_SIZE, MTP3_MSG_START, 52, 1460, 0,
                               true, false};
inline constexpr Service kM3ua{M3UA_SERVICE_ID, "M3UA", "M3UAKIT", M3UA_MSG_SIZE, M3UA_MSG_START, 92, 1660, 1,
                               false, true};

} /* namespace mtp */
#endif

#endif
