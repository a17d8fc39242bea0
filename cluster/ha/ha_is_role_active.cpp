/*
 * Answers 1 only while HA runs and root's active-role flag is present.
 */
#include "ha_internal.hpp"
#include "qvel/support/flag_file.hpp"

int HAIsRoleActive(void) {
    return HAIsRunning() == 1 && qvel::RootFlagPresent(qvel_ha::kRoleActiveFlag) ? 1 : 0;
}
