/*
 * Lists the full paths of the default configuration files that pass validation. Each ".cfg" name
 * in the default directory is turned into a path and given to ValidateFile, whose verdict decides
 * whether it is listed, moved to the error directory or skipped. A call can therefore change the
 * directory, and one bad file does not end the listing.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

#include "qvel/file.h"
#include "service_internal.hpp"

namespace {
// Counts characters without the terminator; the buffer below has one byte more.
constexpr size_t kMaxCfgPath = 255;

// Puts a default file that fails validation out of the way of the listing.
void MoveAside(const char *path, const std::string &name) {
    if (::mkdir(QVEL_SERVICE_CFG_ERROR_DIR, 0755) != 0)
        QLOG_ERR("Failed to mkdir [%s] errno=%d/%m", QVEL_SERVICE_CFG_ERROR_DIR, errno);
    // The file keeps its name, and rename replaces a file of that name already in the error
    // directory.
    std::string target = QVEL_SERVICE_CFG_ERROR_DIR "/" + name;
    if (::rename(path, target.c_str()) != 0)
        QLOG_ERR("Failed to move file [%s] to [%s] errno=%d/%m", path, target.c_str(), errno);
}
}  // namespace

extern "C" int QVELServiceCfgEnum(PQLIBSZLIST *ppList) {
    QVEL_SVC_CHECK_ARG(nullptr != ppList && nullptr != *ppList, "((void *)0) != ppList", -1);
    qvel::service::SzListPtr names(QLIBCSzListAlloc(1024));
    if (!names) return -1;
    // The enumeration may change the pointer it is given, so the smart pointer lets go before the
    // call and takes the result back before any return.
    PQLIBSZLIST raw = names.release();
    int n = QLIBCFileEnumDir(QVEL_SERVICE_CFG_DEFAULT_DIR, nullptr, &raw, QLIBC_ENUM_FILE);
    names.reset(raw);
    if (n < 0) {
        QLOG_ERR("Failed to list [%s]", QVEL_SERVICE_CFG_DEFAULT_DIR);
        return -1;
    }
    try {
        for (int i = 0; i < names->nItem; ++i) {
            const std::string name = QLIBCSzListGet(names.get(), i);
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".cfg") != 0) continue;
            char path[kMaxCfgPath + 1];
            int len = std::snprintf(path, sizeof path, QVEL_SERVICE_CFG_DEFAULT_DIR "/%s", name.c_str());
            // len leaves out the terminator: 255 just fits the 256 bytes, 256 is skipped.
            if (len < 0 || static_cast<size_t>(len) > kMaxCfgPath) {
                // A cut path would name another file.
                QLOG_ERR("Skip service file [%s]: its path is too long", name.c_str());
                continue;
            }
            switch (qvel::service::ValidateFile(path)) {
            case qvel::service::ValidateStatus::kValid:
                if (QLIBCSzListPush(ppList, path) < 0) {
                    QLOG_ERR("Failed to add [%s] to the list", path);
                    // Paths added before the failure stay in the caller's list.
                    return -1;
                }
                break;
            case qvel::service::ValidateStatus::kInvalid: MoveAside(path, name); break;
            case qvel::service::ValidateStatus::kUnreadable:
                // Only its contents can condemn a file; it may be readable later.
                QLOG_ERR("Skip service file [%s]: it cannot be read", path);
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    return 0;
}
