// Rebuilds "/tmp/dcha/ha.info.cache" from "ha.conf".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "qvel/file.h"

#define DCHA_SRC "dcha_conf"
#include "dcha_internal.hpp"

extern "C" int DCHAPrepareCachedConf(void) {
    FILE *lock = nullptr;
    if (DCHAFileLock(DCHA_LOCK_CONF, 10, &lock) != 0) {
        DCHA_ERR("failed to get filelock for get ha.conf");
        return -1;
    }
    struct stat st;
    // The old cache must go first: DCHAGetHAConfCachedImp returns a cached value when it finds
    // one, so the reads below would otherwise keep the old values and skip "ha.conf".
    if (::lstat(DCHA_CONF_CACHE_PATH, &st) == 0 && ::unlink(DCHA_CONF_CACHE_PATH) != 0)
        DCHA_ERR("Unlink ha.info.cached failed");
    char sn[36] = {};
    // Called for its side effect: a miss reads "ha.conf" and stores the key in the cache. Failed
    // reads are only logged.
    if (DCHAGetHAConfCachedImp("sn_ha", sn, sizeof sn) < 0) DCHA_ERR("Failed to get ha sn cached");
    char custom[36] = {};
    if (DCHAGetHAConfCachedImp("sn_ha_custom", custom, sizeof custom) < 0) DCHA_ERR("Failed to get ha cus sn cached");
    char mac[162] = {};
    if (DCHAGetHAConfCachedImp("mac_all_ha", mac, sizeof mac) < 0) DCHA_ERR("Failed to get mac all cached");
    DCHAFileUnlock(&lock);
    return 0;
}
