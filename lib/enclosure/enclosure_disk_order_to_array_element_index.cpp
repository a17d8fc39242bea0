#include "qvel/enclosure.h"

extern "C" int QVELEnclosureDiskOrderToArrayElementIndex(QVEL_SAS_EXPANDER_MODEL_ID modelId, int order) {
    // Only real disk orders: order 0 would find a slot marked as having no disk.
    if (order < 1 || QVEL_SAS_PHY_DISK(order) > QVEL_SAS_PHY_DISK60) return -1;
    sas_expander_module_t *spec = nullptr;
    if (QVELEnclosureExpanderSpecGet(modelId, &spec) != 0 || spec == nullptr) return -1;
    int index = -1;
    if (spec->arrayDevMap != nullptr) {
        for (int i = 0; i < spec->arrayDeviceNumber; ++i) {
            if (spec->arrayDevMap[i] == QVEL_SAS_PHY_DISK(order)) {
                index = i + 1;
                break;
            }
        }
    }
    QVELEnclosureExpanderSpecFree(spec);
    return index;
}
