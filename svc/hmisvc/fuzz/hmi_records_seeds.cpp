// Seeds of the record walk fuzzer: two and seventeen status records, and a short tail.
#include "qbsim_testenv.h"

int main(int argc, char **argv) {
    auto records = [](int n, uint8_t capacity) {
        qbsim::Bytes b{capacity};
        for (int i = 0; i < n; ++i)
            b.insert(b.end(), {static_cast<uint8_t>(i + 1), 0, 0, 3, 'H', 'M', 0, 0, static_cast<uint8_t>(i + 1)});
        return b;
    };
    qbsim::Bytes tail = records(1, 4);
    tail.insert(tail.end(), {5, 0, 0});
    return qbsim::write_seed_corpus(argc, argv, {records(2, 15), records(17, 15), tail});
}
