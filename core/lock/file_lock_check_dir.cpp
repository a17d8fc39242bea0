/*
 * Walks the lock table and creates each lock file that is missing, stopping with an error at the
 * first that cannot be opened.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "qvel/error.h"
#include "qvel/lock.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"

extern "C" int QLIBCFileLockCheckDir(void) {
    FILE_LOCK_TABLE *table = QLIBIFileLockTableGet();
    for (const FILE_LOCK_ENTRY *row = table->rows; row->bit != 0; ++row) {
        struct stat st;
        // A path that exists but is no regular file also goes on to the open, where a directory
        // fails.
        if (::stat(row->szPath, &st) == 0 && S_ISREG(st.st_mode)) continue;
        qvel::UniqueFd fd(::open(row->szPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0444));
        if (!fd) {
            QLIBC_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        // Read-only for all whatever the umask: holders open it for reading.
        if (::fchmod(fd.get(), 0444) != 0) QLOG_ERR("fchmod failed, %m");
    }
    return 0;
}
