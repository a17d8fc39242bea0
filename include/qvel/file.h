/* Key/value files, section files and small file and directory helpers.
 *
 * A key/value file holds lines "key=value"; lines starting with ';' or '#'
 * are comments; keys and values are trimmed of blanks and one pair of double
 * quotes. Section files group such lines under headers "[name]". Writers
 * replace a file only by renaming a complete, synced temporary file over it,
 * so a failure leaves the file as it was.
 *
 * Failures return -1 (or FALSE) after recording the last error (qvel/error.h)
 * unless stated otherwise. A pointer to a hash or list is the address of the
 * caller's variable: adding may move the block, and the new block is stored
 * back through it. */
#ifndef QVEL_FILE_H
#define QVEL_FILE_H

#include <stdio.h>

#include "qvel/szhash.h"
#include "qvel/szlist.h"
#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- key/value files ---- */

/* Value of the key: its length plus one when found, 0 (ERR_KEY_NOT_FOUND)
 * when absent or without a value, -1 (ERR_NOT_ENOUGH_MEMORY) when it does not
 * fit. A null buffer with size 0 asks for the needed size. Flag 1: the last
 * matching line decides. */
int QLIBCFileGetKeyValue(const char *szPath, const char *szKey, char *szBuf, int cbBuf, int flags);
/* TRUE when the key's value equals szValue without regard to ASCII case;
 * bDefault when the key is absent; FALSE when reading failed. */
BOOL QLIBCFileCheckKeyValue(const char *szPath, const char *szKey, const char *szValue, BOOL bDefault);
/* Sets one key (format null: "%s=%s\n"); 1 or -1. Creates a missing file. */
int QLIBCFileSetKeyValue(const char *szPath, const char *szKey, const char *szValue, const char *szFormat);
/* Sets the pairs of pHashSet and drops the keys of pHashRemove (may be null);
 * the keys handled leave their hash. Count of lines replaced, removed and
 * appended, or -1. */
int QLIBCFileSetKeys(const char *szPath, PQLIBSZHASH pHashSet, PQLIBSZHASH pHashRemove, const char *szFormat);
/* Drops every line of the key: count, 0 (ERR_KEY_NOT_FOUND, file untouched), -1. */
int QLIBCFileRemoveKey(const char *szPath, const char *szKey);
/* Replaces every occurrence of szOld by szNew: count, 0 (ERR_KEY_NOT_FOUND), -1. */
int QLIBCFileReplaceSubStr(const char *szPath, const char *szOld, const char *szNew);
/* Reads the pairs split at any of szSep into the hash (only the keys of
 * pWanted when it is given and not empty); the hash's pair count or -1. */
int QLIBCFileGetKeys(const char *szPath, PQLIBSZLIST pWanted, PQLIBSZHASH *ppHash, const char *szSep);
/* Reads every key=value line into the hash; the hash's pair count or -1. */
int QLIBCFileGetPair(const char *szPath, PQLIBSZHASH *ppHash);
/* TRUE when the line is no comment and its key is szKey. */
BOOL QLIBCFileLineKeyMatch(const char *szLine, const char *szKey);
/* TRUE for null or a format with "%s", '=', "%s" and "\n" in this order. */
BOOL QLIBCFileCheckFormat(const char *szFormat);

/* ---- section files ---- */

/* Appends the name of every header, in file order; the list's count or -1. */
int QLIBCFileEnumSection(const char *szPath, PQLIBSZLIST *ppList);
/* Reads the first section of that name into the hash; the hash's pair count
 * (an absent section is no failure) or -1. */
int QLIBCFileGetSection(const char *szPath, const char *szSection, PQLIBSZHASH *ppHash);
/* Appends the section: 1, 0 when it exists already, -1. */
int QLIBCFileAddSection(const char *szPath, const char *szSection, PQLIBSZHASH pHash, const char *szFormat);
/* Replaces every section of that name (szNewName null keeps it): 1, 0
 * (ERR_KEY_NOT_FOUND) when there is none, -1. */
int QLIBCFileSetSection(const char *szPath, const char *szSection, const char *szNewName, PQLIBSZHASH pHash,
                        const char *szFormat);
/* Flag 1: as QLIBCFileSetSection; flag clear: drops every section of that name. */
int QLIBCFileModifySection(const char *szPath, const char *szSection, const char *szNewName, PQLIBSZHASH pHash,
                           int flags, const char *szFormat);
/* 1 when the line is the header "[szSection]" (trailing white space allowed),
 * 0 when not, -1 for a null argument. */
int QLIBCFileMatchSection(const char *szLine, int cbLine, const char *szSection);

/* ---- file and directory helpers ---- */

#define QLIBC_MATCH_HEAD 0x2
#define QLIBC_MATCH_TAIL 0x4
#define QLIBC_ENUM_DIR 0x40
#define QLIBC_ENUM_FILE 0x80
#define QLIBC_MATCH_CASELESS 0x400

/* TRUE when the path (links followed) is a regular file; records nothing. */
BOOL QLIBCFileExist(const char *szPath);
/* Makes sure a regular file exists at the path, leaving an existing one as it
 * is; 0 or -1. */
int QLIBCFileTouch(const char *szPath);
/* TRUE when the absolute path (not "/") names a directory. */
BOOL QLIBCFileCheckDir(const char *szPath);
/* Appends the names of the directory's entries that pass the type flags and
 * the pattern; the list's item count or -1. */
int QLIBCFileEnumDir(const char *szDir, const char *szPattern, PQLIBSZLIST *ppList, int flags);
/* Matches a line against a pattern (substring, head or tail, caseless). */
BOOL QLIBCFileLineMatch(const char *szLine, const char *szPattern, int flags);
/* Appends the file's lines (line feeds kept, pieces of at most 1023 bytes);
 * 0 when the whole file was read, -1 otherwise. */
int QLIBCFileReadLines(const char *szPath, PQLIBSZLIST *ppList);

#ifdef __cplusplus
}
#endif

#endif
