/*
 * Parses the text forms that describe volumes. ParseTableRow splits a line into six columns,
 * checks them and translates the words through small constant tables into a newly allocated row.
 * ReadNumber reads a bounded decimal number at a position and moves that position on.
 */
#include "volume_internal.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qvel/error.h"
#include "qvel/str.h"
#include "qvel/support/log.hpp"

namespace qvel::volume {
namespace {
struct TextValue {
    std::string_view text;
    int value;
};
constexpr TextValue kLocations[] = {
    {"loc-internal", QVEL_VOLUME_LOC_INTERNAL},
    {"loc-eunit", QVEL_VOLUME_LOC_EUNIT},
    {"loc-usb", QVEL_VOLUME_LOC_USB},
    {"loc-esata", QVEL_VOLUME_LOC_ESATA},
};
constexpr TextValue kContainers[] = {
    {"cnr-cross", QVEL_VOLUME_CNR_CROSS},
    {"cnr-internal", QVEL_VOLUME_CNR_INTERNAL},
    {"cnr-eunit", QVEL_VOLUME_CNR_EUNIT},
};

// The size is deduced from the array, so a row added to a table is searched without further
// changes.
template <size_t N>
int Lookup(const TextValue (&table)[N], std::string_view text, int otherwise) {
    for (const TextValue &row : table)
        if (row.text == text) return row.value;
    return otherwise;
}

// Returns null so that a caller can free the row, set the error and leave in one statement.
PVOLUME_TABLE_ROW Reject(PVOLUME_TABLE_ROW pRow, const char *szLine) {
    QLIBC_ERR(ERR_INVALID_VOLUME_TABLE_ENTRY);
    QLOG(LOG_DEBUG, "Fail to parse volume table column from [%s]", szLine);
    std::free(pRow);
    return nullptr;
}
}  // namespace

// Returns a calloc'ed row that the caller frees, or null. *ppTokens is scratch space a caller can
// reuse from line to line, and its contents are replaced here.
PVOLUME_TABLE_ROW ParseTableRow(const char *szLine, PQLIBSZLIST *ppTokens) {
    if (szLine == nullptr) {
        QLOG(LOG_DEBUG, "Null volume table row");
        return nullptr;
    }
    QLIBCSzListReset(*ppTokens);
    // Exactly six tokens are required; a line with five or seven is refused before anything is
    // allocated.
    if (QLIBCStrTok(szLine, " \t\n", ppTokens) != 6) {
        QLOG(LOG_DEBUG, "Wrong volume table row format [%s]", szLine);
        return nullptr;
    }
    auto *pRow = static_cast<PVOLUME_TABLE_ROW>(std::calloc(1, sizeof(VOLUME_TABLE_ROW)));
    if (pRow == nullptr) {
        QLOG(LOG_DEBUG, "calloc failed. %m");
        return nullptr;
    }
    // The messages are in column order, because the index of the failing column picks the text.
    static constexpr const char *kMissing[6] = {
        "Fail to get dev path from volumetab column",  "Fail to get mount point from volumetab column",
        "Fail to get status from volumetab column",    "Fail to get task from volumetab column",
        "Fail to get location from volumetab column",  "Fail to get container type from volumetab column",
    };
    const char *col[6];
    for (int i = 0; i < 6; ++i) {
        col[i] = QLIBCSzListGet(*ppTokens, i);
        if (col[i] == nullptr || *col[i] == '\0') {
            QLOG(LOG_DEBUG, "%s", kMissing[i]);
            return Reject(pRow, szLine);
        }
    }
    std::snprintf(pRow->szDevPath, sizeof(pRow->szDevPath), "%s", col[0]);
    std::snprintf(pRow->szMountPoint, sizeof(pRow->szMountPoint), "%s", col[1]);
    // Only the exact word "crashed" marks a crashed volume, and any other word counts as normal.
    // The task column below treats "building" in the same way.
    pRow->status = std::strcmp(col[2], "crashed") == 0 ? QVEL_VOLUME_STATUS_CRASHED : QVEL_VOLUME_STATUS_NORMAL;
    pRow->task = std::strcmp(col[3], "building") == 0 ? QVEL_VOLUME_TASK_BUILDING : QVEL_VOLUME_TASK_NONE;
    // 0 stands for "not found" here, so no location constant in the table may have the value 0.
    pRow->location = Lookup(kLocations, col[4], 0);
    if (pRow->location == 0) {
        QLOG(LOG_DEBUG, "Invalid location [%s] in volumetab column", col[4]);
        return Reject(pRow, szLine);
    }
    // An unknown container word is accepted as QVEL_VOLUME_CNR_OTHER, whereas an unknown location
    // rejects the row.
    pRow->containerType = Lookup(kContainers, col[5], QVEL_VOLUME_CNR_OTHER);
    return pRow;
}
}  // namespace qvel::volume

namespace qvel::volume {
// With s "volume12" and pos 6, value becomes 12 and pos 8. On failure both stay as they were, so
// the caller can try something else at the same place.
bool ReadNumber(const char *s, size_t &pos, int &value) {
    size_t i = pos;
    long long v = 0;
    while (s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i] - '0');
        // Tested after each digit, so v stays far below the long long limit however many digits
        // follow: 2147483647 is accepted and 2147483648 is refused.
        if (v > INT_MAX) return false;
        ++i;
    }
    // No digit at pos is a failure, not the number 0.
    if (i == pos) return false;
    value = static_cast<int>(v);
    pos = i;
    return true;
}
}  // namespace qvel::volume
