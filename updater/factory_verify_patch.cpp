// QVELFactoryVerifyPatch: the mounted factory partition against its manifests.
#include <syslog.h>

#include <cstdio>

#include "factory_internal.hpp"
#include "qvel/cksum.h"
#include "updater/factory.h"
#include "updater/updater.h"

// The partition must already be mounted at kMountDir. UPDTUpdateFactoryPartition passes on the 1
// it got from UPDTUpdateGrub, which selects the loader directory alone.
extern "C" int QVELFactoryVerifyPatch(int iVerifyMask) {
    const updt::factory::LoaderLayout layout = updt::factory::PlatformLayout(UPDTIsEfiPlatform() == TRUE);
    if (iVerifyMask == 0) {
        syslog(LOG_ERR, "%s(%d): invalid parameters.", "QVELFactoryVerifyPatch", __LINE__);
        return -1;
    }
    bool ok = true;
    if (iVerifyMask & 1) {
        char dir[128];
        std::snprintf(dir, sizeof dir, "%s/%s", updt::factory::kMountDir, layout.dir);
        ok = QVELCksumCheckDir(dir) == ERR_SUCCESS;
    }
    // A mask of 2 checks just the top directory; 3 checks the loader directory first and goes on
    // to the top only if that passed.
    if (ok && iVerifyMask > 1) ok = QVELCksumCheckDir(updt::factory::kMountDir) == ERR_SUCCESS;
    if (!ok) {
        syslog(LOG_ERR, "%s(%d): fail to verify checksum.", "QVELFactoryVerifyPatch", __LINE__);
        return -1;
    }
    return 0;
}
