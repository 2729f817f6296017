// Writes the seed corpus of the channel receive fuzzer: the driver messages a board channel
// receives (data indications, acknowledgements, status and error indications) on every path.
#include "qbsim_testenv.h"

#include "qbdrv_prim.h"

namespace {

using qbsim::Bytes;

// Builds six fuzzer inputs and hands them to qbsim::write_seed_corpus, whose result becomes the
// exit code. Each starts with seed()'s three bytes, the path and the buffer size, and continues
// with framed messages appended in the order the driver double will queue them. Paths 0 to 3 share
// one message list, while paths 4 and 5 have their own. Lengths and control words go out low byte
// first, which is what the fuzzer's memcpy reads expect on a little-endian host.
void put16(Bytes &b, int16_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xff));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

// One message: control words w0..w(words-1) in host order, data bytes.
void message(Bytes &s, uint8_t stream, std::initializer_list<uint32_t> words, const Bytes &data, bool has_data) {
    s.push_back(stream);
    // Ten words give 40, written as 28 00. An empty list gives 0, a control part that is present
    // but empty, unlike the negative length of an absent one.
    put16(s, static_cast<int16_t>(4 * words.size()));
    put16(s, has_data ? static_cast<int16_t>(data.size()) : -1);
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<uint8_t>(w >> (8 * i)));
    s.insert(s.end(), data.begin(), data.end());
}

// A board message: PacketHeader (length big-endian) and a body.
Bytes board_message(size_t body) {
    Bytes m(8 + body, 0x42);
    m[0] = 0x15, m[1] = 0x01, m[2] = 0x09, m[3] = 0x01;
    // The length counts the 8 header bytes too: a body of 1600 gives 1608, stored as 06 48.
    m[4] = static_cast<uint8_t>((8 + body) >> 8);
    m[5] = static_cast<uint8_t>(8 + body);
    m[6] = m[7] = 0;
    return m;
}

Bytes seed(uint8_t path, uint16_t room) { return Bytes{path, static_cast<uint8_t>(room), static_cast<uint8_t>(room >> 8)}; }

} // namespace

int main(int argc, char **argv) {
    std::vector<Bytes> seeds;
    for (uint8_t path : {0, 1, 2, 3}) {
        Bytes s = seed(path, 1514);
        const Bytes m = board_message(40);
        message(s, 0, {DRV_DATA_IND, 0, 0, 0, static_cast<uint32_t>(m.size()), 0, 77, 0, 0, 0}, m, true);
        message(s, 2, {DRV_ACK, 0, 0, 5, 0, 0, 0, 0, 0, 0}, {}, false);
        message(s, 0, {DRV_ACK, 0, 0, 0, 0, 0, 0, 3, 0, 0}, {}, false);
        message(s, 0, {DRV_STATUS_IND, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, false);
        message(s, 0, {DRV_ERROR_ACK, 0, 0, 0, 0, 2, 0, 0, 0, 0}, {}, false);
        // At 1608 bytes this exceeds the 1514 of the caller's buffer, so an overlong message is
        // seeded too.
        const Bytes big = board_message(1600);
        message(s, 0, {DRV_DATA_IND, 0, 0, 0, static_cast<uint32_t>(big.size()), 0, 78, 0, 0, 0}, big, true);
        seeds.push_back(s);
    }
    {
        Bytes s = seed(4, 1514);
        const Bytes m = board_message(60);
        message(s, 2, {DRV_DATA_IND, 0, 0, 0, static_cast<uint32_t>(m.size()), 0, 0, 0, 0, 0}, {}, false);
        message(s, 1, {}, m, false);
        message(s, 2, {DRV_ACK, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}, false);
        message(s, 2, {DRV_ERROR_ACK, 0, 0, 0, 0, 4, 0, 0, 0, 2}, {}, false);
        seeds.push_back(s);
    }
    {
        Bytes s = seed(5, 100);
        Bytes m = board_message(60);
        // Framed by hand because message() takes the control part as 32-bit words, and here it is
        // a raw board message.
        s.push_back(1);
        put16(s, static_cast<int16_t>(m.size()));
        put16(s, -1);
        s.insert(s.end(), m.begin(), m.end());
        m = board_message(200);
        s.push_back(1);
        put16(s, static_cast<int16_t>(m.size()));
        put16(s, -1);
        s.insert(s.end(), m.begin(), m.end());
        seeds.push_back(s);
    }
    return qbsim::write_seed_corpus(argc, argv, seeds);
}
