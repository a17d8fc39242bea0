/*
 * While HA runs, looks for addr as a line of the local, then the remote address file.
 */
#include "ha_internal.hpp"

int HAIsNodeAddress(const char *addr) {
    if (addr == nullptr || HAIsRunning() != 1) return 0;
    if (HAFileHasLine("/var/lib/ha//ip.local", addr) == 1) return 1;
    return HAFileHasLine("/var/lib/ha//ip.remote", addr) == 1 ? 1 : 0;
}
