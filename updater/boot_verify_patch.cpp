// QVELBootVerifyPatch: a directory of boot files against its manifest.
#include "qvel/cksum.h"
#include "qvel/support/log_func.hpp"
#include "updater/boot_image.h"

extern "C" int QVELBootVerifyPatch(const char *dir) {
    if (QVELCksumCheckDir(dir) != 0) {
        QLOG_FUNC_ERR("fail to copy checksum file.");
        return -1;
    }
    return 0;
}
