// Every device operation of the enclosure library (device nodes, the SCSI
// commands to enclosure services devices, the SMP requests to expanders and the
// disk driver's LED request) goes through this one table, so that the library
// runs unchanged against the enclosure fake beside the tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace qvel::enclosure {

// An open SMP target: the management node of the host adapter driver and the
// SAS address of the expander that requests go to.
struct SmpTarget {
    int fd = -1;
    int subvalue = 0;
    unsigned long long sasAddress = 0;
    char interfaceName[16] = {};
    void *opaque = nullptr;  // owned by the table that opened the target
};

// One SMP request with its response; the table fills the response fields.
struct SmpRequest {
    const unsigned char *request = nullptr;
    int requestLen = 0;
    unsigned char *response = nullptr;
    int responseLen = 0;   // room for the response
    int actualResponseLen = 0;  // bytes that came back
    int transportError = 0;
};

struct DeviceOps {
    int (*open)(const char *path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void *arg);
    int (*mknod)(const char *path, mode_t mode, dev_t dev);
    // sg3_utils calls; results are sg3_utils categories (0 success).
    int (*receiveDiag)(int fd, bool pcv, int pageCode, void *resp, int maxRespLen, int *resid,
                       bool noisy, int verbose);
    int (*sendDiag)(int fd, int stCode, bool pfBit, bool stBit, bool devoflBit, bool unitoflBit,
                    int longDuration, void *param, int paramLen, bool noisy, int verbose);
    int (*writeBuffer)(int fd, int mode, int bufferId, int bufferOffset, void *param, int paramLen,
                       bool noisy, int verbose);
    // SMP initiator: 0 on success, -1 on failure.
    int (*smpOpen)(const char *devicePath, int subvalue, const char *interfaceName,
                   unsigned long long sasAddress, SmpTarget *target, int verbose);
    int (*smpSend)(const SmpTarget *target, SmpRequest *request, int verbose);
    int (*smpClose)(SmpTarget *target);
};

// The table in force: the system's calls unless another was installed.
const DeviceOps &Devices();
// Installs a table (null: the system's again); returns the previous one.
const DeviceOps *SetDevices(const DeviceOps *ops);

}  // namespace qvel::enclosure
