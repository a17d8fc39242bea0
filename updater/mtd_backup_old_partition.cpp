// Backup of every flash partition into "b@ckup" of the patch directory.
#include <cstring>
#include <string>
#include <syslog.h>

#include "mtd_internal.hpp"
#include "qvel/support/shell.hpp"
#include "updater/progress.h"
#include "updater/updater.h"

using namespace updt::mtd;

// Dumps each described partition with dd, in descriptor order. The first failure returns -1 and
// leaves the dumps made so far in the folder.
extern "C" int UPDTBackupOldPartition(const MTD_PARTITION_DESC *desc, int count) {
    if (desc == nullptr || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    try {
        // The semicolon runs mkdir even if rm fails, and the shell's status is then that of mkdir.
        // Clearing first keeps dumps of an earlier run from mixing with the new ones.
        std::string cmd = qvel::ShellFormat("/bin/rm -rf %s/%s; /bin/mkdir -p %s/%s", gszPatchDir,
                                            UPDT_MTD_BACKUP_FOLDER, gszPatchDir, UPDT_MTD_BACKUP_FOLDER);
        syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
        if (UPDTExecute(cmd.c_str()) < 0) return -1;
        for (int i = 0; i < count; ++i) {
            // The bounded length copes with a name that fills its array without a terminator.
            std::string name(desc[i].szName, strnlen(desc[i].szName, sizeof(desc[i].szName)));
            const char *dev = SzUPDTGetDeviceByName(name.c_str());
            if (dev == nullptr) {
                syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
                return -1;
            }
            // The name becomes part of a file name in the backup folder.
            if (!SafePartName(name.c_str())) {
                syslog(LOG_ERR, "%s(%d): bad partition name [%s]", __func__, __LINE__, name.c_str());
                return -1;
            }
            cmd = DdLine(dev, BackupOf(name.c_str()));
            syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, cmd.c_str());
            if (UPDTExecute(cmd.c_str()) < 0) return -1;
            // The first partition reports 30, the second 35 and the seventh 60.
            UPDTSetProgress(UPDT_STAGE_FLASH, 30 + 5 * i);
        }
    } catch (...) {
        return -1;
    }
    return 0;
}
