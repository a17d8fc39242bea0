/* String list: one growable block holding a header, the item pointers
 * (growing upward) and the string bytes (stored downward from the end).
 *
 * Functions that may grow the list take the address of the caller's
 * PQLIBSZLIST variable and store the moved block back through it. Strings
 * returned by the list point into the block and stay valid until the list
 * grows, is reset or freed. Failures record the last error (qvel/error.h). */
#ifndef QVEL_SZLIST_H
#define QVEL_SZLIST_H

#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    OP_UNSORTED = 0,
    OP_SORTED = 1,          /* byte order, as strcmp */
    OP_UNICODE_SORTED = 16, /* caseless UTF-8 order (QLIBCUnicodeUTF8StrCaseCmp) */
} LIST_SORT_OP;

typedef struct _QLIBSZLIST {
    int nSize;          /* bytes of the whole block */
    int nItem;          /* number of items */
    int nFree;          /* bytes between the pointer array and the lowest string */
    LIST_SORT_OP fMode; /* sort mode */
    char *pchEndOfFree; /* lowest byte used by strings */
    char *pchEnd;       /* last byte of the block, always zero; marks empty slots */
    char *pszItem[];    /* nItem item pointers */
} QLIBSZLIST, *PQLIBSZLIST;

/* Bytes of the header before the item pointers. */
#define QLIBC_SZLIST_HEADER_SIZE ((int)sizeof(QLIBSZLIST))
/* QLIBCSzListOr: build a new list instead of changing the destination. */
#define QLIBC_SZLIST_OR_NEW 0x1000

/* A new empty unsorted list of max(nSize, 512) bytes; null (ERR_OUT_OF_MEMORY). */
PQLIBSZLIST QLIBCSzListAlloc(int nSize);
void QLIBCSzListFree(PQLIBSZLIST pList);
/* The item's string (an empty slot reads as ""); null (ERR_BAD_PARAMETERS). */
const char *QLIBCSzListGet(PQLIBSZLIST pList, int nIndex);
/* Copies the string in at the index (sorted lists choose the place); the
 * index used, or -1. Beyond the end of an unsorted list the gap becomes
 * empty slots. */
int QLIBCSzListInsert(PQLIBSZLIST *ppList, int nIndex, const char *szString);
int QLIBCSzListPush(PQLIBSZLIST *ppList, const char *szString);
int QLIBCSzListInsertHead(PQLIBSZLIST *ppList, const char *szString);
/* The removed item's string (its bytes stay in the block), or null. */
const char *QLIBCSzListRemove(PQLIBSZLIST pList, int nIndex);
const char *QLIBCSzListRemoveHead(PQLIBSZLIST pList);
const char *QLIBCSzListRemoveTail(PQLIBSZLIST pList);
/* Empties the list; the block and the sort mode stay. */
void QLIBCSzListReset(PQLIBSZLIST pList);
/* Index of an equal item (byte comparison), or -1. */
int QLIBCSzListFind(PQLIBSZLIST pList, const char *szString);
/* Index of an item equal without regard to case, or -1. */
int QLIBCSzListCaseFind(PQLIBSZLIST pList, const char *szString);
/* Sets the sort mode; only an unsorted list is reordered. */
void QLIBCSzListSort(PQLIBSZLIST pList, LIST_SORT_OP fMode);
/* Joins the items with the separator into the buffer; the length, or -1
 * (ERR_SIZE_TOO_SMALL when it does not fit). */
int QLIBCSzListDump2Str(PQLIBSZLIST pList, const char *szSep, char *szBuf, int cbBuf);
/* Union of the destination and the source: the destination itself (flags 0)
 * or a new list (QLIBC_SZLIST_OR_NEW); null on failure. */
PQLIBSZLIST QLIBCSzListOr(PQLIBSZLIST *ppDst, PQLIBSZLIST pSrc, int flags);
/* A copy of the list in a block of twice the size (the old block is freed);
 * null (ERR_OUT_OF_MEMORY) leaves the old block untouched. */
PQLIBSZLIST QLIBCSzListExpand(PQLIBSZLIST pList);

#ifdef __cplusplus
}
#endif

#endif
