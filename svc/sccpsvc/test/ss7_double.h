// A data path of the tests' own in place of libss7chn, and the SCCP manager built into the same
// program over it. The double delivers each frame exactly as the test wrote it, cut only to the
// reader's maximum, without looking at its indexes, as a platform's data path may: what the manager
// does with a frame then rests on its own checks alone.
#ifndef SS7_DOUBLE_H
#define SS7_DOUBLE_H

#include "orv.h"
#include "ss7chn.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ss7double {

using Bytes = std::vector<uint8_t>;

// Forgets every frame, sent or waiting, and closes the path.
void reset();
// A frame waits on the path.
void push(Bytes frame);
size_t waiting();
// Calls the manager's receive callback once, as the path's thread does when a frame arrived.
void announce();
// The frames the manager handed to the path, each its first `length` bytes.
const std::vector<Bytes> &sent();
bool path_open();

// A frame from the board: FrameHeader with the indexes big-endian, data after it.
Bytes board_frame(uint16_t start, uint16_t end, const Bytes &data);

// The SCCP manager of this program, opened on one channel over the double. Reports go nowhere.
class Manager {
public:
    Manager();
    ~Manager();
    // OpenService with the given queue depth: the bind request is sent, the bind awaited.
    int open(uint32_t depth = 100);
    // SCCPCMD_GET_MSG with the given size word and buffer; word 4 (the primitive) into *primitive.
    int get(uint32_t size, void *buffer, uint32_t *primitive = nullptr);
    int close();

private:
    const ServiceManagerTable *table_ = nullptr;
    void *device_ = nullptr;
    void *channel_ = nullptr;
};

} // namespace ss7double

#endif
