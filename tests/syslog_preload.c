/* A stand-in for the system logger in tests: preloaded into a daemon, it appends every openlog and
 * syslog call to the file that SYSLOG_PRELOAD_FILE names, one line each:
 *   "openlog <ident> <option> <facility>"
 *   "syslog <priority> <text>"      (the text expanded as syslog would, "%m" included)
 * so that no test needs a log daemon. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

static void append(const char *line) {
    const char *path = getenv("SYSLOG_PRELOAD_FILE");
    if (!path)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    size_t n = strlen(line);
    while (n > 0) {
        ssize_t w = write(fd, line, n);
        if (w <= 0)
            break;
        line += w;
        n -= (size_t)w;
    }
    close(fd);
}

__attribute__((visibility("default"))) void openlog(const char *ident, int option, int facility) {
    char line[512];
    snprintf(line, sizeof line, "openlog %s %d %d\n", ident ? ident : "(null)", option, facility);
    append(line);
}

__attribute__((visibility("default"))) void closelog(void) {}

__attribute__((visibility("default"))) void vsyslog(int priority, const char *format, va_list ap) {
    const int saved = errno;
    char text[2048];
    errno = saved; /* "%m" names the caller's errno */
    vsnprintf(text, sizeof text, format, ap);
    char line[2100];
    snprintf(line, sizeof line, "syslog %d %s\n", priority, text);
    append(line);
    errno = saved;
}

__attribute__((visibility("default"))) void syslog(int priority, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vsyslog(priority, format, ap);
    va_end(ap);
}

__attribute__((visibility("default"))) void __vsyslog_chk(int priority, int flag, const char *format, va_list ap) {
    (void)flag;
    vsyslog(priority, format, ap);
}

__attribute__((visibility("default"))) void __syslog_chk(int priority, int flag, const char *format, ...) {
    (void)flag;
    va_list ap;
    va_start(ap, format);
    vsyslog(priority, format, ap);
    va_end(ap);
}
