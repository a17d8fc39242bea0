/*
 * Tells whether a file has a line equal to value once the line's surrounding blanks are trimmed.
 * Blank lines are skipped, so an empty value never matches, and an unreadable file gives 0.
 */
#include <cstdio>
#include <cstring>

#include "ha_internal.hpp"
#include "qvel/str.h"
#include "qvel/support/raii.hpp"

int HAFileHasLine(const char *path, const char *value) {
    if (path == nullptr || value == nullptr) return 0;
    qvel::UniqueFile fp(std::fopen(path, "re"));
    if (!fp) return 0;
    char line[1024];
    while (std::fgets(line, sizeof(line), fp.get()) != nullptr) {
        char trimmed[1024] = {0};
        if (QLIBCStrTrim(line, trimmed, sizeof(trimmed), " \t\r\n") <= 0) continue;
        if (std::strcmp(trimmed, value) == 0) return 1;
    }
    return 0;
}
