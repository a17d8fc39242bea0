/*
 * Finds the sg node of the enclosure device behind an expander by globbing sysfs, and gives its
 * bare name to the caller. If /dev has no entry of that name, MakeNode reads the major and minor
 * numbers from the node's sysfs directory and creates one. Once the name is found the result is 0,
 * whether or not the node could be made.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "enclosure/enclosure_devices.hpp"
#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "sysfs_internal.hpp"

namespace {
// One decimal number of a "major:minor" text; advances the cursor.
bool ParseNumber(const char **p, unsigned int *out) {
    // strtoul would also take leading blanks and a sign, so the first character must be a digit.
    if (!std::isdigit(static_cast<unsigned char>(**p))) return false;
    errno = 0;
    char *end = nullptr;
    unsigned long v = std::strtoul(*p, &end, 10);
    // errno catches what overflows unsigned long; the second test catches values that fit a 64-bit
    // long but not the 32-bit output.
    if (errno != 0 || v > 0xFFFFFFFFUL) return false;
    *out = static_cast<unsigned int>(v);
    *p = end;
    return true;
}

// "major:minor" with an optional line end; both numbers must be there.
bool ParseDevNumbers(const char *text, unsigned int *major, unsigned int *minor) {
    const char *p = text;
    // The order matters: each test runs only if the one before it passed, so the cursor never
    // reads past the terminator. For "21:3\n" it stops at the colon, steps over it, reads 3 and
    // leaves the line end to the loop below.
    if (!ParseNumber(&p, major) || *p++ != ':' || !ParseNumber(&p, minor)) return false;
    while (*p == '\n' || *p == '\r' || *p == ' ' || *p == '\t') ++p;
    return *p == '\0';
}

// Makes /dev/<node> from the sg node's "dev" attribute; failures only log.
void MakeNode(const char *match, const char *devPath) {
    char attr[4096];
    int n = std::snprintf(attr, sizeof attr, "%s/dev", match);
    if (n < 0 || static_cast<size_t>(n) >= sizeof attr) return;
    qvel::UniqueFile f(std::fopen(attr, "r"));
    if (!f) {
        QLOG_ERR("Open %s failed. ", attr);
        return;
    }
    qvel::enclosure::Line line(f.get());
    unsigned int major = 0;
    unsigned int minor = 0;
    if (line.get() == nullptr || !ParseDevNumbers(line.get(), &major, &minor)) {
        QLOG_ERR("Bad device numbers in %s", attr);
        return;
    }
    qvel::enclosure::Devices().mknod(devPath, S_IFCHR | 0644, makedev(major, minor));
}
}  // namespace

extern "C" int QVELSESExpanderDevNodeGet(const char *szExpanderName, char *szBuf, int cbBuf) {
    if (szExpanderName == nullptr || szBuf == nullptr || cbBuf <= 0) return -1;
    char pattern[4096];
    int n = std::snprintf(pattern, sizeof pattern,
                          "%s/%s/device/port-*/end_device-*/target*/*/enclosure/*/device/scsi_generic/*",
                          QVEL_SYSFS_SAS_EXPANDER, szExpanderName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof pattern) return -1;
    qvel::enclosure::GlobResult g;
    // With several matches the first is taken; its last path component is the node name, such as
    // sg3.
    if (g.Run(pattern) != 0 || g.size() == 0) return -1;
    const char *match = g[0];
    const char *slash = std::strrchr(match, '/');
    const char *node = slash != nullptr ? slash + 1 : match;
    std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", node);

    char devPath[4096];
    n = std::snprintf(devPath, sizeof devPath, "/dev/%s", node);
    if (n < 0 || static_cast<size_t>(n) >= sizeof devPath) return 0;
    struct stat st {};
    // lstat does not follow links, so even a dangling link counts as present and is left alone.
    // Errors other than ENOENT create nothing.
    if (::lstat(devPath, &st) != 0 && errno == ENOENT) MakeNode(match, devPath);
    return 0;
}
