/*
 * Loads one layer leniently; the caller releases the result with json_object_put.
 */
#include "service_internal.hpp"

extern "C" struct json_object *QVELServiceCfgRootObjectGet(const char *szServ, int layer) {
    return qvel::service::LoadLayer(szServ, layer, qvel::service::LayerMode::kLenient).release();
}
