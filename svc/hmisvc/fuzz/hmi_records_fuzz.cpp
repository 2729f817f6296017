// The HMI client's walk over the status records of an event read, as hmiGetStatusEvent hands them
// out in calls of small capacities; every byte of the input is read exactly once.
#include "hmi_client.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 2 * HMI_REPLY_BUFFER)
        return 0;
    const int capacity = 1 + data[0] % 16;
    uint32_t offset = 0;
    uint8_t codes[16], boards[16];
    const uint32_t length = static_cast<uint32_t>(size - 1);
    for (;;) {
        const uint32_t before = offset;
        const int n = hmiTakeRecords(data + 1, length, &offset, codes, boards, capacity);
        if (n < 0 || n > capacity || offset > length || offset < before)
            std::abort();
        if (offset == before)
            break;
    }
    if (length - offset >= HMI_RECORD_SIZE)
        std::abort(); // a whole record left behind
    return 0;
}
