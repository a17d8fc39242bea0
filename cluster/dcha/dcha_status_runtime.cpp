// "ha_runtime_status" and "local_boot_stage": numbers of the status file.
#define DCHA_SRC "dcha_status"
#include "dcha_internal.hpp"

extern "C" int DCHAGetOriginalRuntimeStatus(void) {
    char buf[8] = {};
    if (DCHAGetHAStatus(DCHA_NODE_HA, 3, buf, sizeof buf) == 1) return qvel_dcha::ToInt(buf);
    DCHA_NOTICE("Failed to read ha runtime status");
    return 1;
}

extern "C" DCHA_RUNTIME_STATUS DCHASplitRuntimeStatus(void) {
    int v = DCHAGetOriginalRuntimeStatus();
    DCHA_RUNTIME_STATUS s;
    s.low = v & 0x0F;
    s.high = v & 0xF0;
    return s;
}

extern "C" BOOL DCHAIsListedRuntimeStatus(DCHA_RUNTIME_STATUS status) {
    return ((status.high & ~0x40) == 0x20 || status.high == 0x10) ? TRUE : FALSE;
}

extern "C" int DCHAGetLocalBootStage(void) {
    char buf[4] = {};
    int r = DCHAGetHAStatus(DCHA_NODE_LOCAL, 13, buf, sizeof buf);
    if (r < 0) {
        DCHA_ERR("Failed to get boot status");
        return 0;
    }
    return r == 1 ? qvel_dcha::ToInt(buf) : 0;
}
