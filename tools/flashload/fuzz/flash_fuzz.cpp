// libFuzzer target: arbitrary bytes as a flash image file (through the file's record for each
// kind of image type, and the ELF unit) and as a message from the board (through the transfer
// checks and the read-id check).
#include "flash_reply.h"
#include "idrec.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string &image_path() {
    static const std::string p = [] {
        char tmpl[] = "/tmp/flash_fuzz.XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0)
            close(fd);
        return std::string(tmpl);
    }();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // As a board message, whatever command is outstanding.
    for (uint8_t outstanding : {0, 0x81, 0x82, 0x83, 0x84, 0x80})
        (void)flash::check_transfer_message(data, size, outstanding);
    const flash::ReplyInfo r = flash::check_idrec_reply(data, size);
    if (r.verdict == flash::Verdict::Reply) {
        flash::ImageIdRecord rec;
        __builtin_memcpy(&rec, data + qbtool::kReplyData, sizeof rec);
        flash::RecOrder o;
        if (flash::record_order(rec, o))
            (void)flash::record_to_host(rec, o);
    }

    // As an image file.
    const std::string &path = image_path();
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // One chosen image type a run (by the input's size): the built record, the ELF record, the
    // override of type 5.
    const int types[] = {1, 2, 4, 5};
    flash::ImageIdRecord rec;
    flash::FileError err;
    (void)flash::read_file_version(path.c_str(), types[size % 4], rec, err);
    f = std::fopen(path.c_str(), "rb");
    if (f) {
        flash::ElfSection s;
        flash::ElfSymbol sym;
        (void)flash::qbFindElfSectionByName(f, ".data", &s);
        (void)flash::qbFindElfSymbol(f, "mhinfo", &sym);
        (void)flash::qbFindElfSectionByIndex(f, size > 0 ? data[0] : 0, &s);
        std::fclose(f);
    }
    return 0;
}
