// Writes the seed corpus of the pack fuzzer: the indexes (start, end as host-order i16), then
// five-byte steps (operation, value): each prepend from the middle of the buffer, each take from a
// message, and the edges of the data area.
#include "qbsim_testenv.h"

#include <cstring>

namespace {

qbsim::Bytes seed(int16_t start, int16_t end, std::initializer_list<uint8_t> ops) {
    qbsim::Bytes s(4);
    std::memcpy(&s[0], &start, 2);
    std::memcpy(&s[2], &end, 2);
    for (uint8_t op : ops)
        s.insert(s.end(), {op, 0x12, 0x34, 0x56, 0x78});
    return s;
}

} // namespace

int main(int argc, char **argv) {
    return qbsim::write_seed_corpus(argc, argv, {
                                                 seed(40, 40, {0, 1, 2, 3, 4}),
                                                 seed(40, 40, {4, 3, 2, 1, 0, 8, 7, 6, 5}),
                                                 seed(0, 20, {5, 6, 7, 8, 8, 8}),
                                                 seed(1, 1600, {2, 1}),
                                                 seed(1598, 1600, {6, 5}),
                                             });
}
