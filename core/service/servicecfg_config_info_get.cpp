/*
 * Adds the strings of one configuration kind to the caller's list, as seen in the merged view of
 * all layers. FindKind supplies the key and holder, and QVELServiceCfgListGetFromArray does the
 * copying and skips duplicates. An unset kind is a success that leaves the list as it was.
 */
#include "service_internal.hpp"

extern "C" int QVELServiceCfgConfigInfoGet(const char *szServ, unsigned int kind, PQLIBSZLIST *ppList) {
    QVEL_SVC_CHECK_ARG(nullptr != szServ, "((void *)0) != szServ", -1);
    QVEL_SVC_CHECK_ARG(nullptr != ppList && nullptr != *ppList, "((void *)0) != ppList", -1);
    const SERVICE_CFG_OBJECT *row = qvel::service::FindKind(kind);
    if (row == nullptr) {
        QLOG_ERR("Unknown config kind [0x%X]", kind);
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    qvel::service::JsonPtr merged(QVELServiceCfgRootObjectMergedGet(szServ));
    if (!merged) return -1;
    if (!json_object_is_type(merged.get(), json_type_object)) {
        QLIBC_ERR(ERR_FORMAT_ERROR);
        return -1;
    }
    json_object *holder = merged.get();
    if (row->szHolder != nullptr) {
        // An absent holder means that nothing is configured, which is no error; a holder of
        // another type is one.
        if (!json_object_object_get_ex(merged.get(), row->szHolder, &holder)) return 0;
        if (!json_object_is_type(holder, json_type_object)) {
            QLOG_ERR("[%s] of service [%s] is not a json type object", row->szHolder, szServ);
            QLIBC_ERR(ERR_FORMAT_ERROR);
            return -1;
        }
    }
    return QVELServiceCfgListGetFromArray(holder, row->szKey, ppList) < 0 ? -1 : 0;
}
