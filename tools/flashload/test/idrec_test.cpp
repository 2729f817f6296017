// Image files, id records and the ELF unit: what each gives for good and broken files, and the
// lines that the display and the version check print.
#include "flash_images.h"
#include "flash_reply.h"
#include "idrec.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace flashtest;
using flash::ImageIdRecord;

namespace {

// Standard output of fn.
std::string capture(const std::function<void()> &fn) {
    // Text already buffered must leave through the real output first, or it would be written into
    // the temporary file and show up in the result.
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE *t = std::tmpfile();
    // The switch is made on descriptor 1 rather than on the stream, so whatever fn writes through
    // stdout or straight to the descriptor ends up in t.
    dup2(fileno(t), 1);
    fn();
    // This second flush has to come before descriptor 1 is restored, since text still in the
    // buffer would otherwise go to the real output and be lost from the result.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Descriptor 1 and t share one file offset, which now stands behind the written text, so
    // reading has to start over from the beginning.
    std::rewind(t);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, t)) > 0)
        out.append(buf, n);
    std::fclose(t);
    return out;
}

// Gives each test its own new directory, so the fixed file names used below cannot clash between
// tests or parallel runs.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/qbflash.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Returns the full path because the expected error messages contain it.
    std::string put(const std::string &name, const Bytes &b) {
        const std::string p = dir_ + "/" + name;
        write_file(p, b);
        return p;
    }
    std::string dir_;
};

TEST(VersionText, MajorAndMinorNumbers) {
    // Each text is built with an explicit length of 8 so that the NUL bytes inside it count.
    // Digits after a second dot join the minor number: 1.2.3 gives 1 and 23. A major of 300 is
    // kept in one byte and becomes 44.
    struct {
        std::string text;
        unsigned major, minor;
    } cases[] = {
        {std::string(" 1.2.3 \0", 8), 1, 23}, {std::string("2.10 \0\0\0", 8), 2, 10},
        {std::string(" 3 \0\0\0\0\0", 8), 0, 0}, {std::string(" 4.1\0\0\0\0", 8), 4, 1},
        {std::string("12\0\0\0\0\0\0", 8), 12, 0}, {std::string("300.257\0", 8), 44, 1},
        {std::string("1.2345678", 8), 1, 234567}, // no NUL: the 8 bytes only
        {std::string("x.y\0\0\0\0\0", 8), 0, 0},
    };
    for (const auto &c : cases) {
        // Starting at 99, a value no row expects, shows that the parser sets both numbers even
        // when the result is 0.
        unsigned ma = 99, mi = 99;
        flash::parse_version_text(reinterpret_cast<const uint8_t *>(c.text.data()), ma, mi);
        EXPECT_EQ(ma, c.major) << c.text;
        // The minor number is reduced to one byte too, so 234567 is expected as 71; rows already
        // below 256 are unchanged by the remainder.
        EXPECT_EQ(mi, c.minor % 256) << c.text;
    }
}

TEST_F(Files, BuiltRecordsOfLoaderAndManufacturingImages) {
    const std::string loader = put("loader.bin", loader_image());
    ImageIdRecord r{};
    flash::FileError err;
    ASSERT_EQ(flash::build_idrecord(loader.c_str(), 4, &r, err), 0);
    EXPECT_EQ(r.record_type, '2');
    EXPECT_STREQ(r.model, "cpk8150");
    EXPECT_EQ(r.version, 4);
    EXPECT_EQ(r.revision, 1);
    EXPECT_EQ(r.language, 'P');
    EXPECT_EQ(r.image_type, 4);
    EXPECT_EQ(r.cpu_type, 2);
    EXPECT_EQ(r.size, 0u);
    // The source field has 24 bytes including its NUL, so only 23 characters of the path fit. The
    // path here has 30, which leaves the directory, the slash and "loa".
    EXPECT_EQ(std::string(r.source), loader.substr(0, 23));
    // rfind with position 0 tests for a prefix only; the description may carry more text after the
    // version.
    EXPECT_EQ(std::string(r.description).rfind("Kernel Loader Version 4.1", 0), 0u) << r.description;
    EXPECT_EQ((std::vector<int>{r.hour, r.minute, r.second, r.date1, r.date2, r.year}),
              (std::vector<int>{12, 0, 0, 1, 1, 100}));

    const std::string boot = put("boot.bin", manufacturing_image());
    // The same record is filled a second time, so version 1 and revision 23 must replace the 4 and
    // 1 left by the loader image.
    ASSERT_EQ(flash::build_idrecord(boot.c_str(), 1, &r, err), 0);
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.revision, 23);
    EXPECT_EQ(std::string(r.description).rfind("Kernel Boot Version 1.23", 0), 0u);

    // No marker in the first 1024 offsets of a long file: not built, with its message.
    const std::string none = put("none.bin", pattern(1100, 7));
    // A result of 1 means the scan ended without a marker, while -1 below means a read failed. The
    // expectation runs while output is redirected, so its own failure text would land in out and
    // break the next comparison as well.
    std::string out = capture([&] { EXPECT_EQ(flash::build_idrecord(none.c_str(), 4, &r, err), 1); });
    EXPECT_EQ(out, "build_idrecord:Can't find version info from file " + none + " for imagetype 4\n");
    // A file shorter than the scan ends with the read failure.
    const std::string shortf = put("short.bin", pattern(500, 7));
    EXPECT_EQ(flash::build_idrecord(shortf.c_str(), 4, &r, err), -1);
    EXPECT_EQ(err.text, "\nresult=0 Unable to read string from FLASH image file [" + shortf + "]\n");
}

TEST_F(Files, FileRecordFromTrailerBuiltRecordOrElf) {
    ImageIdRecord r{};
    // Shared by all the failing calls below and compared as a whole string, so each failure has to
    // replace the earlier text and not append to it.
    flash::FileError err;
    // A valid 7150 trailer (model name with more characters after cpk7150).
    Bytes f = file_7150(5, 1);
    // The trailer is the last 256 bytes of the file, and the model name starts at its offset 2.
    std::memcpy(&f[f.size() - 256 + 2], "cpk7150xy", 9);
    const std::string t = put("k7150.bin", f);
    ASSERT_TRUE(flash::read_file_version(t.c_str(), 2, r, err)) << err.text;
    // The type comes from the trailer, not from the argument: 2 was asked for and 3 is returned.
    EXPECT_EQ(r.image_type, 3);
    EXPECT_EQ(r.size, 2000u);
    EXPECT_EQ(r.cpu_type, 1);
    EXPECT_EQ(r.language, 'S');

    // The same bytes with the type big-endian fall through to the ELF search.
    f[f.size() - 256 + 48] = 0, f[f.size() - 256 + 49] = 3;
    // The type at trailer offset 48 is now the bytes 00 03, which read low byte first give 768
    // instead of 3, so the trailer is no longer accepted.
    const std::string be = put("be.bin", f);
    EXPECT_FALSE(flash::read_file_version(be.c_str(), 2, r, err));
    EXPECT_EQ(err.text, "\nUnable to read ID record from FLASH image file [" + be + "]\n");

    const std::string elf = put("kernel.elf", elf_image());
    ASSERT_TRUE(flash::read_file_version(elf.c_str(), 2, r, err)) << err.text;
    EXPECT_EQ(r.version, 7);
    EXPECT_EQ(r.image_type, 2);
    EXPECT_EQ(r.cpu_type, 2);
    // An ELF file has no such trailer, so here the type in the record follows the argument: the
    // same file gives 2 and then 5.
    ASSERT_TRUE(flash::read_file_version(elf.c_str(), 5, r, err));
    EXPECT_EQ(r.image_type, 5);

    const std::string loader = put("loader.bin", loader_image());
    ASSERT_TRUE(flash::read_file_version(loader.c_str(), 4, r, err));
    EXPECT_EQ(r.version, 4);
    const std::string none = put("none.bin", pattern(1100, 7));
    // For type 1 a missing marker ends with the build message; the ELF search and its message are
    // not reached.
    EXPECT_FALSE(flash::read_file_version(none.c_str(), 1, r, err));
    EXPECT_EQ(err.text, "\nUnable to build ID record for imagetype 1\n");

    EXPECT_FALSE(flash::read_file_version((dir_ + "/missing").c_str(), 2, r, err));
    EXPECT_EQ(err.text, "\nUnable to open FLASH image file [" + dir_ + "/missing]\n");
    // 100 bytes are fewer than the 256 of a trailer, so the seek back from the end already fails,
    // before anything is read.
    const std::string tiny = put("tiny.bin", pattern(100, 1));
    EXPECT_FALSE(flash::read_file_version(tiny.c_str(), 2, r, err));
    EXPECT_EQ(err.text, "\nfseek - Unable to read ID record from FLASH image file [" + tiny + "]\n");
}

TEST_F(Files, ElfVariants) {
    struct Case {
        const char *name;
        Bytes file;
        int code;
    };
    ElfOptions no_sym;
    no_sym.with_mhinfo = false;
    ElfOptions zero;
    // An entry size of 0 must end as not found, not in a division by zero or in a walk that never
    // advances.
    zero.sym_entsize = 0;
    const Bytes good = elf_image();
    // A 32-bit ELF header takes 52 bytes, so 30 bytes stop inside it. Files that end too early
    // give the same code as a missing symbol; only a bad section index has its own.
    std::vector<Case> cases = {
        {"good", good, 0},
        {"no mhinfo", elf_image(no_sym), flash::kElfNotFound},
        {"entry size 0", elf_image(zero), flash::kElfNotFound},
        {"cut in the header", Bytes(good.begin(), good.begin() + 30), flash::kElfNotFound},
        {"cut in the section table", Bytes(good.begin(), good.end() - 60), flash::kElfNotFound},
        {"cut in the record", Bytes(good.begin(), good.begin() + 0x100 + 100), flash::kElfNotFound},
    };
    Bytes bad_index = good;
    qb::store_be16(&bad_index[50], 9); // section-name table index beyond the 5 sections
    cases.push_back({"name table index", bad_index, flash::kElfBadIndex});
    Bytes below = good;
    // Symbol entries take 16 bytes with the value at offset 4, so 36 is the value of the third
    // entry. Subtracting the section's address from a smaller value would wrap around to a huge
    // file offset, hence the refusal.
    qb::store_be32(&below[0x100 + 512 + 36], 0x100); // mhinfo's value below its section's address
    cases.push_back({"value below section", below, flash::kElfNotFound});
    for (const Case &c : cases) {
        // All cases reuse one file name, so nothing of the previous case may remain in the file.
        const std::string p = put("e.elf", c.file);
        ImageIdRecord r{};
        EXPECT_EQ(flash::qbElfFileGetIdrec(p.c_str(), &r), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(r.version, 7);
            EXPECT_EQ(r.revision, 2);
            EXPECT_STREQ(r.description, "ELF kernel");
        }
    }
    // The null record is acceptable only because opening fails before the record is touched.
    EXPECT_EQ(flash::qbElfFileGetIdrec((dir_ + "/none").c_str(), nullptr), flash::kElfCannotOpen);

    const std::string p = put("g.elf", good);
    // One stream serves all four lookups with no rewind between them, so each lookup has to seek
    // to what it needs.
    std::FILE *f = std::fopen(p.c_str(), "rb");
    flash::ElfSection s{};
    // The file has sections 0 to 4, which makes 5 the first index out of range.
    EXPECT_EQ(flash::qbFindElfSectionByIndex(f, 5, &s), flash::kElfBadIndex);
    ASSERT_EQ(flash::qbFindElfSectionByName(f, ".strtab", &s), 0);
    // 3 is the ELF type of a string table.
    EXPECT_EQ(s.type, 3u);
    EXPECT_EQ(flash::qbFindElfSectionByName(f, ".bss", &s), flash::kElfNotFound);
    flash::ElfSymbol sym{};
    ASSERT_EQ(flash::qbFindElfSymbol(f, "other", &sym), 0);
    EXPECT_EQ(sym.value, 0x10000u);
    std::fclose(f);
}

TEST(Display, LinesOfARecordInEachOrder) {
    const Bytes be = record(false, 'S', 4, 2, 3000, 4, 1, "cpk8150", "Loader");
    // Holds the same values as be and differs only in byte order, so both must print exactly the
    // same text.
    const Bytes le = record(true, 'S', 4, 2, 3000, 4, 1, "cpk8150", "Loader");
    const std::string want = "ID record [FLASH (cp 1)]:\n\n"
                             "  Image Type   : Kernel image loader code\n"
                             "  CPU Type     : 2\n"
                             "  Image Size   : 3000\n"
                             "  Record Type  : 2 (0x32)\n"
                             "  Model Name   : cpk8150\n"
                             "  Version No.  : 4\n"
                             "  Revision No. : 1\n"
                             "  Language Type: S (0x53)\n"
                             "  Source Name  : kernel.src\n"
                             "  Creation Time: 10:20:30 12/31/2020\n\n"
                             "  Description  : Loader\n\n";
    ImageIdRecord r;
    // The raw bytes are copied as stored; turning the numbers into host order is left to
    // show_id_record, which is told the order.
    std::memcpy(&r, be.data(), 256);
    EXPECT_EQ(capture([&] { flash::show_id_record("FLASH (cp 1)", r, flash::RecOrder::Big); }), want);
    std::memcpy(&r, le.data(), 256);
    EXPECT_EQ(capture([&] { flash::show_id_record("FLASH (cp 1)", r, flash::RecOrder::Little); }), want);
    // An unknown type and fields without NUL stay within their bytes.
    Bytes odd = record(false, 'E', 9, 1, 1, 0, 0, "0123456789");
    // Fills all 24 bytes of the source name at offset 15, leaving no NUL; the ten-character model
    // name fills its field in the same way.
    std::memset(&odd[15], 'S', 24);
    std::memcpy(&r, odd.data(), 256);
    const std::string out = capture([&] { flash::show_id_record("x", r, flash::RecOrder::Big); });
    EXPECT_NE(out.find("  Image Type   : 9\n"), std::string::npos);
    // Matching the start of the next line as well proves that printing stopped at the end of the
    // field.
    EXPECT_NE(out.find("  Model Name   : 0123456789\n  Version"), std::string::npos);
    EXPECT_NE(out.find("  Source Name  : " + std::string(24, 'S') + "\n  Creation"), std::string::npos);
}

TEST(Order, FromTheCpuType) {
    // The order is found by which reading of the CPU type gives a known value. 0xFFFF reads the
    // same both ways and counts as little-endian; 3 is known in neither order and is refused, so
    // the order in that row is not compared.
    struct {
        Bytes rec;
        bool ok;
        flash::RecOrder order;
    } cases[] = {
        {record(false, 'S', 2, 2, 0, 1, 1), true, flash::RecOrder::Big},
        {record(false, 'S', 2, 1, 0, 1, 1), true, flash::RecOrder::Big},
        {record(true, 'S', 2, 1, 0, 1, 1), true, flash::RecOrder::Little},
        {record(true, 'S', 2, 0xFFFF, 0, 1, 1), true, flash::RecOrder::Little},
        {record(true, 'S', 2, 3, 0, 1, 1), false, flash::RecOrder::Host},
    };
    for (const auto &c : cases) {
        ImageIdRecord r;
        std::memcpy(&r, c.rec.data(), 256);
        flash::RecOrder o = flash::RecOrder::Host;
        EXPECT_EQ(flash::record_order(r, o), c.ok);
        if (c.ok) {
            EXPECT_EQ(o, c.order);
        }
    }
}

struct CheckCase {
    const char *name;
    // Version and revision of the file, then version and revision of the flash.
    uint8_t fv, fr, bv, br;
    char file_lang, flash_lang;
    const char *file_model, *flash_model;
    bool override_checks;
    const char *answer; // nullptr: end of input
    bool go;
    const char *says;   // a line the check prints (or "" for none)
};

TEST(VersionCheck, QuestionsAndAnswers) {
    // The version decides first and the revision only on a tie, so 5.0 passes over 4.9 without a
    // question. An empty line or end of input counts as no. With a flash language of 0, even 1.0
    // over 4.1 passes unasked. Override turns a refusal into a question that still needs a yes.
    const CheckCase cases[] = {
        {"newer version", 5, 0, 4, 9, 'P', 'P', "cpk8150", "cpk8150", false, nullptr, true, ""},
        {"higher revision", 4, 2, 4, 1, 'P', 'S', "cpk8150", "cpk8150", false, nullptr, true, ""},
        {"identical, y", 4, 1, 4, 1, 'P', 'P', "cpk8150", "cpk8150", false, "y\n", true, "is identical to the KERNEL"},
        {"identical, Yes", 4, 1, 4, 1, 'P', 'P', "cpk8150", "cpk8150", false, "Yes\r\n", true, "Warning: The version"},
        {"identical, n", 4, 1, 4, 1, 'P', 'P', "cpk8150", "cpk8150", false, "n\n", false, "Do you still"},
        {"identical, eof", 4, 1, 4, 1, 'P', 'P', "cpk8150", "cpk8150", false, nullptr, false, "Do you still"},
        {"older, y", 3, 9, 4, 1, 'P', 'P', "cpk8150", "cpk8150", false, "y\n", true, "is older than the current"},
        {"older, empty", 4, 0, 4, 1, 'P', 'P', "cpk8150", "cpk8150", false, "\n", false, "WARNING: The version"},
        {"flash language unknown", 1, 0, 4, 1, 'P', 0, "cpk8150", "cpk8150", false, nullptr, true, ""},
        {"bad language", 5, 0, 4, 1, 'X', 'P', "cpk8150", "cpk8150", false, nullptr, false,
         "\nInvalid language type [0x58] in file image!\n"},
        {"bad language, override y", 5, 0, 4, 1, 'X', 'P', "cpk8150", "cpk8150", true, "y\n", true,
         "Overriding verification check...\n\nWARNING: The image you are about to burn"},
        {"wrong model", 5, 0, 4, 1, 'P', 'P', "cpk7150", "cpk8150", false, nullptr, false,
         "\nInvalid model name [cpk7150]  in file image\n"},
        {"no flash model, override eof", 5, 0, 4, 1, 'P', 'P', "cpk8150", "", true, nullptr, false,
         "\nFLASH image has no model name!\nOverriding"},
    };
    for (const CheckCase &c : cases) {
        ImageIdRecord file, fl;
        const Bytes a = record(false, c.file_lang, 2, 2, 0, c.fv, c.fr, c.file_model);
        const Bytes b = record(false, c.flash_lang, 2, 2, 0, c.bv, c.br, c.flash_model);
        std::memcpy(&file, a.data(), 256);
        std::memcpy(&fl, b.data(), 256);
        // The answer is read from this file instead of the terminal; left empty, it gives end of
        // input at once.
        std::FILE *in = std::tmpfile();
        if (c.answer)
            std::fputs(c.answer, in);
        std::rewind(in);
        // Starts as the opposite of the expected result, so the check cannot pass on a value that
        // was never assigned.
        bool go = !c.go;
        const std::string out = capture([&] { go = flash::version_check(file, fl, c.override_checks, false, in); });
        std::fclose(in);
        EXPECT_EQ(go, c.go) << c.name;
        // An empty says is strict: the check must print nothing at all, not merely lack some line.
        if (*c.says)
            EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
        else
            EXPECT_EQ(out, "") << c.name;
    }
}

TEST(Replies, ChecksOfTransferMessages) {
    using flash::Verdict;
    // Byte 3 is the command and byte 4 the kind: 1 request, 2 reply, 3 event. The result sits in
    // bytes 8 and 9, high byte first. An event needs only 8 bytes, but a reply needs 16, so 12
    // bytes are too small.
    struct {
        const char *name;
        Bytes msg;
        // Command whose reply is awaited, 0 for none; a well-formed reply to anything else gives
        // BadCommand. The event row shows that events are accepted whatever is awaited.
        uint8_t outstanding;
        Verdict v;
    } cases[] = {
        {"short header", {2, 1, 1, 0x83, 2, 0, 0}, 0x83, Verdict::Small},
        {"reply without result", {2, 1, 1, 0x83, 2, 0, 0, 0, 0, 0, 0, 0}, 0x83, Verdict::Small},
        {"not format 2", {3, 1, 1, 0x83, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x83, Verdict::Invalid},
        {"diagnostics category", {2, 1, 5, 0x83, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x83, Verdict::Invalid},
        {"event", {2, 1, 1, 0x85, 3, 0, 0, 0}, 0x80, Verdict::Event},
        {"unknown event", {2, 1, 1, 0x84, 3, 0, 0, 0}, 0x80, Verdict::Invalid},
        {"request direction", {2, 1, 1, 0x83, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x83, Verdict::Invalid},
        {"error", {2, 1, 1, 0x83, 2, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 9}, 0x83, Verdict::Error},
        {"other command", {2, 1, 1, 0x82, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x83, Verdict::BadCommand},
        {"nothing outstanding", {2, 1, 1, 0x84, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, Verdict::BadCommand},
        {"the reply", {2, 1, 1, 0x83, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x83, Verdict::Reply},
    };
    for (const auto &c : cases)
        EXPECT_EQ(flash::check_transfer_message(c.msg.data(), c.msg.size(), c.outstanding).verdict, c.v) << c.name;

    // 272 bytes are a 16-byte reply header followed by the 256-byte record; the record's length
    // stands at offset 12.
    Bytes id(272, 0);
    id[0] = 2, id[1] = 1, id[2] = 1, id[3] = 0x81, id[4] = 2;
    qb::store_be32(&id[12], 256);
    EXPECT_EQ(flash::check_idrec_reply(id.data(), id.size()).verdict, Verdict::Reply);
    EXPECT_EQ(flash::check_idrec_reply(id.data(), 271).verdict, Verdict::Small);
    EXPECT_EQ(flash::check_idrec_reply(id.data(), 15).verdict, Verdict::Small);
    id[3] = 0x82;
    // Unlike in the transfer check, a reply to another command is Invalid here, not BadCommand.
    EXPECT_EQ(flash::check_idrec_reply(id.data(), id.size()).verdict, Verdict::Invalid);
    id[3] = 0x81;
    qb::store_be16(&id[8], 3);
    EXPECT_EQ(flash::check_idrec_reply(id.data(), 16).verdict, Verdict::Error); // a short error keeps its line
    // The result has to be cleared again, because an error is reported before the length is looked
    // at.
    qb::store_be16(&id[8], 0);
    qb::store_be32(&id[12], 255);
    // All 272 bytes are present, yet a stated length of 255 is refused: it must be exactly 256.
    EXPECT_EQ(flash::check_idrec_reply(id.data(), id.size()).verdict, Verdict::BadCommand);
}

} // namespace
