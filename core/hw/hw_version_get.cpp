#include <cstring>

#include "qvel/disk.h"
#include "qvel/proc.h"
#include "qvel/support/raii.hpp"

extern "C" int QVELHwVersionGet(char *szBuf, int cbBuf) {
    if (szBuf == nullptr || cbBuf < 1) return -1;
    qvel::UniqueFile fp(std::fopen(QVEL_HW_VERSION_PATH, "r"));
    if (!fp) return -1;
    std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
    if (QLIBCProcFgets(szBuf, cbBuf, fp.get()) == nullptr) return -1;
    // The build suffix is not part of the board's version.
    if (char *p = std::strstr(szBuf, "-j")) *p = '\0';
    return 0;
}
