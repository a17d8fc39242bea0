// The exit code of the virtual-machine cluster gate's prepare result.
#pragma once

namespace updt {
// 0 and 1 go on (0); 2 is 56; 3 is 58; every other value is 57.
int MapCccPrepareResult(int prepareResult);
}  // namespace updt
