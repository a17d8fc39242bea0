/*
 * Binds the device table to the real system calls, sg3_utils and the SMP initiator. Callers reach
 * a device through Devices(), which looks up the table in force on each call, so a table installed
 * by SetDevices() counts from the next lookup. A DeviceFd still open at that moment is closed
 * through the new table.
 */
#include "enclosure_devices.hpp"

#include <fcntl.h>
#include <scsi/sg_cmds_extra.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvel/support/replaceable.hpp"
#include "smp_initiator.hpp"

namespace qvel::enclosure {
namespace {
// O_CLOEXEC keeps the descriptor out of programs that the process later executes.
int SysOpen(const char *path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int SysClose(int fd) { return ::close(fd); }
int SysIoctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }
int SysMknod(const char *path, mode_t mode, dev_t dev) { return ::mknod(path, mode, dev); }
int SysReceiveDiag(int fd, bool pcv, int pageCode, void *resp, int maxRespLen, int *resid, bool noisy,
                   int verbose) {
    // The literal 0 is the timeout in seconds, which sg3_utils takes as its default timeout.
    return sg_ll_receive_diag_v2(fd, pcv, pageCode, resp, maxRespLen, 0, resid, noisy, verbose);
}
int SysSendDiag(int fd, int stCode, bool pfBit, bool stBit, bool devoflBit, bool unitoflBit, int longDuration,
                void *param, int paramLen, bool noisy, int verbose) {
    return sg_ll_send_diag(fd, stCode, pfBit, stBit, devoflBit, unitoflBit, longDuration, param, paramLen,
                           noisy, verbose);
}
int SysWriteBuffer(int fd, int mode, int bufferId, int bufferOffset, void *param, int paramLen, bool noisy,
                   int verbose) {
    return sg_ll_write_buffer(fd, mode, bufferId, bufferOffset, param, paramLen, noisy, verbose);
}

// The entries are positional and must follow the member order of DeviceOps.
constexpr DeviceOps kSystemOps = {SysOpen,        SysClose,    SysIoctl,       SysMknod,
                                  SysReceiveDiag, SysSendDiag, SysWriteBuffer, SmpInitiatorOpen,
                                  SmpSendRequest, SmpInitiatorClose};
Replaceable<DeviceOps> gOps(kSystemOps);
}  // namespace

const DeviceOps &Devices() { return gOps.Get(); }

const DeviceOps *SetDevices(const DeviceOps *ops) { return gOps.Set(ops); }
}  // namespace qvel::enclosure
