/*
 * Reads and sets this process's nice value, I/O priority and OOM adjustment, and decides from its
 * command line whether it qualifies for a raise. PriorityRaise uses the three public functions in
 * order: check, save the current values, set the raised ones, then set the saved ones again on
 * scope exit.
 */
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "ha_internal.hpp"
#include "qvel/error.h"
#include "qvel/support/raii.hpp"

namespace {
constexpr int kIoprioWhoProcess = 1;
// The class sits above 13 bits of level: best-effort at level 4 is 2 << 13 | 4 = 0x4004.
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBe = 2;
// Marks an OOM value that was not read, so HASetPriority leaves its file alone.
constexpr int kUnset = INT_MIN;
constexpr char kOomScoreAdj[] = "/proc/self/oom_score_adj";
constexpr char kOomAdj[] = "/proc/self/oom_adj";

bool ReadInt(const char *path, int *out) {
    qvel::UniqueFile f(std::fopen(path, "re"));
    return f && std::fscanf(f.get(), "%d", out) == 1;
}

bool WriteInt(const char *path, int value) {
    qvel::UniqueFile f(std::fopen(path, "we"));
    if (!f) return false;
    bool wrote = std::fprintf(f.get(), "%d\n", value) > 0;
    // Closing is part of the result because the buffered text may reach the kernel only then, and
    // a refused value shows up there.
    return f.close() && wrote;
}
}  // namespace

BOOL HACheckIfChangePriority(void) {
    if (HAIsRunning() != 1) return FALSE;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/cmdline", static_cast<int>(getpid()));
    qvel::UniqueFile f(std::fopen(path, "re"));
    if (!f) {
        HA_ERR("Failed to open %s", path);
        return FALSE;
    }
    char line[1024] = {0};
    if (std::fgets(line, sizeof(line), f.get()) == nullptr) {
        HA_ERR("Failed to get cmdline");
        return FALSE;
    }
    // The arguments in cmdline are separated by NUL bytes, so the line begins with argv[0], and
    // only its start is compared.
    static constexpr const char *kPrefixes[] = {"qvelscgi_QVEL.Storage.CGI.", "qvelscgi_QVEL.Core.Storage."};
    for (const char *p : kPrefixes) {
        if (std::memcmp(line, p, std::strlen(p)) == 0) return TRUE;
    }
    return FALSE;
}

BOOL HAGetPriority(int *nice, int *ioprio, int *oomScoreAdj, int *oomAdj) {
    if (nice == nullptr || ioprio == nullptr || oomScoreAdj == nullptr || oomAdj == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return FALSE;
    }
    *nice = getpriority(PRIO_PROCESS, 0);
    *ioprio = static_cast<int>(syscall(SYS_ioprio_get, kIoprioWhoProcess, static_cast<int>(getpid())));
    // The first file that can be read ends the call and the other value stays as the caller preset
    // it, which is why PriorityRaise starts both at INT_MIN.
    if (ReadInt(kOomScoreAdj, oomScoreAdj)) return TRUE;
    if (ReadInt(kOomAdj, oomAdj)) return TRUE;
    QLIBC_ERR(ERR_READ_FAILED);
    return FALSE;
}

void HASetPriority(int nice, int ioprio, int oomScoreAdj, int oomAdj) {
    (void)setpriority(PRIO_PROCESS, 0, nice);
    // Class 0 ("none") cannot be set back as such: keep the level as best-effort.
    if ((ioprio >> kIoprioClassShift) == 0) ioprio |= kIoprioClassBe << kIoprioClassShift;
    (void)syscall(SYS_ioprio_set, kIoprioWhoProcess, static_cast<int>(getpid()), ioprio);

    // One successful write is enough. oom_adj is tried when the first value is unset or its write
    // fails, and ERR_WRITE_FAILED is recorded only when neither file took a value.
    if (oomScoreAdj != kUnset) {
        if (WriteInt(kOomScoreAdj, oomScoreAdj)) return;
    } else {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
    }
    if (oomAdj != kUnset) {
        if (WriteInt(kOomAdj, oomAdj)) return;
    } else {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
    }
    QLIBC_ERR(ERR_WRITE_FAILED);
}
