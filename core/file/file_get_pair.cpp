/*
 * Loads the key/value lines of a whole file into the caller's hash, whatever section they stand
 * in. One working list is cleared and reused for each line, and its address is passed on because a
 * call may move the list. The result counts all pairs in the hash, earlier ones included.
 */
#include <new>

#include "file_internal.hpp"
#include "qvel/file.h"

extern "C" int QLIBCFileGetPair(const char *szPath, PQLIBSZHASH *ppHash) {
    if (szPath == nullptr || ppHash == nullptr || *ppHash == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        qvel::file::ListHolder work(QLIBCSzListAlloc(512));
        if (work.get() == nullptr) return -1;
        using qvel::file::Scan;
        if (qvel::file::ScanFile(szPath, [&](const qvel::file::LineReader &reader) {
                const char *line = reader.data();
                if (line[0] == ';' || line[0] == '#') return Scan::kNext;
                // Lines that do not split (no '=', empty key) are skipped.
                return qvel::file::StorePair(line, work.address(), ppHash) < 0 ? Scan::kFail : Scan::kNext;
            }) != 0)
            return -1;
        return qvel::file::PairCount(*ppHash);
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}
