// Writes the seed corpus of the flash fuzzer: the test images (loader, manufacturing, two-unit
// 7150 file, ELF kernel) and the board's messages (a read-id reply, a reply, a progress event).
#include "flash_images.h"
#include "qbsim_testenv.h"

int main(int argc, char **argv) {
    std::vector<qbsim::Bytes> seeds = {flashtest::loader_image(), flashtest::manufacturing_image(),
                                       flashtest::file_7150(), flashtest::elf_image()};
    qbsim::Bytes id = qbsim::hex_bytes("02010181 02000000 00000000 00000100");
    const qbsim::Bytes rec = flashtest::record(false, 'S', 2, 2, 1000, 4, 1, "cpk8150");
    id.insert(id.end(), rec.begin(), rec.end());
    seeds.push_back(id);
    seeds.push_back(qbsim::hex_bytes("02010183 02000000 00000000 00000000"));
    seeds.push_back(qbsim::hex_bytes("02010185 03000000"));
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
