#include "write_doubles.hpp"

#include <fstream>
#include <sstream>

#include "qvel/enclosure.h"

namespace writes {
World &W() {
    static World world;
    return world;
}
namespace {
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
int Take(const char *what, const ENCLOSURE_INFO *pEnc, const char *szImage, int result) {
    W().calls.push_back({what, pEnc->enclosureUnique, szImage, Slurp(szImage), Slurp("/usr/qvel/etc/encFWUpdateRecord")});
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
