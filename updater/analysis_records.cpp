// The version records of an installed system and of a patch.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis_internal.hpp"
#include "qvel/support/log.hpp"
#include "updater/analysis.h"
#include "updater/updater.h"

namespace {
using updt::analysis::ReadKey;

// Base-10 value of the leading digits, kept inside int.
int ToInt(const char *text) {
    // strtol stops at its own limits, but long can be wider than int, and a bare cast would turn
    // 4294967297 into 1. Text without leading digits gives 0, which Valid refuses as a build
    // number.
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int MajorMinor(int major, int minor) {
    // Version 7.1 becomes 701. The minor number counts modulo 100, so it cannot spill into the
    // major part, and the wider type keeps the product from overflowing before it is clamped.
    long long v = static_cast<long long>(major) * 100 + minor % 100;
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

// 100 stands for version 1.0. With major 0 the value is at most 99, so such a version is refused.
bool Valid(int buildnumber, int majorMinor) { return buildnumber != 0 && majorMinor >= 100; }

// Both record paths must fit the sizes the records are read with.
bool FormPath(char *out, size_t size, const char *dir, const char *name) {
    // snprintf returns the length it needed, so a result equal to size already means a cut path.
    // The buffer is still terminated and can be logged.
    int n = std::snprintf(out, size, "%s/%s", dir, name);
    return n >= 0 && static_cast<size_t>(n) < size;
}
}  // namespace

// Fills the record step by step, so after -1 it may be half written and must not be used. The exit
// code is set on failures after the argument check; with a null argument it is left as it was.
extern "C" int UPDTGetSysVersion(const char *szRoot, SYS_VERSION_INFO *pInfo, int *pCode) {
    if (szRoot == nullptr || pInfo == nullptr || pCode == nullptr) {
        QLOG_ERR("bad parameters");
        return -1;
    }
    char infoPath[128], versionPath[128];
    bool fits = FormPath(infoPath, sizeof(infoPath), szRoot, "/etc.defaults/qvelinfo.conf");
    // FormPath stands left of the &&, so versionPath is filled even when the first path did not
    // fit.
    fits = FormPath(versionPath, sizeof(versionPath), szRoot, "/etc.defaults/VERSION") && fits;

    if (!fits || ReadKey(infoPath, "unique", pInfo->szUnique, 128) <= 0) {
        QLOG_ERR("fail to read company in %s", infoPath);
        *pCode = UPDT_EXIT_SYS_UNIQUE;
        return -1;
    }
    // A missing os_name is no error and gets a default. The 9 is the width of 8 plus the
    // terminator.
    if (ReadKey(infoPath, "os_name", pInfo->szOsName, 8) <= 0) std::snprintf(pInfo->szOsName, 9, "NXM");

    char major[5], minor[5], phase[17], build[9];
    const struct {
        const char *key;
        char *buf;
        int width;
        const char *msg;
    } keys[] = {
        {"majorversion", major, 4, "fail to read major version in %s"},
        {"minorversion", minor, 4, "fail to read minor version in %s"},
        {"buildphase", phase, 16, "fail to read buildphase in %s"},
    };
    // The keys are read in table order, so with several missing the first one is the one logged.
    // One entry's width must stay one below the size of its buffer, because ReadKey uses width + 1
    // bytes.
    for (const auto &k : keys) {
        if (!fits || ReadKey(versionPath, k.key, k.buf, k.width) <= 0) {
            QLOG_ERR(k.msg, versionPath);
            *pCode = UPDT_EXIT_SYS_VERSION;
            return -1;
        }
    }
    // The product version is optional: absent or empty passes silently, and an unreadable or
    // overlong one is only logged.
    if (ReadKey(versionPath, "productversion", pInfo->szProductVersion, 32) < 0)
        QLOG_ERR("fail to read porduct version in %s", versionPath);
    if (ReadKey(versionPath, "buildnumber", build, 8) <= 0) {
        QLOG_ERR("fail to read buildnumber in %s", versionPath);
        *pCode = UPDT_EXIT_SYS_VERSION;
        return -1;
    }

    pInfo->major = ToInt(major);
    pInfo->minor = ToInt(minor);
    pInfo->majorMinor = MajorMinor(pInfo->major, pInfo->minor);
    pInfo->buildnumber = ToInt(build);
    pInfo->buildphase = ToInt(phase);
    if (!Valid(pInfo->buildnumber, pInfo->majorMinor)) {
        // Logs the texts as read, since the numbers may have been clamped or become 0.
        QLOG_ERR("bad buildnumber or version of system in [%s]: %s, %s, %s", szRoot, build, major, minor);
        *pCode = UPDT_EXIT_SYS_VERSION;
        return -1;
    }
    return 0;
}

extern "C" int UPDTGetPatchVersion(const char *szPatchDir, PATCH_VERSION_INFO *pInfo, int *pCode) {
    if (szPatchDir == nullptr || pInfo == nullptr || pCode == nullptr) {
        QLOG_ERR("bad parameters");
        return -1;
    }
    char path[512];
    bool fits = FormPath(path, sizeof(path), szPatchDir, "VERSION");
    struct stat st;
    // The order matters: stat runs only on a complete path, and st is read only after stat
    // succeeded. The mode test looks at the owner's read bit, not at whether this process could
    // open the file, so it also refuses a file that root could read.
    if (!fits || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IRUSR) == 0 || st.st_size == 0) {
        QLOG_ERR("the file [%s]", path);
        *pCode = UPDT_EXIT_PATCH_VERSION;
        return -1;
    }
    if (ReadKey(path, "unique", pInfo->szUnique, 128) <= 0) {
        *pCode = UPDT_EXIT_PATCH_UNIQUE;
        return -1;
    }

    char major[5], minor[5], phase[17], build[9], sizes[4][128];
    const struct {
        const char *key;
        char *buf;
        int width;
        const char *msg;
    } before[] = {
        {"majorversion", major, 4, "Fail to read new major version"},
        {"minorversion", minor, 4, "Fail to read new minor version"},
        {"buildphase", phase, 16, "Fail to read new build phase"},
    },
      after[] = {
          {"buildnumber", build, 8, "Fail to read new build number"},
          {"extractsize", sizes[0], 127, "Fail to get patch size"},
          {"packageextractsize", sizes[1], 127, "Fail to get package size"},
          {"indexdbextractsize", sizes[2], 127, "Fail to get indexdb size"},
          {"qvelhdpackimgextractsize", sizes[3], 127, "Fail to get qvelhdpack size"},
      };
    for (const auto &k : before) {
        if (ReadKey(path, k.key, k.buf, k.width) <= 0) {
            QLOG_ERR("%s", k.msg);
            *pCode = UPDT_EXIT_PATCH_VERSION;
            return -1;
        }
    }
    if (ReadKey(path, "productversion", pInfo->szProductVersion, 32) < 0) QLOG_ERR("Fail to read new product version");
    // Unlike the product version, the four sizes are mandatory: a patch without one is refused,
    // while a written "0" counts as present.
    for (const auto &k : after) {
        if (ReadKey(path, k.key, k.buf, k.width) <= 0) {
            QLOG_ERR("%s", k.msg);
            *pCode = UPDT_EXIT_PATCH_VERSION;
            return -1;
        }
    }

    pInfo->major = ToInt(major);
    pInfo->minor = ToInt(minor);
    pInfo->buildphase = ToInt(phase);
    pInfo->buildnumber = ToInt(build);
    pInfo->majorMinor = MajorMinor(pInfo->major, pInfo->minor);
    // The sizes stay 64 bits wide, and strtoll stops at the ends of that range. Values at the
    // limit can therefore reach the later sum, which has to allow for overflow.
    pInfo->extractsize = std::strtoll(sizes[0], nullptr, 10);
    pInfo->packageextractsize = std::strtoll(sizes[1], nullptr, 10);
    pInfo->indexdbextractsize = std::strtoll(sizes[2], nullptr, 10);
    pInfo->qvelhdpackimgextractsize = std::strtoll(sizes[3], nullptr, 10);
    // Checked after all fields are set, so a refused patch leaves a filled record behind; only a
    // return of 0 makes it valid.
    if (!Valid(pInfo->buildnumber, pInfo->majorMinor)) {
        QLOG_ERR("bad buildnumber or version of patch in [%s]: %s, %s, %s", path, build, major, minor);
        *pCode = UPDT_EXIT_PATCH_VERSION;
        return -1;
    }
    return 0;
}
