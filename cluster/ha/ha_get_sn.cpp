/*
 * Reads a serial number from the HA configuration, key 13 or, for a non-zero custom, key 14, and
 * falls back to the value this machine's kernel exposes under /proc.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ha_internal.hpp"
#include "ha_priority_raise.hpp"
#include "qvel/error.h"
#include "qvel/support/raii.hpp"

int HAGetSN(int custom, char *buf, int size) {
    qvel_ha::PriorityRaise raise;
    if (buf == nullptr || size < 1) {
        HA_BAD_ARG();
        return -1;
    }
    if (HAConfGet(custom == 0 ? 13 : 14, 0, buf, size) == 0) return 0;
    HA_ERR("Failed to get HA serial number from conf.");

    // The pair has none recorded: this machine's own.
    const char *path = custom == 0 ? "/proc/sys/kernel/qvel_serial" : "/proc/sys/kernel/qvel_custom_serial";
    char sn[37] = {0};
    qvel::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    // A failed open yields -1 here too, so both failures share one exit.
    ssize_t n = fd ? ::read(fd.get(), sn, 36) : -1;
    if (n < 0) {
        HA_ERR("Failed to get serial number");
        return -1;
    }
    // At most 35 characters are kept, even when the read filled 36 bytes.
    sn[35] = '\0';
    size_t len = std::strlen(sn);
    // The length test keeps an empty read from indexing before the array.
    if (len > 0 && sn[len - 1] == '\n') sn[--len] = '\0';
    if (len < static_cast<size_t>(size)) {
        std::snprintf(buf, static_cast<size_t>(size), "%s", sn);
    } else {
        std::memset(buf, 0, static_cast<size_t>(size));
        QLIBC_ERR(ERR_BAD_PARAMETERS);
    }
    return 0;
}
