// Flash image identity records, image files and the ELF unit that finds a record in a kernel
// image. The functions here print only what their callers would print and return their verdict;
// flashload turns a failure into its abort.
#ifndef QB_FLASH_IDREC_H
#define QB_FLASH_IDREC_H

#include "board_msg.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace flash {

// The 256-byte identity record of a flash image. image_type, cpu_type and size are in the byte
// order of whoever wrote the record.
struct ImageIdRecord {
    uint8_t reserved0;
    char record_type; // '2'
    char model[10];   // "cpk7150" / "cpk8150", NUL padded
    uint8_t version;
    uint8_t revision;
    char language;    // 'P', 'S' or 'E'
    char source[24];
    uint8_t hour, minute, second;
    uint8_t date1, date2;
    uint8_t year; // minus 1900
    uint8_t reserved1[3];
    uint16_t image_type;
    uint16_t cpu_type; // 1 or 2; 0xFFFF where the flash is erased
    uint32_t size;     // image bytes, without the record
    char description[200];
};
static_assert(sizeof(ImageIdRecord) == qbtool::kIdRecordSize, "ImageIdRecord is 256 bytes");
static_assert(offsetof(ImageIdRecord, model) == 2 && offsetof(ImageIdRecord, version) == 12 &&
                  offsetof(ImageIdRecord, language) == 14 && offsetof(ImageIdRecord, source) == 15 &&
                  offsetof(ImageIdRecord, hour) == 39 && offsetof(ImageIdRecord, year) == 44 &&
                  offsetof(ImageIdRecord, image_type) == 48 && offsetof(ImageIdRecord, cpu_type) == 50 &&
                  offsetof(ImageIdRecord, size) == 52 && offsetof(ImageIdRecord, description) == 56,
              "ImageIdRecord offsets");

// Byte order of a record.
enum class RecOrder { Host, Big, Little };

// The text of an image type, or nullptr.
const char *image_type_text(unsigned type);

// Reverses the byte order of image type, CPU type and size.
void swabIdRec(ImageIdRecord *rec);
// A copy with those fields in host order.
ImageIdRecord record_to_host(const ImageIdRecord &rec, RecOrder order);
// The board's order from a flash record's CPU type; false when it fits neither order.
bool record_order(const ImageIdRecord &rec, RecOrder &order);
// The CPU type field read little-endian as a signed number (for the refusal's text).
int16_t record_cpu_le(const ImageIdRecord &rec);

// Prints a record (its fields converted from order first) and flushes standard output.
void show_id_record(const char *title, const ImageIdRecord &rec, RecOrder order);

// Outcome of the file functions: ok, or the message to print before the abort.
struct FileError {
    std::string text;
};

// Marker search: the count bytes after the marker, found in the first 1024 offsets. 0 found,
// 1 not found, -1 a failure (err holds its message).
int read_from_file(const char *name, const char *marker, size_t count, uint8_t *out, FileError &err);

// A built record for image types 1 and 4 (host order). 0, 1 when the version text is missing
// (its message printed), -1 a file failure (err).
int build_idrecord(const char *name, int image_type, ImageIdRecord *rec, FileError &err);
// The major and minor numbers of a version text of at most 8 bytes (up to its first NUL).
void parse_version_text(const uint8_t text[8], unsigned &major, unsigned &minor);

// The record of an image file in host order, for the chosen image type; false with err.
bool read_file_version(const char *name, int image_type, ImageIdRecord &rec, FileError &err);
// The record of an image file for a board of a model other than 7150 (built, or from the ELF
// symbol; no trailer), host order.
bool file_record_nontrailer(const char *name, int image_type, ImageIdRecord &rec, FileError &err);

// Version check: true when the burn may go on. Questions are read from in.
bool version_check(const ImageIdRecord &file, const ImageIdRecord &flash, bool override_checks, bool model7150,
                   std::FILE *in);

// ELF unit. Error codes.
constexpr int kElfCannotOpen = 0x23000000;
constexpr int kElfNotFound = 0x23000002;
constexpr int kElfBadIndex = 0x23000004;

struct ElfHeader {
    uint8_t ident[16];
    uint16_t type, machine;
    uint32_t version, entry, phoff, shoff, flags;
    uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
struct ElfSection {
    uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
};
struct ElfSymbol {
    uint32_t name, value, size;
    uint8_t info, other;
    uint16_t shndx;
};
static_assert(sizeof(ElfHeader) == 52 && offsetof(ElfHeader, shoff) == 32 && offsetof(ElfHeader, shstrndx) == 50,
              "ELF header layout");
static_assert(sizeof(ElfSection) == 40 && sizeof(ElfSymbol) == 16 && offsetof(ElfSymbol, shndx) == 14,
              "ELF section and symbol layouts");

void swabEHdr(ElfHeader *h);
void swabSHdr(ElfSection *s);
void swabSymEnt(ElfSymbol *s);
int qbFindElfSectionByIndex(std::FILE *f, unsigned index, ElfSection *out);
int qbFindElfSectionByName(std::FILE *f, const char *name, ElfSection *out);
int qbFindElfSymbol(std::FILE *f, const char *name, ElfSymbol *out);
int qbElfFileGetIdrec(const char *file, ImageIdRecord *out);

} // namespace flash

#endif
