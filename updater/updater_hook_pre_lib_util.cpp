// Small helpers of the hook actions: bounded formatting and reading a pipe's
// whole output.
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "qvel/support/log.hpp"
#include "updater/hook_actions.h"

namespace {
// Formats text into a fixed buffer with truncation treated as failure, and gathers a stream of
// unknown length into one terminated heap string. Both report failure by return value, -1 and 0,
// and leave cleanup of the stream to the caller.
constexpr size_t kFormatLimit = 512;
constexpr size_t kBlock = 1024;
}  // namespace

extern "C" int UPDTFormatBuffer(char *buf, size_t size, const char *fmt, ...) {
    if (!buf || !fmt || size == 0) return -1;
    const size_t limit = size < kFormatLimit ? size : kFormatLimit;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, limit, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, so a result equal to the limit was already cut:
    // "abcd" needs a buffer of 5, not 4.
    if (n < 0 || static_cast<size_t>(n) >= limit) return -1;
    return n;
}

extern "C" size_t UPDTReadStreamAll(FILE *fp, char **out) {
    // The caller's pointer must start out null; it is set only on success, and the caller then
    // frees it.
    if (!fp || !out || *out) {
        QLOG_ERR("Bad parameters");
        return 0;
    }
    size_t cap = kBlock;
    char *buf = static_cast<char *>(calloc(cap, 1));
    if (!buf) {
        QLOG_ERR("Can't calloc: %m");
        return 0;
    }
    size_t len = 0;
    for (;;) {
        const size_t n = fread(buf + len, 1, cap - len, fp);
        len += n;
        // A full buffer always grows, even at the end of input, so len stays below cap after the
        // loop and the terminator fits. Exactly 1024 bytes grow the buffer to 2048 and return
        // 1025.
        if (len == cap) {
            // Full: grow by one block and read on into the new space.
            char *grown = static_cast<char *>(realloc(buf, cap + kBlock));
            if (!grown) {
                QLOG_ERR("Can't realloc: %m");
                free(buf);
                return 0;
            }
            buf = grown;
            memset(buf + cap, 0, kBlock);
            cap += kBlock;
            continue;
        }
        if (ferror(fp)) {
            QLOG_ERR("Can't read from pipe: %m");
            free(buf);
            return 0;
        }
        if (feof(fp)) break;
    }
    buf[len] = '\0';
    char *shrunk = static_cast<char *>(realloc(buf, len + 1));
    if (!shrunk) {
        QLOG_ERR("Can't realloc: %m");
        free(buf);
        return 0;
    }
    *out = shrunk;
    return len + 1;
}
