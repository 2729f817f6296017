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

// Answers in a fixed order: success, current, legacy, then legacy as a negative number. Current
// codes start at 7000 and legacy codes end at 202, so no number matches both tables.
void find_err(uint32_t code) {
    // Zero is the code of the nameless end row in both tables, so no search could find a text for
    // success.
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
    // 65526 (0xFFF6) gives 0x10000 - 65526 = 10, which finds SCCBUS_. The signed 64-bit type lets
    // larger inputs go negative and match no row, while 0x10000 itself gives 0 and is kept off the
    // end row by the name test.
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
        // The end row stops the listing; a real row with code 0 would hide the rows after it.
        if (e.code == 0 || !e.name)
            break;
        // The cast through uint32_t keeps the output to eight digits where long has 64 bits. The
        // name width is a minimum, so longer names shift the description and are not cut.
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
        // This is the 16-bit negative that find_err turns back: code 155 prints as 155, 9B and
        // FF65.
        std::printf("%-10s  %s  %s  %04X  %s\n", e.name, dec, hex, static_cast<unsigned>(0x10000 - e.code),
                    e.description);
    }
}

// Decimal text: digits only; false when there is none or the number exceeds 32 bits.
bool read_decimal(const char *text, uint32_t &out) {
    uint64_t v = 0;
    for (const char *p = text; *p; ++p) {
        // Signs and blanks fail here too, so the negative form of legacy code 10 is typed as 65526
        // or 0xFFF6.
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Testing after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit sum cannot overflow. 4294967295 passes, 4294967296 fails.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// Hex text as sscanf's %x reads it: leading blanks, a sign and a 0x prefix of its own allowed, then
// digits up to the first other character; false when no digit is readable or the number exceeds 32
// bits. A minus sign negates the number in 32 bits.
bool read_hex(const char *text, uint32_t &out) {
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The prefix is skipped only if a hex digit follows; otherwise its 0 is read as the number and
    // the x ends it.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    uint64_t v = 0;
    size_t digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
        const unsigned char c = static_cast<unsigned char>(*p);
        v = v * 16 + static_cast<uint64_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    // The count is needed because v is 0 both for "0" and for no digits at all.
    if (digits == 0)
        return false;
    // With a minus sign, A becomes 0xFFFFFFF6.
    out = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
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
    if (!(hex ? read_hex(arg + 2, code) : read_decimal(arg, code))) {
        show_usage(argv[0]);
        return 1;
    }
    // A code that is not found still exits with 0; only wrong usage gives 1.
    find_err(code);
    return 0;
}

} // namespace ccodes

int main(int argc, char **argv) { return ccodes::ccodes_main(argc, argv); }
