// UPDTExecute and UPDTUnmount: the shell helpers of the run.
#include <string>

#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/updater.h"

// Folds every non-zero status of RunShell into -1; the status itself reaches only the log.
extern "C" int UPDTExecute(const char *cmd) {
    if (cmd == nullptr) return -1;
    int ret = updt::RunShell(cmd);
    if (ret != 0) {
        QLOG_ERR("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, cmd, ret);
        return -1;
    }
    return 0;
}

extern "C" int UPDTUnmount(const char *path) {
    if (path == nullptr) return -1;
    try {
        // A network install forces the unmount of this one path; otherwise -R also takes down
        // whatever is mounted below it.
        std::string cmd = qvel::ShellFormat(gIsNetworkInstall ? "/bin/umount -f %s" : "/bin/umount -R %s", path);
        return updt::RunShell(cmd.c_str());
    } catch (...) {
        return -1;
    }
}
