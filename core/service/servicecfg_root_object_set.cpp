/*
 * Writes an object as the file of a service's layer, replacing the old content. The object is not
 * validated here and stays owned by the caller.
 */
#include "service_internal.hpp"

extern "C" int QVELServiceCfgRootObjectSet(const char *szService, struct json_object *pObj, int layer) {
    QVEL_SVC_CHECK_ARG(nullptr != szService, "((void *)0) != szService", -1);
    QVEL_SVC_CHECK_ARG(NULL != pObj, "NULL != pObj", -1);
    char path[qvel::service::kMaxPath + 1];
    if (QVELServiceCfgConfigPathGet(layer, szService, path, sizeof path) != 0) {
        QLOG_ERR("Fail to get config for service [%s]", szService);
        return -1;
    }
    return QVELServiceCfgRootObjectWrite(path, pObj);
}
