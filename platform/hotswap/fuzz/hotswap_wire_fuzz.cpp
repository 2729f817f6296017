// libFuzzer target over the two ends of the hot-swap stand-in's requests: the stand-in's reading
// of the simulator's answers, and the simulator's reading of the stand-in's request lines.
#include "hotswap_answer.h"
#include "hotswap_bay.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<uint32_t> values;
    for (size_t count = 0; count <= 3; ++count) {
        const int r = hotswapParseAnswer(text, values, count);
        if (r == 0 && values.size() != count)
            __builtin_trap();
        if (r < 0)
            __builtin_trap();
    }
    qbsim::HotswapBay bay;
    bay.add_board(1);
    bay.add_board(2);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        bay.request(words);
    }
    return 0;
}
