/*
 * Copies the string items of an array member into a list, skipping other types and texts that the
 * list already holds.
 */
#include "service_internal.hpp"

extern "C" int QVELServiceCfgListGetFromArray(struct json_object *pObj, const char *szKey, PQLIBSZLIST *ppList) {
    QVEL_SVC_CHECK_ARG(NULL != pObj, "NULL != pObj", -1);
    QVEL_SVC_CHECK_ARG(nullptr != szKey, "((void *)0) != szKey", -1);
    QVEL_SVC_CHECK_ARG(nullptr != ppList && nullptr != *ppList, "((void *)0) != ppList", -1);
    json_object *array = nullptr;
    // A missing key or a value that is not an array counts as nothing to add, and gives 0 even
    // when the list has entries.
    if (!json_object_object_get_ex(pObj, szKey, &array) || !json_object_is_type(array, json_type_array)) return 0;
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        json_object *item = json_object_array_get_idx(array, i);
        if (!json_object_is_type(item, json_type_string)) continue;
        const char *text = json_object_get_string(item);
        if (QLIBCSzListFind(*ppList, text) >= 0) continue;
        if (QLIBCSzListPush(ppList, text) < 0) {
            QLOG_ERR("Failed to add [%s] of [%s] to the list", text, szKey);
            return -1;
        }
    }
    // This is the size of the whole list: adding ["a","a","b"] to a list holding "x" gives 3.
    return (*ppList)->nItem;
}
