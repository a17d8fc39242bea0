/*
 * Extends PATH and sets OCF_ROOT in this process's environment, so that programs it starts later
 * inherit them. The existing PATH entries are kept.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ha_internal.hpp"

int HASetToolEnv(void) {
    try {
        std::string path;
        if (HAGetEnvString("PATH", path) < 0) {
            HA_ERR("Failed to get env of PATH");
            return -1;
        }
        // Inserting at the front reverses the order: when both are new, target/usr/bin ends up
        // ahead of target/sbin.
        for (const char *dir : {"/var/packages/Fenwaro/target/sbin:", "/var/packages/Fenwaro/target/usr/bin:",
                                "/usr/bin:"}) {
            if (path.find(dir) == std::string::npos) path.insert(0, dir);
        }
        if (path.find(":/usr/local/bin") == std::string::npos) path += ":/usr/local/bin";
        // The 1 makes setenv replace an existing value; with 0 the old PATH would stay.
        if (::setenv("PATH", path.c_str(), 1) != 0 ||
            ::setenv("OCF_ROOT", "/var/packages/Fenwaro/target/lib/ocf/", 1) != 0) {
            HA_ERR("%s", std::strerror(errno));
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        HA_ERR("Out of memory");
        return -1;
    }
}
