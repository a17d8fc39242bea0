// Shared by the credential functions: their syslog lines and the
// password-database lookup buffer.
#pragma once
#include <cstddef>
#include <memory>

namespace qvel::cred {
// One line at LOG_AUTH | LOG_ERR.
void LogAuth(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

struct FreeDeleter {
    void operator()(char *p) const;
};
using LookupBuffer = std::unique_ptr<char[], FreeDeleter>;
// A buffer of the size the system suggests for password lookups (16384 when
// it names none); null after logging "ERROR: malloc(...)".
LookupBuffer AllocLookupBuffer(size_t *size);
}  // namespace qvel::cred
