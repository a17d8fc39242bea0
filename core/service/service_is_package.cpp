/*
 * Only the exact, case-sensitive value "yes" gives TRUE; a lookup result other than 1 gives FALSE.
 */
#include <cstring>

#include "service_internal.hpp"

extern "C" BOOL QVELServiceIsPackage(const char *szServ) {
    char value[32] = "";
    if (QVELServiceCfgStringValueGet(szServ, "is_package", value, sizeof value) != 1) return FALSE;
    return std::strcmp(value, "yes") == 0 ? TRUE : FALSE;
}
