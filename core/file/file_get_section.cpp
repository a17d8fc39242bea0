/*
 * Loads the pairs of one section into the caller's hash. The scan has two states: it looks for the
 * header, then stores lines until the next one that starts with '['. Only the first section of
 * that name is read. A name that is not found is no error: the result is then the pair count the
 * hash already had.
 */
#include <algorithm>
#include <climits>
#include <new>
#include <string>

#include "file_internal.hpp"
#include "qvel/file.h"

extern "C" int QLIBCFileGetSection(const char *szPath, const char *szSection, PQLIBSZHASH *ppHash) {
    if (szPath == nullptr || szSection == nullptr || ppHash == nullptr || *ppHash == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        // The name may point into the hash that grows below.
        const std::string section(szSection);
        qvel::file::ListHolder work(QLIBCSzListAlloc(512));
        if (work.get() == nullptr) return -1;
        using qvel::file::Scan;
        bool inside = false;
        if (qvel::file::ScanFile(szPath, [&](const qvel::file::LineReader &reader) {
                std::string_view line = reader.line();
                if (!inside) {
                    int len = static_cast<int>(std::min<size_t>(line.size(), INT_MAX));
                    // The header line only switches the state; storing begins with the line after
                    // it.
                    inside = QLIBCFileMatchSection(line.data(), len, section.c_str()) == 1;
                    return Scan::kNext;
                }
                if (line[0] == '[') return Scan::kStop;  // the body ends at the next '[' line
                return qvel::file::StorePair(reader.data(), work.address(), ppHash) < 0 ? Scan::kFail : Scan::kNext;
            }) != 0)
            return -1;
        return qvel::file::PairCount(*ppHash);
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}
