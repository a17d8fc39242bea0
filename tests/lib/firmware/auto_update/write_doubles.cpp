#include "write_doubles.hpp"

#include "qvel/enclosure.h"
#include "support/temp_dir.hpp"

namespace writes {
World &W() {
    static World world;
    return world;
}
namespace {
// The files as they stand at the call ("" when missing), read without
// throwing: the library calls these doubles.
int Take(const char *what, const ENCLOSURE_INFO *pEnc, const char *szImage, int result) {
    W().calls.push_back({what, pEnc->enclosureUnique, szImage, qvel::test::ReadFile(szImage),
                          qvel::test::ReadFile("/usr/qvel/etc/encFWUpdateRecord")});
    return result;
}
}  // namespace
}  // namespace writes

extern "C" int QVELEnclosureFirmwareUpdate(const ENCLOSURE_INFO *pEnc, const char *szImagePath) {
    return writes::Take("fw", pEnc, szImagePath, writes::W().fwResult);
}
extern "C" int QVELEnclosureConfigUpdate(const ENCLOSURE_INFO *pEnc, const char *szImagePath) {
    return writes::Take("config", pEnc, szImagePath, writes::W().configResult);
}
