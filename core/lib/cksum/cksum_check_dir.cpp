/*
 * Checks a directory's manifest without demanding a trailer line.
 */
#include "qvel/cksum.h"

extern "C" QVELERR QVELCksumCheckDir(const char *szDir) {
    if (szDir == nullptr || szDir[0] == '\0') return ERR_USAGE;
    return QVELCksumManifestCheck(szDir, FALSE);
}
