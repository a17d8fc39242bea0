#include <cstdarg>
#include <cstdlib>

#include "qvel/error.h"
#include "qvel/proc.h"

extern "C" FILE *QLIBCProcPopen(const char *szPath, const char *szMode, ...) {
    if (szPath == nullptr || szMode == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    va_list ap;
    va_start(ap, szMode);
    va_list count;
    va_copy(count, ap);
    size_t n = 0;
    while (va_arg(count, const char *) != nullptr) ++n;
    va_end(count);
    auto **argv = static_cast<char **>(std::calloc(n + 2, sizeof(char *)));
    if (argv == nullptr) {
        va_end(ap);
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    argv[0] = const_cast<char *>(szPath);
    for (size_t i = 1; i <= n; ++i) argv[i] = const_cast<char *>(va_arg(ap, const char *));
    va_end(ap);
    FILE *fp = QLIBIProcPopenArgv(szPath, szMode, argv);
    std::free(argv);
    return fp;
}
