// Command-group locks: one lock file per group of request commands.
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

// Serialises request commands that belong to the same group by an flock on the group's file. The
// command number picks a group, the group picks a row of kGroups, and the row gives the path.
// DCHACmdGroupFileLock hands the locked stream to the caller, who keeps it and passes it back to
// DCHACmdGroupFileUnlock with the same command. Commands without a group need no lock, and both
// calls answer 1 for them.
#define DCHA_SRC "dcha_filelock"
#include "dcha_internal.hpp"

namespace {
struct GroupRow {
    int group;
    const char *path;
};
constexpr GroupRow kGroups[] = {
    {1, "/tmp/dcha/.dcha.ha.sys.cmd.lock"},
    {2, "/tmp/dcha/.dcha.ha.hwinfo.cmd.lock"},
    {3, "/tmp/dcha/.dcha.ha.install.cmd.lock"},
};

// Gives the position in kGroups, not the group number: group 2 is row 1.
int RowOfGroup(int group) {
    for (int i = 0; i < static_cast<int>(sizeof kGroups / sizeof kGroups[0]); ++i)
        if (kGroups[i].group == group) return i;
    return -1;
}
}  // namespace

extern "C" int DCHAGetCmdLockGroup(int cmd) {
    switch (cmd) {
    case 3:
    case 11:
    case 13:
    case 48:
        return 1;
    case 24:
    case 25:
    case 26:
        return 2;
    case 47:
        return 3;
    default:
        return 0;
    }
}

// Command 24 is in group 2 and so gives index 1; a command without a group gives -1.
extern "C" int DCHAGetCmdLockGroupIndex(int cmd) {
    int group = DCHAGetCmdLockGroup(cmd);
    return group == 0 ? -1 : RowOfGroup(group);
}

extern "C" int DCHACmdGroupFileLock(int cmd, int retries, FILE **holder) {
    // The log lines carry this name instead of the function's own, so search the log for it.
    static constexpr char kFn[] = "DCHAChkIfLockAndLock";
    if (holder == nullptr) {
        DCHA_ERR_AS(kFn, "Error parameter");
        return -1;
    }
    int group = DCHAGetCmdLockGroup(cmd);
    // *holder is left as it was, here and on each failure; it is set only with result 0.
    if (group == 0) return 1;
    int row = RowOfGroup(group);
    // Reached only if a group is added to the switch without a row in kGroups.
    if (row < 0) {
        DCHA_ERR_AS(kFn, "Error file lock group : %d", group);
        DCHA_ERR_AS(kFn, "Failed to get lock on command: %d", cmd);
        return -1;
    }
    const char *path = kGroups[row].path;
    // Each call opens the file anew, and flock belongs to that opening, so two threads of one
    // process exclude each other too.
    FILE *fp = qvel_dcha::OpenLockStream(path);
    if (fp == nullptr) {
        DCHA_ERR_AS(kFn, "failed to fopen %s, errno=%m", path);
        DCHA_ERR_AS(kFn, "Failed to get lock on command: %d", cmd);
        return -1;
    }
    // retries + 1 attempts, each failed one (the last too) followed by 1 s.
    long attempts = retries < 0 ? 1 : static_cast<long>(retries) + 1;
    // With retries 2 a lock that stays taken costs three attempts and about 3 s before -1.
    for (long i = 0; i < attempts; ++i) {
        if (qvel_dcha::TryLock(fp)) {
            *holder = fp;
            return 0;
        }
        ::sleep(1);
    }
    DCHA_ERR_AS(kFn, "get lock on state controller timeout");
    std::fclose(fp);
    DCHA_ERR_AS(kFn, "Failed to get lock on command: %d", cmd);
    return -1;
}

extern "C" int DCHACmdGroupFileUnlock(int cmd, FILE **holder) {
    static constexpr char kFn[] = "DCHAChkIfUnlockAndUnlock";
    if (holder == nullptr) {
        DCHA_ERR_AS(kFn, "Error parameter");
        return -1;
    }
    int group = DCHAGetCmdLockGroup(cmd);
    if (group == 0) return 1;
    int row = RowOfGroup(group);
    if (row < 0) {
        DCHA_ERR_AS(kFn, "Error file lock group : %d", group);
        DCHA_ERR_AS(kFn, "UNLOCK FAILED!!!! (command:%d tid:%ld)", cmd, static_cast<long>(::gettid()));
        return -1;
    }
    if (*holder == nullptr) {
        DCHA_ERR_AS(kFn, "Failed to unlock, pointer is null index:%d path:%s", row, kGroups[row].path);
        DCHA_ERR_AS(kFn, "UNLOCK FAILED!!!! (command:%d tid:%ld)", cmd, static_cast<long>(::gettid()));
        return -1;
    }
    // On failure the stream stays open and *holder keeps it, so the caller still owns it.
    if (::flock(::fileno(*holder), LOCK_UN) != 0) {
        DCHA_ERR_AS(kFn, "failed to unlock errno=%m");
        DCHA_ERR_AS(kFn, "UNLOCK FAILED!!!! (command:%d tid:%ld)", cmd, static_cast<long>(::gettid()));
        return -1;
    }
    std::fclose(*holder);
    *holder = nullptr;
    return 0;
}
