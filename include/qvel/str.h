/* String splitting, trimming and caseless Unicode work (UTF-8 and UTF-16,
 * root locale). Failures record the last error (qvel/error.h); nothing here
 * logs. */
#ifndef QVEL_STR_H
#define QVEL_STR_H

#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include "qvel/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pushes every token of szString cut at any character of szSep (empty tokens
 * included) onto the list; the number pushed, or -1. */
int QLIBCStrSep(const char *szString, const char *szSep, PQLIBSZLIST *ppList);
/* As QLIBCStrSep, but empty tokens are skipped. */
int QLIBCStrTok(const char *szString, const char *szSep, PQLIBSZLIST *ppList);
/* Cuts tokens off *ppszString as strsep does until a non-empty one is found;
 * that token, or null when the string is used up. Modifies the string. */
char *QLIBIStrSepNonEmpty(char **ppszString, const char *szSep);
/* Splits "key=value" at the first '=' and pushes the trimmed key and value;
 * 0, or -1 (ERR_BAD_PARAMETERS for no '=' or an empty key). */
int QLIBCStrSepPair(const char *szLine, PQLIBSZLIST *ppList);

/* Trims space, tab, CR and LF from both ends, then one enclosing pair of
 * double quotes. szDst null or equal to szSrc: in place (cbDst unused).
 * Otherwise the result goes to szDst of cbDst bytes; a result that does not
 * fit fails with ERR_SIZE_TOO_SMALL and leaves szDst empty. The result's
 * length, or -1. */
int QLIBCStrTrimSpace(char *szSrc, char *szDst, int cbDst);
/* Trims the characters of szSet (null: space, tab, LF, CR) from both ends;
 * destination as for QLIBCStrTrimSpace. The result's length, or -1. */
int QLIBCStrTrim(char *szSrc, char *szDst, int cbDst, const char *szSet);

/* Compares the upper-cased texts with the root collator: -1, 0 or 1; -2 on
 * failure (null argument, invalid UTF-8, no collator). */
int QLIBCUnicodeUTF8StrCaseCmp(const char *szA, const char *szB);
/* Upper-cases UTF-8 text; the result's byte length, or -1. The text is
 * written only when it is shorter than cbDst, else szDst becomes empty; a
 * cbDst of 0 only asks for the length. */
int QLIBCUnicodeUTF8StrUpper(const char *szSrc, char *szDst, int cbDst);
/* Upper-cases zero-terminated UTF-16 text into the heap buffer *ppDst of
 * nCapacity code units, enlarging it with realloc (stored back through ppDst)
 * when the result does not fit; the result's length, or -1. */
int QLIBCUnicodeUTF16StrUpper(const UChar *pSrc, UChar **ppDst, int nCapacity);
/* The process's root collator, opened once and kept; null (ERR_OPEN_FAILED). */
UCollator *QLIBCUnicodeOpenCollator(void);

#ifdef __cplusplus
}
#endif

#endif
