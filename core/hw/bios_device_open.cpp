/*
 * Opens the BIOS device for reading and writing through the device table in force.
 */
#include <fcntl.h>

#include "hw_internal.hpp"
#include "qvel/disk.h"

extern "C" int QVELBiosDeviceOpen(void) { return qvel::hw::Devices().open(QVEL_BIOS_DEVICE_PATH, O_RDWR); }
