/*
 * Lists service names by taking the paths of the valid default files from QVELServiceCfgEnum and
 * cutting each down to its base name. That call also moves invalid files away, so listing names
 * can change the directory.
 */
#include <cstring>
#include <new>
#include <string>

#include "service_internal.hpp"

extern "C" int QVELServiceEnum(PQLIBSZLIST *ppList) {
    QVEL_SVC_CHECK_ARG(nullptr != ppList && nullptr != *ppList, "((void *)0) != ppList", -1);
    qvel::service::SzListPtr paths(QLIBCSzListAlloc(1024));
    if (!paths) return -1;
    // The callee gets the address of the pointer and may change it, so ownership is given up for
    // the call and taken back right after.
    PQLIBSZLIST raw = paths.release();
    int r = QVELServiceCfgEnum(&raw);
    paths.reset(raw);
    if (r < 0) return -1;
    try {
        for (int i = 0; i < paths->nItem; ++i) {
            const char *path = QLIBCSzListGet(paths.get(), i);
            const char *slash = std::strrchr(path, '/');
            std::string name(slash != nullptr ? slash + 1 : path);
            if (name.size() > 255) name.resize(255);
            // The listing only keeps names that end in ".cfg".
            if (name.size() < 4) continue;
            // A path ending in "/web.cfg" gives "web.cfg" and, less four characters, "web".
            name.resize(name.size() - 4);
            if (QLIBCSzListPush(ppList, name.c_str()) < 0) {
                QLOG_ERR("Failed to add service [%s] to the list", name.c_str());
                return -1;
            }
        }
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    return 0;
}
