/*
 * Holds the table of device calls in force and translates events into what the serial devices are
 * sent. The table starts as the system's open and ioctl and can be swapped at run time, while the
 * event lookups depend on constant tables alone.
 */
#include "hw_internal.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>

#include "qvel/support/replaceable.hpp"

namespace qvel::hw {
namespace {
// open and ioctl are variadic, so wrappers with fixed parameters are needed to fill the pointers
// in DeviceOps.
int SysOpen(const char *path, int flags) { return ::open(path, flags); }
int SysIoctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }

constexpr DeviceOps kSystemOps = {SysOpen, SysIoctl};
Replaceable<DeviceOps> gOps(kSystemOps);

struct CommandRow {
    int event;
    std::string_view chars;
    unsigned pauseUsec;
};
// A lone zero byte is the micro-controller's "nothing to do".
constexpr std::string_view kZeroByte("\0", 1);
constexpr CommandRow kUart2Table[] = {
    {0x4002, "4", 0},       {0x4003, "5", 0},       {0x5100, "B", 0},   {0x5101, "@", 0},
    {0x5102, "A", 0},       {0x5200, "8", 0},       {0x5201, ":", 0},   {0x5202, ";", 0},
    {0x5203, "7", 0},       {0x5204, "9", 0},       {0x5205, "LA1", 0}, {0x5206, "LA2", 0},
    {0x5207, "LA3", 0},     {0x5301, "3", 1200000}, {0x5302, "2", 600000}, {0x5400, "1", 0},
    {0x5500, "q", 0},       {0x5600, "p", 0},       {0x5700, "s", 0},   {0x5701, "r", 0},
    {0x5800, "u", 0},       {0x5801, "t", 0},
};
constexpr char kCdcAcmChars[] = {'8', ':', ';', '7', '9', '1', '2', '3'};
}  // namespace

const DeviceOps &Devices() { return gOps.Get(); }

const DeviceOps *SetDevices(const DeviceOps *ops) { return gOps.Set(ops); }

Uart2Command Uart2CommandFor(int event) {
    for (const CommandRow &row : kUart2Table)
        if (row.event == event) return {row.chars, row.pauseUsec};
    // Exact table rows win over these groups. The mask clears the low byte, so 0x0803 becomes
    // 0x0800 and sends "8".
    switch (event & 0xFF00) {
    case 0x0800:
    case 0x1000:
        return {"8", 0};
    case 0x0900:
    case 0x1100:
        return {";", 0};
    default:
        return {kZeroByte, 0};
    }
}

char CdcAcmCharFor(int event) {
    // This range check is also the bounds check for the eight characters: 0x5205 gives index 5,
    // which is '1'.
    if (event < 0x5200 || event > 0x5207) return 0;
    return kCdcAcmChars[event - 0x5200];
}
}  // namespace qvel::hw
