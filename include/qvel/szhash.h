/* String hash: string keys to string values in one growable block holding a
 * header, an open-addressing table of slots and the string bytes.
 *
 * QLIBCSzHashSetValue takes the address of the caller's PQLIBSZHASH
 * variable, since adding may replace the block; the new block is stored back
 * through it. Values returned point into the block and stay valid until the
 * hash is rebuilt or freed. */
#ifndef QVEL_SZHASH_H
#define QVEL_SZHASH_H

#include "qvel/szlist.h"
#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One slot: never used (both null), removed (key null, value set) or
 * occupied (key set). */
typedef struct _QLIBSZPAIR {
    char *szKey;
    char *szVal;
} QLIBSZPAIR, *PQLIBSZPAIR;

typedef struct _QLIBSZHASH {
    int nSize;         /* capacity of the string space in bytes */
    int nFree;         /* bytes of string space still free */
    int nHash;         /* number of slots */
    int nPair;         /* number of occupied slots */
    char *pNextFree;   /* next free byte of the string space */
    QLIBSZPAIR pPairs[]; /* nHash slots, then nSize bytes of string space */
} QLIBSZHASH, *PQLIBSZHASH;

/* A new hash of 31 slots and max(nSize, 512) bytes of string space; null
 * (ERR_OUT_OF_MEMORY). */
PQLIBSZHASH QLIBCSzHashAlloc(int nSize);
void QLIBCSzHashFree(PQLIBSZHASH pHash);
/* The key's value, or null when absent (nothing recorded). */
const char *QLIBCSzHashGetValue(PQLIBSZHASH pHash, const char *szKey);
/* Sets the key's value; the key's slot index, or -1. */
int QLIBCSzHashSetValue(PQLIBSZHASH *ppHash, const char *szKey, const char *szValue);
/* The removed pair's value (still in the block), or null when absent. */
const char *QLIBCSzHashRemoveKey(PQLIBSZHASH pHash, const char *szKey);
/* Pushes the keys in slot order onto the list when ppList is not null; the
 * number of pairs, or -1. */
int QLIBCSzHashEnumKey(PQLIBSZHASH pHash, PQLIBSZLIST *ppList);

#ifdef __cplusplus
}
#endif

#endif
