/*
 * Builds the path of a service's file in one layer, as the layer's directory, the name and ".cfg".
 * It does not look at the file system, so success does not mean that the file exists.
 */
#include <cstdio>
#include <cstring>

#include "service_internal.hpp"

extern "C" int QVELServiceCfgConfigPathGet(int layer, const char *szServ, char *szPath, int cbPath) {
    QVEL_SVC_CHECK_ARG(nullptr != szServ, "((void *)0) != szServ", -1);
    QVEL_SVC_CHECK_ARG(nullptr != szPath, "((void *)0) != szPath", -1);
    QVEL_SVC_CHECK_ARG(0 < cbPath, "0 < cbPath", -1);
    const char *format = nullptr;
    switch (layer) {
    case QVEL_SERVICE_CFG_DEFAULT: format = QVEL_SERVICE_CFG_DEFAULT_DIR "/%s.cfg"; break;
    case QVEL_SERVICE_CFG_OVERRIDE: format = QVEL_SERVICE_CFG_OVERRIDE_DIR "/%s.cfg"; break;
    case QVEL_SERVICE_CFG_RUNTIME: format = QVEL_SERVICE_CFG_RUNTIME_DIR "/%s.cfg"; break;
    default:
        QLOG_ERR("Unknown config type [%d] of service [%s]", layer, szServ);
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // A name is one file name: a slash would lead the path out of the layer.
    if (std::strchr(szServ, '/') != nullptr) {
        QLOG_ERR("Invalid service name [%s]", szServ);
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    int n = std::snprintf(szPath, static_cast<size_t>(cbPath), format, szServ);
    // snprintf returns the length it needed without the terminator, so n equal to cbPath is
    // already a cut: a path of 20 characters needs a cbPath of 21.
    if (n < 0 || n >= cbPath) {
        // A cut path would name another file.
        QLOG_ERR("Config path of service [%s] does not fit in %d bytes", szServ, cbPath);
        // Leaves an empty string, so that a caller who ignores the result does not open the cut
        // path.
        szPath[0] = '\0';
        QLIBC_ERR(ERR_SIZE_TOO_SMALL);
        return -1;
    }
    return 0;
}
