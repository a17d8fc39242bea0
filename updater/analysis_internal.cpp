/*
 * Provides bounded key reads, the refusal message and the disk queries for the analysis code; the
 * queries go through one shared table of function pointers, whose entries can be exchanged through
 * the returned reference.
 */
#include "analysis_internal.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "qvel/conf.h"
#include "qvel/disk.h"
#include "qvel/file.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "updater/progress.h"

namespace updt::analysis {
namespace {
int BlockDeviceBytes(const char *device, uint64_t *bytes) {
    qvel::UniqueFd fd(::open(device, O_RDONLY | O_CLOEXEC));
    if (!fd) return -1;
    if (::ioctl(fd.get(), BLKGETSIZE64, bytes) != 0) return -2;
    return 0;
}
}  // namespace

int ReadKey(const char *path, const char *key, char *buf, int width) {
    buf[0] = '\0';
    int r = QLIBCFileGetKeyValue(path, key, buf, width + 1, 0);
    // Emptied again for r <= 0, so callers do not see what a failed lookup left behind.
    if (r <= 0) buf[0] = '\0';
    return r;
}

void SetExtraMessage(const char *text) {
    if (QLIBCFileSetKeyValue(UPDT_MESSAGE_FILE, "extramsg", text, "%s=\"%s\"\n") < 0)
        QLOG_ERR_LAST("Failed to QLIBCFileSetKeyValue");
}

DiskProbe &Probe() {
    // Built on the first call; an exchanged pointer stays until it is set back.
    static DiskProbe probe{QLIBCConfSupportRaid, QLIBCConfIsTovikNxm, BlockDeviceBytes, QVELDiskPartitionGeometryGet};
    return probe;
}
}  // namespace updt::analysis
