/*
 * Turns the decimal "role" text into role bits from 1 to 15; "16" or "abc" gives 0.
 */
#include <cstdlib>

#include "qvel/cfs.h"

extern "C" int QVELGlusterRoleGet(void) {
    char szRole[8] = {0};
    int ret = QVELGlusterConfGetKeyValue("role", szRole, sizeof(szRole));
    if (ret <= 0) return ret;
    long role = std::strtol(szRole, nullptr, 10);
    return (role >= 1 && role <= 15) ? static_cast<int>(role) : 0;
}
