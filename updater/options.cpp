/*
 * Turns the command line into one ParsedOptions value and supplies the help text. ParseOptions
 * starts from the defaults of the struct and applies the options one by one, so flags add up and
 * several modes can be set together. The volume path is a single field shared by several options,
 * and the last one read wins. An option that settles the outcome returns at once with what was
 * gathered so far; otherwise the outcome stays kRun and the caller picks the mode from the flags.
 */
#include "options.hpp"

#include <unistd.h>

#include <cstring>

namespace updt {
namespace {
// strnlen stops at max, so a long argument is shortened silently rather than refused.
std::string Prefix(const char *arg, size_t max) {
    return std::string(arg, strnlen(arg, max));
}
}  // namespace

ParsedOptions ParseOptions(int argc, char **argv, bool isEmmcBoot) {
    ParsedOptions o;
    optind = 0; // full reset, so the parser can run more than once per process
    for (;;) {
        int c = getopt(argc, argv, kOptionString);
        if (c == -1) break;
        switch (c) {
        case 'h':
            o.outcome = ParseOutcome::kHelp;
            return o;
        case 'g':
            o.groupUpdate = true;
            // Depends on the order: "-g -v /volume2" ends with /volume2, while "-v /volume2 -g"
            // ends with /tmp.
            if (isEmmcBoot) o.volumePath = "/tmp";
            break;
        case 'x':
            o.decompress = true;
            break;
        case 's':
            o.silentFinish = true;
            break;
        case 'p':
            o.preCheck = true;
            o.keepProgramPath = true;
            break;
        case 'i':
            o.recoverCopy = true;
            break;
        case 'v':
            o.volumePath = Prefix(optarg, 31);
            break;
        case 'r':
            o.smallUpdate = true;
            o.volumePath = Prefix(optarg, 31);
            break;
        case 'd':
            o.diskCheck = true;
            o.volumePath = Prefix(optarg, 31);
            break;
        case 'a':
            o.verifyRecover = true;
            o.rootMount = Prefix(optarg, 31);
            break;
        case 'f':
            o.patchDir = Prefix(optarg, 255);
            o.outcome = ParseOutcome::kFactory;
            return o;
        case 'b':
            o.patchDir = Prefix(optarg, 255);
            o.outcome = ParseOutcome::kBios;
            return o;
        case 'k':
            // The match is exact, and giving -k twice can set both hooks.
            if (std::strcmp(optarg, "pre") == 0) {
                o.hookPre = true;
            } else if (std::strcmp(optarg, "post") == 0) {
                o.hookPost = true;
            } else {
                o.outcome = ParseOutcome::kBadHookArg;
                return o;
            }
            break;
        case 'l':
            // An empty argument keeps the default language.
            if (optarg[0] != '\0') o.language = Prefix(optarg, 7);
            break;
        default:
            o.outcome = ParseOutcome::kBadOption;
            // getopt returns '?' for an unknown letter and for a missing argument alike, so this
            // is not the letter the user typed.
            o.badChar = c;
            return o;
        }
    }
    return o;
}

std::string UsageText() {
    return "NXM upgrade tool: installs the unpacked upgrade patch of its directory.\n"
           "updater [-h] [[-g][-v vol][-x]] [-d vol] [-a] [-k type]\n"
           " -g: for group update\n"
           " -v: specify an avaible volume for upgrade task.\n"
           " -x: decompress hda1.tgz to QvelUpgrade.tar, default to mv hda1.tgz to QvelUpgrade.tar.gz\n"
           " -d: specify an upd@ter path and check version of system on disk.\n"
           " -a: check the recover patch is available or not.\n"
           " -k: execute pre/post hook\n"
           " -f: update factory partition.\n"
           " -b: update bios.\n";
}
}  // namespace updt
