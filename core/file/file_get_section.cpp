#include <algorithm>
#include <climits>
#include <new>
#include <string>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/str.h"
#include "qvel/support/raii.hpp"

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
        qvel::UniqueFile fp(std::fopen(szPath, "re"));
        if (!fp) {
            QLIBC_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        qvel::file::LineReader reader(fp.get());
        bool inside = false;
        while (reader.Next()) {
            std::string_view line = reader.line();
            int len = static_cast<int>(std::min<size_t>(line.size(), INT_MAX));
            if (!inside) {
                inside = QLIBCFileMatchSection(line.data(), len, section.c_str()) == 1;
                continue;
            }
            if (line[0] == '[') break;  // the body ends at the next '[' line
            QLIBCSzListReset(work.get());
            if (QLIBCStrSepPair(reader.data(), work.address()) != 0) continue;
            int n = work.get()->nItem;
            if (QLIBCSzHashSetValue(ppHash, QLIBCSzListGet(work.get(), n - 2), QLIBCSzListGet(work.get(), n - 1)) < 0)
                return -1;
        }
        if (reader.Failed()) {
            QLIBC_ERR(ERR_READ_FAILED);
            return -1;
        }
        return qvel::file::PairCount(*ppHash);
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}
