/*
 * Finds the identity record that belongs to a flash image file and decides whether that image may
 * replace the one on the flash. read_file_version first tries a little-endian record in the file's
 * last 256 bytes. If that does not qualify, file_record_nontrailer builds a record from version
 * text or follows an ELF symbol, depending on the image type. The ELF finders share one open file
 * but no other state: each lookup seeks for itself and swaps what it reads before using it.
 * version_check then takes the file's record and the flash's record, both already in host order.
 */
#include "idrec.h"

#include "qb_bytes.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace flash {

namespace {

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The attribute makes the compiler check the arguments against the format. It needs this separate
// declaration because GCC does not accept it after the declarator of a definition.
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...) {
    // Text beyond 1023 characters is cut, so a very long file name shortens the message instead of
    // overrunning the buffer.
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// Indexed by image type, so the order of the entries matters: type 4 is the loader. Type 0 has no
// text, and image_type_text returns nullptr for it just as for 8 and above.
constexpr const char *kTypeTexts[] = {
    nullptr,
    "Manufacturing boot code and diagnostics",
    "Production kernel image",
    "Production kernel symbol table",
    "Kernel image loader code",
    "Fallback (safety) kernel image",
    "SS7 microcode image",
    "Time Slot Interchanger image",
};

// Built from single bytes, so neither the host's byte order nor the alignment of p matters: bytes
// 02 00 give 2.
uint16_t load_le16(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
uint32_t load_le32(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    // Each byte is widened before the shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit an int.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

bool valid_language(char c) { return c == 'P' || c == 'S' || c == 'E'; }

// Decimal digits after optional leading blanks, kept modulo 256.
unsigned version_number(const std::string &t) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    unsigned v = 0;
    // Taking the remainder at each digit keeps a long number from overflowing and makes the result
    // fit the record's one-byte fields: "300" goes 3, 30, 44. The cast is needed because isdigit
    // is undefined for negative values.
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
        v = (v * 10 + static_cast<unsigned>(t[i] - '0')) % 256;
    return v;
}
// When there is no blank, find gives npos and substr keeps the whole text.
std::string up_to_blank(const std::string &t) { return t.substr(0, t.find(' ')); }

// No stream, end of input or a read error counts as no. Only the first character decides, so "Yes"
// passes and " y" does not.
bool answer_yes(std::FILE *in) {
    char line[512];
    if (!in || !std::fgets(line, sizeof line, in))
        return false;
    size_t n = std::strlen(line);
    while (n > 0 && static_cast<unsigned char>(line[n - 1]) < 0x20)
        line[--n] = '\0';
    return line[0] == 'y' || line[0] == 'Y';
}

// Reads n bytes at off; false when the file ends first or the seek fails.
bool read_at(std::FILE *f, uint64_t off, void *out, size_t n) {
    // The limit keeps the cast valid where long has 32 bits. Callers add up offsets in 64 bits, so
    // large values from a file end here instead of wrapping round to a small offset.
    if (off > 0x7FFFFFFFull || std::fseek(f, static_cast<long>(off), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, n, f) == n;
}

} // namespace

const char *image_type_text(unsigned type) { return type < std::size(kTypeTexts) ? kTypeTexts[type] : nullptr; }

// Swaps unconditionally, so a second call undoes the first. The other fields are single bytes or
// text and have no byte order.
void swabIdRec(ImageIdRecord *r) {
    r->image_type = qb::swap16(r->image_type);
    r->cpu_type = qb::swap16(r->cpu_type);
    r->size = qb::swap32(r->size);
}

// The fields are loaded from the raw bytes of rec, so the result does not depend on the host:
// bytes 00 02 with Big give 2. With Host the copy is returned unchanged.
ImageIdRecord record_to_host(const ImageIdRecord &rec, RecOrder order) {
    ImageIdRecord r = rec;
    if (order == RecOrder::Big) {
        r.image_type = qb::load_be16(&rec.image_type);
        r.cpu_type = qb::load_be16(&rec.cpu_type);
        r.size = qb::load_be32(&rec.size);
    } else if (order == RecOrder::Little) {
        r.image_type = load_le16(&rec.image_type);
        r.cpu_type = load_le16(&rec.cpu_type);
        r.size = load_le32(&rec.size);
    }
    return r;
}

// The few valid CPU types reveal the order: bytes 00 02 read 2 big-endian, while 02 00 read 0x0200
// that way and 2 little-endian. FF FF is the same in both orders and is reported as Little. On
// false, order is left untouched.
bool record_order(const ImageIdRecord &rec, RecOrder &order) {
    const uint16_t be = qb::load_be16(&rec.cpu_type), le = load_le16(&rec.cpu_type);
    if (be == 1 || be == 2)
        order = RecOrder::Big;
    else if (le == 1 || le == 2 || le == 0xFFFF)
        order = RecOrder::Little;
    else
        return false;
    return true;
}

int16_t record_cpu_le(const ImageIdRecord &rec) { return static_cast<int16_t>(load_le16(&rec.cpu_type)); }

void show_id_record(const char *title, const ImageIdRecord &rec, RecOrder order) {
    const ImageIdRecord r = record_to_host(rec, order);
    std::printf("ID record [%s]:\n\n", title);
    if (const char *t = image_type_text(r.image_type))
        std::printf("  Image Type   : %s\n", t);
    else
        std::printf("  Image Type   : %u\n", static_cast<unsigned>(r.image_type));
    std::printf("  CPU Type     : %d\n", r.cpu_type);
    std::printf("  Image Size   : %d\n", static_cast<int>(r.size));
    std::printf("  Record Type  : %c (0x%02X)\n", r.record_type, static_cast<unsigned char>(r.record_type));
    // The precision stops the read at the field's end, since a model name that fills all ten bytes
    // has no NUL.
    std::printf("  Model Name   : %.10s\n", r.model);
    std::printf("  Version No.  : %d\n", r.version);
    std::printf("  Revision No. : %d\n", r.revision);
    std::printf("  Language Type: %c (0x%02X)\n", r.language, static_cast<unsigned char>(r.language));
    std::printf("  Source Name  : %.24s\n", r.source);
    std::printf("  Creation Time: %02u:%02u:%02u %02u/%02u/%04u\n\n", r.hour, r.minute, r.second, r.date1, r.date2,
                r.year + 1900u);
    std::printf("  Description  : %.200s\n\n", r.description);
    std::fflush(stdout);
}

int read_from_file(const char *name, const char *marker, size_t count, uint8_t *out, FileError &err) {
    const size_t len = std::strlen(marker);
    // The marker must fit buf below, which holds 100 bytes.
    if (len >= 100) {
        std::printf("read_from_file: too big compare string %s\n", marker);
        return 1;
    }
    File f(std::fopen(name, "rb"));
    if (!f) {
        err.text = fmt("\nUnable to open FLASH image file [%s]\n", name);
        return -1;
    }
    char buf[100];
    for (long off = 0; off < 1024; ++off) {
        // The marker may start at any byte and each read moves on by its whole length, so every
        // offset needs its own seek.
        if (std::fseek(f.get(), off, SEEK_SET) != 0) {
            err.text = fmt("\nfseek - Unable to seek %d chars in FLASH image file [%s]\n", static_cast<int>(off), name);
            return -1;
        }
        const size_t got = std::fread(buf, len, 1, f.get());
        // A file that ends before the search is over is a failure, not a missing marker. With a
        // 7-byte marker, a 500-byte file without it fails at offset 494, where only 6 bytes
        // remain.
        if (got != 1) {
            err.text = fmt("\nresult=%d Unable to read string from FLASH image file [%s]\n", static_cast<int>(got), name);
            return -1;
        }
        if (std::memcmp(buf, marker, len) != 0)
            continue;
        const long after = off + static_cast<long>(len);
        if (std::fseek(f.get(), after, SEEK_SET) != 0) {
            err.text = fmt("\nfseek - Unable to seek %d chars in FLASH image file [%s]\n", static_cast<int>(after), name);
            return -1;
        }
        if (std::fread(out, count, 1, f.get()) != 1) {
            err.text = fmt("\nfread - Unable to read %d chars in FLASH image file [%s]\n", static_cast<int>(count), name);
            return -1;
        }
        return 0;
    }
    return 1;
}

// With one dot, " 4.1" gives 4 and 1. With two, the parts after the first dot are joined before
// conversion, so " 1.2.3 " gives major 1 and minor 23. Without a dot the minor number is 0.
void parse_version_text(const uint8_t text[8], unsigned &major, unsigned &minor) {
    // The text need not hold a NUL, so the search and the copy both stop at 8 bytes.
    const void *nul = std::memchr(text, 0, 8);
    const std::string t(reinterpret_cast<const char *>(text),
                        nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - text) : 8);
    const size_t dot = t.find('.');
    if (dot == std::string::npos) {
        major = version_number(up_to_blank(t));
        minor = 0;
        return;
    }
    major = version_number(t.substr(0, dot));
    const std::string rest = t.substr(dot + 1);
    const size_t dot2 = rest.find('.');
    if (dot2 == std::string::npos)
        minor = version_number(up_to_blank(rest));
    else
        minor = version_number(rest.substr(0, dot2) + up_to_blank(rest.substr(dot2 + 1)));
}

int build_idrecord(const char *name, int image_type, ImageIdRecord *rec, FileError &err) {
    const char *marker = image_type == 1 ? "KW-Boot" : "Version";
    uint8_t text[8] = {};
    const int found = read_from_file(name, marker, sizeof text, text, err);
    if (found < 0)
        return -1;
    if (found != 0) {
        std::printf("build_idrecord:Can't find version info from file %s for imagetype %d\n", name, image_type);
        return 1;
    }
    unsigned major = 0, minor = 0;
    parse_version_text(text, major, minor);

    // Starting from zeros leaves the reserved bytes clear and ends the model name, which is copied
    // below without its NUL.
    ImageIdRecord r{};
    r.record_type = '2';
    // The creation time is fixed at 12:00:00 01/01/2000, with year 100 counted from 1900.
    r.hour = 12;
    r.date1 = 1;
    r.date2 = 1;
    r.year = 100;
    r.cpu_type = 2;
    r.version = static_cast<uint8_t>(major);
    r.revision = static_cast<uint8_t>(minor);
    // A path longer than 23 characters is cut, leaving room for the NUL.
    std::snprintf(r.source, sizeof r.source, "%.23s", name);
    r.language = 'P';
    std::memcpy(r.model, "cpk8150", 7);
    r.image_type = static_cast<uint16_t>(image_type);
    // Only the version text has been read here, so the image length is not known and stays 0.
    r.size = 0;
    std::snprintf(r.description, sizeof r.description, "%s Version %u.%u (ID record built by flashload)",
                  image_type == 1 ? "Kernel Boot" : "Kernel Loader", major, minor);
    *rec = r;
    return 0;
}

// Types 1 and 4 are searched for version text; every other type has to be an ELF file with a
// "mhinfo" symbol.
bool file_record_nontrailer(const char *name, int image_type, ImageIdRecord &rec, FileError &err) {
    if (image_type == 1 || image_type == 4) {
        const int rc = build_idrecord(name, image_type, &rec, err);
        if (rc < 0)
            return false;
        // build_idrecord has only printed its message in this case, so err still needs a text for
        // the abort.
        if (rc != 0) {
            err.text = fmt("\nUnable to build ID record for imagetype %d\n", image_type);
            return false;
        }
        return true;
    }
    if (qbElfFileGetIdrec(name, &rec) != 0) {
        err.text = fmt("\nUnable to read ID record from FLASH image file [%s]\n", name);
        return false;
    }
    // The record inside the file may name another type, so the chosen one replaces it.
    if (image_type == 5)
        rec.image_type = 5;
    return true;
}

bool read_file_version(const char *name, int image_type, ImageIdRecord &rec, FileError &err) {
    {
        // The inner block closes the file before the fallback opens it again by name.
        File f(std::fopen(name, "rb"));
        if (!f) {
            err.text = fmt("\nUnable to open FLASH image file [%s]\n", name);
            return false;
        }
        // Fails for a file under 256 bytes, which is therefore refused even when its record would
        // have been built from version text.
        if (std::fseek(f.get(), -static_cast<long>(sizeof rec), SEEK_END) != 0) {
            err.text = fmt("\nfseek - Unable to read ID record from FLASH image file [%s]\n", name);
            return false;
        }
        ImageIdRecord t{};
        const size_t got = std::fread(&t, sizeof t, 1, f.get());
        if (got != 1) {
            err.text = fmt("\nresult=%d fread - Unable to read ID record from FLASH image file [%s]\n",
                           static_cast<int>(got), name);
            return false;
        }
        const ImageIdRecord h = record_to_host(t, RecOrder::Little);
        // Every condition must hold, because the last 256 bytes of other files are ordinary image
        // data. An accepted record keeps its own type, whatever image_type asked for.
        if (t.record_type == '2' && std::memcmp(t.model, "cpk7150", 7) == 0 && (t.language == 'P' || t.language == 'S') &&
            h.image_type >= 2 && h.image_type <= 5 && h.cpu_type == 1) {
            rec = h;
            return true;
        }
    }
    return file_record_nontrailer(name, image_type, rec, err);
}

bool version_check(const ImageIdRecord &file, const ImageIdRecord &flash, bool override_checks, bool model7150,
                   std::FILE *in) {
    bool failed = false;
    // Returns whether checking may go on. Without the override the first failure ends
    // version_check; with it, failures are only remembered in failed.
    auto check_failed = [&](const std::string &text) {
        std::fputs(text.c_str(), stdout);
        failed = true;
        if (!override_checks)
            return false;
        std::printf("Overriding verification check...\n");
        return true;
    };
    if (file.record_type != '2' && !check_failed(fmt("\nInvalid record type [%d] in file image!\n", file.record_type)))
        return false;
    if (!valid_language(file.language) &&
        !check_failed(fmt("\nInvalid language type [0x%X] in file image!\n", static_cast<unsigned char>(file.language))))
        return false;
    // With no model name on the flash, the file's model name is not compared at all.
    if (flash.model[0] == '\0') {
        if (!check_failed("\nFLASH image has no model name!\n"))
            return false;
    } else {
        const char *want = model7150 ? "cpk7150" : "cpk8150";
        if (std::strncmp(file.model, want, std::strlen(want)) != 0 &&
            !check_failed(fmt("\nInvalid model name [%.10s]  in file image\n", file.model)))
            return false;
    }
    // After an overridden failure this answer is final and the versions are not compared.
    if (failed) {
        std::printf("\nWARNING: The image you are about to burn to FLASH\n");
        std::printf("         did not pass standard verifications.\n");
        std::printf("!!!!!!!! Burning this image to FLASH could result in an unbootable board!\n");
        std::printf("Do you still want to continue?\n");
        std::fflush(stdout);
        return answer_yes(in);
    }
    // The flash holds no usable record to compare with, so the burn goes on without a question.
    if (!valid_language(flash.language))
        return true;
    // The revision counts only between equal versions: 5.0 is newer than 4.9. Older and identical
    // images both need a yes, and the override does not skip that question.
    const bool older = file.version < flash.version || (file.version == flash.version && file.revision < flash.revision);
    const bool newer = file.version > flash.version || (file.version == flash.version && file.revision > flash.revision);
    if (newer)
        return true;
    if (older) {
        std::printf("\nWARNING: The version of the KERNEL you are going to burn\n");
        std::printf("         is older than the current KERNEL on FLASH.\n");
    } else {
        std::printf("\nWarning: The version of the KERNEL you are going to burn\n");
        std::printf("         is identical to the KERNEL already on FLASH.\n");
    }
    std::printf("Do you still want to continue?\n");
    std::fflush(stdout);
    return answer_yes(in);
}

// --- ELF unit ---

void swabEHdr(ElfHeader *h) {
    h->type = qb::swap16(h->type);
    h->machine = qb::swap16(h->machine);
    h->version = qb::swap32(h->version);
    h->entry = qb::swap32(h->entry);
    h->phoff = qb::swap32(h->phoff);
    h->shoff = qb::swap32(h->shoff);
    h->flags = qb::swap32(h->flags);
    h->ehsize = qb::swap16(h->ehsize);
    h->phentsize = qb::swap16(h->phentsize);
    h->phnum = qb::swap16(h->phnum);
    h->shentsize = qb::swap16(h->shentsize);
    h->shnum = qb::swap16(h->shnum);
    h->shstrndx = qb::swap16(h->shstrndx);
}

void swabSHdr(ElfSection *s) {
    for (uint32_t *w : {&s->name, &s->type, &s->flags, &s->addr, &s->offset, &s->size, &s->link, &s->info,
                        &s->addralign, &s->entsize})
        *w = qb::swap32(*w);
}

void swabSymEnt(ElfSymbol *s) {
    s->name = qb::swap32(s->name);
    s->value = qb::swap32(s->value);
    s->size = qb::swap32(s->size);
    s->shndx = qb::swap16(s->shndx);
}

namespace {

bool read_header(std::FILE *f, ElfHeader &h) {
    if (!read_at(f, 0, &h, sizeof h))
        return false;
    swabEHdr(&h);
    return true;
}

// Whether the NUL-terminated name at off equals want; -1 when the file ends first.
int name_matches(std::FILE *f, uint64_t off, const char *want) {
    // Comparing the NUL as well keeps ".data" from matching a longer name such as ".data1".
    const size_t n = std::strlen(want) + 1;
    std::string got(n, '\0');
    if (!read_at(f, off, got.data(), n))
        return -1;
    return std::memcmp(got.data(), want, n) == 0 ? 1 : 0;
}

} // namespace

int qbFindElfSectionByIndex(std::FILE *f, unsigned index, ElfSection *out) {
    ElfHeader h;
    if (!read_header(f, h))
        return kElfNotFound;
    if (index >= h.shnum)
        return kElfBadIndex;
    ElfSection s;
    // Entries are spaced by the header's shentsize, though sizeof s bytes are read from each. With
    // a table at 864 and entries of 40, section 3 is at 984.
    if (!read_at(f, uint64_t{h.shoff} + uint64_t{index} * h.shentsize, &s, sizeof s))
        return kElfNotFound;
    swabSHdr(&s);
    *out = s;
    return 0;
}

int qbFindElfSectionByName(std::FILE *f, const char *name, ElfSection *out) {
    ElfHeader h;
    if (!read_header(f, h))
        return kElfNotFound;
    // Without this test, the lookup of the name table would return kElfBadIndex for a file with no
    // sections.
    if (h.shnum == 0)
        return kElfNotFound;
    ElfSection names;
    if (const int rc = qbFindElfSectionByIndex(f, h.shstrndx, &names))
        return rc;
    for (unsigned i = 0; i < h.shnum; ++i) {
        ElfSection s;
        if (const int rc = qbFindElfSectionByIndex(f, i, &s))
            return rc;
        // Offset 0 of an ELF string table is the empty name, so there is nothing to compare.
        if (s.name == 0)
            continue;
        const int m = name_matches(f, uint64_t{names.offset} + s.name, name);
        if (m < 0)
            return kElfNotFound;
        if (m) {
            *out = s;
            return 0;
        }
    }
    return kElfNotFound;
}

int qbFindElfSymbol(std::FILE *f, const char *name, ElfSymbol *out) {
    ElfSection symtab, strtab;
    if (const int rc = qbFindElfSectionByName(f, ".symtab", &symtab))
        return rc;
    // A symbol table's link field holds the index of the section with its names.
    if (const int rc = qbFindElfSectionByIndex(f, symtab.link, &strtab))
        return rc;
    // Also keeps the division below from dividing by zero.
    if (symtab.entsize == 0)
        return kElfNotFound; // no symbols
    const uint32_t count = symtab.size / symtab.entsize;
    for (uint32_t i = 0; i < count; ++i) {
        ElfSymbol s;
        if (!read_at(f, uint64_t{symtab.offset} + uint64_t{i} * symtab.entsize, &s, sizeof s))
            return kElfNotFound;
        swabSymEnt(&s);
        if (s.name == 0)
            continue;
        const int m = name_matches(f, uint64_t{strtab.offset} + s.name, name);
        if (m < 0)
            return kElfNotFound;
        if (m) {
            *out = s;
            return 0;
        }
    }
    return kElfNotFound;
}

int qbElfFileGetIdrec(const char *file, ImageIdRecord *out) {
    File f(std::fopen(file, "rb"));
    if (!f)
        return kElfCannotOpen;
    ElfSymbol sym;
    if (const int rc = qbFindElfSymbol(f.get(), "mhinfo", &sym))
        return rc;
    ElfSection sec;
    // Reserved section numbers, such as the one for absolute symbols, lie beyond an ordinary table
    // and come back as kElfBadIndex.
    if (const int rc = qbFindElfSectionByIndex(f.get(), sym.shndx, &sec))
        return rc;
    if (sym.value < sec.addr)
        return kElfNotFound;
    ImageIdRecord r;
    // Turns the symbol's address into a file position: value 0x10010 in a section at address
    // 0x10000 and offset 0x100 is read from 0x110. The check above keeps the subtraction from
    // going below zero.
    if (!read_at(f.get(), uint64_t{sym.value} - sec.addr + sec.offset, &r, sizeof r))
        return kElfNotFound;
    swabIdRec(&r);
    *out = r;
    return 0;
}

} // namespace flash
