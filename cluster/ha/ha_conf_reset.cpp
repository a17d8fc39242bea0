// Reset of the configuration to the package's defaults.
#include "ha_conf_internal.hpp"
#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/szhash.h"
#include "qvel/szlist.h"

// Returns 0 on success and -1 on failure. With a default file present, cp replaces the whole
// configuration, and a failed copy ends the reset rather than going on to the emptying of values
// below.
int HAConfReset(void) {
    if (QLIBCFileExist(qvel_ha::kConfDefault)) {
        if (QLIBCExecl("/bin/cp", "-f", qvel_ha::kConfDefault, qvel_ha::kConfPath) != 0) {
            HA_ERR("Failed to copy ha.conf.");
            return -1;
        }
        return 0;
    }
    // No default copy: keep the keys, empty every value.
    PQLIBSZHASH pairs = QLIBCSzHashAlloc(qvel_ha::kValueSize);
    PQLIBSZLIST keys = QLIBCSzListAlloc(qvel_ha::kValueSize);
    PQLIBSZHASH empty = QLIBCSzHashAlloc(qvel_ha::kValueSize);
    int result = -1;
    // The failures share one chain with the work, so every path from here reaches the three frees
    // at the end.
    if (pairs == nullptr || keys == nullptr || empty == nullptr) {
        HA_ERR("Failed to alloc.");
    } else if (QLIBCFileGetPair(qvel_ha::kConfPath, &pairs) < 0) {
        HA_ERR("Failed to get pair.");
    } else if (QLIBCSzHashEnumKey(pairs, &keys) < 0) {
        HA_ERR("Failed to enum key.");
    } else {
        for (int i = 0; i < keys->nItem; ++i) {
            const char *key = QLIBCSzListGet(keys, i);
            // A key that cannot be set is logged and left out of the new set; the result then
            // depends on the write alone.
            if (key == nullptr || QLIBCSzHashSetValue(&empty, key, "") < 0)
                HA_ERR("Failed to set hash key(%s) for empty string value.", key != nullptr ? key : "");
        }
        // Here 0 counts as a failure too, while the calls above fail only on a negative result.
        if (QLIBCFileSetKeys(qvel_ha::kConfPath, empty, nullptr, qvel_ha::kConfFormat) <= 0)
            HA_ERR("Failed to set keys to ha.conf");
        else
            result = 0;
    }
    QLIBCSzHashFree(empty);
    QLIBCSzListFree(keys);
    QLIBCSzHashFree(pairs);
    return result;
}
