/*
 * Compares the first line of the temporary checksum result file with an expected CRC and size; an
 * empty file or a mismatch gives ERR_BADPATCH.
 */
#include <cstdio>
#include <string_view>

#include "cksum_internal.hpp"
#include "qvel/cksum.h"
#include "qvel/support/raii.hpp"

extern "C" QVELERR QVELCksumTmpResultCompare(const char *szCrc, const char *szSize) {
    qvel::UniqueFile fp(std::fopen(QVEL_CKSUM_TMP_RESULT, "re"));
    if (!fp) return ERR_OPEN_FAILED;
    // Tested after the open, so a missing file is reported before null arguments are.
    if (szCrc == nullptr || szSize == nullptr) return ERR_BADPATCH;
    char line[qvel::cksum::kLineBuf];
    if (std::fgets(line, sizeof(line), fp.get()) == nullptr) return ERR_BADPATCH;
    return qvel::cksum::ResultMatches(line, szCrc, szSize) ? ERR_SUCCESS : ERR_BADPATCH;
}
