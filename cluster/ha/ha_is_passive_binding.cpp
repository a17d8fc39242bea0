#include "ha_internal.hpp"
#include "qvel/support/flag_file.hpp"

int HAIsPassiveBinding(void) {
    // Both files sit in world-writable /tmp: only root's own count.
    if (qvel::RootFlagPresent("/tmp/.ha_passive_is_binding")) return 1;
    int progress = 0;
    if (qvel::RootFlagPresent("/tmp/.ha.status") && HAGetBindingProgress(&progress) == 0 &&
        progress != 7)
        return 1;
    return 0;
}
