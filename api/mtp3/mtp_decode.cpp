// The indication decoder of the MTP3 and M3UA libraries.
#include "mtp_decode.h"

#include "qb_bytes.h"

#include <algorithm>
#include <cstring>

namespace mtp {
namespace {

enum class Kind : uint8_t { S16, U16, U32, U8 };
struct Field {
    Kind kind;
    uint8_t at; // byte offset in the event
};
struct Primitive {
    uint8_t code;
    bool mtp3, m3ua; // carried by the service
    uint8_t count;
    Field fields[5]; // in the order the board sends them
    bool data;       // the rest of the message goes to the data bytes at 16
};

constexpr Primitive kPrimitives[] = {
    {MTP3_BIND_CFM, true, true, 2, {{Kind::S16, 2}, {Kind::S16, 4}}, false},
    {MTP3_DATA_IND, true, true, 5, {{Kind::S16, 2}, {Kind::U32, 4}, {Kind::U32, 8}, {Kind::U8, 12}, {Kind::U8, 13}},
     true},
    {MTP3_XSTA_IND, true, false, 3, {{Kind::S16, 2}, {Kind::U16, 4}, {Kind::U16, 6}}, false},
    {MTP3_STATUS_IND, true, true, 5, {{Kind::S16, 2}, {Kind::U32, 4}, {Kind::S16, 12}, {Kind::U8, 14}, {Kind::U32, 8}},
     false},
    {M3UA_PCSTA_IND, false, true, 4, {{Kind::S16, 2}, {Kind::U32, 4}, {Kind::U16, 8}, {Kind::U8, 10}}, false},
};

const Primitive *find(const Service &s, uint8_t code) {
    for (const Primitive &p : kPrimitives)
        if (p.code == code && (s.pc_status ? p.m3ua : p.mtp3))
            return &p;
    return nullptr;
}

// Takes one value with its unpack function into the event at `at`; a value the message does not
// hold leaves the event's bytes as they were.
template <typename T>
void take_as(int16_t (*unpack)(T *, MsgBuffer *), MsgBuffer &m, uint8_t *at) {
    T v;
    if (unpack(&v, &m) == 0)
        std::memcpy(at, &v, sizeof v);
}

void take(const Field &f, MsgBuffer &m, uint8_t *ev) {
    switch (f.kind) {
    case Kind::S16: return take_as(UnpackS16, m, ev + f.at);
    case Kind::U16: return take_as(UnpackU16, m, ev + f.at);
    case Kind::U32: return take_as(UnpackU32, m, ev + f.at);
    case Kind::U8: return take_as(UnpackU8, m, ev + f.at);
    }
}

} // namespace

int decode_event(const Service &s, MsgBuffer &m, uint32_t n, MtpEvent &event, int16_t &length) {
    const int no_msg = static_cast<int>(s.no_msg());
    if (n < 12)
        return no_msg;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&m);
    const uint32_t start = qb::load_be16(b + 8), end = qb::load_be16(b + 10);
    if (start > end || end > s.data_limit() || 12 + end > n)
        return no_msg;
    m.start = static_cast<int16_t>(start);
    m.end = static_cast<int16_t>(end);
    uint8_t code;
    if (UnpackU8(&code, &m) != 0)
        return no_msg;
    length = static_cast<int16_t>(m.end - m.start);
    const Primitive *p = find(s, code);
    if (!p)
        return no_msg;
    auto *ev = reinterpret_cast<uint8_t *>(&event);
    ev[0] = code;
    for (uint8_t i = 0; i < p->count; ++i)
        take(p->fields[i], m, ev);
    if (p->data) {
        const size_t left = static_cast<size_t>(m.end - m.start);
        const size_t n_data = std::min<size_t>(MTP_EVENT_DATA, left);
        std::memcpy(event.u.dataInd.data, m.data + m.start, n_data);
        std::memset(event.u.dataInd.data + n_data, 0, MTP_EVENT_DATA - n_data);
    }
    return 0;
}

} // namespace mtp
