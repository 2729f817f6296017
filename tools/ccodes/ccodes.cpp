// ccodes: looks a completion code up in the current and legacy tables, or lists a table.
#include "ccodes_tables.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace ccodes {

namespace {

void show_usage(const char *program) {
    std::printf("\n");
    std::printf("QB Completion Code Utility V%d.%d\n", 2, 0);
    std::printf("\n");
    std::printf("\nUsage> %s <error code>\n", program);
    std::printf("  where:\n");
    std::printf("    <error code> = error code to be displayed as ASCII name and description\n");
    std::printf("      Use one of the following formats:\n");
    std::printf("        a         - display all current error codes\n");
    std::printf("        l         - display legacy (QB 6150[C]) error codes\n");
    std::printf("        0x<value> - treat <error code> as hexidecimal code\n");
    std::printf("        (else)    - treat <error code> as decimal code\n");
    std::printf("\n");
}

void find_err(uint32_t code) {
    if (code == 0) {
        std::printf("Completion code: 0 = SUCCESS\n");
        return;
    }
    for (const CompletionCodeEntry &e : cosename())
        if (e.name && static_cast<uint32_t>(e.code) == code)
            return static_cast<void>(std::printf("%s - %s\n", e.name, e.description));
    for (const CompletionCodeEntry &e : legename())
        if (e.name && static_cast<uint32_t>(e.code) == code)
            return static_cast<void>(std::printf("QB 6150[C]: %s - %s\n", e.name, e.description));
    // The code read as a negative 16-bit value.
    const int64_t negated = 0x10000 - static_cast<int64_t>(code);
    for (const CompletionCodeEntry &e : legename())
        if (e.name && e.code == negated)
            return static_cast<void>(std::printf("QB 6150[C]: -%s - %s\n", e.name, e.description));
    std::printf("Error code: 0x%08lX not found\n", static_cast<unsigned long>(code));
}

void display_current_table() {
    std::printf("\n***********************\n* QB ERROR CODE TABLE *\n***********************\n\n");
    std::printf("\nHEX CODE    ERROR NAME                 DESCRIPTION\n");
    std::printf("==========  =========================  ========================================\n");
    for (const CompletionCodeEntry &e : cosename()) {
        if (e.code == 0 || !e.name)
            break;
        std::printf("0x%08lX  %-25s  %s\n", static_cast<unsigned long>(static_cast<uint32_t>(e.code)), e.name,
                    e.description);
    }
}

void display_legacy_table() {
    std::printf("\n***************************\n* QB 6150[C] ERROR CODES: *\n***************************\n\n");
    std::printf("\nERROR NAME  +DEC  +HEX  -HEX  DESCRIPTION\n");
    std::printf("==========  ====  ====  ====  =================================================\n");
    for (const CompletionCodeEntry &e : legename()) {
        if (e.code == 0 || !e.name)
            break;
        char dec[16], hex[16];
        std::snprintf(dec, sizeof dec, "%4d", static_cast<int>(e.code));
        std::snprintf(hex, sizeof hex, "%4X", static_cast<unsigned>(e.code));
        std::printf("%-10s  %s  %s  %04X  %s\n", e.name, dec, hex, static_cast<unsigned>(0x10000 - e.code),
                    e.description);
    }
}

// A number of the given base from text; false when it holds no digit or exceeds 32 bits. Hex
// digits are read up to the first other character; decimal text must be digits only.
bool read_number(const char *text, int base, uint32_t &out) {
    uint64_t v = 0;
    size_t digits = 0;
    for (const char *p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        int d;
        if (std::isdigit(c))
            d = c - '0';
        else if (base == 16 && std::isxdigit(c))
            d = std::tolower(c) - 'a' + 10;
        else if (base == 16)
            break;
        else
            return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull)
            return false;
        ++digits;
    }
    if (base == 16 && digits == 0)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

} // namespace

int ccodes_main(int argc, char **argv) {
    if (argc != 2) {
        show_usage(argv[0]);
        return 1;
    }
    const char *arg = argv[1];
    if (std::strcmp(arg, "a") == 0 || std::strcmp(arg, "-a") == 0) {
        display_current_table();
        return 0;
    }
    if (std::strcmp(arg, "l") == 0 || std::strcmp(arg, "-l") == 0) {
        display_legacy_table();
        return 0;
    }
    uint32_t code = 0;
    const bool hex = arg[0] == '0' && (arg[1] == 'x' || arg[1] == 'X');
    if (!read_number(hex ? arg + 2 : arg, hex ? 16 : 10, code)) {
        show_usage(argv[0]);
        return 1;
    }
    find_err(code);
    return 0;
}

} // namespace ccodes

int main(int argc, char **argv) { return ccodes::ccodes_main(argc, argv); }
