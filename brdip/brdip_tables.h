// The IP-interface command table of libbrdip: each command's number, name, request size, reply
// minimum, builder arguments and the field table of its data from the first byte behind the
// command header (byte 44 of a request, byte 80 of a reply behind the echoed request header).
#ifndef BRDIP_TABLES_H
#define BRDIP_TABLES_H

#include "brdip.h"
#include "recconv.h"

#include <stddef.h>
#include <stdint.h>

namespace brdip {

enum class ArgKind : uint8_t { None, Word, Record, OptRecord };

struct ArgSpec {
    ArgKind kind;
    uint16_t size; // bytes of a record; 4 for a word
};

struct IpCommand {
    uint32_t number;
    const char *name;
    uint16_t request_size;  // whole request message
    uint16_t reply_minimum; // bytes after the PacketHeader
    ArgSpec args[3];
    const qb::conv::FieldTable *data; // from byte 44 of a request, 80 of a reply
};

constexpr size_t kPacketHeader = 8;
constexpr size_t kRequestData = 44; // PacketHeader and IpCommandHeader
constexpr size_t kReplyData = 80;   // and the echoed request header

// The command header's words but the caller tag.
extern const qb::conv::FieldTable kHeader;

// The row of a command number, or nullptr.
const IpCommand *find_command(uint32_t number);
const IpCommand *commands(size_t &count);

// The library's result code of a failed conversion.
uint32_t conv_result(qb::conv::ConvError e);

} // namespace brdip

#endif
