// Flash image files written by the tests from the record and ELF layouts: a loader image, a
// manufacturing image, a two-unit 7150 file and a big-endian ELF32 kernel with "mhinfo".
#ifndef FLASH_IMAGES_H
#define FLASH_IMAGES_H

#include "idrec.h"
#include "qb_bytes.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace flashtest {

using Bytes = std::vector<uint8_t>;

// The low byte of i * 13 repeats every 256 bytes, so the block number is mixed in to make
// neighbouring blocks differ. With seed 1, byte 0 is 1 and byte 256 is 0, so a block stored at the
// wrong offset shows up in a comparison.
inline Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>((i * 13 + seed) ^ (i >> 8));
    return b;
}

// Overwrites in place and never grows b, so the text must fit behind at.
inline void put_text(Bytes &b, size_t at, const std::string &t) { std::memcpy(&b[at], t.data(), t.size()); }

// "Version" followed by " 4.1" and NULs, in a 3000-byte loader image.
inline Bytes loader_image(const std::string &version = " 4.1\0\0\0\0", size_t size = 3000) {
    Bytes b = pattern(size, 1);
    // Offset 200 is within the 1024 offsets read_from_file searches, and the version text must
    // follow the marker directly.
    put_text(b, 200, "Version");
    put_text(b, 207, std::string(version.data(), 8));
    return b;
}

inline Bytes manufacturing_image(size_t size = 2048) {
    Bytes b = pattern(size, 2);
    put_text(b, 64, "KW-Boot");
    put_text(b, 71, " 1.2.3 ");
    // Completes the 8 bytes read after the marker: seven characters at 71 to 77, then this NUL.
    // They parse as version 1, revision 23.
    b[78] = 0;
    return b;
}

// A record with its multi-byte fields little-endian (7150 files) or big-endian.
inline Bytes record(bool little, char language, uint16_t type, uint16_t cpu, uint32_t size, uint8_t version,
                    uint8_t revision, const char *model = "cpk7150", const char *description = "test image") {
    // Filled by byte offset instead of through ImageIdRecord, so the tests check that layout
    // independently.
    Bytes r(256, 0);
    r[1] = '2';
    std::strncpy(reinterpret_cast<char *>(&r[2]), model, 10);
    r[12] = version;
    r[13] = revision;
    r[14] = static_cast<uint8_t>(language);
    put_text(r, 15, "kernel.src");
    r[39] = 10, r[40] = 20, r[41] = 30, r[42] = 12, r[43] = 31, r[44] = 120;
    if (little) {
        r[48] = static_cast<uint8_t>(type), r[49] = static_cast<uint8_t>(type >> 8);
        r[50] = static_cast<uint8_t>(cpu), r[51] = static_cast<uint8_t>(cpu >> 8);
        for (int i = 0; i < 4; ++i)
            r[52 + i] = static_cast<uint8_t>(size >> (8 * i));
    } else {
        qb::store_be16(&r[48], type);
        qb::store_be16(&r[50], cpu);
        qb::store_be32(&r[52], size);
    }
    // Copying at most 199 characters leaves the last description byte 0.
    std::strncpy(reinterpret_cast<char *>(&r[56]), description, 199);
    return r;
}

// Two units: prefix, 1000 bytes, record 'P' (type 2); 2000 bytes, record 'S' (type 3): 3544 bytes.
inline Bytes file_7150(uint8_t version = 5, uint8_t revision = 1) {
    // Data of unit one is at 32 and its record at 1032; data of unit two is at 1288 and its record
    // at 3288. The second record is thus the file's last 256 bytes, where read_file_version looks.
    Bytes f = pattern(32, 9);
    Bytes d1 = pattern(1000, 3), d2 = pattern(2000, 4);
    Bytes r1 = record(true, 'P', 2, 1, 1000, version, revision), r2 = record(true, 'S', 3, 1, 2000, version, revision);
    for (const Bytes *p : {&d1, &r1, &d2, &r2})
        f.insert(f.end(), p->begin(), p->end());
    return f;
}

// A sym_entsize of 0 makes the symbol table count as empty. Without with_mhinfo the symbol's name
// differs in its last letter only, so every offset stays the same.
struct ElfOptions {
    bool with_mhinfo = true;
    uint32_t sym_entsize = 16;
    uint32_t record_size = 0; // the size field of the record inside
    uint8_t version = 7, revision = 2;
};

// A big-endian ELF32: [1] .data holding the record at +16, [2] .symtab, [3] .strtab, [4] .shstrtab.
inline Bytes elf_image(const ElfOptions &o = {}) {
    const uint32_t data_addr = 0x10000, data_off = 0x100, data_size = 512;
    Bytes data = pattern(data_size, 5);
    const Bytes rec = record(false, 'S', 2, 2, o.record_size, o.version, o.revision, "cpk8150", "ELF kernel");
    std::memcpy(&data[16], rec.data(), rec.size());
    const std::string strtab = std::string("\0other\0", 7) + (o.with_mhinfo ? "mhinfo" : "mhinfx") + std::string(1, '\0');
    // The explicit length keeps the embedded NULs. The names start at 1, 7, 15 and 23, which are
    // the name values in secs below.
    const std::string shstr = std::string("\0.data\0.symtab\0.strtab\0.shstrtab\0", 34);
    Bytes syms(48, 0); // null, "other", "mhinfo"
    qb::store_be32(&syms[16], 1);
    qb::store_be32(&syms[20], data_addr);
    qb::store_be16(&syms[30], 1);
    qb::store_be32(&syms[32], 7);
    // Points 16 bytes into .data, where the record was copied, so a lookup ends at file offset
    // 0x110.
    qb::store_be32(&syms[36], data_addr + 16);
    qb::store_be32(&syms[40], 256);
    qb::store_be16(&syms[46], 1);

    Bytes f(data_off, 0);
    f.insert(f.end(), data.begin(), data.end());
    const uint32_t sym_off = static_cast<uint32_t>(f.size());
    f.insert(f.end(), syms.begin(), syms.end());
    const uint32_t str_off = static_cast<uint32_t>(f.size());
    f.insert(f.end(), strtab.begin(), strtab.end());
    const uint32_t shstr_off = static_cast<uint32_t>(f.size());
    f.insert(f.end(), shstr.begin(), shstr.end());
    while (f.size() % 4)
        f.push_back(0);
    const uint32_t sh_off = static_cast<uint32_t>(f.size());
    struct Sec {
        // In the .symtab entry, link is 3, the index of .strtab.
        uint32_t name, type, addr, off, size, link, entsize;
    } secs[5] = {
        {0, 0, 0, 0, 0, 0, 0},
        {1, 1, data_addr, data_off, data_size, 0, 0},
        {7, 2, 0, sym_off, 48, 3, o.sym_entsize},
        {15, 3, 0, str_off, static_cast<uint32_t>(strtab.size()), 0, 0},
        {23, 3, 0, shstr_off, static_cast<uint32_t>(shstr.size()), 0, 0},
    };
    for (const Sec &s : secs) {
        Bytes h(40, 0);
        qb::store_be32(&h[0], s.name);
        qb::store_be32(&h[4], s.type);
        qb::store_be32(&h[12], s.addr);
        qb::store_be32(&h[16], s.off);
        qb::store_be32(&h[20], s.size);
        qb::store_be32(&h[24], s.link);
        qb::store_be32(&h[36], s.entsize);
        f.insert(f.end(), h.begin(), h.end());
    }
    // ELF header
    f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 2, f[6] = 1;
    // The header goes in last because sh_off is known only now. It fits in the first 0x100 bytes,
    // which were left zero for it.
    qb::store_be16(&f[16], 2);
    qb::store_be16(&f[18], 20);
    qb::store_be32(&f[20], 1);
    qb::store_be32(&f[32], sh_off);
    qb::store_be16(&f[40], 52);
    qb::store_be16(&f[46], 40);
    qb::store_be16(&f[48], 5);
    qb::store_be16(&f[50], 4);
    return f;
}

inline void write_file(const std::string &path, const Bytes &b) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // program is started on it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The image checksum as the board computes it.
inline uint16_t ones_sum(const uint8_t *p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; i += 2) {
        // An odd last byte counts as the high half of a word. Bytes 1, 2, 3, 4 give 0x0102 +
        // 0x0304 = 0x0406.
        s += static_cast<uint32_t>(p[i] << 8 | (i + 1 < n ? p[i + 1] : 0));
        // Adds the carry back in: 0xFFFF + 2 = 0x10001 becomes 2. One fold a step is enough, as
        // the sum before it is at most 0x1FFFE.
        s = (s & 0xFFFF) + (s >> 16);
    }
    return static_cast<uint16_t>(s);
}

} // namespace flashtest

#endif
