// Shared by the flag functions: the marker logic of the flags that are
// remembered across processes until the next boot.
#pragma once
#include "qvel/types.h"

namespace qvel::conf {
// The yes-marker decides, else the no-marker; only root-owned regular files
// count. With neither, the key is tested and the matching marker made.
BOOL MarkedFlag(const char *yesMarker, const char *noMarker, const char *path, const char *key);
}  // namespace qvel::conf
