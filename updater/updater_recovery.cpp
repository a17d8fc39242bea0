// The recovery copy of the patch: its boot files on the disks' system
// partition, in "/tmpRoot/.qvel/patch", with the manifest lines of the files
// collected from the patch's own manifest.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvel/disk.h"
#include "qvel/proc.h"
#include "qvel/support/fresh_file.hpp"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/analysis.h"
#include "updater/recovery.h"
#include "updater/updater.h"

namespace {
// Rebuilds the recovery copy of the patch on the root partition, with a manifest reduced to the
// files copied. UPDTCopyRecoveryPatch lists the wanted names, mounts the partition, estimates the
// room, refills the folder and unmounts whatever the outcome. The names travel as fixed-size rows
// with a count, and they are relative, so the patch directory must be the current directory before
// the call. Manifest lines gather in /tmp and reach the folder last, so a run that fails on a file
// writes no manifest there.
constexpr const char *kCopyFolder = UPDT_ROOT_MOUNT_DIR "/.qvel/patch";
constexpr const char *kManifest = "checksum.qvel";
constexpr const char *kCollected = "/tmp/checksum.qvel.recover";
// Spawn set of QLIBCExecl without the change to "/": bare names resolve in
// the patch directory.
constexpr SPAWN_FLAGS kInPatchDir = SPAWN_DEFAULT & ~SPAWN_CHDIR_ROOT;

bool Excluded(const char *name) {
    static const char *const kNever[] = {"hda1.tgz", "indexdb.txz", "qvelhdpack_img.txz",
                                         "checksum.qvel", "Quarvell.sig", "RedBoot.msys"};
    // The match is exact and case-sensitive. The patch's own manifest is on the list because
    // CopyInto builds a shorter one under the same name.
    for (const char *n : kNever)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// Links, other directories and entries whose file system reports no type are left out. The one
// directory let through is why the copy uses cp -r.
bool Wanted(const struct dirent *e) {
    if (e->d_type == DT_REG) return !Excluded(e->d_name);
    if (e->d_type == DT_DIR) return std::strcmp(e->d_name, "sas_fw_upgrade_tool") == 0;
    return false;
}

// Step 3: only a warning; the copy goes on whatever the estimate says.
bool EstimateRoom(char (*names)[UPDT_PATCH_NAME_SIZE], int count) {
    struct statfs fs {};
    if (statfs(UPDT_ROOT_MOUNT_DIR, &fs) != 0) {
        QLOG_ERR("failed to statfs %s", UPDT_ROOT_MOUNT_DIR);
        QLOG_ERR("not enough space for backup qvel image.");
        return false;
    }
    // Both factors are widened before the multiplication, so a large partition does not overflow a
    // 32-bit type. f_bavail leaves out the blocks reserved for root.
    long long room = static_cast<long long>(fs.f_bsize) * static_cast<long long>(fs.f_bavail);
    for (int i = 0; i < count; ++i) {
        struct stat st {};
        if (stat(names[i], &st) != 0) {
            QLOG_ERR("can't stat file %s", names[i]);
            break;
        }
        // st_blocks counts units of 512 bytes whatever the block size of the file system, so 8
        // blocks are 4096 bytes.
        room -= static_cast<long long>(st.st_blocks) * 512;
    }
    if (room < 0) QLOG_ERR("not enough space.");
    return true;
}

// Made fresh by this run, so that the shell's appends below land in a file of
// ours and never follow a link planted at the fixed name in /tmp.
bool CreateCollectedManifest() {
    if (qvel::CreateFreshFile(kCollected)) return true;
    QLOG_ERR("fail to create %s [%m]", kCollected);
    return false;
}

// Steps 4 to 8 with the partition mounted.
bool CopyInto(char (*names)[UPDT_PATCH_NAME_SIZE], int count) {
    const std::string folder = kCopyFolder;
    std::string cmd = qvel::ShellFormat("/bin/rm -rf %s", folder);
    // A failed clear is only logged, since mkdir -p below also accepts a folder that already
    // exists.
    if (int r = updt::RunShell(cmd.c_str()); r != 0)
        QLOG_ERR("fail to clear qvel boot folder (%s). WEXITSTATUS()=%d", folder.c_str(), r);
    cmd = qvel::ShellFormat("/bin/mkdir -p -m 0755 %s", folder);
    if (int r = updt::RunShell(cmd.c_str()); r != 0) {
        QLOG_ERR("fail to create qvel boot folder (%s). WEXITSTATUS()=%d", folder.c_str(), r);
        QLOG_ERR("fail to make qvel boot folder (%s).", folder.c_str());
        return false;
    }
    bool ok = true;
    // With no names, a collected file left by an earlier run is removed instead. The final cp then
    // finds no source, so an empty patch ends as a failure.
    if (count > 0)
        ok = CreateCollectedManifest();
    else if (unlink(kCollected) != 0 && errno != ENOENT)
        QLOG_ERR("fail to remove %s [%m]", kCollected);
    for (int i = 0; ok && i < count; ++i) {
        const char *name = names[i];
        // "--" and "-e": a name that begins with '-' stays a name.
        if (QLIBCProcExecl("/bin/cp", kInPatchDir, "-rf", "--", name, folder.c_str(), nullptr) != 0) {
            QLOG_ERR("fail to backup image files. file(%s), to path(%s)", name, folder.c_str());
            ok = false;
            break;
        }
        // grep exits with 1 when no line matches, so a file that the manifest does not mention
        // fails the whole copy. The append gathers the lines of one file after another.
        cmd = qvel::ShellFormat("/bin/grep -i -e %s %s >> %s", name, kManifest, kCollected);
        if (int r = updt::RunShell(cmd.c_str()); r != 0) {
            QLOG_ERR("failed to get checksum, file(%s), Error[%d]", name, r);
            ok = false;
        }
    }
    if (ok) {
        const std::string target = folder + "/" + kManifest;
        if (QLIBCProcExecl("/bin/cp", kInPatchDir, "-af", kCollected, target.c_str(), nullptr) != 0) {
            QLOG_ERR("failed to update recover patch checksum");
            ok = false;
        }
    }
    if (ok)
        QLOG_ERR("successfully backup image for System Migration in path (%s).", folder.c_str());
    else
        QLOG_ERR("fail to back up image to %s", folder.c_str());
    return ok;
}

bool CopyRecoveryPatch() {
    char names[UPDT_RECOVERY_ROWS][UPDT_PATCH_NAME_SIZE] = {};
    int count = 0;
    // A full array comes back as -7 and stops here, so a list cut short is never copied as if it
    // were complete.
    if (UPDTListPatchFiles(".", names, sizeof names, &count) < 0) {
        QLOG_ERR("fail to get system patch file names");
        return false;
    }
    char dev[32] = "";
    // The mount is tried only once a device path was found.
    if (QVELDiskSysDevicePathGet(dev, sizeof dev) != 0 || UPDTMountRootPartition(dev) != 0) {
        QLOG_ERR("fail to mount root partition at %s", UPDT_ROOT_MOUNT_DIR);
        return false;
    }
    if (!EstimateRoom(names, count)) return false;
    return CopyInto(names, count);
}
}  // namespace

extern "C" int UPDTListPatchFiles(const char *szDir, char (*rgszPathInfo)[UPDT_PATCH_NAME_SIZE],
                                  size_t cbPathInfo, int *pCount) {
    if (szDir == nullptr || rgszPathInfo == nullptr || pCount == nullptr || cbPathInfo == 0) {
        QLOG_ERR("parameter cannot be NULL");
        return -1;
    }
    *pCount = 0;
    DIR *dir = opendir(szDir);
    if (dir == nullptr) {
        QLOG_ERR("failed to open %s directory", szDir);
        return -5;
    }
    int ret = 0;
    while (const struct dirent *e = readdir(dir)) {
        if (!Wanted(e)) continue;
        // cbPathInfo is in bytes and must be a whole number of rows, because the test asks only
        // whether the next row starts inside the buffer. With room for 3 rows, the fourth wanted
        // entry finds 3 rows <= 3 rows and ends with -7, while *pCount stays at 3.
        if (cbPathInfo <= static_cast<size_t>(*pCount) * UPDT_PATCH_NAME_SIZE) {
            QLOG_ERR("not enough space for rgszPathInfo[][]");
            ret = -7;
            break;
        }
        std::snprintf(rgszPathInfo[*pCount], UPDT_PATCH_NAME_SIZE, "%s", e->d_name);
        ++*pCount;
    }
    // The full-array case leaves the loop by break, so the directory is closed on that path too.
    closedir(dir);
    return ret;
}

extern "C" int UPDTCopyRecoveryPatch(void) {
    bool ok = false;
    try {
        ok = CopyRecoveryPatch();
    } catch (...) {
        QLOG_ERR("fail to back up image to %s: out of memory", kCopyFolder);
    }
    // Reached after failures and caught exceptions as well, so the partition does not stay
    // mounted.
    UPDTUnmount(UPDT_ROOT_MOUNT_DIR);
    return ok ? 0 : -1;
}
