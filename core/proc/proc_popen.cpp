/*
 * Gathers the null-terminated arguments into an array and hands it to QLIBIProcPopenArgv.
 */
#include <cstdarg>
#include <cstdlib>

#include "proc_internal.hpp"
#include "qvel/error.h"
#include "qvel/proc.h"

extern "C" FILE *QLIBCProcPopen(const char *szPath, const char *szMode, ...) {
    if (szPath == nullptr || szMode == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    va_list ap;
    va_start(ap, szMode);
    char **argv = qvel::proc::ArgvFromList(szPath, ap);
    va_end(ap);
    if (argv == nullptr) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    FILE *fp = QLIBIProcPopenArgv(szPath, szMode, argv);
    // The child works on its own copy of the memory after the fork, so the array can go while the
    // program is still running.
    std::free(argv);
    return fp;
}
