// Names of the framework's own codes: success, the framework errors and the reasons. The framework
// prints them and every service manager includes them in its text table.
#ifndef ORV_TEXT_H
#define ORV_TEXT_H

#include <cstddef>
#include <cstdint>

namespace orv {

// Maps numeric codes to printable names through fixed tables searched from front to back. The
// framework's table and a manager's own can share find_name, since it takes an array of any
// length. A miss is a null pointer, so the caller chooses the fallback text.
struct CodeName {
    uint32_t code;
    const char *name;
};

// Codes are the numeric values themselves, with gaps: 1, 47, 48, 54 to 63 and 68 have no entry.
// The rows are in ascending order, but the search does not depend on it. Keep each code unique,
// because only the first row of a repeated one would be found.
inline constexpr CodeName kFrameworkCodes[] = {
    {0, "SUCCESS"},
    {2, "ORVERR_FATAL"},
    {3, "ORVERR_BOARD_ERROR"},
    {4, "ORVERR_INVALID_ORVQUEUEHD"},
    {5, "ORVERR_INVALID_ORVHD"},
    {6, "ORVERR_OUT_OF_MEMORY"},
    {7, "ORVERR_BAD_ARGUMENT"},
    {8, "ORVERR_OUT_OF_RESOURCES"},
    {9, "ORVERR_NOT_IMPLEMENTED"},
    {10, "ORVERR_NOT_FOUND"},
    {11, "ORVERR_BAD_SIZE"},
    {12, "ORVERR_INVALID_STATE"},
    {13, "ORVERR_FUNCTION_NOT_AVAIL"},
    {14, "ORVERR_FUNCTION_NOT_ACTIVE"},
    {15, "ORVERR_FUNCTION_ACTIVE"},
    {16, "ORVERR_SHAREMEM_ACCESS"},
    {17, "ORVERR_INCOMPATIBLE_REVISION"},
    {18, "ORVERR_RESOURCE_CONFLICT"},
    {19, "ORVERR_INVALID_SEQUENCE"},
    {20, "ORVERR_DRIVER_OPEN_FAILED"},
    {21, "ORVERR_DRIVER_VERSION"},
    {22, "ORVERR_DRIVER_RECEIVE_FAILED"},
    {23, "ORVERR_DRIVER_SEND_FAILED"},
    {24, "ORVERR_DRIVER_ERROR"},
    {25, "ORVERR_TOO_MANY_OPEN_FILES"},
    {26, "ORVERR_INVALID_BOARD"},
    {27, "ORVERR_OUTPUT_ACTIVE"},
    {28, "ORVERR_CREATE_MUTEX_FAILED"},
    {29, "ORVERR_LOCK_TIMEOUT"},
    {30, "ORVERR_ALREADY_INITIALIZED"},
    {31, "ORVERR_NOT_INITIALIZED"},
    {32, "ORVERR_INVALID_HANDLE"},
    {33, "ORVERR_FILE_NOT_FOUND"},
    {34, "ORVERR_PATH_NOT_FOUND"},
    {35, "ORVERR_FILE_ACCESS_DENIED"},
    {36, "ORVERR_FILE_EXISTS"},
    {37, "ORVERR_FILE_OPEN_FAILED"},
    {38, "ORVERR_FILE_CREATE_FAILED"},
    {39, "ORVERR_FILE_READ_FAILED"},
    {40, "ORVERR_FILE_WRITE_FAILED"},
    {41, "ORVERR_DISK_FULL"},
    {42, "ORVERR_CREATE_EVENT_FAILED"},
    {43, "ORVERR_EVENT_TIMEOUT"},
    {44, "ORVERR_OS_INTERNAL_ERROR"},
    {45, "ORVERR_INTERNAL_ERROR"},
    {46, "ORVERR_DUPLICATE_WAITOBJ"},
    {49, "ORVERR_INVALID_SYNTAX"},
    {50, "ORVERR_INVALID_KEYWORD"},
    {51, "ORVERR_SECTION_NOT_FOUND"},
    {52, "ORVERR_WRONG_COMPATLEVEL"},
    {53, "ORVERR_PARAMETER_ERROR"},
    {64, "ORVERR_LOAD_LIB"},
    {65, "ORVERR_SVR_COMM"},
    {66, "ORVERR_BAD_NAME"},
    {67, "ORVERR_ENUM_END"},
    {69, "ORVERR_INVALID_LIB"},
    {70, "ORVERR_NOSVC_ON_SERVER"},
    {71, "ORVERR_INCOMPATIBLE_SERVICES"},
    {0x1001, "ORV_REASON_FINISHED"},
    {0x1002, "ORV_REASON_STOPPED"},
    {0x1003, "ORV_REASON_TIMEOUT"},
    {0x1004, "ORV_REASON_DIGIT"},
    {0x1005, "ORV_REASON_NO_VOICE"},
    {0x1006, "ORV_REASON_VOICE_END"},
    {0x1007, "ORV_REASON_RELEASED"},
    {0x1008, "ORV_REASON_RECOGNITION"},
    {0x1009, "ORV_REASON_NO_VIDEO"},
    {0x100a, "ORV_REASON_MAXTIME_AUDIO"},
    {0x100b, "ORV_REASON_MAXTIME_VIDEO"},
    {0x100c, "ORV_REASON_VIDEO_END"},
    {0x100d, "ORV_REASON_NATIVE_COMPANION_RECORD_STOPPED"},
};

// The name of a code in a table, or nullptr.
template <std::size_t N>
inline const char *find_name(const CodeName (&table)[N], uint32_t code) {
    // The array reference carries its length, so no end marker is needed and a decayed pointer
    // will not compile. Looking up 7 in kFrameworkCodes passes six rows and returns
    // "ORVERR_BAD_ARGUMENT".
    for (const CodeName &c : table)
        if (c.code == code)
            return c.name;
    // Callers must test for this before printing; 54, for example, falls in a gap and ends here.
    return nullptr;
}

// Covers the framework's codes only. A service's code such as 0x2f2001 gives nullptr here and has
// to be named by its manager.
inline const char *framework_code_name(uint32_t code) { return find_name(kFrameworkCodes, code); }

} // namespace orv

#endif
