// libFuzzer target of the MTP3 and M3UA indication decoder: the input is what a get delivered (the
// frame's first bytes, any indexes), in a heap buffer of exactly that many bytes, decoded for both
// services into an event between canaries.
#include "mtp_decode.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > sizeof(MsgBuffer))
        return 0;
    for (const mtp::Service *s : {&mtp::kMtp3, &mtp::kM3ua}) {
        // Exactly the bytes delivered (at least the header the decoder writes its indexes into), so
        // that the sanitizer sees any read past them.
        auto *m = static_cast<MsgBuffer *>(std::calloc(1, size < 12 ? 12 : size));
        std::memcpy(m, data, size);
        struct {
            uint8_t before[8];
            MtpEvent ev;
            uint8_t after[8];
        } g;
        std::memset(&g, 0xA5, sizeof g);
        int16_t length = 0;
        const int rc = mtp::decode_event(*s, *m, static_cast<uint32_t>(size), g.ev, length);
        for (int i = 0; i < 8; ++i)
            if (g.before[i] != 0xA5 || g.after[i] != 0xA5)
                std::abort();
        if (rc == 0 && (length < 0 || 13u + static_cast<size_t>(length) > size))
            std::abort(); // the message lies inside what was delivered
        std::free(m);
    }
    return 0;
}
