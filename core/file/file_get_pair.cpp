#include <new>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/str.h"
#include "qvel/support/raii.hpp"

extern "C" int QLIBCFileGetPair(const char *szPath, PQLIBSZHASH *ppHash) {
    if (szPath == nullptr || ppHash == nullptr || *ppHash == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        qvel::UniqueFile fp(std::fopen(szPath, "re"));
        if (!fp) {
            QLIBC_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        qvel::file::ListHolder work(QLIBCSzListAlloc(512));
        if (work.get() == nullptr) return -1;
        qvel::file::LineReader reader(fp.get());
        while (reader.Next()) {
            const char *line = reader.data();
            if (line[0] == ';' || line[0] == '#') continue;
            QLIBCSzListReset(work.get());
            // Lines that do not split (no '=', empty key) are skipped.
            if (QLIBCStrSepPair(line, work.address()) != 0) continue;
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
