// Section headers and section output, shared by the section file functions.
#pragma once
#include <cstdio>

#include "qvel/szhash.h"

// A header is a line starting with '[' whose last non-white character is a
// later ']'. 1 with the name's start and length, else 0.
int QLIBISectionHeaderParse(const char *szLine, int cbLine, int *pnStart, int *pnLen);
// 1 when the line is a section header (null line or negative length: 0).
int QLIBIIsSectionHeader(const char *szLine, int cbLine);
// 1 with the name written when the line is a header whose name is shorter
// than the buffer, else 0.
int QLIBISectionNameGet(const char *szLine, int cbLine, char *szBuf, int cbBuf);
// Writes "[name]\n" (name null: none) and every pair of the hash (null: none)
// in slot order with the line format (null: "%s=%s\n"); 0 or -1. A format
// that QLIBCFileCheckFormat rejects gives ERR_BAD_PARAMETERS; a failed write
// ERR_WRITE_FAILED, with errno kept.
int QLIBISzHash2File(FILE *fp, const char *szSection, PQLIBSZHASH pHash, const char *szFormat);
