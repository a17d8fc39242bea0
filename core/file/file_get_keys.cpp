#include <new>
#include <string>

#include "file_internal.hpp"
#include "qvel/file.h"
#include "qvel/str.h"
#include "qvel/support/log.hpp"

extern "C" int QLIBCFileGetKeys(const char *szPath, PQLIBSZLIST pWanted, PQLIBSZHASH *ppHash, const char *szSep) {
    if (szPath == nullptr || ppHash == nullptr || *ppHash == nullptr || szSep == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    try {
        // The separators may point into the hash that grows below.
        const std::string separators(szSep);
        qvel::file::ListHolder work(QLIBCSzListAlloc(512));
        if (work.get() == nullptr) return -1;
        // The keys still wanted; each leaves the list when its first line is read.
        if (pWanted != nullptr && QLIBCSzListOr(work.address(), pWanted, 0) == nullptr) {
            QLOG_ERR("QLIBCSzListOr() failed!! qvelerr=[0x%04X]", QLIBCErrGet());
            return -1;
        }
        const bool filtered = work.get()->nItem > 0;
        using qvel::file::Scan;
        std::string copy, key, value;
        if (qvel::file::ScanFile(szPath, [&](const qvel::file::LineReader &reader) {
                std::string_view line = reader.line();
                if (line[0] == ';' || line[0] == '#') return Scan::kNext;
                if (line.back() == '\n') line.remove_suffix(1);
                copy.assign(line);
                char *rest = copy.data();
                const char *token = QLIBIStrSepNonEmpty(&rest, separators.c_str());
                if (token == nullptr || rest == nullptr) return Scan::kNext;  // no key, or no separator after it
                // A key of blanks is still a key: it is stored trimmed, as "".
                key.assign(token);
                qvel::file::TrimInPlace(key);
                value.assign(rest);
                qvel::file::TrimInPlace(value);
                if (filtered) {
                    int at = QLIBCSzListFind(work.get(), key.c_str());
                    if (at < 0) return Scan::kNext;
                    QLIBCSzListRemove(work.get(), at);
                }
                if (QLIBCSzHashSetValue(ppHash, key.c_str(), value.c_str()) < 0) return Scan::kFail;
                return filtered && work.get()->nItem == 0 ? Scan::kStop : Scan::kNext;
            }) != 0)
            return -1;
        return qvel::file::PairCount(*ppHash);
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}
