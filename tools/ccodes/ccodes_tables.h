// The completion-code tables of ccodes: the current table (the channel library's codes, then the
// board's codes by facility) and the legacy table of the 6150 board model.
#ifndef CCODES_TABLES_H
#define CCODES_TABLES_H

#include <stdint.h>

#include <vector>

namespace ccodes {

struct CompletionCodeEntry {
    int32_t code;
    const char *name;
    const char *description;
};

// Built once; each ends with the row {0, nullptr, nullptr}.
const std::vector<CompletionCodeEntry> &cosename();
const std::vector<CompletionCodeEntry> &legename();

} // namespace ccodes

#endif
