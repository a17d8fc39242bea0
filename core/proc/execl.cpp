#include "qvel/proc.h"

// Four fixed slots: the list ends at the first null one, and the extra null
// ends it when all four are used.
extern "C" int QLIBCExecl(const char *szPath, const char *szArg1, const char *szArg2, const char *szArg3,
                          const char *szArg4) {
    return QLIBCProcExecl(szPath, SPAWN_DEFAULT, szArg1, szArg2, szArg3, szArg4, static_cast<const char *>(nullptr));
}
