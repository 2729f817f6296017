// libFuzzer target of the pack functions: any indexes, then a run of prepends and takes chosen by
// the input, on a heap buffer of exactly one MsgBuffer so that the sanitizer sees any stray byte.
#include "mtppack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::freopen("/dev/null", "w", stdout); // the refusal line
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4)
        return 0;
    auto m = std::make_unique<MsgBuffer>();
    std::memcpy(&m->start, data, 2);
    std::memcpy(&m->end, data + 2, 2);
    for (size_t i = 4; i + 4 < size; i += 5) {
        uint32_t v;
        std::memcpy(&v, data + i + 1, 4);
        const int16_t start = m->start, end = m->end;
        int16_t rc = 0;
        uint8_t u8;
        uint16_t u16;
        int16_t s16;
        uint32_t u32;
        switch (data[i] % 9) {
        case 0: rc = SAddPreMsg(static_cast<uint8_t>(v), m.get()); break;
        case 1: rc = PackU8(static_cast<uint8_t>(v), m.get()); break;
        case 2: rc = PackU16(static_cast<uint16_t>(v), m.get()); break;
        case 3: rc = PackS16(static_cast<int16_t>(v), m.get()); break;
        case 4: rc = PackU32(v, m.get()); break;
        case 5: rc = UnpackU8(&u8, m.get()); break;
        case 6: rc = UnpackU16(&u16, m.get()); break;
        case 7: rc = UnpackS16(&s16, m.get()); break;
        default: rc = UnpackU32(&u32, m.get()); break;
        }
        if (rc != 0 && (m->start != start || m->end != end))
            std::abort(); // a refusal changes nothing
        if (m->end != end || (rc == 0 && (m->start < 0 || m->start > 1600)))
            std::abort();
    }
    return 0;
}
