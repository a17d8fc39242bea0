/*
 * Reads the volume table file and hands back the rows a filter accepts as a linked list, which the
 * caller frees with QVELVolumeTableListFree. A missing file counts as an empty table. That case
 * and the failures leave *ppList untouched, so callers preset it to null.
 */
#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"
#include "volume_internal.hpp"

namespace {
// Releases the list p holds at scope exit, which covers the early returns below.
struct ListGuard {
    PQLIBSZLIST p;
    ~ListGuard() { QLIBCSzListFree(p); }
};
}  // namespace

extern "C" int QVELVolumeTableEnum(PVOLUME_TABLE_ROW *ppList, VOLUME_TABLE_FILTER filter) {
    if (ppList == nullptr) {
        QLOG_ERR("Bad parameters");
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (!QLIBCFileExist(QVEL_VOLUME_TABLE_PATH)) return 0;

    ListGuard lines{QLIBCSzListAlloc(0)};
    ListGuard tokens{QLIBCSzListAlloc(0)};
    if (lines.p == nullptr || tokens.p == nullptr) return -1;
    if (QLIBCFileReadLines(QVEL_VOLUME_TABLE_PATH, &lines.p) < 0) {
        QLOG(LOG_DEBUG, "Fail to open [%s]", QVEL_VOLUME_TABLE_PATH);
        return -1;
    }

    PVOLUME_TABLE_ROW pHead = nullptr;
    for (int i = 0; i < lines.p->nItem; ++i) {
        PVOLUME_TABLE_ROW pRow = qvel::volume::ParseTableRow(QLIBCSzListGet(lines.p, i), &tokens.p);
        if (pRow == nullptr) continue;
        // Without a filter, each valid row is kept.
        int verdict = filter.pfnFilter != nullptr ? filter.pfnFilter(pRow, filter.pArg) : QVEL_VOLUME_FILTER_KEEP;
        if (verdict == QVEL_VOLUME_FILTER_DROP) {
            QVELVolumeTableListFree(pRow);
            continue;
        }
        if (verdict == QVEL_VOLUME_FILTER_ABORT) {
            QVELVolumeTableListFree(pRow);
            QVELVolumeTableListFree(pHead);
            return -1;
        }
        // Prepending reverses the file order: rows A, B, C come out as C, B, A.
        pRow->pNext = pHead;
        pHead = pRow;
        // STOP is tested after linking, so the row that caused it is kept.
        if (verdict == QVEL_VOLUME_FILTER_STOP) break;
    }
    *ppList = pHead;
    return 0;
}
