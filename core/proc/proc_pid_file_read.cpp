/*
 * Reads a number from the start of a pid file; -1 means it could not be opened, 0 that it held no
 * number.
 */
#include <cstdio>

#include "qvel/proc.h"
#include "qvel/support/raii.hpp"

extern "C" int QLIBCProcPidFileRead(const char *szPath) {
    if (szPath == nullptr) return -1;
    qvel::UniqueFile fp(std::fopen(szPath, "re"));
    if (!fp) return -1;
    unsigned int pid = 0;
    if (std::fscanf(fp.get(), "%u\n", &pid) != 1) return 0;
    return static_cast<int>(pid);
}
