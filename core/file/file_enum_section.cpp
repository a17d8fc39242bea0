#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/str.h"
#include "qvel/support/raii.hpp"
#include "section_internal.hpp"

extern "C" int QLIBCFileEnumSection(const char *szPath, PQLIBSZLIST *ppList) {
    if (szPath == nullptr || ppList == nullptr || *ppList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        qvel::UniqueFile fp(std::fopen(szPath, "re"));
        if (!fp) {
            QLIBC_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        qvel::file::LineReader reader(fp.get());
        std::string copy;
        while (reader.Next()) {
            std::string_view line = reader.line();
            if (!QLIBIIsSectionHeader(line.data(), static_cast<int>(std::min<size_t>(line.size(), INT_MAX))))
                continue;
            if (line.size() >= 1024) return -1;  // header lines are short
            copy.assign(line);
            qvel::file::TrimInPlace(copy);
            size_t open = copy.find('['), close = copy.rfind(']');
            if (open == std::string::npos || close == std::string::npos || close <= open) continue;
            copy[close] = '\0';
            if (QLIBCSzListPush(ppList, copy.c_str() + open + 1) < 0) return -1;
        }
        if (reader.Failed()) {
            QLIBC_ERR(ERR_READ_FAILED);
            return -1;
        }
        return (*ppList)->nItem;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}
