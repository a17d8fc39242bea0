/*
 * Formats a message at its full length and sends it to syslog with its source position;
 * LogLineLastError also appends the recorded last error and where it was set.
 */
#include <cstdarg>
#include <cstdio>
#include <string>

#include "qvel/error.h"
#include "qvel/support/log.hpp"

namespace qvel {
namespace {
std::string Format(const char *fmt, va_list ap) {
    // Reading a va_list uses it up, so the measuring pass works on a copy and ap is left for the
    // writing pass.
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}
}  // namespace

void LogLine(int priority, const char *file, int line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = Format(fmt, ap);
    va_end(ap);
    // The text is passed as an argument, so percent signs in it are not read as a format again.
    syslog(priority, "%s:%d %s", file, line, text.c_str());
}

void LogLineLastError(int priority, const char *file, int line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = Format(fmt, ap);
    va_end(ap);
    const char *efile = QLIBCErrorGetFile();
    syslog(priority, "%s:%d %s[0x%04X %s:%d]", file, line, text.c_str(), QLIBCErrGet(),
           efile ? efile : "(null)", QLIBCErrorGetLine());
}
}  // namespace qvel
