/*
 * Provides the log line and the lookup buffer that the credential functions use around their
 * password-database calls.
 */
#include "cred_internal.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

namespace qvel::cred {
void LogAuth(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsyslog(LOG_AUTH | LOG_ERR, fmt, ap);
    va_end(ap);
}

// The buffer comes from malloc, so it must go back through free, not the delete[] that unique_ptr
// uses by default.
void FreeDeleter::operator()(char *p) const { std::free(p); }

// *size is set even when the allocation fails, so callers must test the pointer.
LookupBuffer AllocLookupBuffer(size_t *size) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    *size = suggested > 0 ? static_cast<size_t>(suggested) : 16384;
    LookupBuffer buf(static_cast<char *>(std::malloc(*size)));
    if (!buf) LogAuth("ERROR: malloc(%ld) [%s]", static_cast<long>(*size), std::strerror(errno));
    return buf;
}
}  // namespace qvel::cred
