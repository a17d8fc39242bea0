// The serial number of an enclosure's expander module. This system has no
// source for it: the getter fails on every call and leaves the buffer alone,
// so no individual configuration image can be made and every enclosure that
// needs an update ends in the failure list.
#include "qvel/enclosure_fw.h"

extern "C" int QVELEnclosureModuleSNGet(ENCLOSURE_INFO *pEnc, char *szBuf, int cbBuf) {
    (void)pEnc;
    (void)szBuf;
    (void)cbBuf;
    return 1;
}
