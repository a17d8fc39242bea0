#include <cerrno>
#include <cstring>
#include <memory>

#include "ha_conf_internal.hpp"
#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/szhash.h"
#include "qvel/szlist.h"

namespace {
struct ListFree {
    void operator()(PQLIBSZLIST p) const { QLIBCSzListFree(p); }
};
struct HashFree {
    void operator()(PQLIBSZHASH p) const { QLIBCSzHashFree(p); }
};
}  // namespace

BOOL HAConfReadKey(const char *path, const char *key, char *value) {
    if (path == nullptr || key == nullptr || value == nullptr) {
        HA_BAD_ARG();
        return FALSE;
    }
    PQLIBSZLIST list = QLIBCSzListAlloc(qvel_ha::kValueSize);
    PQLIBSZHASH hash = QLIBCSzHashAlloc(qvel_ha::kValueSize);
    if (list == nullptr || hash == nullptr) {
        QLIBCSzListFree(list);
        QLIBCSzHashFree(hash);
        HA_ERR("%s", std::strerror(ENOMEM));
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return FALSE;
    }
    if (QLIBCSzListPush(&list, key) < 0) {
        HA_ERR("Failed to push key into list");
        QLIBCSzListFree(list);
        QLIBCSzHashFree(hash);
        return FALSE;
    }
    std::unique_ptr<QLIBSZLIST, ListFree> listOwner(list);
    int count = QLIBCFileGetKeys(path, list, &hash, "=");
    std::unique_ptr<QLIBSZHASH, HashFree> hashOwner(hash);
    if (count != 1) return FALSE;
    const char *v = QLIBCSzHashGetValue(hash, key);
    if (v == nullptr) {
        HA_ERR("Failed to get value from hash");
        return FALSE;
    }
    if (HASnprintf(value, qvel_ha::kValueSize, "%s", v) < 0) {
        HA_ERR("%s", std::strerror(ENOBUFS));
        return FALSE;
    }
    return TRUE;
}
