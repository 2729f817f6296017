// Management channels: one synchronous libchn channel per (board, caller entity), bound on the
// caller's entity so that the layer managers' confirms, addressed to that entity, come back on it.
#include "sigadm.h"

#include "chn.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Open {
    ChannelHandle handle;
    int users;
};

std::mutex g_lock;
std::map<std::pair<int, int>, Open> g_open;
std::once_flag g_chn_once;

} // namespace

extern "C" {

int SS7MgmtInit(uint8_t board, uint8_t srcEntity, uint8_t, int32_t *handle) {
    if (!handle || board < 1 || board > CHN_MAX_BOARDS)
        return -1;
    std::call_once(g_chn_once, [] { chn_init(0, nullptr); });
    std::lock_guard<std::mutex> g(g_lock);
    const auto key = std::make_pair(int{board}, int{srcEntity});
    auto it = g_open.find(key);
    if (it != g_open.end()) {
        ++it->second.users;
        *handle = it->second.handle;
        return 0;
    }
    ChannelHandle h = chn_open(CHN_ADDRESS(board, srcEntity), 0, 0);
    if (h < 0)
        return -1;
    g_open[key] = Open{h, 1};
    *handle = h;
    return 0;
}

int SS7MgmtTerm(uint8_t board, uint8_t srcEntity) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_open.find(std::make_pair(int{board}, int{srcEntity}));
    if (it == g_open.end())
        return -1;
    if (--it->second.users == 0) {
        chn_close(it->second.handle);
        g_open.erase(it);
    }
    return 0;
}

} // extern "C"
