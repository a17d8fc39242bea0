// The enclosure firmware stage over the calls it makes into the enclosure
// library, so that its decisions can be tested without enclosures.
#pragma once
#include <functional>

#include "updater/updater.h"

namespace updt {
struct EnclosureFirmwareOps {
    // QVELEnclosureFirmwareAutoUpdateAll on the firmware folder: 0 or not.
    // An empty call fails the stage rather than pretend an update.
    std::function<int(const char *fwDir)> autoUpdateAll;
    // Reads the whole failure list from its cache, counts and frees it: 0 with
    // the count, or non-zero when it could not be read.
    std::function<int(int *failCount)> failListCount;
};

// The operations of this build.
const EnclosureFirmwareOps &SystemEnclosureFirmwareOps();

// Steps 1 to 5 of the stage on a model it applies to: 0, or 66 with
// run.failRollsBack set.
int RunEnclosureFirmwareStage(UPDT_RUN_STATE &run, const EnclosureFirmwareOps &ops);
}  // namespace updt
