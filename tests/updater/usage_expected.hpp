// The usage lines the updater prints after its one-line banner, exactly as a
// user reads them; both the parser's unit test and the whole runs check them.
#pragma once

namespace updt_test {
inline constexpr char kUsageLines[] =
    "updater [-h] [[-g][-v vol][-x]] [-d vol] [-a] [-k type]\n"
    " -g: for group update\n"
    " -v: specify an avaible volume for upgrade task.\n"
    " -x: decompress hda1.tgz to QvelUpgrade.tar, default to mv hda1.tgz to QvelUpgrade.tar.gz\n"
    " -d: specify an upd@ter path and check version of system on disk.\n"
    " -a: check the recover patch is available or not.\n"
    " -k: execute pre/post hook\n"
    " -f: update factory partition.\n"
    " -b: update bios.\n";
}  // namespace updt_test
