// The texts of the channel library's error codes: "<text> [<name>]". Shared by the library and
// by the completion-code lookup, which derives its rows from them.
#ifndef CHN_ERROR_TEXT_H
#define CHN_ERROR_TEXT_H

namespace chn {

// Pairs an error code with its printable text, for a table that chn_get_error_str searches from
// the top until a row matches. The end is marked by a null text, not by code 0, because 0 has a
// real row, "SUCCESS", just before the end row; new rows must therefore go above the null one.
// Driver error 9, for example, is first mapped to 7020 and then found here as the queue-full text.
// A code without a row, such as 7035, yields "unknown error code [7035]". Being constexpr, the
// table can be included by several sources without clashing definitions.
struct CodeText {
    int code;
    const char *text;
};

// Searched in this order; ends with the row for 0.
constexpr CodeText chnerr_to_text[] = {
    {7000, "invalid handle provided [CHN_INVALID_HANDLE_PASSED]"},
    {7001, "channel number out of range [CHN_INVALID_CHANNEL]"},
    {7002, "unable to open connection to board [CHN_INVALID_BOARD]"},
    {7003, "invalid operation for channel mode [CHN_INVALID_MODE]"},
    {7004, "mismatch on length verification [CHN_LENGTHS_DONT_MATCH]"},
    {7005, "no channels available (all in use) [CHN_NO_OPEN_HANDLES]"},
    {7006, "buffer too small for RX msg [CHN_INSUFFICIENT_BUFFER_SIZE]"},
    {7007, "channel already in use [CHN_CHANNEL_IN_USE]"},
    {7008, "failure while registering channel [CHN_CHANREG_FAIL]"},
    {7009, "unable to deregister channel [CHN_CHANDEREG_FAIL]"},
    {7010, "insufficient memory to complete request [CHN_NO_MEMORY]"},
    {7011, "unsupported operation [CHN_UNSUPPORTED_OPER]"},
    {7012, "buffer size is too large for request [CHN_TOO_BIG]"},
    {7013, "interface not ready for operation [CHN_NOT_READY]"},
    {7014, "provided offset out of range [CHN_INVALID_OFFSET]"},
    {7015, "QB board has not been booted [CHN_NOT_BOOT]"},
    {7016, "QB board not currently in loading state [CHN_NOT_LOADING]"},
    {7017, "bootstrap code size is invalid [CHN_INVALID_BOOT_SIZE]"},
    {7018, "invalid LED value requested [CHN_INVALID_LED]"},
    {7019, "read operation has timed out [CHN_READ_TIMEOUT]"},
    {7020, "channel queue is currently full [CHN_QUEUE_FULL]"},
    {7021, "channel in invalid state for request [CHN_CHANNEL_STATE]"},
    {7022, "invalid argument provided in request [CHN_INVALID_ARGUMENT]"},
    {7023, "QB board in invalid state for request [CHN_BOARD_STATE]"},
    {7024, "an unsupported data type was requested [CHN_INVALID_DATA]"},
    {7025, "invalid buffer size associated with request [CHN_INVALID_SIZE]"},
    {7026, "unable to create contiguous block [CHN_NOT_CONTIGUOS]"},
    {7027, "no channel associated with connection [CHN_NO_CHANNEL]"},
    {7028, "no QB board associated with connection [CHN_NO_BOARD]"},
    {7029, "corrupted QB communication message detected [CHN_CORRUPT_MSG]"},
    {7030, "request rejected by the QB board [CHN_QB_REJECTED]"},
    {7031, "request failed due to reset of QB board [CHN_RESET]"},
    {7032, "error occurred related to helper thread [CHN_THREAD_FAIL]"},
    {7033, "communication error with driver [CHN_COMM_ERROR]"},
    {7034, "unknown communication message from driver [CHN_COMM_UNKNOWN]"},
    {7036, "received sequence number does not match expected [CHN_SEQNUM_MISMATCH]"},
    {7037, "unable to open QB device driver [CHN_DRIVER_OPEN]"},
    {7038, "error while attempting to receive message from driver [CHN_RX_FAIL]"},
    {0, "SUCCESS"},
    {0, nullptr},
};

} // namespace chn

#endif
