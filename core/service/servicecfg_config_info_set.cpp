/*
 * Replaces or removes the list of one configuration kind in the single layer that its table row
 * names. The layer is loaded, changed in memory and written back whole, so its other members are
 * kept and a failure before the last step leaves the stored settings unchanged.
 */
#include "service_internal.hpp"

namespace {
// Adds a member, taking the reference; false (and released) on failure.
bool AddMember(json_object *obj, const char *key, json_object *value) {
    if (value == nullptr) return false;
    // json_object_object_add takes over the reference only when it succeeds, so on failure the
    // value is still ours to release.
    if (json_object_object_add(obj, key, value) != 0) {
        json_object_put(value);
        return false;
    }
    return true;
}

json_object *ArrayOf(PQLIBSZLIST pList) {
    // The array stays owned here until it is complete, so an early return also frees the items
    // already added.
    qvel::service::JsonPtr array(json_object_new_array());
    if (!array) return nullptr;
    for (int i = 0; i < pList->nItem; ++i) {
        json_object *item = json_object_new_string(QLIBCSzListGet(pList, i));
        if (item == nullptr) return nullptr;
        if (json_object_array_add(array.get(), item) != 0) {
            json_object_put(item);
            return nullptr;
        }
    }
    return array.release();
}
}  // namespace

extern "C" int QVELServiceCfgConfigInfoSet(const char *szServ, unsigned int kind, PQLIBSZLIST pList) {
    QVEL_SVC_CHECK_ARG(nullptr != szServ, "((void *)0) != szServ", -1);
    const SERVICE_CFG_OBJECT *row = qvel::service::FindKind(kind);
    if (row == nullptr) {
        QLOG_ERR("Unknown config kind [0x%X]", kind);
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // Only the kind's own layer is read and written; a file there that cannot
    // be read or parsed fails the call instead of being replaced.
    qvel::service::JsonPtr root =
        qvel::service::LoadLayer(szServ, row->layer, qvel::service::LayerMode::kStrict);
    if (!root) {
        QLOG_ERR("Failed to get json object for set service config info");
        return -1;
    }
    if (!json_object_is_type(root.get(), json_type_object)) {
        QLIBC_ERR(ERR_FORMAT_ERROR);
        return -1;
    }
    json_object *holder = root.get();
    if (row->szHolder != nullptr) {
        if (!json_object_object_get_ex(root.get(), row->szHolder, &holder) ||
            !json_object_is_type(holder, json_type_object)) {
            // A holder that is absent or of the wrong type is replaced by an empty object. After
            // AddMember the root owns it, and holder is only a borrowed pointer.
            json_object_object_del(root.get(), row->szHolder);
            holder = json_object_new_object();
            if (!AddMember(root.get(), row->szHolder, holder)) {
                QLIBC_ERR(ERR_OUT_OF_MEMORY);
                return -1;
            }
        }
    }
    // The old list goes first, so a null or empty pList means removal. For a kind without a
    // holder, the merged view then falls back to the value of a lower layer.
    json_object_object_del(holder, row->szKey);
    if (pList != nullptr && pList->nItem > 0 && !AddMember(holder, row->szKey, ArrayOf(pList))) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    return QVELServiceCfgRootObjectSet(szServ, root.get(), row->layer) == 0 ? 0 : -1;
}
