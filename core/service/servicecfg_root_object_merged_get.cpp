/*
 * Builds a service's effective configuration by laying the override layer and then the runtime
 * layer over the default, so runtime wins. Without a usable default there is no result. The caller
 * owns the object.
 */
#include "service_internal.hpp"

using qvel::service::JsonPtr;
using qvel::service::LayerMode;
using qvel::service::LoadLayer;

extern "C" struct json_object *QVELServiceCfgRootObjectMergedGet(const char *szServ) {
    JsonPtr merged = LoadLayer(szServ, QVEL_SERVICE_CFG_DEFAULT, LayerMode::kLenient);
    if (!merged) return nullptr;
    // An upper layer that cannot be loaded is left out.
    for (int layer : {QVEL_SERVICE_CFG_OVERRIDE, QVEL_SERVICE_CFG_RUNTIME}) {
        JsonPtr upper = LoadLayer(szServ, layer, LayerMode::kLenient);
        if (upper) QVELServiceCfgObjectMerge(upper.get(), merged.get());
    }
    return merged.release();
}
