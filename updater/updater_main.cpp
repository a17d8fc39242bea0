// Start-up, the option actions and the mode dispatch of updater.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "qvel/boot.h"
#include "qvel/conf.h"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "modes.hpp"
#include "options.hpp"
#include "shell_status.hpp"
#include "updater/bios.h"
#include "updater/factory.h"
#include "updater/hooks.h"
#include "updater/precheck.h"
#include "updater/progress.h"

namespace updt {
namespace {
// Turns the command line into run-wide state and then into one action, whose result becomes the
// exit code. Parsing comes first and its options are stored in globals and the run state; help,
// bad options, factory and BIOS work then return directly. All other runs go through the dispatch,
// which detects a network install before it picks a mode, because that result decides which modes
// are open.
constexpr const char *kInitrd = "/initrd";
constexpr const char *kDisableNcq = "/usr/qvel/etc/rc.d/J30DisableNCQ.sh";

bool PathExists(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0;
}

// Cuts a source that is too long and always terminates it; size must be that of the whole
// destination array.
void CopyTo(char *dst, size_t size, const std::string &src) { std::snprintf(dst, size, "%s", src.c_str()); }

int EnterOptionDir(const std::string &dir) {
    CopyTo(gszPatchDir, sizeof gszPatchDir, dir);
    if (chdir(gszPatchDir) != 0) {
        // errno is saved at once, since logging may change it before it is printed.
        int err = errno;
        QLOG_ERR("fail to chdir, errno = %d, %s", err, strerror(err));
        return UPDT_EXIT_CHDIR;
    }
    return 0;
}

int RunFactoryOption(const std::string &dir) {
    // A nonzero code means the directory was not entered, so the work, which relies on the current
    // directory, is not started.
    if (int code = EnterOptionDir(dir)) return code;
    int stop = 0;
    return UPDTUpdateFactoryPartition(&stop);
}

int RunBiosOption(const std::string &dir) {
    if (int code = EnterOptionDir(dir)) return code;
    // Only -1 is treated as failure; other results end as success.
    if (UPDTUpgradeBios() == -1) {
        QLOG_ERR("fail to upgrade BIOS");
        return UPDT_EXIT_FLASH;
    }
    return UPDT_EXIT_SUCCESS;
}

// The options that set run-wide state take effect as they were read.
void ApplyOptions(const ParsedOptions &o, const char *programPath, UPDT_RUN_STATE &run) {
    CopyTo(gszVolumePath, sizeof gszVolumePath, o.volumePath);
    CopyTo(gszLanguage, sizeof gszLanguage, o.language);
    // Without this option gszProgramPath keeps the value it had.
    if (o.keepProgramPath) CopyTo(gszProgramPath, sizeof gszProgramPath, programPath);
    gIsGroupUpdate = o.groupUpdate ? 1 : 0;
    run.optDiskCheck = o.diskCheck;
    run.optVerifyRecover = o.verifyRecover;
    run.optPreCheck = o.preCheck;
    run.optRecoverCopy = o.recoverCopy;
    run.optSmallUpdate = o.smallUpdate;
    run.optSilentFinish = o.silentFinish;
    run.optDecompress = o.decompress;
    run.optHookPre = o.hookPre;
    run.optHookPost = o.hookPost;
    CopyTo(run.szRootMount, sizeof run.szRootMount, o.rootMount);
}

void DetectNetworkInstall() {
    // A missing /initrd is what marks a network install; when it exists the flag is left alone.
    if (PathExists(kInitrd)) return;
    gIsNetworkInstall = 1;
    if (!PathExists(kDisableNcq)) return;
    std::string cmd = qvel::ShellFormat("%s", kDisableNcq);
    // The script's failure does not stop the run; only its success is logged.
    if (RunShell(cmd.c_str()) == 0) QLOG_ERR("Disable NCQ done");
}

int Dispatch(UPDT_RUN_STATE &run) {
    DetectNetworkInstall();
    // The order sets precedence when several options are given: a disk check together with -k pre
    // runs only the disk check.
    if (run.optDiskCheck) return RunDiskCheck();
    if (run.optVerifyRecover) return RunVerifyRecoverPatch(run.szRootMount);
    // On a network install the pre-check and hook options are passed over and the run goes on to
    // the full upgrade.
    if (!gIsNetworkInstall) {
        if (run.optPreCheck) return UPDTPreCheck();
        if (run.optHookPre) return UPDTHookRunTable(1);
        if (run.optHookPost) return UPDTHookRunTable(0);
    }
    return RunFullUpgrade(run);
}

int Main(int argc, char **argv) {
    // An inherited SIG_IGN would make every later wait for a child fail and
    // its status read as success.
    std::signal(SIGCHLD, SIG_DFL);

    UPDT_RUN_STATE run {};
    // Zero is a valid descriptor, so the cleared state needs -1 to mean that no directory is open.
    run.startDirFd = -1;
    run.stage = UPDT_STAGE_ANALYZE;
    run.programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    run.hasBootPartitions = QVELBootInstallFlagSupported() ? 1 : 0;
    // This must be known before parsing, which takes it as an argument.
    gIsEmmcBoot = QLIBCConfCheckYes("support_emmc_boot") ? 1 : 0;

    QLOG_ERR("Start of the updater...");
    UPDTWriteUpdateLog("Start of the update...");
    CopyTo(gszVolumePath, sizeof gszVolumePath, "/volume1");
    CopyTo(gszLanguage, sizeof gszLanguage, "enu");

    ParsedOptions o = ParseOptions(argc, argv, gIsEmmcBoot != 0);
    // Options are stored before the outcome is looked at, so the factory and BIOS actions, and
    // even a rejected command line, already see them.
    ApplyOptions(o, run.programPath, run);
    switch (o.outcome) {
    case ParseOutcome::kHelp:
        std::fputs(UsageText().c_str(), stdout);
        return UPDT_EXIT_SUCCESS;
    case ParseOutcome::kBadHookArg:
        QLOG_ERR("updater: invalid option for -k [pre/post]");
        UPDTSetProgress(UPDT_STAGE_ANALYZE, -21);
        return UPDT_EXIT_BAD_OPTION;
    case ParseOutcome::kBadOption:
        QLOG_ERR("updater: invalid option [%c]", o.badChar);
        UPDTSetProgress(UPDT_STAGE_ANALYZE, -21);
        return UPDT_EXIT_BAD_OPTION;
    case ParseOutcome::kFactory:
        // This path and the BIOS one never reach the dispatch, so neither runs the network install
        // detection.
        return RunFactoryOption(o.patchDir);
    case ParseOutcome::kBios:
        return RunBiosOption(o.patchDir);
    case ParseOutcome::kRun:
        break;
    }
    return Dispatch(run);
}
}  // namespace

}  // namespace updt

// The C entry point stops every C++ exception here, as none may pass into a C caller. Both
// handlers only log and then share the final return, so such a failure exits with the same code as
// a bad option.
extern "C" int UPDTMain(int argc, char **argv) {
    try {
        return updt::Main(argc, argv);
    } catch (const std::bad_alloc &) {
        QLOG_ERR("out of memory");
    } catch (...) {
        QLOG_ERR("unexpected failure");
    }
    return UPDT_EXIT_BAD_OPTION;
}
