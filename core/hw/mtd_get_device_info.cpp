/*
 * Fetches an MTD device's information record through the device calls in force. The caller's
 * buffer must hold at least the 32 bytes of mtd_info_user, which the MEMGETINFO ioctl fills in.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "hw_internal.hpp"
#include "qvel/disk.h"
#include "qvel/support/raii.hpp"

static_assert(sizeof(struct mtd_info_user) == 32, "MEMGETINFO record is 32 bytes");

extern "C" int QVELMTDGetDeviceInfo(const char *szDevPath, void *pBuf, unsigned int cbBuf) {
    if (szDevPath == nullptr || pBuf == nullptr || cbBuf < sizeof(struct mtd_info_user)) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    // The whole buffer is cleared, so bytes beyond the record read as zero and a failed open
    // leaves no old data.
    std::memset(pBuf, 0, cbBuf);
    qvel::UniqueFd fd(qvel::hw::Devices().open(szDevPath, O_RDONLY));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    if (qvel::hw::Devices().ioctl(fd.get(), MEMGETINFO, pBuf) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}
