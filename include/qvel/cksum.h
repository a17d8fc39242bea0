/* Verification of a directory against its checksum manifest "checksum.qvel":
 * five-field entry lines (CRC, size, name, sample position plus size, sample
 * sum) and an optional trailer "# Qvelcksum <sizes> <positions> <sums>".
 * Unlike most of the library these functions return a QVELERR code (0 on
 * success) and record no last error. */
#ifndef QVEL_CKSUM_H
#define QVEL_CKSUM_H

#include <stdint.h>

#include "qvel/error.h"
#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVEL_CKSUM_MANIFEST "checksum.qvel"
#define QVEL_CKSUM_TOOL "/usr/bin/cksum"
#define QVEL_CKSUM_TMP_RESULT "/tmp/cksum.tmp"
#define QVEL_CKSUM_TRAILER_WORD "Qvelcksum"

/* The directory matches its manifest (trailer optional): 0, else the code of
 * the first failure; ERR_USAGE for a null or empty path. */
QVELERR QVELCksumCheckDir(const char *szDir);
/* As QVELCksumCheckDir, with the trailer line required when blTrailerRequired. */
QVELERR QVELCksumManifestCheck(const char *szDir, BOOL blTrailerRequired);
/* Sample of a file: *pllPos in: requested position plus size (negative: a
 * random one); out: the position used. *pllSum: byte sum of the 4-byte window;
 * *pllSize: the size (link text length for symbolic links). */
QVELERR QVELCksumFileSample(const char *szPath, int64_t *pllPos, int64_t *pllSum, int64_t *pllSize);
/* 0 when the first line of /tmp/cksum.tmp begins with these two fields. */
QVELERR QVELCksumTmpResultCompare(const char *szCrc, const char *szSize);

#ifdef __cplusplus
}
#endif

#endif
