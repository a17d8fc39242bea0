/*
 * Pushes a file's text on the caller's list in order, line feeds included, and returns 0 rather
 * than a count.
 */
#include <cstdio>

#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/support/raii.hpp"

extern "C" int QLIBCFileReadLines(const char *szPath, PQLIBSZLIST *ppList) {
    if (szPath == nullptr || ppList == nullptr || *ppList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    qvel::UniqueFile fp(std::fopen(szPath, "re"));
    if (!fp) {
        QLIBC_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    // Pieces of at most 1023 bytes, each ending after a line feed.
    char buf[1024];
    // A line of 1500 bytes becomes two items, of 1023 and 477 bytes.
    while (std::fgets(buf, sizeof buf, fp.get()) != nullptr) {
        if (QLIBCSzListPush(ppList, buf) < 0) return -1;
    }
    // fgets gives null both at the end and on an error; only ferror tells them apart.
    return std::ferror(fp.get()) ? -1 : 0;
}
