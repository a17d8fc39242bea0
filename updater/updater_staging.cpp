// UPDTStageSystemArchive: puts the new root archive, its manifest and the
// package parts of the patch on the volume, where the next boot installs them.
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "staging_internal.hpp"
#include "updater/progress.h"
#include "updater/staging.h"
#include "updater/updater.h"

namespace updt::staging {
namespace {
// Step 3: decompress when forced or when the volume has the room.
bool ChooseDecompress(const PATCH_VERSION_INFO &info, bool force) {
    // Forcing skips both the size and the free-space check. A false result is no error: Stage then
    // moves the compressed archive instead of unpacking it.
    if (force) return true;
    const int64_t need = ExtractNeedKB(info);
    // Must come before the casts to unsigned below, where a negative need would turn into a huge
    // number.
    if (need <= 0) {
        QLOG_ERR("Bad parameters %lld", static_cast<long long>(need));
        return false;
    }
    struct statfs fs {};
    if (statfs(gszVolumePath, &fs) != 0) {
        QLOG_ERR("Failed to statfs %s [%m]", gszVolumePath);
        return false;
    }
    // Widened before the multiplication, then turned into KB to match need: 4096-byte blocks with
    // 262144 available give 1048576 KB.
    uint64_t freeKB = static_cast<uint64_t>(fs.f_bsize) * static_cast<uint64_t>(fs.f_bavail) / 1024;
    if (RoomToDecompress(need, freeKB)) return true;
    QLOG_ERR("Require %llu KB > free space %llu KB", static_cast<unsigned long long>(need) + kSpareKB,
             static_cast<unsigned long long>(freeKB));
    return false;
}

// SIGCHLD held back while xz runs, so that the poll can sleep until either
// the child ends or the second is over.
class ChildSignalBlock {
public:
    // The signal has to be blocked before the fork. A child that ends at once then leaves SIGCHLD
    // pending for sigtimedwait, instead of it being lost before the first wait.
    ChildSignalBlock() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGCHLD);
        sigprocmask(SIG_BLOCK, &set_, &old_);
    }
    // A copy would put the saved mask back a second time, at the end of its own life.
    ChildSignalBlock(const ChildSignalBlock &) = delete;
    ChildSignalBlock &operator=(const ChildSignalBlock &) = delete;
    ~ChildSignalBlock() { Restore(); }
    // Setting the saved mask again changes nothing more, so the destructor may follow an explicit
    // call.
    void Restore() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    // Up to one second; returns early when a child ended.
    void WaitOneSecond() {
        struct timespec second {1, 0};
        (void)sigtimedwait(&set_, nullptr, &second);
    }

private:
    sigset_t set_{}, old_{};
};

void ReportProgress(const std::string &tar, int64_t extractKB) {
    struct stat st {};
    if (stat(tar.c_str(), &st) != 0) {
        // A missing output file is normal at first, because the parent may look before the child's
        // shell has created it.
        if (errno != ENOENT) QLOG_ERR("failed to stat %s, err=%m", tar.c_str());
        return;
    }
    // The file size is in bytes and is brought to KB to match extractKB. A negative result is not
    // reported.
    int value = DecompressProgress(static_cast<int64_t>(st.st_size) / 1024, extractKB);
    if (value >= 0) UPDTSetProgress(UPDT_STAGE_COPY, value);
}

// Step 4: xz in a child, the parent reporting the growing output once a second.
bool Decompress(const PATCH_VERSION_INFO &info, const std::string &archive, const std::string &tar) {
    QLOG_ERR("Decompress hda1.tgz to QvelUpgrade.tar");
    const std::string cmd = qvel::ShellFormat("/usr/bin/xz -cd %s > %s", archive, tar);
    ChildSignalBlock block;
    pid_t pid = QLIBCProcFork();
    if (pid < 0) {
        QLOG_ERR_LAST("QLIBCProcFork fail");
        return false;
    }
    if (pid == 0) {
        // A signal mask is inherited through fork and exec, so without this the shell and xz would
        // run with SIGCHLD blocked.
        block.Restore();
        int ret = UPDTExecute(cmd.c_str());
        if (ret != 0) QLOG_ERR("UPDTExecute(%s) fail.", cmd.c_str());
        // _exit ends the child without running the parent's exit handlers or flushing its copied
        // stdio buffers a second time.
        _exit(ret != 0 ? 1 : 0);
    }
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child runs, which leads to a progress report and a wait of
        // at most a second before the next poll.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            QLOG_ERR("failed to wait for xz [%m]");
            return false;
        }
        ReportProgress(tar, info.extractsize);
        block.WaitOneSecond();
    }
    // Death by a signal fails WIFEXITED, so it counts as a failure just like a non-zero exit.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    QLOG_ERR("xz of %s ended with status 0x%x", archive.c_str(), static_cast<unsigned>(status));
    return false;
}

// Step 5.
bool MoveArchive(const std::string &tarGz) {
    QLOG_ERR("Move hda1.tgz to %s", kTarGz);
    // The file names are spelled out here, while the checks below use kPatchArchive and the
    // caller's path, so they must be changed together.
    const std::string cmd = qvel::ShellFormat("/bin/mv -f %s/hda1.tgz %s/QvelUpgrade.tar.gz", gszPatchDir, gszVolumePath);
    if (UPDTExecute(cmd.c_str()) != 0) {
        QLOG_ERR("UPDTExecute(%s) fail.", cmd.c_str());
        // A move between file systems that failed half-way leaves the source.
        NoteArchiveMoved(!Exists(InPatch(kPatchArchive)) && Exists(tarGz));
        return false;
    }
    NoteArchiveMoved(true);
    return true;
}

// Step 7: the other parts; their failures are only logged.
void MoveOtherParts() {
    struct Part {
        const char *name, *staged, *fmt;
    } parts[] = {
        {kPackages, kStagedPackages, "/bin/mv -f %s/packages %s/QvelUpgradePackages"},
        {kIndexDb, kStagedIndexDb, "/bin/mv -f %s/indexdb.txz %s/QvelUpgradeIndexdb.txz"},
        {kImage, kStagedImage, "/bin/mv -f %s/qvelhdpack_img.txz %s/QvelUpgradeQvelhdpackImg.txz"},
    };
    for (const Part &p : parts) {
        if (!Exists(InPatch(p.name))) continue;
        const std::string cmd = qvel::ShellFormat(p.fmt, gszPatchDir, gszVolumePath);
        if (UPDTExecute(cmd.c_str()) != 0) QLOG_ERR("mv %s to %s/%s fail.", p.name, gszVolumePath, p.staged);
    }
    const std::string tool = InPatch(kSasTool);
    if (access(tool.c_str(), X_OK) != 0) return;
    const std::string onVolume = OnVolume(kSasTool);
    // mv onto an existing directory would place the tool inside it, so the old tree goes first.
    if (Exists(onVolume) && !RemoveTree(onVolume)) QLOG_ERR("remove %s fail [%m]", onVolume.c_str());
    const std::string cmd =
        qvel::ShellFormat("/bin/mv -f %s/sas_fw_upgrade_tool %s/sas_fw_upgrade_tool", gszPatchDir, gszVolumePath);
    if (UPDTExecute(cmd.c_str()) != 0) QLOG_ERR("%s fail.", cmd.c_str());
}

bool Stage(const PATCH_VERSION_INFO &info, bool force) {
    RemoveLeftovers();
    const std::string archive = InPatch(kPatchArchive);
    // A patch without a root archive is no failure: the manifest is skipped and the other parts
    // are still moved.
    if (Exists(archive)) {
        std::string staged;
        if (ChooseDecompress(info, force)) {
            staged = OnVolume(kTar);
            if (!Decompress(info, archive, staged)) return false;
        } else {
            staged = OnVolume(kTarGz);
            if (!MoveArchive(staged)) return false;
        }
        // Written last, for whichever form of the archive was staged, so it describes a finished
        // file.
        if (!WriteArchiveManifest(staged)) return false;
    }
    UPDTSetProgress(UPDT_STAGE_COPY, 70);
    MoveOtherParts();
    return true;
}
}  // namespace
}  // namespace updt::staging

extern "C" int UPDTStageSystemArchive(const PATCH_VERSION_INFO *pInfo, int blForceDecompress) {
    using namespace updt::staging;
    // Cleared first, so that a null pInfo or an early failure does not leave the note of a
    // previous call standing.
    NoteArchiveMoved(false);
    bool ok = false;
    if (pInfo != nullptr) {
        try {
            // Only exactly 1 forces; another non-zero value goes through the space check.
            ok = Stage(*pInfo, blForceDecompress == 1);
        } catch (...) {
            QLOG_ERR("staging failed: out of memory");
        }
    }
    if (ok) return 0;
    UPDTRemoveStagedFiles();
    return -1;
}
