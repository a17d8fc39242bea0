/*
 * Frees one record from FSInfoGetAll; null is allowed.
 */
#include <cstdlib>

#include "qvel/fs.h"

extern "C" void QVELFSInfoFree(PFS_INFO pFSInfo) { std::free(pFSInfo); }
