// The management transaction shared by the layer-management libraries: the request and confirm
// envelope, the per-board slot table, Init and Term, and one synchronous request/confirm exchange.
// Each library describes itself by a MgmtPolicy; the engine holds no library's code of its own.
#ifndef ADM_MGMT_H
#define ADM_MGMT_H

#include <stddef.h>
#include <stdint.h>

#ifndef MGMT_RESULT_DEFINED
#define MGMT_RESULT_DEFINED
/* 16-bit result of every management call, 0 for success. */
typedef int16_t MgmtResult;
#endif

/* One board's management channel. */
typedef struct MgmtSlot {
    int32_t handle;    /* ChannelHandle written by SS7MgmtInit; -1 = closed */
    uint8_t srcEntity; /* byte 0 of every request */
    uint8_t srcInst;   /* byte 1 of every request */
} MgmtSlot;

#ifdef __cplusplus

namespace adm {

// Offsets of the envelope (MgmtHeader) and of the layer header of the SCCP, MTP3 and ISUP requests.
namespace hdr {
constexpr size_t kSrcEntity = 0;
constexpr size_t kSrcInst = 1;
constexpr size_t kDstEntity = 2;
constexpr size_t kBoard = 3;
constexpr size_t kLength = 4;     // total length, host order in memory
constexpr size_t kBodyLength = 10; // big-endian
constexpr size_t kCode = 12;      // request code; the confirm code on the way back
constexpr size_t kClass = 18;
constexpr size_t kEntity = 24;
constexpr size_t kLayerBoard = 25;
constexpr size_t kElement = 28;
constexpr size_t kInstance = 30;
constexpr size_t kStatus = 32;
constexpr size_t kGetFlag = 34;
constexpr size_t kPayload = 36;
constexpr size_t kAction = 44;
constexpr size_t kSubAction = 45;
constexpr size_t kArgument = 48;
} // namespace hdr

// Message classes of the layer header.
enum : uint8_t { kClassConfig = 1, kClassControl = 2, kClassStats = 3, kClassStatus = 4 };

// Results that the engine takes from the channel library's per-thread error at the time.
constexpr int kChnLastError = -0x10000; // chn_get_last_error()
constexpr int kChnGetErr = -0x10001;    // __chn_geterr()

enum class BoardFrom : uint8_t { LayerHeader, Argument }; // byte 25 of the request, or the caller's
enum class CodeCheck : uint8_t { None, Expected, RejectFF };
enum class StatusFrom : uint8_t {
    None,           // success whatever the confirm says
    Word32,         // big-endian status at 32
    StatusReason48, // 0 when the status at 48 is 0, else the reason at 50 (none: invalid response)
    Word20Back      // big-endian status at 20, also written back in host order
};
enum class InitOpenSlot : uint8_t {
    ReturnZero, // an open slot: 0 at once
    SameIds,    // an open slot: 0 for the same ids, too_many for others
    Reopen,     // the slot is not tested: opened again
    CloseReopen // an open slot is closed with SS7MgmtTerm first, then opened again
};

struct MgmtPolicy {
    uint8_t dest_entity;   // the layer manager's board-side channel, byte 2
    uint16_t record_size;  // fixed request size, bytes 4..5
    uint16_t body_length;  // big-endian word at 10
    uint16_t min_confirm;  // a shorter confirm is an invalid response
    uint16_t rx_size;      // what the confirm is received into (>= record_size); the record gets
                           // its first record_size bytes back
    uint8_t board_min, board_max;
    BoardFrom board_from;
    CodeCheck code_check;
    StatusFrom status_from;
    // Results of the transaction, or kChnLastError / kChnGetErr.
    int bad_board, not_open, send_failed, timeout, wait_error, cut, empty, bad_code, invalid_response;
    // Init and Term.
    InitOpenSlot init_open;
    bool minus_one_handle_fails; // a successful open that left the handle at -1 is a failure
    bool store_instance;         // keep the caller's instance (else 0 is kept)
    bool clear_ids_on_term;
    int open_failed, too_many, term_not_open;
    // Optional traces of the request before it is sent and of the confirm after it arrived.
    void (*trace_request)(const uint8_t *record, size_t length);
    void (*trace_confirm)(const uint8_t *record, size_t length);
};

// A library's board table: boards 0..32, every slot closed from load on.
struct MgmtTable {
    static constexpr int kSlots = 33;
    MgmtSlot slot[kSlots];
    constexpr MgmtTable() : slot{} {
        for (MgmtSlot &s : slot)
            s = MgmtSlot{-1, 0, 0};
    }
    void close_all() {
        for (MgmtSlot &s : slot)
            s = MgmtSlot{-1, 0, 0};
    }
};

MgmtResult mgmt_init(const MgmtPolicy &p, MgmtTable &t, int board, uint8_t src_entity, uint8_t src_inst);
MgmtResult mgmt_term(const MgmtPolicy &p, MgmtTable &t, int board);
bool mgmt_board_open(const MgmtPolicy &p, const MgmtTable &t, int board);

// Runs one request: record holds record_size bytes with the layer body filled (and, for
// BoardFrom::LayerHeader, the board at byte 25). Fills bytes 0..12, drops any confirm still
// waiting from an earlier request, sends, waits 5 s and classifies the confirm, which overwrites
// the record. expected_code matters only with CodeCheck::Expected.
MgmtResult mgmt_request(const MgmtPolicy &p, MgmtTable &t, uint8_t *record, uint8_t request_code,
                        uint8_t expected_code, int board_arg = -1);

constexpr int kMgmtWaitMs = 5000;

} // namespace adm

#endif

#endif
