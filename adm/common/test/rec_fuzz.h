// The body of the record-conversion fuzzers of the management libraries: the input, as each
// record of a list of field tables in board order, converted to host order; the counts it carries
// must never take the conversion past the record.
#ifndef ADM_REC_FUZZ_H
#define ADM_REC_FUZZ_H

#include "recconv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace admtest {

inline void fuzz_records(const uint8_t *data, size_t size, std::initializer_list<const adm::FieldTable *> tables) {
    constexpr size_t kGuard = 64;
    for (const adm::FieldTable *t : tables) {
        std::vector<uint8_t> buf(t->size + kGuard, 0xA5);
        std::memcpy(buf.data(), data, size < t->size ? size : t->size);
        adm::convert_record(*t, buf.data(), t->size, adm::Dir::ToHost);
        for (size_t i = t->size; i < buf.size(); ++i)
            if (buf[i] != 0xA5)
                std::abort();
    }
}

} // namespace admtest

#endif
