/*
 * Walks a file line by line and pushes the text between the brackets of each section header on the
 * caller's list. The cutting is done on a trimmed copy, so the reader's buffer stays as it was
 * read. A failed push ends the scan with -1, but names pushed earlier stay in the list.
 */
#include <algorithm>
#include <climits>
#include <new>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "section_internal.hpp"

extern "C" int QLIBCFileEnumSection(const char *szPath, PQLIBSZLIST *ppList) {
    if (szPath == nullptr || ppList == nullptr || *ppList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        using qvel::file::Scan;
        std::string copy;
        if (qvel::file::ScanFile(szPath, [&](const qvel::file::LineReader &reader) {
                std::string_view line = reader.line();
                if (!QLIBIIsSectionHeader(line.data(), static_cast<int>(std::min<size_t>(line.size(), INT_MAX))))
                    return Scan::kNext;
                if (line.size() >= 1024) return Scan::kFail;  // header lines are short
                copy.assign(line);
                qvel::file::TrimInPlace(copy);
                // First '[' and last ']': "[net]" gives 0 and 4, and the name "net" starts at 1.
                size_t open = copy.find('['), close = copy.rfind(']');
                if (open == std::string::npos || close == std::string::npos || close <= open) return Scan::kNext;
                // Ends the name here, because the push takes a zero-terminated string.
                copy[close] = '\0';
                return QLIBCSzListPush(ppList, copy.c_str() + open + 1) < 0 ? Scan::kFail : Scan::kNext;
            }) != 0)
            return -1;
        return (*ppList)->nItem;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}
