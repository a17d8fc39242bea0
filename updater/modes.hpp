// The modes of updater besides the option actions: -d, -a and the full upgrade.
#pragma once
#include "updater/updater.h"

namespace updt {
int RunDiskCheck(void);                        // -d
int RunVerifyRecoverPatch(const char *root);   // -a
int RunFullUpgrade(UPDT_RUN_STATE &run);       // the default mode
int CheckSmallUpdateUnique(void);              // -r: 0, or 12
}  // namespace updt
