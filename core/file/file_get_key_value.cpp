/*
 * Looks up one key in a file and copies its trimmed value to the caller's buffer. The result is
 * the size with the terminating zero, 0 when no value was found, or -1 on failure. A null buffer
 * with size 0 only asks for that size.
 */
#include <climits>
#include <cstring>
#include <new>

#include "file_internal.hpp"
#include "qvel/file.h"

extern "C" int QLIBCFileGetKeyValue(const char *szPath, const char *szKey, char *szBuf, int cbBuf, int flags) {
    if (szPath == nullptr || szKey == nullptr || flags < 0 || (szBuf == nullptr && cbBuf != 0)) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        using qvel::file::Scan;
        qvel::file::KeyLine kl;
        size_t needed = 0;
        bool found = false;
        // A read error before the answer was known is no "key not found".
        if (qvel::file::ScanFile(szPath, [&](const qvel::file::LineReader &reader) {
                if (!qvel::file::LineHasKey(reader.line(), szKey, kl)) return Scan::kNext;
                // "key=" has no value: without flag 1 the scan stops here and the key counts as
                // not found.
                if (kl.hasValue) {
                    std::string value = kl.Value();
                    // One more for the zero: "abc" needs 4 bytes.
                    needed = value.size() + 1;
                    found = true;
                    if (szBuf != nullptr && cbBuf > 0 && needed <= static_cast<size_t>(cbBuf))
                        std::memcpy(szBuf, value.c_str(), needed);
                }
                // Flag 1 reads on to the end, so the last line with a value decides the result.
                return (flags & 1) == 0 ? Scan::kStop : Scan::kNext;
            }) != 0)
            return -1;
        bool fits = szBuf == nullptr || (cbBuf > 0 && needed <= static_cast<size_t>(cbBuf));
        if (found && (!fits || needed > static_cast<size_t>(INT_MAX))) {
            QLIBC_ERR(ERR_NOT_ENOUGH_MEMORY);
            return -1;
        }
        if (!found) {
            QLIBC_ERR(ERR_KEY_NOT_FOUND);
            return 0;
        }
        return static_cast<int>(needed);
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}
