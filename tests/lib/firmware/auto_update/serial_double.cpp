// A module serial getter with a source: fails the first calls it is told to,
// then gives its serial. Replaces the system's getter, which always fails.
#include <cstdio>

#include "qvel/enclosure_fw.h"
#include "serial_double.hpp"

namespace serial {
int gFailures = 0;
int gCalls = 0;
const char *gSerial = "QV12345678901";
}  // namespace serial

extern "C" int QVELEnclosureModuleSNGet(ENCLOSURE_INFO *, char *szBuf, int cbBuf) {
    if (serial::gCalls++ < serial::gFailures) return 1;
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", serial::gSerial);
    return 0;
}
