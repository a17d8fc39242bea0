#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvel/disk.h"
#include "qvel/proc.h"

namespace {
constexpr int kArgMax = 64;  // 63 characters and the terminator
constexpr int kLineMax = 256;

// Splits the listing line at spaces and tabs; false when it has fewer than n fields.
bool SplitFields(char *line, char **fields, int n) {
    char *save = nullptr;
    for (int i = 0; i < n; ++i) {
        fields[i] = strtok_r(i == 0 ? line : nullptr, " \t", &save);
        if (fields[i] == nullptr) return false;
    }
    return true;
}
}  // namespace

extern "C" long long QVELDiskPartitionGeometryGet(int nPart, const char *szDisk, unsigned long *pulStart,
                                                  unsigned long *pulType) {
    if (nPart < 1 || szDisk == nullptr) return -1;
    if (std::strncmp(szDisk, "/dev/", 5) == 0) szDisk += 5;

    char szPartOpt[kArgMax];
    char szDevice[kArgMax];
    std::snprintf(szPartOpt, sizeof(szPartOpt), "-N%d", nPart);
    int n = std::snprintf(szDevice, sizeof(szDevice), "/dev/%s", szDisk);
    // A cut name would make the tool list some other device.
    if (n < 0 || n >= kArgMax) return -1;

    FILE *fp = QLIBCProcPopen(QVEL_SFDISK_PATH, "r", "-l", "-uS", szPartOpt, szDevice, nullptr);
    if (fp == nullptr) return -1;

    long long size = -1;
    char szLine[kLineMax] = {0};
    char *fields[5];
    if (QLIBCProcFgets(szLine, sizeof(szLine), fp) != nullptr && SplitFields(szLine, fields, 5)) {
        if (pulStart != nullptr) *pulStart = std::strtoul(fields[1], nullptr, 10);
        if (pulType != nullptr) *pulType = std::strtoul(fields[4], nullptr, 16);
        size = std::strtoll(fields[3], nullptr, 10);
    }
    QLIBCProcPclose(fp);
    return size;
}
