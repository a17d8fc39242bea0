#include "ccc_internal.hpp"

#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/support/flag_file.hpp"

namespace qvel_ccc {
bool Present(const char *path) { return QLIBCFileExist(path) != FALSE; }

bool ForceIncompatible() { return qvel::RootFlagPresent(kForceIncompatible); }

int RunTool(const char *path, const char *arg) {
    return QLIBCExecl(path, arg, nullptr, nullptr, nullptr);
}
}  // namespace qvel_ccc
