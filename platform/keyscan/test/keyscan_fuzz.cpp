// libFuzzer target: any file text, then lookups of every keyword of the file from every context with
// every value type.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "keyscan.h"
#include "scan_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 16)) return 0;
    keyscan::Config cfg;
    cfg.parse(std::string_view(reinterpret_cast<const char *>(data), size));
    const auto &lines = cfg.lines();
    const size_t n = lines.size() < 64 ? lines.size() : 64;
    for (size_t i = 0; i < n; ++i) {
        const std::string &key = lines[i].keyword;
        for (int ctx : {0, lines[i].handle, lines[n - 1 - i].handle, lines[i].handle + 1}) {
            int at = cfg.find(key, ctx);
            if (at < 0) continue;
            if (static_cast<size_t>(at) >= lines.size()) __builtin_trap();
            for (int type = -1; type <= CFG_TYPE_ANY + 1; ++type) {
                uint8_t dest[CFG_WORD_MAX + 1 + 8];
                std::memset(dest, 0xA5, sizeof dest);
                const keyscan::Line &line = lines[static_cast<size_t>(at)];
                // A word fits its 80 bytes with its terminator (END carries no value).
                if (keyscan::convert(line, type, dest) > 0 && type == CFG_TYPE_WORD && !line.is_end &&
                    std::memchr(dest, 0, CFG_WORD_MAX + 1) == nullptr)
                    __builtin_trap();
            }
        }
        (void)cfg.find("END", lines[i].handle);
    }
    return 0;
}
