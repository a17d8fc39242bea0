// The board's devices (BIOS device, MTD flash, the micro-controller's serial
// lines) are reached through this thin layer, so that the requests can be
// exercised on machines that lack the devices.
#pragma once
#include <cstddef>
#include <string_view>

namespace qvel::hw {
struct DeviceOps {
    int (*open)(const char *path, int flags);
    int (*ioctl)(int fd, unsigned long request, void *arg);
};

// The table in force: the system's calls unless another was installed.
const DeviceOps &Devices();
// Installs a table (null: the system's again); returns the previous one.
const DeviceOps *SetDevices(const DeviceOps *ops);

// What an event becomes on the second serial line.
struct Uart2Command {
    std::string_view chars;  // written in one write
    unsigned pauseUsec;      // waited before the line is opened
};
Uart2Command Uart2CommandFor(int event);

// The one character an LED event writes to the USB serial device; 0 for other events.
char CdcAcmCharFor(int event);
}  // namespace qvel::hw
