// The C interface of the scanner: one file at a time, lookups serialised by one lock.
#include "keyscan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "scan_core.h"

int CDebug = 0;
uint8_t CfgPcDispFmt = 0;

namespace {

// Guards g_cfg, which is null while no file is loaded.
std::mutex g_lock;
std::unique_ptr<keyscan::Config> g_cfg;

constexpr size_t kMaxKeyword = 255;

// Reads a whole regular file of at most kMaxFileBytes.
bool read_file(const char *path, std::string &out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[65536];
    while (ok) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        // A signal that interrupts the read is no error; the read is tried again.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ok = false;
            break;
        }
        if (r == 0) break;
        // Counts the bytes really read instead of relying on st_size, so a file that grows
        // meanwhile is still held to the limit.
        if (out.size() + static_cast<size_t>(r) > keyscan::kMaxFileBytes) {
            ok = false;
            break;
        }
        out.append(buf, static_cast<size_t>(r));
    }
    ::close(fd);
    return ok;
}

} // namespace

extern "C" {

// Reads the file before taking the lock, so that lookups need not wait for the disk. The old
// configuration is dropped even when the read fails: later lookups then return 0 instead of values
// from the old file.
int initcfg(const char *path) {
    std::string text;
    const bool ok = path && read_file(path, text);
    std::lock_guard<std::mutex> g(g_lock);
    g_cfg.reset();
    if (!ok) {
        if (CDebug) std::printf("initcfg: cannot read %s\n", path ? path : "(null)");
        return -1;
    }
    auto cfg = std::make_unique<keyscan::Config>();
    cfg->parse(text);
    if (CDebug) std::printf("initcfg: %s: %zu statements\n", path, cfg->lines().size());
    g_cfg = std::move(cfg);
    return 0;
}

int endcfg(void) {
    std::lock_guard<std::mutex> g(g_lock);
    g_cfg.reset();
    return 0;
}

// The result stays 0 for a null, empty or over-long keyword, a negative context, no loaded file,
// or no match. A found line gives its handle, or -1 when convert refuses its fields.
int getcfgval(const char *keyword, int type, void *dest, int context) {
    std::lock_guard<std::mutex> g(g_lock);
    int result = 0;
    std::string key;
    if (keyword && g_cfg && context >= 0) {
        std::string_view k(keyword);
        if (!k.empty() && k.size() <= kMaxKeyword) {
            key = keyscan::upper(k);
            int at = g_cfg->find(key, context);
            if (at >= 0) {
                const keyscan::Line &line = g_cfg->lines()[static_cast<size_t>(at)];
                result = keyscan::convert(line, type, dest) > 0 ? line.handle : -1;
            }
        }
    }
    if (CDebug)
        std::printf("getcfgval: %s type %d context %d -> %d\n", key.empty() ? "(none)" : key.c_str(), type,
                    context, result);
    return result;
}

// *pc is written only on success. "8-0-0" gives -2 with the ITU flag, as 8 does not fit three
// bits, but 0x080000 without it.
int CfgScanPc(const char *text, uint32_t *pc, int itu) {
    if (!text || !pc) return -1;
    uint32_t f[3];
    int r = keyscan::parse_pc_fields(text, f);
    if (r != 0) return r;
    const uint32_t max_outer = itu ? 7 : 255;
    if (f[0] > max_outer || f[1] > 255 || f[2] > max_outer) return -2;
    *pc = itu ? (f[0] << 11 | f[1] << 3 | f[2]) : (f[0] << 16 | f[1] << 8 | f[2]);
    return 0;
}

// The ANSI flag wins when both are set. 2067 (0x0813) becomes "0.8.19" with it, "1-2-3" with the
// ITU flag alone and "2067" with neither.
const char *CfgFmtPc(uint32_t pc, int ansi, int itu) {
    thread_local char buf[40];
    if (ansi)
        std::snprintf(buf, sizeof buf, "%u.%u.%u", pc >> 16, (pc >> 8) & 0xFF, pc & 0xFF);
    else if (itu)
        std::snprintf(buf, sizeof buf, "%u-%u-%u", pc >> 11, (pc >> 3) & 0xFF, pc & 0x7);
    else
        std::snprintf(buf, sizeof buf, "%u", pc);
    return buf;
}

} // extern "C"
