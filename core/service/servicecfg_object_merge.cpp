/*
 * Copies the top-level members of one object over another; nested objects are replaced whole, so
 * {"a":{"x":1}} over {"a":{"y":2}} leaves just "x" in "a".
 */
#include "service_internal.hpp"

extern "C" void QVELServiceCfgObjectMerge(struct json_object *pSrc, struct json_object *pDst) {
    if (!json_object_is_type(pSrc, json_type_object) || !json_object_is_type(pDst, json_type_object)) return;
    // Deleting members of the object being walked would free its entries.
    if (pSrc == pDst) return;
    json_object_object_foreach(pSrc, key, value) {
        json_object_object_del(pDst, key);
        // json_object_object_add takes a reference, and pSrc must keep its own.
        json_object *ref = json_object_get(value);
        if (json_object_object_add(pDst, key, ref) != 0) {
            json_object_put(ref);
            QLOG_ERR("Failed to merge key [%s]", key);
        }
    }
}
