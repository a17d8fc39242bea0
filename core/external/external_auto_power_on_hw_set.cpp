/*
 * Sends the power-on schedule to the BIOS device: it checks the count, converts a copy to UTC,
 * issues the ioctl and then announces the new state. The caller's schedule stays in local time.
 */
#include <cstddef>
#include <linux/ioctl.h>

#include "../hw/hw_internal.hpp"
#include "external_internal.hpp"
#include "qvel/disk.h"
#include "qvel/error.h"
#include "qvel/support/raii.hpp"

// The driver reads these bytes as they lie, so a change in layout must stop the build. The request
// number also encodes the record's size.
static_assert(sizeof(POWER_ON_ENTRY) == 3, "schedule entries are three bytes");
static_assert(sizeof(POWER_ON_SCHEDULE) == 308, "power-on schedule record is 308 bytes");
static_assert(offsetof(POWER_ON_SCHEDULE, rgEntry) == 8, "entries follow count and flag");
static_assert(_IOWR('K', 0x13, POWER_ON_SCHEDULE) == BIOS_IOC_POWER_SCHEDULE_SET, "schedule request number");

extern "C" int QVELExternalAutoPowerOnHwSet(const POWER_ON_SCHEDULE *pSchedule) {
    if (pSchedule == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // The record holds 100 entries; a larger count would describe entries that do not exist.
    if (pSchedule->bEnabled && (pSchedule->nEntries < 0 || pSchedule->nEntries > POWER_ON_SCHEDULE_MAX)) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // A disabled schedule goes out as this plain copy, with its count unchecked and its times not
    // converted.
    POWER_ON_SCHEDULE rec = *pSchedule;
    if (pSchedule->bEnabled)
        qvel::external::ScheduleToUtc(*pSchedule, qvel::external::LocalOffsetWest(time(nullptr)), rec);

    int ret;
    {
        // The inner block closes the device before the event is sent.
        qvel::UniqueFd fd(QVELBiosDeviceOpen());
        if (!fd) return -1;
        ret = qvel::hw::Devices().ioctl(fd.get(), BIOS_IOC_POWER_SCHEDULE_SET, &rec);
    }
    if (ret < 0) return -1;
    // Reached only after the ioctl worked, so a failed write announces nothing.
    QVELHwEventSend(pSchedule->bEnabled ? QVEL_HW_EVENT_SCHEDULE_ON : QVEL_HW_EVENT_SCHEDULE_OFF, 0, nullptr);
    return 0;
}
