#include <cstdlib>

#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "qvel/str.h"
#include "qvel/support/log.hpp"

// The disk number of a block device path such as ".../block:sas12": the first
// non-zero decimal number in the part after the last ':'.
extern "C" int QVELEnclosureDiskIdGetByPath(const char *szPath, int *pDiskId) {
    if (szPath == nullptr || pDiskId == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    PQLIBSZLIST pieces = QLIBCSzListAlloc(512);
    if (pieces == nullptr) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    int result = -1;
    if (QLIBCStrSep(szPath, ":", &pieces) < 1) {
        QLOG_ERR_LAST("QLIBCStrSep() failed. DiskPath:%s ", szPath);
    } else {
        const char *name = QLIBCSzListGet(pieces, pieces->nItem - 1);
        for (const char *p = name; p != nullptr && *p != '\0'; ++p) {
            long value = std::strtol(p, nullptr, 10);
            if (value != 0) {
                *pDiskId = static_cast<int>(value);
                result = 0;
                break;
            }
        }
    }
    QLIBCSzListFree(pieces);
    return result;
}
